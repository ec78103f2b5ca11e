// The whole program on the headless console: start-up, the first frame, the ways a run
// ends, and walks through the sections as key sequences checked against the frames.
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "common/content_facts.h"
#include "tests/app/shell_support.h"
#include "tests/fixture/fixture.h"

using fixture::AreaIs;
using fixture::At;
using fixture::Near;
using shell_test::AfterKey;
using shell_test::RunReport;
using shell_test::RunResult;

// The sanitizers reserve terabytes of address space for their shadow memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

namespace {

constexpr int Band = 150;  // first screen row of the content band

bool ButtonsAre(const std::vector<uint32_t>& frame, int highlighted) {
  const int xs[] = {659, 679, 690, 687, 677}, ys[] = {5, 35, 63, 97, 125};
  for (int i = 0; i < 5; ++i) {
    const ptc::Area area{xs[i], ys[i], xs[i] + fixture::ButtonWidth, ys[i] + fixture::ButtonHeight};
    if (!AreaIs(frame, area, fixture::ButtonColour(i, i == highlighted))) return false;
  }
  return true;
}

// The content band shows the background alone at a few probe points.
bool BandShowsBackground(const std::vector<uint32_t>& frame) {
  const int probes[][2] = {{5, Band + 5}, {400, Band + 225}, {795, 595}, {230, 300}, {600, 400}};
  for (const auto& p : probes)
    if (At(frame, p[0], p[1]) != fixture::BackgroundColour(p[0], p[1])) return false;
  return true;
}

bool ShowsPage(const std::vector<uint32_t>& frame, bool report, int index) {
  return AreaIs(frame, {0, Band, 800, 600}, fixture::PageColour(report, index));
}

bool ShowsInstructions(const std::vector<uint32_t>& frame) {
  return AreaIs(frame, {227, Band + 141, 227 + fixture::InstructionsWidth, Band + 141 + fixture::InstructionsHeight},
                fixture::InstructionsColour) &&
         At(frame, 226, Band + 141) == fixture::BackgroundColour(226, Band + 141);
}

// The gallery row whose picture the frame shows (pictures in the narrow area), or -1.
int ShownPicture(const std::vector<uint32_t>& frame) {
  const uint32_t c = At(frame, 400, Band + 225);
  for (int row = 0; row < 78; ++row)
    if (Near(c, fixture::PictureColour(row), 4)) return row;
  return -1;
}

class Shell : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  fixture::ContentDir content;
};

// ---- start-up and the ways a run ends ----

TEST_F(Shell, LoadingScreenThenFirstFrameWithInstructions) {
  const RunResult run = RunReport({});
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.record.questions, std::vector<std::string>{"Do you want to run in fullscreen? (800x600)"});
  EXPECT_EQ(run.record.title, "Quorvia 99 Partyreport");
  EXPECT_EQ(run.record.width, 800);
  EXPECT_EQ(run.record.height, 600);
  ASSERT_EQ(run.record.frames.size(), 2u);  // the loading screen and the first frame

  const auto& loading = run.record.frames[0];
  EXPECT_TRUE(AreaIs(loading, {352, 280, 448, 320}, fixture::LoadingColour));
  EXPECT_TRUE(ButtonsAre(loading, -1));
  EXPECT_EQ(At(loading, 351, 280), fixture::BackgroundColour(351, 280));

  const auto& first = run.record.frames[1];
  EXPECT_TRUE(ButtonsAre(first, -1));
  EXPECT_TRUE(ShowsInstructions(first));
  EXPECT_EQ(At(first, 360, 285), fixture::BackgroundColour(360, 285)) << "loading image removed";
  EXPECT_EQ(At(first, 10, 10), fixture::BackgroundColour(10, 10));
  EXPECT_EQ(At(first, 10, 590), fixture::BackgroundColour(10, 590));
  // Running out of keys ends the run the way closing the window does: silently.
  EXPECT_TRUE(run.record.reports.empty());
  EXPECT_TRUE(run.record.closed);
}

