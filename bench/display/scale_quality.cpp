// Quality of 1280x960 -> 600x450 shrinks against a Lanczos reference made by ImageMagick:
//   scale_quality make IN.ppm          writes the detailed test picture
//   scale_quality compare IN.ppm REF.ppm   prints the PSNR of each method against REF
// The picture: a zone plate (rings up to the source's Nyquist frequency: every method
// that samples instead of averaging shows moire there), fine stripes, thin lines and a
// noisy, photo-like gradient.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "display/display.h"

#ifdef QV_HAVE_PIXMAN
#include "bench/display/pixman_box.h"
#endif

namespace {

constexpr int kW = 1280, kH = 960, kDw = 600, kDh = 450;

struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> p;
};

bool WritePpm(const char* path, const Picture& pic) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", pic.w, pic.h);
  for (uint32_t v : pic.p) {
    unsigned char rgb[3] = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    std::fwrite(rgb, 1, 3, f);
  }
  return std::fclose(f) == 0;
}

bool ReadPpm(const char* path, Picture& pic) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  int maxval = 0;
  bool ok = std::fscanf(f, "P6 %d %d %d", &pic.w, &pic.h, &maxval) == 3 && maxval == 255 && std::fgetc(f) != EOF;
  if (ok) {
    std::vector<unsigned char> rgb(size_t(pic.w) * pic.h * 3);
    ok = std::fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
    pic.p.resize(size_t(pic.w) * pic.h);
    for (size_t i = 0; ok && i < pic.p.size(); ++i)
      pic.p[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  }
  std::fclose(f);
  return ok;
}

Picture Make() {
  Picture pic{kW, kH, std::vector<uint32_t>(size_t(kW) * kH)};
  std::mt19937 rng(1999);
  std::normal_distribution<double> grain(0, 12);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      double r, g, b;
      if (x < kH) {
        // Zone plate centred in the left square: phase pi*(x^2+y^2)/kH reaches the
        // Nyquist frequency at the square's edge.
        double dx = x - kH / 2.0, dy = y - kH / 2.0;
        double v = 127.5 + 127.5 * std::cos(M_PI * (dx * dx + dy * dy) / kH);
        r = g = b = v;
      } else {
        // Photo-like: gradient, grain, fine stripes and thin lines.
        r = 60 + 150.0 * y / kH + grain(rng);
        g = 40 + 120.0 * (x - kH) / (kW - kH) + grain(rng);
        b = 90 + 60 * std::sin(x * 0.05) * std::cos(y * 0.03) + grain(rng);
        if (y > 600 && ((x / 2) % 2 == 0)) r = g = b = 230;  // 2-pixel stripes
        if (y % 37 == 0 || x % 41 == 0) r = g = b = 10;      // thin lines
      }
      auto c = [](double v) { return uint32_t(std::lround(std::fmin(255, std::fmax(0, v)))); };
      pic.p[size_t(y) * kW + x] = c(r) << 16 | c(g) << 8 | c(b);
    }
  return pic;
}

Picture Nearest(const Picture& s) {
  Picture d{kDw, kDh, std::vector<uint32_t>(size_t(kDw) * kDh)};
  for (int y = 0; y < kDh; ++y)
    for (int x = 0; x < kDw; ++x)
      d.p[size_t(y) * kDw + x] = s.p[size_t((2 * y + 1) * s.h / (2 * kDh)) * s.w + (2 * x + 1) * s.w / (2 * kDw)];
  return d;
}

// Two taps per axis at the pixel centre, as a GPU's or SDL's linear filter does.
Picture Bilinear(const Picture& s) {
  Picture d{kDw, kDh, std::vector<uint32_t>(size_t(kDw) * kDh)};
  for (int y = 0; y < kDh; ++y)
    for (int x = 0; x < kDw; ++x) {
      double sx = (x + 0.5) * s.w / kDw - 0.5, sy = (y + 0.5) * s.h / kDh - 0.5;
      int i = int(sx), j = int(sy);
      double fx = sx - i, fy = sy - j;
      uint32_t out = 0;
      for (int c = 0; c < 3; ++c) {
        auto at = [&](int xi, int yj) {
          return double((s.p[size_t(std::min(yj, s.h - 1)) * s.w + std::min(xi, s.w - 1)] >> (8 * c)) & 0xff);
        };
        double v = (1 - fy) * ((1 - fx) * at(i, j) + fx * at(i + 1, j)) +
                   fy * ((1 - fx) * at(i, j + 1) + fx * at(i + 1, j + 1));
        out |= uint32_t(std::lround(v)) << (8 * c);
      }
      d.p[size_t(y) * kDw + x] = out;
    }
  return d;
}

Picture Ours(const Picture& s) {
  Picture d{kDw, kDh, std::vector<uint32_t>(size_t(kDw) * kDh)};
  ptc::ScaleCopy(s.p.data(), s.w, s.w, s.h, d.p.data(), kDw, kDw, kDh);
  return d;
}

#ifdef QV_HAVE_PIXMAN
Picture PixmanBox(Picture s) {
  Picture d{kDw, kDh, std::vector<uint32_t>(size_t(kDw) * kDh)};
  PixmanBoxShrink(s.p.data(), s.w, s.h, d.p.data(), kDw, kDh).Run();
  for (auto& v : d.p) v &= 0xffffff;
  return d;
}
#endif

// PSNR over the three channels; `part` restricts to the zone plate (left) or the rest.
double Psnr(const Picture& a, const Picture& b, int part) {
  double sum = 0;
  long n = 0;
  const int split = kDw * kH / kW;  // the zone plate's edge in the small picture
  for (int y = 0; y < kDh; ++y)
    for (int x = 0; x < kDw; ++x) {
      if ((part == 1 && x >= split) || (part == 2 && x < split)) continue;
      for (int c = 0; c < 3; ++c) {
        double d =
            double((a.p[size_t(y) * kDw + x] >> (8 * c)) & 0xff) - double((b.p[size_t(y) * kDw + x] >> (8 * c)) & 0xff);
        sum += d * d;
        ++n;
      }
    }
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (sum / n));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "make") == 0) return WritePpm(argv[2], Make()) ? 0 : 1;
  if (argc != 4 || std::strcmp(argv[1], "compare") != 0) {
    std::fprintf(stderr, "usage: scale_quality make IN.ppm | compare IN.ppm REF.ppm\n");
    return 2;
  }
  Picture in, ref;
  if (!ReadPpm(argv[2], in) || !ReadPpm(argv[3], ref) || in.w != kW || in.h != kH || ref.w != kDw || ref.h != kDh) {
    std::fprintf(stderr, "scale_quality: cannot read %s (%dx%d) or %s (%dx%d)\n", argv[2], kW, kH, argv[3], kDw, kDh);
    return 1;
  }
  struct Method {
    const char* name;
    Picture out;
  };
  std::vector<Method> methods = {
      {"ours (area average)", Ours(in)}, {"nearest", Nearest(in)}, {"bilinear (2 taps)", Bilinear(in)}};
#ifdef QV_HAVE_PIXMAN
  methods.push_back({"pixman separable box", PixmanBox(in)});
#endif
  std::printf("PSNR against ImageMagick Lanczos, 1280x960 -> 600x450 (dB, higher is closer)\n");
  std::printf("%-22s %8s %12s %8s\n", "method", "whole", "zone plate", "photo");
  for (const Method& m : methods)
    std::printf("%-22s %8.2f %12.2f %8.2f\n", m.name, Psnr(m.out, ref, 0), Psnr(m.out, ref, 1), Psnr(m.out, ref, 2));
  return 0;
}
