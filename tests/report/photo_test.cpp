// Photos from camera file to gallery picture: what the headers say, the size and cut each
// photo gets, every orientation shown upright, the JPEG and PNG kinds cameras and phones
// write, the resampling's quality, and damaged files refused with a reason.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "tests/report/camera_files.h"
#include "tools/content/gallery.h"
#include "tools/content/typeset.h"
#include "tools/report/report.h"

namespace {

using camera::Colour;
using camera::Quadrant;
using pictures::Raster;

std::vector<uint8_t> Jpeg(const Raster& r, pictures::JpegOptions o = {}) {
  o.quality = 95;
  return pictures::EncodeJpeg(r, o);
}

Raster Flat(int w, int h, Colour c) {
  std::vector<uint8_t> row;
  for (int x = 0; x < w; ++x) row.insert(row.end(), {c.r, c.g, c.b});
  Raster r{w, h, 3, {}};
  r.samples.reserve(row.size() * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) r.samples.insert(r.samples.end(), row.begin(), row.end());
  return r;
}

// Whether the colour at (x, y) of the program's decoding is within tolerance of c.
::testing::AssertionResult Near(const ptc::Image& image, int x, int y, Colour c, int tolerance = 24) {
  uint32_t w = image.pixels()[static_cast<size_t>(y) * image.width() + x];
  int r = static_cast<int>(w >> 16 & 255), g = static_cast<int>(w >> 8 & 255), b = static_cast<int>(w & 255);
  if (std::abs(r - c.r) <= tolerance && std::abs(g - c.g) <= tolerance && std::abs(b - c.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "at " << x << "," << y << ": " << r << "," << g << "," << b << " instead of "
                                       << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

// The four quadrants of an upright quadrant picture, sampled away from the edges and from
// the bottom strip where a caption would go.
void ExpectUpright(const ptc::Image& image) {
  const int w = image.width(), h = image.height();
  EXPECT_TRUE(Near(image, w / 4, h / 4, Quadrant[0])) << "top left";
  EXPECT_TRUE(Near(image, w * 3 / 4, h / 4, Quadrant[1])) << "top right";
  EXPECT_TRUE(Near(image, w / 4, h * 3 / 5, Quadrant[2])) << "bottom left";
  EXPECT_TRUE(Near(image, w * 3 / 4, h * 3 / 5, Quadrant[3])) << "bottom right";
}

ImagePtr Prepare(std::span<const uint8_t> file, PreparedPhoto* out = nullptr, const PhotoRequest& request = {},
                 Typesetter* type = nullptr) {
  PreparedPhoto p = PreparePhoto(file, request, type);
  ImagePtr image = p.gallery.empty() ? nullptr : DecodeJpeg(p.gallery);
  if (out) *out = std::move(p);
  return image;
}

// A PNG whose header claims width x height over a few bytes of pixel data: what a hostile
// or broken file says, and all that is read before the size is judged.
std::vector<uint8_t> PngClaiming(uint32_t width, uint32_t height) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&png](const char* type, std::vector<uint8_t> data) {
    const auto size = static_cast<uint32_t>(data.size());
    for (int shift : {24, 16, 8, 0}) png.push_back(static_cast<uint8_t>(size >> shift));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    const auto crc = static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    for (int shift : {24, 16, 8, 0}) png.push_back(static_cast<uint8_t>(crc >> shift));
  };
  std::vector<uint8_t> header;
  for (uint32_t v : {width, height})
    for (int shift : {24, 16, 8, 0}) header.push_back(static_cast<uint8_t>(v >> shift));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, not interlaced
  chunk("IHDR", header);
  chunk("IDAT", {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01});
  chunk("IEND", {});
  return png;
}

// The JPEG with the size in its frame header replaced.
std::vector<uint8_t> JpegClaiming(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
  for (size_t i = 2; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8), jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8), jpeg[i + 8] = static_cast<uint8_t>(width);
      break;
    }
  return jpeg;
}

}  // namespace

// ---- headers -----------------------------------------------------------------------------

