// The one JPEG encoder: pictures and plain samples in, libjpeg's file out, the options
// landing in the file's headers, and refusals coming back as empty bytes with a reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "imaging/imaging.h"
#include "tests/imaging/pictures.h"

namespace {

// Packs the raster into an image's words, so that one picture can reach the encoder both as an
// image and as plain samples.
ptc::Image ImageOf(const pictures::Raster& raster) {
  ptc::Image image(raster.width, raster.height);
  for (int y = 0; y < raster.height; ++y)
    for (int x = 0; x < raster.width; ++x)
      image.pixels()[static_cast<size_t>(y) * raster.width + x] = pictures::WordAt(raster, x, y);
  return image;
}

// What the file's headers say, as libjpeg reads them.
struct Header {
  int width, height, components, colorSpace;
  int hSample, vSample;  // of the first component
  bool progressive, arithmetic;
  // The APP1 payload without its marker and length bytes; empty when the file has no such segment.
  std::vector<uint8_t> app1;
};
// Parses the headers only and decodes no pixels. The standard error manager ends the process on a
// fatal error, so the file must be a readable JPEG.
Header ReadHeader(const std::vector<uint8_t>& file) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  // The error manager has to be in place before the decompressor is created, because creation
  // itself can report errors through it.
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  // libjpeg drops APP1 segments unless told to keep them before the header is read; 0xFFFF is
  // large enough for the longest segment.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  Header h{static_cast<int>(cinfo.image_width),
           static_cast<int>(cinfo.image_height),
           cinfo.num_components,
           cinfo.jpeg_color_space,
           cinfo.comp_info[0].h_samp_factor,
           cinfo.comp_info[0].v_samp_factor,
           cinfo.progressive_mode != 0,
           cinfo.arith_code != 0,
           {}};
  // The marker list belongs to cinfo, so its bytes are copied out before the destroy call frees
  // them.
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1) h.app1.assign(m->data, m->data + m->data_length);
  jpeg_destroy_decompress(&cinfo);
  return h;
}

}  // namespace

TEST(EncodeJpeg, APictureComesBackAsItWasWithinTheQualitysError) {
  // Words in memory are read by libjpeg as they lie: a channel taken for another would
  // show at once in this colourful picture.
  const pictures::Raster raster = pictures::MakePhoto(97, 61, 8);
  // High quality and full-resolution chroma leave only small quantisation and rounding errors,
  // which allows the tight limit below.
  JpegEncoding fine;
  fine.quality = 98;
  fine.hSample = fine.vSample = 1;
  const std::vector<uint8_t> file = EncodeJpeg(ImageOf(raster), fine);
  ImagePtr back = DecodeJpeg(file);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->width(), 97);
  ASSERT_EQ(back->height(), 61);
  double squares = 0;
  for (int y = 0; y < 61; ++y)
    for (int x = 0; x < 97; ++x)
      for (int shift : {16, 8, 0}) {
        // The shift binds tighter than the mask: 0x102030 >> 8 & 255 is 0x20. Both channels become
        // int before the subtraction, so a negative difference does not wrap.
        const int d = static_cast<int>(back->pixels()[y * 97 + x] >> shift & 255) -
                      static_cast<int>(pictures::WordAt(raster, x, y) >> shift & 255);
        squares += d * d;
      }
  // The mean squared error over 17751 samples; 6.0 corresponds to a typical error of about 2.4
  // levels.
  EXPECT_LT(squares / (97 * 61 * 3), 6.0);
  // The same picture given as RGB samples makes the same file, byte for byte.
  EXPECT_EQ(file, EncodeJpeg(raster.samples, 97, 61, 3, fine));
}

