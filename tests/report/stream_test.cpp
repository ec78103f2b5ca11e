// Photos made without holding a picture whole: the decoder's rows, the resampling fed a row
// at a time and the encoder fed a row at a time each give what their whole-picture forms
// give, and a photo made that way has the same large copy and gallery picture, byte for
// byte, as the whole-picture steps make of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "tests/imaging/pictures.h"
#include "tests/report/camera_files.h"
#include "tools/report/report.h"

namespace {

ptc::Image PhotoImage(int width, int height, uint32_t seed) {
  const pictures::Raster r = pictures::MakePhoto(width, height, seed);
  ptc::Image image(width, height, ptc::Image::Unfilled{});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.pixels()[static_cast<size_t>(y) * width + x] = pictures::WordAt(r, x, y);
  return image;
}

bool SamePixels(const ptc::Image& a, const ptc::Image& b) {
  return a.width() == b.width() && a.height() == b.height() &&
         std::equal(a.pixels(), a.pixels() + static_cast<size_t>(a.width()) * a.height(), b.pixels());
}

// The whole-picture gallery step: halved by 2x2 averages while at least four times the
// target each way, resampled, sharpened after a reduction of two or more, encoded.
Bytes GalleryTheWholeWay(const ptc::Image& upright, PhotoSize target) {
  ptc::Image from(upright.width(), upright.height(), ptc::Image::Unfilled{});
  std::copy(upright.pixels(), upright.pixels() + static_cast<size_t>(upright.width()) * upright.height(), from.pixels());
  while (from.width() >= 4 * target.width && from.height() >= 4 * target.height) {
    ptc::Image half(from.width() / 2, from.height() / 2, ptc::Image::Unfilled{});
    for (int y = 0; y < half.height(); ++y)
      for (int x = 0; x < half.width(); ++x) {
        const uint32_t* a = from.pixels() + static_cast<size_t>(2 * y) * from.width() + 2 * x;
        const uint32_t* b = a + from.width();
        uint32_t word = 0;
        for (int shift : {16, 8, 0})
          word |= (((a[0] >> shift & 255u) + (a[1] >> shift & 255u) + (b[0] >> shift & 255u) +
                    (b[1] >> shift & 255u) + 2) / 4) << shift;
        half.pixels()[static_cast<size_t>(y) * half.width() + x] = word;
      }
    from = std::move(half);
  }
  ptc::Image small = Resample(from, 0, 0, from.width(), from.height(), target.width, target.height);
  if (static_cast<double>(std::max(upright.width(), upright.height())) / std::max(target.width, target.height) >= 2.0)
    Sharpen(small, 0.1);
  JpegEncoding encoding;
  encoding.quality = PhotoQuality;
  encoding.hSample = encoding.vSample = 1;
  encoding.optimizeCoding = true;
  return EncodeJpeg(small, encoding);
}

}  // namespace

