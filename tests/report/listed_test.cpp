// Photos for a gallery of any size: the gallery picture's size for every shape, the large
// copy for the full view (upright, within 2560 pixels, the capture time kept, the file's
// own bytes when it is already all that), the entry names, and the log in gallery order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "tests/report/camera_files.h"
#include "tools/report/report.h"

namespace {

using camera::Quadrant;

std::vector<uint8_t> CameraJpeg(int uprightWidth, int uprightHeight, int orientation, const std::string& taken) {
  pictures::JpegOptions o;
  o.quality = 95;
  return camera::WithExif(pictures::EncodeJpeg(camera::StoredQuadrants(uprightWidth, uprightHeight, orientation), o),
                          camera::ExifBlock(orientation, taken));
}

::testing::AssertionResult Near(const ptc::Image& image, double fx, double fy, camera::Colour c) {
  const int x = static_cast<int>(fx * image.width()), y = static_cast<int>(fy * image.height());
  const uint32_t w = image.pixels()[static_cast<size_t>(y) * image.width() + x];
  const int r = static_cast<int>(w >> 16 & 255), g = static_cast<int>(w >> 8 & 255), b = static_cast<int>(w & 255);
  if (std::abs(r - c.r) <= 24 && std::abs(g - c.g) <= 24 && std::abs(b - c.b) <= 24)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "at " << fx << "," << fy << ": " << r << "," << g << "," << b;
}

// Upright, and whole: the quadrants meet in the middle, and the bottom rows are the
// quadrant colours (no caption strip drawn in, no band).
void ExpectUprightAndWhole(const ptc::Image& image) {
  EXPECT_TRUE(Near(image, 0.25, 0.25, Quadrant[0])) << "top left";
  EXPECT_TRUE(Near(image, 0.75, 0.25, Quadrant[1])) << "top right";
  EXPECT_TRUE(Near(image, 0.25, 0.75, Quadrant[2])) << "bottom left";
  EXPECT_TRUE(Near(image, 0.75, 0.98, Quadrant[3])) << "bottom right, at the foot";
  EXPECT_TRUE(Near(image, 0.02, 0.02, Quadrant[0])) << "the corner is there: nothing cut";
}

// A listed gallery centres a picture in the band above its caption line: a gallery picture
// fits within 512 wide and the band's height, touching one of the two.
bool FitsItsArea(PhotoSize s) {
  return s.width >= 1 && s.width <= 512 && s.height >= 1 && s.height <= facts::ListedBandHeight &&
         (s.width == 512 || s.height == facts::ListedBandHeight);
}

}  // namespace

TEST(ListedPhotos, TheGalleryPictureIsWholeWithinTheBandAndAsLargeAsItsShapeAllows) {
  struct Case {
    int width, height;
    PhotoSize want;
  } cases[] = {
      {4000, 3000, {512, 384}},  // a camera's 4:3: the one-to-one area, filled
      {5312, 2988, {512, 288}},  // 16:9: whole, not cut to 4:3
      {6000, 4000, {512, 341}},  // 3:2
      {8000, 2000, {512, 128}},  // a panorama
      {4001, 3000, {512, 384}},  // a hair wider than 4:3
      {3999, 3000, {512, 384}},  // within a pixel of 4:3
      {3900, 3000, {512, 394}},  // a little narrower than 4:3: as wide as 4:3, a little taller
      {1600, 1203, {512, 385}},
      {3000, 3000, {422, 422}},  // square: the band's height
      {3000, 4000, {317, 422}},  // a portrait
      {2268, 4032, {237, 422}},  // a phone's tall portrait
      {1000, 8000, {53, 422}},   // a tall strip
      {160, 120, {512, 384}},    // a small photo grows to its area
      {1, 1, {422, 422}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const PhotoSize s = FitGallery(c.width, c.height);
    EXPECT_EQ(s.width, c.want.width);
    EXPECT_EQ(s.height, c.want.height);
    EXPECT_TRUE(FitsItsArea(s));
  }
  // Every shape from a thin strip to a wide panorama lands in the area of its width.
  for (int w = 1; w <= 5000; w += 37)
    for (int h : {1, 7, 300, 384, 450, 1000, 3000, 5000}) EXPECT_TRUE(FitsItsArea(FitGallery(w, h))) << w << "x" << h;
}

TEST(ListedPhotos, TheFullViewKeepsTheLongSideWithin2560) {
  struct Case {
    int width, height;
    PhotoSize want;
  } cases[] = {
      {4000, 3000, {2560, 1920}}, {3024, 4032, {1920, 2560}}, {5312, 2988, {2560, 1440}},
      {2560, 1000, {2560, 1000}}, {1200, 900, {1200, 900}},   {20000, 100, {2560, 13}},
  };
  for (const Case& c : cases) {
    const PhotoSize s = FitFullView(c.width, c.height);
    EXPECT_EQ(s.width, c.want.width) << c.width << "x" << c.height;
    EXPECT_EQ(s.height, c.want.height) << c.width << "x" << c.height;
  }
}

TEST(ListedPhotos, EachPhotoGivesAGalleryPictureAndAnUprightLargeCopy) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    PhotoSize gallery, fullView;
    bool fileIsFullView;
    std::string taken;
  } cases[] = {
      {"a phone's portrait stored turned (EXIF 6)",
       CameraJpeg(600, 800, 6, "1999:08:14 23:41:05"),
       {317, 422},
       {600, 800},
       false,
       "1999:08:14 23:41:05"},
      {"stored upside down (EXIF 3)",
       CameraJpeg(800, 600, 3, "1999:08:13 10:00:00"),
       {512, 384},
       {800, 600},
       false,
       "1999:08:13 10:00:00"},
      {"larger than the full view",
       CameraJpeg(3000, 2000, 1, "1999:08:15 09:30:00"),
       {512, 341},
       {2560, 1707},
       false,
       "1999:08:15 09:30:00"},
      {"upright and within 2560: its own copy",
       CameraJpeg(1600, 900, 1, "1999:08:14 12:00:00"),
       {512, 288},
       {1600, 900},
       true,
       "1999:08:14 12:00:00"},
      {"a PNG screenshot", camera::EncodePng(camera::StoredQuadrants(300, 200, 1)), {512, 341}, {300, 200}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PreparedPhoto p = PreparePhoto(c.file, ListedRequest, nullptr);
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.fullViewIsFile, c.fileIsFullView);
    EXPECT_EQ(p.fullView.empty(), c.fileIsFullView);
    ImagePtr gallery = DecodeJpeg(p.gallery);
    ASSERT_TRUE(gallery);
    EXPECT_EQ(gallery->width(), c.gallery.width);
    EXPECT_EQ(gallery->height(), c.gallery.height);
    ExpectUprightAndWhole(*gallery);

    const std::vector<uint8_t>& fullBytes = c.fileIsFullView ? c.file : p.fullView;
    ImagePtr full = DecodeJpeg(fullBytes);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width(), c.fullView.width);
    EXPECT_EQ(full->height(), c.fullView.height);
    ExpectUprightAndWhole(*full);
    // What a photo viewer reads from the copy: upright as stored, and taken when it was.
    const PhotoFacts facts = ReadPhotoFacts(fullBytes);
    EXPECT_EQ(facts.orientation, 1);
    EXPECT_EQ(facts.taken, c.taken);
  }
}

