// Pixel work on small pictures (0x00RRGGBB words): turning upright, Lanczos-3 resampling
// and a light unsharp mask. The pictures here are already reduced in the JPEG decoder, so plain
// separable loops in float are quick enough.
#include <algorithm>
#include <cmath>

#include "tools/report/report.h"

namespace {

double Lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  const double pi = 3.14159265358979323846;
  double a = pi * x, b = a / 3.0;
  return (std::sin(a) / a) * (std::sin(b) / b);
}

// For each output pixel along one axis: the source pixels it reads and their weights.
struct Taps {
  std::vector<int> first;  // per output pixel: index into index/weight
  std::vector<int> index;
  std::vector<float> weight;
};

Taps MakeTaps(int sourceSize, double start, double extent, int size) {
  Taps t;
  double scale = extent / size;
  double stretch = std::max(1.0, scale);  // wider filter when reducing: no aliasing
  double support = 3.0 * stretch;
  t.first.reserve(static_cast<size_t>(size) + 1);
  for (int i = 0; i < size; ++i) {
    t.first.push_back(static_cast<int>(t.index.size()));
    double centre = start + (i + 0.5) * scale;
    int lo = static_cast<int>(std::floor(centre - support)), hi = static_cast<int>(std::ceil(centre + support));
    double sum = 0;
    size_t begin = t.weight.size();
    for (int j = lo; j <= hi; ++j) {
      double w = Lanczos3((j + 0.5 - centre) / stretch);
      if (w == 0.0) continue;
      t.index.push_back(std::clamp(j, 0, sourceSize - 1));
      t.weight.push_back(static_cast<float>(w));
      sum += w;
    }
    for (size_t k = begin; k < t.weight.size(); ++k) t.weight[k] = static_cast<float>(t.weight[k] / sum);
  }
  t.first.push_back(static_cast<int>(t.index.size()));
  return t;
}

uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

float Channel(uint32_t word, int c) { return static_cast<float>((word >> (16 - 8 * c)) & 255u); }
uint32_t Word(float r, float g, float b) { return uint32_t{ToByte(r)} << 16 | uint32_t{ToByte(g)} << 8 | ToByte(b); }

}  // namespace

ptc::Image Orient(ptc::Image s, int orientation) {
  if (orientation < 2 || orientation > 8) return s;
  const bool swap = orientation >= 5;
  const int W = s.width(), H = s.height();
  ptc::Image o(swap ? H : W, swap ? W : H, ptc::Image::Unfilled{});
  const uint32_t* from = s.pixels();
  uint32_t* to = o.pixels();
  for (int y = 0; y < o.height(); ++y) {
    for (int x = 0; x < o.width(); ++x) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2:
          sx = W - 1 - x;
          break;  // mirrored
        case 3:
          sx = W - 1 - x, sy = H - 1 - y;
          break;  // turned half round
        case 4:
          sy = H - 1 - y;
          break;  // mirrored upside down
        case 5:
          sx = y, sy = x;
          break;  // transposed
        case 6:
          sx = y, sy = H - 1 - x;
          break;  // stored a quarter turn anticlockwise
        case 7:
          sx = W - 1 - y, sy = H - 1 - x;
          break;  // transverse
        default:
          sx = W - 1 - y, sy = x;
          break;  // 8: stored a quarter turn clockwise
      }
      to[static_cast<size_t>(y) * o.width() + x] = from[static_cast<size_t>(sy) * W + sx];
    }
  }
  return o;
}

ptc::Image Resample(const ptc::Image& s, double x, double y, double w, double h, int width, int height) {
  if (s.width() <= 0 || s.height() <= 0 || width <= 0 || height <= 0) return ptc::Image(0, 0);
  const Taps across = MakeTaps(s.width(), x, w, width), down = MakeTaps(s.height(), y, h, height);
  // Only the source rows the vertical pass reads are resampled across.
  int rowLo = s.height(), rowHi = -1;
  for (int i : down.index) rowLo = std::min(rowLo, i), rowHi = std::max(rowHi, i);
  const size_t rowFloats = static_cast<size_t>(width) * 3;
  std::vector<float> middle(static_cast<size_t>(rowHi - rowLo + 1) * rowFloats);
  for (int sy = rowLo; sy <= rowHi; ++sy) {
    const uint32_t* src = s.pixels() + static_cast<size_t>(sy) * s.width();
    float* dst = &middle[static_cast<size_t>(sy - rowLo) * rowFloats];
    for (int i = 0; i < width; ++i) {
      float r = 0, g = 0, b = 0;
      for (int k = across.first[i]; k < across.first[i + 1]; ++k) {
        const uint32_t p = src[across.index[k]];
        float wt = across.weight[k];
        r += wt * Channel(p, 0), g += wt * Channel(p, 1), b += wt * Channel(p, 2);
      }
      dst[i * ptrdiff_t{3}] = r, dst[i * ptrdiff_t{3} + 1] = g, dst[i * ptrdiff_t{3} + 2] = b;
    }
  }
  ptc::Image out(width, height, ptc::Image::Unfilled{});
  std::vector<float> acc(rowFloats);
  for (int j = 0; j < height; ++j) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (int k = down.first[j]; k < down.first[j + 1]; ++k) {
      const float* row = &middle[static_cast<size_t>(down.index[k] - rowLo) * rowFloats];
      float wt = down.weight[k];
      for (size_t c = 0; c < rowFloats; ++c) acc[c] += wt * row[c];
    }
    uint32_t* dst = out.pixels() + static_cast<size_t>(j) * width;
    for (int i = 0; i < width; ++i) dst[i] = Word(acc[i * size_t{3}], acc[i * size_t{3} + 1], acc[i * size_t{3} + 2]);
  }
  return out;
}

void Sharpen(ptc::Image& p, double amount) {
  if (amount <= 0 || p.width() < 3 || p.height() < 3) return;
  const int W = p.width(), H = p.height();
  const std::vector<uint32_t> s(p.pixels(), p.pixels() + static_cast<size_t>(W) * H);
  auto at = [&](int x, int y, int c) { return Channel(s[static_cast<size_t>(y) * W + x], c); };
  const float k = static_cast<float>(amount);
  for (int y = 0; y < H; ++y) {
    const int y0 = std::max(y - 1, 0), y1 = std::min(y + 1, H - 1);
    for (int x = 0; x < W; ++x) {
      const int x0 = std::max(x - 1, 0), x1 = std::min(x + 1, W - 1);
      float out[3];
      for (int c = 0; c < 3; ++c) {
        float blur = (at(x0, y0, c) + 2 * at(x, y0, c) + at(x1, y0, c) + 2 * at(x0, y, c) + 4 * at(x, y, c) +
                      2 * at(x1, y, c) + at(x0, y1, c) + 2 * at(x, y1, c) + at(x1, y1, c)) /
                     16.0f;
        float v = at(x, y, c);
        out[c] = v + k * (v - blur);
      }
      p.pixels()[static_cast<size_t>(y) * W + x] = Word(out[0], out[1], out[2]);
    }
  }
}
