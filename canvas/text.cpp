// Text at any pixel size from the glyph atlas compiled into the program (glyph_atlas.inc,
// DejaVu Sans rendered at 40 pixels by canvas/glyphs/make_glyphs.cpp). A glyph is scaled
// from the atlas by area averaging when smaller and bilinearly when larger, and blended
// over the target by its coverage. With faces in use (text_faces.cpp) the glyphs come
// shaped from those instead, on the same baseline, so a line's place and height stay.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/text_faces.h"

namespace ptc {
namespace {

struct AtlasGlyph {
  unsigned point;
  int advance;
  int left, top;
  unsigned width, height;
  size_t offset;
};

#include "canvas/glyph_atlas.inc"

// One glyph's coverage unpacked from the atlas.
struct Glyph {
  const AtlasGlyph* info = nullptr;
  std::vector<unsigned char> coverage;
};

const Glyph& FindGlyph(unsigned point) {
  // Unpacked once, on first use; the atlas is small.
  static const std::vector<Glyph> glyphs = [] {
    std::vector<Glyph> all;
    for (const AtlasGlyph& info : kAtlasGlyphs) {
      Glyph glyph;
      glyph.info = &info;
      const size_t size = size_t(info.width) * info.height;
      glyph.coverage.reserve(size);
      for (size_t i = info.offset; glyph.coverage.size() < size; ++i) {
        if (kAtlasBits[i] != 0) {
          glyph.coverage.push_back(kAtlasBits[i]);
        } else {
          glyph.coverage.insert(glyph.coverage.end(), kAtlasBits[i + 1], 0);
          ++i;
        }
      }
      all.push_back(std::move(glyph));
    }
    return all;
  }();
  auto it = std::lower_bound(glyphs.begin(), glyphs.end(), point,
                             [](const Glyph& g, unsigned p) { return g.info->point < p; });
  if (it != glyphs.end() && it->info->point == point) return *it;
  if (point != '?') return FindGlyph('?');
  return glyphs.front();
}

// The next code point of UTF-8 text; a malformed sequence gives U+FFFD (drawn as '?') and
// moves on by one byte.
unsigned NextPoint(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned c = byte(i);
  int extra = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : -1;
  if (extra < 0 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) {
    ++i;
    return extra == 0 ? c : 0xfffd;
  }
  unsigned point = extra == 0 ? c : c & (0x3f >> extra);
  for (int k = 1; k <= extra; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) {
      ++i;
      return 0xfffd;
    }
    point = (point << 6) | (byte(i + k) & 0x3f);
  }
  i += extra + 1;
  return point;
}

double Scale(int size) { return double(size) / kAtlasPixels; }

uint32_t Blend(uint32_t under, uint32_t colour, unsigned alpha) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const unsigned a = (under >> shift) & 0xff, b = (colour >> shift) & 0xff;
    out |= ((a * (255 - alpha) + b * alpha + 127) / 255) << shift;
  }
  return out;
}

// The coverage of the glyph over destination pixel (dx, dy) of its scaled box.
unsigned Coverage(const Glyph& glyph, double scale, double ox, double oy, int dx, int dy) {
  const int w = static_cast<int>(glyph.info->width), h = static_cast<int>(glyph.info->height);
  const auto at = [&](int x, int y) -> unsigned {
    return x < 0 || y < 0 || x >= w || y >= h ? 0 : glyph.coverage[size_t(y) * w + x];
  };
  // The destination pixel covers [x0, x1) x [y0, y1) of the atlas glyph.
  const double x0 = (dx - ox) / scale, x1 = (dx + 1 - ox) / scale;
  const double y0 = (dy - oy) / scale, y1 = (dy + 1 - oy) / scale;
  if (scale >= 1) {  // bilinear at the pixel's centre
    const double cx = (x0 + x1) / 2 - 0.5, cy = (y0 + y1) / 2 - 0.5;
    const int ix = static_cast<int>(std::floor(cx)), iy = static_cast<int>(std::floor(cy));
    const double fx = cx - ix, fy = cy - iy;
    const double top = at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx;
    const double bottom = at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx;
    return static_cast<unsigned>(top * (1 - fy) + bottom * fy + 0.5);
  }
  double sum = 0;
  for (int y = static_cast<int>(std::floor(y0)); y < y1; ++y) {
    const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
    for (int x = static_cast<int>(std::floor(x0)); x < x1; ++x) {
      const double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
      sum += at(x, y) * wx * wy;
    }
  }
  return std::min(255u, static_cast<unsigned>(sum * scale * scale + 0.5));
}

}  // namespace