// The window is titled after the archive's party.txt; without a usable one, the demo's.
TEST_F(Shell, TheWindowIsTitledAfterTheArchivesParty) {
  const struct {
    const char* what;
    std::string entry;
    std::string title;
  } cases[] = {
      {"a party of its own", "\xEF\xBB\xBFname: Riverwash 2026\r\nplace: the old mill\r\n",
       "Riverwash 2026 Partyreport"},
      {"no name in it", "place: the old mill\n", "Quorvia 99 Partyreport"},
      {"not UTF-8", "name: Caf\xE9\n", "Quorvia 99 Partyreport"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::ContentDir own;
    own.Replace("party.txt", std::vector<uint8_t>(c.entry.begin(), c.entry.end()));
    const RunResult run = RunReport({});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.record.title, c.title);
    EXPECT_TRUE(run.record.reports.empty());
  }
}

TEST_F(Shell, AnswerChoosesWindowOrFullScreen) {
  const RunResult windowed = RunReport({}, ptc::Answer::No);
  EXPECT_EQ(windowed.record.options, (std::vector<std::string>{"DirectX", "windowed output"}));
  fixture::ContentDir again;
  const RunResult full = RunReport({}, ptc::Answer::Yes);
  EXPECT_EQ(full.record.options, std::vector<std::string>{"DirectX"});
}

TEST_F(Shell, EscapeOnTheFirstFrameEndsWithoutAnotherFrame) {
  const RunResult run = RunReport({ptc::KeyEscape, 'A', 'B'});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.record.frames.size(), 2u);
  EXPECT_TRUE(run.record.reports.empty());
  EXPECT_TRUE(run.record.closed);
  EXPECT_EQ(run.record.keys.size(), 2u) << "no key is read after Escape";
}

TEST_F(Shell, EscapeInAnySectionEnds) {
  const RunResult run = RunReport({13, ptc::KeyDown, ptc::KeyEscape, 13});
  EXPECT_EQ(run.record.frames.size(), 4u);
  EXPECT_TRUE(run.record.reports.empty());
}

TEST_F(Shell, MissingMusicIsReportedAfterTheLoadingScreen) {
  content.Remove("sunrise.xm");
  const RunResult run = RunReport({13});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.record.frames.size(), 1u);
  EXPECT_EQ(run.record.reports, std::vector<std::string>{"error loading sunrise.xm: not in data.tvx nor data/"});
  EXPECT_TRUE(run.record.closed);
}

TEST_F(Shell, MusicThatIsNoModuleIsReported) {
  content.Replace("sunrise.xm", {'n', 'o', 't', ' ', 'm', 'u', 's', 'i', 'c'});
  const RunResult run = RunReport({13});
  EXPECT_EQ(run.record.reports, std::vector<std::string>{"error loading sunrise.xm: not a playable module"});
}

// A damaged song in the archive is said to be damaged, and where, not missing; a copy in
// data/ still serves it.
TEST_F(Shell, DamagedMusicInTheArchiveIsReportedAsDamaged) {
  fixture::PackIntoArchive("data.tvx", "sunrise.xm", fixture::TinyModule(), true);
  content.Remove("sunrise.xm");
  const RunResult run = RunReport({13});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.record.reports, std::vector<std::string>{"error loading sunrise.xm: damaged in data.tvx (entry 0)"});
  EXPECT_TRUE(run.record.closed);
  content.Replace("sunrise.xm", fixture::TinyModule());
  EXPECT_TRUE(RunReport({13}).record.reports.empty()) << "the data/ copy serves the damaged entry's name";
}

TEST_F(Shell, MusicPastItsSizeLimitIsNotReadAndIsReported) {
  // A module that loads, followed by zeros (a sparse file) up to one byte past the limit.
  content.Replace("sunrise.xm", fixture::TinyModule());
  std::filesystem::resize_file(content.data() / "sunrise.xm", SongMaxBytes + 1);
  const RunResult run = RunReport({13});
  EXPECT_EQ(run.record.reports,
            std::vector<std::string>{"error loading sunrise.xm: data/sunrise.xm: too large, more than " +
                                     std::to_string(SongMaxBytes) + " bytes"});
  std::filesystem::resize_file(content.data() / "sunrise.xm", SongMaxBytes);
  EXPECT_TRUE(RunReport({13}).record.reports.empty()) << "at the limit it is read";
}

