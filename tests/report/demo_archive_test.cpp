// The demo's pictures a gallery shows are taken from the demo's archive, which holds them as
// the same fonts draw them, instead of drawn again: the report is the same byte for byte
// either way, and an archive that is not the demo's own (a report made from a folder) is
// never taken for it.
#include <gtest/gtest.h>

#include <map>

#include "archive/archive.h"
#include "tests/content/temp_dir.h"
#include "tests/report/report_files.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;
using report_files::AllLines;
using report_files::HasLine;
using report_files::Options;
using report_files::Sink;

namespace {

// Every entry of an archive, by name.
std::map<std::string, std::string> Entries(const fs::path& archive) {
  std::map<std::string, std::string> entries;
  TrovexArchive read;
  if (!read.OpenReadOnly(archive.c_str())) return entries;
  for (int32_t i = 0; i < read.GetEntries()->Count(); ++i) {
    const TrovexEntry* e = read.GetEntries()->Get(i);
    FileBuffer bytes(read.ReadEntryAt(i));
    entries[e->Name] = bytes ? std::string(reinterpret_cast<const char*>(bytes.get()), e->Realsize) : "";
  }
  return entries;
}

std::vector<std::string> Make(const ReportOptions& options) {
  Sink sink;
  ReportLog log(sink.file, false);
  EXPECT_TRUE(MakeReport(options, log).written);
  return log.lines();
}

}  // namespace

TEST(DemoArchive, TheDemosPicturesTakenFromItMakeTheSameReportAsDrawn) {
  TempDir dir;
  fs::create_directories(dir.path / "party");
  ReportOptions o = Options(dir.path / "party", dir.path / "drawn.tvx");
  o.demoPictures = true;
  const std::vector<std::string> drawn = Make(o);
  EXPECT_TRUE(HasLine(drawn, "the demo's a01.dat: drawn at 1440x1080")) << AllLines(drawn);

  o.archive = (dir.path / "taken.tvx").string();
  o.demoArchive = QV_CONTENT_ARCHIVE;
  const std::vector<std::string> taken = Make(o);
  EXPECT_TRUE(HasLine(taken, "the demo's a01.dat: from the demo's archive, 1440x1080")) << AllLines(taken);
  EXPECT_FALSE(HasLine(taken, "drawn at")) << AllLines(taken);
  const auto a = Entries(dir.path / "drawn.tvx"), b = Entries(dir.path / "taken.tvx");
  EXPECT_EQ(a.size(), b.size());
  for (const auto& [name, bytes] : a) EXPECT_TRUE(b.contains(name) && b.at(name) == bytes) << name;

  // A report made from a folder is not the demo's archive, whatever its entries are named.
  o.archive = (dir.path / "again.tvx").string();
  o.demoArchive = (dir.path / "taken.tvx").string();
  EXPECT_TRUE(HasLine(Make(o), "the demo's a01.dat: drawn at 1440x1080"));
  o.demoArchive = (dir.path / "nothing-here.tvx").string();
  EXPECT_TRUE(HasLine(Make(o), "the demo's a01.dat: drawn at 1440x1080"));
}