int TextHeight(int size) { return static_cast<int>(std::ceil((kAtlasAscent + kAtlasDescent) * Scale(size))); }

int TextWidth(std::string_view text, int size) {
  if (text_faces::Active()) return text_faces::Width(text, size);
  double pen = 0;
  for (size_t i = 0; i < text.size();) pen += FindGlyph(NextPoint(text, i)).info->advance * Scale(size);
  return static_cast<int>(std::ceil(pen));
}

std::vector<size_t> TextCuts(std::string_view text, int size) {
  if (text_faces::Active()) return text_faces::Cuts(text, size);
  std::vector<size_t> cuts{0};
  for (size_t i = 0; i < text.size();) {
    NextPoint(text, i);
    cuts.push_back(i);
  }
  return cuts;
}

// Calls put(px, py, alpha, own) for every pixel of the line inside width x height that a
// glyph covers, the line's top-left corner at (x, y); own is 0, or a colour glyph's own
// colour with OwnColour set.
constexpr uint32_t OwnColour = 0x01000000;
template <typename Put>
void Rasterise(std::string_view text, int size, int x, int y, int width, int height, Put put) {
  if (size <= 0) return;
  const double scale = Scale(size);
  const double baseline = y + kAtlasAscent * scale;
  if (text_faces::Active()) {
    text_faces::Glyphs(text, size, x, static_cast<int>(std::lround(baseline)),
                       [&](int left, int top, const TextShaper::Bitmap& bitmap) {
                         const int x0 = std::max(0, -left), y0 = std::max(0, -top);
                         const int x1 = std::min(bitmap.width, width - left), y1 = std::min(bitmap.height, height - top);
                         for (int by = y0; by < y1; ++by)
                           for (int bx = x0; bx < x1; ++bx) {
                             const size_t at = size_t(by) * bitmap.width + bx;
                             if (const unsigned alpha = bitmap.alpha[at])
                               put(left + bx, top + by, alpha, bitmap.colour.empty() ? 0u : bitmap.colour[at] | OwnColour);
                           }
                       });
    return;
  }
  double pen = x;
  for (size_t i = 0; i < text.size();) {
    const Glyph& glyph = FindGlyph(NextPoint(text, i));
    const AtlasGlyph& info = *glyph.info;
    // The glyph's box in target pixels, with its fractional origin.
    const double ox = pen + info.left * scale, oy = baseline - info.top * scale;
    const int left = std::max(0, static_cast<int>(std::floor(ox)));
    const int top = std::max(0, static_cast<int>(std::floor(oy)));
    const int right = std::min(width, static_cast<int>(std::ceil(ox + info.width * scale)));
    const int bottom = std::min(height, static_cast<int>(std::ceil(oy + info.height * scale)));
    for (int py = top; py < bottom; ++py)
      for (int px = left; px < right; ++px)
        if (const unsigned alpha = Coverage(glyph, scale, ox, oy, px, py)) put(px, py, alpha, 0u);
    pen += info.advance * scale;
  }
}

void DrawText(Surface& target, int x, int y, std::string_view text, int size, uint32_t colour) {
  uint32_t* pixels = target.pixels();
  Rasterise(text, size, x, y, target.width(), target.height(), [&](int px, int py, unsigned alpha, uint32_t own) {
    uint32_t& p = pixels[size_t(py) * target.width() + px];
    p = Blend(p, own ? own & 0xffffff : colour, alpha);
  });
}

TextMask RenderText(std::string_view text, int size) {
  TextMask mask;
  mask.width = TextWidth(text, size) + 1;
  // Shaped text may reach below the compiled font's descent (an emoji's bitmap does).
  mask.height = TextHeight(size) + 1 + (text_faces::Active() ? size / 5 : 0);
  mask.coverage.assign(size_t(mask.width) * mask.height, 0);
  Rasterise(text, size, 0, 0, mask.width, mask.height, [&](int px, int py, unsigned alpha, uint32_t own) {
    const size_t at = size_t(py) * mask.width + px;
    uint8_t& c = mask.coverage[at];
    c = static_cast<uint8_t>(std::min(255u, c + alpha));
    if (own) {
      if (mask.colours.empty()) mask.colours.assign(mask.coverage.size(), 0);
      mask.colours[at] = own;
    }
  });
  return mask;
}

