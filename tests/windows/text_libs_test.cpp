// The text libraries of the cross builds at work on real fonts: HarfBuzz joins Arabic letters
// (through FreeType's faces, hb-ft), FriBidi puts mixed Hebrew and Latin lines in display
// order, and FreeType renders a CJK glyph from a font collection and a colour emoji from its
// PNG bitmaps (CBDT). One program for both cross builds: it runs under Wine for Windows and
// under node for the web; with QV_TEXT_LIBS_SUBSET (Windows, whose tools subset fonts) it also
// subsets the Arabic font and shapes on the subset.
// Usage: text_libs_test ARABIC.ttf CJK.ttc EMOJI.ttf
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>
#ifdef QV_TEXT_LIBS_SUBSET
#include <hb-subset.h>
#endif

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    ++failures;
  }
}

std::string utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

struct Glyph {
  unsigned id;
  unsigned cluster;
};

std::vector<Glyph> shape(hb_font_t* font, const std::u32string& text, hb_direction_t* direction = nullptr) {
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()), int(text.size()), 0, -1);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font, buffer, nullptr, 0);
  if (direction != nullptr) *direction = hb_buffer_get_direction(buffer);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  std::vector<Glyph> glyphs;
  for (unsigned i = 0; i < count; ++i) glyphs.push_back({info[i].codepoint, info[i].cluster});
  hb_buffer_destroy(buffer);
  return glyphs;
}

// A word whose letters all join: each comes out in a form of its own (initial, medial,
// final), none the glyph the letter has alone, and in right-to-left order.
void check_joined(hb_font_t* font, const std::u32string& word, const std::string& where) {
  hb_direction_t direction = HB_DIRECTION_INVALID;
  const std::vector<Glyph> joined = shape(font, word, &direction);
  const std::string name = where + " " + utf8(word);
  check(direction == HB_DIRECTION_RTL, name + ": shaped right to left");
  check(joined.size() == word.size(), name + ": one glyph per letter, got " + std::to_string(joined.size()));
  for (std::size_t i = 0; i < joined.size(); ++i) {
    const unsigned letter = joined[i].cluster;
    check(letter == joined.size() - 1 - i, name + ": glyph " + std::to_string(i) + " is of letter " +
                                                std::to_string(letter) + " in right-to-left order");
    if (letter >= word.size()) continue;
    const std::vector<Glyph> alone = shape(font, word.substr(letter, 1));
    check(alone.size() == 1 && alone[0].id != 0, name + ": the font has letter " + std::to_string(letter));
    check(alone.empty() || joined[i].id != alone[0].id,
          name + ": letter " + std::to_string(letter) + " takes a joined form (glyph " +
              std::to_string(joined[i].id) + ", alone " + std::to_string(alone.empty() ? 0 : alone[0].id) + ")");
  }
  std::printf("arabic %s: %zu joined glyphs\n", name.c_str(), joined.size());
}

void arabic(FT_Library library, const char* path) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, path, 0, &face) != 0) {
    check(false, std::string("cannot open the Arabic font ") + path);
    return;
  }
  FT_Set_Pixel_Sizes(face, 0, 32);
  hb_font_t* font = hb_ft_font_create_referenced(face);

  check_joined(font, U"\u0628\u064A\u062A", "hb-ft");       // bayt: beh, yeh, teh
  check_joined(font, U"\u0633\u0644\u0645", "hb-ft");       // sīn, lām, mīm
  // Lām then alif make one ligature glyph for the two letters.
  const std::vector<Glyph> lam_alef = shape(font, U"\u0644\u0627");
  check(lam_alef.size() == 1 && lam_alef[0].id != 0,
        "lam-alef: one ligature glyph, got " + std::to_string(lam_alef.size()));

