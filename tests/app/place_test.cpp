// Places through the whole program on the headless console: the address it says for each
// place reached by keys, the same place opened from that address (the same frame or
// screen), addresses that name no place, and the browser's Back and Forward over the
// history the places make (the headless console keeps it as a browser does).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "tests/app/shell_support.h"
#include "tests/fixture/fixture.h"

using shell_test::RunReport;
using shell_test::RunResult;
using namespace ptc;

namespace {

constexpr int Band = 150;

// The gallery row whose picture the frame shows, or -1.
int ShownPicture(const std::vector<uint32_t>& frame) {
  const uint32_t c = fixture::At(frame, 400, Band + 225);
  for (int row = 0; row < 78; ++row)
    if (fixture::Near(c, fixture::PictureColour(row), 4)) return row;
  return -1;
}

// The fixed table's visible pictures, as the gallery counts them.
int VisibleCount() { return static_cast<int>(VisibleRows(Gallery{}).size()); }

RunResult RunAt(const std::string& address, std::vector<Key> keys, std::vector<std::string> typed = {},
                int screenWidth = 1920, int screenHeight = 1080) {
  HeadlessPlatform platform(Answer::No, std::move(keys));
  platform.record().address = address;
  platform.record().typedAddresses = std::move(typed);
  platform.record().screenWidth = screenWidth;
  platform.record().screenHeight = screenHeight;
  RunResult run;
  run.status = RunPartyReport(platform);
  run.record = platform.record();
  return run;
}

std::vector<Key> Repeat(std::vector<Key> keys, Key key, int times) {
  keys.insert(keys.end(), times, key);
  return keys;
}

Key SwipeDown() {
  Key key(KeyDown);
  key.swipe = true;
  return key;
}

const std::string& LastSaid(const RunResult& run) { return run.record.places.back().address; }

class Places : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  fixture::ContentDir content;
};

