/*
 * Turns UTF-8 text into FreeType glyphs and either measures them or hands their bitmaps to a
 * canvas or an alpha map. Measuring, drawing and masking share one glyph loop, so a width agrees
 * with what is later drawn; the search for the longest fitting start repeats the same pen
 * arithmetic. The faces are opened once in the constructor, and the pixel size is set again for
 * each operation because every size shares them. Alpha maps can then be grown, blurred and blended
 * in one colour or a gradient.
 */
#include "tools/content/typeset.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <stdexcept>

namespace {

// The order must match enum Face, whose value is used directly as the index into the opened faces.
const char* const FontFiles[] = {
    "DejaVuSans.ttf",          "DejaVuSans-Bold.ttf",     "DejaVuSerif.ttf",
    "DejaVuSerif-Bold.ttf",    "DejaVuSerif-Italic.ttf",  "DejaVuSansMono.ttf",
    "DejaVuSansMono-Bold.ttf", "DejaVuSansCondensed.ttf", "DejaVuSansCondensed-Bold.ttf",
};
constexpr int FaceCount = sizeof(FontFiles) / sizeof(FontFiles[0]);

// Next code point of a UTF-8 string; malformed bytes come out as '?'.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (extra < 0 || i + extra > s.size()) return U'?';
  char32_t cp = b & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    auto c = static_cast<unsigned char>(s[i++]);
    if ((c & 0xC0) != 0x80) return U'?';
    cp = (cp << 6) | (c & 0x3F);
  }
  return cp;
}

}  // namespace

struct Typesetter::Impl {
  FT_Library lib = nullptr;
  FT_Face faces[FaceCount] = {};
  long glyphs = 0;

  // Here rather than in ~Typesetter, so that a font that fails to open in the
  // constructor does not leave the library open.
  ~Impl() {
    // Faces go before the library, since closing the library frees its faces too. Null entries are
    // those never opened.
    for (FT_Face f : faces)
      if (f) FT_Done_Face(f);
    if (lib) FT_Done_FreeType(lib);
  }

  FT_Face use(Face f, int px) {
    FT_Face face = faces[static_cast<int>(f)];
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px));
    return face;
  }

  // Walks the glyphs of a string; fn(bitmap, left, top) is called for each rendered glyph
  // with the pen position applied. Returns the advance in pixels.
  template <class Fn>
  int walk(Face f, int px, std::string_view s, int x, int baseline, Fn fn) {
    FT_Face face = use(f, px);
    long pen = static_cast<long>(x) * 64;
    FT_UInt previous = 0;
    for (size_t i = 0; i < s.size();) {
      char32_t cp = NextCodePoint(s, i);
      ++glyphs;
      FT_UInt glyph = FT_Get_Char_Index(face, cp);
      if (previous && glyph && FT_HAS_KERNING(face)) {
        FT_Vector k;
        if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &k) == 0) pen += k.x;
      }
      // A glyph that fails to load is skipped without an advance, and previous stays at the last
      // one that loaded.
      if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0) continue;
      FT_GlyphSlot g = face->glyph;
      fn(g->bitmap, static_cast<int>((pen + 32) >> 6) + g->bitmap_left, baseline - g->bitmap_top);
      pen += g->advance.x;
      previous = glyph;
    }
    return static_cast<int>((pen + 32) >> 6) - x;
  }
};

Typesetter::Typesetter(const std::string& dir) : impl_(std::make_unique<Impl>()) {
  if (FT_Init_FreeType(&impl_->lib) != 0) throw std::runtime_error("FreeType does not start");
  for (int i = 0; i < FaceCount; ++i) {
    std::string path = dir + "/" + FontFiles[i];
    if (FT_New_Face(impl_->lib, path.c_str(), 0, &impl_->faces[i]) != 0)
      throw std::runtime_error("cannot open font " + path);
  }
}

Typesetter::~Typesetter() = default;

int Typesetter::width(Face face, int px, std::string_view s) {
  return impl_->walk(face, px, s, 0, 0, [](const FT_Bitmap&, int, int) {});
}

size_t Typesetter::fitting(Face face, int px, std::string_view s, int maxWidth) {
  // The pen after each character, as width() would measure that start of the text.
  FT_Face f = impl_->use(face, px);
  long pen = 0;
  FT_UInt previous = 0;
  size_t fits = 0;
  for (size_t i = 0; i < s.size();) {
    char32_t cp = NextCodePoint(s, i);
    ++impl_->glyphs;
    FT_UInt glyph = FT_Get_Char_Index(f, cp);
    if (previous && glyph && FT_HAS_KERNING(f)) {
      FT_Vector k;
      if (FT_Get_Kerning(f, previous, glyph, FT_KERNING_DEFAULT, &k) == 0) pen += k.x;
    }
    if (FT_Load_Glyph(f, glyph, FT_LOAD_RENDER) != 0) {
      fits = i;
      continue;
    }
    pen += f->glyph->advance.x;
    previous = glyph;
    // Rounded as in walk(): with maxWidth 10, a pen of 670 gives 10 and fits, while 680 gives 11
    // and stops. fits then still marks the end of the character before, or 0 if the first is
    // already too wide.
    if (static_cast<int>((pen + 32) >> 6) > maxWidth) break;
    fits = i;
  }
  return fits;
}

long Typesetter::glyphsLoaded() const { return impl_->glyphs; }

int Typesetter::ascender(Face face, int px) {
  FT_Face f = impl_->use(face, px);
  // Only the metrics are needed, so nothing is rendered or counted in glyphs. If the load fails,
  // three quarters of the size stands in: 15 for 20 px.
  if (FT_Load_Char(f, 'H', FT_LOAD_DEFAULT) != 0) return px * 3 / 4;
  return static_cast<int>(f->glyph->metrics.horiBearingY >> 6);
}