TEST(ListedPhotos, DecodedInTheDctAtTheLeastSizeThatCoversTheLargerPicture) {
  // The decoder reduces in eighths; the least that still covers the picture to be made
  // leaves the resampling a short step, and never an enlargement.
  struct Case {
    int width, height, orientation;
    int eighths;
  } cases[] = {
      {4000, 3000, 1, 6},  // 5/8 is 2500 wide, short of 2560
      {4000, 3000, 6, 6},  // stored turned: the same, across the other side
      {3000, 2000, 1, 7},  // 2625x1750 for 2560x1707
      {2800, 2100, 1, 8},  // 7/8 is 2450: decoded whole
      {1600, 900, 1, 4},   // its own large copy: only the gallery's 768x432 with the margin
      {600, 800, 6, 8},    // a small photo turned: its copy at its own size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " EXIF " + std::to_string(c.orientation));
    const bool turned = c.orientation >= 5;
    PreparedPhoto p = PreparePhoto(
        CameraJpeg(turned ? c.height : c.width, turned ? c.width : c.height, c.orientation, "1999:08:14 12:00:00"),
        ListedRequest, nullptr);
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.decodeEighths, c.eighths);
    EXPECT_TRUE(p.warnings.empty()) << p.warnings.front();
    if (p.fullViewIsFile) continue;
    ImagePtr full = DecodeJpeg(p.fullView);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width(), p.fullViewSize.width);
    EXPECT_EQ(full->height(), p.fullViewSize.height);
    ExpectUprightAndWhole(*full);
  }
}

TEST(ListedPhotos, DamagedAndForeignFilesAreRefusedWithAReason) {
  std::vector<uint8_t> whole = CameraJpeg(800, 600, 1, "");
  std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
  EXPECT_NE(PreparePhoto(cut, ListedRequest, nullptr).error.find("the file ends before the picture does"),
            std::string::npos);
  const std::vector<uint8_t> heic = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0};
  EXPECT_NE(PreparePhoto(heic, ListedRequest, nullptr).error.find("HEIF/HEIC"), std::string::npos);
  EXPECT_EQ(PreparePhoto({}, ListedRequest, nullptr).error, "the file is empty");
  // A header that claims more pixels than any photo has is refused before the memory is asked for.
  std::vector<uint8_t> huge = whole;
  for (size_t i = 2; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 7] = 0xC0;  // 49152 x 49152
      huge[i + 6] = huge[i + 8] = 0;
      break;
    }
  EXPECT_NE(PreparePhoto(huge, ListedRequest, nullptr).error.find("too large"), std::string::npos)
      << PreparePhoto(huge, ListedRequest, nullptr).error;
}

