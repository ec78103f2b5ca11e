/*
 * Draws shapes by working out how much of a pixel they cover and blending the colour in by that
 * share, and copies, cuts and smooths whole pictures. Rectangles are half-open: x1 and y1 lie just
 * outside. Loops are clipped to the picture first where they call get and set directly, because
 * those index the pixels without a bounds check. The second half builds sine, arctangent and
 * exponential from short series, after reducing the argument to a range where a few terms are
 * enough.
 */
#include "tools/content/canvas.h"

#include <cmath>
#include <cstring>
#include <vector>

Canvas::Canvas(int width, int height, Rgb fill) : image_(width, height, ptc::Image::Unfilled{}) {
  // Every word is written here, so the image needs no clearing first. Widening width to size_t
  // keeps the product out of int arithmetic.
  std::fill_n(image_.pixels(), static_cast<size_t>(width) * height, WordOf(fill));
}

Canvas::Canvas(const Canvas& other) : image_(other.width(), other.height(), ptc::Image::Unfilled{}) {
  std::memcpy(image_.pixels(), other.image_.pixels(), static_cast<size_t>(width()) * height() * sizeof(uint32_t));
}

Canvas& Canvas::operator=(const Canvas& other) {
  // Builds a full copy and moves it in, so this canvas also takes on the other's size.
  if (this != &other) *this = Canvas(other);
  return *this;
}

void Canvas::fillRect(int x0, int y0, int x1, int y1, Rgb c, int alpha) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, width()), y1 = std::min(y1, height());
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) blend(x, y, c, alpha);
}

void Canvas::gradientRect(int x0, int y0, int x1, int y1, Rgb top, Rgb bottom) {
  // Makes the last row land exactly on the bottom colour: for rows 10 to 19 the span is 9, and y =
  // 19 gives 9 * 256 / 9 = 256. The minimum of 1 keeps a one-row rectangle from dividing by zero.
  int span = std::max(1, y1 - y0 - 1);
  for (int y = std::max(y0, 0); y < std::min(y1, height()); ++y) {
    Rgb c = Mix(top, bottom, (y - y0) * 256 / span);
    for (int x = std::max(x0, 0); x < std::min(x1, width()); ++x) set(x, y, c);
  }
}

// Coverage of pixel (x, y) by a rounded rectangle, sampled 4x4 inside the pixel.
static int RoundCoverage(int x, int y, int x0, int y0, int x1, int y1, int r) {
  int hits = 0;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx) {
      double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
      // Clamping to the rectangle inset by r gives the nearest point of that inner area; the
      // sample is covered when it lies within r of it. std::clamp needs ordered bounds, so r must
      // not exceed half of either side.
      double cx = std::clamp(px, static_cast<double>(x0 + r), static_cast<double>(x1 - r));
      double cy = std::clamp(py, static_cast<double>(y0 + r), static_cast<double>(y1 - r));
      double dx = px - cx, dy = py - cy;
      if (dx * dx + dy * dy <= static_cast<double>(r) * r) ++hits;
    }
  return hits * 255 / 16;
}

void Canvas::roundRect(int x0, int y0, int x1, int y1, int r, Rgb c, int alpha) {
  for (int y = std::max(y0, 0); y < std::min(y1, height()); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, width()); ++x) {
      // Only the r-by-r corner squares can hold partly covered pixels, so the rest skip the 16
      // samples.
      bool corner = (x < x0 + r || x >= x1 - r) && (y < y0 + r || y >= y1 - r);
      int cov = corner ? RoundCoverage(x, y, x0, y0, x1, y1, r) : 255;
      blend(x, y, c, cov * alpha / 255);
    }
}

void Canvas::frameRect(int x0, int y0, int x1, int y1, Rgb c, int alpha) {
  fillRect(x0, y0, x1, y0 + 1, c, alpha);
  fillRect(x0, y1 - 1, x1, y1, c, alpha);
  // The side strips leave out the first and last row, so a translucent frame does not blend its
  // corners twice.
  fillRect(x0, y0 + 1, x0 + 1, y1 - 1, c, alpha);
  fillRect(x1 - 1, y0 + 1, x1, y1 - 1, c, alpha);
}