void Typesetter::draw(Canvas& c, Face face, int px, int x, int baseline, std::string_view s, Rgb colour, int alpha) {
  impl_->walk(face, px, s, x, baseline, [&](const FT_Bitmap& b, int left, int top) {
    for (unsigned row = 0; row < b.rows; ++row)
      for (unsigned col = 0; col < b.width; ++col) {
        // Rows are pitch bytes apart, which may be more than the bitmap's width.
        int cov = b.buffer[row * b.pitch + col];
        c.blend(left + static_cast<int>(col), top + static_cast<int>(row), colour, cov * alpha / 255);
      }
  });
}

void Typesetter::drawShadowed(Canvas& c, Face face, int px, int x, int baseline, std::string_view s, Rgb colour,
                              Rgb shadow) {
  int off = px >= 24 ? 2 : 1;
  // The shadow goes first so that the text covers it where they overlap.
  draw(c, face, px, x + off, baseline + off, s, shadow, 170);
  draw(c, face, px, x, baseline, s, colour);
}

void Typesetter::drawCentred(Canvas& c, Face face, int px, int centreX, int baseline, std::string_view s, Rgb colour) {
  // The text is walked twice, once to measure and once to draw, so its glyphs count twice in
  // glyphsLoaded().
  draw(c, face, px, centreX - width(face, px, s) / 2, baseline, s, colour);
}

void Typesetter::mask(AlphaMap& m, Face face, int px, int x, int baseline, std::string_view s) {
  impl_->walk(face, px, s, x, baseline, [&](const FT_Bitmap& b, int left, int top) {
    for (unsigned row = 0; row < b.rows; ++row)
      for (unsigned col = 0; col < b.width; ++col) {
        int xx = left + static_cast<int>(col), yy = top + static_cast<int>(row);
        // at() does not check its bounds, so pixels off the map are dropped here.
        if (xx < 0 || yy < 0 || xx >= m.w || yy >= m.h) continue;
        uint8_t& a = m.at(xx, yy);
        // Keeping the larger coverage lets overlapping glyphs and repeated calls merge without
        // overflowing a byte.
        a = std::max<uint8_t>(a, b.buffer[row * b.pitch + col]);
      }
  });
}

std::vector<std::string> Typesetter::wrap(Face face, int px, std::string_view s, int maxWidth) {
  std::vector<std::string> lines;
  std::string current;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t end = s.find(' ', i);
    if (end == std::string_view::npos) end = s.size();
    // Reached only when trailing spaces ran to the end of the text. Runs of spaces collapse to
    // one, and blank text gives no lines.
    if (end == i) break;
    std::string_view word = s.substr(i, end - i);
    std::string candidate = current.empty() ? std::string(word) : current + " " + std::string(word);
    // The whole candidate is measured again, so spaces, kerning and rounding count as they will
    // when the line is drawn. A first word is accepted unmeasured.
    if (!current.empty() && width(face, px, candidate) > maxWidth) {
      lines.push_back(current);
      current = std::string(word);
    } else {
      current = candidate;
    }
    i = end;
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

// A box average along rows, then columns, done twice for a softer falloff. Pixels past an edge
// repeat the edge value, so the divisor stays 2r + 1. With r = 1, a lone 255 becomes 85 across
// three pixels, then 28 over a 3 by 3 block after the first pass.
void AlphaMap::blur(int r) {
  std::vector<int> tmp(a.size());
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int s = 0;
        for (int k = -r; k <= r; ++k) s += at(std::clamp(x + k, 0, w - 1), y);
        tmp[static_cast<size_t>(y) * w + x] = s / (2 * r + 1);
      }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int s = 0;
        for (int k = -r; k <= r; ++k) s += tmp[static_cast<size_t>(std::clamp(y + k, 0, h - 1)) * w + x];
        at(x, y) = static_cast<uint8_t>(s / (2 * r + 1));
      }
  }
}

void AlphaMap::grow(int r) {
  // Written to a separate buffer, or pixels already grown would spread again.
  std::vector<uint8_t> out(a.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int best = 0;
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
          // The extra r rounds out the disc: for r = 2 the limit is 6, so (1, 2) at 5 is in and
          // (2, 2) at 8 is out.
          if (dx * dx + dy * dy > r * r + r) continue;
          int xx = x + dx, yy = y + dy;
          if (xx >= 0 && yy >= 0 && xx < w && yy < h) best = std::max<int>(best, at(xx, yy));
        }
      out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(best);
    }
  a.swap(out);
}

void BlendMask(Canvas& c, const AlphaMap& m, Rgb colour, int alpha) {
  // Covers only the area that mask and canvas share, from the top left corner of both.
  for (int y = 0; y < std::min(m.h, c.height()); ++y)
    for (int x = 0; x < std::min(m.w, c.width()); ++x)
      c.blend(x, y, colour, m.a[static_cast<size_t>(y) * m.w + x] * alpha / 255);
}

void BlendMaskGradient(Canvas& c, const AlphaMap& m, int y0, int y1, Rgb top, Rgb bottom) {
  // At least 1, so that equal or reversed rows do not divide by zero or a negative span.
  int span = std::max(1, y1 - y0);
  for (int y = 0; y < std::min(m.h, c.height()); ++y) {
    // Rows outside y0..y1 keep the end colours. For y0 = 10 and y1 = 50, row 20 gives 10 * 256 /
    // 40 = 64, a quarter of the way.
    Rgb col = Mix(top, bottom, std::clamp((y - y0) * 256 / span, 0, 256));
    for (int x = 0; x < std::min(m.w, c.width()); ++x) c.blend(x, y, col, m.a[static_cast<size_t>(y) * m.w + x]);
  }
}
