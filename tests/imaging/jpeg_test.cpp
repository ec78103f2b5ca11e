// JPEG decoding from memory, on files made here with libjpeg's encoder and compared with
// libjpeg's own decoding of the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <jpeglib.h>
#include <jerror.h>

#include "imaging/imaging.h"
#include "tests/imaging/pictures.h"

namespace {

using pictures::EncodeJpeg;
using pictures::JpegOptions;
using pictures::Raster;

// Runs a decode with standard error captured.
struct Decoded {
  ImagePtr image;
  std::string errors;
};

Decoded DecodeCapturing(std::span<const uint8_t> file, size_t maxPixels = kJpegMaxPixels) {
  testing::internal::CaptureStderr();
  ImagePtr image = DecodeJpeg(file, maxPixels);
  return {std::move(image), testing::internal::GetCapturedStderr()};
}

// Every word equals libjpeg's RGB output at that place, with a top byte of 0.
void ExpectSameAsLibjpegRgb(const ptc::Image& image, std::span<const uint8_t> file) {
  Raster reference = pictures::DecodeWithLibjpeg(file, JCS_RGB);
  ASSERT_EQ(image.width(), reference.width);
  ASSERT_EQ(image.height(), reference.height);
  for (int y = 0; y < reference.height; ++y)
    for (int x = 0; x < reference.width; ++x)
      ASSERT_EQ(image.pixels()[static_cast<size_t>(y) * reference.width + x], pictures::WordAt(reference, x, y))
          << "at " << x << "," << y;
}

TEST(DecodeJpeg, ColourFilesEqualLibjpegsRgbOutput) {
  struct Case {
    const char* what;
    int width, height;
    JpegOptions options;
  } cases[] = {
      {"baseline 4:2:0", 320, 240, {}},
      {"progressive 4:2:0", 320, 240, {.progressive = true}},
      {"odd size 4:2:0", 37, 29, {}},
      {"4:2:2", 101, 67, {.hSample = 2, .vSample = 1}},
      {"4:4:4", 64, 50, {.hSample = 1, .vSample = 1}},
      {"4:1:1 odd", 69, 23, {.hSample = 4, .vSample = 1}},
      {"4:4:0 odd, progressive", 31, 45, {.progressive = true, .hSample = 1, .vSample = 2}},
      {"progressive 4:4:4 odd", 33, 17, {.progressive = true, .hSample = 1, .vSample = 1}},
      {"quality 100", 48, 48, {.quality = 100}},
      {"quality 20", 48, 48, {.quality = 20}},
      {"one pixel", 1, 1, {}},
      {"one row", 300, 1, {}},
      {"one column", 1, 300, {}},
      {"rows not a multiple of the read chunk", 40, 35, {}},
      {"RGB stored without colour transform", 40, 30, {.storedSpace = JCS_RGB, .hSample = 1, .vSample = 1}},
      {"restart markers", 90, 70, {.restartRows = 1}},
      {"arithmetic coding", 90, 70, {.arithmetic = true}},
      {"arithmetic progressive", 90, 70, {.progressive = true, .arithmetic = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file = EncodeJpeg(pictures::MakePhoto(c.width, c.height, 42), c.options);
    Decoded d = DecodeCapturing(file);
    ASSERT_TRUE(d.image);
    EXPECT_EQ(d.errors, "");
    ExpectSameAsLibjpegRgb(*d.image, file);
  }
}

TEST(DecodeJpeg, GreyFilesShowInGrey) {
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive);
    std::vector<uint8_t> file =
        EncodeJpeg(pictures::MakePhoto(53, 41, 5, 1), {.progressive = progressive, .inputSpace = JCS_GRAYSCALE});
    Raster reference = pictures::DecodeWithLibjpeg(file, JCS_GRAYSCALE);
    ImagePtr image = DecodeJpeg(file);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), 53);
    ASSERT_EQ(image->height(), 41);
    for (int y = 0; y < 41; ++y)
      for (int x = 0; x < 53; ++x)
        ASSERT_EQ(image->pixels()[y * 53 + x], *reference.at(x, y) * 0x010101u) << x << "," << y;
  }
}