#ifdef QV_TEXT_LIBS_SUBSET
  // The font cut down to the word's letters: fewer glyphs, the word still joins.
  hb_face_t* whole = hb_font_get_face(font);
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  check(input != nullptr, "subset: input");
  if (input != nullptr) {
    for (char32_t c : std::u32string(U"\u0628\u064A\u062A")) hb_set_add(hb_subset_input_unicode_set(input), c);
    hb_face_t* subset = hb_subset_or_fail(whole, input);
    check(subset != nullptr, "subset: made");
    if (subset != nullptr) {
      const unsigned before = hb_face_get_glyph_count(whole), after = hb_face_get_glyph_count(subset);
      check(after > 3 && after < before / 4, "subset: " + std::to_string(after) + " glyphs of " +
                                                 std::to_string(before));
      hb_font_t* small = hb_font_create(subset);
      check_joined(small, U"\u0628\u064A\u062A", "subset");
      hb_font_destroy(small);
      hb_face_destroy(subset);
    }
    hb_subset_input_destroy(input);
  }
#endif
  hb_font_destroy(font);
  FT_Done_Face(face);
}

// Logical text to visual (left to right on screen), with the paragraph's direction taken
// from the text (FRIBIDI_PAR_ON) or given.
void bidi() {
  struct Case {
    const char* what;
    std::u32string logical;
    FriBidiParType direction;
    std::u32string visual;
    FriBidiParType resolved;
  };
  const Case cases[] = {
      {"Hebrew inside a Latin line", U"abc \u05D0\u05D1\u05D2 def", FRIBIDI_PAR_LTR,
       U"abc \u05D2\u05D1\u05D0 def", FRIBIDI_PAR_LTR},
      {"a Hebrew line with a Latin word, direction from the text", U"\u05D0\u05D1\u05D2 abc", FRIBIDI_PAR_ON,
       U"abc \u05D2\u05D1\u05D0", FRIBIDI_PAR_RTL},
      {"a Latin line with a Hebrew word, direction from the text", U"abc \u05D0\u05D1\u05D2", FRIBIDI_PAR_ON,
       U"abc \u05D2\u05D1\u05D0", FRIBIDI_PAR_LTR},
      {"digits keep their order in a Hebrew line", U"\u05D0\u05D1\u05D2 123", FRIBIDI_PAR_ON,
       U"123 \u05D2\u05D1\u05D0", FRIBIDI_PAR_RTL},
      {"brackets mirror in a Hebrew line", U"\u05D0(\u05D1)", FRIBIDI_PAR_ON, U"(\u05D1)\u05D0", FRIBIDI_PAR_RTL},
  };
  for (const Case& c : cases) {
    std::vector<FriBidiChar> logical(c.logical.begin(), c.logical.end());
    std::vector<FriBidiChar> visual(logical.size() + 1, 0);
    std::vector<FriBidiLevel> levels(logical.size(), 0);
    FriBidiParType direction = c.direction;
    const FriBidiLevel max_level = fribidi_log2vis(logical.data(), FriBidiStrIndex(logical.size()), &direction,
                                                   visual.data(), nullptr, nullptr, levels.data());
    visual.resize(logical.size());
    const std::u32string got(visual.begin(), visual.end());
    const std::string name = std::string("bidi, ") + c.what;
    check(max_level > 0, name + ": fribidi_log2vis succeeds");
    check(got == c.visual, name + ": visual \"" + utf8(got) + "\", expected \"" + utf8(c.visual) + "\"");
    check(direction == c.resolved, name + ": paragraph direction");
    std::printf("bidi %s -> %s\n", utf8(c.logical).c_str(), utf8(got).c_str());
  }
}