TEST_F(Shell, MissingBackgroundIsReported) {
  content.Remove("logoandbg.tga");
  const RunResult run = RunReport({13});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.record.frames.empty());
  EXPECT_EQ(run.record.reports, std::vector<std::string>{"error loading logoandbg.tga: not in data.tvx nor data/"});
}

// A file that is there but cannot be read says so, with the system's reason.
TEST_F(Shell, UnreadableBackgroundIsReportedWithTheReason) {
  content.Remove("logoandbg.tga");
  std::filesystem::create_directory(content.data() / "logoandbg.tga");
  const RunResult run = RunReport({13});
  EXPECT_EQ(run.record.reports,
            std::vector<std::string>{"error loading logoandbg.tga: data/logoandbg.tga: a folder, not a file"});
}

// A run-length TGA of 15 MB that claims 20000x20000 pixels: 1.6 GB once decoded.
std::vector<uint8_t> HugeRleTga() {
  constexpr int Side = 20000;
  std::vector<uint8_t> file(18, 0);
  file[2] = 10;  // true colour, run-length encoded
  file[12] = Side & 0xff, file[13] = Side >> 8, file[14] = Side & 0xff, file[15] = Side >> 8;
  file[16] = 24;
  const size_t packets = (size_t{Side} * Side + 127) / 128;
  file.reserve(file.size() + packets * 4);
  for (size_t i = 0; i < packets; ++i) file.insert(file.end(), {0xff, 0x40, 0x80, 0xc0});
  return file;
}

// The child of a death test: runs the report with 1.5 GB of address space and prints how
// the run ended.
[[noreturn]] void RunWithAddressSpaceLimit() {
  const rlim_t limit = rlim_t{1536} << 20;
  const rlimit space{limit, limit};
  setrlimit(RLIMIT_AS, &space);
  const RunResult run = RunReport({13, 39, 40, 39, 39});
  std::string reports;
  for (const std::string& r : run.record.reports) reports += r + ";";
  std::fprintf(stderr, "status %d, closed %d, reports: [%s]\n", run.status, run.record.closed, reports.c_str());
  std::fflush(stderr);
  std::_Exit(0);
}

// With the address space held to 1.5 GB, a picture larger than memory, on either start-up
// thread, ends the run only through the error path: exit 0, the display closed and, for
// the background the run cannot go without, the error reported. (bad_alloc used to end the
// process with an abort.)
TEST_F(Shell, PicturesLargerThanMemoryEndThroughTheErrorPath) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than the limit leaves";
  struct Case {
    const char* file;     // replaced by the huge picture
    const char* outcome;  // what the child prints of its run
  };
  const Case cases[] = {
      {"logoandbg.tga",
       "status 0, closed 1, reports: \\[error loading logoandbg.tga: not a readable TGA picture;\\]"},  // the display
                                                                                                        // thread
      {"page02.tga", "status 0, closed 1, reports: \\[\\]"},  // the loading thread
      {"compo03.tga", "status 0, closed 1, reports: \\[\\]"},
  };
  const std::vector<uint8_t> huge = HugeRleTga();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fixture::ContentDir fresh;
    fresh.Replace(c.file, huge);
    EXPECT_EXIT(RunWithAddressSpaceLimit(), testing::ExitedWithCode(0), c.outcome);
  }
}

TEST_F(Shell, OtherMissingStartUpImagesAreNotDrawn) {
  for (const char* name : {"loading2.tga", "report-hilite.tga", "instructions2.tga", "page01.tga"})
    content.Remove(name);
  const RunResult run = RunReport({13});
  ASSERT_EQ(run.record.frames.size(), 3u);
  EXPECT_TRUE(run.record.reports.empty());
  EXPECT_EQ(At(run.record.frames[0], 360, 285), fixture::BackgroundColour(360, 285));
  EXPECT_TRUE(BandShowsBackground(run.record.frames[1]));
  EXPECT_TRUE(BandShowsBackground(AfterKey(run, 1)));  // page 1 missing: the background
  // The top band is never cleared: without its highlighted look the button keeps its normal one.
  EXPECT_EQ(At(AfterKey(run, 1), 700, 70), fixture::ButtonColour(2, false));
}