TEST(DecodeJpeg, FileOfAnUnknownColourSpaceGivesNoImage) {
  // Two components have no colour meaning; libjpeg would hand out two samples a pixel.
  Raster raster = pictures::MakePhoto(16, 16, 14, 2);
  std::vector<uint8_t> file = EncodeJpeg(raster, {.inputSpace = JCS_UNKNOWN});
  Decoded d = DecodeCapturing(file);
  EXPECT_FALSE(d.image);
  EXPECT_NE(d.errors.find("2 colour components is not supported"), std::string::npos) << d.errors;
}

// Blocks of flat colour, 16 pixels a side so that JPEG keeps them close to exact.
struct InkColour {
  uint8_t c, m, y, k;
  uint32_t rgb;
};
const InkColour kInks[] = {
    {0, 255, 255, 0, 0xff0000}, {255, 0, 255, 0, 0x00ff00}, {255, 255, 0, 0, 0x0000ff}, {0, 0, 0, 0, 0xffffff},
    {0, 0, 0, 255, 0x000000},   {0, 0, 0, 128, 0x7f7f7f},   {0, 128, 255, 0, 0xff7f00}, {128, 0, 0, 64, 0x5fbfbf},
};

Raster InkBlocks(bool inverted) {
  constexpr int kSide = 16;
  int count = static_cast<int>(std::size(kInks));
  Raster r{kSide * count, kSide, 4, {}};
  r.samples.resize(static_cast<size_t>(r.width) * r.height * 4);
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      const InkColour& ink = kInks[x / kSide];
      uint8_t* p = &r.samples[(static_cast<size_t>(y) * r.width + x) * 4];
      uint8_t samples[4] = {ink.c, ink.m, ink.y, ink.k};
      for (int i = 0; i < 4; ++i) p[i] = inverted ? static_cast<uint8_t>(255 - samples[i]) : samples[i];
    }
  return r;
}

TEST(DecodeJpeg, CmykFilesShowInTheirColours) {
  // Photoshop's files carry an Adobe marker and store every sample inverted; a file
  // without the marker holds plain ink amounts. libjpeg turns YCCK into CMYK.
  struct Case {
    const char* what;
    bool adobe;
    J_COLOR_SPACE stored;
    bool progressive;
  } cases[] = {
      {"Adobe CMYK", true, JCS_CMYK, false},
      {"Adobe YCCK", true, JCS_YCCK, false},
      {"Adobe YCCK progressive", true, JCS_YCCK, true},
      {"plain CMYK, no Adobe marker", false, JCS_CMYK, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JpegOptions options{.quality = 95,
                        .progressive = c.progressive,
                        .inputSpace = JCS_CMYK,
                        .storedSpace = c.stored,
                        .adobeMarker = c.adobe};
    std::vector<uint8_t> file = EncodeJpeg(InkBlocks(c.adobe), options);
    ImagePtr image = DecodeJpeg(file);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), 16 * static_cast<int>(std::size(kInks)));
    for (size_t i = 0; i < std::size(kInks); ++i) {
      uint32_t word = image->pixels()[8 * image->width() + 16 * i + 8];  // middle of the block
      EXPECT_EQ(word >> 24, 0u);
      for (int shift : {16, 8, 0}) {
        int got = (word >> shift) & 0xff, want = (kInks[i].rgb >> shift) & 0xff;
        EXPECT_NEAR(got, want, 6) << "block " << i << " channel " << shift;
      }
    }
  }
}

// ---- the memory source ---------------------------------------------------------------------

