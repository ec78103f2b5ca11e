// Surfaces, checked area copies and the scaled copy against exact references.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "display/display.h"

using ptc::Area;
using ptc::DynamicError;
using ptc::Surface;

namespace {

uint32_t Rgb(int r, int g, int b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
int Channel(uint32_t p, int c) { return int(p >> (8 * c)) & 0xff; }

Surface Noise(int w, int h, uint32_t seed) {
  Surface s(w, h);
  std::mt19937 rng(seed);
  for (int i = 0; i < w * h; ++i) s.pixels()[i] = rng() & 0xffffffu;
  return s;
}

// Exact area average in double precision: destination pixel (x, y) covers the source
// rectangle [x*sw/dw, (x+1)*sw/dw) x [y*sh/dh, (y+1)*sh/dh).
std::vector<double> AreaReference(const Surface& s, int dw, int dh, int c) {
  std::vector<double> out(size_t(dw) * dh);
  const double fx = double(s.width()) / dw, fy = double(s.height()) / dh;
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      double y0 = y * fy, y1 = (y + 1) * fy, x0 = x * fx, x1 = (x + 1) * fx, sum = 0;
      for (int j = int(y0); j < s.height() && j < y1; ++j) {
        double wy = std::min<double>(j + 1, y1) - std::max<double>(j, y0);
        for (int i = int(x0); i < s.width() && i < x1; ++i) {
          double wx = std::min<double>(i + 1, x1) - std::max<double>(i, x0);
          sum += wx * wy * Channel(s.pixels()[j * s.width() + i], c);
        }
      }
      out[size_t(y) * dw + x] = sum / (fx * fy);
    }
  return out;
}

// Bilinear at pixel centres, edges clamped.
double BilinearReference(const Surface& s, int dw, int dh, int x, int y, int c) {
  auto at = [&](int i, int j) {
    i = std::clamp(i, 0, s.width() - 1);
    j = std::clamp(j, 0, s.height() - 1);
    return double(Channel(s.pixels()[j * s.width() + i], c));
  };
  double sx = std::max(0.0, (x + 0.5) * s.width() / dw - 0.5);
  double sy = std::max(0.0, (y + 0.5) * s.height() / dh - 0.5);
  int i = int(sx), j = int(sy);
  double fx = sx - i, fy = sy - j;
  return (1 - fy) * ((1 - fx) * at(i, j) + fx * at(i + 1, j)) + fy * ((1 - fx) * at(i, j + 1) + fx * at(i + 1, j + 1));
}

void ExpectNear(const Surface& got, const std::vector<double> ref[3], const char* what) {
  int worst = 0;
  for (int c = 0; c < 3; ++c)
    for (size_t n = 0; n < ref[c].size(); ++n) {
      int d = std::abs(Channel(got.pixels()[n], c) - int(std::lround(ref[c][n])));
      worst = std::max(worst, d);
    }
  EXPECT_LE(worst, 1) << what;
}

}  // namespace

TEST(Surface, HoldsPlainRowsAndRejectsOtherFormats) {
  Surface s(3, 2);
  EXPECT_EQ(s.width(), 3);
  EXPECT_EQ(s.height(), 2);
  EXPECT_EQ(s.lock(), s.pixels());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.pixels()[i], 0u);
  EXPECT_THROW(Surface(2, 2, ptc::Format{24, 0xff0000, 0xff00, 0xff, 0}), DynamicError);
  EXPECT_THROW(Surface(-1, 2), DynamicError);
  EXPECT_NO_THROW(Surface(0, 0));
}