TEST(StreamedPhotos, TheResamplingFedRowByRowGivesTheWholeResamplingsPixels) {
  struct Case {
    int fromWidth, fromHeight, width, height;
  } cases[] = {
      {3000, 2250, 2560, 1920},  // a 4000x3000 photo decoded at 3/4, to its large copy
      {2560, 1920, 512, 384},    // a large copy to its gallery picture
      {1280, 960, 512, 384},     // the same halved first
      {160, 120, 512, 384},      // enlarged
      {640, 480, 640, 480},      // the same size
      {7, 5, 3, 2},              // odd and tiny
      {1, 1, 5, 4},
      {3, 1000, 2, 7},  // a strip, reduced a hundredfold down
      {1000, 3, 7, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fromWidth) + "x" + std::to_string(c.fromHeight) + " to " + std::to_string(c.width) +
                 "x" + std::to_string(c.height));
    const ptc::Image source = PhotoImage(c.fromWidth, c.fromHeight, static_cast<uint32_t>(c.width * 7 + c.height));
    const ptc::Image whole = Resample(source, 0, 0, c.fromWidth, c.fromHeight, c.width, c.height);
    StreamResampler kept(c.fromWidth, c.fromHeight, c.width, c.height);
    struct Seen {
      ptc::Image rows;
      int next = 0;
      bool inOrder = true;
    } seen{ptc::Image(c.width, c.height, ptc::Image::Unfilled{})};
    StreamResampler sunk(
        c.fromWidth, c.fromHeight, c.width, c.height,
        [](int y, const uint32_t* row, void* context) {
          auto& s = *static_cast<Seen*>(context);
          s.inOrder &= y == s.next++;
          if (y < s.rows.height()) std::copy(row, row + s.rows.width(), s.rows.pixels() + size_t(y) * s.rows.width());
        },
        &seen);
    for (int y = 0; y < c.fromHeight; ++y) {
      EXPECT_FALSE(kept.Done()) << "done before its last rows came, at row " << y;
      kept.Push(y, source.pixels() + static_cast<size_t>(y) * c.fromWidth);
      sunk.Push(y, source.pixels() + static_cast<size_t>(y) * c.fromWidth);
    }
    EXPECT_TRUE(kept.Done() && sunk.Done());
    EXPECT_TRUE(SamePixels(kept.Take(), whole));
    EXPECT_TRUE(seen.inOrder);
    EXPECT_EQ(seen.next, c.height) << "each row handed over once";
    EXPECT_TRUE(SamePixels(seen.rows, whole));
  }
}

TEST(StreamedPhotos, TheEncoderFedRowByRowGivesTheWholeEncodersBytes) {
  const ptc::Image picture = PhotoImage(333, 201, 5);
  const Bytes exif = ExifWithCaptureTime("2026:06:05 21:30:00");
  struct Case {
    const char* what;
    int quality, h, v;
    bool optimize;
  } cases[] = {{"4:2:0 with EXIF", 90, 2, 2, false}, {"4:4:4, optimised", 92, 1, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JpegEncoding encoding;
    encoding.quality = c.quality;
    encoding.hSample = c.h, encoding.vSample = c.v;
    encoding.optimizeCoding = c.optimize;
    encoding.exif = exif;
    JpegRowEncoder rows(picture.width(), picture.height(), encoding);
    for (int y = 0; y < picture.height(); ++y)
      ASSERT_TRUE(rows.WriteRow(picture.pixels() + static_cast<size_t>(y) * picture.width()));
    EXPECT_FALSE(rows.WriteRow(picture.pixels())) << "a row past the picture's last";
    const Bytes bytes = rows.Finish();
    EXPECT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == EncodeJpeg(picture, encoding));
  }
  // Fewer rows than the picture has, or a size no JPEG has: no bytes, and why.
  JpegRowEncoder shortOf(picture.width(), picture.height(), {});
  for (int y = 0; y < 10; ++y) shortOf.WriteRow(picture.pixels() + static_cast<size_t>(y) * picture.width());
  std::string why;
  EXPECT_TRUE(shortOf.Finish(&why).empty());
  EXPECT_NE(why.find("fewer rows"), std::string::npos) << why;
  JpegRowEncoder none(0, 10, {});
  EXPECT_FALSE(none.WriteRow(picture.pixels()));
  why.clear();
  EXPECT_TRUE(none.Finish(&why).empty());
  EXPECT_NE(why.find("1 to 65500"), std::string::npos) << why;
}