TEST(MemoryRead, DeliversTheFileInPiecesThenNothing) {
  std::vector<uint8_t> data(10000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  MemoryFile file{data.data(), 10000, 0};
  std::vector<uint8_t> out(4096);
  std::vector<uint8_t> joined;
  std::vector<size_t> counts;
  for (int i = 0; i < 5; ++i) {
    size_t n = MemoryRead(out.data(), 4096, &file);
    counts.push_back(n);
    joined.insert(joined.end(), out.begin(), out.begin() + static_cast<long>(n));
  }
  EXPECT_EQ(counts, (std::vector<size_t>{4096, 4096, 1808, 0, 0}));
  EXPECT_EQ(joined, data);
  EXPECT_EQ(file.position, 10000u);
}

class MemorySourceTest : public testing::Test {
 protected:
  void SetUp() override {
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
  }
  void TearDown() override { jpeg_destroy_decompress(&cinfo); }

  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
};

TEST_F(MemorySourceTest, RefillsBy4096ThenEndsTheImageWithAWarning) {
  std::vector<uint8_t> data(10000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 1);
  MemoryFile file{data.data(), 10000, 0};
  SetupMemorySource(&cinfo, &file);
  jpeg_source_mgr* src = cinfo.src;
  EXPECT_EQ(src->bytes_in_buffer, 0u);  // the first read from the source refills
  (*src->init_source)(&cinfo);

  size_t offset = 0;
  for (size_t want : {4096u, 4096u, 1808u}) {
    ASSERT_TRUE((*src->fill_input_buffer)(&cinfo));
    ASSERT_EQ(src->bytes_in_buffer, want);
    EXPECT_EQ(std::memcmp(src->next_input_byte, &data[offset], want), 0);
    offset += want;
  }
  EXPECT_EQ(error.num_warnings, 0);

  testing::internal::CaptureStderr();
  ASSERT_TRUE((*src->fill_input_buffer)(&cinfo));
  std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_EQ(src->bytes_in_buffer, 2u);
  EXPECT_EQ(src->next_input_byte[0], 0xff);
  EXPECT_EQ(src->next_input_byte[1], 0xd9);
  EXPECT_EQ(error.num_warnings, 1);
  EXPECT_NE(errors.find("Premature end of JPEG file"), std::string::npos) << errors;
}

TEST_F(MemorySourceTest, SkipsAcrossRefills) {
  std::vector<uint8_t> data(10000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251);
  MemoryFile file{data.data(), 10000, 0};
  SetupMemorySource(&cinfo, &file);
  jpeg_source_mgr* src = cinfo.src;
  (*src->init_source)(&cinfo);
  (*src->fill_input_buffer)(&cinfo);
  (*src->skip_input_data)(&cinfo, 0);
  (*src->skip_input_data)(&cinfo, -5);
  EXPECT_EQ(src->bytes_in_buffer, 4096u);
  (*src->skip_input_data)(&cinfo, 10);
  EXPECT_EQ(*src->next_input_byte, data[10]);
  (*src->skip_input_data)(&cinfo, 9000);  // into the third refill
  EXPECT_EQ(*src->next_input_byte, data[9010]);
  EXPECT_EQ(src->bytes_in_buffer, 10000u - 9010u);
  EXPECT_EQ(error.num_warnings, 0);
}

TEST_F(MemorySourceTest, AnEmptyFileIsFatalAtTheFirstRefill) {
  // The standard manager would end the process; catch the error here instead.
  struct Trap {
    static void Throw(j_common_ptr c) { throw c->err->msg_code; }
  };
  error.error_exit = Trap::Throw;
  MemoryFile file{nullptr, 0, 0};
  SetupMemorySource(&cinfo, &file);
  (*cinfo.src->init_source)(&cinfo);
  try {
    (*cinfo.src->fill_input_buffer)(&cinfo);
    FAIL() << "no error";
  } catch (int code) {
    EXPECT_EQ(code, JERR_INPUT_EMPTY);
  }
}

// ---- what cameras and phones put around the picture ----------------------------------------

std::vector<uint8_t> Segment(uint8_t marker, std::span<const uint8_t> payload) {
  std::vector<uint8_t> s(4 + payload.size());
  s[0] = 0xff;
  s[1] = marker;
  s[2] = static_cast<uint8_t>((payload.size() + 2) >> 8);
  s[3] = static_cast<uint8_t>(payload.size() + 2);
  std::copy(payload.begin(), payload.end(), s.begin() + 4);
  return s;
}

// An Exif block as a camera writes it: a TIFF structure whose first directory holds the
// orientation and whose second points at a JPEG thumbnail, which follows it whole, with
// its own start- and end-of-image markers.
std::vector<uint8_t> ExifWithThumbnail(const std::vector<uint8_t>& thumbnail) {
  auto le16 = [](std::vector<uint8_t>& v, unsigned x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); };
  auto le32 = [&](std::vector<uint8_t>& v, unsigned x) {
    le16(v, x & 0xffff);
    le16(v, x >> 16);
  };
  std::vector<uint8_t> tiff = {'I', 'I', 42, 0};
  le32(tiff, 8);
  le16(tiff, 1);  // first directory: orientation 6 (turned a quarter)
  le16(tiff, 0x0112), le16(tiff, 3), le32(tiff, 1), le32(tiff, 6);
  le32(tiff, 26);
  le16(tiff, 2);  // second directory: where the thumbnail is and its length
  le16(tiff, 0x0201), le16(tiff, 4), le32(tiff, 1), le32(tiff, 56);
  le16(tiff, 0x0202), le16(tiff, 4), le32(tiff, 1), le32(tiff, static_cast<unsigned>(thumbnail.size()));
  le32(tiff, 0);
  tiff.insert(tiff.end(), thumbnail.begin(), thumbnail.end());
  std::vector<uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
  payload.insert(payload.end(), tiff.begin(), tiff.end());
  return Segment(0xe1, payload);
}

