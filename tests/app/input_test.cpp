// The input pipeline without a display: the key table's shape, the state each input
// changes and what it asks of the loop, and the music object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <utility>

#include "app/app.h"
#include "archive/archive.h"
#include "common/content_facts.h"
#include "sound/sound.h"
#include "tests/app/shell_support.h"
#include "tests/fixture/fixture.h"

using namespace ptc;

namespace {

constexpr InputMode AllModes[] = {InputMode::Instructions, InputMode::Gallery, InputMode::Pages, InputMode::FullView,
                                  InputMode::Overview};

// ---- the key table ----

TEST(KeyTable, NoKeyIsBoundTwiceInOneModeAndEveryActionIsReached) {
  std::set<std::pair<InputMode, int>> bound;
  std::set<Action> reached;
  for (const KeyRow& row : KeyTable()) {
    EXPECT_TRUE(bound.insert({row.mode, row.code}).second)
        << "mode " << static_cast<int>(row.mode) << " binds code " << row.code << " twice";
    reached.insert(row.action);
  }
  for (int action = 0; action < ActionCount; ++action)
    EXPECT_TRUE(reached.count(static_cast<Action>(action))) << "no key reaches action " << action;
}

// Each pointer code and the address's move has a row of its own in every mode: one left to
// a mode's other keys would, in the frame, redraw the section at every move of the mouse.
TEST(KeyTable, EveryModeBindsEachPointerCodeAndTheOtherKeys) {
  const int codes[] = {KeyPointer, KeyDrag, KeyWheel, KeyPinch, KeyHover, KeyResize, KeyPlace, KeyOther};
  for (InputMode mode : AllModes)
    for (int code : codes) {
      bool found = false;
      for (const KeyRow& row : KeyTable()) found |= row.mode == mode && row.code == code;
      EXPECT_TRUE(found) << "mode " << static_cast<int>(mode) << " has no row for code " << code;
    }
}

TEST(KeyTable, AKeyWithoutARowTakesItsModesOtherRow) {
  EXPECT_EQ(FindKey(InputMode::Instructions, 'Q').action, Action::LeaveInstructions);
  EXPECT_EQ(FindKey(InputMode::Gallery, 'Q').action, Action::Redraw);
  EXPECT_EQ(FindKey(InputMode::FullView, 'Q').action, Action::Nothing);
  EXPECT_EQ(FindKey(InputMode::Gallery, KeyLeft).action, Action::StepSection);
  EXPECT_EQ(FindKey(InputMode::Gallery, KeyLeft).arg, -1);
  EXPECT_EQ(FindKey(InputMode::Pages, KeyEnter).action, Action::Redraw) << "Enter opens nothing outside the gallery";
}

// ---- inputs change state and say what changed ----

struct Start {
  int section;
  bool full = false;
};

void PutAt(Report& report, const Start& start) {
  report.menu.section = start.section;
  report.menu.savedSection = SectionResults;
  if (start.full) {
    report.viewer.view.open = true;
    report.viewer.view.row = report.gallery.currentPicture;
  }
}

// The fixed table (all its rows on the headless build's gallery) and no file: the inputs
// that only change state need neither the archive nor a display.
TEST(Input, EachKeyChangesTheStateItsRowSays) {
  const struct Case {
    const char* name;
    Start start;
    Key key;
    int section;      // afterwards
    PictureDirection step;  // how the picture moved from the first row
    bool frame, screen, quit, place, blank;
  } cases[] = {
      {"any key leaves the instructions without stepping", {SectionInstructions}, KeyLeft, SectionResults, PictureStay, true,
       false, false, false, false},
      {"Left steps the gallery back, wrapping", {SectionPictures}, KeyLeft, SectionPictures, PicturePrevious, true, false, false,
       false, false},
      {"Right steps the gallery", {SectionPictures}, KeyRight, SectionPictures, PictureNext, true, false, false, false, false},
      {"Down moves to the next section", {SectionPictures}, KeyDown, SectionResults, PictureStay, true, false, false, false,
       false},
      {"Up stops at the first section", {SectionPictures}, KeyUp, SectionPictures, PictureStay, true, false, false, false,
       false},
      {"Right in the export section blanks the band", {SectionExport}, KeyRight, SectionExport, PictureStay, true, false, false,
       false, true},
      {"Escape from a section ends the run", {SectionReport}, KeyEscape, SectionReport, PictureStay, false, false, true, false,
       false},
      {"Escape from the full view goes back to the gallery", {SectionPictures, true}, KeyEscape, SectionPictures, PictureStay,
       true, false, false, false, false},
      {"the address's move is the loop's to follow", {SectionPictures}, KeyPlace, SectionPictures, PictureStay, false, false,
       false, true, false},
      {"the mouse's moves over the frame redraw nothing", {SectionReport}, Key(KeyHover), SectionReport, PictureStay, false,
       false, false, false, false},
      {"PageDown in the full view shows the next picture", {SectionPictures, true}, KeyPageDown, SectionPictures, PictureNext,
       false, true, false, false, false},
  };
  for (const Case& c : cases) {
    Report report;
    PutAt(report, c.start);
    const int first = report.gallery.currentPicture;
    const int expected = c.step == PictureStay ? first : StepPicture(report.gallery, first, c.step);
    const Change change = HandleInput(report, c.key, 1920, 1080, {});
    EXPECT_EQ(report.menu.section, c.section) << c.name;
    const int picture = c.start.full ? report.viewer.view.row : report.gallery.currentPicture;
    EXPECT_EQ(picture, expected) << c.name;
    EXPECT_EQ(change.frame, c.frame) << c.name;
    EXPECT_EQ(change.screen, c.screen) << c.name;
    EXPECT_EQ(change.quit, c.quit) << c.name;
    EXPECT_EQ(change.followAddress, c.place) << c.name;
    EXPECT_EQ(report.menu.bandBlank, c.blank) << c.name;
    EXPECT_TRUE(change.requests.empty()) << c.name;
  }
}

// The blank band lasts until the next key that shows the section, and a pointer move is none.
TEST(Input, TheBlankBandLastsUntilTheNextKey) {
  Report report;
  PutAt(report, {SectionCredits});
  HandleInput(report, KeyLeft, 800, 600, {});
  HandleInput(report, Key(KeyHover), 800, 600, {});
  EXPECT_TRUE(report.menu.bandBlank);
  EXPECT_TRUE(HandleInput(report, 'X', 800, 600, {}).frame);
  EXPECT_FALSE(report.menu.bandBlank);
}

// A viewer mode reached by an address opens over a gallery that was never shown: the loop
// is asked to prepare its picture (the web page shows it enlarged while the large copy
// comes). A place in the frame asks nothing: the frame's drawing prepares it.
TEST(Input, AViewerModeReachedByAnAddressAsksForTheGallerysPicture) {
  const struct {
    ::Place to;
    bool prepare;
  } cases[] = {
      {{SectionPictures, 0, 2, true, false}, true},
      {{SectionPictures, 0, 2, false, true}, true},
      {{SectionPictures, 0, 2, true, true}, true},
      {{SectionPictures, 0, 2, false, false}, false},
      {{SectionReport, 2, 0, false, false}, false},
  };
  for (const auto& c : cases) {
    Report report;
    Requests requests;
    EXPECT_TRUE(GoToPlace(report, requests, c.to, 1920, 1080, {})) << PlaceAddress(c.to);
    EXPECT_EQ(PlaceOf(report), c.to) << PlaceAddress(c.to);
    const Requests prepare{{Request::PrepareGalleryPicture, 0}};
    EXPECT_EQ(requests == prepare, c.prepare) << PlaceAddress(c.to);
  }
}

class InputWithContent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  void SetUp() override { ASSERT_TRUE(FileSystemInit("data.tvx", "data/")); }
  fixture::ContentDir content;
};