TEST(StreamedPhotos, TheDecodersRowsAreTheDecodedPicturesRows) {
  const pictures::Raster photo = pictures::MakePhoto(301, 197, 11);
  pictures::Raster grey{301, 197, 1, {}};
  for (size_t i = 0; i < photo.samples.size(); i += 3) grey.samples.push_back(photo.samples[i + 1]);
  pictures::JpegOptions progressive, greyOptions;
  progressive.progressive = true;
  greyOptions.inputSpace = JCS_GRAYSCALE;
  struct Case {
    const char* what;
    Bytes file;
    int eighths;
  } cases[] = {{"baseline, whole", pictures::EncodeJpeg(photo), 8},
               {"baseline at 3/8", pictures::EncodeJpeg(photo), 3},
               {"progressive at 1/2", pictures::EncodeJpeg(photo, progressive), 4},
               {"grey", pictures::EncodeJpeg(grey, greyOptions), 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JpegRequest whole;
    whole.chooseEighths = [](int, int, const void* e) { return *static_cast<const int*>(e); };
    whole.context = &c.eighths;
    const JpegResult expected = DecodeJpeg(c.file, whole);
    ASSERT_TRUE(expected.image);
    struct Got {
      ptc::Image rows;
      int next = 0;
    } got{ptc::Image(expected.image->width(), expected.image->height(), ptc::Image::Unfilled{})};
    JpegRequest streamed = whole;
    streamed.sinkContext = &got;
    streamed.rowSink = [](int y, const uint32_t* row, int width, void* context) {
      auto& g = *static_cast<Got*>(context);
      if (y == g.next++ && width == g.rows.width() && y < g.rows.height())
        std::copy(row, row + width, g.rows.pixels() + static_cast<size_t>(y) * width);
    };
    const JpegResult result = DecodeJpeg(c.file, streamed);
    EXPECT_TRUE(result.rowsDelivered) << result.error;
    EXPECT_FALSE(result.image) << "no picture is made when the rows go to a sink";
    EXPECT_EQ(got.next, expected.image->height());
    EXPECT_TRUE(SamePixels(got.rows, *expected.image));
  }
  // A file cut short: the rows that came, and no claim that all did.
  Bytes cut = pictures::EncodeJpeg(photo);
  cut.resize(cut.size() / 2);
  JpegRequest streamed;
  int rows = 0;
  streamed.sinkContext = &rows;
  streamed.rowSink = [](int, const uint32_t*, int, void* context) { ++*static_cast<int*>(context); };
  const JpegResult result = DecodeJpeg(cut, streamed);
  EXPECT_TRUE(result.endedEarly);
}

// A camera photo made the streamed way has the bytes the whole-picture steps give: decoded
// at the same eighths, resampled to the large copy, encoded with its capture time; the
// gallery picture made from that copy.
TEST(StreamedPhotos, APhotoMadeRowByRowHasTheWholeStepsBytes) {
  struct Case {
    int width, height;
  } cases[] = {{4000, 3000}, {2600, 1000}, {3000, 4000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string taken = "2026:06:05 21:30:00";
    const Bytes file = camera::WithExif(pictures::EncodeJpeg(pictures::MakePhoto(c.width, c.height, 3)),
                                        camera::ExifBlock(1, taken));
    const PreparedPhoto photo = PreparePhoto(file, ListedRequest, nullptr);
    ASSERT_TRUE(photo.error.empty()) << photo.error;
    ASSERT_FALSE(photo.fullViewIsFile);

    JpegRequest whole;
    whole.chooseEighths = [](int, int, const void* e) { return *static_cast<const int*>(e); };
    whole.context = &photo.decodeEighths;
    const JpegResult decoded = DecodeJpeg(file, whole);
    ASSERT_TRUE(decoded.image);
    const ptc::Image full = Resample(*decoded.image, 0, 0, decoded.image->width(), decoded.image->height(),
                                     photo.fullViewSize.width, photo.fullViewSize.height);
    const Bytes exif = ExifWithCaptureTime(taken);
    JpegEncoding encoding;
    encoding.quality = FullViewJpegQuality;
    encoding.exif = exif;
    EXPECT_TRUE(photo.fullView == EncodeJpeg(full, encoding)) << "the large copy";
    EXPECT_TRUE(photo.gallery == GalleryTheWholeWay(full, photo.gallerySize)) << "the gallery picture";
  }
}

// A photo whose file ends part way through its picture is refused as damaged, the
// streamed way as the whole way.
TEST(StreamedPhotos, APhotoCutShortIsRefusedAsDamaged) {
  Bytes file = pictures::EncodeJpeg(pictures::MakePhoto(4000, 3000, 8));
  file.resize(file.size() * 2 / 3);
  const PreparedPhoto photo = PreparePhoto(file, ListedRequest, nullptr);
  EXPECT_TRUE(photo.gallery.empty());
  EXPECT_NE(photo.error.find("damaged JPEG"), std::string::npos) << photo.error;
}
