/*
 * Sets UTF-8 text as anti-aliased pixels: a string is shaped into positioned glyphs, their bitmaps
 * come from a cache, and the result goes onto a canvas or into a coverage mask. Drawing and
 * masking share one glyph walk, while measuring uses the shaper's advances without rendering.
 * Positions inside the shaper are 64ths of a pixel and are rounded only when they leave it. Line
 * breaking works on bytes and code points first, then measures each candidate line by shaping it.
 * The mask functions at the end soften, thicken and colour a finished mask, so text must be put
 * into it before they run.
 */
#include "tools/content/typeset.h"

#include <array>
#include <filesystem>
#include <stdexcept>
#include <unordered_map>

#include "canvas/shaping.h"

namespace {

// Indexed by the numeric value of Face, so the order here must stay that of the enum; a swapped
// pair would silently draw one style as another.
const char* const FontFiles[] = {
    "DejaVuSans.ttf",          "DejaVuSans-Bold.ttf",     "DejaVuSerif.ttf",
    "DejaVuSerif-Bold.ttf",    "DejaVuSerif-Italic.ttf",  "DejaVuSansMono.ttf",
    "DejaVuSansMono-Bold.ttf", "DejaVuSansCondensed.ttf", "DejaVuSansCondensed-Bold.ttf",
};
constexpr int FaceCount = sizeof(FontFiles) / sizeof(FontFiles[0]);
// Chooses which fallback list a face gets. SerifItalic is not bold, so it takes the regular
// fallbacks.
bool IsBold(Face face) {
  return face == Face::SansBold || face == Face::SerifBold || face == Face::MonoBold || face == Face::CondensedBold;
}

}  // namespace

const std::vector<FallbackFont>& FallbackFonts() {
  // The emoji font names one file for both weights, which the constructor notices in order to add
  // it once.
  static const std::vector<FallbackFont> fonts = {
      {"NotoSansHebrew-Regular.ttf", "NotoSansHebrew-Bold.ttf", 0},
      {"NotoSansArabic-Regular.ttf", "NotoSansArabic-Bold.ttf", 0},
      {"NotoSansDevanagari-Regular.ttf", "NotoSansDevanagari-Bold.ttf", 0},
      {"NotoSansBengali-Regular.ttf", "NotoSansBengali-Bold.ttf", 0},
      {"NotoSansTamil-Regular.ttf", "NotoSansTamil-Bold.ttf", 0},
      {"NotoSansThai-Regular.ttf", "NotoSansThai-Bold.ttf", 0},
      {"NotoSansArmenian-Regular.ttf", "NotoSansArmenian-Bold.ttf", 0},
      {"NotoSansGeorgian-Regular.ttf", "NotoSansGeorgian-Bold.ttf", 0},
      {"NotoSansEthiopic-Regular.ttf", "NotoSansEthiopic-Bold.ttf", 0},
      {"NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc", 0},
      {"NotoColorEmoji.ttf", "NotoColorEmoji.ttf", 0},
  };
  return fonts;
}

std::string FindFallbackFont(const std::string& fontDirectory, const std::string& file) {
  namespace fs = std::filesystem;
  const fs::path places[] = {fs::path(fontDirectory), "/usr/share/fonts/truetype/noto", "/usr/share/fonts/opentype/noto"};
  // With an error code, a folder that is absent or unreadable counts as not having the file, where
  // the other overload would throw.
  std::error_code ec;
  for (const fs::path& place : places)
    if (fs::is_regular_file(place / file, ec)) return (place / file).string();
  return {};
}

struct Typesetter::Impl {
  ptc::TextShaper shaper{ptc::TextShaper::Hinting::Full};
  // For each Face: its DejaVu face first, then the fallbacks found.
  std::array<std::vector<int>, FaceCount> orders;
  std::unordered_map<uint64_t, ptc::TextShaper::Bitmap> bitmaps;
  // Running estimate of what the cache holds; it must be reset whenever the map is cleared.
  size_t bitmapBytes = 0;

  ptc::TextShaper::Line shape(Face f, int px, std::string_view s) {
    return shaper.shape(s, px, orders[static_cast<int>(f)]);
  }

