// Two generations give the same bytes: a second run of the generator, on one thread
// instead of one per core, against what the build made; and the same for the packed archive.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/content/temp_dir.h"
#include "tools/content/generate.h"

namespace fs = std::filesystem;

namespace {

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

}  // namespace

TEST(ContentGenerator, TwoGenerationsGiveIdenticalBytes) {
  TempDir again;
  std::string command = std::string(QV_CONTENT_GENERATOR) + " --threads 1 --content " + Quote(QV_CONTENT_SOURCES) +
                        " --fonts " + Quote(QV_FONT_DIR) + " --staging " + Quote(again.path / "staging");
  command = "SOURCE_DATE_EPOCH=" QV_CONTENT_EPOCH " " + command + " --archive " + Quote(again.path / "data.tvx");
  int status = std::system((command + " >/dev/null").c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  for (const ContentFile& f : ContentFiles()) {
    SCOPED_TRACE(f.name);
    std::string built = ReadAll(fs::path(QV_CONTENT_STAGING) / f.name);
    ASSERT_FALSE(built.empty());
    EXPECT_TRUE(built == ReadAll(again.path / "staging" / f.name)) << "differs between two generations";
  }
  std::string archive = ReadAll(QV_CONTENT_ARCHIVE);
  ASSERT_FALSE(archive.empty());
  EXPECT_TRUE(archive == ReadAll(again.path / "data.tvx")) << "the packed archives differ";
}
