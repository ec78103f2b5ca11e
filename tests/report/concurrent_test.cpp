// qv-report runs that meet on one archive: two at once, each packing in its own work folder,
// so the archive in place is always one run's whole archive; and runs killed part way, which
// never write afterwards and whose work the next run removes. Whole demo generations over
// and over: their own program, so that the sanitizer stage can leave it out.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "archive/archive.h"
#include "common/picture_list.h"
#include "tests/content/temp_dir.h"
#include "tests/imaging/pictures.h"
#include "tests/report/run_command.h"
#include "tools/content/generate.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;
using report_test::Start;
using report_test::WorkFolders;

TEST(QvReport, TwoRunsOnOneArchiveEachWriteAWholeOne) {
  TempDir dir;
  fs::create_directories(dir.path / "party");
  const fs::path archive = dir.path / "data.tvx";
  std::vector<pid_t> runs;
  for (int i = 0; i < 2; ++i)
    runs.push_back(Start({QV_REPORT, (dir.path / "party").string(), "--out", archive.string(), "--threads", "1",
                          "--demo-pictures", "--demo-content", QV_CONTENT_SOURCES, "--fonts", QV_FONT_DIR},
                         dir.path / ("said" + std::to_string(i) + ".txt")));
  for (pid_t pid : runs) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << ReadAll(dir.path / "said0.txt") << ReadAll(dir.path / "said1.txt");
  }
  TrovexArchive read;
  ASSERT_TRUE(read.OpenReadOnly(archive.c_str())) << read.LastError();
  // An empty folder, the demo's pictures asked for: the demo's content, its pictures as the list's own (a gallery
  // picture and a large copy each, as the demo has), the picture list and the face its captions are drawn with.
  EXPECT_EQ(read.GetEntries()->Count(), static_cast<int32_t>(ContentFiles().size()) + 2);
  for (int32_t i = 0; i < read.GetEntries()->Count(); ++i) {
    FileBuffer bytes(read.ReadEntryAt(i));
    EXPECT_TRUE(bytes) << read.GetEntries()->Get(i)->Name;
  }
  EXPECT_TRUE(WorkFolders(dir.path).empty());
}

namespace {

void WriteFile(const fs::path& path, std::span<const uint8_t> bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A small photo as a camera writes it: a real JPEG.
std::vector<uint8_t> SmallPhoto(uint32_t seed) { return pictures::EncodeJpeg(pictures::MakePhoto(160, 120, seed)); }

std::vector<std::string> Command(const fs::path& dir) {
  return {QV_REPORT,        (dir / "party").string(),
          "--out",          (dir / "data.tvx").string(),
          "--threads",      "2",
          "--demo-content", QV_CONTENT_SOURCES,
          "--fonts",        QV_FONT_DIR};
}

ino_t Inode(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Waits for every process of the group to end: this test is the reaper of the run's
// processes (a worker whose watcher is gone comes to it), so each is waited for here.
void WaitForGroup(pid_t group) {
  for (int status = 0; waitpid(-group, &status, 0) > 0 || errno == EINTR;) {
  }
}

// Which photo's report is in place, whole: the archive's entries all read, and the pictures
// its list names, in the archive or in data/ beside it, all there with the bytes their
// names' tags say. "" when it is not whole.
std::string WholeReport(const fs::path& dir) {
  const fs::path archive = dir / "data.tvx";
  TrovexArchive read;
  if (!read.OpenReadOnly(archive.c_str())) return "";
  for (int32_t i = 0; i < read.GetEntries()->Count(); ++i)
    if (!FileBuffer(read.ReadEntryAt(i))) return "";
  FileBuffer text(read.ReadEntry(std::string(PictureListName).c_str()));
  if (!text) return "";
  const auto list = ParsePictureList(
      {reinterpret_cast<const char*>(text.get()), read.EntrySize(std::string(PictureListName).c_str())});
  if (!list) return "";
  std::string photo;
  for (const ListedPicture& p : *list) {
    if (p.category == 1) photo = p.source;
    for (const std::string& name : {p.picture, p.fullView}) {
      if (read.FindEntry(name.c_str()) >= 0) continue;
      const std::string bytes = ReadAll(dir / "data" / name);
      const std::string stem = fs::path(name).stem().string();
      if (bytes.empty() || !IsBesideFileName(name) ||
          ContentTag({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}) !=
              stem.substr(stem.size() - BesideTagDigits))
        return "";
    }
  }
  return photo;
}

// The names every archive beside in dir names, and the files in its data/ (the lock aside).
std::set<std::string> NamedBeside(const fs::path& dir) {
  std::set<std::string> named;
  TrovexArchive read;
  if (!read.OpenReadOnly((dir / "data.tvx").c_str())) return named;
  FileBuffer text(read.ReadEntry(std::string(PictureListName).c_str()));
  const auto list = ParsePictureList(
      {reinterpret_cast<const char*>(text.get()), read.EntrySize(std::string(PictureListName).c_str())});
  for (const ListedPicture& p : list.value_or(std::vector<ListedPicture>{}))
    for (const std::string& name : {p.picture, p.fullView})
      if (read.FindEntry(name.c_str()) < 0) named.insert(name);
  return named;
}
std::set<std::string> FilesInData(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir / "data", ec))
    if (e.path().filename() != BesideLockName) names.insert(e.path().filename().string());
  return names;
}

}  // namespace