// An ICC profile split over APP2 segments, each labelled with its number and the count.
std::vector<uint8_t> IccChunks(size_t profileBytes, int chunks) {
  std::vector<uint8_t> out;
  size_t each = profileBytes / static_cast<size_t>(chunks);
  for (int i = 0; i < chunks; ++i) {
    std::vector<uint8_t> payload = {'I',
                                    'C',
                                    'C',
                                    '_',
                                    'P',
                                    'R',
                                    'O',
                                    'F',
                                    'I',
                                    'L',
                                    'E',
                                    0,
                                    static_cast<uint8_t>(i + 1),
                                    static_cast<uint8_t>(chunks)};
    for (size_t k = 0; k < each; ++k) payload.push_back(static_cast<uint8_t>(k * 31 + static_cast<size_t>(i)));
    std::vector<uint8_t> segment = Segment(0xe2, payload);
    out.insert(out.end(), segment.begin(), segment.end());
  }
  return out;
}

std::vector<uint8_t> WithAfterStart(std::vector<uint8_t> file, const std::vector<uint8_t>& segments) {
  file.insert(file.begin() + 2, segments.begin(), segments.end());
  return file;
}

std::vector<uint8_t> Joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(DecodeJpeg, CameraSegmentsAndTrailingPicturesDoNotDisturbTheImage) {
  // The thumbnail's end-of-image marker inside the Exif segment must not end the
  // picture, segments longer than one refill are skipped across refills, and a preview
  // stored after the end-of-image marker (as phones do) is never read.
  std::vector<uint8_t> bare = EncodeJpeg(pictures::MakePhoto(200, 150, 31));
  std::vector<uint8_t> thumbnail = EncodeJpeg(pictures::MakePhoto(160, 120, 32), {.quality = 95});
  std::vector<uint8_t> exif = ExifWithThumbnail(thumbnail);
  ASSERT_GT(exif.size(), 2 * kMemorySourceBufferSize);
  ASSERT_LE(exif.size(), 65535u + 2);
  std::vector<uint8_t> fillBytes = bare;  // extra 0xff before the first marker after SOI
  fillBytes.insert(fillBytes.begin() + 2, {0xff, 0xff, 0xff});
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"Exif with a thumbnail", WithAfterStart(bare, exif)},
      {"ICC profile in three segments", WithAfterStart(bare, IccChunks(9000, 3))},
      {"a preview picture after the end", Joined(bare, thumbnail)},
      {"zeros after the end", Joined(bare, std::vector<uint8_t>(5000, 0))},
      {"fill bytes before a marker", fillBytes},
      {"all at once, progressive",
       Joined(WithAfterStart(EncodeJpeg(pictures::MakePhoto(200, 150, 31), {.progressive = true}),
                             Joined(exif, IccChunks(3000, 2))),
              thumbnail)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d = DecodeCapturing(c.file);
    ASSERT_TRUE(d.image);
    EXPECT_EQ(d.errors, "");
    ExpectSameAsLibjpegRgb(*d.image, c.file);
  }
  // The pictures themselves: the plain file and the camera's file give the same words.
  ImagePtr plain = DecodeJpeg(bare);
  ImagePtr camera = DecodeJpeg(cases[0].file);
  ASSERT_TRUE(plain && camera);
  EXPECT_EQ(std::memcmp(plain->pixels(), camera->pixels(), 200 * 150 * 4), 0);
}

