// The limits a photo meets and what is said of it: what follows a JPEG's image in its file
// (a phone's motion-photo video, a second picture, gigabytes of anything) found by walking
// the markers, never read, and left out of the copy the archive keeps unless --originals
// asks for the file as it is; the photo size limit on every way a photo is read, each
// refusal naming the photo; a photo too large for the memory budget said to be so, not
// damaged; one used despite damage named in the summary; the EXIF orientation in any
// integer type.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "tests/content/temp_dir.h"
#include "tests/report/camera_files.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;

namespace {

using Bytes8 = std::vector<uint8_t>;

void Write(const fs::path& path, std::span<const uint8_t> bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes8 Joined(Bytes8 a, const Bytes8& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes8 Jpeg(const pictures::JpegOptions& o, int w = 160, int h = 120) {
  return pictures::EncodeJpeg(pictures::MakePhoto(w, h, 7, o.inputSpace == JCS_GRAYSCALE ? 1 : 3), o);
}

// What a phone appends: an MP4's first box, then bytes that hold a JPEG's start and end
// markers, as a video's data does by chance.
Bytes8 Video(size_t size) {
  Bytes8 v = {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'm', 'p', '4', '2'};
  for (size_t i = 0; v.size() < size; ++i) v.push_back(static_cast<uint8_t>(i % 7 == 0 ? 0xFF : 0xD8 + i % 3));
  return v;
}

// Where the finder puts the image's end when the file's first part grows by `step`.
JpegEndFinder::State FindEnd(const Bytes8& file, size_t step, size_t* end) {
  JpegEndFinder finder;
  JpegEndFinder::State state = JpegEndFinder::More;
  for (size_t n = std::min(step, file.size());; n = std::min(n + step, file.size())) {
    state = finder.Feed(std::span(file).first(n));
    if (state != JpegEndFinder::More || n == file.size()) break;
  }
  *end = finder.end();
  return state;
}

}  // namespace

TEST(JpegEndFinder, TheImageEndsAtTheEoiAfterItsLastScanWhateverFollows) {
  pictures::JpegOptions progressive, restarts, grey;
  progressive.progressive = true;
  restarts.restartRows = 1;
  grey.inputSpace = JCS_GRAYSCALE;
  // An EXIF block that holds FF D9 in its payload (a maker note's bytes): a search for the
  // pair would stop there.
  Bytes8 tiff = camera::ExifBlock(1, "1999:08:14 10:00:00");
  tiff.insert(tiff.end(), {0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD9});
  // A thumbnail JPEG inside the EXIF block, whole with its own EOI.
  Bytes8 withThumbnail = camera::ExifBlock(1, "");
  const Bytes8 thumbnail = Jpeg({}, 16, 16);
  withThumbnail.insert(withThumbnail.end(), thumbnail.begin(), thumbnail.end());
  const struct {
    const char* what;
    Bytes8 image;
  } images[] = {
      {"baseline", Jpeg({})},
      {"progressive: many scans", Jpeg(progressive)},
      {"restart markers in the scan", Jpeg(restarts)},
      {"grey", Jpeg(grey)},
      {"FF D9 inside an APP1 segment", camera::WithExif(Jpeg({}), tiff)},
      {"a thumbnail inside the EXIF block", camera::WithExif(Jpeg({}), withThumbnail)},
  };
  const struct {
    const char* what;
    Bytes8 bytes;
  } tails[] = {
      {"nothing", {}},
      {"a motion photo's video", Video(50000)},
      {"a second picture", Jpeg({}, 64, 48)},
      {"fill bytes", Bytes8(300, 0xFF)},
  };
  for (const auto& image : images)
    for (const auto& tail : tails)
      for (size_t step : {size_t{1} << 30, size_t{997}, size_t{1}}) {
        SCOPED_TRACE(std::string(image.what) + " + " + tail.what + ", read " + std::to_string(step) + " at a time");
        size_t end = 0;
        EXPECT_EQ(FindEnd(Joined(image.image, tail.bytes), step, &end), JpegEndFinder::Found);
        EXPECT_EQ(end, image.image.size());
      }
  // A file cut short has no end yet; anything but a JPEG's structure is said to be so.
  const Bytes8 jpeg = Jpeg({});
  size_t end = 0;
  EXPECT_EQ(FindEnd(Bytes8(jpeg.begin(), jpeg.end() - 100), 4096, &end), JpegEndFinder::More);
  EXPECT_EQ(FindEnd(Bytes8(jpeg.begin(), jpeg.begin() + 1), 4096, &end), JpegEndFinder::More);
  EXPECT_EQ(FindEnd(camera::EncodePng(camera::StoredQuadrants(16, 16, 1)), 4096, &end), JpegEndFinder::NotJpeg);
  Bytes8 brokenSegment = jpeg;
  brokenSegment[2 + 2] = 0, brokenSegment[2 + 3] = 1;  // the first segment's length: 1, less than itself
  EXPECT_EQ(FindEnd(brokenSegment, 4096, &end), JpegEndFinder::NotJpeg);
}

TEST(ReadPhotoFile, AJpegIsReadToItsImagesEndAndEveryFileWithinTheLimit) {
  TempDir dir;
  const Bytes8 jpeg = Jpeg({});
  const Bytes8 video = Video(300000);
  const uint64_t gigabytes = uint64_t{1200} << 20;
  // Large files are sparse: their size is set, not written.
  auto sparse = [&dir](const std::string& name, const Bytes8& start, uint64_t size) {
    Write(dir.path / name, start);
    fs::resize_file(dir.path / name, size);
  };
  Write(dir.path / "motion.jpg", Joined(jpeg, video));
  sparse("appended.jpg", jpeg, jpeg.size() + gigabytes);
  sparse("big.png", camera::EncodePng(camera::StoredQuadrants(16, 16, 1)), MaxPhotoFileBytes + 1);
  sparse("no-end.jpg", Bytes8(jpeg.begin(), jpeg.end() - 2), MaxPhotoFileBytes + 1);
  Write(dir.path / "cut.jpg", Bytes8(jpeg.begin(), jpeg.end() - 100));
  const struct {
    const char* name;
    bool whole;
    uint64_t size;   // 0: refused
    uint64_t after;  // bytes left after the image
    const char* error;
  } cases[] = {
      {"motion.jpg", false, jpeg.size(), video.size(), ""},
      {"motion.jpg", true, jpeg.size() + video.size(), 0, ""},
      {"appended.jpg", false, jpeg.size(), gigabytes, ""},
      {"appended.jpg", true, 0, 0, "a file of 1.2 GB, more than the 64 MB a photo may have"},
      {"big.png", false, 0, 0, "a file of 64.0 MB, more than the 64 MB a photo may have"},
      {"no-end.jpg", false, 0, 0, "more than the 64 MB a photo may have"},
      {"cut.jpg", false, jpeg.size() - 100, 0, ""},  // read whole: the decoder says what is wrong
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.whole ? ", whole" : ""));
    Bytes bytes;
    std::string error;
    uint64_t after = 99;
    EXPECT_EQ(ReadPhotoFile(dir.path / c.name, bytes, error, c.whole, &after), c.size > 0);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    if (c.size > 0) {
      EXPECT_EQ(bytes.size(), c.size);
      EXPECT_EQ(after, c.after);
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), Joined(jpeg, video).begin())) << "the file's own bytes";
    }
  }
}