TEST(AreaCopy, OneToOneCopiesExactlyAndTouchesNothingElse) {
  Surface src = Noise(50, 40, 1);
  Surface dst(60, 30);
  for (int i = 0; i < 60 * 30; ++i) dst.pixels()[i] = 0xabcdefu;
  src.copy(dst, Area{5, 7, 25, 27}, Area{30, 3, 50, 23});
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) {
      bool inside = x >= 30 && x < 50 && y >= 3 && y < 23;
      uint32_t want = inside ? src.pixels()[(y - 3 + 7) * 50 + (x - 30 + 5)] : 0xabcdefu;
      ASSERT_EQ(dst.pixels()[y * 60 + x], want) << x << "," << y;
    }
}

TEST(AreaCopy, WholeCopyBetweenSizesScales) {
  Surface src(4, 4);
  for (int i = 0; i < 16; ++i) src.pixels()[i] = Rgb(200, 100, 50);
  Surface dst(2, 2);
  src.copy(dst);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dst.pixels()[i], Rgb(200, 100, 50));
}

TEST(AreaCopy, AreasOutsideEitherSurfaceRaise) {
  const struct {
    Area source, destination;
  } cases[] = {
      {{-1, 0, 10, 10}, {0, 0, 10, 10}},  {{0, -1, 10, 10}, {0, 0, 10, 10}}, {{0, 0, 21, 10}, {0, 0, 10, 10}},
      {{0, 0, 10, 11}, {0, 0, 10, 10}},   {{5, 0, 4, 10}, {0, 0, 10, 10}},   {{0, 0, 10, 10}, {-3, 0, 7, 10}},
      {{0, 0, 10, 10}, {25, 25, 31, 31}}, {{0, 0, 10, 10}, {0, 0, 31, 10}},  {{0, 0, 10, 10}, {0, 8, 10, 2}},
      {{0, 0, 0, 0}, {0, 0, 10, 10}},
  };
  Surface src = Noise(20, 10, 2);
  for (const auto& c : cases) {
    Surface dst(30, 30);
    EXPECT_THROW(src.copy(dst, c.source, c.destination), DynamicError)
        << c.source.left << "," << c.source.top << "," << c.source.right << "," << c.source.bottom << " -> "
        << c.destination.left << "," << c.destination.top << "," << c.destination.right << "," << c.destination.bottom;
    for (int i = 0; i < 900; ++i) ASSERT_EQ(dst.pixels()[i], 0u);
  }
  try {
    Surface dst(30, 30);
    src.copy(dst, Area{0, 0, 10, 10}, Area{0, 0, 31, 10});
  } catch (const DynamicError& e) {
    EXPECT_NE(e.message().find("destination"), std::string::npos) << e.message();
  }
}

TEST(AreaCopy, OverlappingCopyWithinOneSurfaceReadsTheOriginal) {
  Surface s = Noise(40, 40, 3);
  Surface original = Noise(40, 40, 3);
  s.copy(s, Area{0, 0, 30, 30}, Area{5, 5, 35, 35});
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(s.pixels()[(y + 5) * 40 + x + 5], original.pixels()[y * 40 + x]);
  Surface t = Noise(40, 40, 3);
  t.copy(t, Area{0, 0, 40, 40}, Area{10, 10, 30, 30});
  Surface expect(20, 20);
  original.copy(expect, Area{0, 0, 40, 40}, Area{0, 0, 20, 20});
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(t.pixels()[(y + 10) * 40 + x + 10], expect.pixels()[y * 20 + x]);
}