// Pads a JPEG with a comment segment after SOI so that its length becomes a multiple
// of 4096.
std::vector<uint8_t> PadToMultipleOf4096(std::vector<uint8_t> file) {
  size_t pad = (4096 - file.size() % 4096) % 4096;
  if (pad < 4) pad += 4096;
  std::vector<uint8_t> segment = {0xff, 0xfe, static_cast<uint8_t>((pad - 2) >> 8), static_cast<uint8_t>(pad - 2)};
  segment.resize(pad, 'x');
  file.insert(file.begin() + 2, segment.begin(), segment.end());
  return file;
}

TEST(DecodeJpeg, FileSizesAtTheRefillBoundaries) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"one refill", EncodeJpeg(pictures::MakePhoto(16, 16, 3))},
      {"exactly 4096 bytes", PadToMultipleOf4096(EncodeJpeg(pictures::MakePhoto(16, 16, 3)))},
      {"exact multiple of 4096", PadToMultipleOf4096(EncodeJpeg(pictures::MakePhoto(200, 150, 4)))},
      {"progressive, exact multiple",
       PadToMultipleOf4096(EncodeJpeg(pictures::MakePhoto(200, 150, 4), {.progressive = true}))},
  };
  ASSERT_LE(cases[0].file.size(), 4096u);
  ASSERT_EQ(cases[1].file.size(), 4096u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.file.size() % 4096 == 0, c.what != std::string("one refill"));
    Decoded d = DecodeCapturing(c.file);
    ASSERT_TRUE(d.image);
    EXPECT_EQ(d.errors, "") << "no warning: nothing is asked for after the end-of-image marker";
    ExpectSameAsLibjpegRgb(*d.image, c.file);
  }
}

TEST(DecodeJpeg, FileCutShortStillGivesAnImage) {
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive);
    std::vector<uint8_t> whole = EncodeJpeg(pictures::MakePhoto(160, 120, 9), {.progressive = progressive});
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 2 / 3));
    Decoded d = DecodeCapturing(cut);
    ASSERT_TRUE(d.image);
    EXPECT_EQ(d.image->width(), 160);
    EXPECT_EQ(d.image->height(), 120);
    EXPECT_NE(d.errors.find("Premature end of JPEG file"), std::string::npos) << d.errors;
    // The top rows arrived complete in a baseline file.
    if (!progressive) {
      Raster reference = pictures::DecodeWithLibjpeg(whole, JCS_RGB);
      for (int x = 0; x < 160; ++x) EXPECT_EQ(d.image->pixels()[x], pictures::WordAt(reference, x, 0));
    }
  }
}

TEST(DecodeJpeg, DamageInsideARestartIntervalIsSkipped) {
  // Restart markers let libjpeg pick up after damaged data (through jpeg_resync_to_restart).
  std::vector<uint8_t> whole = EncodeJpeg(pictures::MakePhoto(160, 120, 11), {.restartRows = 1});
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {{"bytes overwritten", whole}, {"a restart marker lost", whole}};
  for (size_t i = whole.size() / 2; i < whole.size() / 2 + 40; ++i) cases[0].file[i] = 0x55;
  for (size_t i = whole.size() / 2; i + 1 < whole.size(); ++i)
    if (whole[i] == 0xff && (whole[i + 1] & 0xf8) == 0xd0) {
      cases[1].file[i + 1] = 0x00;
      break;
    }
  Raster reference = pictures::DecodeWithLibjpeg(whole, JCS_RGB);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d = DecodeCapturing(c.file);
    ASSERT_TRUE(d.image);
    EXPECT_NE(d.errors.find("Corrupt JPEG data"), std::string::npos) << d.errors;
    for (int y = 0; y < 8; ++y)  // the first interval is untouched
      for (int x = 0; x < 160; ++x)
        ASSERT_EQ(d.image->pixels()[y * 160 + x], pictures::WordAt(reference, x, y)) << x << "," << y;
  }
}

// A JPEG with its frame's size patched to width x height.
std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> file, unsigned width, unsigned height) {
  for (size_t i = 0; i + 9 < file.size(); ++i)
    if (file[i] == 0xff && (file[i + 1] == 0xc0 || file[i + 1] == 0xc2)) {
      file[i + 5] = static_cast<uint8_t>(height >> 8);
      file[i + 6] = static_cast<uint8_t>(height);
      file[i + 7] = static_cast<uint8_t>(width >> 8);
      file[i + 8] = static_cast<uint8_t>(width);
      break;
    }
  return file;
}

