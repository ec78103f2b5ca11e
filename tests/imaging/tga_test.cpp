// The TGA loader on byte buffers made here and on files written by ImageMagick.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "tests/imaging/pictures.h"

namespace {

// Exercises DecodeTarga, which turns the bytes of a TGA file into an image, or gives a null
// pointer for a file it refuses. The tests describe a file with Header, whose defaults mean an
// uncompressed 24-bit picture stored bottom-up, let Tga lay out the bytes, and compare Words of
// the result with 0x00RRGGBB values listed top row first. Later tests compare whole pictures with
// the Raster they came from: some are packed by the run-length encoder here, others are written by
// ImageMagick's convert into a temporary folder.
struct Header {
  uint8_t idLength = 0;
  uint8_t colourMapType = 0;
  uint8_t type = 2;
  uint16_t mapLength = 0;
  uint8_t mapBits = 0;
  uint16_t width = 0, height = 0;
  uint8_t depth = 24;
  uint8_t descriptor = 0;
};

// Header, then whatever goes between header and pixels, then the pixel bytes.
std::vector<uint8_t> Tga(const Header& h, const std::vector<uint8_t>& pixels,
                         const std::vector<uint8_t>& between = {}) {
  // The fixed 18-byte TGA header. Fields of 16 bits go low byte first: a width of 300, 0x012C, is
  // stored as 2C 01. The zeros are the colour map's first index and the picture's x and y origin,
  // which no test here sets.
  std::vector<uint8_t> f = {h.idLength,
                            h.colourMapType,
                            h.type,
                            0,
                            0,
                            static_cast<uint8_t>(h.mapLength),
                            static_cast<uint8_t>(h.mapLength >> 8),
                            h.mapBits,
                            0,
                            0,
                            0,
                            0,
                            static_cast<uint8_t>(h.width),
                            static_cast<uint8_t>(h.width >> 8),
                            static_cast<uint8_t>(h.height),
                            static_cast<uint8_t>(h.height >> 8),
                            h.depth,
                            h.descriptor};
  // The order matters: image ID, then colour map, then pixels. A caller that wants both an ID and
  // a map passes them joined in that order.
  f.insert(f.end(), between.begin(), between.end());
  f.insert(f.end(), pixels.begin(), pixels.end());
  return f;
}

// Copies the pixels out so that a whole picture can be compared in one EXPECT_EQ. It counts on
// rows following each other without padding. The width is widened to size_t before the
// multiplication, so the product is not formed in int.
std::vector<uint32_t> Words(const ptc::Image& image) {
  const uint32_t* p = image.pixels();
  return {p, p + static_cast<size_t>(image.width()) * image.height()};
}

// The 2x2 example: stored rows 01 02 03, 04 05 06 then 07 08 09, 0A 0B 0C, bottom-up.
const std::vector<uint8_t> kExample24 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// The colours of kExample24 with a fourth byte after each pixel. Those bytes are all different, so
// alpha that was kept in the word or mixed into the colours would show up as a wrong word.
const std::vector<uint8_t> kExample32 = {1, 2, 3, 0xff, 4, 5, 6, 0x00, 7, 8, 9, 0x80, 10, 11, 12, 0x7f};
// A file stores blue, green, red, so the bytes 7, 8, 9 become 0x090807. That pixel comes first
// here because the second stored row is the top one.
const std::vector<uint32_t> kExampleWords = {0x090807, 0x0c0b0a, 0x030201, 0x060504};

TEST(DecodeTarga, TwoByTwoExampleIn24And32Bits) {
  struct Case {
    uint8_t depth;
    const std::vector<uint8_t>& pixels;
  } cases[] = {{24, kExample24}, {32, kExample32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.depth});
    ImagePtr image = DecodeTarga(Tga({.width = 2, .height = 2, .depth = c.depth}, c.pixels));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 2);
    EXPECT_EQ(image->height(), 2);
    EXPECT_EQ(Words(*image), kExampleWords);  // also: the top byte is 0, alpha is dropped
  }
}

