// Reports whose pictures are files in data/ beside the archive: the names those files take,
// a report read through the program's own mount, runs that replace such a report (the old
// files removed once no report names them, a person's own files never), the switch that
// makes that layout on its own when the archive would be too large, and a disk that fills.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <map>
#include <set>

#include "archive/archive.h"
#include "common/picture_list.h"
#include "tests/content/temp_dir.h"
#include "tests/imaging/pictures.h"
#include "tests/report/report_files.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;
using report_files::AllLines;
using report_files::HasLine;
using report_files::Options;
using report_files::Sink;
using report_files::Write;

namespace {

std::vector<uint8_t> Photo(int width, int height, uint32_t seed) {
  return pictures::EncodeJpeg(pictures::MakePhoto(width, height, seed));
}

// A party with a photo in photos/ per seed and one in each hidden folder, so that no demo
// picture is drawn.
void MakeParty(const fs::path& party, const std::vector<uint32_t>& seeds, int width = 320, int height = 240) {
  fs::remove_all(party / "photos");
  for (uint32_t seed : seeds) Write(party / "photos" / ("IMG " + std::to_string(seed) + ".jpg"), Photo(width, height, seed));
  for (const char* hidden : {"a", "f", "p", "b"})
    Write(party / "hidden" / hidden / "h.jpg", Photo(200, 150, static_cast<uint32_t>(hidden[0])));
}

struct RunSaid {
  bool written;
  std::vector<std::string> lines;
};
RunSaid MakeWith(ReportOptions options) {
  Sink sink;
  ReportLog log(sink.file, false);
  const bool written = MakeReport(options, log).written;
  return {written, log.lines()};
}

std::string Text(const std::string& s) { return s; }

// The archive's picture list, read as the program reads it.
std::vector<ListedPicture> ListOf(const fs::path& archive) {
  TrovexArchive read;
  if (!read.OpenReadOnly(archive.c_str())) return {};
  FileBuffer text(read.ReadEntry(std::string(PictureListName).c_str()));
  if (!text) return {};
  const auto list = ParsePictureList(
      {reinterpret_cast<const char*>(text.get()), read.EntrySize(std::string(PictureListName).c_str())});
  return list ? *list : std::vector<ListedPicture>{};
}

// The files in data/ (without the lock).
std::set<std::string> FilesIn(const fs::path& data) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(data, ec))
    if (e.path().filename() != BesideLockName) names.insert(e.path().filename().string());
  return names;
}

// Every picture the list names is in data/, not in the archive, and its name's tag is the
// tag of its bytes; returns the names.
std::set<std::string> ExpectWholeBeside(const fs::path& archive) {
  std::set<std::string> named;
  TrovexArchive read;
  EXPECT_TRUE(read.OpenReadOnly(archive.c_str()));
  const std::vector<ListedPicture> list = ListOf(archive);
  EXPECT_FALSE(list.empty());
  for (const ListedPicture& p : list)
    for (const std::string& name : {p.picture, p.fullView}) {
      SCOPED_TRACE(name);
      EXPECT_LT(read.FindEntry(name.c_str()), 0) << "the picture is in the archive too";
      EXPECT_TRUE(IsBesideFileName(name));
      const std::string bytes = ReadAll(archive.parent_path() / "data" / name);
      EXPECT_GT(bytes.size(), 2u) << "missing from data/";
      if (bytes.size() <= 2) continue;
      EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
      const std::string tag = fs::path(name).stem().string().substr(fs::path(name).stem().string().size() - 12);
      EXPECT_EQ(ContentTag({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}), tag);
      named.insert(name);
    }
  return named;
}

}  // namespace