TEST(EncodeJpeg, TheOptionsLandInTheFile) {
  const pictures::Raster colour = pictures::MakePhoto(40, 24, 3);
  const pictures::Raster grey = pictures::MakePhoto(40, 24, 3, 1);
  // The whole APP1 payload: the Exif label, a little-endian TIFF header pointing to offset 8, and
  // there a directory with zero entries.
  const std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
  JpegEncoding plain, full, progressive, tagged, arithmetic;
  full.hSample = full.vSample = 1;
  full.optimizeCoding = true;
  progressive.progressive = true;
  // Halving chroma horizontally only is 4:2:2, which the file records as factors 2 and 1 for the
  // first component.
  progressive.hSample = 2, progressive.vSample = 1;
  tagged.exif = exif;
  arithmetic.arithmetic = true;
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int components, colorSpace, hSample, vSample;
    bool progressive, arithmetic, exif;
  } cases[] = {
      {"defaults: 4:2:0 baseline", EncodeJpeg(ImageOf(colour), plain), 3, JCS_YCbCr, 2, 2, false, false, false},
      {"4:4:4", EncodeJpeg(ImageOf(colour), full), 3, JCS_YCbCr, 1, 1, false, false, false},
      {"progressive 4:2:2", EncodeJpeg(colour.samples, 40, 24, 3, progressive), 3, JCS_YCbCr, 2, 1, true, false, false},
      {"with an EXIF block", EncodeJpeg(ImageOf(colour), tagged), 3, JCS_YCbCr, 2, 2, false, false, true},
      {"arithmetic coding", EncodeJpeg(colour.samples, 40, 24, 3, arithmetic), 3, JCS_YCbCr, 2, 2, false, true, false},
      {"grey samples", EncodeJpeg(grey.samples, 40, 24, 1, plain), 1, JCS_GRAYSCALE, 1, 1, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Must stop the test here, since ReadHeader would end the process on an empty file.
    ASSERT_FALSE(c.file.empty());
    const Header h = ReadHeader(c.file);
    EXPECT_EQ(h.width, 40);
    EXPECT_EQ(h.height, 24);
    EXPECT_EQ(h.components, c.components);
    EXPECT_EQ(h.colorSpace, c.colorSpace);
    // The grey case expects 1x1 from the same options that give 2x2 in colour, as it has no chroma
    // to subsample.
    EXPECT_EQ(h.hSample, c.hSample);
    EXPECT_EQ(h.vSample, c.vSample);
    EXPECT_EQ(h.progressive, c.progressive);
    EXPECT_EQ(h.arithmetic, c.arithmetic);
    if (c.exif)
      EXPECT_EQ(h.app1, exif);
    else
      EXPECT_TRUE(h.app1.empty());
    EXPECT_TRUE(DecodeJpeg(c.file)) << "the program reads it";
  }
}

TEST(EncodeJpeg, WhatLibjpegCannotWriteGivesNoBytesAndAReason) {
  // Exactly enough for 16x16 RGB, 768 bytes, so one more row (816 bytes) is already too many.
  const std::vector<uint8_t> samples(3 * 16 * 16, 128);
  // Holds all 70000 pixels of the wide case, so the width is the only thing wrong with it.
  const std::vector<uint8_t> big(3 * 70000, 128);
  JpegEncoding plain, badSpace;
  badSpace.inputSpace = JCS_CMYK;  // four samples a pixel, given three
  struct Case {
    const char* what;
    // A callable lets the sample and image overloads share one table, and delays each call until
    // the loop supplies its error string.
    std::function<std::vector<uint8_t>(std::string*)> encode;
  } cases[] = {
      {"no rows", [&](std::string* e) { return EncodeJpeg(samples, 16, 0, 3, plain, e); }},
      {"wider than a JPEG can be", [&](std::string* e) { return EncodeJpeg(big, 70000, 1, 3, plain, e); }},
      {"fewer samples than the size needs", [&](std::string* e) { return EncodeJpeg(samples, 16, 17, 3, plain, e); }},
      {"a colour space of other components",
       [&](std::string* e) { return EncodeJpeg(samples, 16, 16, 3, badSpace, e); }},
      {"an empty picture", [&](std::string* e) { return EncodeJpeg(ptc::Image(0, 0), plain, e); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh for each case, so that a reason left by an earlier refusal cannot satisfy the check.
    std::string error;
    EXPECT_TRUE(c.encode(&error).empty());
    EXPECT_FALSE(error.empty());
  }
}