  // The reference stays good while other glyphs are added, since the map's elements do not move,
  // but a later call may clear the cache. Use it before rendering the next glyph.
  const ptc::TextShaper::Bitmap& render(int face, unsigned glyph, int px) {
    // Face from bit 48 up, size in bits 32 to 47, glyph in the low 32: face 2, size 24, glyph 5
    // gives 0x0002001800000005. Only the low 16 bits of the size take part, so sizes must stay
    // below 65536 to be told apart.
    const uint64_t key = uint64_t(uint32_t(face)) << 48 | uint64_t(uint32_t(px) & 0xffff) << 32 | glyph;
    if (auto it = bitmaps.find(key); it != bitmaps.end()) return it->second;
    // Tested before the new bitmap is added, so the total can pass 32 MiB by one bitmap before
    // everything is dropped.
    if (bitmapBytes > (size_t{32} << 20)) {  // a page's glyphs many times over
      bitmaps.clear();
      bitmapBytes = 0;
    }
    ptc::TextShaper::Bitmap bitmap = shaper.render(face, glyph, px);
    // One byte per coverage value, four per colour pixel, and a flat 64 so that blank glyphs count
    // too.
    bitmapBytes += bitmap.alpha.size() + 4 * bitmap.colour.size() + 64;
    return bitmaps.emplace(key, std::move(bitmap)).first->second;
  }

  // Calls fn(bitmap, left, top) for each glyph of the line, its pen starting at x; returns
  // the line's advance in pixels.
  template <class Fn>
  int walk(Face f, int px, std::string_view s, int x, int baseline, Fn fn) {
    const ptc::TextShaper::Line line = shape(f, px, s);
    const long start = static_cast<long>(x) * 64;
    for (const ptc::TextShaper::Glyph& g : line.glyphs) {
      const ptc::TextShaper::Bitmap& b = render(g.face, g.id, px);
      // A blank glyph such as a space needs no call; the glyphs after it keep their place because
      // positions come from the shaping.
      if (b.width == 0 || b.height == 0) continue;
      // Adding 32 before the shift rounds to the nearest pixel: x = 10 and g.x = 100 give (640 +
      // 100 + 32) >> 6 = 12. Canvas rows grow downwards, so g.y and the bitmap's top are
      // subtracted from the baseline.
      fn(b, static_cast<int>((start + g.x + 32) >> 6) + b.left, baseline - static_cast<int>((g.y + 32) >> 6) - b.top);
    }
    return (line.advance + 32) >> 6;
  }
};

// Fallbacks are added first and once, so the nine faces share their numbers; each face's order
// then starts with its own font.
Typesetter::Typesetter(const std::string& dir) : impl_(std::make_unique<Impl>()) {
  std::vector<int> regular, bold;
  for (const FallbackFont& font : FallbackFonts()) {
    const std::string plain = FindFallbackFont(dir, font.regular);
    const std::string heavy = FindFallbackFont(dir, font.bold);
    if (plain.empty() && heavy.empty()) continue;
    // A script found in one weight only serves both lists, so bold text still has its letters when
    // the bold file is absent, and the reverse.
    const int r = impl_->shaper.addFile(plain.empty() ? heavy : plain, font.index);
    regular.push_back(r);
    bold.push_back(heavy.empty() || heavy == plain ? r : impl_->shaper.addFile(heavy, font.index));
  }
  for (int i = 0; i < FaceCount; ++i) {
    std::string path = dir + "/" + FontFiles[i];
    const int face = impl_->shaper.addFile(path);
    // Only the DejaVu faces are required; a fallback that is not found was skipped above.
    if (!impl_->shaper.opens(face)) throw std::runtime_error("cannot open font " + path);
    std::vector<int>& order = impl_->orders[i];
    order.push_back(face);
    const std::vector<int>& rest = IsBold(static_cast<Face>(i)) ? bold : regular;
    order.insert(order.end(), rest.begin(), rest.end());
  }
}

// Defined here, where Impl is complete, because the unique_ptr cannot delete an incomplete type.
Typesetter::~Typesetter() = default;

int Typesetter::width(Face face, int px, std::string_view s) {
  return (impl_->shape(face, px, s).advance + 32) >> 6;
}

size_t Typesetter::fitting(Face face, int px, std::string_view s, int maxWidth) {
  // The advance of each cluster, added up in the text's order: the width of each start of
  // the text as the line's shaping gives it.
  const ptc::TextShaper::Line line = impl_->shape(face, px, s);
  const std::vector<size_t>& cuts = line.cuts;
  std::vector<long> advances(cuts.size(), 0);
  for (const ptc::TextShaper::Glyph& g : line.glyphs) {
    // Index of the last cut at or before the glyph's cluster: with cuts 0, 3, 4 a glyph of cluster
    // 3 belongs to piece 1. Going by cluster matters because right-to-left glyphs need not come in
    // the text's order.
    const size_t piece = static_cast<size_t>(std::upper_bound(cuts.begin(), cuts.end(), g.cluster) - cuts.begin()) - 1;
    advances[piece] += g.advance;
  }
  long pen = 0;
  size_t fits = 0;
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    pen += advances[k];
    // With advances 640 and 640 and maxWidth 15, the first piece ends at 10 and fits, the second
    // at 20 and stops the loop, so fits is 1. It stays 0 when even the first piece is too wide.
    if (static_cast<int>((pen + 32) >> 6) > maxWidth) break;
    fits = k + 1;
  }
  // A start shaped on its own may differ from its part of the whole line (a joined letter
  // at the cut takes its final form): it is measured, and shortened while it is too wide.
  while (fits > 0 && cuts[fits] < s.size() && width(face, px, s.substr(0, cuts[fits])) > maxWidth) --fits;
  return cuts[fits];
}

