// Changes that survive a crash and a second writer. A change runs in a child process that
// ends at a chosen byte or step (the crash point), as a kill or a power cut would end it;
// the archive must then hold the old or the new entries, byte for byte, and the next change
// must work. Two writers in two processes at once must both get their change, or be told.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "archive/archive.h"
#include "tests/archive/test_support.h"

using archive_test::Bytes;

namespace {

using Entries = std::map<std::string, Bytes>;
using Change = std::function<bool(TrovexArchive&)>;

constexpr int kCrashed = 86;  // the crash point's exit status

// The entries an archive file holds, or nullopt when it does not open.
std::optional<Entries> Contents(const std::string& path) {
  TrovexArchive archive;
  if (!archive.OpenReadOnly(path.c_str())) return std::nullopt;
  Entries out;
  for (int32_t i = 0; i < archive.GetEntries()->Count(); ++i) {
    const TrovexEntry& e = *archive.GetEntries()->Get(i);
    FileBuffer data(archive.ReadEntryAt(i));
    if (!data) return std::nullopt;
    out[e.Name] = Bytes(data.get(), data.get() + e.Realsize);
  }
  return out;
}

// A change running in a child process, with a pipe that reports the units it used.
struct Child {
  pid_t pid = -1;
  int report = -1;
};

// Starts change on the archive at path in a child process; crashPoint < 0 lets it finish.
Child StartChild(const std::string& path, const Change& change, int64_t crashPoint) {
  int pipes[2];
  if (pipe(pipes) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipes[0]);
    SetArchiveOutput([](std::string_view) {});
    TrovexArchive archive;
    if (!archive.Open(path.c_str())) _exit(3);
    constexpr int64_t kFar = int64_t{1} << 50;
    SetArchiveCrashPoint(crashPoint < 0 ? kFar : crashPoint);
    const bool ok = change(archive);
    const int64_t consumed = kFar - SetArchiveCrashPoint(-1);
    if (write(pipes[1], &consumed, sizeof consumed) != sizeof consumed) _exit(4);
    _exit(ok ? 0 : 1);
  }
  close(pipes[1]);
  return {pid, pipes[0]};
}

// Waits for the child; its exit status, and the units it used in *used when it finished.
int FinishChild(Child child, int64_t* used = nullptr) {
  int64_t consumed = 0;
  const bool reported = read(child.report, &consumed, sizeof consumed) == sizeof consumed;
  close(child.report);
  int status = 0;
  waitpid(child.pid, &status, 0);
  if (used && reported) *used = consumed;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunChild(const std::string& path, const Change& change, int64_t crashPoint, int64_t* used = nullptr) {
  return FinishChild(StartChild(path, change, crashPoint), used);
}

// The crash points worth trying for a change of `total` units: every one near the start and
// near the end (the syncs, the rename, the header), and evenly spread ones between.
std::vector<int64_t> CrashPoints(int64_t total) {
  std::vector<int64_t> points;
  for (int64_t n = 1; n <= 16; ++n) points.push_back(n);
  for (int64_t n = total - 40; n <= total; ++n) points.push_back(n);
  for (int i = 1; i < 16; ++i) points.push_back(total * i / 16);
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  std::erase_if(points, [&](int64_t n) { return n < 1 || n > total; });
  return points;
}

class ChangeSafety : public testing::Test {
 protected:
  void TearDown() override { SetArchiveLockWait(30000); }

  std::string Source(const std::string& name, const Bytes& bytes) {
    const std::string p = dir / name;
    archive_test::WriteFile(p, bytes);
    return p;
  }
  // Eight entries of mixed methods and sizes, written to path.
  Entries MakeArchive(const std::string& path) {
    TrovexArchive archive;
    EXPECT_TRUE(archive.Open(path.c_str()));
    const archive_test::CapturedOutput quiet;
    Entries made;
    for (int i = 0; i < 8; ++i) {
      const std::string name = "entry" + std::to_string(i);
      const Bytes data = i % 2 ? archive_test::RandomBytes(i, 3000 + 7000 * i) : archive_test::TextBytes(i, 20000);
      archive.SetMethod(i % 3 == 0 ? MethodStored : i % 3 == 1 ? MethodZlib : MethodBlock);
      EXPECT_TRUE(archive.AddFile(Source(name, data).c_str(), "", false)) << archive.LastError();
      made[name] = data;
    }
    return made;
  }

  // Memory-backed where there is such a folder: the hundreds of changes here sync after
  // every step, which a disk would make slow without making the test stronger (a crashed
  // process loses nothing the kernel has already taken).
  static std::filesystem::path Base() {
    std::error_code error;
    const std::filesystem::path shm = "/dev/shm";
    if (std::filesystem::is_directory(shm, error) && access(shm.c_str(), W_OK) == 0) return shm;
    return std::filesystem::temp_directory_path();
  }
  archive_test::TempDir dir{Base()};
};

TEST_F(ChangeSafety, CrashAtAnyMomentLeavesTheOldOrTheNewArchive) {
  const Bytes big = archive_test::TextBytes(40, 60000);
  const std::string added = Source("added.txt", big);
  const struct {
    const char* what;
    Change change;
  } cases[] = {
      {"add stored",
       [&](TrovexArchive& a) {
         a.SetMethod(MethodStored);
         return a.AddFile(added.c_str(), "", false);
       }},
      {"add zlib",
       [&](TrovexArchive& a) {
         a.SetMethod(MethodZlib);
         return a.AddFile(added.c_str(), "", false);
       }},
      {"add block",
       [&](TrovexArchive& a) {
         a.SetMethod(MethodBlock);
         return a.AddFile(added.c_str(), "", false);
       }},
      {"delete the second", [](TrovexArchive& a) { return a.RemoveEntry("entry1"); }},
      {"delete the last", [](TrovexArchive& a) { return a.RemoveEntry("entry7"); }},
  };
  const std::string original = dir / "original.tvx";
  const Entries before = MakeArchive(original);
  const Bytes oldImage = archive_test::ReadFile(original);
  const std::string path = dir / "party.tvx";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The change in full, for the new archive's bytes and the units it takes.
    archive_test::WriteFile(path, oldImage);
    int64_t total = 0;
    ASSERT_EQ(RunChild(path, c.change, -1, &total), 0);
    const Bytes newImage = archive_test::ReadFile(path);
    const std::optional<Entries> after = Contents(path);
    ASSERT_TRUE(after && *after != before);

    int oldSeen = 0, newSeen = 0;
    for (const int64_t point : CrashPoints(total)) {
      SCOPED_TRACE(testing::Message() << "crash at " << point << " of " << total);
      archive_test::WriteFile(path, oldImage);
      const int status = RunChild(path, c.change, point);
      ASSERT_TRUE(status == kCrashed || status == 0) << status;
      const Bytes now = archive_test::ReadFile(path);
      const std::optional<Entries> held = Contents(path);
      ASSERT_TRUE(held) << "the archive no longer opens";
      // Byte for byte: the old archive (and perhaps an unfinished addition after it) or the
      // new one.
      const bool isOld =
          *held == before && now.size() >= oldImage.size() && std::equal(oldImage.begin(), oldImage.end(), now.begin());
      const bool isNew = now == newImage && *held == *after;
      ASSERT_TRUE(isOld || isNew);
      oldSeen += isOld;
      newSeen += isNew;
      // The next change goes through and gives exactly the new archive.
      if (isOld && point % 3 == 0) {
        ASSERT_EQ(RunChild(path, c.change, -1), 0);
        ASSERT_EQ(archive_test::ReadFile(path), newImage);
      }
    }
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0) << "a crash after the commit keeps the change";
    // The next change removes what a killed removal left beside the archive.
    ASSERT_EQ(RunChild(
                  path, [](TrovexArchive& a) { return a.DiscardUnfinished(); }, -1),
              0);
    for (const auto& f : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_FALSE(f.path().filename().string().starts_with("party.tvx.new-")) << f.path();
    }
  }
}

