/*
 * Computes still pictures from a handful of random numbers: a ray-traced scene, fractals, and
 * patterns in the style of old screen demos. The renderers draw their parameters from the caller's
 * Rng and then work out the pixels, mostly through a 256-entry palette. Apart from a constant sine
 * table nothing is kept between calls, so size, arguments and the state of the Rng settle the
 * picture. The order of the draws is therefore part of the result: adding, removing or swapping
 * one changes what a given seed produces.
 */
#include "tools/content/effects.h"

#include <array>
#include <cmath>
#include <vector>

namespace {

using Palette = std::array<Rgb, 256>;

// A cyclic palette through a few seeded colour stops.
Palette MakePalette(Rng& rng, int stops = 4) {
  // Even stops are dark and odd ones may be bright, which gives the bands contrast. Braced lists
  // evaluate left to right, so the order of the draws is fixed.
  std::vector<Rgb> c;
  for (int i = 0; i < stops; ++i) {
    int bright = i % 2 == 0 ? 40 : 255;
    c.push_back({static_cast<uint8_t>(rng.range(0, bright)), static_cast<uint8_t>(rng.range(0, bright)),
                 static_cast<uint8_t>(rng.range(bright / 3, bright))});
  }
  // The second stop is replaced by a warm colour, so stops must be at least 2.
  c[1] = {static_cast<uint8_t>(rng.range(180, 255)), static_cast<uint8_t>(rng.range(60, 220)),
          static_cast<uint8_t>(rng.range(0, 120))};
  Palette p;
  for (int i = 0; i < 256; ++i) {
    // seg is the stop before entry i and t the way to the next in 256ths: with 4 stops, entry 100
    // gives 400, so seg 1 and t 144. The modulo below joins the last stop to the first, so indices
    // can wrap without a visible jump.
    int seg = i * stops / 256, t = (i * stops % 256);
    p[i] = Mix(c[seg], c[(seg + 1) % stops], t);
  }
  return p;
}

// A sine table of 4096 steps per turn, from the deterministic Sin.
const std::array<double, 4096>& SineTable() {
  // Filled on the first call and constant from then on.
  static const std::array<double, 4096> t = [] {
    std::array<double, 4096> s{};
    for (int i = 0; i < 4096; ++i) s[i] = Sin(2 * Pi * i / 4096);
    return s;
  }();
  return t;
}
double FastSin(double x) {  // x in radians
  // Rounds to the nearest table step, about 0.0015 radians. The mask wraps whole turns and
  // negative angles alike: -1 becomes 4095.
  long i = std::lround(x * (4096 / (2 * Pi)));
  return SineTable()[static_cast<size_t>(i & 4095)];
}

struct V3 {
  double x, y, z;
  V3 operator+(V3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  V3 operator-(V3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  V3 operator*(double s) const { return {x * s, y * s, z * s}; }
  double dot(V3 o) const { return x * o.x + y * o.y + z * o.z; }
  // The vector must not have zero length, as it is divided by it.
  V3 norm() const {
    double l = Sqrt(dot(*this));
    return {x / l, y / l, z / l};
  }
};

struct Sphere {
  V3 c;
  double r;
  V3 col;
  double refl;
};

struct Scene {
  std::vector<Sphere> spheres;
  V3 light, floorA, floorB, skyTop, skyLow;
  double checker;
};

V3 Sky(const Scene& s, V3 d) {
  // The upper colour is reached at d.y = 0.4; at and below the horizon the low colour stands
  // alone.
  double t = std::clamp(d.y * 2.5, 0.0, 1.0);
  return s.skyLow * (1 - t) + s.skyTop * t;
}

// Solves the quadratic for a ray o + t * d; d must have unit length, which is why no leading
// coefficient appears. The nearer crossing is tried first, and the farther one serves when the
// origin is inside the sphere. t is set only on a hit.
bool HitSphere(const Sphere& s, V3 o, V3 d, double& t) {
  V3 oc = o - s.c;
  double b = oc.dot(d), c = oc.dot(oc) - s.r * s.r, disc = b * b - c;
  if (disc < 0) return false;
  double q = Sqrt(disc), t0 = -b - q;
  if (t0 < 1e-4) t0 = -b + q;
  if (t0 < 1e-4) return false;
  t = t0;
  return true;
}

V3 Trace(const Scene& s, V3 o, V3 d, int depth) {
  double best = 1e30;
  int hit = -1;
  for (size_t i = 0; i < s.spheres.size(); ++i) {
    double t;
    if (HitSphere(s.spheres[i], o, d, t) && t < best) best = t, hit = static_cast<int>(i);
  }
  bool floor = false;
  // The floor is the plane y = 0, so only rays pointing downwards can meet it; the small margin
  // avoids dividing by almost nothing. A nearer floor cancels the sphere found before.
  if (d.y < -1e-6) {
    double t = -o.y / d.y;
    if (t > 1e-4 && t < best) best = t, floor = true, hit = -1;
  }
  if (hit < 0 && !floor) return Sky(s, d);
  V3 p = o + d * best, n, base;
  double refl;
  if (floor) {
    n = {0, 1, 0};
    // floor gives square numbers that also step evenly below zero, and the parity of their sum
    // picks the colour.
    long cx = std::lround(std::floor(p.x / s.checker)), cz = std::lround(std::floor(p.z / s.checker));
    base = ((cx + cz) & 1) ? s.floorA : s.floorB;
    refl = 0.25;
  } else {
    const Sphere& sp = s.spheres[static_cast<size_t>(hit)];
    n = (p - sp.c) * (1 / sp.r);
    base = sp.col;
    refl = sp.refl;
  }
  double diffuse = std::max(0.0, n.dot(s.light));
  // Starts secondary rays slightly off the surface, otherwise rounding could make them hit the
  // surface they leave.
  V3 sp0 = p + n * 1e-3;
  for (const Sphere& q : s.spheres) {
    double t;
    // One blocking sphere is enough: direct light falls to a quarter and the search stops, so
    // overlapping shadows do not get darker.
    if (diffuse > 0 && HitSphere(q, sp0, s.light, t)) {
      diffuse *= 0.25;
      break;
    }
  }
  // The half vector between the light and the direction back to the viewer; the highlight peaks
  // where the normal lines up with it.
  V3 h = (s.light - d).norm();
  double highlight = std::max(0.0, n.dot(h));
  for (int i = 0; i < 5; ++i) highlight *= highlight;  // ^32
  V3 col = base * (0.22 + 0.78 * diffuse) + V3{1, 1, 1} * (highlight * 0.8);
  // The depth limit ends the recursion between facing mirrors: a pixel follows its first ray and
  // at most two reflections.
  if (refl > 0 && depth < 2) {
    V3 r = d - n * (2 * d.dot(n));
    col = col * (1 - refl) + Trace(s, sp0, r, depth + 1) * refl;
  }
  if (floor) {  // distance haze into the horizon colour
    // At distance 25 the floor is half haze, which hides the fine chequer near the horizon.
    double f = 1 / (1 + best * 0.04);
    col = col * f + s.skyLow * (1 - f);
  }
  return col;
}

V3 RandomColour(Rng& rng) { return {0.2 + 0.8 * rng.unit(), 0.2 + 0.8 * rng.unit(), 0.2 + 0.8 * rng.unit()}; }

Rgb ToRgb(V3 c) { return Clamp3(c.x * 255, c.y * 255, c.z * 255); }

}  // namespace

Canvas RenderRayTrace(int w, int h, Rng& rng) {
  Scene s;
  int count = rng.range(3, 6);
  for (int i = 0; i < count; ++i) {
    double r = 0.4 + rng.unit() * 0.8;
    // The centre's height equals the radius, so each sphere rests on the floor.
    s.spheres.push_back({{-3 + rng.unit() * 6, r, 1.5 + rng.unit() * 5}, r, RandomColour(rng), rng.unit() * 0.6});
  }
  s.light = V3{-0.5 + rng.unit(), 0.8 + rng.unit() * 0.6, -0.6}.norm();
  s.floorA = RandomColour(rng) * 0.9;
  s.floorB = {0.08, 0.08, 0.1};
  s.skyTop = {0.05 + rng.unit() * 0.2, 0.05 + rng.unit() * 0.2, 0.3 + rng.unit() * 0.5};
  s.skyLow = {0.6 + rng.unit() * 0.4, 0.4 + rng.unit() * 0.4, 0.3 + rng.unit() * 0.4};
  s.checker = 0.7 + rng.unit();
  V3 eye{0, 1.4 + rng.unit(), -3.5};
  // The view tilts slightly down. fwd and up are perpendicular, as -0.22 and 0.22 cancel in their
  // dot product.
  V3 fwd = V3{0, -0.22, 1}.norm(), right{1, 0, 0}, up = V3{0, 1, 0.22}.norm();
  Canvas c(w, h);
  // Scaling by the shorter side makes it span 1.1 units at any size; upright pictures get a view
  // 1.3 times wider.
  double scale = 1.1 / std::min(w, h) * (h > w ? 1.3 : 1.0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double u = (x - w / 2.0) * scale, v = (h / 2.0 - y) * scale;
      V3 d = (fwd + right * u + up * v).norm();
      c.set(x, y, ToRgb(Trace(s, eye, d, 0)));
    }
  return c;
}

Canvas RenderPlasma(int w, int h, Rng& rng) {
  Palette pal = MakePalette(rng, 4);
  double a = 6 + rng.unit() * 10, b = 6 + rng.unit() * 10, k = 4 + rng.unit() * 8, p = rng.unit() * 6;
  double cx = w * rng.unit(), cy = h * rng.unit();
  Canvas c(w, h);
  double inv = 1.0 / std::max(w, h);
  std::vector<double> col(static_cast<size_t>(w));
  // This wave depends on x alone, so it is computed once per column instead of once per pixel.
  for (int x = 0; x < w; ++x) col[static_cast<size_t>(x)] = FastSin(x * inv * a + p);
  for (int y = 0; y < h; ++y) {
    double row = FastSin(y * inv * b);
    for (int x = 0; x < w; ++x) {
      double dx = x - cx, dy = y - cy;
      double v = col[static_cast<size_t>(x)] + row + FastSin((x + y) * inv * k) +
                 FastSin(Sqrt(dx * dx + dy * dy) * inv * (k + 4));
      // The four sines sum to -4..4, which maps to 0..512 and so runs through the palette twice. A
      // sum of 1 gives 320, which wraps to entry 64.
      c.set(x, y, pal[static_cast<size_t>(static_cast<int>((v + 4) * 32 * 2) & 255)]);
    }
  }
  return c;
}

namespace {

// Iterates z = z^2 + c for each pixel until it escapes. In julia mode the pixel is the start of z
// and c is fixed; otherwise z starts at 0 and the pixel is c.
Canvas RenderEscape(int w, int h, Rng& rng, bool julia, int spot = -1) {
  static const double Spots[][3] = {{-0.743643887, 0.131825904, 0.004},
                                    {-0.1011, 0.9563, 0.02},
                                    {-1.25066, 0.02012, 0.006},
                                    {-0.7453, 0.1127, 0.01},
                                    {-0.5, 0.0, 1.3},
                                    {0.2549, 0.0005, 0.012},
                                    {-1.7687, 0.0017, 0.03}};
  double cre = 0, cim = 0, x0 = 0, y0 = 0, span = 1.6;
  if (julia) {
    static const double Seeds[][2] = {{-0.8, 0.156}, {0.285, 0.01},  {-0.7269, 0.1889},
                                      {-0.4, 0.6},   {0.355, 0.355}, {-0.70176, -0.3842}};
    const double* s = Seeds[rng.range(0, 5)];
    cre = s[0], cim = s[1];
  } else {
    // A spot of 0 or more picks a place, wrapping after 7, and uses no random draw; a negative one
    // lets the Rng choose.
    const double* s = Spots[spot >= 0 ? spot % 7 : rng.range(0, 6)];
    x0 = s[0], y0 = s[1], span = s[2];
  }
  Palette pal = MakePalette(rng, 5);
  int maxIter = julia ? 160 : 300;
  Canvas c(w, h);
  // span is half the extent of the shorter side in the complex plane.
  double scale = span * 2 / std::min(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double px = x0 + (x - w / 2.0) * scale, py = y0 + (y - h / 2.0) * scale;
      double zr = julia ? px : 0, zi = julia ? py : 0, ar = julia ? cre : px, ai = julia ? cim : py;
      int i = 0;
      double r2 = 0;
      for (; i < maxIter; ++i) {
        double zr2 = zr * zr, zi2 = zi * zi;
        r2 = zr2 + zi2;
        if (r2 > 64) break;
        // zi must be updated first, as it needs the old zr; zr then uses the squares saved above.
        zi = 2 * zr * zi + ai;
        zr = zr2 - zi2 + ar;
      }
      // Points that never escaped count as inside the set and stay black.
      if (i == maxIter) {
        c.set(x, y, {0, 0, 0});
      } else {
        // A cheap fractional part from how far past the bailout the point went.
        int frac = static_cast<int>(std::clamp((r2 - 64) / (64 * 64 - 64) * 256, 0.0, 255.0));
        // A point further past the bailout left sooner, so it gets a lower index, which smooths
        // the bands between counts. With i = 10 and r2 = 2080, frac is 128 and the index 66 - 3 =
        // 63, mixed halfway towards 64.
        int idx = i * 6 + 6 - frac * 6 / 256;
        c.set(x, y, Mix(pal[static_cast<size_t>(idx & 255)], pal[static_cast<size_t>((idx + 1) & 255)], frac));
      }
    }
  return c;
}

}  // namespace

Canvas RenderMandelbrot(int w, int h, Rng& rng) { return RenderEscape(w, h, rng, false); }
Canvas RenderMandelbrotAt(int w, int h, Rng& rng, int spot) { return RenderEscape(w, h, rng, false, spot); }
Canvas RenderJulia(int w, int h, Rng& rng) { return RenderEscape(w, h, rng, true); }

Canvas RenderTunnel(int w, int h, Rng& rng) {
  Palette pal = MakePalette(rng, 4);
  double twist = rng.unit() * 2, ox = w * (0.4 + rng.unit() * 0.2), oy = h * (0.4 + rng.unit() * 0.2);
  int rings = rng.range(6, 16), spokes = rng.range(8, 24);
  Canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The added 1 keeps the division below finite at the centre.
      double dx = x - ox, dy = y - oy, dist = Sqrt(dx * dx + dy * dy) + 1;
      double depth = 64.0 * std::min(w, h) / dist;
      // The angle as a fraction of a turn, shifted further the deeper the point lies, which winds
      // the pattern into a spiral.
      double ang = Atan2(dy, dx) / (2 * Pi) + depth * twist / 2048;
      int u = static_cast<int>(std::floor(ang * spokes * 32)), v = static_cast<int>(depth * rings / 32);
      int tex = (u ^ v) & 255;
      // Fades to dark towards the centre; full brightness starts at half the shorter side.
      int shade = static_cast<int>(std::clamp(dist * 512 / std::min(w, h), 0.0, 256.0));
      c.set(x, y, Scale(pal[static_cast<size_t>(tex)], shade));
    }
  return c;
}

Canvas RenderCopperBars(int w, int h, Rng& rng) {
  Canvas c(w, h);
  c.gradientRect(0, 0, w, h, {4, 4, 20}, {10, 0, 24});
  int bars = rng.range(6, 12);
  double phase = rng.unit() * 6, speed = 0.4 + rng.unit() * 0.8;
  int thick = h / 16 + 4;
  for (int i = 0; i < bars; ++i) {
    Rgb col{static_cast<uint8_t>(rng.range(80, 255)), static_cast<uint8_t>(rng.range(30, 255)),
            static_cast<uint8_t>(rng.range(30, 255))};
    int centre = static_cast<int>(h / 2 + FastSin(phase + i * speed) * h * 0.38);
    for (int k = -thick; k <= thick; ++k) {
      int y = centre + k;
      if (y < 0 || y >= h) continue;
      // Brightest at the bar's middle and nearly black at its edges: for h = 450, thick is 32 and
      // the light falls from 256 to 8.
      int light = 256 - std::abs(k) * 256 / (thick + 1);
      Rgb shade = Scale(col, light);
      if (std::abs(k) < thick / 5) shade = Add(shade, {60, 60, 60});
      for (int x = 0; x < w; ++x) c.set(x, y, Mix(c.get(x, y), shade, 220));
    }
  }
  // Vertical raster bars behind a chequer floor at the bottom.
  int floorTop = h * 3 / 4;
  for (int y = floorTop; y < h; ++y) {
    double z = 1.0 + (y - floorTop) * 8.0 / (h - floorTop);
    for (int x = 0; x < w; ++x) {
      double u = (x - w / 2.0) * z / w * 8;
      // floor rather than a plain cast keeps the squares left of the centre line in step; a cast
      // would merge -1..0 with 0..1.
      bool on = ((static_cast<int>(std::floor(u)) + static_cast<int>(std::floor(z * 3))) & 1) != 0;
      c.set(x, y, Mix(c.get(x, y), on ? Rgb{200, 200, 220} : Rgb{30, 20, 60}, 160));
    }
  }
  return c;
}

Canvas RenderStarfield(int w, int h, Rng& rng, double scale) {
  Canvas c(w, h);
  c.gradientRect(0, 0, w, h, {0, 0, 8}, {6, 4, 24});
  // One star per 600 pixels of the unscaled area, so a picture enlarged together with scale keeps
  // its number of stars.
  int stars = static_cast<int>((w / scale) * (h / scale) / 600);
  for (int i = 0; i < stars; ++i) {
    double x = rng.unit() * 2 - 1, y = rng.unit() * 2 - 1, z = 0.05 + rng.unit();
    // Dividing by the depth z spreads near stars outwards. Many land outside the picture, where
    // line clips them.
    double sx = w / 2.0 + x / z * w * 0.25, sy = h / 2.0 + y / z * h * 0.25;
    double len = (1.05 - z) * 12 * scale;
    int b = static_cast<int>(255 * (1.1 - z) / 1.1);
    double dx = sx - w / 2.0, dy = sy - h / 2.0, dl = Sqrt(dx * dx + dy * dy) + 1;
    // The streak points away from the centre; near stars are longer, thicker and brighter.
    c.line(sx, sy, sx + dx / dl * len, sy + dy / dl * len, (1 + (1 - z) * 1.5) * scale,
           {static_cast<uint8_t>(b), static_cast<uint8_t>(b), 255}, 220);
  }
  // A planet with a lit rim.
  double pr = std::min(w, h) * (0.15 + rng.unit() * 0.15), px = w * (0.2 + rng.unit() * 0.6),
         py = h * (0.25 + rng.unit() * 0.5);
  Rgb pc{static_cast<uint8_t>(rng.range(60, 200)), static_cast<uint8_t>(rng.range(40, 160)),
         static_cast<uint8_t>(rng.range(80, 255))};
  for (int y = std::max(0, static_cast<int>(py - pr)); y < std::min(h, static_cast<int>(py + pr) + 1); ++y)
    for (int x = std::max(0, static_cast<int>(px - pr)); x < std::min(w, static_cast<int>(px + pr) + 1); ++x) {
      double dx = (x - px) / pr, dy = (y - py) / pr, d2 = dx * dx + dy * dy;
      if (d2 > 1) continue;
      // nz is the height of the sphere's surface above the disc, so (dx, dy, nz) is its normal.
      // The light comes from the upper left and the front.
      double nz = Sqrt(1 - d2), lit = std::max(0.0, -dx * 0.6 - dy * 0.5 + nz * 0.6);
      double band = 0.8 + 0.2 * FastSin(dy * 18);
      c.set(x, y, Scale(pc, static_cast<int>(std::min(1.2, 0.08 + lit * band) * 256)));
    }
  return c;
}

Canvas RenderFire(int w, int h, Rng& rng, double scale) {
  // The classic fire: a heat grid cooled upwards, then painted with a black-red-yellow-white
  // palette; simulated on a coarse grid and scaled up.
  int gw = static_cast<int>(w / (4 * scale)) + 2, gh = static_cast<int>(h / (4 * scale)) + 2;
  std::vector<int> heat(static_cast<size_t>(gw) * gh, 0);
  auto H = [&](int x, int y) -> int& { return heat[static_cast<size_t>(y) * gw + x]; };
  // Rows are updated in place from the top, so each reads rows below it that still hold the
  // previous step. Heat thus climbs at most two rows a step, and 2 * gh steps let it reach the
  // top.
  for (int step = 0; step < gh * 2; ++step) {
    for (int x = 0; x < gw; ++x) H(x, gh - 1) = rng.range(0, 3) ? 255 : 60;
    for (int y = 0; y < gh - 1; ++y)
      for (int x = 0; x < gw; ++x) {
        int s = H(x, y + 1) + H(std::max(x - 1, 0), y + 1) + H(std::min(x + 1, gw - 1), y + 1) +
                H(x, std::min(y + 2, gh - 1));
        // Cooling is divided by the grid height so that flames keep a similar share of the
        // picture: with gh = 114 a cell loses at most 6 per step.
        H(x, y) = std::max(0, s / 4 - rng.range(0, 3) * 2 * 128 / gh);
      }
  }
  Palette pal;
  for (int i = 0; i < 256; ++i)
    pal[static_cast<size_t>(i)] = i < 85    ? Rgb{static_cast<uint8_t>(i * 3), 0, 0}
                                  : i < 170 ? Rgb{255, static_cast<uint8_t>((i - 85) * 3), 0}
                                            : Rgb{255, 255, static_cast<uint8_t>((i - 170) * 3)};
  Canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Grid cell and its remainder in 256ths for bilinear scaling. gx stays at most gw - 2 and gy
      // at most gh - 3, so the +1 neighbours exist and the random bottom row is not shown.
      int gx = x * (gw - 1) / w, gy = y * (gh - 2) / h, fx = (x * (gw - 1) % w) * 256 / w,
          fy = (y * (gh - 2) % h) * 256 / h;
      int top = H(gx, gy) * (256 - fx) + H(gx + 1, gy) * fx,
          bottom = H(gx, gy + 1) * (256 - fx) + H(gx + 1, gy + 1) * fx;
      // Both weights are out of 256, so their product is removed by a shift of 16.
      int v = (top * (256 - fy) + bottom * fy) >> 16;
      c.set(x, y, pal[static_cast<size_t>(std::clamp(v, 0, 255))]);
    }
  return c;
}

