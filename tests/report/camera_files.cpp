/*
 * Builds photo files byte by byte in memory. A quadrant raster is laid out as stored for an
 * orientation value, and a small writer that knows both byte orders makes the TIFF block, which
 * goes into an APP1 segment of a JPEG or an eXIf chunk of a PNG. The functions share no changing
 * state. The raster and the block have to be given the same orientation, or a reader that obeys
 * the tag won't show the picture upright.
 */
#include "tests/report/camera_files.h"

#include <cstring>
#include <stdexcept>

#include <png.h>
#include <zlib.h>

namespace camera {

namespace {

class Tiff {
 public:
  explicit Tiff(bool big) : big_(big) {}
  void U16(uint32_t v) {
    if (big_)
      bytes.push_back(uint8_t(v >> 8)), bytes.push_back(uint8_t(v));
    else
      bytes.push_back(uint8_t(v)), bytes.push_back(uint8_t(v >> 8));
  }
  void U32(uint32_t v) {
    if (big_)
      U16(v >> 16), U16(v & 0xFFFF);
    else
      U16(v & 0xFFFF), U16(v >> 16);
  }
  // One IFD entry; a SHORT value sits in the first two bytes of the value field.
  void Entry(uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
    // In a big-endian block orientation 6 becomes 00 06 00 00; U32 would give 00 00 00 06, and a
    // reader of the first two bytes would see 0.
    U16(tag), U16(type), U32(count);
    if (type == 3 && count == 1)
      U16(value), U16(0);
    else
      U32(value);
  }
  std::vector<uint8_t> bytes;

 private:
  bool big_;
};

void PutBe32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> ExifBlock(int orientation, const std::string& taken, bool bigEndian) {
  Tiff t(bigEndian);
  t.bytes = bigEndian ? std::vector<uint8_t>{'M', 'M'} : std::vector<uint8_t>{'I', 'I'};
  t.U16(42);
  t.U32(8);
  const uint32_t ifd0Entries = (orientation ? 1 : 0) + (taken.empty() ? 0 : 1);
  // Offsets count from the block's first byte: 8 bytes of header, a 2-byte count, 12 per entry and
  // a 4-byte link. With both entries the EXIF IFD is at 38 and the time at 56. These sums have to
  // match what is written below.
  const uint32_t exifIfd = 8 + 2 + ifd0Entries * 12 + 4;
  const uint32_t timeAt = exifIfd + 2 + 12 + 4;
  t.U16(ifd0Entries);
  if (orientation) t.Entry(0x0112, 3, 1, static_cast<uint32_t>(orientation));
  if (!taken.empty()) t.Entry(0x8769, 4, 1, exifIfd);
  t.U32(0);
  if (!taken.empty()) {
    t.U16(1);
    // The count includes the closing zero, so a 19-character time counts 20. That is more than the
    // 4 bytes of a value field, so the field holds an offset.
    t.Entry(0x9003, 2, static_cast<uint32_t>(taken.size() + 1), timeAt);
    t.U32(0);
    t.bytes.insert(t.bytes.end(), taken.begin(), taken.end());
    t.bytes.push_back(0);
  }
  return t.bytes;
}

std::vector<uint8_t> WithExif(std::span<const uint8_t> jpeg, std::span<const uint8_t> tiff) {
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  // Counts its own two bytes and the six of the Exif name, but not the marker FF E1. It is written
  // in two bytes, so tiff may hold at most 65527.
  const size_t length = 2 + 6 + tiff.size();
  out.insert(out.end(), {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f', 0, 0});
  out.insert(out.end(), tiff.begin(), tiff.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

std::vector<uint8_t> EncodePng(const pictures::Raster& rgb, std::span<const uint8_t> alpha,
                               std::span<const uint8_t> exif) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(rgb.width);
  image.height = static_cast<png_uint_32>(rgb.height);
  image.format = alpha.empty() ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels;
  if (alpha.empty()) {
    pixels = rgb.samples;
  } else {
    for (size_t i = 0; i < static_cast<size_t>(rgb.width) * rgb.height; ++i) {
      pixels.insert(pixels.end(), rgb.samples.begin() + static_cast<long>(i * 3),
                    rgb.samples.begin() + static_cast<long>(i * 3 + 3));
      pixels.push_back(alpha[i]);
    }
  }
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
    throw std::runtime_error("png size");
  std::vector<uint8_t> png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr))
    throw std::runtime_error(image.message);
  png.resize(size);
  if (exif.empty()) return png;
  std::vector<uint8_t> chunk;
  PutBe32(chunk, static_cast<uint32_t>(exif.size()));
  chunk.insert(chunk.end(), {'e', 'X', 'I', 'f'});
  chunk.insert(chunk.end(), exif.begin(), exif.end());
  // A chunk's CRC covers its type and data but not the four length bytes in front, hence the + 4.
  PutBe32(chunk, static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4))));
  png.insert(png.begin() + 8 + 25, chunk.begin(), chunk.end());  // after the signature and IHDR
  return png;
}