void Canvas::disc(double cx, double cy, double radius, Rgb c, int alpha) {
  int x0 = static_cast<int>(std::floor(cx - radius)) - 1, x1 = static_cast<int>(std::ceil(cx + radius)) + 1;
  int y0 = static_cast<int>(std::floor(cy - radius)) - 1, y1 = static_cast<int>(std::ceil(cy + radius)) + 1;
  for (int y = std::max(y0, 0); y <= std::min(y1, height() - 1); ++y)
    for (int x = std::max(x0, 0); x <= std::min(x1, width() - 1); ++x) {
      double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      double d = Sqrt(dx * dx + dy * dy);
      // The edge is a ramp one pixel wide around the radius: a pixel centre exactly on the circle
      // gets 0.5, one half a pixel further out gets 0.
      double cov = std::clamp(radius - d + 0.5, 0.0, 1.0);
      if (cov > 0) blend(x, y, c, static_cast<int>(cov * alpha));
    }
}

void Canvas::line(double x0, double y0, double x1, double y1, double thickness, Rgb c, int alpha) {
  double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
  // A line without length draws nothing; its direction would need a division by zero below.
  if (len2 <= 0) return;
  double half = thickness / 2;
  int bx0 = static_cast<int>(std::floor(std::min(x0, x1) - half)) - 1;
  int bx1 = static_cast<int>(std::ceil(std::max(x0, x1) + half)) + 1;
  int by0 = static_cast<int>(std::floor(std::min(y0, y1) - half)) - 1;
  int by1 = static_cast<int>(std::ceil(std::max(y0, y1) + half)) + 1;
  for (int y = std::max(by0, 0); y <= std::min(by1, height() - 1); ++y)
    for (int x = std::max(bx0, 0); x <= std::min(bx1, width() - 1); ++x) {
      double px = x + 0.5 - x0, py = y + 0.5 - y0;
      // Position of the pixel's nearest point along the line, 0 at the start and 1 at the end. The
      // clamp measures pixels beyond an end from that end point, which makes the ends round.
      double t = std::clamp((px * dx + py * dy) / len2, 0.0, 1.0);
      double ex = px - t * dx, ey = py - t * dy;
      double d = Sqrt(ex * ex + ey * ey);
      double cov = std::clamp(half - d + 0.5, 0.0, 1.0);
      if (cov > 0) blend(x, y, c, static_cast<int>(cov * alpha));
    }
}

Canvas Canvas::crop(int x, int y, int w, int h) const {
  // Places that fall outside this canvas keep the new canvas's black.
  Canvas out(w, h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      if (inside(x + i, y + j)) out.set(i, j, get(x + i, y + j));
  return out;
}

void Canvas::paste(const Canvas& src, int x, int y) {
  for (int j = 0; j < src.height(); ++j)
    for (int i = 0; i < src.width(); ++i)
      if (inside(x + i, y + j)) set(x + i, y + j, src.get(i, j));
}

void Canvas::blur(int r) {
  if (r <= 0) return;
  const int w = width(), h = height();
  // Holds one finished row or column, three ints per pixel, and is sized for the longer side.
  // Writing back only after the whole line is averaged keeps blurred pixels out of their
  // neighbours' sums.
  std::vector<int> acc(static_cast<size_t>(std::max(w, h)) * 3);
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < h; ++y) {  // horizontal
      for (int x = 0; x < w; ++x) {
        int s[3] = {0, 0, 0}, n = 0;
        for (int k = -r; k <= r; ++k) {
          // Beyond the border the edge pixel is repeated, so n is 2r + 1 everywhere and the
          // borders do not darken.
          int xx = std::clamp(x + k, 0, w - 1);
          Rgb p = get(xx, y);
          s[0] += p.r, s[1] += p.g, s[2] += p.b, ++n;
        }
        acc[x * size_t{3}] = s[0] / n, acc[x * size_t{3} + 1] = s[1] / n, acc[x * size_t{3} + 2] = s[2] / n;
      }
      for (int x = 0; x < w; ++x)
        set(x, y,
            {static_cast<uint8_t>(acc[x * size_t{3}]), static_cast<uint8_t>(acc[x * size_t{3} + 1]),
             static_cast<uint8_t>(acc[x * size_t{3} + 2])});
    }
    for (int x = 0; x < w; ++x) {  // vertical
      for (int y = 0; y < h; ++y) {
        int s[3] = {0, 0, 0}, n = 0;
        for (int k = -r; k <= r; ++k) {
          int yy = std::clamp(y + k, 0, h - 1);
          Rgb p = get(x, yy);
          s[0] += p.r, s[1] += p.g, s[2] += p.b, ++n;
        }
        acc[y * size_t{3}] = s[0] / n, acc[y * size_t{3} + 1] = s[1] / n, acc[y * size_t{3} + 2] = s[2] / n;
      }
      for (int y = 0; y < h; ++y)
        set(x, y,
            {static_cast<uint8_t>(acc[y * size_t{3}]), static_cast<uint8_t>(acc[y * size_t{3} + 1]),
             static_cast<uint8_t>(acc[y * size_t{3} + 2])});
    }
  }
}

