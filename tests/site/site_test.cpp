// The site tool on real archives made from the test content set: what stays in the small
// data.tvx and what goes to data/, the report run from the laid-out site, the program's
// packed files, and the folder replaced whole or not at all. Then the mount's fallback
// source, which the web build fetches data/ through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>
#include <zlib.h>

#include "app/app.h"
#include "archive/archive.h"
#include "common/site_facts.h"
#include "sections/picture_table.h"
#include "tests/app/shell_support.h"
#include "tests/fixture/fixture.h"
#include "tools/site/site.h"

namespace fs = std::filesystem;
using namespace ptc;

namespace {

// Binary mode keeps every byte, so packed files can be compared and unpacked. A file that can't be
// opened reads as an empty string, with no failure of its own.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The folder must already exist, since a failed open is silent
// here. The stream closes on return, so the file can be read straight after.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The names come in the archive's own order, which matters to callers that look at the last one.
// EXPECT does not stop the function, so an archive that won't open marks the test failed and then
// gives an empty list.
std::vector<std::string> EntryNames(const fs::path& archivePath) {
  TrovexArchive archive;
  EXPECT_TRUE(archive.OpenReadOnly(archivePath.string().c_str())) << archivePath;
  std::vector<std::string> names;
  if (!archive.IsOpen()) return names;
  for (int32_t i = 0; i < archive.GetEntries()->Count(); ++i) names.push_back(archive.GetEntries()->Get(i)->Name);
  return names;
}

// Directory order is unspecified, so a set gives callers a sorted, comparable result. Subfolders
// are listed by name too, but not entered. A missing folder throws.
std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& file : fs::directory_iterator(folder)) names.insert(file.path().filename().string());
  return names;
}

// Unpacks in a single inflate call into a fixed buffer of 1 MiB. Anything larger would not reach
// Z_STREAM_END and would fail the test, so raise the size if a test file outgrows it.
std::string Gunzip(const std::string& packed) {
  z_stream z{};
  // 15 is the largest window; adding 16 makes zlib accept only a gzip header and trailer, so a
  // bare zlib stream fails here.
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// The report run with the keys in a folder of its own (data.tvx and data/ there).
shell_test::RunResult RunIn(const fs::path& folder, std::vector<Key> keys) {
  // The working directory belongs to the whole process and the fixture builds its paths from it,
  // so it is put back after the run. The mount is shut down first, so that the next run starts on
  // its own folder and not on this one.
  const fs::path back = fs::current_path();
  fs::current_path(folder);
  shell_test::RunResult run = shell_test::RunReport(std::move(keys));
  FileSystemShutdown();
  fs::current_path(back);
  return run;
}

// The content set packed into one archive, the page and program files beside it.
class Site : public ::testing::Test {
 protected:
  void SetUp() override {
    whole = fs::current_path() / "whole";
    fs::create_directory(whole);
    TrovexArchive archive;
    ASSERT_TRUE(archive.Open((whole / "data.tvx").string().c_str()));
    for (const auto& file : fs::directory_iterator(content.data()))
      ASSERT_TRUE(archive.AddFile(file.path().string().c_str(), "", true)) << archive.LastError();
    archive.Close();
    // With the loose files gone, the packed archive is the only place the report can read them
    // from, so a reference run can't pass by finding them on disk.
    fs::remove_all(content.data());
    files.page = (fs::current_path() / "index.html").string();
    files.script = (fs::current_path() / "quorvia99.js").string();
    files.module = (fs::current_path() / "quorvia99.wasm").string();
    // The two quoted names are what the layout has to replace with the packed ones; the tests
    // search for this same script and module pattern.
    WriteText(files.page, "<script>\nconst programFiles = { script: 'quorvia99.js', module: 'quorvia99.wasm' };\n</script>\n");
    WriteText(files.script, "console.log('the program');\n");
    // The explicit length of 8 is needed because the text starts with a zero byte and would
    // otherwise end there. These bytes are the WebAssembly magic and version 1.
    WriteText(files.module, std::string("\0asm\1\0\0\0", 8) + std::string(5000, 'x'));
    site = fs::current_path() / "site";
  }

  fixture::ContentDir content;
  fs::path whole, site;
  SiteFiles files;
};

const std::vector<Key> ToGallery = {13, KeyUp, KeyUp};

TEST_F(Site, TheSmallArchiveHoldsTheStartUpAndDataHoldsTheRest) {
  ASSERT_EQ(LayOutSite((whole / "data.tvx").string(), site.string(), files), "");
  const std::vector<std::string> kept = EntryNames(site / "data.tvx");
  const std::set<std::string> beside = FilesIn(site / "data");
  // The gallery opens on its first picture, which the start-up decodes; the others wait.
  EXPECT_NE(std::find(kept.begin(), kept.end(), std::string(PictureNames[0].name)), kept.end());
  // Starts at row 1 because row 0 is the picture kept in the small archive, checked just above.
  for (int row = 1; row < PictureCount; ++row) EXPECT_TRUE(beside.count(std::string(PictureNames[row].name))) << row;
  for (const char* startup : {"logoandbg.tga", "loading2.tga", "sunrise.xm", "pictures-normal.tga"})
    EXPECT_NE(std::find(kept.begin(), kept.end(), startup), kept.end()) << startup;
  // The report's pages are loaded when they are shown, so they wait in data/ too.
  for (const char* later : {"page01.tga", "page06.tga", "compo01.tga"}) EXPECT_TRUE(beside.count(later)) << later;
  // Every entry is in one place, and the archive lists what data/ holds.
  const std::vector<std::string> all = EntryNames(whole / "data.tvx");
  // The small archive has one entry more than its share: the list itself. With 40 entries in all,
  // 10 kept and 30 beside, it holds 11, and 11 - 1 + 30 = 40.
  EXPECT_EQ(kept.size() - 1 + beside.size(), all.size());
  EXPECT_EQ(kept.back(), SiteDataListName);
  TrovexArchive small;
  ASSERT_TRUE(small.OpenReadOnly((site / "data.tvx").string().c_str()));
  FileBuffer list(small.ReadEntry(std::string(SiteDataListName).c_str()));
  ASSERT_TRUE(list);
  // The set is sorted, so this also fixes the list's format: names in byte order, each ended by a
  // newline, the last one included.
  std::string expected;
  for (const std::string& name : beside) expected += name + "\n";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.get()), small.EntrySize(std::string(SiteDataListName).c_str())),
            expected);
}

