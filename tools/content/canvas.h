// Pictures in memory for the content generator: a canvas that draws on the program's own
// picture type (ptc::Image, 0x00RRGGBB words), a few drawing primitives, a seeded random
// source and math that gives the same bits on every machine (only +, -, *, / and sqrt,
// which IEEE 754 rounds exactly; no libm sin/atan).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "canvas/canvas.h"

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

inline Rgb Mix(Rgb a, Rgb b, int t256) {  // t256 = 0 gives a, 256 gives b
  auto m = [t256](int x, int y) { return static_cast<uint8_t>(x + ((y - x) * t256) / 256); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}
inline Rgb Scale(Rgb a, int t256) {
  auto s = [t256](int x) { return static_cast<uint8_t>(std::clamp(x * t256 / 256, 0, 255)); };
  return {s(a.r), s(a.g), s(a.b)};
}
inline Rgb Add(Rgb a, Rgb b) {
  auto s = [](int x, int y) { return static_cast<uint8_t>(std::min(x + y, 255)); };
  return {s(a.r, b.r), s(a.g, b.g), s(a.b, b.b)};
}
inline Rgb Clamp3(double r, double g, double b) {
  auto c = [](double v) { return static_cast<uint8_t>(std::clamp(static_cast<int>(v), 0, 255)); };
  return {c(r), c(g), c(b)};
}

inline uint32_t WordOf(Rgb c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }
inline Rgb RgbOf(uint32_t word) {
  return {static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
}

// A picture being drawn. Its pixels are a ptc::Image, so what the generator draws goes to
// the encoders and to qv-report's photos as it is; a copy of a canvas copies its pixels.
class Canvas {
 public:
  Canvas() : image_(0, 0) {}
  Canvas(int width, int height, Rgb fill = {});
  Canvas(const Canvas& other);
  Canvas& operator=(const Canvas& other);
  Canvas(Canvas&&) noexcept = default;
  Canvas& operator=(Canvas&&) noexcept = default;

  int width() const { return image_.width(); }
  int height() const { return image_.height(); }
  Rgb get(int x, int y) const { return RgbOf(image_.pixels()[index(x, y)]); }
  void set(int x, int y, Rgb c) { image_.pixels()[index(x, y)] = WordOf(c); }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width() && y < height(); }
  const ptc::Image& image() const { return image_; }
  ptc::Image& image() { return image_; }

  // Blends colour c over pixel (x, y) with coverage a (0..255); outside pixels are skipped.
  void blend(int x, int y, Rgb c, int a) {
    if (!inside(x, y) || a <= 0) return;
    set(x, y, Mix(get(x, y), c, a >= 255 ? 256 : a));
  }
  void fillRect(int x0, int y0, int x1, int y1, Rgb c, int alpha = 255);
  // Vertical gradient from top colour to bottom colour over the rectangle.
  void gradientRect(int x0, int y0, int x1, int y1, Rgb top, Rgb bottom);
  // Rectangle with rounded corners (radius r), anti-aliased edges, blended with alpha.
  void roundRect(int x0, int y0, int x1, int y1, int r, Rgb c, int alpha = 255);
  void frameRect(int x0, int y0, int x1, int y1, Rgb c, int alpha = 255);
  void disc(double cx, double cy, double radius, Rgb c, int alpha = 255);
  void line(double x0, double y0, double x1, double y1, double thickness, Rgb c, int alpha = 255);
  // The part (x, y, w, h) of this canvas as a new canvas.
  Canvas crop(int x, int y, int w, int h) const;
  void paste(const Canvas& src, int x, int y);
  // Box blur of radius r, run twice (close to a Gaussian); integer arithmetic only.
  void blur(int r);

 private:
  size_t index(int x, int y) const { return static_cast<size_t>(y) * static_cast<size_t>(width()) + x; }

  ptc::Image image_;
};

// ---- deterministic math -----------------------------------------------------------------

inline constexpr double Pi = 3.14159265358979323846;
double Sin(double x);
double Cos(double x);
double Atan2(double y, double x);
double Sqrt(double x);
double Exp(double x);  // for envelopes: series on a reduced argument
double Pow2(double x);

// ---- seeded random numbers ----------------------------------------------------------------

class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint64_t next() {  // splitmix64
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

 private:
  uint64_t s_;
};

// A seed from a name, the same on every machine (FNV-1a).
inline uint64_t SeedOf(std::string_view name) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return h;
}