TEST_F(Shell, DamagedArchiveEndsWithTheMountError) {
  fixture::WriteFile("data.tvx", std::vector<uint8_t>(100, 'x'));
  const RunResult run = RunReport({13});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.record.errorBoxes,
            std::vector<std::string>{"Error initializing Trovex file system: data.tvx: not a Trovex archive"});
  EXPECT_FALSE(run.record.opened);
  EXPECT_EQ(run.record.questions.size(), 1u);
}

TEST_F(Shell, NoSoundDeviceEndsWithTheSoundError) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  const RunResult run = RunReport({13});
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.record.errorBoxes, std::vector<std::string>{"Error initializing sound"});
  EXPECT_FALSE(run.record.opened);
}

// ---- navigation between the sections ----

TEST_F(Shell, FirstKeyOpensReportPageOne) {
  for (int key : std::vector<int>{13, 'X', ptc::KeyF1, ptc::KeyLeft, ptc::KeyBackspace}) {
    fixture::ContentDir fresh;
    const RunResult run = RunReport({key});
    ASSERT_EQ(run.record.frames.size(), 3u) << key;
    EXPECT_TRUE(ShowsPage(AfterKey(run, 1), true, 0)) << key;
    EXPECT_TRUE(ButtonsAre(AfterKey(run, 1), 2)) << key;
  }
}

TEST_F(Shell, MenuMovesWithoutWrapAround) {
  using namespace ptc;
  const std::vector<ptc::Key> keys = {13, KeyDown, KeyDown, KeyDown, KeyUp, KeyUp, KeyUp, KeyUp, KeyUp};
  const RunResult run = RunReport(keys);
  const int sections[] = {2, 3, 4, 4, 3, 2, 1, 0, 0};
  for (size_t k = 0; k < keys.size(); ++k) EXPECT_TRUE(ButtonsAre(AfterKey(run, k + 1), sections[k])) << k;
  const auto& exportFrame = AfterKey(run, 2);
  EXPECT_TRUE(AreaIs(exportFrame, {241, Band + 188, 241 + fixture::ExportWidth, Band + 188 + fixture::ExportHeight},
                     fixture::ExportColour));
  EXPECT_EQ(At(exportFrame, 240, Band + 188), fixture::BackgroundColour(240, Band + 188));
  const auto& creditsFrame = AfterKey(run, 3);
  EXPECT_TRUE(AreaIs(creditsFrame, {226, Band + 6, 226 + fixture::CreditsWidth, Band + 6 + fixture::CreditsHeight},
                     fixture::CreditsColour));
  EXPECT_TRUE(AreaIs(AfterKey(run, 4), {226, Band + 6, 526, Band + 406}, fixture::CreditsColour));
  EXPECT_TRUE(ShowsPage(AfterKey(run, 7), false, 0));
  EXPECT_EQ(ShownPicture(AfterKey(run, 8)), 0);
  EXPECT_EQ(ShownPicture(AfterKey(run, 9)), 0) << "Up on pictures redraws the same picture";
}

TEST_F(Shell, F1OnTheSecondResultsPageAndBack) {
  using namespace ptc;
  const RunResult run = RunReport({13, KeyUp, KeyRight, KeyF1, KeyF1, 'Q'});
  EXPECT_TRUE(ShowsPage(AfterKey(run, 3), false, 1));
  EXPECT_TRUE(ShowsInstructions(AfterKey(run, 4)));
  EXPECT_TRUE(ButtonsAre(AfterKey(run, 4), -1));
  EXPECT_TRUE(ShowsPage(AfterKey(run, 5), false, 1)) << "a second F1 returns";
  EXPECT_TRUE(ButtonsAre(AfterKey(run, 5), 1));
  EXPECT_TRUE(ShowsPage(AfterKey(run, 6), false, 1));
}

TEST_F(Shell, LeftAndRightOnExportAndCreditsDrawOnlyTheBackground) {
  using namespace ptc;
  const RunResult run = RunReport({13, KeyDown, KeyLeft, 13, KeyRight, KeyDown, KeyRight, KeyF1, 'Z'});
  EXPECT_TRUE(BandShowsBackground(AfterKey(run, 3)));
  EXPECT_TRUE(ButtonsAre(AfterKey(run, 3), 3));
  EXPECT_TRUE(AreaIs(AfterKey(run, 4), {241, Band + 188, 441, Band + 288}, fixture::ExportColour));
  EXPECT_TRUE(BandShowsBackground(AfterKey(run, 5)));
  EXPECT_TRUE(BandShowsBackground(AfterKey(run, 7)));
  EXPECT_TRUE(AreaIs(AfterKey(run, 9), {226, Band + 6, 526, Band + 406}, fixture::CreditsColour));
  EXPECT_TRUE(ButtonsAre(AfterKey(run, 9), 4));
}