TEST(PicturesBeside, NamesAreSafeOnWindowsAndInAUrlAndCarryTheTag) {
  const std::string tag = "0123456789ab";
  struct Case {
    std::string entry, want;
  } cases[] = {
      {"IMG_0042.jpg", "IMG_0042-0123456789ab.jpg"},
      {"gallery-IMG_0042.jpg", "gallery-IMG_0042-0123456789ab.jpg"},
      {"party night #2.jpeg", "party_night__2-0123456789ab.jpeg"},  // space and '#' (a URL's fragment)
      {"Grüße.jpg", "Gr__e-0123456789ab.jpg"},                      // one '_' per character, not per byte
      {"a:b?c*d|e\"f<g>h.jpg", "a_b_c_d_e_f_g_h-0123456789ab.jpg"},  // what Windows refuses
      {"100%.jpg", "100_-0123456789ab.jpg"},                         // an escape in a URL
      {".hidden.jpg", "_hidden-0123456789ab.jpg"},                   // not a hidden file
      {"CON.jpg", "CON-0123456789ab.jpg"},                           // a reserved device name no more
      {"IMG_0042.PNG", "IMG_0042-0123456789ab.PNG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const std::string name = BesideFileName(c.entry, tag);
    EXPECT_EQ(name, c.want);
    EXPECT_TRUE(IsBesideFileName(name));
  }
  EXPECT_TRUE(IsBesideFileName("IMG_0042-0123456789ab-2.jpg")) << "a second file of that name and bytes";
  // A person's own files in data/ are never taken for a report's.
  for (const char* own : {"IMG_0042.jpg", "notes.txt", "x-0123456789ab", "x-0123456789AB.jpg", "x0123456789ab.jpg",
                          "x-123456789ab.jpg", "x y-0123456789ab.jpg", ".qv-report.lock"})
    EXPECT_FALSE(IsBesideFileName(own)) << own;
  // Another file's bytes, another tag.
  const std::vector<uint8_t> a = Photo(64, 48, 1), b = Photo(64, 48, 2);
  EXPECT_EQ(ContentTag(a), ContentTag(a));
  EXPECT_NE(ContentTag(a), ContentTag(b));
  std::vector<uint8_t> c = a;
  c.back() ^= 1;
  EXPECT_NE(ContentTag(a), ContentTag(c)) << "one bit at the end";
}

// The report is read as the program reads it: its archive mounted with data/ as the
// fallback, every listed picture loaded by its name.
TEST(PicturesBeside, TheProgramsMountLoadsEveryListedPicture) {
  TempDir dir;
  MakeParty(dir.path / "party", {1, 2, 3});
  ReportOptions o = Options(dir.path / "party", dir.path / "out" / "data.tvx");
  o.picturesBeside = true;
  const RunSaid run = MakeWith(o);
  ASSERT_TRUE(run.written) << AllLines(run.lines);
  const std::set<std::string> named = ExpectWholeBeside(dir.path / "out" / "data.tvx");
  EXPECT_EQ(named.size(), 2u * 7) << "a gallery picture and a full view for each of the 7 photos";
  EXPECT_EQ(FilesIn(dir.path / "out" / "data"), named) << "nothing else in data/";

  const std::string cwd = fs::current_path().string();
  fs::current_path(dir.path / "out");
  ASSERT_TRUE(FileSystemInit("data.tvx", "data/"));
  for (const ListedPicture& p : ListOf(dir.path / "out" / "data.tvx")) {
    const LoadedFile gallery = FileLoad(p.picture.c_str()), full = FileLoad(p.fullView.c_str());
    EXPECT_TRUE(gallery && full) << p.picture;
  }
  EXPECT_TRUE(FileLoad("pictures.lst")) << "the list is in the archive";
  FileSystemShutdown();
  fs::current_path(cwd);
}

// A run over a report beside its archive: the new files are put in, those no report names
// any more go after the archive is replaced, and a person's own files stay; a run without
// the layout takes the pictures back into the archive and clears data/ of the old ones.
TEST(PicturesBeside, ARunReplacesTheOldFilesAndLeavesAPersonsOwn) {
  TempDir dir;
  const fs::path archive = dir.path / "data.tvx", data = dir.path / "data";
  ReportOptions o = Options(dir.path / "party", archive);
  o.picturesBeside = true;
  MakeParty(dir.path / "party", {1, 2});
  ASSERT_TRUE(MakeWith(o).written);
  const std::set<std::string> first = ExpectWholeBeside(archive);
  Write(data / "mine.txt", Text("a person's note"));
  Write(data / "IMG_0001.jpg", Photo(32, 24, 9));  // a picture of their own, named like a photo

  MakeParty(dir.path / "party", {2, 3});  // one photo out, one in
  const RunSaid second = MakeWith(o);
  ASSERT_TRUE(second.written) << AllLines(second.lines);
  const std::set<std::string> now = ExpectWholeBeside(archive);
  std::set<std::string> expected = now;
  expected.insert({"mine.txt", "IMG_0001.jpg"});
  EXPECT_EQ(FilesIn(data), expected);
  EXPECT_TRUE(HasLine(second.lines, "data/: removed 2 picture files that no report beside it names any more"))
      << AllLines(second.lines);
  size_t kept = 0;
  for (const std::string& name : first) kept += now.contains(name);
  EXPECT_EQ(kept, 2u * 5) << "the unchanged photos keep their files (and names)";

  o.picturesBeside = false;
  const RunSaid inside = MakeWith(o);
  ASSERT_TRUE(inside.written) << AllLines(inside.lines);
  EXPECT_EQ(FilesIn(data), (std::set<std::string>{"mine.txt", "IMG_0001.jpg"}));
  TrovexArchive read;
  ASSERT_TRUE(read.OpenReadOnly(archive.c_str()));
  for (const ListedPicture& p : ListOf(archive)) EXPECT_GE(read.FindEntry(p.fullView.c_str()), 0) << p.fullView;
}

// Another archive beside it names some of data/'s files: they are kept for it.
TEST(PicturesBeside, FilesAnotherArchiveBesideItNamesAreKept) {
  TempDir dir;
  ReportOptions o = Options(dir.path / "party", dir.path / "web.tvx");
  o.picturesBeside = true;
  MakeParty(dir.path / "party", {1});
  ASSERT_TRUE(MakeWith(o).written);
  const std::set<std::string> web = ExpectWholeBeside(dir.path / "web.tvx");
  o.archive = (dir.path / "data.tvx").string();
  MakeParty(dir.path / "party", {2});
  ASSERT_TRUE(MakeWith(o).written);
  const std::set<std::string> own = ExpectWholeBeside(dir.path / "data.tvx");
  EXPECT_EQ(ExpectWholeBeside(dir.path / "web.tvx"), web);
  std::set<std::string> both = web;
  both.insert(own.begin(), own.end());
  EXPECT_EQ(FilesIn(dir.path / "data"), both);
}

TEST(PicturesBeside, AnArchiveThatWouldBeTooLargeHasItsPicturesBesideIt) {
  TempDir dir;
  MakeParty(dir.path / "party", {1, 2});
  ReportOptions o = Options(dir.path / "party", dir.path / "data.tvx");
  const RunSaid inside = MakeWith(o);
  ASSERT_TRUE(inside.written);
  EXPECT_FALSE(fs::exists(dir.path / "data")) << "a report that fits makes no data/";
  EXPECT_FALSE(HasLine(inside.lines, "beside the archive"));

  o.archiveLimit = 4 << 20;  // as if the pictures came to 2 GiB
  const RunSaid beside = MakeWith(o);
  ASSERT_TRUE(beside.written) << AllLines(beside.lines);
  EXPECT_FALSE(HasLine(beside.lines, "would reach")) << AllLines(beside.lines);
  int said = 0;
  for (const std::string& line : beside.lines) said += line.find("beside the archive") != std::string::npos;
  EXPECT_EQ(said, 1) << "said once: " << AllLines(beside.lines);
  ExpectWholeBeside(dir.path / "data.tvx");
}

// The disk fills while the new report is made: the old report stays whole, and the run
// leaves nothing beside it. Either the archive's own disk fills (while the pictures are
// made), or data/ is a link to a disk of its own that fills while they are put there.
TEST(PicturesBeside, AFullDiskLeavesTheOldReportWhole) {
  for (const bool dataOnItsOwn : {false, true}) {
    SCOPED_TRACE(dataOnItsOwn ? "data/ on a small disk of its own" : "the archive on a small disk");
    TempDir dir;
    const fs::path disk = dir.path / "disk";
    fs::create_directories(disk);
    // Room for one small report, not for a large one.
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=24m") != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
    struct Unmount {
      fs::path path;
      ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    const fs::path folder = dataOnItsOwn ? dir.path / "out" : disk;
    if (dataOnItsOwn) {
      fs::create_directories(folder);
      fs::create_directory_symlink(disk, folder / "data");
    }
    const fs::path archive = folder / "data.tvx";
    ReportOptions o = Options(dir.path / "party", archive);
    o.picturesBeside = true;
    MakeParty(dir.path / "party", {1});
    ASSERT_TRUE(MakeWith(o).written);
    const std::string old = ReadAll(archive);
    const std::set<std::string> oldFiles = ExpectWholeBeside(archive);

    // Large photos, each its own full view (about 1 MB): more than the disk holds.
    std::vector<uint32_t> many;
    for (uint32_t s = 10; s < 40; ++s) many.push_back(s);
    MakeParty(dir.path / "party", many, 2560, 1920);
    const RunSaid full = MakeWith(o);
    EXPECT_FALSE(full.written);
    EXPECT_TRUE(HasLine(full.lines, "no archive was written")) << AllLines(full.lines);
    EXPECT_TRUE(ReadAll(archive) == old) << "the archive changed";
    EXPECT_EQ(ExpectWholeBeside(archive), oldFiles);
    EXPECT_EQ(FilesIn(folder / "data"), oldFiles) << "nothing of the run that failed";
    std::set<std::string> top;
    for (const auto& e : fs::directory_iterator(folder)) top.insert(e.path().filename().string());
    EXPECT_EQ(top, (std::set<std::string>{"data.tvx", "data"}));
  }
}