TEST_F(Site, TheReportRunsFromTheSiteAsFromTheWholeArchive) {
  ASSERT_EQ(LayOutSite((whole / "data.tvx").string(), site.string(), files), "");
  std::vector<Key> keys = ToGallery;
  keys.insert(keys.end(), {KeyRight, KeyRight, KeyEnter, KeyRight});
  const auto reference = RunIn(whole, keys);
  // Without this check, two runs that fail in the same way would compare as equal.
  ASSERT_TRUE(reference.record.reports.empty());
  EXPECT_EQ(RunIn(site, keys).record.frames, reference.record.frames);
  EXPECT_EQ(RunIn(site, keys).record.screens, reference.record.screens);
  // The first frame needs nothing from data/: the small archive alone shows it.
  fs::remove_all(site / "data");
  const auto alone = RunIn(site, {});
  // Guards the index below: the frame compared is number 1, so at least two must have been
  // recorded.
  ASSERT_GE(alone.record.frames.size(), 2u);
  EXPECT_EQ(alone.record.frames[1], reference.record.frames[1]);
  EXPECT_TRUE(alone.record.reports.empty());
}

TEST_F(Site, TheProgramIsPackedUnderNamesOfItsContentAndThePageNamesThem) {
  ASSERT_EQ(LayOutSite((whole / "data.tvx").string(), site.string(), files), "");
  const std::string page = ReadText(site / "index.html");
  std::smatch named;
  // Group 1 is the script and group 2 the module. The matches point into page, so that string must
  // stay unchanged while they are used; the second page is read into a string of its own.
  ASSERT_TRUE(std::regex_search(page, named,
                                std::regex("script: '(quorvia99\\.[0-9a-f]{16}\\.js\\.gz)', module: "
                                           "'(quorvia99\\.[0-9a-f]{16}\\.wasm\\.gz)'")))
      << page;
  EXPECT_EQ(Gunzip(ReadText(site / named[1].str())), ReadText(files.script));
  EXPECT_EQ(Gunzip(ReadText(site / named[2].str())), ReadText(files.module));
  // A new build gets new names; the same build the same.
  WriteText(files.module, ReadText(files.module) + "y");
  ASSERT_EQ(LayOutSite((whole / "data.tvx").string(), site.string(), files), "");
  const std::string again = ReadText(site / "index.html");
  // Only the module's content changed, so its old name must be gone from the page while the
  // script's name is still there.
  EXPECT_EQ(again.find(named[2].str()), std::string::npos);
  EXPECT_NE(again.find(named[1].str()), std::string::npos);
  EXPECT_FALSE(fs::exists(site / named[2].str())) << "the old site is replaced whole";
}