TEST(DecodeTarga, RefusesOtherDepthsAndKinds) {
  struct Case {
    const char* what;
    uint8_t type, depth;
  } cases[] = {
      {"depth 8", 2, 8},   {"depth 16", 2, 16},      {"depth 15", 2, 15},       {"depth 0", 2, 0},
      {"depth 33", 2, 33}, {"no image data", 0, 24}, {"colour-mapped", 1, 24},  {"colour-mapped RLE", 9, 24},
      {"grey", 3, 24},     {"grey RLE", 11, 24},     {"huffman-coded", 32, 24}, {"unknown type", 255, 32},
  };
  // More than any of these headers could need for 2x2 pixels (32 bits take 16 bytes), so a refusal
  // cannot be put down to missing data.
  std::vector<uint8_t> plenty(64, 0x11);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(DecodeTarga(Tga({.type = c.type, .width = 2, .height = 2, .depth = c.depth}, plenty)));
  }
}

// A picture with either side zero must come back as a null pointer, not as an empty image, whether
// its type is uncompressed or run-length.
TEST(DecodeTarga, ZeroWidthOrHeightGivesNoImage) {
  const std::pair<int, int> sizes[] = {{0, 2}, {2, 0}, {0, 0}};
  for (auto [w, h] : sizes) {
    for (uint8_t type : {2, 10}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " type " + std::to_string(type));
      Header header{.type = type, .width = static_cast<uint16_t>(w), .height = static_cast<uint16_t>(h)};
      EXPECT_FALSE(DecodeTarga(Tga(header, {0x83, 1, 2, 3})));
    }
  }
}

// A picture 3 wide, 2 high, whose stored pixels are numbered 1..6 in the blue byte.
const std::vector<uint8_t> kSixPixels = {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0, 6, 0, 0};