pictures::Raster StoredQuadrants(int uprightWidth, int uprightHeight, int orientation) {
  // Where the upright picture's top-left, top-right and bottom-left corners are in the
  // stored one, for each orientation value (corners of the unit square, x then y).
  struct Corners {
    int tl[2], tr[2], bl[2];
  };
  static const Corners Table[9] = {
      {},
      {{0, 0}, {1, 0}, {0, 1}},  // 1: as seen
      {{1, 0}, {0, 0}, {1, 1}},  // 2: mirrored left to right
      {{1, 1}, {0, 1}, {1, 0}},  // 3: upside down
      {{0, 1}, {1, 1}, {0, 0}},  // 4: mirrored top to bottom
      {{0, 0}, {0, 1}, {1, 0}},  // 5: transposed
      {{0, 1}, {0, 0}, {1, 1}},  // 6: lying on its left side (turn clockwise to see it)
      {{1, 1}, {1, 0}, {0, 1}},  // 7: transverse
      {{1, 0}, {1, 1}, {0, 0}},  // 8: lying on its right side (turn anticlockwise)
  };
  // Orientation must be 1 to 8; the empty entry 0 just lets the value serve as the index.
  const Corners& c = Table[orientation];
  const bool turned = orientation >= 5;
  pictures::Raster r{turned ? uprightHeight : uprightWidth, turned ? uprightWidth : uprightHeight, 3, {}};
  r.samples.resize(static_cast<size_t>(r.width) * r.height * 3);
  // The upright picture's left-to-right and top-to-bottom directions as they lie in the stored
  // one; each has a single non-zero part, 1 or -1.
  const int d1[2] = {c.tr[0] - c.tl[0], c.tr[1] - c.tl[1]}, d2[2] = {c.bl[0] - c.tl[0], c.bl[1] - c.tl[1]};
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      const double sx = (x + 0.5) / r.width - c.tl[0], sy = (y + 0.5) / r.height - c.tl[1];
      // Undoes the turn: u and v are the pixel centre's place in the upright picture, from 0 to 1.
      // For orientation 6, d1 is (0, -1) and d2 is (1, 0), so the stored top-left pixel has u near
      // 1 and v near 0: green, the upright top right.
      const double u = d1[0] != 0 ? sx / d1[0] : sy / d1[1];
      const double v = d2[1] != 0 ? sy / d2[1] : sx / d2[0];
      const Colour& q = Quadrant[(u < 0.5 ? 0 : 1) + (v < 0.5 ? 0 : 2)];
      uint8_t* p = &r.samples[(static_cast<size_t>(y) * r.width + x) * 3];
      p[0] = q.r, p[1] = q.g, p[2] = q.b;
    }
  return r;
}

}  // namespace camera