TEST_F(Shell, PageSectionsWrapAroundAndKeepTheirPages) {
  using namespace ptc;
  // Report: Left from page 1 wraps to page 6, Right back to 1, then on to page 4.
  // Results: Right three times returns to the first page; Left wraps to the last.
  const std::vector<ptc::Key> keys = {13,      KeyLeft,  KeyRight, KeyRight, KeyRight,    KeyRight,
                                      KeyUp,   KeyRight, KeyRight, KeyRight, KeyLeft,     KeyUp,
                                      KeyDown, KeyDown,  13,       'Q',      KeyBackspace};
  const RunResult run = RunReport(keys);
  const struct {
    size_t key;
    bool report;
    int page;
  } expected[] = {{1, true, 0},   {2, true, 5},   {3, true, 0},  {6, true, 3},  {7, false, 0}, {10, false, 0},
                  {11, false, 2}, {13, false, 2}, {14, true, 3}, {15, true, 3}, {16, true, 3}, {17, true, 3}};
  for (const auto& e : expected) EXPECT_TRUE(ShowsPage(AfterKey(run, e.key), e.report, e.page)) << e.key;
}

// ---- the gallery through the shell ----

TEST_F(Shell, GalleryWrapsAroundOverTheVisibleRows) {
  using namespace ptc;
  const RunResult run = RunReport({13, KeyUp, KeyUp, KeyLeft, KeyRight, KeyRight});
  EXPECT_EQ(ShownPicture(AfterKey(run, 3)), 0);
  EXPECT_EQ(ShownPicture(AfterKey(run, 4)), 44);
  EXPECT_EQ(ShownPicture(AfterKey(run, 5)), 0);
  EXPECT_EQ(ShownPicture(AfterKey(run, 6)), 1);
}

TEST_F(Shell, PicturesArePlacedByWidth) {
  using namespace ptc;
  // A picture area of the table on the screen, in the content band, and a point just
  // outside it at each edge that must show the background.
  const auto placed = [](const facts::Rect& r) { return Area{r.left, Band + r.top, r.right, Band + r.bottom}; };
  const auto backgroundAround = [](const std::vector<uint32_t>& shot, const facts::Rect& r) {
    const int x = (r.left + r.right) / 2, y = Band + (r.top + r.bottom) / 2;
    for (const auto& [px, py] : {std::pair{r.left - 1, y}, {r.right, y}, {x, Band + r.top - 1}, {x, Band + r.bottom}})
      if (py >= Band && py < 600 && At(shot, px, py) != fixture::BackgroundColour(px, py)) return false;
    return true;
  };
  const RunResult run = RunReport({13, KeyUp, KeyUp, KeyRight, KeyRight, KeyRight, KeyRight, KeyRight});
  const auto& w512 = AfterKey(run, 5);  // row 2, 512x384: one to one, centred
  EXPECT_TRUE(AreaIs(w512, placed(facts::OneToOneArea), fixture::PictureColour(2), 4));
  EXPECT_TRUE(backgroundAround(w512, facts::OneToOneArea));
  for (size_t k : {6, 7}) {  // rows 3 and 4: 1024 and 1280 wide fill the wide area
    const auto& wide = AfterKey(run, k);
    EXPECT_TRUE(AreaIs(wide, placed(facts::WideArea), fixture::PictureColour(static_cast<int>(k) - 3), 4)) << k;
    EXPECT_TRUE(backgroundAround(wide, facts::WideArea)) << k;
  }
  const auto& narrow = AfterKey(run, 8);  // row 5, 640 wide: the narrow area
  EXPECT_TRUE(AreaIs(narrow, placed(facts::NarrowArea), fixture::PictureColour(5), 4));
  EXPECT_TRUE(backgroundAround(narrow, facts::NarrowArea));
}

