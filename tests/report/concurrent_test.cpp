// Two qv-report runs on one archive at once: each packs in its own work folder, so the
// archive in place is always one run's whole archive, never two runs' writes into one
// shared part file. A whole demo generation twice over: its own program, so that the
// sanitizer stage can leave it out.
#include <gtest/gtest.h>

#include "archive/archive.h"
#include "tests/content/temp_dir.h"
#include "tests/report/run_command.h"
#include "tools/content/generate.h"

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
                          "--demo-content", QV_CONTENT_SOURCES, "--fonts", QV_FONT_DIR},
                         dir.path / ("said" + std::to_string(i) + ".txt")));
  for (pid_t pid : runs) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << ReadAll(dir.path / "said0.txt") << ReadAll(dir.path / "said1.txt");
  }
  TrovexArchive read;
  ASSERT_TRUE(read.OpenReadOnly(archive.c_str())) << read.LastError();
  // An empty folder: the demo's content, its pictures as the list's own (a gallery picture
  // and a large copy each, as the demo has), and the picture list.
  EXPECT_EQ(read.GetEntries()->Count(), static_cast<int32_t>(ContentFiles().size()) + 1);
  for (int32_t i = 0; i < read.GetEntries()->Count(); ++i) {
    FileBuffer bytes(read.ReadEntryAt(i));
    EXPECT_TRUE(bytes) << read.GetEntries()->Get(i)->Name;
  }
  EXPECT_TRUE(WorkFolders(dir.path).empty());
}
