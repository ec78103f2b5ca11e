/*
 * Turns finished canvases and sample buffers into complete file images in memory; writing them to
 * disk is left to the caller. The TGA and WAVE writers build their headers byte by byte through
 * the little-endian helpers, while JPEG hands the pixels to the imaging library and turns its
 * failure into an exception.
 */
#include "tools/content/encoders.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "common/little_endian.h"
#include "imaging/imaging.h"

Bytes EncodeTarga(const Canvas& c) {
  Bytes b;
  b.reserve(18 + static_cast<size_t>(c.width()) * c.height() * 3);
  b.push_back(0);                              // no image ID
  b.push_back(0);                              // no colour map
  b.push_back(2);                              // uncompressed true colour
  for (int i = 0; i < 5; ++i) b.push_back(0);  // colour-map fields: none
  AppendLE16(b, 0), AppendLE16(b, 0);          // origin
  AppendLE16(b, static_cast<unsigned>(c.width())), AppendLE16(b, static_cast<unsigned>(c.height()));
  b.push_back(24);
  b.push_back(0);  // descriptor: bottom-left origin, no alpha bits
  // The descriptor promises a bottom-left origin, so the canvas's last row goes out first, each
  // pixel as blue, green, red.
  for (int y = c.height() - 1; y >= 0; --y)
    for (int x = 0; x < c.width(); ++x) {
      Rgb p = c.get(x, y);
      b.push_back(p.b), b.push_back(p.g), b.push_back(p.r);
    }
  return b;
}

Bytes EncodeJpeg(const Canvas& c, const JpegOptions& o) {
  JpegEncoding encoding;
  encoding.quality = o.quality;
  encoding.progressive = o.progressive;
  // Grey takes precedence: with a single channel there is no chroma to sample, so fullChroma is
  // then ignored.
  if (o.fullChroma && !o.grey) encoding.hSample = encoding.vSample = 1, encoding.optimizeCoding = true;
  std::string error;
  Bytes jpeg;
  if (o.grey) {
    // The generator's own grey (integer weights), so the bytes do not depend on libjpeg's.
    Bytes samples;
    samples.reserve(static_cast<size_t>(c.width()) * c.height());
    const uint32_t* words = c.image().pixels();
    for (size_t i = 0, n = static_cast<size_t>(c.width()) * c.height(); i < n; ++i) {
      const Rgb p = RgbOf(words[i]);
      // The weights add up to 256, so the shift keeps the full range: white gives 255 * 256 >> 8 =
      // 255.
      samples.push_back(static_cast<uint8_t>((p.r * 77 + p.g * 150 + p.b * 29) >> 8));
    }
    jpeg = ::EncodeJpeg(samples, c.width(), c.height(), 1, encoding, &error);
  } else {
    jpeg = ::EncodeJpeg(c.image(), encoding, &error);
  }
  if (jpeg.empty())
    throw std::runtime_error("JPEG of " + std::to_string(c.width()) + "x" + std::to_string(c.height()) + ": " + error);
  return jpeg;
}

Bytes EncodeWave(std::span<const int16_t> samples, int rate) {
  Bytes b;
  uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for
  // the data header make 36.
  AppendLE32(b, 36 + dataBytes);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  AppendLE32(b, 16);
  AppendLE16(b, 1);  // PCM
  AppendLE16(b, 1);  // mono
  AppendLE32(b, static_cast<uint32_t>(rate));
  AppendLE32(b, static_cast<uint32_t>(rate) * 2);
  AppendLE16(b, 2);
  AppendLE16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  AppendLE32(b, dataBytes);
  for (int16_t s : samples) AppendLE16(b, static_cast<uint16_t>(s));
  return b;
}