TEST_F(Site, AFolderThatIsNoSiteIsLeftAloneAndAFailureKeepsTheOldSite) {
  fs::create_directory(site);
  WriteText(site / "notes.txt", "mine");
  // LayOutSite returns an empty string on success and a message on failure, so anything but empty
  // is the refusal wanted here.
  EXPECT_NE(LayOutSite((whole / "data.tvx").string(), site.string(), files), "");
  EXPECT_EQ(FilesIn(site), std::set<std::string>{"notes.txt"});
  fs::remove_all(site);

  ASSERT_EQ(LayOutSite((whole / "data.tvx").string(), site.string(), files), "");
  const std::set<std::string> before = FilesIn(site);
  // Two failures are tried over a good site: a program file that doesn't exist, then an archive
  // that doesn't exist. Both must leave the same file names as before.
  SiteFiles broken = files;
  broken.module = (fs::current_path() / "no-such.wasm").string();
  EXPECT_NE(LayOutSite((whole / "data.tvx").string(), site.string(), broken), "");
  EXPECT_NE(LayOutSite((fs::current_path() / "no-such.tvx").string(), site.string(), files), "");
  EXPECT_EQ(FilesIn(site), before);
  // Nothing is left beside it.
  for (const auto& file : fs::directory_iterator(fs::current_path()))
    EXPECT_EQ(file.path().filename().string().find(".site."), std::string::npos) << file.path();
}

TEST_F(Site, FilesBesideTheArchiveArePublishedAndTheArchivesOwnEntryWins) {
  fs::create_directory(whole / "data");
  WriteText(whole / "data" / "beside-only.jpg", "beside");
  WriteText(whole / "data" / "instructions2.tga", "a stale copy");
  // The background kept only beside the archive: the start-up loads it, so the small
  // archive takes it.
  {
    // The block ends the archive object's life before the report and the layout open the same
    // file. Extraction has to come before removal, as the entry is the only copy.
    TrovexArchive archive;
    ASSERT_TRUE(archive.Open((whole / "data.tvx").string().c_str()));
    ASSERT_TRUE(archive.ExtractEntry("logoandbg.tga", (whole / "data/").string().c_str()));
    ASSERT_TRUE(archive.RemoveEntry("logoandbg.tga"));
  }
  const auto reference = RunIn(whole, {});
  ASSERT_TRUE(reference.record.reports.empty());
  ASSERT_EQ(LayOutSite((whole / "data.tvx").string(), site.string(), files), "");
  EXPECT_EQ(ReadText(site / "data" / "beside-only.jpg"), "beside");
  // No file of this name reaches data/, so the stale text written above is not published.
  EXPECT_FALSE(fs::exists(site / "data" / "instructions2.tga"));
  EXPECT_FALSE(fs::exists(site / "data" / "logoandbg.tga"));
  const std::vector<std::string> kept = EntryNames(site / "data.tvx");
  EXPECT_NE(std::find(kept.begin(), kept.end(), "logoandbg.tga"), kept.end());
  fs::remove_all(site / "data");
  EXPECT_EQ(RunIn(site, {}).record.frames, reference.record.frames) << "the small archive alone starts the report";
  // Laid out again because data/ was just deleted, and the next step needs a complete site as its
  // input.
  ASSERT_EQ(LayOutSite((whole / "data.tvx").string(), site.string(), files), "");
  // The site's own data.tvx lays out the same site again.
  const fs::path second = fs::current_path() / "second";
  // The input already contains a data list. Equal entry names show that the list is neither
  // doubled nor moved into data/ on a second pass.
  ASSERT_EQ(LayOutSite((site / "data.tvx").string(), second.string(), files), "");
  EXPECT_EQ(FilesIn(second / "data"), FilesIn(site / "data"));
  EXPECT_EQ(EntryNames(second / "data.tvx"), EntryNames(site / "data.tvx"));
}

