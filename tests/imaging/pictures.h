// Seeded picture generators and libjpeg helpers shared by the imaging tests, fuzz seed
// makers and benchmarks. The same seed gives the same bytes on every machine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace pictures {

// xorshift32: small, fast and identical everywhere.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed ? seed : 0x9e3779b9u) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  uint8_t Byte() { return static_cast<uint8_t>(Next() >> 24); }

 private:
  uint32_t state_;
};

// Interleaved 8-bit samples, top row first.
struct Raster {
  int width = 0, height = 0, components = 3;
  std::vector<uint8_t> samples;
  const uint8_t* at(int x, int y) const { return &samples[(static_cast<size_t>(y) * width + x) * components]; }
};

// Something like a photograph: smooth colour fields, a few hard-edged shapes and a
// little sensor noise, so that JPEG sizes and decode times are realistic.
Raster MakePhoto(int width, int height, uint32_t seed, int components = 3);

// Flat runs and noise mixed, so that run-length coding meets every packet kind.
Raster MakeBlocky(int width, int height, uint32_t seed);

// The 0x00RRGGBB word a 3-component RGB raster holds at (x, y).
inline uint32_t WordAt(const Raster& raster, int x, int y) {
  const uint8_t* p = raster.at(x, y);
  return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

struct JpegOptions {
  int quality = 90;
  bool progressive = false;
  J_COLOR_SPACE inputSpace = JCS_RGB;       // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK
  J_COLOR_SPACE storedSpace = JCS_UNKNOWN;  // JCS_UNKNOWN keeps libjpeg's default
  bool adobeMarker = true;                  // only consulted for JCS_CMYK / JCS_YCCK
  int hSample = 2, vSample = 2;             // luma sampling: 2x2 is 4:2:0, 2x1 4:2:2, 1x1 4:4:4
  int restartRows = 0;                      // a restart marker every so many MCU rows
  bool arithmetic = false;                  // arithmetic instead of Huffman coding
};

// Compresses a raster with libjpeg's encoder into a byte vector.
std::vector<uint8_t> EncodeJpeg(const Raster& raster, const JpegOptions& options = {});

// libjpeg's own decoding of a JPEG into the given output colour space, with
// libjpeg's defaults otherwise; for files the tests made (a fatal error ends the process).
Raster DecodeWithLibjpeg(std::span<const uint8_t> file, J_COLOR_SPACE outputSpace);

// A 24-bit uncompressed, bottom-up TGA of an RGB raster.
std::vector<uint8_t> EncodeTarga(const Raster& raster);

// A binary PPM (P6) of an RGB raster, as ImageMagick reads it.
std::vector<uint8_t> EncodePpm(const Raster& raster);

bool WriteFile(const std::string& path, std::span<const uint8_t> bytes);
std::vector<uint8_t> ReadFile(const std::string& path);

}  // namespace pictures