TEST(DecodeJpeg, FatalErrorsGiveNoImageAndTheMessageAndTheProcessGoesOn) {
  std::vector<uint8_t> good = EncodeJpeg(pictures::MakePhoto(32, 24, 11));
  std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 1, 2, 3};
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* message;
  } cases[] = {
      {"empty file", {}, "Empty input file"},
      {"a TGA file", tga, "Not a JPEG file: starts with 0x00 0x00"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "Not a JPEG file: starts with 0x68 0x65"},
      {"start-of-image marker only", {0xff, 0xd8}, "JPEG datastream contains no image"},
      {"header cut inside", std::vector<uint8_t>(good.begin(), good.begin() + 100),
       "JPEG datastream contains no image"},
      {"zero width", WithFrameSize(good, 0, 24), "Empty JPEG image"},
      {"zero height", WithFrameSize(good, 32, 0), "Empty JPEG image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d = DecodeCapturing(c.file);
    EXPECT_FALSE(d.image);
    EXPECT_NE(d.errors.find(c.message), std::string::npos) << d.errors;
  }
  // Still here, and the decoder works as before.
  ImagePtr image = DecodeJpeg(good);
  ASSERT_TRUE(image);
  ExpectSameAsLibjpegRgb(*image, good);
}

TEST(DecodeJpeg, HugeFrameIsRefusedBeforeAllocating) {
  std::vector<uint8_t> good = EncodeJpeg(pictures::MakePhoto(32, 24, 12));
  Decoded d = DecodeCapturing(WithFrameSize(good, 65500, 65500));
  EXPECT_FALSE(d.image);
  EXPECT_NE(d.errors.find("too large"), std::string::npos) << d.errors;

  // The ceiling counts pixels: a picture of exactly the ceiling decodes.
  EXPECT_FALSE(DecodeCapturing(good, 32 * 24 - 1).image);
  EXPECT_TRUE(DecodeCapturing(good, 32 * 24).image);
}

// A damaged header may claim a picture within the ceiling that the machine still cannot
// hold: the picture is refused with a message and the program goes on. The memory limit is
// set in a death test's child process, so that it holds only there.
TEST(DecodeJpeg, PictureBeyondTheMemoryAtHandGivesNoImage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
#endif
  // 16000 x 16000 pixels take 1 GB as an image; the child may use 512 MiB.
  const std::vector<uint8_t> huge = WithFrameSize(EncodeJpeg(pictures::MakePhoto(32, 24, 12)), 16000, 16000);
  auto decodeWithinLimit = [&huge] {
    const rlimit limit{rlim_t{512} << 20, rlim_t{512} << 20};
    setrlimit(RLIMIT_AS, &limit);
    std::exit(DecodeJpeg(huge) ? 1 : 0);
  };
  EXPECT_EXIT(decodeWithinLimit(), testing::ExitedWithCode(0), "does not fit in memory");
}

// A progressive file whose last scan is repeated: libjpeg warns about the bogus
// progression and would go on decoding scan after scan.
std::vector<uint8_t> WithLastScanRepeated(const std::vector<uint8_t>& file, int copies) {
  size_t lastScan = 0;
  for (size_t i = 0; i + 1 < file.size(); ++i)
    if (file[i] == 0xff && file[i + 1] == 0xda) lastScan = i;
  size_t end = file.size() - 2;  // the end-of-image marker
  std::vector<uint8_t> out(file.begin(), file.begin() + static_cast<long>(end));
  for (int i = 0; i < copies; ++i)
    out.insert(out.end(), file.begin() + static_cast<long>(lastScan), file.begin() + static_cast<long>(end));
  out.insert(out.end(), {0xff, 0xd9});
  return out;
}

TEST(DecodeJpeg, ProgressiveFileWithThousandsOfScansIsRefused) {
  std::vector<uint8_t> file = EncodeJpeg(pictures::MakePhoto(16, 16, 13), {.progressive = true});
  Decoded fewer = DecodeCapturing(WithLastScanRepeated(file, 100));
  EXPECT_TRUE(fewer.image) << "a damaged but bounded file still decodes";
  Decoded many = DecodeCapturing(WithLastScanRepeated(file, 1200));
  EXPECT_FALSE(many.image);
  EXPECT_NE(many.errors.find("more than 1000 scans"), std::string::npos) << many.errors;
}

}  // namespace