// A bitmap found in the cache adds nothing to the rendered count, but each measuring or drawing
// shapes its text again.
long Typesetter::glyphsLoaded() const { return impl_->shaper.glyphsShaped() + impl_->shaper.glyphsRendered(); }

// Takes the height from the rendered bitmap of "H"; when there is no glyph or no pixels, three
// quarters of the size stands in, 15 for size 20.
int Typesetter::ascender(Face face, int px) {
  const ptc::TextShaper::Line line = impl_->shape(face, px, "H");
  if (line.glyphs.empty()) return px * 3 / 4;
  const ptc::TextShaper::Bitmap& b = impl_->render(line.glyphs.front().face, line.glyphs.front().id, px);
  return b.height > 0 ? b.top : px * 3 / 4;
}

void Typesetter::draw(Canvas& c, Face face, int px, int x, int baseline, std::string_view s, Rgb colour, int alpha) {
  impl_->walk(face, px, s, x, baseline, [&](const ptc::TextShaper::Bitmap& b, int left, int top) {
    for (int row = 0; row < b.height; ++row)
      for (int col = 0; col < b.width; ++col) {
        const size_t at = static_cast<size_t>(row) * b.width + col;
        const int cov = b.alpha[at];
        if (cov == 0) continue;
        Rgb own = colour;
        if (!b.colour.empty())  // an emoji keeps its colours
          own = Rgb{static_cast<uint8_t>(b.colour[at] >> 16), static_cast<uint8_t>(b.colour[at] >> 8),
                    static_cast<uint8_t>(b.colour[at])};
        // Coverage and opacity multiply: 128 at alpha 128 blends at 64.
        c.blend(left + col, top + row, own, cov * alpha / 255);
      }
  });
}

void Typesetter::drawShadowed(Canvas& c, Face face, int px, int x, int baseline, std::string_view s, Rgb colour,
                              Rgb shadow) {
  // The shadow is drawn first so that the text covers it. It uses coverage alone, at two thirds
  // strength, so an emoji casts a plain shadow in the shadow colour.
  int off = px >= 24 ? 2 : 1;
  impl_->walk(face, px, s, x + off, baseline + off, [&](const ptc::TextShaper::Bitmap& b, int left, int top) {
    for (int row = 0; row < b.height; ++row)
      for (int col = 0; col < b.width; ++col)
        if (const int cov = b.alpha[static_cast<size_t>(row) * b.width + col])
          c.blend(left + col, top + row, shadow, cov * 170 / 255);
  });
  draw(c, face, px, x, baseline, s, colour);
}

void Typesetter::drawCentred(Canvas& c, Face face, int px, int centreX, int baseline, std::string_view s, Rgb colour) {
  draw(c, face, px, centreX - width(face, px, s) / 2, baseline, s, colour);
}

void Typesetter::mask(AlphaMap& m, Face face, int px, int x, int baseline, std::string_view s) {
  impl_->walk(face, px, s, x, baseline, [&](const ptc::TextShaper::Bitmap& b, int left, int top) {
    for (int row = 0; row < b.height; ++row)
      for (int col = 0; col < b.width; ++col) {
        int xx = left + col, yy = top + row;
        if (xx < 0 || yy < 0 || xx >= m.w || yy >= m.h) continue;
        uint8_t& a = m.at(xx, yy);
        // Keeping the larger value lets overlapping glyphs and repeated calls join without
        // overflowing a byte or darkening what is there.
        a = std::max<uint8_t>(a, b.alpha[static_cast<size_t>(row) * b.width + col]);
      }
  });
}

namespace {

// Next code point of a UTF-8 string; malformed bytes come out as '?'.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  // The lead byte is already consumed, so a stray or cut-off sequence still moves i forward and
  // the caller's loop ends.
  if (extra < 0 || i + extra > s.size()) return U'?';
  // Keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 following bytes. E3 81 82 starts
  // at 3, becomes 0xC1, then 0x3042.
  char32_t cp = b & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    auto c = static_cast<unsigned char>(s[i++]);
    if ((c & 0xC0) != 0x80) return U'?';
    cp = (cp << 6) | (c & 0x3F);
  }
  return cp;
}