// Bit 0x20 says the first stored row is the top one, and bit 0x10 that each row runs from right to
// left. With 0x30 the stored row 1 2 3 stays on top and reads 3 2 1. The low four bits count alpha
// bits, so 0x08 must change nothing.
TEST(DecodeTarga, HonoursTheOriginBits) {
  struct Case {
    uint8_t descriptor;
    const char* what;
    std::vector<uint32_t> words;  // top row first
  } cases[] = {
      {0x00, "bottom-left", {4, 5, 6, 1, 2, 3}},
      {0x20, "top-left", {1, 2, 3, 4, 5, 6}},
      {0x10, "bottom-right", {6, 5, 4, 3, 2, 1}},
      {0x30, "top-right", {3, 2, 1, 6, 5, 4}},
      {0x08, "bottom-left, alpha bits given", {4, 5, 6, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImagePtr image = DecodeTarga(Tga({.width = 3, .height = 2, .descriptor = c.descriptor}, kSixPixels));
    ASSERT_TRUE(image);
    EXPECT_EQ(Words(*image), c.words);
  }
}

TEST(DecodeTarga, SkipsImageIdAndUnusedColourMap) {
  // A length of 200 does not fit a signed byte, so a loader that read it as signed would skip the
  // wrong distance.
  std::vector<uint8_t> id(200, 0xee);
  ImagePtr withId = DecodeTarga(Tga({.idLength = 200, .width = 2, .height = 2}, kExample24, id));
  ASSERT_TRUE(withId);
  EXPECT_EQ(Words(*withId), kExampleWords);

  // 5 entries of 24 bits, then 3 of 15 bits (stored in 2 bytes each), then the ID first.
  const std::pair<int, int> maps[] = {{5, 24}, {3, 15}};
  for (auto [entries, bits] : maps) {
    SCOPED_TRACE(bits);
    // Entry sizes round up to whole bytes: 5 entries of 24 bits take 5 * 3 = 15 bytes, 3 entries
    // of 15 bits take 3 * 2 = 6.
    size_t mapBytes = static_cast<size_t>(entries) * ((bits + 7) / 8);
    // Four ID bytes and then the map, all of one filler value that is in none of the example
    // pixels, so a skip that is too short brings 0xcc into the words.
    std::vector<uint8_t> between(4 + mapBytes, 0xcc);
    Header header{.idLength = 4,
                  .colourMapType = 1,
                  .mapLength = static_cast<uint16_t>(entries),
                  .mapBits = static_cast<uint8_t>(bits),
                  .width = 2,
                  .height = 2};
    ImagePtr image = DecodeTarga(Tga(header, kExample24, between));
    ASSERT_TRUE(image);
    EXPECT_EQ(Words(*image), kExampleWords);
  }
}

// Each file ends exactly with its last needed byte, so losing even one makes it too short. In the
// run-length case 0x81 is a run of 2 and 0x03 announces 4 raw pixels, together the 6 pixels of
// 3x2.
TEST(DecodeTarga, FileShorterThanItsHeaderPromisesGivesNoImage) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"uncompressed 24", Tga({.width = 2, .height = 2}, kExample24)},
      {"uncompressed 32", Tga({.width = 2, .height = 2, .depth = 32}, kExample32)},
      {"run-length",
       Tga({.type = 10, .width = 3, .height = 2}, {0x81, 7, 7, 7, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
      {"image ID", Tga({.idLength = 9, .width = 2, .height = 2}, kExample24, std::vector<uint8_t>(9, 0))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Checked first, because the refusals below would prove nothing about length if the complete
    // file were refused as well.
    ASSERT_TRUE(DecodeTarga(c.file)) << "the whole file decodes";
    // Every shorter prefix, copied so that ASan sees reads past its end.
    for (size_t length = 0; length < c.file.size(); ++length) {
      std::vector<uint8_t> cut(c.file.begin(), c.file.begin() + static_cast<long>(length));
      EXPECT_FALSE(DecodeTarga(cut)) << length << " bytes";
    }
  }
}

TEST(DecodeTarga, HugeHeaderOnTinyFileIsRefusedBeforeAllocating) {
  // 65535 x 65535 at 4 bytes would be 17 GB; these must be turned down from the size alone.
  for (uint8_t type : {2, 10})
    for (uint8_t depth : {24, 32}) {
      SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(depth));
      Header header{.type = type, .width = 65535, .height = 65535, .depth = depth};
      // Read as packets, 0xff starts a run of 128 pixels, the most one packet can give. Even so,
      // 4096 bytes make at most 1024 * 128 = 131072 pixels at 24 bits, far from the four billion
      // promised, so the run-length types can be refused by size too.
      EXPECT_FALSE(DecodeTarga(Tga(header, std::vector<uint8_t>(4096, 0xff))));
    }
}

// In a packet's first byte the high bit marks a run and the low seven bits hold the count less
// one: 0x83 is a run of 4, 0x01 is 2 raw pixels.
TEST(DecodeTarga, RunLengthPacketsMayCrossRowEnds) {
  // 3x2 top-down: a run of 4 (crosses the first row's end), then 2 raw pixels.
  std::vector<uint8_t> packets = {0x83, 0x30, 0x20, 0x10, 0x01, 1, 2, 3, 4, 5, 6};
  ImagePtr image = DecodeTarga(Tga({.type = 10, .width = 3, .height = 2, .descriptor = 0x20}, packets));
  ASSERT_TRUE(image);
  EXPECT_EQ(Words(*image), (std::vector<uint32_t>{0x102030, 0x102030, 0x102030, 0x102030, 0x030201, 0x060504}));

  // Raw packet of 4 crossing the row end, then a run of 2, 32 bits, bottom-up.
  packets = {0x03, 1, 0, 0, 9, 2, 0, 0, 9, 3, 0, 0, 9, 4, 0, 0, 9, 0x81, 5, 0, 0, 9};
  image = DecodeTarga(Tga({.type = 10, .width = 3, .height = 2, .depth = 32}, packets));
  ASSERT_TRUE(image);
  // In stored order the pixels are 1 2 3, then 4 5 5. The file is bottom-up, so the second row
  // comes out first, and the alpha value 9 is gone.
  EXPECT_EQ(Words(*image), (std::vector<uint32_t>{4, 5, 5, 1, 2, 3}));
}

// The picture holds 4 pixels. 0x84 and 0x04 each announce 5, and 0x82 followed by 0x81 gives 3 + 2
// = 5; all of these carry their full data, so only the count is wrong. The last case has a fitting
// count of 4 but 11 of the 12 bytes it needs.
TEST(DecodeTarga, RunLengthPastThePictureIsDamage) {
  struct Case {
    const char* what;
    std::vector<uint8_t> packets;
  } cases[] = {
      {"run longer than the picture", {0x84, 1, 2, 3}},
      {"raw packet longer than the picture", {0x04, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5}},
      {"second packet past the end", {0x82, 1, 2, 3, 0x81, 1, 2, 3}},
      {"raw packet cut short", {0x03, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(DecodeTarga(Tga({.type = 10, .width = 2, .height = 2}, c.packets)));
  }
}

// A plain run-length encoder: runs of 2 or more equal pixels become run packets.
std::vector<uint8_t> EncodeRle(const pictures::Raster& r) {
  // One flat list for the whole picture, so runs and raw packets are free to cross row ends.
  std::vector<uint32_t> stored;  // bottom-up, as the default origin wants
  for (int y = r.height - 1; y >= 0; --y)
    for (int x = 0; x < r.width; ++x) stored.push_back(pictures::WordAt(r, x, y));
  std::vector<uint8_t> out;
  // Low byte first, which puts blue before green before red, as the file wants.
  auto put = [&](uint32_t w) { out.insert(out.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16)}); };
  size_t i = 0;
  while (i < stored.size()) {
    // Counts the equal pixels from i on, stopping at 128 because the count less one has to fit in
    // seven bits: 128 is written as 0xff.
    size_t run = 1;
    while (i + run < stored.size() && run < 128 && stored[i + run] == stored[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      put(stored[i]);
      i += run;
      continue;
    }
    // Pixel i is known to differ from its successor, so it is raw and the loop always moves on.
    // More pixels join until one starts an equal pair: A B C C gives a raw packet of A B, then a
    // run of 2. The last pixel has no successor to compare with and is taken as it is.
    size_t raw = 1;
    while (i + raw < stored.size() && raw < 128 &&
           (i + raw + 1 >= stored.size() || stored[i + raw] != stored[i + raw + 1]))
      ++raw;
    out.push_back(static_cast<uint8_t>(raw - 1));
    for (size_t k = 0; k < raw; ++k) put(stored[i + k]);
    i += raw;
  }
  return out;
}

TEST(DecodeTarga, RunLengthPictureMatchesItsSource) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    pictures::Raster raster = pictures::MakeBlocky(61, 37, seed);
    ImagePtr image = DecodeTarga(Tga({.type = 10, .width = 61, .height = 37}, EncodeRle(raster)));
    ASSERT_TRUE(image);
    // An ASSERT leaves the test at the first wrong pixel, so a broken picture does not report up
    // to 2257 failures.
    for (int y = 0; y < raster.height; ++y)
      for (int x = 0; x < raster.width; ++x)
        ASSERT_EQ(image->pixels()[y * 61 + x], pictures::WordAt(raster, x, y)) << x << "," << y;
  }
}

// ---- files written by ImageMagick --------------------------------------------------------

class TempDir {
 public:
  // If every attempt fails, path_ stays empty, and the user of the folder has to check for that.
  TempDir() {
    // A folder of a fresh name, made by this call (create_directory says false for one there).
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::string candidate = testing::TempDir() + "qv-imaging-" + std::to_string(std::random_device{}());
      std::error_code ec;
      // With an error_code the call reports failure by returning false instead of throwing, so the
      // loop simply tries another name.
      if (std::filesystem::create_directory(candidate, ec)) path_ = candidate;
    }
  }
  // Nothing is removed when no folder was made.
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool HaveConvert() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

TEST(DecodeTarga, FilesWrittenByImageMagick) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // ImageMagick 6 writes its rows in memory order and only labels the origin with
  // -orient, so each variant turns the picture to match the label it is given: every
  // file then shows the source picture when read as its header says.
  struct Case {
    const char* options;
    // What the written file's header must say, compared below with its bytes 2, 16, 17 and 0. 0x28
    // is the top-left bit 0x20 plus 8 alpha bits, and 23 is the length of the comment text.
    uint8_t type, depth, descriptor, idLength;
  } cases[] = {
      {"-type TrueColor -flip -orient BottomLeft", 2, 24, 0x00, 0},
      {"-type TrueColor -orient TopLeft", 2, 24, 0x20, 0},
      {"-type TrueColor -flop -orient TopRight", 2, 24, 0x30, 0},
      {"-type TrueColor -rotate 180 -orient BottomRight", 2, 24, 0x10, 0},
      {"-type TrueColor -compress RLE -flip -orient BottomLeft", 10, 24, 0x00, 0},
      {"-type TrueColor -compress RLE -orient TopLeft", 10, 24, 0x20, 0},
      {"-type TrueColorAlpha -flip -orient BottomLeft", 2, 32, 0x08, 0},
      {"-type TrueColorAlpha -orient TopLeft", 2, 32, 0x28, 0},
      {"-type TrueColorAlpha -compress RLE -flip -orient BottomLeft", 10, 32, 0x08, 0},
      {"-type TrueColorAlpha -compress RLE -orient TopLeft", 10, 32, 0x28, 0},
      // A comment becomes the image ID, which comes between the header and the pixels.
      {"-type TrueColor -compress RLE -set comment made-by-a-paint-program -orient TopLeft", 10, 24, 0x20, 23},
      {"-type TrueColorAlpha -set comment made-by-a-paint-program -flip -orient BottomLeft", 2, 32, 0x08, 23},
  };
  const std::pair<const char*, pictures::Raster> sources[] = {{"blocky", pictures::MakeBlocky(45, 31, 7)},
                                                              {"photo", pictures::MakePhoto(64, 48, 8)}};
  for (const auto& [name, raster] : sources) {
    std::string source = dir.path() + "/" + name + ".ppm";
    ASSERT_TRUE(pictures::WriteFile(source, pictures::EncodePpm(raster)));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + c.options);
      std::string target = dir.path() + "/out.tga";
      std::string command = "convert '" + source + "' " + c.options + " '" + target + "'";
      // Every variant writes the same out.tga, so a failed convert must end the test here, or the
      // file of the variant before could be read in its place.
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      std::vector<uint8_t> file = pictures::ReadFile(target);
      // Has to come before the header bytes are looked at, as the highest index used is 17.
      ASSERT_GE(file.size(), 18u);
      // Make sure the variant really is the one meant.
      EXPECT_EQ(file[2], c.type);
      EXPECT_EQ(file[16], c.depth);
      EXPECT_EQ(file[17], c.descriptor);
      EXPECT_EQ(file[0], c.idLength);
      ImagePtr image = DecodeTarga(file);
      ASSERT_TRUE(image);
      // Both sizes are asserted because the loop below indexes the image by the raster's size and
      // would read outside a smaller one.
      ASSERT_EQ(image->width(), raster.width);
      ASSERT_EQ(image->height(), raster.height);
      for (int y = 0; y < raster.height; ++y)
        for (int x = 0; x < raster.width; ++x)
          ASSERT_EQ(image->pixels()[y * raster.width + x], pictures::WordAt(raster, x, y)) << x << "," << y;
    }
  }
}

}  // namespace