TEST(AreaCopy, ScaledCopyBetweenInnerAreasUsesBothSurfacesRowLengths) {
  // Source and destination rows are longer than the areas: the result must equal scaling
  // the cropped picture on its own, and nothing outside the destination area changes.
  const struct {
    Area source, destination;
  } cases[] = {
      {{13, 7, 113, 82}, {5, 9, 45, 39}}, {{0, 0, 31, 17}, {100, 50, 200, 120}}, {{3, 3, 203, 153}, {0, 0, 200, 150}}};
  Surface src = Noise(211, 157, 21);
  for (const auto& c : cases) {
    Surface crop(c.source.width(), c.source.height());
    for (int y = 0; y < crop.height(); ++y)
      for (int x = 0; x < crop.width(); ++x)
        crop.pixels()[y * crop.width() + x] = src.pixels()[(y + c.source.top) * 211 + x + c.source.left];
    Surface alone(c.destination.width(), c.destination.height());
    crop.copy(alone);
    Surface dst(237, 181);
    for (int i = 0; i < 237 * 181; ++i) dst.pixels()[i] = 0x5a5a5au;
    src.copy(dst, c.source, c.destination);
    for (int y = 0; y < 181; ++y)
      for (int x = 0; x < 237; ++x) {
        const bool inside =
            x >= c.destination.left && x < c.destination.right && y >= c.destination.top && y < c.destination.bottom;
        const uint32_t want =
            inside ? alone.pixels()[(y - c.destination.top) * alone.width() + x - c.destination.left] : 0x5a5a5au;
        ASSERT_EQ(dst.pixels()[y * 237 + x], want) << x << "," << y;
      }
  }
}

TEST(ScaleCopy, ConstantImageStaysConstant) {
  const int sizes[][4] = {{1280, 960, 600, 450}, {800, 600, 324, 450}, {7, 5, 800, 3},  {3, 3, 1000, 999},
                          {97, 89, 13, 101},     {1, 1, 64, 64},       {640, 480, 1, 1}};
  for (const auto& z : sizes) {
    Surface src(z[0], z[1]), dst(z[2], z[3]);
    for (int i = 0; i < z[0] * z[1]; ++i) src.pixels()[i] = Rgb(255, 1, 128);
    src.copy(dst);
    for (int i = 0; i < z[2] * z[3]; ++i)
      ASSERT_EQ(dst.pixels()[i], Rgb(255, 1, 128)) << z[0] << "x" << z[1] << " -> " << z[2] << "x" << z[3];
  }
}

TEST(ScaleCopy, IntegerShrinkIsTheExactBoxAverage) {
  for (int f : {2, 3, 4, 5}) {
    Surface src = Noise(12 * f, 9 * f, 10 + f), dst(12, 9);
    src.copy(dst);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 12; ++x)
        for (int c = 0; c < 3; ++c) {
          int sum = 0;
          for (int j = 0; j < f; ++j)
            for (int i = 0; i < f; ++i) sum += Channel(src.pixels()[(y * f + j) * 12 * f + x * f + i], c);
          int want = (2 * sum + f * f) / (2 * f * f);  // rounded half up
          int got = Channel(dst.pixels()[y * 12 + x], c);
          // Power-of-two factors have exact fixed-point weights.
          if (f == 2 || f == 4) {
            ASSERT_EQ(got, want) << "factor " << f << " at " << x << "," << y;
          } else {
            ASSERT_LE(std::abs(got - want), 1) << "factor " << f << " at " << x << "," << y;
          }
        }
  }
}

TEST(ScaleCopy, ShrinksMatchTheExactAreaAverage) {
  // Large ratios included: hundreds of taps per pixel must each keep their own weight. A
  // screen-sized shrink is shared by two threads, each with half of the rows.
  const int sizes[][4] = {{1280, 960, 600, 450}, {800, 600, 324, 450}, {101, 77, 40, 31},       {64, 64, 63, 17},
                          {640, 480, 3, 2},      {1000, 7, 1, 1},      {2560, 1440, 1920, 1081}};
  for (const auto& z : sizes) {
    // A fine checkerboard: nearest-neighbour gives full-contrast moire, the true area
    // average is a smooth grey close to 127.5.
    Surface board(z[0], z[1]);
    for (int y = 0; y < z[1]; ++y)
      for (int x = 0; x < z[0]; ++x) board.pixels()[y * z[0] + x] = ((x ^ y) & 1) ? 0xffffffu : 0;
    Surface noise = Noise(z[0], z[1], 77);
    for (const Surface* src : {&board, &noise}) {
      Surface dst(z[2], z[3]);
      src->copy(dst);
      std::vector<double> ref[3] = {AreaReference(*src, z[2], z[3], 0), AreaReference(*src, z[2], z[3], 1),
                                    AreaReference(*src, z[2], z[3], 2)};
      ExpectNear(dst, ref, src == &board ? "checkerboard" : "noise");
    }
  }
}