// Every section and mode: reached by keys, the program says its address; opened at that
// address, it says the same and shows the same frame (or screen).
TEST_F(Places, EveryPlaceReachedByKeysOpensAgainFromItsAddress) {
  const std::vector<Key> gallery5 = Repeat({13, KeyUp, KeyUp}, KeyRight, 4);
  const auto with = [](std::vector<Key> keys, std::initializer_list<Key> more) {
    keys.insert(keys.end(), more);
    return keys;
  };
  struct Case {
    std::string address;
    std::vector<Key> keys;
    bool screen;
  };
  const std::vector<Case> cases = {
      {"", {}, false},
      {"report/1", {13}, false},
      {"report/3", {13, KeyRight, KeyRight}, false},
      {"results/2", {13, KeyUp, KeyRight}, false},
      {"gallery/1", {13, KeyUp, KeyUp}, false},
      {"gallery/5", gallery5, false},
      {"gallery/5/full", with(gallery5, {KeyEnter}), true},
      {"gallery/5/overview", with(gallery5, {KeyTab}), true},
      {"gallery/5/full/overview", with(gallery5, {KeyEnter, KeyTab}), true},
      {"gallery/" + std::to_string(VisibleCount()), {13, KeyUp, KeyUp, KeyLeft}, false},
      {"export", {13, KeyDown}, false},
      {"credits", {13, KeyDown, KeyDown}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("address \"" + c.address + "\"");
    const RunResult byKeys = RunReport(c.keys);
    ASSERT_FALSE(byKeys.record.places.empty());
    EXPECT_EQ(LastSaid(byKeys), c.address);

    const RunResult opened = RunAt(c.address, {});
    ASSERT_EQ(opened.record.places.size(), 1u);
    EXPECT_EQ(opened.record.places[0].address, c.address);
    EXPECT_EQ(opened.record.places[0].step, HistoryStep{});  // the address as it was opened
    EXPECT_TRUE(opened.record.reports.empty());
    if (c.screen) {
      ASSERT_FALSE(opened.record.screens.empty());
      EXPECT_TRUE(opened.record.screens.back() == byKeys.record.screens.back());
      EXPECT_EQ(opened.record.frames.size(), 1u);  // the loading screen, and the screen at once
    } else {
      ASSERT_EQ(opened.record.frames.size(), 2u);
      EXPECT_TRUE(opened.record.frames.back() == byKeys.record.frames.back());
      EXPECT_TRUE(opened.record.screens.empty());
    }
  }
}

TEST_F(Places, AnAddressOfAPictureCountsTheVisiblePicturesFromOne) {
  const RunResult run = RunAt("gallery/7", {});
  EXPECT_EQ(ShownPicture(run.record.frames.back()), VisibleRows(Gallery{})[6]);
}

// Addresses that name no place of the report open the start as an address-less run does,
// and the run goes on from there; the address is rewritten to the start's.
TEST_F(Places, AnAddressThatNamesNoPlaceOpensTheStart) {
  const RunResult start = RunReport({13});
  const std::string pastTheEnd = "gallery/" + std::to_string(VisibleCount() + 1);
  for (const std::string& bad :
       {pastTheEnd, std::string("gallery/0"), std::string("gallery/05"), std::string("gallery/-1"),
        std::string("gallery/99999999999999"), std::string("report/7"), std::string("results/4"),
        std::string("results/0"), std::string("nowhere"), std::string("Report/2"), std::string("#report/2"),
        std::string("report/2/"), std::string("/report/2"), std::string("credits/1"), std::string("export/full"),
        std::string("gallery/full"), std::string("gallery/5/overview/full"), std::string("gallery/5/full/full"),
        std::string("gallery/5/zoom"), std::string("report/2/full"), std::string("gallery//5"),
        std::string("gallery/5\n"), std::string("gallery/1") + std::string(300, '0'), std::string(1, '\0'),
        std::string("\xff\xfe")}) {
    SCOPED_TRACE("address \"" + bad + "\"");
    const RunResult run = RunAt(bad, {13});
    EXPECT_TRUE(run.record.reports.empty());
    ASSERT_EQ(run.record.frames.size(), start.record.frames.size());
    EXPECT_TRUE(run.record.frames[1] == start.record.frames[1]);  // the instructions
    EXPECT_TRUE(run.record.frames[2] == start.record.frames[2]);  // and on to the report, as ever
    ASSERT_EQ(run.record.places.size(), 2u);
    EXPECT_EQ(run.record.places[0].address, "");
    EXPECT_EQ(run.record.places[0].step, HistoryStep{});
    EXPECT_EQ(run.record.places[1].address, "report/1");
  }
}

TEST_F(Places, TheAddressFormsRoundTripAndTheLenientOnesMeanWhereTheSectionStands) {
  for (const char* address : {"", "gallery/1", "gallery/12", "gallery/12/full", "gallery/12/overview",
                              "gallery/12/full/overview", "report/3", "results/2", "export", "credits"}) {
    const std::optional<Place> place = ParsePlace(address);
    ASSERT_TRUE(place) << address;
    EXPECT_EQ(PlaceAddress(*place), address);
  }
  EXPECT_EQ(ParsePlace("instructions"), Place{});
  EXPECT_EQ(ParsePlace("gallery"), (Place{SectionPictures}));
  EXPECT_EQ(ParsePlace("report"), (Place{SectionReport}));
  EXPECT_EQ(ParsePlace("gallery/12/full/overview"), (Place{SectionPictures, 0, 12, true, true}));
  // A place out of the report's range still has an address; HasPlace says it is not there.
  EXPECT_EQ(ParsePlace("report/9"), (Place{SectionReport, 9}));
}

// Typed addresses and links during the run: each goes where it says, one naming nothing
// goes to the start, and a section alone keeps its picture.
TEST_F(Places, AnAddressTypedDuringTheRunGoesThere) {
  const std::vector<Key> keys = {13, KeyPlace, KeyPlace, KeyPlace, KeyPlace, KeyPlace, KeyPlace, KeyEnter};
  const RunResult run = RunAt("", keys, {"credits", "nowhere", "gallery/5", "gallery", "report/2", "gallery/5"});
  const RunResult credits = RunReport({13, KeyDown, KeyDown});
  const RunResult reportTwo = RunReport({13, KeyRight});
  const auto& frames = run.record.frames;
  ASSERT_EQ(frames.size(), 2u + 7);
  EXPECT_TRUE(frames[3] == credits.record.frames.back());
  EXPECT_TRUE(frames[4] == RunReport({}).record.frames.back());  // the instructions
  EXPECT_EQ(ShownPicture(frames[5]), VisibleRows(Gallery{})[4]);
  EXPECT_EQ(ShownPicture(frames[6]), VisibleRows(Gallery{})[4]);
  EXPECT_TRUE(frames[7] == reportTwo.record.frames.back());
  // Each typed address is rewritten as the place reached, never a new history entry.
  std::vector<std::string> said;
  for (const auto& shown : run.record.places) said.push_back(shown.address);
  ASSERT_EQ(run.record.places.size(), 9u);
  for (size_t i = 2; i < 8; ++i) EXPECT_EQ(run.record.places[i].step, HistoryStep{}) << said[i];
  EXPECT_EQ(said, (std::vector<std::string>{"", "report/1", "credits", "", "gallery/5", "gallery/5", "report/2",
                                            "gallery/5", "gallery/5/full"}));
  ASSERT_EQ(run.record.screens.size(), 1u);  // Enter after the last: the full view of picture 5
  EXPECT_EQ(run.record.history,
            (std::vector<std::string>{"", "report/1", "credits", "", "gallery/5", "gallery/5", "report/2",
                                      "gallery/5", "gallery/5/full"}));
}

// ---- the history ----

TEST_F(Places, BackAfterWalkingThePicturesLeavesTheGalleryAndForwardReturnsToTheLastPicture) {
  std::vector<Key> keys = Repeat({13, KeyUp, KeyUp}, KeyRight, 30);
  keys.push_back(KeyHistoryBack);
  keys.push_back(KeyHistoryForward);
  const RunResult run = RunAt("", keys);
  const auto& r = run.record;
  EXPECT_EQ(r.history, (std::vector<std::string>{"", "report/1", "results/1", "gallery/31"}));
  EXPECT_EQ(r.historyAt, 3u);
  const auto& frames = r.frames;
  EXPECT_TRUE(frames[frames.size() - 2] == RunReport({13, KeyUp}).record.frames.back());
  EXPECT_EQ(ShownPicture(frames.back()), VisibleRows(Gallery{})[30]);
}

// A viewer mode is one entry: Back closes it as Escape does (on the picture it shows), and
// Escape, Enter and a swipe down close it by going back over that entry, not by a new one.
TEST_F(Places, LeavingTheFullViewOrTheOverviewIsAStepBack) {
  const std::vector<Key> gallery3 = {13, KeyUp, KeyUp, KeyRight, KeyRight};
  const std::vector<std::string> below = {"", "report/1", "results/1"};
  const auto entries = [&](std::initializer_list<std::string> more) {
    std::vector<std::string> all = below;
    all.insert(all.end(), more);
    return all;
  };
  struct Case {
    const char* what;
    std::vector<Key> more;
    std::vector<std::string> history;
    size_t at;
    const char* shown;  // the place at the end
  };
  const std::vector<Case> cases = {
      {"Back", {KeyEnter, KeyRight, KeyHistoryBack}, entries({"gallery/4", "gallery/4/full"}), 3, "gallery/4"},
      {"Escape", {KeyEnter, KeyRight, KeyEscape}, entries({"gallery/4", "gallery/4/full"}), 3, "gallery/4"},
      {"Enter", {KeyEnter, KeyEnter}, entries({"gallery/3", "gallery/3/full"}), 3, "gallery/3"},
      {"a swipe down", {KeyEnter, SwipeDown()}, entries({"gallery/3", "gallery/3/full"}), 3, "gallery/3"},
      {"Forward into it again", {KeyEnter, KeyRight, KeyEscape, KeyHistoryForward},
       entries({"gallery/4", "gallery/4/full"}), 4, "gallery/4/full"},
      {"the overview's Escape", {KeyTab, KeyEscape}, entries({"gallery/3", "gallery/3/overview"}), 3, "gallery/3"},
      {"a swipe down in the overview over the full view", {KeyEnter, KeyTab, SwipeDown()},
       entries({"gallery/3", "gallery/3/full", "gallery/3/full/overview"}), 4, "gallery/3/full"},
      {"Back twice from the overview over the full view", {KeyEnter, KeyTab, KeyHistoryBack, KeyHistoryBack},
       entries({"gallery/3", "gallery/3/full", "gallery/3/full/overview"}), 3, "gallery/3"},
      {"a picture chosen in the overview over the full view", {KeyEnter, KeyTab, KeyRight, KeyEnter},
       entries({"gallery/4", "gallery/3/full", "gallery/3/full/overview"}), 3, "gallery/4"},
      {"F1 in the full view", {KeyEnter, KeyF1}, entries({"gallery/3", ""}), 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Key> keys = gallery3;
    keys.insert(keys.end(), c.more.begin(), c.more.end());
    const RunResult run = RunAt("", keys);
    EXPECT_EQ(run.record.history, c.history);
    EXPECT_EQ(run.record.historyAt, c.at);
    EXPECT_EQ(LastSaid(run), c.shown);
    EXPECT_TRUE(run.record.reports.empty());
  }
}

TEST_F(Places, BackClosesTheFullViewOntoThePictureItShowed) {
  const RunResult run = RunAt("", {13, KeyUp, KeyUp, KeyEnter, KeyRight, KeyRight, KeyHistoryBack});
  EXPECT_EQ(run.record.screens.size(), 3u);
  EXPECT_EQ(ShownPicture(run.record.frames.back()), VisibleRows(Gallery{})[2]);
}

TEST_F(Places, BackOutOfTheOverviewGivesBackTheFullViewAsItWas) {
  const std::vector<Key> zoomed = {13, KeyUp, KeyUp, KeyEnter, KeyPlus, KeyPlus, KeyTab};
  std::vector<Key> back = zoomed, escape = zoomed;
  back.push_back(KeyHistoryBack);
  escape.push_back(KeyEscape);
  // A screen smaller than the fixture's solid pictures and of another shape: zoomed, a picture
  // covers more of it.
  const RunResult byBack = RunAt("", back, {}, 40, 60), byEscape = RunAt("", escape, {}, 40, 60);
  ASSERT_FALSE(byBack.record.screens.empty());
  EXPECT_TRUE(byBack.record.screens.back() == byEscape.record.screens.back());
  EXPECT_EQ(LastSaid(byBack), "gallery/1/full");
  // Not the fitted view a fresh full view opens with.
  const RunResult fitted = RunAt("", {13, KeyUp, KeyUp, KeyEnter}, {}, 40, 60);
  EXPECT_FALSE(byBack.record.screens.back() == fitted.record.screens.back());
}

TEST_F(Places, TheHistorysStepBetweenTwoPlaces) {
  const Place report1{SectionReport, 1}, report2{SectionReport, 2}, results1{SectionResults, 1};
  const Place g3{SectionPictures, 0, 3}, g4{SectionPictures, 0, 4};
  const Place g3full{SectionPictures, 0, 3, true}, g4full{SectionPictures, 0, 4, true};
  const Place g3over{SectionPictures, 0, 3, false, true}, g3both{SectionPictures, 0, 3, true, true};
  struct Case {
    Place from, to;
    HistoryStep step;
  };
  const std::vector<Case> cases = {
      {Place{}, report1, {0, true}},    // from the instructions
      {report1, report2, {0, true}},    // a page
      {report1, results1, {0, true}},   // a section
      {g3, g4, {0, false}},             // a picture
      {g3, g3full, {0, true}},          // into the full view
      {g3full, g4full, {0, false}},     // a picture there
      {g4full, g4, {1, false}},         // out of it
      {g3full, g3both, {0, true}},      // the overview over it
      {g3both, g3full, {1, false}},     // and out of that
      {g3both, g4, {2, false}},         // a picture chosen there
      {g3over, g4, {1, false}},         // or in the overview over the gallery
      {g3full, Place{}, {1, true}},     // F1 in the full view: out of it, then a new entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PlaceAddress(c.from) + " -> " + PlaceAddress(c.to));
    EXPECT_EQ(HistoryStepBetween(c.from, c.to), c.step);
  }
}

}  // namespace