TEST(SitePlan, NamesThatAreNoSafeFileOnEveryHostStayInTheArchive) {
  const std::vector<std::string> entries{"kept.tga", "photo.jpg", "Photo.JPG", ".hidden.jpg", "a:b.jpg",
                                         "trailing.", "what?.jpg", "ok name #1.jpg", "caf\xc3\xa9.jpg",
                                         "caf\xe9.jpg"};
  // kept.tga stays because it is asked for; the others are judged by name. Photo.JPG differs from
  // photo.jpg only in case, so the first goes beside and the second stays. The bytes c3 a9 are
  // valid UTF-8, while a lone e9 is not. Both results keep the input order.
  const SitePlan plan = PlanSite(entries, {"kept.tga"});
  EXPECT_EQ(plan.beside, (std::vector<std::string>{"photo.jpg", "ok name #1.jpg", "caf\xc3\xa9.jpg"}));
  EXPECT_EQ(plan.archived, (std::vector<std::string>{"kept.tga", "Photo.JPG", ".hidden.jpg", "a:b.jpg", "trailing.",
                                                     "what?.jpg", "caf\xe9.jpg"}));
}

// ---- the mount's fallback source ----

class FallbackSource : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    folder = fs::temp_directory_path() / ("qv-fallback-" + std::to_string(getpid()));
    fs::create_directories(folder / "data");
    WriteText(folder / "data" / "on-disk.txt", "disk");
    ASSERT_TRUE(FileSystemInit((folder / "data.tvx").string().c_str(), (folder / "data/").string().c_str()));
  }
  // The source is cleared first because it outlives the test body, while its lambda refers to a
  // local of that body. The mount is shut down before its folder is deleted.
  void TearDown() override {
    FileSystemSetFallbackSource(nullptr);
    FileSystemShutdown();
    fs::remove_all(folder);
  }
  fs::path folder;
};

TEST_F(FallbackSource, IsAskedOnlyForNamesNeitherTheArchiveNorTheFolderHas) {
  std::vector<std::string> asked;
  FileSystemSetFallbackSource([&](const char* name, size_t maxSize, LoadFailure* why) {
    asked.emplace_back(name);
    LoadedFile loaded;
    const std::string_view n(name);
    if (n == "fetched.txt") {
      // The seven bytes carry no closing zero; size alone tells their length.
      loaded.data.reset(static_cast<unsigned char*>(std::malloc(7)));
      std::memcpy(loaded.data.get(), "fetched", 7);
      loaded.size = 7;
    } else if (n == "large.txt") {
      *why = maxSize < 100 ? LoadFailure::TooLarge : LoadFailure::Missing;
    } else if (n == "broken.txt") {
      *why = LoadFailure::Unreadable;
    } else {
      *why = LoadFailure::Missing;
    }
    return loaded;
  });
  struct Case {
    const char* name;
    size_t maxSize;
    LoadFailure why;
    const char* bytes;
  };
  // large.txt is refused as too large only when the limit passed in is below 100. With 10 it is,
  // so this case also shows that the caller's limit reaches the source; otherwise the answer would
  // be Missing.
  for (const Case& c : {Case{"on-disk.txt", 100, LoadFailure::None, "disk"},
                        Case{"fetched.txt", 100, LoadFailure::None, "fetched"},
                        Case{"large.txt", 10, LoadFailure::TooLarge, nullptr},
                        Case{"broken.txt", 100, LoadFailure::Unreadable, nullptr},
                        Case{"nowhere.txt", 100, LoadFailure::Missing, nullptr}}) {
    LoadFailure why = LoadFailure::None;
    const LoadedFile got = FileLoad(c.name, c.maxSize, &why);
    EXPECT_EQ(why, c.why) << c.name;
    if (c.bytes) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data.get()), got.size), c.bytes);
    } else {
      EXPECT_FALSE(got) << c.name;
    }
  }
  // on-disk.txt is absent because the folder answered it. The exact list also shows that each
  // other name was asked for once, with no second try after a failure.
  EXPECT_EQ(asked, (std::vector<std::string>{"fetched.txt", "large.txt", "broken.txt", "nowhere.txt"}));
}

}  // namespace
