// Pixel work on small RGB pictures: turning upright, Lanczos-3 resampling and a light
// unsharp mask. The pictures here are already reduced in the JPEG decoder, so plain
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

}  // namespace

RgbPicture Orient(RgbPicture s, int orientation) {
  if (orientation < 2 || orientation > 8) return s;
  const bool swap = orientation >= 5;
  RgbPicture o;
  o.width = swap ? s.height : s.width;
  o.height = swap ? s.width : s.height;
  o.rgb.resize(s.rgb.size());
  const int W = s.width, H = s.height;
  for (int y = 0; y < o.height; ++y) {
    for (int x = 0; x < o.width; ++x) {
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
      const uint8_t* from = &s.rgb[(static_cast<size_t>(sy) * W + sx) * 3];
      uint8_t* to = &o.rgb[(static_cast<size_t>(y) * o.width + x) * 3];
      to[0] = from[0], to[1] = from[1], to[2] = from[2];
    }
  }
  return o;
}

RgbPicture Resample(const RgbPicture& s, double x, double y, double w, double h, int width, int height) {
  RgbPicture out;
  if (s.width <= 0 || s.height <= 0 || width <= 0 || height <= 0) return out;
  const Taps across = MakeTaps(s.width, x, w, width), down = MakeTaps(s.height, y, h, height);
  // Only the source rows the vertical pass reads are resampled across.
  int rowLo = s.height, rowHi = -1;
  for (int i : down.index) rowLo = std::min(rowLo, i), rowHi = std::max(rowHi, i);
  const size_t rowFloats = static_cast<size_t>(width) * 3;
  std::vector<float> middle(static_cast<size_t>(rowHi - rowLo + 1) * rowFloats);
  for (int sy = rowLo; sy <= rowHi; ++sy) {
    const uint8_t* src = &s.rgb[static_cast<size_t>(sy) * s.width * 3];
    float* dst = &middle[static_cast<size_t>(sy - rowLo) * rowFloats];
    for (int i = 0; i < width; ++i) {
      float r = 0, g = 0, b = 0;
      for (int k = across.first[i]; k < across.first[i + 1]; ++k) {
        const uint8_t* p = src + across.index[k] * ptrdiff_t{3};
        float wt = across.weight[k];
        r += wt * static_cast<float>(p[0]), g += wt * static_cast<float>(p[1]), b += wt * static_cast<float>(p[2]);
      }
      dst[i * ptrdiff_t{3}] = r, dst[i * ptrdiff_t{3} + 1] = g, dst[i * ptrdiff_t{3} + 2] = b;
    }
  }
  out.width = width, out.height = height;
  out.rgb.resize(static_cast<size_t>(width) * height * 3);
  std::vector<float> acc(rowFloats);
  for (int j = 0; j < height; ++j) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (int k = down.first[j]; k < down.first[j + 1]; ++k) {
      const float* row = &middle[static_cast<size_t>(down.index[k] - rowLo) * rowFloats];
      float wt = down.weight[k];
      for (size_t c = 0; c < rowFloats; ++c) acc[c] += wt * row[c];
    }
    uint8_t* dst = &out.rgb[static_cast<size_t>(j) * rowFloats];
    for (size_t c = 0; c < rowFloats; ++c) dst[c] = ToByte(acc[c]);
  }
  return out;
}

void Sharpen(RgbPicture& p, double amount) {
  if (amount <= 0 || p.width < 3 || p.height < 3) return;
  const int W = p.width, H = p.height;
  const std::vector<uint8_t> s = p.rgb;
  auto at = [&](int x, int y, int c) { return static_cast<float>(s[(static_cast<size_t>(y) * W + x) * 3 + c]); };
  const float k = static_cast<float>(amount);
  for (int y = 0; y < H; ++y) {
    const int y0 = std::max(y - 1, 0), y1 = std::min(y + 1, H - 1);
    for (int x = 0; x < W; ++x) {
      const int x0 = std::max(x - 1, 0), x1 = std::min(x + 1, W - 1);
      for (int c = 0; c < 3; ++c) {
        float blur = (at(x0, y0, c) + 2 * at(x, y0, c) + at(x1, y0, c) + 2 * at(x0, y, c) + 4 * at(x, y, c) +
                      2 * at(x1, y, c) + at(x0, y1, c) + 2 * at(x, y1, c) + at(x1, y1, c)) /
                     16.0f;
        float v = at(x, y, c);
        p.rgb[(static_cast<size_t>(y) * W + x) * 3 + c] = ToByte(v + k * (v - blur));
      }
    }
  }
}