TEST_F(Shell, MissingAndDamagedPicturesShowTheBackgroundAndSteppingGoesOn) {
  using namespace ptc;
  content.Remove(std::string(PictureNames[1].name));
  content.Replace(std::string(PictureNames[2].name), {0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 'J', 'F'});
  const RunResult run = RunReport({13, KeyUp, KeyUp, KeyRight, KeyRight, KeyRight, KeyLeft, KeyLeft, KeyLeft});
  EXPECT_EQ(ShownPicture(AfterKey(run, 3)), 0);
  EXPECT_TRUE(BandShowsBackground(AfterKey(run, 4)));
  EXPECT_TRUE(BandShowsBackground(AfterKey(run, 5)));
  EXPECT_TRUE(AreaIs(AfterKey(run, 6), {100, Band, 700, 600}, fixture::PictureColour(3), 4));
  EXPECT_TRUE(BandShowsBackground(AfterKey(run, 7)));
  EXPECT_TRUE(BandShowsBackground(AfterKey(run, 8)));
  EXPECT_EQ(ShownPicture(AfterKey(run, 9)), 0);
  EXPECT_TRUE(run.record.reports.empty());
}

TEST_F(Shell, LeavingTheGalleryKeepsItsPicture) {
  using namespace ptc;
  const RunResult run = RunReport({13, KeyUp, KeyUp, KeyLeft, KeyLeft, KeyDown, KeyF1, 13, KeyUp});
  EXPECT_EQ(ShownPicture(AfterKey(run, 5)), 43);
  EXPECT_EQ(ShownPicture(AfterKey(run, 9)), 43);
}

// ---- hidden words ----

std::vector<ptc::Key> Typed(const char* word) {
  std::vector<ptc::Key> keys;
  for (const char* c = word; *c; ++c) keys.push_back(*c);
  return keys;
}

TEST_F(Shell, HiddenWordsUnlockTheirCategoriesFromAnySection) {
  using namespace ptc;
  // The first word starts on the instructions screen (its first letter also leaves it),
  // the others are typed in the report, export and credits sections; afterwards Left
  // from the first photograph reaches b01.dat (row 77).
  std::vector<ptc::Key> keys = Typed("DEMO");
  keys.push_back(KeyBackspace);  // leaves the instructions screen
  for (const ptc::Key& k : Typed("BYTE")) keys.push_back(k);
  keys.push_back(KeyBackspace);
  keys.push_back(KeyDown);
  for (const ptc::Key& k : Typed("COPY")) keys.push_back(k);
  keys.push_back(KeyBackspace);
  keys.push_back(KeyDown);
  for (const ptc::Key& k : Typed("TYPE")) keys.push_back(k);
  keys.push_back(KeyBackspace);
  for (int i = 0; i < 4; ++i) keys.push_back(KeyUp);
  keys.push_back(KeyLeft);
  keys.push_back(KeyLeft);
  const RunResult run = RunReport(keys);
  EXPECT_EQ(ShownPicture(AfterKey(run, keys.size() - 1)), 77);
  EXPECT_EQ(ShownPicture(AfterKey(run, keys.size())), 76);
}

TEST_F(Shell, AWordWithoutBackspaceUnlocksNothing) {
  using namespace ptc;
  std::vector<ptc::Key> keys = {13, KeyUp, KeyUp};
  for (const ptc::Key& k : Typed("DEMO")) keys.push_back(k);
  keys.push_back(KeyLeft);
  const RunResult run = RunReport(keys);
  EXPECT_EQ(ShownPicture(AfterKey(run, keys.size())), 44);
}

TEST_F(Shell, AnUnlockedCategoryIsSteppedThroughAtOnce) {
  using namespace ptc;
  std::vector<ptc::Key> keys = {13, KeyUp, KeyUp};
  for (const ptc::Key& k : Typed("DEMO")) keys.push_back(k);
  keys.push_back(KeyBackspace);
  keys.push_back(KeyLeft);
  keys.push_back(KeyLeft);
  const RunResult run = RunReport(keys);
  EXPECT_EQ(ShownPicture(AfterKey(run, keys.size() - 1)), 61);
  EXPECT_EQ(ShownPicture(AfterKey(run, keys.size())), 60);
}

}  // namespace