// Two runs at once on one archive with their pictures beside it, from two folders: the
// report in place is one of them whole, and data/ holds its files and no others (neither
// run removes what the other's archive names, nor leaves its own when the other wins).
TEST(QvReport, TwoRunsWithPicturesBesideLeaveOneWholeReport) {
  TempDir dir;
  for (const char* party : {"one", "two"}) {
    for (const char* hidden : {"a", "f", "p", "b"})
      WriteFile(dir.path / party / "hidden" / hidden / "h.jpg",
                pictures::EncodeJpeg(pictures::MakePhoto(160, 120, static_cast<uint32_t>(hidden[0] + party[1]))));
    WriteFile(dir.path / party / "photos" / (std::string(party) + ".jpg"),
              pictures::EncodeJpeg(pictures::MakePhoto(320, 240, static_cast<uint32_t>(party[0]))));
  }
  const fs::path archive = dir.path / "data.tvx";
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<pid_t> runs;
    for (const char* party : {"one", "two"})
      runs.push_back(Start({QV_REPORT, (dir.path / party).string(), "--out", archive.string(), "--threads", "2",
                            "--pictures-beside", "--demo-content", QV_CONTENT_SOURCES, "--fonts", QV_FONT_DIR},
                           dir.path / (std::string("said-") + party + ".txt")));
    for (pid_t pid : runs) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << ReadAll(dir.path / "said-one.txt") << ReadAll(dir.path / "said-two.txt");
    }
    const std::string photo = WholeReport(dir.path);
    EXPECT_TRUE(photo == "one.jpg" || photo == "two.jpg") << "not one run's whole report: " << photo;
    EXPECT_EQ(FilesInData(dir.path), NamedBeside(dir.path));
    EXPECT_TRUE(WorkFolders(dir.path).empty());
  }
}

// qv-report killed with SIGKILL at moments spread over a run's length, its watcher alone
// or the whole command: the archive is always the old one or the new one whole, a killed
// run never replaces it after the kill, and the next run removes what the killed ones left.
// With its pictures beside the archive, the report in place (the archive and the files in
// data/ it names) is likewise always one whole report.
void KillAtManyMoments(bool beside) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TempDir dir;
  auto command = [&dir, beside] {
    std::vector<std::string> args = Command(dir.path);
    if (beside) args.push_back("--pictures-beside");
    return args;
  };
  const fs::path archive = dir.path / "data.tvx";
  // A photo in every hidden folder too, so that no demo picture is drawn: a short run.
  for (const char* hidden : {"a", "f", "p", "b"})
    WriteFile(dir.path / "party" / "hidden" / hidden / "h.jpg", SmallPhoto(static_cast<uint32_t>(hidden[0])));
  // The old archive: a whole run with another photo, which also measures a run's length.
  WriteFile(dir.path / "party" / "photos" / "old.jpg", SmallPhoto(60));
  const auto started = std::chrono::steady_clock::now();
  pid_t run = Start(command(), dir.path / "said.txt");
  int status = 0;
  ASSERT_EQ(waitpid(run, &status, 0), run);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(dir.path / "said.txt");
  const double length = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::string old = ReadAll(archive);
  ASSERT_EQ(WholeReport(dir.path), "old.jpg");
  fs::remove(dir.path / "party" / "photos" / "old.jpg");
  WriteFile(dir.path / "party" / "photos" / "new.jpg", SmallPhoto(200));

  // The new archive is whole and holds the new photo.
  auto isNew = [&dir] { return WholeReport(dir.path) == "new.jpg"; };
  std::mt19937 random(20270103);
  constexpr int Kills = 30;
  for (int k = 0; k < Kills; ++k) {
    const bool watcherAlone = k % 2 == 0;
    // Each pair of kills falls in its own fifteenth of the run, at a random point of it.
    const double at = length * ((k / 2) + std::uniform_real_distribution<double>(0, 1)(random)) / (Kills / 2);
    SCOPED_TRACE(std::string(watcherAlone ? "the watcher alone" : "the whole command") + " killed after " +
                 std::to_string(at) + " s of " + std::to_string(length) + " s");
    const auto begun = std::chrono::steady_clock::now();
    run = Start(command(), dir.path / "said.txt");
    ASSERT_GT(run, 0);
    // Not a wait for an event: the kill's moment is the point of the case.
    std::this_thread::sleep_until(begun + std::chrono::duration<double>(at));
    ASSERT_EQ(watcherAlone ? kill(run, SIGKILL) : kill(-run, SIGKILL), 0);
    ASSERT_EQ(waitpid(run, &status, 0), run);
    const std::string atKill = ReadAll(archive);
    const ino_t fileAtKill = Inode(archive);
    WaitForGroup(run);
    // A replacement is a new file renamed into place, even when its bytes are the same.
    EXPECT_TRUE(Inode(archive) == fileAtKill && ReadAll(archive) == atKill)
        << "the archive was replaced after the run was killed";
    EXPECT_TRUE((atKill == old && WholeReport(dir.path) == "old.jpg") || isNew())
        << "neither the old report nor a whole new one";
  }

  // The next run removes the killed runs' work folders, says so, and leaves nothing else.
  run = Start(command(), dir.path / "said.txt");
  ASSERT_EQ(waitpid(run, &status, 0), run);
  const std::string said = ReadAll(dir.path / "said.txt");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  EXPECT_TRUE(isNew());
  std::set<std::string> top;
  for (const auto& e : fs::directory_iterator(dir.path)) top.insert(e.path().filename().string());
  std::set<std::string> expected{"data.tvx", "party", "said.txt"};
  if (beside) expected.insert("data");
  EXPECT_EQ(top, expected) << said;
  EXPECT_EQ(FilesInData(dir.path), NamedBeside(dir.path)) << said;
}

TEST(QvReport, AKilledRunNeverWritesAfterwardsAndTheNextRunClearsItsWork) { KillAtManyMoments(false); }
TEST(QvReport, AKilledRunWithPicturesBesideLeavesOneWholeReport) { KillAtManyMoments(true); }