// A word's Backspace asks for its sample and plays nothing itself; the run's loop plays it.
TEST_F(InputWithContent, AHiddenWordAsksForItsSampleAndTheLoopPlaysIt) {
  ASSERT_TRUE(FSOUND_Init(facts::MixRate, 32));
  Report report;
  InitHiddenWords(report.words);
  PutAt(report, {SectionReport});
  const int before = FSOUND_GetStatus().samplesPlayed;
  for (int code : {'D', 'E', 'M', 'O'}) EXPECT_TRUE(HandleInput(report, code, 800, 600, {}).requests.empty());
  const Change change = HandleInput(report, KeyBackspace, 800, 600, {});
  EXPECT_EQ(change.requests, (Requests{{Request::PlaySample, 1}}));
  EXPECT_TRUE(report.gallery.categoryUnlocked[0]);
  EXPECT_EQ(FSOUND_GetStatus().samplesPlayed, before);
  FSOUND_Close();

  const int beforeRun = FSOUND_GetStatus().samplesPlayed;
  shell_test::RunReport({13, 'D', 'E', 'M', 'O', KeyBackspace, 'D', 'E', 'M', 'O', KeyBackspace});
  EXPECT_EQ(FSOUND_GetStatus().samplesPlayed, beforeRun + 2) << "each word's sample plays once, as it is typed";
}

// ---- the music ----

TEST_F(InputWithContent, TheMusicKeepsItsBytesPlaysAndIsFreedOnce) {
  ASSERT_TRUE(FSOUND_Init(facts::MixRate, 32));
  const SoundStatus start = FSOUND_GetStatus();
  {
    const std::vector<uint8_t> module = fixture::TinyModule();
    FileBuffer bytes(static_cast<unsigned char*>(std::malloc(module.size())));
    std::copy(module.begin(), module.end(), bytes.get());
    Music music;
    ASSERT_TRUE(music.Load(std::move(bytes), module.size()));
    music.SetVolume(128);
    music.Play();
    EXPECT_TRUE(FSOUND_GetStatus().songPlaying);
    Music held = std::move(music);  // the shell takes it over from the loading thread
    EXPECT_FALSE(music.Loaded());
    EXPECT_TRUE(held.Loaded());
    held.Close(true);
    EXPECT_FALSE(FSOUND_GetStatus().songPlaying);
    EXPECT_FALSE(held.Loaded());
  }
  EXPECT_EQ(FSOUND_GetStatus().songsLoaded, start.songsLoaded + 1);
  EXPECT_EQ(FSOUND_GetStatus().songsFreed, start.songsFreed + 1) << "freed once, not by the moved-from object too";

  const char refused[] = "not music";
  FileBuffer bad(static_cast<unsigned char*>(std::malloc(sizeof refused)));
  std::copy(refused, refused + sizeof refused, bad.get());
  Music none;
  EXPECT_FALSE(none.Load(std::move(bad), sizeof refused));
  EXPECT_FALSE(none.Load(nullptr, 0));
  none.Play();  // nothing to play: no call reaches the sound room
  EXPECT_FALSE(FSOUND_GetStatus().songPlaying);
  FSOUND_Close();
}

}  // namespace
