// TGA loader: true-colour files of 24 or 32 bits, uncompressed (type 2) or run-length
// encoded (type 10). Every length taken from the header is checked against the bytes
// that are there before it is used, and a picture whose data cannot fit in the file is
// refused before its image is allocated.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "archive/archive.h"
#include "common/little_endian.h"
#include "imaging/imaging.h"

namespace {

constexpr size_t kHeaderSize = 18;
constexpr uint8_t kTypeTrueColour = 2;
constexpr uint8_t kTypeTrueColourRle = 10;
constexpr uint8_t kRightToLeft = 0x10;  // descriptor bit 4
constexpr uint8_t kTopToBottom = 0x20;  // descriptor bit 5

// Stored pixels are blue, green, red (then alpha, which the picture does not use).
uint32_t PixelWord(const uint8_t* p) { return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0]; }

// Puts stored pixels, in file order, at their places in the image: the descriptor's
// origin bits say whether stored rows run up or down and stored columns left or right.
class PixelPlacer {
 public:
  PixelPlacer(ptc::Image& image, uint8_t descriptor)
      : pixels_(image.lock()),
        width_(static_cast<size_t>(image.width())),
        height_(static_cast<size_t>(image.height())),
        topDown_(descriptor & kTopToBottom),
        rightToLeft_(descriptor & kRightToLeft) {
    StartRow();
  }

  // Places count copies of one word; the caller has checked they fit in the picture.
  void Repeat(uint32_t word, size_t count) {
    while (count > 0) {
      const size_t n = std::min(count, width_ - column_);
      uint32_t* to = row_ + (rightToLeft_ ? width_ - column_ - n : column_);
      std::fill_n(to, n, word);
      count -= n;
      Advance(n);
    }
  }

  // Places count stored pixels of bytesPerPixel bytes each, a row's stretch at a time.
  void Copy(const uint8_t* source, size_t count, size_t bytesPerPixel) {
    while (count > 0) {
      const size_t n = std::min(count, width_ - column_);
      if (rightToLeft_) {
        uint32_t* to = row_ + (width_ - 1 - column_);
        for (size_t i = 0; i < n; ++i) to[-static_cast<ptrdiff_t>(i)] = PixelWord(source + i * bytesPerPixel);
      } else {
        ConvertStretch(source, row_ + column_, n, bytesPerPixel);
      }
      source += n * bytesPerPixel;
      count -= n;
      Advance(n);
    }
  }

 private:
  // Blue, green, red in memory order is the word 0x00RRGGBB once the fourth byte is
  // masked off, so a pixel is one load and one mask. The last pixel of a 24-bit stretch
  // is read byte by byte: its fourth byte may lie past the end of the file.
  static void ConvertStretch(const uint8_t* source, uint32_t* to, size_t n, size_t bytesPerPixel) {
    if (n == 0) return;
    for (size_t i = 0; i + 1 < n; ++i) {
      uint32_t word;
      std::memcpy(&word, source + i * bytesPerPixel, sizeof word);
      to[i] = word & 0x00ffffffu;
    }
    to[n - 1] = PixelWord(source + (n - 1) * bytesPerPixel);
  }

  void Advance(size_t n) {
    column_ += n;
    if (column_ == width_) {
      column_ = 0;
      ++storedRow_;
      if (storedRow_ < height_) StartRow();
    }
  }

  void StartRow() {
    size_t row = topDown_ ? storedRow_ : height_ - 1 - storedRow_;
    row_ = pixels_ + row * width_;
  }

  uint32_t* pixels_;
  size_t width_, height_;
  bool topDown_, rightToLeft_;
  size_t storedRow_ = 0, column_ = 0;
  uint32_t* row_ = nullptr;
};

// Run-length packets: a header byte whose top bit marks a run of one repeated pixel and
// whose low seven bits give the count minus one. Packets may cross row ends; a packet
// running past the end of the picture or of the file is damage.
bool DecodeRle(std::span<const uint8_t> data, size_t bytesPerPixel, size_t pixelCount, PixelPlacer& placer) {
  size_t at = 0;
  size_t left = pixelCount;
  while (left > 0) {
    if (at >= data.size()) return false;
    uint8_t header = data[at++];
    size_t count = (header & 0x7f) + 1u;
    if (count > left) return false;
    size_t bytes = header & 0x80 ? bytesPerPixel : count * bytesPerPixel;
    if (data.size() - at < bytes) return false;
    if (header & 0x80)
      placer.Repeat(PixelWord(&data[at]), count);
    else
      placer.Copy(&data[at], count, bytesPerPixel);
    at += bytes;
    left -= count;
  }
  return true;
}

}  // namespace

ImagePtr DecodeTarga(std::span<const uint8_t> file) {
  if (file.size() < kHeaderSize) return nullptr;
  const uint8_t* header = file.data();
  size_t idLength = header[0];
  uint8_t colourMapType = header[1];
  uint8_t imageType = header[2];
  size_t colourMapLength = GetLE16(header + 5);
  size_t colourMapEntryBits = header[7];
  size_t width = GetLE16(header + 12);
  size_t height = GetLE16(header + 14);
  unsigned depth = header[16];
  uint8_t descriptor = header[17];

  if (depth != 24 && depth != 32) return nullptr;
  if (imageType != kTypeTrueColour && imageType != kTypeTrueColourRle) return nullptr;
  if (width == 0 || height == 0) return nullptr;

  // The image ID and a colour map (allowed, and unused, in a true-colour file) come
  // between the header and the pixels.
  size_t offset = kHeaderSize + idLength;
  if (colourMapType == 1) offset += colourMapLength * ((colourMapEntryBits + 7) / 8);
  if (offset > file.size()) return nullptr;
  std::span<const uint8_t> data = file.subspan(offset);

  size_t bytesPerPixel = depth / 8;
  size_t pixelCount = width * height;  // at most 65535 * 65535, fits size_t
  if (imageType == kTypeTrueColour) {
    if (data.size() / bytesPerPixel < pixelCount) return nullptr;
  } else {
    // Each packet covers at most 128 pixels with at least one header and one pixel.
    size_t fewestPackets = (pixelCount + 127) / 128;
    if (data.size() / (1 + bytesPerPixel) < fewestPackets) return nullptr;
  }

  // The checks above bound the picture by the file's length, but an RLE file of 15 MB can
  // still claim gigabytes of pixels: when the machine cannot give that much, there is no
  // image, as for any other picture that cannot be shown.
  std::unique_ptr<ptc::Image> image;
  try {
    image = std::make_unique<ptc::Image>(static_cast<int>(width), static_cast<int>(height), ptc::Image::Unfilled{});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  PixelPlacer placer(*image, descriptor);
  if (imageType == kTypeTrueColour) {
    placer.Copy(data.data(), pixelCount, bytesPerPixel);
  } else if (!DecodeRle(data, bytesPerPixel, pixelCount, placer)) {
    return nullptr;
  }
  image->unlock();
  return image;
}

ImagePtr LoadTarga(const ContentSource& source, const char* name, std::string* why) {
  const LoadResult file = source.Load(name, kPictureFileMaxBytes);
  if (!file) {
    if (why) *why = file.reason;
    return nullptr;
  }
  ImagePtr image = DecodeTarga(file.file.bytes());
  if (!image && why) *why = "not a readable TGA picture";
  return image;
}

ImagePtr LoadTarga(const char* name) { return LoadTarga(DefaultContentSource(), name); }