TEST(ScaleCopy, EveryPixelOfAHugeShrinkKeepsItsOwnWeight) {
  // One white pixel among black ones, shrunk into a single pixel: whichever pixel it is,
  // its weight is 1/width, so the result is at most one level.
  for (int width : {640, 1000, 4099}) {
    for (int j = 0; j < width; j += (j < 8 || j > width - 8) ? 1 : 97) {
      Surface row(width, 1), dot(1, 1);
      row.pixels()[j] = 0xffffffu;
      row.copy(dot);
      ASSERT_LE(Channel(dot.pixels()[0], 0), 1) << "width " << width << ", white pixel at " << j;
      // And the inverse: one black pixel among white ones.
      for (int i = 0; i < width; ++i) row.pixels()[i] = i == j ? 0 : 0xffffffu;
      row.copy(dot);
      ASSERT_GE(Channel(dot.pixels()[0], 0), 254) << "width " << width << ", black pixel at " << j;
    }
  }
}

std::vector<double> BilinearChannel(const Surface& src, int dw, int dh, int c) {
  std::vector<double> ref(size_t(dw) * dh);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) ref[size_t(y) * dw + x] = BilinearReference(src, dw, dh, x, y, c);
  return ref;
}

// Enlarging rounds at 1/256 of a level in each direction (its own fast path, see below),
// so a value may land one level from the exact one, never further.
TEST(ScaleCopy, EnlargingIsBilinear) {
  const int sizes[][4] = {{10, 8, 37, 29},
                          {324, 450, 800, 600},
                          {3, 2, 9, 4},
                          // One frame onto full-screen desktops (4:3, and fitted into 16:9).
                          {800, 600, 1024, 768},
                          {800, 600, 1440, 1080},
                          // One axis kept; a single source column or row; destination widths
                          // of every remainder modulo four.
                          {800, 600, 800, 1000},
                          {800, 600, 1001, 600},
                          {1, 7, 9, 20},
                          {9, 1, 20, 3},
                          {5, 4, 13, 9},
                          {5, 4, 14, 9},
                          {5, 4, 15, 9},
                          {5, 4, 16, 9},
                          {2, 2, 3, 3}};
  for (const auto& z : sizes) {
    Surface src = Noise(z[0], z[1], 5), dst(z[2], z[3]);
    src.copy(dst);
    std::vector<double> ref[3] = {BilinearChannel(src, z[2], z[3], 0), BilinearChannel(src, z[2], z[3], 1),
                                  BilinearChannel(src, z[2], z[3], 2)};
    ExpectNear(
        dst, ref,
        (std::to_string(z[0]) + "x" + std::to_string(z[1]) + " -> " + std::to_string(z[2]) + "x" + std::to_string(z[3]))
            .c_str());
  }
}

TEST(ScaleCopy, RepeatedEnlargingsReadEachCallsOwnSource) {
  // Presenting enlarges a new frame of the same sizes again and again; sizes also change
  // between calls. Whatever came before, each result is bilinear in its own source:
  // nothing of an earlier call's rows or sizes may carry over (one- and two-row sources
  // end a call holding the very rows the next one starts with).
  const int sizes[][4] = {{40, 30, 64, 48}, {40, 30, 64, 48}, {9, 2, 20, 5},    {9, 2, 20, 5},
                          {9, 1, 20, 3},    {9, 2, 20, 5},    {40, 30, 64, 48}, {40, 30, 71, 48}};
  uint32_t seed = 100;
  for (const auto& z : sizes) {
    Surface src = Noise(z[0], z[1], seed++), dst(z[2], z[3]);
    src.copy(dst);
    std::vector<double> ref[3] = {BilinearChannel(src, z[2], z[3], 0), BilinearChannel(src, z[2], z[3], 1),
                                  BilinearChannel(src, z[2], z[3], 2)};
    ExpectNear(dst, ref, ("call " + std::to_string(seed - 100)).c_str());
  }
}

