#include "tools/content/encoders.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

#include "common/little_endian.h"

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
  for (int y = c.height() - 1; y >= 0; --y)
    for (int x = 0; x < c.width(); ++x) {
      Rgb p = c.at(x, y);
      b.push_back(p.b), b.push_back(p.g), b.push_back(p.r);
    }
  return b;
}

Bytes EncodeJpeg(const Canvas& c, const JpegOptions& o) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);  // errors here are programming faults: libjpeg exits
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = static_cast<JDIMENSION>(c.width());
  cinfo.image_height = static_cast<JDIMENSION>(c.height());
  cinfo.input_components = o.grey ? 1 : 3;
  cinfo.in_color_space = o.grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  cinfo.dct_method = JDCT_ISLOW;  // the integer DCT: the same bytes on every machine
  jpeg_set_quality(&cinfo, o.quality, TRUE);
  if (o.fullChroma && !o.grey) {
    for (int i = 0; i < cinfo.num_components; ++i)
      cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    cinfo.optimize_coding = TRUE;
  }
  if (o.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(c.width()) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < c.width(); ++x) {
      Rgb p = c.at(x, y);
      if (o.grey) {
        row[x] = static_cast<uint8_t>((p.r * 77 + p.g * 150 + p.b * 29) >> 8);
      } else {
        row[x * size_t{3}] = p.r, row[x * size_t{3} + 1] = p.g, row[x * size_t{3} + 2] = p.b;
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes result(out, out + outSize);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return result;
}

Bytes EncodeWave(std::span<const int16_t> samples, int rate) {
  Bytes b;
  uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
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
