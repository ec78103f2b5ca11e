// The photos' original files (--originals): kept whole under the photo's own name, named in
// the picture list (with the size the full view zooms into for an upright JPEG that has more
// pixels than its large copy), given back byte for byte by `tvx extract`, beside the archive
// as in it; a PNG's metadata that may say where it was taken left out unless asked; and the
// list's two optional fields, which a list without them and a reader of six fields ignore,
// and which are never a reason to refuse a list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "archive/archive.h"
#include "common/picture_list.h"
#include "sections/sections.h"
#include "tests/content/temp_dir.h"
#include "tests/imaging/pictures.h"
#include "tests/report/camera_files.h"
#include "tests/report/report_files.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;
using report_files::AllLines;
using report_files::Options;
using report_files::Sink;
using report_files::Write;

using namespace std::string_literals;

namespace {

Bytes Jpeg(int width, int height, int orientation, uint32_t seed) {
  return camera::WithExif(pictures::EncodeJpeg(pictures::MakePhoto(width, height, seed)),
                          camera::ExifBlock(orientation, "2026:06:05 21:30:00"));
}

// A PNG chunk of this type and data (its CRC is not checked by what reads it here).
void AddChunk(Bytes& png, const std::string& type, const std::string& data) {
  const uint32_t n = static_cast<uint32_t>(data.size());
  png.insert(png.end() - 12, {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                              static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  png.insert(png.end() - 12, type.begin(), type.end());
  png.insert(png.end() - 12, data.begin(), data.end());
  png.insert(png.end() - 12, {1, 2, 3, 4});
}

std::vector<ListedPicture> ListOf(const fs::path& archive) {
  TrovexArchive read;
  if (!read.OpenReadOnly(archive.c_str())) return {};
  FileBuffer text(read.ReadEntry(std::string(PictureListName).c_str()));
  const auto list = ParsePictureList(
      {reinterpret_cast<const char*>(text.get()), read.EntrySize(std::string(PictureListName).c_str())});
  return list.value_or(std::vector<ListedPicture>{});
}

}  // namespace

TEST(Originals, EachPhotosOriginalIsKeptWholeAndComesBackFromTvxExtract) {
  TempDir dir;
  const fs::path from = dir.path / "party";
  std::map<std::string, Bytes> photos = {
      {"big.jpg", Jpeg(3000, 2250, 1, 1)},    // more pixels than its large copy: zoomed into
      {"small.JPG", Jpeg(800, 600, 1, 2)},     // its own large copy: nothing more to zoom into
      {"turned.jpg", Jpeg(3000, 2250, 6, 3)},  // stored turned: the zoom stays on the copy
      {"drawing.png", camera::EncodePng(camera::StoredQuadrants(300, 200, 1))},
  };
  photos["motion.jpg"] = photos["small.JPG"];
  for (uint8_t b : std::string("ftypmp42 and a video after the picture")) photos["motion.jpg"].push_back(b);
  for (const auto& [name, bytes] : photos) Write(from / "photos" / name, bytes);
  for (const char* hidden : {"a", "f", "p", "b"}) Write(from / "hidden" / hidden / "h.jpg", Jpeg(200, 150, 1, 9));

  for (const bool beside : {false, true}) {
    SCOPED_TRACE(beside ? "beside the archive" : "in the archive");
    const fs::path out = dir.path / (beside ? "beside" : "inside"), archive = out / "data.tvx";
    ReportOptions o = Options(from, archive);
    o.originals = true;
    o.picturesBeside = beside;
    Sink sink;
    ReportLog log(sink.file, false);
    ASSERT_TRUE(MakeReport(o, log).written) << AllLines(log.lines());

    std::map<std::string, ListedPicture> listed;
    for (const ListedPicture& p : ListOf(archive))
      if (p.category == 1) listed[p.source] = p;
    ASSERT_EQ(listed.size(), photos.size());
    for (const auto& [name, p] : listed) {
      SCOPED_TRACE(name);
      EXPECT_EQ(p.original.empty(), false);
      if (beside) {
        EXPECT_TRUE(p.original.starts_with("original-") && IsBesideFileName(p.original)) << p.original;
      } else {
        EXPECT_EQ(p.original, "original-" + name);
      }
      const bool zoomed = name == "big.jpg";
      EXPECT_EQ(p.originalWidth, zoomed ? 3000 : 0);
      EXPECT_EQ(p.originalHeight, zoomed ? 2250 : 0);
    }
    // Given back as a person gets them: tvx extract, or the files beside the archive.
    const fs::path back = out / "back";
    fs::create_directories(back);
    if (!beside) {
      ASSERT_EQ(std::system(("'" + std::string(QV_TVX) + "' --quiet extract -C '" + back.string() + "' '" +
                             archive.string() + "' > /dev/null")
                                .c_str()),
                0);
    }
    for (const auto& [name, p] : listed)
      EXPECT_TRUE(ReadAll((beside ? out / "data" : back) / p.original) ==
                  std::string(photos[name].begin(), photos[name].end()))
          << name << ": not byte for byte";
  }
}

TEST(Originals, APngsMetadataThatMaySayWhereIsLeftOutUnlessAsked) {
  const Bytes plain = camera::EncodePng(camera::StoredQuadrants(8, 8, 1));
  struct Case {
    const char* what;
    std::string type, data;
    bool found;
  } cases[] = {
      {"an EXIF block", "eXIf", "MM\0*\0\0\0\x08"s, true},
      {"an XMP packet", "iTXt", "XML:com.adobe.xmp\0\0\0\0\0<x:xmpmeta/>"s, true},
      {"a plain text", "tEXt", "Comment\0the hall"s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes png = plain;
    AddChunk(png, c.type, c.data);
    Bytes without;
    const PrivateTags tags = PngWithoutPrivateChunks(png, &without);
    EXPECT_EQ(tags.location, c.found);
    if (c.found) {
      EXPECT_TRUE(without == plain) << "every other chunk as it was";
    } else {
      EXPECT_TRUE(without.empty()) << "nothing to leave out: the file is kept as it is";
    }
  }
  Bytes damaged = plain;
  damaged.resize(20);
  EXPECT_FALSE(PngWithoutPrivateChunks(damaged, nullptr).location);
}

TEST(Originals, TheListsOriginalFieldsAreOptionalAndNeverARefusal) {
  ListedPicture with{1, "gallery-a.jpg", "a.jpg", "2026-06-05", "a.jpg", "A caption"};
  with.original = "original-a.jpg";
  with.originalWidth = 4000, with.originalHeight = 3000;
  ListedPicture without{2, "gallery-b.jpg", "b.jpg", "", "b.png", ""};
  ListedPicture notZoomed = without;
  notZoomed.original = "original-b.png";
  const std::string text = FormatPictureList({with, without, notZoomed});
  EXPECT_NE(text.find("A caption\toriginal-a.jpg\t4000x3000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tb.png\t\n"), std::string::npos) << "a picture without an original has six fields";
  const auto back = ParsePictureList(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (std::vector<ListedPicture>{with, without, notZoomed}));
  // Six fields, as every list before: no original.
  EXPECT_TRUE(ParsePictureList("quorvia99 picture list 1\n1\tg.jpg\tf.jpg\t\t\t\n").value().front().original.empty());
  // Other fields there (a list of another writer): read as no original, never refused.
  struct Other {
    const char* line;
    const char* original;
    int width;
  } others[] = {{"1\tg.jpg\tf.jpg\t\t\t\textra\tfields", "extra", 0},
                {"1\tg.jpg\tf.jpg\t\t\t\tsub/o.jpg\t4000x3000", "", 0},
                {"1\tg.jpg\tf.jpg\t\t\t\to.jpg\t4000", "o.jpg", 0},
                {"1\tg.jpg\tf.jpg\t\t\t\to.jpg\t0x3000", "o.jpg", 0},
                {"1\tg.jpg\tf.jpg\t\t\t\to.jpg\t99999x1", "o.jpg", 0},
                {"1\tg.jpg\tf.jpg\t\t\t\to.jpg\t4000x3000\tlater", "o.jpg", 4000}};
  for (const Other& o : others) {
    SCOPED_TRACE(o.line);
    const auto list = ParsePictureList(std::string("quorvia99 picture list 1\n") + o.line + "\n");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->front().original, o.original);
    EXPECT_EQ(list->front().originalWidth, o.width);
    EXPECT_EQ(list->front().originalHeight, o.width > 0 ? 3000 : 0);
  }
}

// The full view zooms into the original's own pixels: mounted as the program mounts a
// report, the fit and a zoom the large copy covers come from the copy, a zoom past its
// pixels from the original, and the view's size is the original's throughout.
TEST(Originals, TheFullViewZoomsIntoTheOriginalsOwnPixels) {
  TempDir dir;
  const fs::path from = dir.path / "party";
  Write(from / "photos" / "big.jpg", Jpeg(4000, 3000, 1, 4));
  for (const char* hidden : {"a", "f", "p", "b"}) Write(from / "hidden" / hidden / "h.jpg", Jpeg(200, 150, 1, 9));
  ReportOptions o = Options(from, dir.path / "out" / "data.tvx");
  o.originals = true;
  o.picturesBeside = true;
  Sink sink;
  ReportLog log(sink.file, false);
  ASSERT_TRUE(MakeReport(o, log).written) << AllLines(log.lines());

  const std::string cwd = fs::current_path().string();
  fs::current_path(dir.path / "out");
  ASSERT_TRUE(FileSystemInit("data.tvx", "data/"));
  Gallery gallery;
  ASSERT_TRUE(LoadPictureList(gallery));
  int row = -1;
  for (size_t i = 0; i < gallery.table.size(); ++i)
    if (gallery.table[i].facts.originalWidth > 0) row = static_cast<int>(i);
  ASSERT_GE(row, 0) << "the list names the original to zoom into";
  FullPictures pictures;
  struct Case {
    double scale;
    int width;  // of the decoded picture
    bool fromOriginal;
  } cases[] = {
      {0, 1440, false},     // the fit to 1920x1080: the copy, reduced in the DCT
      {0.5, 2000, false},   // 2,000 of the copy's 2,560 pixels across
      {1.0, 4000, true},    // one to one: past the copy, the original's own pixels
      {2.0, 4000, true},    // closer still: the original serves
      {0, 1440, false},     // back to the fit: the copy again, not the original's decode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("scale " + std::to_string(c.scale));
    FullPicture* shown = TakeFullPicture(pictures, gallery, row, -1, -1, c.scale, 1920, 1080);
    ASSERT_TRUE(shown && shown->image);
    EXPECT_EQ(shown->storedWidth, 4000);
    EXPECT_EQ(shown->storedHeight, 3000);
    EXPECT_EQ(shown->fromOriginal, c.fromOriginal);
    EXPECT_GE(shown->image->width(), c.width);
    EXPECT_LE(shown->image->width(), c.fromOriginal ? 4000 : 2560);
  }
  // Without its original (removed from beside the archive), the zoom shows the copy, enlarged.
  fs::remove(fs::path("data") / gallery.table[static_cast<size_t>(row)].facts.original);
  FullPictures again;
  FullPicture* shown = TakeFullPicture(again, gallery, row, -1, -1, 1.0, 1920, 1080);
  ASSERT_TRUE(shown && shown->image);
  EXPECT_EQ(shown->image->width(), 2560);
  EXPECT_EQ(shown->storedWidth, 4000);
  FileSystemShutdown();
  fs::current_path(cwd);
}