TEST(MakeReport, AJpegKeptAsItIsLeavesOutWhatFollowsItsImageUnlessOriginalsAreAsked) {
  TempDir dir;
  const fs::path from = dir.path / "party", archive = dir.path / "data.tvx";
  const Bytes8 jpeg = Jpeg({}, 640, 480), video = Video(400000);
  Write(from / "photos" / "motion.jpg", Joined(jpeg, video));
  Write(from / "photos" / "appended.jpg", jpeg);
  fs::resize_file(from / "photos" / "appended.jpg", jpeg.size() + (uint64_t{1200} << 20));
  Write(from / "photos" / "huge.png", camera::EncodePng(camera::StoredQuadrants(16, 16, 1)));
  fs::resize_file(from / "photos" / "huge.png", MaxPhotoFileBytes + 4096);
  for (bool originals : {false, true}) {
    SCOPED_TRACE(originals ? "--originals" : "as published");
    ReportOptions o;
    o.from = from.string();
    o.archive = archive.string();
    o.demoContent = QV_CONTENT_SOURCES;
    o.fontDir = QV_FONT_DIR;
    o.threads = 2;
    o.originals = originals;
    std::FILE* sink = std::tmpfile();
    ReportLog log(sink, false);
    const ReportOutcome outcome = MakeReport(o, log);
    std::fclose(sink);
    std::string said;
    for (const std::string& line : log.lines()) said += line + "\n";
    SCOPED_TRACE(said);
    ASSERT_TRUE(outcome.written);
    EXPECT_NE(said.find("refused: photos/huge.png: a file of 64.0 MB, more than the 64 MB a photo may have"),
              std::string::npos);
    if (originals) {
      EXPECT_NE(said.find("refused: photos/appended.jpg: a file of 1.2 GB, more than the 64 MB"), std::string::npos);
      EXPECT_NE(said.find("photos/motion.jpg: 640x480, gallery 512x384, full view: the file as it is\n"),
                std::string::npos);
    } else {
      EXPECT_NE(said.find("photos/appended.jpg: 640x480, gallery 512x384, full view: the file as it is without the "
                          "1.2 GB after its picture"),
                std::string::npos);
      EXPECT_NE(said.find("photos/motion.jpg: 640x480, gallery 512x384, full view: the file as it is without the "
                          "391 KB after its picture"),
                std::string::npos);
    }
    TrovexArchive read;
    ASSERT_TRUE(read.OpenReadOnly(archive.c_str())) << read.LastError();
    auto entry = [&read](const char* name) {
      const int32_t index = read.FindEntry(name);
      if (index < 0) return Bytes8{};
      FileBuffer bytes(read.ReadEntryAt(index));
      const uint8_t* data = bytes.get();
      return Bytes8(data, data + read.GetEntries()->Get(index)->Realsize);
    };
    EXPECT_EQ(entry("motion.jpg"), originals ? Joined(jpeg, video) : jpeg);
    EXPECT_EQ(entry("appended.jpg"), originals ? Bytes8{} : jpeg);
  }
}

