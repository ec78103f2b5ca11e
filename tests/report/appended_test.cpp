// The limits a photo meets and what is said of it: what follows a JPEG's image in its file
// (a phone's motion-photo video, a second picture, gigabytes of anything) found by walking
// the markers, never read, and left out of the copy the archive keeps (--originals keeps the
// original file as well); the photo size limit on every way a photo is read, each
// refusal naming the photo; a photo too large for the memory budget said to be so, not
// damaged; one used despite damage named in the summary; the EXIF orientation in any
// integer type; the GPS position and camera serial numbers left out of the copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "imaging/imaging.h"
#include "tests/content/temp_dir.h"
#include "tests/report/camera_files.h"
#include "tests/report/report_files.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;

namespace {

using Bytes8 = std::vector<uint8_t>;

using report_files::Write;

Bytes8 Joined(Bytes8 a, const Bytes8& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes8 Jpeg(const pictures::JpegOptions& o, int w = 160, int h = 120) {
  return pictures::EncodeJpeg(pictures::MakePhoto(w, h, 7, o.inputSpace == JCS_GRAYSCALE ? 1 : 3), o);
}

// A report of the folder `from` into `archive` with the test's fonts and texts; `adjust`
// sets the options under test. Returns whether it was written and all it said.
struct Run {
  bool written = false;
  std::string said;
};
template <class Adjust>
Run MakeReportOf(const fs::path& from, const fs::path& archive, Adjust adjust) {
  ReportOptions o = report_files::Options(from, archive);
  adjust(o);
  std::FILE* sink = std::tmpfile();
  ReportLog log(sink, false);
  Run run;
  run.written = MakeReport(o, log).written;
  std::fclose(sink);
  for (const std::string& line : log.lines()) run.said += line + "\n";
  return run;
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

// The large copy is the picture alone either way; with --originals the original file is
// kept as well, whole, and one over the size a photo may have is left out (the photo stays).
TEST(MakeReport, AJpegKeptAsItIsLeavesOutWhatFollowsItsImageAndItsOriginalKeepsIt) {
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
    const auto [written, said] = MakeReportOf(from, archive, [&](ReportOptions& o) { o.originals = originals; });
    SCOPED_TRACE(said);
    ASSERT_TRUE(written);
    EXPECT_NE(said.find("refused: photos/huge.png: a file of 64.0 MB, more than the 64 MB a photo may have"),
              std::string::npos);
    const std::string appended = "photos/appended.jpg: 640x480, gallery 512x384, full view: the file as it is "
                                 "without the 1.2 GB after its picture";
    const std::string motion = "photos/motion.jpg: 640x480, gallery 512x384, full view: the file as it is without "
                               "the 391 KB after its picture";
    if (originals) {
      EXPECT_NE(said.find(appended + ", original left out: a file of 1.2 GB, more than the 64 MB"), std::string::npos);
      EXPECT_NE(said.find(motion + ", original kept\n"), std::string::npos);
    } else {
      EXPECT_NE(said.find(appended + "\n"), std::string::npos);
      EXPECT_NE(said.find(motion + "\n"), std::string::npos);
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
    EXPECT_EQ(entry("motion.jpg"), jpeg);
    EXPECT_EQ(entry("appended.jpg"), jpeg);
    EXPECT_EQ(entry("original-motion.jpg"), originals ? Joined(jpeg, video) : Bytes8{});
    EXPECT_EQ(entry("original-appended.jpg"), Bytes8{});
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
  const PreparedPhoto listed = PreparePhoto(file, ListedRequest, nullptr);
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
    const auto [written, said] = MakeReportOf(from, archive, [&](ReportOptions& o) { o.fixedTable = fixedTable; });
    ASSERT_TRUE(written);
    EXPECT_NE(said.find("photos/damaged.jpg: libjpeg says \"Corrupt JPEG data"), std::string::npos) << said;
    EXPECT_NE(said.find("\n  used despite damage (libjpeg's warning above): photos/damaged.jpg\n"), std::string::npos)
        << said;
  }
}

namespace {

// A TIFF block as a camera writes one: IFD0 (Make, Orientation, the EXIF IFD's and the GPS
// IFD's pointers), the EXIF IFD (DateTimeOriginal, the body's and the lens's serial
// numbers) and the GPS IFD (latitude and longitude), each value too long for its entry
// stored after the IFDs.
struct TiffEntry {
  uint16_t tag, type;
  uint32_t count;
  Bytes8 value;  // in the block's byte order
};
Bytes8 Tiff(bool big, bool gps, bool serial) {
  auto u16 = [big](uint32_t v) {
    return big ? Bytes8{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}
               : Bytes8{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  };
  auto u32 = [&](uint32_t v) {
    return big ? Joined(u16(v >> 16), u16(v & 0xFFFF)) : Joined(u16(v & 0xFFFF), u16(v >> 16));
  };
  auto text = [](const std::string& t) { return Bytes8(t.c_str(), t.c_str() + t.size() + 1); };
  auto rationals = [&](std::initializer_list<uint32_t> v) {
    Bytes8 b;
    for (uint32_t x : v) b = Joined(b, u32(x));
    return b;
  };
  std::vector<TiffEntry> ifd0 = {
      {0x010F, 2, 6, text("Canon")}, {0x0112, 3, 1, Joined(u16(1), u16(0))}, {0x8769, 4, 1, {}}};
  if (gps) ifd0.push_back({0x8825, 4, 1, {}});
  std::vector<TiffEntry> exif = {{0x9003, 2, 20, text("1999:08:14 10:00:00")}};
  if (serial) {
    exif.push_back({0xA431, 2, 12, text("SN123456789")});
    exif.push_back({0xA435, 2, 10, text("LENS98765")});
  }
  const std::vector<TiffEntry> gpsIfd = {
      {0x0001, 2, 2, text("N")},
      {0x0002, 5, 3, rationals({51, 1, 30, 1, 0x12345678, 1000})},
      {0x0004, 5, 3, rationals({4, 1, 17, 1, 0x7654321, 1000})},
  };
  const std::vector<std::vector<TiffEntry>*> ifds = {&ifd0, &exif};
  auto ifdSize = [](size_t n) { return 2 + 12 * n + 4; };
  const uint32_t exifAt = static_cast<uint32_t>(8 + ifdSize(ifd0.size()));
  const uint32_t gpsAt = static_cast<uint32_t>(exifAt + ifdSize(exif.size()));
  uint32_t dataAt = static_cast<uint32_t>(gpsAt + (gps ? ifdSize(gpsIfd.size()) : 0));
  Bytes8 block = Joined(big ? Bytes8{'M', 'M'} : Bytes8{'I', 'I'}, Joined(u16(42), u32(8)));
  Bytes8 data;
  auto write = [&](const std::vector<TiffEntry>& entries) {
    block = Joined(block, u16(static_cast<uint32_t>(entries.size())));
    for (const TiffEntry& e : entries) {
      Bytes8 value = e.tag == 0x8769 ? u32(exifAt) : e.tag == 0x8825 ? u32(gpsAt) : e.value;
      block = Joined(block, Joined(Joined(u16(e.tag), u16(e.type)), u32(e.count)));
      if (value.size() <= 4) {
        value.resize(4, 0);
        block = Joined(block, value);
      } else {
        block = Joined(block, u32(dataAt + static_cast<uint32_t>(data.size())));
        data = Joined(data, value);
      }
    }
    block = Joined(block, u32(0));
  };
  for (auto* entries : ifds) write(*entries);
  if (gps) write(gpsIfd);
  return Joined(block, data);
}

// An XMP packet in an APP1 segment, right after the EXIF one.
Bytes8 WithXmp(const Bytes8& jpeg, const std::string& xml) {
  const std::string payload = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + xml;
  Bytes8 segment = {0xFF, 0xE1, static_cast<uint8_t>((payload.size() + 2) >> 8),
                    static_cast<uint8_t>(payload.size() + 2)};
  segment.insert(segment.end(), payload.begin(), payload.end());
  Bytes8 out(jpeg.begin(), jpeg.begin() + 2);
  const size_t exifEnd = 2 + 2 + (size_t{jpeg[4]} << 8 | jpeg[5]);
  out.insert(out.end(), jpeg.begin() + 2, jpeg.begin() + static_cast<long>(exifEnd));
  out = Joined(out, segment);
  out.insert(out.end(), jpeg.begin() + static_cast<long>(exifEnd), jpeg.end());
  return out;
}

bool Holds(const Bytes8& bytes, const Bytes8& part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}
bool Holds(const Bytes8& bytes, const std::string& part) { return Holds(bytes, Bytes8(part.begin(), part.end())); }

}  // namespace

TEST(FindPrivateTags, TheGpsPositionAndSerialNumbersAreFoundAndLeftOut) {
  const Bytes8 image = Jpeg({}, 64, 48);
  const struct {
    const char* what;
    bool big, gps, serial;
    std::string xmp;
    bool location, serials;  // what is to be found
  } cases[] = {
      {"GPS and serials", false, true, true, "", true, true},
      {"GPS and serials, big-endian", true, true, true, "", true, true},
      {"GPS alone", false, true, false, "", true, false},
      {"serials alone", true, false, true, "", false, true},
      {"neither", false, false, false, "", false, false},
      {"a position in XMP", false, false, false, "<x:xmpmeta><rdf:Description exif:GPSLatitude=\"51,30.2N\"/>", true,
       false},
      {"a serial in XMP", false, false, false, "<rdf:Description aux:SerialNumber=\"042\"/>", false, true},
      {"XMP with neither", false, false, false, "<rdf:Description dc:title=\"The hall\"/>", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes8 file = camera::WithExif(image, Tiff(c.big, c.gps, c.serial));
    if (!c.xmp.empty()) file = WithXmp(file, c.xmp);
    Bytes without;
    const PrivateTags found = FindPrivateTags(file, &without);
    EXPECT_EQ(found.location, c.location);
    EXPECT_EQ(found.serial, c.serials);
    const Bytes8 copy(without.begin(), without.end());
    if (!c.location && !c.serials) {
      EXPECT_EQ(copy, file) << "nothing to leave out: the file as it is";
      continue;
    }
    const PrivateTags again = FindPrivateTags(copy, nullptr);
    EXPECT_FALSE(again.location || again.serial) << "still in the copy";
    for (const char* gone : {"SN123456789", "LENS98765", "GPSLatitude", "SerialNumber"})
      EXPECT_FALSE(Holds(copy, gone)) << gone;
    EXPECT_FALSE(Holds(copy, c.big ? Bytes8{0x12, 0x34, 0x56, 0x78} : Bytes8{0x78, 0x56, 0x34, 0x12}))
        << "the latitude's bytes";
    // Everything else as it was: the camera's make, the orientation and capture time, the
    // picture itself.
    EXPECT_TRUE(Holds(copy, "Canon"));
    const PhotoFacts facts = ReadPhotoFacts(copy);
    EXPECT_EQ(facts.taken, "1999:08:14 10:00:00");
    EXPECT_EQ(facts.width, 64);
    EXPECT_TRUE(std::equal(image.end() - 200, image.end(), copy.end() - 200));
    ASSERT_TRUE(DecodeJpeg(copy));
    if (c.xmp.empty()) {
      EXPECT_EQ(copy.size(), file.size()) << "every offset as it was";
    }
  }
}

TEST(MakeReport, TheCopiesLeaveOutTheGpsPositionAndSerialsUnlessAsked) {
  TempDir dir;
  const fs::path from = dir.path / "party", archive = dir.path / "data.tvx";
  const Bytes8 located = camera::WithExif(Jpeg({}, 640, 480), Tiff(false, true, true));
  // Turned, so its large copy is made anew.
  Bytes8 turnedTiff = Tiff(false, true, false);
  turnedTiff[8 + 2 + 12 + 8] = 6;  // the orientation: 6
  const Bytes8 turned = camera::WithExif(Jpeg({}, 640, 480), turnedTiff);
  Write(from / "photos" / "located.jpg", located);
  Write(from / "photos" / "turned.jpg", turned);
  Write(from / "photos" / "plain.jpg", Jpeg({}, 640, 480));
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "--keep-location" : "as published");
    // With the originals kept too: they leave them out as well.
    const auto [written, said] = MakeReportOf(from, archive, [&](ReportOptions& o) {
      o.keepLocation = keep;
      o.originals = true;
    });
    ASSERT_TRUE(written);
    SCOPED_TRACE(said);
    EXPECT_NE(said.find(keep ? "2 photos with a GPS position and 1 photo with a camera serial number: kept in the "
                               "photos kept as they are (--keep-location)"
                             : "2 photos with a GPS position and 1 photo with a camera serial number: the archive's "
                               "copies leave them out"),
              std::string::npos);
    TrovexArchive read;
    ASSERT_TRUE(read.OpenReadOnly(archive.c_str())) << read.LastError();
    for (int32_t i = 0; i < read.GetEntries()->Count(); ++i) {
      const TrovexEntry* e = read.GetEntries()->Get(i);
      FileBuffer bytes(read.ReadEntryAt(i));
      const Bytes8 entry(bytes.get(), bytes.get() + e->Realsize);
      const PrivateTags tags = FindPrivateTags(entry, nullptr);
      const std::string name = e->Name;
      if (name == "original-located.jpg" || name == "original-turned.jpg") {
        EXPECT_EQ(entry.size(), (name == "original-located.jpg" ? located : turned).size()) << "offsets as they were";
      }
      if (keep && (name == "located.jpg" || name == "original-located.jpg")) {
        EXPECT_EQ(entry, located);
      } else if (keep && name == "original-turned.jpg") {
        EXPECT_EQ(entry, turned);
      } else {
        EXPECT_FALSE(tags.location || tags.serial) << e->Name;
        EXPECT_FALSE(Holds(entry, "SN123456789")) << e->Name;
      }
    }
    for (const char* original : {"original-located.jpg", "original-turned.jpg", "original-plain.jpg"})
      EXPECT_GE(read.FindEntry(original), 0) << original;
  }
}