Canvas RenderMetaballs(int w, int h, Rng& rng) {
  int n = rng.range(4, 8);
  std::vector<double> bx(static_cast<size_t>(n)), by(static_cast<size_t>(n)), br(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    bx[static_cast<size_t>(i)] = w * (0.15 + rng.unit() * 0.7);
    by[static_cast<size_t>(i)] = h * (0.15 + rng.unit() * 0.7);
    br[static_cast<size_t>(i)] = std::min(w, h) * (0.06 + rng.unit() * 0.1);
  }
  Palette pal = MakePalette(rng, 3);
  Canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double f = 0;
      for (int i = 0; i < n; ++i) {
        double dx = x - bx[static_cast<size_t>(i)], dy = y - by[static_cast<size_t>(i)];
        // A ball alone reaches a field of about 1 at its own radius; fields of close balls add up,
        // which makes them melt together. The 1 avoids dividing by zero at a centre.
        f += br[static_cast<size_t>(i)] * br[static_cast<size_t>(i)] / (dx * dx + dy * dy + 1);
      }
      int v = static_cast<int>(std::min(f, 4.0) * 63);
      Rgb col = pal[static_cast<size_t>(v & 255)];
      // The thin range just above 1 becomes a white outline, and everything outside it is
      // darkened.
      if (f > 1 && f < 1.08) col = {255, 255, 255};
      c.set(x, y, f < 1 ? Scale(col, 90) : col);
    }
  return c;
}

Canvas RenderRotozoom(int w, int h, Rng& rng, double scale) {
  double angle = rng.unit() * 2 * Pi, zoom = 0.3 + rng.unit() * 0.8;
  double ca = Cos(angle) * zoom, sa = Sin(angle) * zoom;
  Palette pal = MakePalette(rng, 4);
  Canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double dx = (x - w / 2.0) / scale, dy = (y - h / 2.0) / scale;
      // Turns and scales the pixel's offset from the centre into pattern coordinates. The mask
      // below repeats the pattern every 256 steps, also for negative coordinates.
      int u = static_cast<int>(std::floor(dx * ca - dy * sa)), v = static_cast<int>(std::floor(dx * sa + dy * ca));
      c.set(x, y, pal[static_cast<size_t>((u ^ v) & 255)]);
    }
  return c;
}
