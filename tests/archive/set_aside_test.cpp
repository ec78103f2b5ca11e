// An old archive set aside for the moment between the two renames of a replacement (where
// the file system cannot rename over an open file) and left there by a process that ended
// in that moment: opening the archive puts it back, the next change clears what is left,
// and nothing of a process that still runs is touched.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "archive/archive.h"
#include "archive/file_ops.h"
#include "tests/archive/test_support.h"

namespace {

using archive_test::Bytes;
using archive_test::ReadFile;
using archive_test::TempDir;
using archive_test::WriteFile;

// No process has this id: above Linux's largest and among Windows' unused ones.
constexpr unsigned long kEndedProcess = 1073741820;

// A small archive at path with two entries; its bytes.
Bytes MakeArchive(const TempDir& dir, const std::string& path) {
  TrovexArchive archive;
  EXPECT_TRUE(archive.Open(path.c_str())) << archive.LastError();
  archive.SetMethod(MethodStored);
  for (const char* name : {"one.txt", "two.txt"}) {
    WriteFile(dir.path() / name, archive_test::TextBytes(name[1], 5000));
    EXPECT_TRUE(archive.AddFile((dir / name).c_str(), "", false)) << archive.LastError();
  }
  archive.Close();
  return ReadFile(path);
}

size_t FilesIn(const TempDir& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(dir.path())) ++n;
  return n;
}

TEST(SetAsideArchive, PutBackWhenItsProcessEndedInTheGap) {
  struct Case {
    const char* what;
    bool readOnly;
  };
  for (const Case c : {Case{"opened for a change", false}, Case{"opened for reading", true}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "data.tvx";
    const Bytes old = MakeArchive(dir, path);
    const std::string aside = fileops::SetAsideName(path, kEndedProcess, 3);
    std::filesystem::rename(path, aside);

    TrovexArchive archive;
    ASSERT_TRUE(c.readOnly ? archive.OpenReadOnly(path.c_str()) : archive.Open(path.c_str())) << archive.LastError();
    EXPECT_FALSE(archive.IsCreated()) << "an empty archive was made over the set-aside one";
    EXPECT_EQ(archive.GetEntries()->Count(), 2);
    archive.Close();
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_FALSE(std::filesystem::exists(aside));
  }
}

TEST(SetAsideArchive, LeftAloneWhileItsProcessRuns) {
  TempDir dir;
  const std::string path = dir / "data.tvx";
  const Bytes old = MakeArchive(dir, path);
  const std::string aside = fileops::SetAsideName(path, static_cast<unsigned long>(getpid()), 0);
  std::filesystem::rename(path, aside);

  TrovexArchive archive;
  EXPECT_FALSE(archive.OpenReadOnly(path.c_str()));
  EXPECT_EQ(ReadFile(aside), old);
}

// With the archive back in place, an old copy left beside it is the replaced one: the next
// change removes it, and the archive is the one at the name.
TEST(SetAsideArchive, NextChangeClearsAReplacedCopy) {
  TempDir dir;
  const std::string path = dir / "data.tvx";
  MakeArchive(dir, path);
  const std::string aside = fileops::SetAsideName(path, kEndedProcess, 0);
  std::filesystem::copy_file(path, aside);
  const size_t before = FilesIn(dir);

  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str())) << archive.LastError();
  ASSERT_TRUE(archive.RemoveEntry("one.txt")) << archive.LastError();
  archive.Close();
  EXPECT_FALSE(std::filesystem::exists(aside));
  EXPECT_EQ(FilesIn(dir), before - 1);
  TrovexArchive reader;
  ASSERT_TRUE(reader.OpenReadOnly(path.c_str()));
  EXPECT_EQ(reader.GetEntries()->Count(), 1);
}

}  // namespace
