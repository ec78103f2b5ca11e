// Clicks and taps through the whole program on the headless desktop: each is checked
// against the route the keyboard takes to the same place, frame for frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "tests/app/shell_support.h"
#include "tests/fixture/fixture.h"

using shell_test::AfterKey;
using shell_test::RunReport;
using shell_test::RunResult;

namespace {

ptc::Key Click(int x, int y) { return ptc::Key::Pointer(x, y); }

// The middle of a menu button (the content set's buttons are ButtonWidth x ButtonHeight).
ptc::Key ClickButton(int section) {
  const ButtonImages& button = MenuButtonTable.at(static_cast<size_t>(section));
  return Click(button.x + fixture::ButtonWidth / 2, button.y + fixture::ButtonHeight / 2);
}

// Runs each route in fresh content.
RunResult RunFresh(std::vector<ptc::Key> keys) {
  fixture::ContentDir content;
  return RunReport(std::move(keys));
}

// The two routes show the same frames, one after the other.
void ExpectSameFrames(const RunResult& clicks, const RunResult& keys) {
  ASSERT_EQ(clicks.record.frames.size(), keys.record.frames.size());
  for (size_t i = 0; i < clicks.record.frames.size(); ++i)
    EXPECT_TRUE(clicks.record.frames[i] == keys.record.frames[i]) << "frame " << i << " differs";
}

class Pointer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

TEST_F(Pointer, ButtonClicksChooseTheirSectionsFromAnywhere) {
  using namespace ptc;
  // Each section as the keys reach it.
  const RunResult keys = RunFresh({13, KeyUp, KeyUp, KeyDown, KeyDown, KeyDown, KeyDown});
  const std::vector<uint32_t>* bySection[] = {&AfterKey(keys, 3), &AfterKey(keys, 4), &AfterKey(keys, 5),
                                              &AfterKey(keys, 6), &AfterKey(keys, 7)};
  const struct {
    Key key;
    int section;  // where the run is after it
  } steps[] = {
      {ClickButton(SectionResults), SectionResults},  // from the instructions screen
      {ClickButton(SectionExport), SectionExport},
      {ClickButton(SectionPictures), SectionPictures},
      {ClickButton(SectionCredits), SectionCredits},
      {ClickButton(SectionReport), SectionReport},
      {ClickButton(SectionReport), SectionReport},  // its own button: drawn again
      {Click(659, 5), SectionPictures},             // a button's corners are on it
      {ClickButton(SectionResults), SectionResults},
      {Click(758, 24), SectionPictures},
      {ClickButton(SectionResults), SectionResults},
      {Click(700, 25), SectionResults},  // just below the pictures button: the logo
      {Click(759, 10), SectionResults},  // just right of it
      {KeyF1, SectionInstructions},
      {ClickButton(SectionExport), SectionExport},  // not back to pictures
  };
  std::vector<Key> clicks;
  for (const auto& step : steps) clicks.push_back(step.key);
  const RunResult run = RunFresh(clicks);
  ASSERT_EQ(run.record.frames.size(), std::size(steps) + 2);
  for (size_t i = 0; i < std::size(steps); ++i) {
    if (steps[i].section == SectionInstructions) continue;
    EXPECT_TRUE(AfterKey(run, i + 1) == *bySection[steps[i].section]) << "step " << i;
  }
}

// Left half of the content band: Left; right half: Right, in every section, at the band's
// edges as well. Rows from BandTop down belong to the band.
TEST_F(Pointer, TapsOnTheContentBandStepLikeLeftAndRight) {
  using namespace ptc;
  const RunResult clicks =
      RunFresh({13, Click(600, 300), Click(399, 599), Click(400, 150), KeyUp, Click(0, 599), KeyDown, KeyDown, KeyDown,
                Click(100, 300), Click(700, 300), KeyUp, KeyUp, KeyUp, KeyUp, Click(799, 599), Click(10, 160)});
  const RunResult keys = RunFresh({13, KeyRight, KeyLeft, KeyRight, KeyUp, KeyLeft, KeyDown, KeyDown, KeyDown, KeyLeft,
                                   KeyRight, KeyUp, KeyUp, KeyUp, KeyUp, KeyRight, KeyLeft});
  ExpectSameFrames(clicks, keys);
}

// The instructions screen goes at any tap, as at any key, to the section it was opened
// from: a tap on the band does not also step.
TEST_F(Pointer, OnTheInstructionsScreenAnyTapReturns) {
  using namespace ptc;
  const RunResult clicks =
      RunFresh({Click(600, 300), KeyRight, KeyF1, Click(100, 50), KeyUp, KeyF1, Click(10, 400), KeyF1, Click(799, 0)});
  const RunResult keys = RunFresh({13, KeyRight, KeyF1, 13, KeyUp, KeyF1, 13, KeyF1, 13});
  ExpectSameFrames(clicks, keys);
}

// A tap on the logo (the top band outside the buttons) is a key without a binding: the
// section stays as it is, drawn again, as Enter does.
TEST_F(Pointer, LogoTapsChangeNothing) {
  using namespace ptc;
  const RunResult clicks = RunFresh(
      {13, KeyRight, Click(100, 50), Click(5, 149), Click(658, 5), KeyDown, KeyLeft, Click(400, 0), Click(799, 149)});
  const RunResult keys = RunFresh({13, KeyRight, 13, 13, 13, KeyDown, KeyLeft, 13, 13});
  ExpectSameFrames(clicks, keys);
  EXPECT_TRUE(AfterKey(clicks, 3) == AfterKey(clicks, 2));
}

// A tap is no letter: a hidden word typed around it still unlocks its category (Left from
// the first photograph then shows the category's last picture).
TEST_F(Pointer, ATapBetweenTheLettersOfAHiddenWordLeavesItTyped) {
  using namespace ptc;
  const RunResult clicks = RunFresh({13, KeyUp, KeyUp, 'D', 'E', Click(100, 50), 'M', 'O', KeyBackspace, KeyLeft});
  const RunResult keys = RunFresh({13, KeyUp, KeyUp, 'D', 'E', 'M', 'O', KeyBackspace, KeyLeft});
  EXPECT_TRUE(clicks.record.frames.back() == keys.record.frames.back());
  const RunResult locked = RunFresh({13, KeyUp, KeyUp, KeyLeft});
  EXPECT_FALSE(keys.record.frames.back() == locked.record.frames.back()) << "the word unlocked nothing";
}

}  // namespace