void DrawTextMask(Surface& target, int x, int y, const TextMask& mask, uint32_t colour) {
  for (int my = std::max(0, -y); my < mask.height && y + my < target.height(); ++my)
    for (int mx = std::max(0, -x); mx < mask.width && x + mx < target.width(); ++mx)
      if (const unsigned alpha = mask.coverage[size_t(my) * mask.width + mx]) {
        uint32_t& p = target.pixels()[size_t(y + my) * target.width() + x + mx];
        const uint32_t own = mask.colours.empty() ? 0 : mask.colours[size_t(my) * mask.width + mx];
        p = Blend(p, own & OwnColour ? own & 0xffffff : colour, alpha);
      }
}

void DrawShadowedText(Surface& target, int x, int y, std::string_view text, int size, uint32_t colour) {
  const int offset = std::max(1, size / 14);
  uint32_t* pixels = target.pixels();
  // The shadow is the glyphs' shape in black, colour glyphs included.
  Rasterise(text, size, x + offset, y + offset, target.width(), target.height(),
            [&](int px, int py, unsigned alpha, uint32_t) {
              uint32_t& p = pixels[size_t(py) * target.width() + px];
              p = Blend(p, 0x000000, alpha);
            });
  DrawText(target, x, y, text, size, colour);
}

}  // namespace ptc

namespace ptc {

Area FrameBox(int fw, int fh, int ow, int oh) {
  int dw = ow, dh = oh;
  if (int64_t(ow) * fh > int64_t(oh) * fw)
    dw = static_cast<int>(int64_t(oh) * fw / fh);
  else
    dh = static_cast<int>(int64_t(ow) * fh / fw);
  dw = std::max(dw, 1);
  dh = std::max(dh, 1);
  const int left = (ow - dw) / 2, top = (oh - dh) / 2;
  return {left, top, left + dw, top + dh};
}

void DrawFrameText(uint32_t* output, int pitch, int ow, int oh, const Area& box, int fw, int fh,
                   const std::vector<FrameText>& lines) {
  if (fw <= 0 || fh <= 0) return;
  // Only what lies on the output as well as in the box.
  const int left = std::max(box.left, 0), top = std::max(box.top, 0);
  const int right = std::min(box.right, ow), bottom = std::min(box.bottom, oh);
  if (left >= right || top >= bottom) return;
  const double scale = double(box.width()) / fw;
  for (const FrameText& line : lines) {
    if (line.text.empty()) continue;
    const int size = std::max(1, static_cast<int>(std::lround(line.size * scale)));
    const int width = TextWidth(line.text, size);
    const int x = std::max(box.left + static_cast<int>(std::lround(4 * scale)),
                           box.left + static_cast<int>(std::lround(line.centreX * scale)) - width / 2);
    const int y = box.top + static_cast<int>(std::lround(line.top * scale));
    const int offset = std::max(1, size / 14);
    for (const std::pair<int, uint32_t>& layer : {std::pair{offset, 0x000000u}, std::pair{0, line.colour}}) {
      const int dx = layer.first;
      const uint32_t colour = layer.second;
      const bool shadow = dx != 0;
      Rasterise(line.text, size, x + dx - left, y + dx - top, right - left, bottom - top,
                [&](int px, int py, unsigned alpha, uint32_t own) {
                  uint32_t& p = output[size_t(py + top) * pitch + px + left];
                  p = Blend(p, own && !shadow ? own & 0xffffff : colour, alpha);
                });
    }
  }
}

void ComposeFrame(const Surface& frame, const std::vector<FrameText>& lines, Surface& output) {
  const Area box = FrameBox(frame.width(), frame.height(), output.width(), output.height());
  std::fill_n(output.pixels(), size_t(output.width()) * output.height(), 0u);
  ScaleCopy(frame.pixels(), frame.width(), frame.width(), frame.height(),
            output.pixels() + size_t(box.top) * output.width() + box.left, output.width(), box.width(), box.height());
  DrawFrameText(output.pixels(), output.width(), output.width(), output.height(), box, frame.width(), frame.height(),
                lines);
}

}  // namespace ptc