TEST(ScaleCopy, EnlargingLeavesTheFourthByteZero) {
  // Pixels are 0x00RRGGBB; a source whose fourth byte is set still gives clean pixels,
  // with the same colours as without it.
  const int sizes[][4] = {{10, 8, 37, 29}, {7, 5, 7, 11}, {1, 1, 3, 2}};
  for (const auto& z : sizes) {
    Surface clean = Noise(z[0], z[1], 9), marked(z[0], z[1]);
    for (int i = 0; i < z[0] * z[1]; ++i) marked.pixels()[i] = clean.pixels()[i] | 0xff000000u;
    Surface want(z[2], z[3]), got(z[2], z[3]);
    clean.copy(want);
    marked.copy(got);
    for (int i = 0; i < z[2] * z[3]; ++i) ASSERT_EQ(got.pixels()[i], want.pixels()[i]) << i;
  }
}

TEST(ScaleCopy, MixedAxesShrinkOneWayAndEnlargeTheOther) {
  // 40x10 -> 10x40: columns are area-averaged by 4 (red 16x, 16x+4, 16x+8, 16x+12
  // average to 16x+6), rows are interpolated with clamped edges.
  Surface src(40, 10), dst(10, 40);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 40; ++x) src.pixels()[y * 40 + x] = Rgb(x * 4, y * 20, 0);
  src.copy(dst);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(Channel(dst.pixels()[x], 2), 16 * x + 6) << x;
  EXPECT_EQ(Channel(dst.pixels()[0], 1), 0);
  EXPECT_EQ(Channel(dst.pixels()[39 * 10], 1), 180);
}

TEST(HeadlessConsole, RecordsFramesAndClosesWhenKeysRunOut) {
  ptc::HeadlessPlatform platform(ptc::Answer::No, {ptc::KeyEnter, 'A'});
  EXPECT_EQ(platform.Ask("q?", "A Question"), ptc::Answer::No);
  auto& record = platform.record();
  {
    auto console = platform.CreateConsole();
    EXPECT_THROW(console->frame(), DynamicError);
    console->option("DirectX");
    console->option("windowed output");
    console->open("Quorvia 99 Partyreport", 800, 600, ptc::PixelFormat32, 2);
    Surface screen = Noise(800, 600, 9);
    screen.copy(*console);
    console->update();
    screen.pixels()[0] = 1;
    screen.copy(*console);
    console->update();
    EXPECT_EQ(console->read().code, ptc::KeyEnter);
    EXPECT_EQ(console->read().code, 'A');
    try {
      console->read();
      FAIL() << "no close at the end of the keys";
    } catch (const ptc::WindowClosed&) {
    }
    EXPECT_FALSE(record.closed);
  }
  EXPECT_TRUE(record.closed);
  EXPECT_EQ(record.title, "Quorvia 99 Partyreport");
  EXPECT_EQ(record.options, (std::vector<std::string>{"DirectX", "windowed output"}));
  ASSERT_EQ(record.frames.size(), 2u);
  Surface screen = Noise(800, 600, 9);
  EXPECT_EQ(record.frames[0], std::vector<uint32_t>(screen.pixels(), screen.pixels() + 800 * 600));
  EXPECT_EQ(record.frames[1][0], 1u);
  platform.ShowError("boom", "Error");
  platform.Report(DynamicError("bad"));
  EXPECT_EQ(record.errorBoxes, std::vector<std::string>{"boom"});
  EXPECT_EQ(record.reports, std::vector<std::string>{"bad"});
}