TEST(PhotoFacts, ExifOrientationAndCaptureTimeInEitherByteOrder) {
  Raster r = Flat(16, 8, Quadrant[0]);
  for (bool big : {false, true})
    for (int o = 1; o <= 8; ++o) {
      SCOPED_TRACE(std::string(big ? "MM" : "II") + " orientation " + std::to_string(o));
      PhotoFacts f = ReadPhotoFacts(camera::WithExif(Jpeg(r), camera::ExifBlock(o, "2001:02:03 04:05:06", big)));
      EXPECT_EQ(f.format, PhotoFacts::Jpeg);
      EXPECT_EQ(f.width, 16);
      EXPECT_EQ(f.height, 8);
      EXPECT_EQ(f.orientation, o);
      EXPECT_EQ(f.taken, "2001:02:03 04:05:06");
    }
  PhotoFacts png = ReadPhotoFacts(camera::EncodePng(r, {}, camera::ExifBlock(6, "1999:08:14 23:59:00")));
  EXPECT_EQ(png.format, PhotoFacts::Png);
  EXPECT_EQ(png.width, 16);
  EXPECT_EQ(png.orientation, 6);
  EXPECT_EQ(png.taken, "1999:08:14 23:59:00");
}

TEST(PhotoFacts, UnusableExifValuesAreLeftAtTheirDefaults) {
  struct Case {
    const char* what;
    int orientation;
    const char* taken;
  } cases[] = {
      {"orientation 0", 0, ""},
      {"orientation 9", 9, ""},
      {"a camera without a clock", 1, "0000:00:00 00:00:00"},
      {"blanks", 1, "    :  :     :  :  "},
      {"not a time", 1, "yesterday at noonish"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhotoFacts f;
    ReadExif(camera::ExifBlock(c.orientation, c.taken), f);
    EXPECT_EQ(f.orientation, 1);
    EXPECT_EQ(f.taken, "");
  }
}

TEST(PhotoFacts, DamagedExifBlocksAreReadWithinTheirBytes) {
  std::vector<uint8_t> good = camera::ExifBlock(6, "2001:02:03 04:05:06");
  // Every shorter block, and every byte of the block set to 0xFF in turn: nothing read
  // outside the span (the sanitizers watch), and a result that is a valid value or none.
  for (size_t n = 0; n < good.size(); ++n) {
    PhotoFacts f;
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    ReadExif(cut, f);
    EXPECT_TRUE(f.orientation == 1 || f.orientation == 6) << n;
  }
  for (size_t i = 0; i < good.size(); ++i) {
    std::vector<uint8_t> bad = good;
    bad[i] = 0xFF;
    PhotoFacts f;
    ReadExif(bad, f);
    EXPECT_TRUE(f.orientation >= 1 && f.orientation <= 8) << i;
    EXPECT_TRUE(f.taken.empty() || f.taken.size() == 19) << i;
  }
  // A JPEG whose APP1 length runs past the file.
  std::vector<uint8_t> jpeg = camera::WithExif(Jpeg(Flat(8, 8, Quadrant[1])), good);
  jpeg.resize(20);
  EXPECT_EQ(ReadPhotoFacts(jpeg).orientation, 1);
}

TEST(PhotoFacts, OtherFormatsAreNamed) {
  struct Case {
    std::vector<uint8_t> head;
    const char* name;
  } cases[] = {
      {{0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'}, "a HEIF/HEIC picture"},
      {{0, 0, 0, 24, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'}, "a video (MP4/MOV)"},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, "a WebP picture"},
      {{'G', 'I', 'F', '8', '9', 'a'}, "a GIF picture"},
      {{'I', 'I', '*', 0, 8, 0, 0, 0}, "a TIFF or camera raw file"},
      {{'M', 'M', 0, '*', 0, 0, 0, 8}, "a TIFF or camera raw file"},
      // Only "MM" then 0 and '*' is a TIFF: the zero byte of the signature counts too.
      {{'M', 'M', 'M', 'M', 'M'}, ""},
      {{'h', 'e', 'l', 'l', 'o'}, ""},
  };
  for (const Case& c : cases) {
    PhotoFacts f = ReadPhotoFacts(c.head);
    EXPECT_EQ(f.format, PhotoFacts::Unknown);
    EXPECT_EQ(f.otherFormat, c.name);
  }
}

// ---- size and cut ------------------------------------------------------------------------

TEST(PlanPhoto, EachPhotoFillsTheAreaTheGalleryShowsOneToOne) {
  struct Case {
    const char* what;
    int width, height, orientation;
    PhotoSize target;
    bool fitted;
    double keptWidth, keptHeight;  // the part shown, in upright pixels
  } cases[] = {
      {"4:3 camera", 4000, 3000, 1, LandscapeSize, false, 4000, 3000},
      {"3:2 camera, cut at the sides", 6000, 4000, 1, LandscapeSize, false, 5333.33, 4000},
      {"16:9 phone landscape", 1920, 1080, 1, LandscapeSize, false, 1440, 1080},
      {"phone portrait stored turned (6)", 4032, 3024, 6, PortraitSize, false, 2903.04, 4032},
      {"phone portrait stored turned (8)", 4032, 3024, 8, PortraitSize, false, 2903.04, 4032},
      {"portrait stored upright", 3024, 4032, 1, PortraitSize, false, 2903.04, 4032},
      {"tall 9:16 portrait, cut top and bottom", 1080, 1920, 1, PortraitSize, false, 1080, 1500},
      {"upside down stays landscape", 4000, 3000, 3, LandscapeSize, false, 4000, 3000},
      {"square", 1000, 1000, 1, LandscapeSize, false, 1000, 750},
      {"panorama: whole, between bands", 8000, 2000, 1, LandscapeSize, true, 8000, 2000},
      {"tall screenshot: whole", 1000, 3000, 1, PortraitSize, true, 1000, 3000},
      {"small old camera, enlarged", 320, 240, 1, LandscapeSize, false, 320, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhotoPlan p = PlanPhoto(c.width, c.height, c.orientation);
    EXPECT_EQ(p.target.width, c.target.width);
    EXPECT_EQ(p.target.height, c.target.height);
    EXPECT_EQ(p.fitted, c.fitted);
    EXPECT_NEAR(p.cropWidth, c.keptWidth, 0.5);
    EXPECT_NEAR(p.cropHeight, c.keptHeight, 0.5);
    // The part shown is centred and inside the photo.
    EXPECT_NEAR(p.cropX * 2 + p.cropWidth, p.fullWidth, 1e-6);
    EXPECT_NEAR(p.cropY * 2 + p.cropHeight, p.fullHeight, 1e-6);
    if (!c.fitted) {
      EXPECT_EQ(p.placeWidth, c.target.width);
      EXPECT_EQ(p.placeHeight, c.target.height);
    } else {  // the whole photo at its own shape, centred
      EXPECT_NEAR(static_cast<double>(p.placeWidth) / p.placeHeight, p.fullWidth / p.fullHeight, 0.02);
      EXPECT_EQ(p.placeX * 2 + p.placeWidth, c.target.width);
    }
  }
}

TEST(PreparePhoto, LargePhotosAreDecodedScaledDownInTheDct) {
  struct Case {
    int width, height, scale;
  } cases[] = {{4000, 3000, 4}, {1600, 1200, 2}, {800, 600, 1}, {8000, 2000, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    PreparedPhoto p;
    ImagePtr image = Prepare(Jpeg(Flat(c.width, c.height, Quadrant[2])), &p);
    ASSERT_TRUE(image) << p.error;
    EXPECT_EQ(8 / p.decodeEighths, c.scale);
    EXPECT_EQ(image->width(), LandscapeSize.width);
    EXPECT_EQ(image->height(), LandscapeSize.height);
  }
}

// ---- orientation and kinds of file ---------------------------------------------------------

TEST(PreparePhoto, EveryOrientationIsShownUpright) {
  for (auto [w, h] : {std::pair{160, 120}, std::pair{120, 160}})
    for (int o = 1; o <= 8; ++o) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " upright, orientation " + std::to_string(o));
      auto file = camera::WithExif(Jpeg(camera::StoredQuadrants(w, h, o)), camera::ExifBlock(o, ""));
      ImagePtr image = Prepare(file);
      ASSERT_TRUE(image);
      EXPECT_EQ(image->width(), w > h ? LandscapeSize.width : PortraitSize.width);
      ExpectUpright(*image);
    }
}

TEST(PreparePhoto, EveryKindOfJpegAndPngIsTaken) {
  const Raster quadrants = camera::StoredQuadrants(96, 72, 1);
  Raster cmyk{96, 72, 4, {}};  // the same picture in inks
  for (size_t i = 0; i < quadrants.samples.size(); i += 3) {
    int r = quadrants.samples[i], g = quadrants.samples[i + 1], b = quadrants.samples[i + 2];
    int k = 255 - std::max({r, g, b});
    auto ink = [k](int v) { return k == 255 ? 0 : (255 - v - k) * 255 / (255 - k); };
    // Adobe's files hold the inks inverted.
    cmyk.samples.insert(cmyk.samples.end(),
                        {uint8_t(255 - ink(r)), uint8_t(255 - ink(g)), uint8_t(255 - ink(b)), uint8_t(255 - k)});
  }
  std::vector<uint8_t> alpha(96 * 72, 255);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"baseline 4:2:0", Jpeg(quadrants)},
      {"baseline 4:2:2", Jpeg(quadrants, {.hSample = 2, .vSample = 1})},
      {"baseline 4:4:4", Jpeg(quadrants, {.hSample = 1, .vSample = 1})},
      {"progressive", Jpeg(quadrants, {.progressive = true})},
      {"CMYK (Adobe)", Jpeg(cmyk, {.inputSpace = JCS_CMYK})},
      {"YCCK (Adobe)", Jpeg(cmyk, {.inputSpace = JCS_CMYK, .storedSpace = JCS_YCCK})},
      {"PNG", camera::EncodePng(quadrants)},
      {"PNG with an opaque alpha channel", camera::EncodePng(quadrants, alpha)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PreparedPhoto p;
    ImagePtr image = Prepare(c.file, &p);
    ASSERT_TRUE(image) << p.error;
    EXPECT_EQ(image->width(), LandscapeSize.width);
    ExpectUpright(*image);
  }
  // Grey, as the camera wrote it: every pixel grey.
  Raster grey{64, 48, 1, std::vector<uint8_t>(64 * 48, 140)};
  ImagePtr image = Prepare(Jpeg(grey, {.inputSpace = JCS_GRAYSCALE}));
  ASSERT_TRUE(image);
  EXPECT_TRUE(Near(*image, 100, 100, {140, 140, 140}, 3));
  // A PNG's transparent parts are black, like the bands around a panorama.
  std::vector<uint8_t> clear(96 * 72, 0);
  image = Prepare(camera::EncodePng(quadrants, clear));
  ASSERT_TRUE(image);
  EXPECT_TRUE(Near(*image, 256, 192, {0, 0, 0}, 3));
}

TEST(PreparePhoto, APanoramaIsShownWholeBetweenDarkBands) {
  Raster pano = Flat(800, 200, Quadrant[3]);
  PreparedPhoto p;
  ImagePtr image = Prepare(Jpeg(pano), &p);
  ASSERT_TRUE(image);
  EXPECT_TRUE(p.plan.fitted);
  EXPECT_TRUE(Near(*image, 256, 10, {0, 0, 0}, 3)) << "band above";
  EXPECT_TRUE(Near(*image, 256, 192, Quadrant[3])) << "the panorama";
  EXPECT_TRUE(Near(*image, 256, 375, {0, 0, 0}, 3)) << "band below";
}

TEST(PreparePhoto, ACaptionIsDrawnInTheStripAtTheBottom) {
  Typesetter type(QV_FONT_DIR);
  Raster flat = Flat(400, 300, Quadrant[1]);
  PhotoRequest request;
  request.caption = "A caption long enough to need both lines of the strip, and then it goes on and on and on";
  request.note = "1999-08-14 23:41";
  ImagePtr plain = Prepare(Jpeg(flat));
  ImagePtr captioned = Prepare(Jpeg(flat), nullptr, request, &type);
  ASSERT_TRUE(plain && captioned);
  int changedTop = 0, changedStrip = 0;
  for (int y = 0; y < 384; ++y)
    for (int x = 0; x < 512; ++x) {
      size_t i = static_cast<size_t>(y) * 512 + x;
      bool changed = plain->pixels()[i] != captioned->pixels()[i];
      (y < 300 ? changedTop : changedStrip) += changed;
    }
  EXPECT_EQ(changedTop, 0) << "the picture above the strip is untouched";
  EXPECT_GT(changedStrip, 512 * 40) << "the strip darkens the bottom";
}

TEST(PreparePhoto, ALongCaptionCostsInProportionToItsLength) {
  // Cutting a caption to its strip measured the text again for every character dropped:
  // a 16,000-character line took minutes. The glyphs loaded now grow with the length
  // (the quadratic cut loaded about 46 million for 9,600 bytes).
  Typesetter type(QV_FONT_DIR);
  auto glyphsFor = [&type](size_t length) {
    std::string caption;
    while (caption.size() < length) caption += "Quorvia \xC3\xA9t\xC3\xA9 ";  // two-byte characters too
    caption.resize(length);
    Canvas canvas(LandscapeSize.width, LandscapeSize.height, {40, 80, 120});
    const long before = type.glyphsLoaded();
    DrawCaptionStrip(canvas, type, caption, "1999-08-14 23:41");
    return type.glyphsLoaded() - before;
  };
  const long shorter = glyphsFor(600), longer = glyphsFor(9600);  // 16 times as long
  EXPECT_LT(longer, shorter * 16 * 2) << shorter << " glyphs for 600 bytes, " << longer << " for 9,600";
  EXPECT_LT(longer, 9600 * 12);
}

TEST(PreparePhoto, APhotoSmallerThanItsPlaceIsEnlargedWithAWarning) {
  struct Case {
    int width, height;
    const char* warning;  // empty: none
  } cases[] = {
      {64, 36, "64x36 is smaller than the 512x384 it fills: enlarged 10.7 times"},
      {500, 375, "500x375 is smaller than the 512x384 it fills: enlarged 1.0 times"},
      {1024, 768, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    PreparedPhoto p;
    ASSERT_TRUE(Prepare(camera::EncodePng(Flat(c.width, c.height, Quadrant[0])), &p)) << p.error;
    std::string all;
    for (const std::string& w : p.warnings) all += w + "\n";
    if (*c.warning)
      EXPECT_NE(all.find(c.warning), std::string::npos) << all;
    else
      EXPECT_EQ(all, "");
  }
}

TEST(PreparePhoto, WhatAHeaderClaimsStaysWithinTheMemoryBudget) {
  // A 300-byte PNG may claim 16384x16384 (0.8 GB of pixels); a JPEG header may claim
  // 65000x65000, too many pixels even at 1/8; a progressive JPEG keeps every coefficient
  // of its full size, 0.8 GB for 20000x20000. Each is refused before anything is
  // allocated for it, with the reason.
  const std::vector<uint8_t> jpeg = Jpeg(Flat(64, 48, Quadrant[3]));
  pictures::JpegOptions progressive;
  progressive.progressive = true;
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* reason;
  } cases[] = {
      {"PNG of 16384x16384", PngClaiming(16384, 16384), "a PNG of 16384x16384 pixels, more than the 16 megapixels"},
      {"JPEG of 65000x65000", JpegClaiming(jpeg, 65000, 65000), "65000x65000 pixels is too large, even decoded at 1/8"},
      {"progressive JPEG of 20000x20000", JpegClaiming(Jpeg(Flat(64, 48, Quadrant[3]), progressive), 20000, 20000),
       "needs more than 160 MB of memory to decode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PreparedPhoto p = PreparePhoto(c.file, {}, nullptr);
    EXPECT_TRUE(p.gallery.empty());
    EXPECT_NE(p.error.find(c.reason), std::string::npos) << p.error;
  }
  // A JPEG that claims 12000x9000 is decoded at 1/8; its data runs out long before,
  // which is said.
  PreparedPhoto p = PreparePhoto(JpegClaiming(jpeg, 12000, 9000), {}, nullptr);
  EXPECT_EQ(p.decodeEighths, 1);
  EXPECT_FALSE(p.error.empty() && p.warnings.empty()) << "the damage went unsaid";
}

// ---- quality -----------------------------------------------------------------------------

TEST(Resample, FineStripesBecomeEvenGreyNotFalsePatterns) {
  // One-pixel black and white stripes reduced 7.8 times: a filter that skips pixels shows
  // broad false stripes (aliasing); a proper low-pass gives an even mid grey.
  ptc::Image stripes(4000, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 4000; ++x) stripes.pixels()[y * 4000 + x] = x % 2 ? 0xffffffu : 0;
  ptc::Image out = Resample(stripes, 0, 0, 4000, 16, 512, 2);
  // Lanczos-3 lets a little of such a frequency through (a few levels either way);
  // skipping pixels would give 0 and 255.
  int lo = 255, hi = 0;
  for (int x = 0; x < 512; ++x) {
    const int red = static_cast<int>(out.pixels()[x] >> 16 & 255);
    lo = std::min(lo, red), hi = std::max(hi, red);
  }
  EXPECT_GE(lo, 105);
  EXPECT_LE(hi, 150);
}

TEST(Resample, FlatStaysFlatAndEdgesStayInPlace) {
  ptc::Image half(100, 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) half.pixels()[y * 100 + x] = (x < 50 ? 40u : 200u) * 0x010101u;
  ptc::Image out = Resample(half, 0, 0, 100, 100, 25, 25);
  ASSERT_EQ(out.width(), 25);
  auto red = [&out](int x, int y) { return static_cast<int>(out.pixels()[y * 25 + x] >> 16 & 255); };
  for (int y = 0; y < 25; ++y) {
    EXPECT_EQ(red(2, y), 40);
    EXPECT_EQ(red(22, y), 200);
  }
  // The edge falls between output pixels 12 and 13 (source 50 of 100 is output 12.5).
  EXPECT_LT(red(11, 0), 120);
  EXPECT_GT(red(13, 0), 120);
  Sharpen(out, 0.35);
  EXPECT_EQ(red(2, 0), 40) << "sharpening leaves flat parts as they are";
}

// A Lanczos-3 resampling in double precision, the plain way (every tap, edges repeated):
// what the fixed-point filter must stay close to.
ptc::Image ExactLanczos(const ptc::Image& s, double x0, double y0, double w, double h, int width, int height) {
  auto lanczos = [](double x) {
    x = std::fabs(x);
    if (x < 1e-9) return 1.0;
    if (x >= 3.0) return 0.0;
    const double a = M_PI * x;
    return std::sin(a) / a * std::sin(a / 3) / (a / 3);
  };
  auto sample = [&](int axisSize, double start, double extent, int size, int i, auto&& at) {
    const double scale = extent / size, stretch = std::max(1.0, scale);
    const double centre = start + (i + 0.5) * scale;
    double sum = 0, weights = 0;
    for (int j = static_cast<int>(std::floor(centre - 3 * stretch)); j <= std::ceil(centre + 3 * stretch); ++j) {
      const double wt = lanczos((j + 0.5 - centre) / stretch);
      sum += wt * at(std::clamp(j, 0, axisSize - 1)), weights += wt;
    }
    return sum / weights;
  };
  std::vector<double> across(static_cast<size_t>(width) * s.height() * 3);
  for (int y = 0; y < s.height(); ++y)
    for (int i = 0; i < width; ++i)
      for (int c = 0; c < 3; ++c)
        across[(static_cast<size_t>(y) * width + i) * 3 + c] = sample(s.width(), x0, w, width, i, [&](int j) {
          return static_cast<double>(s.pixels()[static_cast<size_t>(y) * s.width() + j] >> (16 - 8 * c) & 255);
        });
  ptc::Image out(width, height);
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      uint32_t word = 0;
      for (int c = 0; c < 3; ++c) {
        const double v = sample(s.height(), y0, h, height, j,
                                [&](int k) { return across[(static_cast<size_t>(k) * width + i) * 3 + c]; });
        word |= static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)) << (16 - 8 * c);
      }
      out.pixels()[static_cast<size_t>(j) * width + i] = word;
    }
  return out;
}

TEST(Resample, StaysWithinAFractionOfALevelOfTheExactFilter) {
  struct Case {
    const char* what;
    int width, height;
    double x, y, w, h;
    int toWidth, toHeight;
  } cases[] = {
      {"reduced a little, as the large copy is", 700, 525, 0, 0, 700, 525, 597, 448},
      {"reduced five times, as the gallery picture is", 1280, 960, 0, 0, 1280, 960, 256, 192},
      {"enlarged", 90, 60, 0, 0, 90, 60, 251, 167},
      {"a part of it, cut to 4:3", 640, 360, 80, 0, 480, 360, 160, 120},
      {"odd sizes, the filter wider than the picture", 7, 5, 0, 0, 7, 5, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Raster raster = pictures::MakePhoto(c.width, c.height, 77);
    ptc::Image source(c.width, c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        source.pixels()[static_cast<size_t>(y) * c.width + x] = pictures::WordAt(raster, x, y);
    const ptc::Image fast = Resample(source, c.x, c.y, c.w, c.h, c.toWidth, c.toHeight);
    const ptc::Image exact = ExactLanczos(source, c.x, c.y, c.w, c.h, c.toWidth, c.toHeight);
    ASSERT_EQ(fast.width(), c.toWidth);
    ASSERT_EQ(fast.height(), c.toHeight);
    double squares = 0;
    int worst = 0;
    const size_t n = static_cast<size_t>(c.toWidth) * c.toHeight;
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(fast.pixels()[i] >> 24, 0u);
      for (int shift : {16, 8, 0}) {
        const int d =
            static_cast<int>(fast.pixels()[i] >> shift & 255) - static_cast<int>(exact.pixels()[i] >> shift & 255);
        squares += d * d, worst = std::max(worst, std::abs(d));
      }
    }
    const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(squares / (3.0 * n), 1e-9));
    // Two roundings to whole levels, one between the passes: a level at most apart, and
    // on average far less.
    EXPECT_GE(psnr, 50.0);
    EXPECT_LE(worst, 2);
  }
}

// ---- damaged files -----------------------------------------------------------------------

TEST(PreparePhoto, DamagedAndForeignFilesAreRefusedWithTheReason) {
  std::vector<uint8_t> good = Jpeg(pictures::MakePhoto(200, 150, 3));
  std::vector<uint8_t> png = camera::EncodePng(pictures::MakePhoto(40, 30, 4));
  std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::vector<uint8_t> noise = good;
  for (size_t i = 200; i < 400 && i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 37);
  std::vector<uint8_t> garbledHeader = good;
  for (size_t i = 2; i + 4 < good.size(); ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xC0) {
      garbledHeader[i + 4] = 13;  // a sample precision no JPEG has
      break;
    }
  std::vector<uint8_t> cutPng(png.begin(), png.begin() + static_cast<long>(png.size() - 20));
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* reason;
  } cases[] = {
      {"empty", {}, "the file is empty"},
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, "not a JPEG or PNG picture"},
      {"HEIC", {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'}, "a HEIF/HEIC picture, not JPEG or PNG"},
      {"cut in half", cut, "the file ends before the picture does"},
      {"cut PNG", cutPng, "damaged PNG"},
  };
  // Either use refuses it alike: one preparation reads and decodes the photo for both.
  for (const Case& c : cases)
    for (const PhotoRequest& request : {PhotoRequest{}, ListedRequest}) {
      SCOPED_TRACE(std::string(c.what) + (request.use == PhotoUse::Listed ? ", listed" : ", fixed place"));
      PreparedPhoto p = PreparePhoto(c.file, request, nullptr);
      EXPECT_TRUE(p.gallery.empty() && p.fullView.empty());
      EXPECT_NE(p.error.find(c.reason), std::string::npos) << p.error;
    }
  // Scrambled entropy data decodes to a picture with a warning: used, and said.
  PreparedPhoto p = PreparePhoto(noise, {}, nullptr);
  if (p.error.empty()) {
    EXPECT_FALSE(p.gallery.empty());
  } else {
    EXPECT_NE(p.error.find("damaged JPEG"), std::string::npos) << p.error;
  }
  p = PreparePhoto(garbledHeader, {}, nullptr);
  EXPECT_TRUE(p.gallery.empty());
  EXPECT_NE(p.error.find("damaged JPEG: "), std::string::npos) << p.error;
}