// A CJK ideograph from the first face of a collection, rendered in grey levels.
void cjk(FT_Library library, const char* path) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, path, 0, &face) != 0) {
    check(false, std::string("cannot open the CJK font ") + path);
    return;
  }
  check(face->num_faces > 1, "CJK: a collection of faces, got " + std::to_string(face->num_faces));
  FT_Set_Pixel_Sizes(face, 0, 48);
  const FT_UInt index = FT_Get_Char_Index(face, 0x6F22);  // 漢
  check(index != 0, "CJK: the font has U+6F22");
  const FT_Error error = FT_Load_Glyph(face, index, FT_LOAD_RENDER);
  check(error == 0, "CJK: U+6F22 renders (error " + std::to_string(error) + ")");
  if (error == 0) {
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    check(bitmap.pixel_mode == FT_PIXEL_MODE_GRAY, "CJK: a grey-level bitmap");
    long ink = 0;
    for (unsigned y = 0; y < bitmap.rows; ++y)
      for (unsigned x = 0; x < bitmap.width; ++x) ink += bitmap.buffer[long(y) * bitmap.pitch + x] > 128;
    const long area = long(bitmap.width) * long(bitmap.rows);
    check(bitmap.width > 30 && bitmap.rows > 30, "CJK: a glyph of about 48 pixels, got " +
                                                     std::to_string(bitmap.width) + "x" + std::to_string(bitmap.rows));
    check(ink > area / 10 && ink < area * 9 / 10, "CJK: strokes on a background, " + std::to_string(ink) +
                                                      " inked pixels of " + std::to_string(area));
    std::printf("cjk U+6F22: %ux%u, %ld inked pixels\n", bitmap.width, bitmap.rows, ink);
  }
  FT_Done_Face(face);
}

// A colour emoji: the font's bitmaps are PNG images, which FreeType decodes with libpng
// into BGRA (without PNG support it refuses the glyph).
void emoji(FT_Library library, const char* path) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, path, 0, &face) != 0) {
    check(false, std::string("cannot open the emoji font ") + path);
    return;
  }
  check(FT_HAS_COLOR(face), "emoji: a colour font");
  check(face->num_fixed_sizes > 0, "emoji: bitmap sizes");
  if (face->num_fixed_sizes > 0) FT_Select_Size(face, 0);
  const FT_UInt index = FT_Get_Char_Index(face, 0x1F600);  // grinning face
  check(index != 0, "emoji: the font has U+1F600");
  const FT_Error error = FT_Load_Glyph(face, index, FT_LOAD_COLOR | FT_LOAD_RENDER);
  check(error == 0, "emoji: U+1F600 loads in colour (error " + std::to_string(error) + ")");
  if (error == 0) {
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    check(bitmap.pixel_mode == FT_PIXEL_MODE_BGRA, "emoji: a BGRA bitmap, got mode " +
                                                       std::to_string(int(bitmap.pixel_mode)));
    long yellow = 0;
    if (bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
      for (unsigned y = 0; y < bitmap.rows; ++y) {
        const unsigned char* row = bitmap.buffer + long(y) * bitmap.pitch;
        for (unsigned x = 0; x < bitmap.width; ++x) {
          const unsigned char* p = row + 4 * x;  // blue, green, red, alpha (premultiplied)
          yellow += p[3] == 255 && p[2] > 200 && p[1] > 120 && p[0] < 100;
        }
      }
    }
    const long area = long(bitmap.width) * long(bitmap.rows);
    check(bitmap.width > 64 && bitmap.rows > 64, "emoji: the font's large bitmap, got " +
                                                     std::to_string(bitmap.width) + "x" + std::to_string(bitmap.rows));
    check(yellow > area / 4, "emoji: a yellow face, " + std::to_string(yellow) + " yellow pixels of " +
                                 std::to_string(area));
    std::printf("emoji U+1F600: %ux%u, %ld yellow pixels\n", bitmap.width, bitmap.rows, yellow);
  }
  FT_Done_Face(face);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s ARABIC.ttf CJK.ttc EMOJI.ttf\n", argv[0]);
    return 2;
  }
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    std::fprintf(stderr, "FAIL: FreeType does not start\n");
    return 1;
  }
  arabic(library, argv[1]);
  bidi();
  cjk(library, argv[2]);
  emoji(library, argv[3]);
  FT_Done_FreeType(library);
  if (failures != 0) {
    std::fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  std::printf("text libraries: all checks passed\n");
  return 0;
}
