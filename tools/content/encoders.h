// File writers of the generator: TGA (type 2, 24-bit, bottom-up), JPEG through libjpeg
// (baseline or progressive, colour or grey) and RIFF WAVE (PCM 16-bit mono).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tools/content/canvas.h"

using Bytes = std::vector<uint8_t>;

Bytes EncodeTarga(const Canvas& c);

struct JpegOptions {
  int quality = 88;
  bool progressive = false;
  bool grey = false;
  bool fullChroma = false;  // 4:4:4 instead of 4:2:0, with optimised Huffman tables
};
Bytes EncodeJpeg(const Canvas& c, const JpegOptions& options);

Bytes EncodeWave(std::span<const int16_t> samples, int rate);