// Chinese and Japanese are written without spaces: a line may end between two of their
// characters, though not before a closing mark.
bool IsWideLetter(char32_t c) {
  // Hangul syllables, from U+AC00, lie outside these ranges, so Korean breaks at its spaces.
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}
bool ClosesLine(char32_t c) {
  constexpr std::u32string_view marks = U"、。，．！？）」』】〕〉"
                                        U"》ー・：；っッゃャゅュょョ";
  return marks.find(c) != std::u32string_view::npos || c == ')' || c == '.' || c == ',' || c == '!' || c == '?';
}

// The pieces of a word between which a line may end: the whole word, or for wide letters
// each with what closes it.
std::vector<std::string_view> Pieces(std::string_view word) {
  std::vector<std::string_view> pieces;
  size_t from = 0;
  char32_t previous = 0;
  for (size_t i = 0; i < word.size();) {
    const size_t at = i;
    const char32_t c = NextCodePoint(word, i);
    // A break needs a wide letter on either side and no closing mark after it: "AB日本。" gives "AB",
    // "日", "本。". Requiring at > from avoids an empty first piece.
    if (at > from && !ClosesLine(c) && (IsWideLetter(c) || IsWideLetter(previous))) {
      pieces.push_back(word.substr(from, at - from));
      from = at;
    }
    previous = c;
  }
  pieces.push_back(word.substr(from));
  return pieces;
}

}  // namespace

std::vector<std::string> Typesetter::wrap(Face face, int px, std::string_view s, int maxWidth) {
  std::vector<std::string> lines;
  std::string current;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t end = s.find(' ', i);
    if (end == std::string_view::npos) end = s.size();
    // Only spaces were left; without this a trailing space would yield an empty piece. Text of
    // spaces alone gives no lines.
    if (end == i) break;
    bool first = true;  // the word's first piece follows a space
    for (std::string_view piece : Pieces(s.substr(i, end - i))) {
      std::string candidate = current.empty() ? std::string(piece)
                                              : current + (first ? " " : "") + std::string(piece);
      // The whole candidate is measured, as shaping can change widths where pieces meet. A piece
      // on an empty line is taken whatever its width, which keeps an overlong word whole.
      if (!current.empty() && width(face, px, candidate) > maxWidth) {
        lines.push_back(current);
        current = std::string(piece);
      } else {
        current = candidate;
      }
      first = false;
    }
    i = end;
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

// Averages 2r+1 neighbours along rows, then columns, and does both twice for a softer fall-off:
// with r = 1, a vertical line of 90 becomes 30 30 30, then 10 20 30 20 10. Beyond the border the
// edge value repeats, so shapes touching it do not fade there.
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
  // Results go to a separate buffer; written in place, grown pixels would be read again and spread
  // further.
  std::vector<uint8_t> out(a.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int best = 0;
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
          // The added r rounds the disc outwards: r = 1 takes the full 3 by 3 square, while r = 2
          // takes (2, 1) but leaves out the corner (2, 2).
          if (dx * dx + dy * dy > r * r + r) continue;
          int xx = x + dx, yy = y + dy;
          if (xx >= 0 && yy >= 0 && xx < w && yy < h) best = std::max<int>(best, at(xx, yy));
        }
      out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(best);
    }
  a.swap(out);
}

// Mask and canvas are aligned at the top left, and only the area they share is blended.
void BlendMask(Canvas& c, const AlphaMap& m, Rgb colour, int alpha) {
  for (int y = 0; y < std::min(m.h, c.height()); ++y)
    for (int x = 0; x < std::min(m.w, c.width()); ++x)
      c.blend(x, y, colour, m.a[static_cast<size_t>(y) * m.w + x] * alpha / 255);
}

void BlendMaskGradient(Canvas& c, const AlphaMap& m, int y0, int y1, Rgb top, Rgb bottom) {
  // At least 1, so equal or reversed rows do not divide by zero.
  int span = std::max(1, y1 - y0);
  for (int y = 0; y < std::min(m.h, c.height()); ++y) {
    // The weight runs from 0 at y0 to 256 at y1 and is held outside them: for rows 10 to 20, row
    // 15 gives 5 * 256 / 10 = 128, halfway.
    Rgb col = Mix(top, bottom, std::clamp((y - y0) * 256 / span, 0, 256));
    for (int x = 0; x < std::min(m.w, c.width()); ++x) c.blend(x, y, col, m.a[static_cast<size_t>(y) * m.w + x]);
  }
}