TEST(ListedPhotos, TheExifBlockHoldsTheCaptureTimeAlone) {
  const Bytes app1 = ExifWithCaptureTime("2026:12:16 18:46:21");
  ASSERT_GT(app1.size(), 6u);
  PhotoFacts facts;
  ReadExif(std::span(app1).subspan(6), facts);
  EXPECT_EQ(facts.taken, "2026:12:16 18:46:21");
  EXPECT_EQ(facts.orientation, 1);
  EXPECT_TRUE(ExifWithCaptureTime("").empty());
  EXPECT_TRUE(ExifWithCaptureTime("yesterday").empty());
}

TEST(EntryNames, EachLargeCopyKeepsItsOwnNameWhereItCan) {
  struct Case {
    const char* file;
    const char* want;
  } cases[] = {
      {"IMG_0042.jpg", "IMG_0042.jpg"},
      {"DSC_0412.JPG", "DSC_0412.JPG"},  // a JPEG keeps its own extension
      {"photo.jpeg", "photo.jpeg"},
      {"screenshot.png", "screenshot.jpg"},  // the copy is a JPEG
      {"no-extension", "no-extension.jpg"},
      {"back\\slash\x01.jpg", "back_slash_.jpg"},  // what an entry name may not hold
      {".hidden.png", ".hidden.jpg"},
      {"..png", "photo..jpg"},  // never "." or ".." before the extension
  };
  for (const Case& c : cases) EXPECT_EQ(FullViewEntryName(c.file), c.want) << c.file;
  // A very long name is cut within the limits of a file system, at a character boundary.
  std::string longName = "x";
  for (int i = 0; i < 150; ++i) longName += "\xC3\xA9";  // then 300 bytes of two-byte characters
  const std::string cut = FullViewEntryName(longName + ".jpg");
  EXPECT_LE(cut.size(), 210u);
  EXPECT_EQ(cut.substr(cut.size() - 4), ".jpg");
  EXPECT_EQ((cut.size() - 5) % 2, 0u) << "cut inside a character";
}

TEST(EntryNames, NoTwoNamesAlikeInAnyCaseAndNoneTakenFromTheArchive) {
  EntryNames names({"pictures.lst", "sunrise.xm"});
  EXPECT_EQ(names.Claim("IMG_0001.jpg"), "IMG_0001.jpg");
  EXPECT_EQ(names.Claim("IMG_0001.jpg"), "IMG_0001-2.jpg");  // hidden/a/ has one of that name too
  EXPECT_EQ(names.Claim("img_0001.JPG"), "img_0001-3.JPG");  // alike on a file system that ignores case
  EXPECT_EQ(names.Claim("IMG_0001-2.jpg"), "IMG_0001-2-2.jpg");
  EXPECT_EQ(names.Claim("Sunrise.xm"), "Sunrise-2.xm");
  EXPECT_EQ(names.Claim("pictures.lst"), "pictures-2.lst");
  EXPECT_EQ(names.Claim(GalleryEntryName("IMG_0001.jpg")), "gallery-IMG_0001.jpg");
  EXPECT_EQ(names.Claim("gallery-IMG_0001.jpg"), "gallery-IMG_0001-2.jpg");
}

TEST(ReportLog, PhotoLinesComeInGalleryOrderAboveTheBar) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    std::FILE* file = std::tmpfile();
    ReportLog log(file, terminal);
    log.StartProgress(4);
    log.DoneInOrder(3, "photos/c.jpg: 4000x3000");  // finished first, said third
    log.DoneInOrder(1, "photos/a.jpg: 4000x3000");
    log.DoneInOrder(4, "refused: photos/d.jpg: damaged JPEG: x", true);
    log.DoneInOrder(2, "photos/b.jpg: 4000x3000");
    log.EndProgress();
    EXPECT_EQ(log.refused(), 1);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[1/4] photos/a.jpg: 4000x3000");
    EXPECT_EQ(lines[1], "[2/4] photos/b.jpg: 4000x3000");
    EXPECT_EQ(lines[2], "[3/4] photos/c.jpg: 4000x3000");
    EXPECT_EQ(lines[3], "[4/4] refused: photos/d.jpg: damaged JPEG: x");
    std::rewind(file);
    std::string out;
    for (int c; (c = std::fgetc(file)) != EOF;) out += static_cast<char>(c);
    std::fclose(file);
    // Every line reaches the screen whole, each on a line of its own.
    for (const std::string& line : lines) EXPECT_NE(out.find(line + "\n"), std::string::npos) << out;
    if (terminal) {
      // The bar is cleared before a line and drawn again after it.
      EXPECT_NE(out.find("\r\033[K[1/4] photos/a.jpg"), std::string::npos) << out;
      EXPECT_NE(out.find("[4/4] refused: photos/d.jpg: damaged JPEG: x\n\r\033[Kphotos ["), std::string::npos) << out;
    } else {
      EXPECT_EQ(out.find('\r'), std::string::npos) << "no bar in a file";
    }
  }
}