TEST(PreparePhoto, APictureBeyondTheMemoryBudgetIsTooLargeNotDamaged) {
  // Progressive with full-resolution chroma: libjpeg keeps every coefficient of the whole
  // picture, 6 bytes a pixel, beyond the budget however much the DCT reduces it.
  pictures::JpegOptions o;
  o.progressive = true;
  o.hSample = o.vSample = 1;
  pictures::Raster flat;
  flat.width = 6400, flat.height = 4800;
  flat.samples.assign(size_t{6400} * 4800 * 3, 128);
  const Bytes8 file = pictures::EncodeJpeg(flat, o);
  const ListedPhoto listed = PrepareListedPhoto(file);
  EXPECT_TRUE(listed.error.starts_with("too large: needs more than")) << listed.error;
  const PreparedPhoto fixed = PreparePhoto(file, {}, nullptr);
  EXPECT_TRUE(fixed.error.starts_with("too large: needs more than")) << fixed.error;
  for (const std::string& error : {listed.error, fixed.error}) EXPECT_EQ(error.find("damaged"), std::string::npos);
}

TEST(ReadExif, TheOrientationIsReadInAnyIntegerType) {
  // IFD0 with one entry, the orientation, its value in the entry itself.
  auto tiff = [](bool big, uint16_t type, uint32_t value) {
    Bytes8 b;
    auto u16 = [&](uint32_t v) {
      if (big)
        b.insert(b.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
      else
        b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    };
    auto u32 = [&](uint32_t v) { big ? (u16(v >> 16), u16(v & 0xFFFF)) : (u16(v & 0xFFFF), u16(v >> 16)); };
    b.insert(b.end(), big ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'});
    u16(42), u32(8), u16(1), u16(0x0112), u16(type), u32(1);
    // The value left-justified in the four bytes, as wide as its type.
    if (type == 1 || type == 6)
      b.insert(b.end(), {static_cast<uint8_t>(value), 0, 0, 0});
    else if (type == 3 || type == 8)
      u16(value), u16(0);
    else
      u32(value);
    u32(0);
    return b;
  };
  const struct {
    const char* what;
    uint16_t type;
    uint32_t value;
    int orientation;
  } cases[] = {
      {"SHORT", 3, 6, 6},
      {"BYTE", 1, 6, 6},
      {"LONG", 4, 8, 8},
      {"SLONG", 9, 5, 5},
      {"SSHORT", 8, 3, 3},
      {"SBYTE", 6, 7, 7},
      {"SSHORT -1", 8, 0xFFFF, 1},
      {"SLONG -6", 9, static_cast<uint32_t>(-6), 1},
      {"LONG out of range", 4, 0x10006, 1},
      {"ASCII", 2, '6', 1},
      {"RATIONAL", 5, 6, 1},
  };
  for (bool big : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (big ? ", big-endian" : ", little-endian"));
      PhotoFacts facts;
      ReadExif(tiff(big, c.type, c.value), facts);
      EXPECT_EQ(facts.orientation, c.orientation);
    }
}

TEST(MakeReport, APhotoUsedDespiteDamageIsNamedInTheSummary) {
  TempDir dir;
  const fs::path from = dir.path / "party", archive = dir.path / "data.tvx";
  const Bytes8 jpeg = Jpeg({}, 640, 480);
  // The scan cut off by the end marker: "Corrupt JPEG data: premature end of data segment".
  Bytes8 damaged(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() * 2 / 3));
  damaged.insert(damaged.end(), {0xFF, 0xD9});
  Write(from / "photos" / "damaged.jpg", damaged);
  Write(from / "photos" / "sound.jpg", jpeg);
  for (bool fixedTable : {false, true}) {
    SCOPED_TRACE(fixedTable ? "fixed table" : "picture list");
    ReportOptions o;
    o.from = from.string();
    o.archive = archive.string();
    o.demoContent = QV_CONTENT_SOURCES;
    o.fontDir = QV_FONT_DIR;
    o.threads = 2;
    o.fixedTable = fixedTable;
    std::FILE* sink = std::tmpfile();
    ReportLog log(sink, false);
    ASSERT_TRUE(MakeReport(o, log).written);
    std::fclose(sink);
    std::string said;
    for (const std::string& line : log.lines()) said += line + "\n";
    EXPECT_NE(said.find("photos/damaged.jpg: libjpeg says \"Corrupt JPEG data"), std::string::npos) << said;
    EXPECT_NE(said.find("\n  used despite damage (libjpeg's warning above): photos/damaged.jpg\n"), std::string::npos)
        << said;
  }
}