// ---- deterministic math -----------------------------------------------------------------

double Sin(double x) {
  double k = std::floor(x / (2 * Pi) + 0.5);
  double r = x - k * (2 * Pi);  // now in [-pi, pi]
  // Folds the outer quarters back by symmetry, as sin(pi - r) = sin(r): 2.5 becomes about 0.64.
  // The series then only sees [-pi/2, pi/2].
  if (r > Pi / 2) r = Pi - r;
  if (r < -Pi / 2) r = -Pi - r;
  double r2 = r * r, term = r, sum = r;
  for (int n = 1; n <= 8; ++n) {  // Taylor series to r^17: error far below double's step here
    term *= -r2 / ((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

double Cos(double x) { return Sin(x + Pi / 2); }

double Sqrt(double x) { return x <= 0 ? 0 : std::sqrt(x); }

// Needs |z| <= 1. Each halving uses tan(a/2) = tan(a) / (1 + sqrt(1 + tan(a)^2)), and the final
// factor of 4 undoes both.
static double AtanSmall(double z) {
  // Halve the angle twice (|z| <= tan(pi/16)), then a short series.
  for (int i = 0; i < 2; ++i) z = z / (1 + Sqrt(1 + z * z));
  double z2 = z * z, term = z, sum = z;
  for (int n = 1; n <= 10; ++n) {
    term *= -z2;
    sum += term / (2 * n + 1);
  }
  return sum * 4;
}

double Atan2(double y, double x) {
  if (x == 0 && y == 0) return 0;
  double ax = std::fabs(x), ay = std::fabs(y);
  // Dividing the smaller by the larger keeps the ratio within 0..1 as AtanSmall needs, and the
  // signs are restored afterwards. For y = 1, x = -1 the angle pi/4 becomes 3pi/4.
  double a = ay <= ax ? AtanSmall(ay / ax) : Pi / 2 - AtanSmall(ax / ay);
  if (x < 0) a = Pi - a;
  return y < 0 ? -a : a;
}

double Exp(double x) {
  if (x < -700) return 0;
  constexpr double Ln2 = 0.69314718055994530942;
  // Splits x into n * Ln2 + r with r at most about 0.35 either way, so e^x = 2^n * e^r. For x = 1,
  // n is 1, r is about 0.307 and the sum 1.359 doubles to 2.718.
  double n = std::floor(x / Ln2 + 0.5);
  double r = x - n * Ln2, term = 1, sum = 1;
  for (int i = 1; i <= 14; ++i) {
    term *= r / i;
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(n));
}

double Pow2(double x) { return Exp(x * 0.69314718055994530942); }