// Two processes change one archive at once, many times over: every change is there at the
// end, none lost and none reported that did not happen.
TEST_F(ChangeSafety, TwoWritersLoseNothing) {
  const std::string path = dir / "party.tvx";
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    std::filesystem::remove(path);
    Entries expected = MakeArchive(path);
    std::vector<std::string> filesA, filesB;
    for (int i = 0; i < 4; ++i) {
      const std::string a = "a" + std::to_string(i), b = "b" + std::to_string(i);
      filesA.push_back(Source(a, archive_test::TextBytes(100 + i, 30000)));
      expected[a] = archive_test::TextBytes(100 + i, 30000);
      if (round % 2 == 0) {
        filesB.push_back(Source(b, archive_test::RandomBytes(200 + i, 20000)));
        expected[b] = archive_test::RandomBytes(200 + i, 20000);
      }
    }
    // The second writer adds its own files in even rounds and removes entries in odd ones.
    const Change writerA = [&](TrovexArchive& t) {
      bool ok = true;
      for (const auto& f : filesA) ok = t.AddFile(f.c_str(), "", false) && ok;
      return ok;
    };
    const Change writerB = [&](TrovexArchive& t) {
      bool ok = true;
      if (round % 2 == 0) {
        for (const auto& f : filesB) ok = t.AddFile(f.c_str(), "", false) && ok;
      } else {
        for (int i = 1; i < 8; i += 2) ok = t.RemoveEntry(("entry" + std::to_string(i)).c_str()) && ok;
      }
      return ok;
    };
    if (round % 2 == 1) {
      for (int i = 1; i < 8; i += 2) expected.erase("entry" + std::to_string(i));
    }
    const Child a = StartChild(path, writerA, -1);
    const Child b = StartChild(path, writerB, -1);
    EXPECT_EQ(FinishChild(a), 0);
    EXPECT_EQ(FinishChild(b), 0);
    const std::optional<Entries> held = Contents(path);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->size(), expected.size());
    EXPECT_TRUE(*held == expected);
  }
}

// A writer that cannot get the lock in time fails with the reason and changes nothing;
// a reader is never held up by it.
TEST_F(ChangeSafety, SecondWriterWaitsThenSaysTheArchiveIsInUse) {
  const std::string path = dir / "party.tvx";
  const Entries before = MakeArchive(path);
  const Bytes image = archive_test::ReadFile(path);
  const int holder = open(path.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);

  SetArchiveLockWait(100);
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  EXPECT_FALSE(archive.AddFile(Source("late", {1, 2, 3}).c_str(), "", false));
  EXPECT_STREQ(archive.LastError(), "archive is in use by another process");
  EXPECT_FALSE(archive.RemoveEntry("entry0"));
  EXPECT_STREQ(archive.LastError(), "archive is in use by another process");
  EXPECT_EQ(archive_test::ReadFile(path), image);
  FileBuffer read(archive.ReadEntry("entry3"));
  ASSERT_TRUE(read);
  EXPECT_TRUE(std::equal(before.at("entry3").begin(), before.at("entry3").end(), read.get()));

  close(holder);
  EXPECT_TRUE(archive.AddFile(Source("late", {1, 2, 3}).c_str(), "", false)) << archive.LastError();
}

}  // namespace
