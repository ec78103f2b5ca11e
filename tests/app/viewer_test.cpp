// The viewer modes through the whole program on the headless console: the full view at
// the screen's resolution, its zoom and foot line, the slideshow, the overview and the
// gallery from a picture list. The screen is 1920x1080; KeyTimeout stands for a wait that
// ran out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "common/picture_list.h"
#include "tests/app/shell_support.h"
#include "tests/fixture/fixture.h"

using fixture::At;
using fixture::Near;
using shell_test::RunReport;
using shell_test::RunResult;
using namespace ptc;

namespace {

constexpr int Band = 150;
constexpr int SW = 1920, SH = 1080;
// From the first frame: the instructions, the report, then Up twice to the gallery.
const std::vector<Key> ToGallery = {13, KeyUp, KeyUp};

std::vector<Key> Keys(std::initializer_list<Key> more) {
  std::vector<Key> keys = ToGallery;
  keys.insert(keys.end(), more);
  return keys;
}

uint32_t ScreenAt(const std::vector<uint32_t>& screen, int x, int y) { return At(screen, x, y, SW); }

// The gallery row whose picture the frame shows, or -1.
int ShownPicture(const std::vector<uint32_t>& frame) {
  const uint32_t c = At(frame, 400, Band + 225);
  for (int row = 0; row < 78; ++row)
    if (Near(c, fixture::PictureColour(row), 4)) return row;
  return -1;
}

// Pixels of the screen's bottom band that are neither black nor the picture's colour.
int FootPixels(const std::vector<uint32_t>& screen) {
  int count = 0;
  for (int y = SH - 60; y < SH; ++y)
    for (int x = 0; x < SW / 2; ++x) {
      const uint32_t p = ScreenAt(screen, x, y);
      count += (p >> 16 & 0xff) > 150 && (p >> 8 & 0xff) > 150 && (p & 0xff) > 150;
    }
  return count;
}

class Viewer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  fixture::ContentDir content;
};

TEST_F(Viewer, EnterShowsThePictureWholeAtTheScreensResolutionAndSteps) {
  const RunResult run = RunReport(Keys({KeyEnter, KeyRight, KeyPageDown, KeyPageUp, KeyEscape, KeyRight}));
  ASSERT_EQ(run.record.screens.size(), 4u);
  const auto& first = run.record.screens[0];
  ASSERT_EQ(first.size(), size_t(SW) * SH);
  // A 64x48 picture fitted to 1920x1080: 1440x1080 in the middle, black beside it.
  EXPECT_TRUE(Near(ScreenAt(first, 960, 400), fixture::PictureColour(0), 4));
  EXPECT_TRUE(Near(ScreenAt(first, 245, 10), fixture::PictureColour(0), 4));
  EXPECT_EQ(ScreenAt(first, 235, 10), 0u);
  EXPECT_EQ(ScreenAt(first, 1685, 10), 0u);
  EXPECT_TRUE(Near(ScreenAt(run.record.screens[1], 960, 400), fixture::PictureColour(1), 4));
  EXPECT_TRUE(Near(ScreenAt(run.record.screens[2], 960, 400), fixture::PictureColour(2), 4));
  EXPECT_TRUE(Near(ScreenAt(run.record.screens[3], 960, 400), fixture::PictureColour(1), 4));
  // Escape went back to the gallery on the full view's picture; the run went on.
  const auto& frames = run.record.frames;
  ASSERT_EQ(frames.size(), 2u + 3 + 2);
  EXPECT_EQ(ShownPicture(frames[frames.size() - 2]), 1);
  EXPECT_EQ(ShownPicture(frames.back()), 2);
  EXPECT_TRUE(run.record.reports.empty());
}

TEST_F(Viewer, F1InTheFullViewShowsTheInstructionsAndReturnsToTheGallery) {
  const RunResult run = RunReport(Keys({KeyEnter, KeyRight, KeyF1, 'X'}));
  const auto& f = run.record.frames;
  ASSERT_EQ(f.size(), 2u + 3 + 2);
  EXPECT_TRUE(fixture::AreaIs(f[5], {227, Band + 141, 237, Band + 151}, fixture::InstructionsColour));
  EXPECT_EQ(ShownPicture(f[6]), 1);
}

TEST_F(Viewer, TheLargeCopyIsShownWhenTheArchiveHasOne) {
  content.Replace(FixedTableFullViewName(PictureNames[0].name), fixture::SolidJpeg(1600, 900, 0xc04020));
  const RunResult run = RunReport(Keys({KeyEnter}));
  ASSERT_EQ(run.record.screens.size(), 1u);
  const auto& screen = run.record.screens[0];
  EXPECT_TRUE(Near(ScreenAt(screen, 2, 2), 0xc04020, 6)) << "16:9 covers the whole screen";
  EXPECT_TRUE(Near(ScreenAt(screen, 1917, 500), 0xc04020, 6));
}

TEST_F(Viewer, ZoomKeysAndGesturesChangeTheScaleAndZeroFitsAgain) {
  // A 640x480 large copy: fitted at 2.25, 1440x1080 between black bars.
  content.Replace(FixedTableFullViewName(PictureNames[0].name), fixture::SolidJpeg(640, 480, 0x4080c0));
  const RunResult run =
      RunReport(Keys({KeyEnter, Key1, Key0, KeyPlus, KeyMinus, Key::Wheel(2, 100, 100), Key::Pointer(960, 540)}));
  const auto& s = run.record.screens;
  // Each key draws the screen again; the tap only brings back the foot line, which shows.
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(ScreenAt(s[0], 235, 10), 0u);
  // 100%: one to one in the middle.
  EXPECT_TRUE(Near(ScreenAt(s[1], 650, 540), 0x4080c0, 6));
  EXPECT_EQ(ScreenAt(s[1], 630, 540), 0u);
  EXPECT_EQ(ScreenAt(s[1], 960, 290), 0u);
  EXPECT_EQ(s[2], s[0]) << "0 fits again";
  EXPECT_TRUE(Near(ScreenAt(s[3], 235, 10), 0x4080c0, 6)) << "+ shows it larger than the screen";
  EXPECT_EQ(s[4], s[0]) << "- back to the fit";
  EXPECT_NE(s[5], s[0]);
}

TEST_F(Viewer, DoubleTapSwitchesBetweenFitAndActualSize) {
  Key second = Key::Pointer(960, 540);
  second.clicks = 2;
  const RunResult run = RunReport(Keys({KeyEnter, Key::Pointer(960, 540), second, Key::Pointer(5, 5), second}));
  const auto& s = run.record.screens;
  ASSERT_EQ(s.size(), 3u);  // the lone taps change nothing the screen shows
  EXPECT_EQ(ScreenAt(s[1], 960 - 34, 540), 0u);
  EXPECT_TRUE(Near(ScreenAt(s[1], 960, 540), fixture::PictureColour(0), 4));
  EXPECT_EQ(s[2], s[0]);
}

// A swipe down (a finger drawn down on a touch screen) leaves the full view and the
// overview as Escape does, a step back; over a zoomed picture it is the drag that panned
// it and does no more than a lone tap.
TEST_F(Viewer, ASwipeDownLeavesTheFullViewAndTheOverview) {
  Key down(KeyDown);
  down.swipe = true;
  const struct {
    const char* what;
    std::vector<Key> before;
    std::vector<Key> sameAs;  // what the swipe does there, as keys
    bool endsOnScreen;        // the run ends in the full view, not the gallery
  } cases[] = {
      {"fitted full view", {KeyEnter}, {KeyEscape}, false},
      {"zoomed full view", {KeyEnter, KeyPlus, KeyPlus}, {Key::Pointer(5, 5)}, true},  // as a lone tap: the foot only
      {"overview from the gallery", {KeyTab}, {KeyEscape}, false},
      {"overview from the full view", {KeyEnter, KeyRight, KeyTab}, {KeyEscape}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Key> swiped = ToGallery, keyed = ToGallery;
    swiped.insert(swiped.end(), c.before.begin(), c.before.end());
    keyed.insert(keyed.end(), c.before.begin(), c.before.end());
    swiped.push_back(down);
    keyed.insert(keyed.end(), c.sameAs.begin(), c.sameAs.end());
    // A 640x480 large copy, which the zoom keys can take past the screen.
    const auto run = [](const std::vector<Key>& keys) {
      fixture::ContentDir dir;
      dir.Replace(FixedTableFullViewName(PictureNames[0].name), fixture::SolidJpeg(640, 480, 0x4080c0));
      return RunReport(keys);
    };
    const RunResult bySwipe = run(swiped), byKey = run(keyed);
    // The frames follow the keys alone. The overview draws its thumbnails between keys for
    // as long as the program waits, so how many of its screens are shown depends on the
    // machine's speed: of the screens, the one the run ends on is compared.
    EXPECT_EQ(bySwipe.record.frames, byKey.record.frames);
    if (c.endsOnScreen) {
      ASSERT_FALSE(bySwipe.record.screens.empty());
      ASSERT_FALSE(byKey.record.screens.empty());
      EXPECT_EQ(bySwipe.record.screens.back(), byKey.record.screens.back());
    }
  }
}

TEST_F(Viewer, TheFootLineHidesAfterAWhileAndComesBackWithAnyInput) {
  const RunResult run = RunReport(Keys({KeyEnter, KeyTimeout, 'X'}));
  const auto& s = run.record.screens;
  ASSERT_EQ(s.size(), 3u);
  EXPECT_GT(FootPixels(s[0]), 50) << "the counter is drawn";
  EXPECT_EQ(FootPixels(s[1]), 0);
  EXPECT_EQ(s[2], s[0]);
  // Above the foot line nothing changed.
  EXPECT_TRUE(std::equal(s[0].begin(), s[0].begin() + size_t(SW) * (SH - 100), s[1].begin()));
}

TEST_F(Viewer, SlideshowStepsEveryIntervalUntilAnotherKeyStopsItAndActs) {
  const RunResult run = RunReport(Keys({KeySpace, KeyTimeout, KeyTimeout, KeyRight, KeyTimeout, KeyLeft}));
  const auto& f = run.record.frames;
  // After Space: the same picture; each wait that runs out: the next; Right stops the
  // slideshow and steps; the wait after it is no timer's (read skips it); Left steps back.
  ASSERT_EQ(f.size(), 2u + 3 + 5);
  const int expected[] = {0, 1, 2, 3, 2};
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(ShownPicture(f[5 + i]), expected[i]) << i;
}

TEST_F(Viewer, SlideshowInTheFullViewAndSpaceStopsIt) {
  // The waits: the foot line hides (3 s), the next picture comes (5 s); after Space stops
  // the slideshow only the foot line's hiding is left, and the last wait is nobody's.
  const RunResult run =
      RunReport(Keys({KeyEnter, KeySpace, KeyTimeout, KeyTimeout, KeySpace, KeyTimeout, KeyTimeout, KeyTimeout}));
  const auto& s = run.record.screens;
  ASSERT_EQ(s.size(), 5u);
  EXPECT_TRUE(Near(ScreenAt(s[1], 960, 400), fixture::PictureColour(0), 4));
  EXPECT_EQ(FootPixels(s[1]), 0);
  EXPECT_TRUE(Near(ScreenAt(s[2], 960, 400), fixture::PictureColour(1), 4));
  EXPECT_GT(FootPixels(s[3]), 50);
  EXPECT_TRUE(Near(ScreenAt(s[4], 960, 400), fixture::PictureColour(1), 4));
  EXPECT_EQ(FootPixels(s[4]), 0);
}

TEST_F(Viewer, OverviewShowsTheVisiblePicturesAndEnterShowsTheMarkedOne) {
  const RunResult run = RunReport(Keys({KeyRight, KeyTab, KeyRight, KeyDown, KeyEnter}));
  const auto& s = run.record.screens;
  ASSERT_GE(s.size(), 3u);
  const OverviewGrid grid = OverviewLayout(45, SW, SH);
  const auto cellCentre = [&](int i) {
    return std::pair{grid.left + (i % grid.columns) * grid.cell + grid.cell / 2,
                     grid.top + (i / grid.columns) * grid.cell + grid.cell / 2};
  };
  // Every thumbnail was made before the next key; the last screen before Enter shows them.
  const auto& overview = s.back();
  for (int i : {0, 7, 44}) {
    const auto [x, y] = cellCentre(i);
    EXPECT_TRUE(Near(ScreenAt(overview, x, y), fixture::PictureColour(i), 4)) << i;
  }
  // The mark: a light frame round cell 2 + one row.
  const int marked = 2 + grid.columns;
  const auto [mx, my] = cellCentre(marked);
  EXPECT_EQ(ScreenAt(overview, mx, grid.top + (marked / grid.columns) * grid.cell + 1), 0xe0e0e0u);
  EXPECT_EQ(ScreenAt(overview, mx, grid.top + 1), 0u);
  (void)my;
  EXPECT_EQ(ShownPicture(run.record.frames.back()), marked);
}

TEST_F(Viewer, OverviewClickChoosesAndTabReturnsToTheFullView) {
  const OverviewGrid grid = OverviewLayout(45, SW, SH);
  const int x = grid.left + 3 * grid.cell + 5, y = grid.top + 5;
  const RunResult clicked = RunReport(Keys({KeyTab, Key::Pointer(x, y)}));
  EXPECT_EQ(ShownPicture(clicked.record.frames.back()), 3);
  fixture::ContentDir again;
  const RunResult back = RunReport(Keys({KeyEnter, KeyRight, KeyTab, KeyRight, KeyTab}));
  EXPECT_TRUE(Near(ScreenAt(back.record.screens.back(), 960, 400), fixture::PictureColour(1), 4))
      << "Tab goes back to the full view as it was";
  // A wait in the overview is no wait of the full view's foot line, which shows on return.
  fixture::ContentDir third;
  const RunResult waited = RunReport(Keys({KeyEnter, KeyTab, KeyTimeout, KeyEscape}));
  EXPECT_GT(FootPixels(waited.record.screens.back()), 50);
  EXPECT_EQ(waited.record.screens.back(), waited.record.screens.front());
}

TEST_F(Viewer, OverviewMarkFollowsTheMouseAndStaysOffTheGrid) {
  const OverviewGrid grid = OverviewLayout(45, SW, SH);
  const auto inCell = [&](int i, int dx) {
    return Key::Hover(grid.left + (i % grid.columns) * grid.cell + dx, grid.top + (i / grid.columns) * grid.cell + 7);
  };
  // Onto cell 5, within it again, off the grid (the black beside it), in a full view: only
  // the first move changes what the screen shows.
  const RunResult run = RunReport(Keys({KeyTab, inCell(5, 3), inCell(5, 40), Key::Hover(grid.left - 1, 0), KeyEnter}));
  const auto& s = run.record.screens;
  ASSERT_GE(s.size(), 2u);
  const auto markedAt = [&](const std::vector<uint32_t>& screen, int i) {
    return ScreenAt(screen, grid.left + (i % grid.columns) * grid.cell + grid.cell / 2,
                    grid.top + (i / grid.columns) * grid.cell + 1) == 0xe0e0e0u;
  };
  EXPECT_TRUE(markedAt(s.back(), 5));
  EXPECT_FALSE(markedAt(s.back(), 0));
  EXPECT_TRUE(markedAt(s[s.size() - 2], 0)) << "the screen before the move";
  EXPECT_EQ(ShownPicture(run.record.frames.back()), 5) << "Enter shows the picture under the mark";

  // In the full view the mouse moving changes nothing, the hidden foot line included.
  fixture::ContentDir again;
  const RunResult full = RunReport(Keys({KeyEnter, KeyTimeout, Key::Hover(10, 10), Key::Hover(500, 500)}));
  EXPECT_EQ(full.record.screens.size(), 2u);
}

TEST_F(Viewer, ThePictureListGivesTheGalleryItsPicturesCentredWithACounter) {
  content.Replace("wide.jpg", fixture::SolidJpeg(512, 288, 0x3060c0));
  content.Replace("tall.jpg", fixture::SolidJpeg(216, 384, 0xc06030));
  content.Replace("hidden.jpg", fixture::SolidJpeg(512, 384, 0x30c060));
  const std::string list = FormatPictureList({
      {1, "wide.jpg", "", "2026-03-01 20:15:00", "IMG_1.JPG", "The big screen"},
      {2, "hidden.jpg", "", "", "", "Hidden"},
      {1, "tall.jpg", "", "", "", "Tall"},
  });
  content.Replace("pictures.lst", std::vector<uint8_t>(list.begin(), list.end()));
  const RunResult run = RunReport(Keys({KeyRight, KeyRight, 'D', 'E', 'M', 'O', KeyBackspace, KeyRight}));
  const auto& f = run.record.frames;
  const auto& wide = f[4];
  // 512x288 centred in the 512x384 area (content rows 33 to 416): rows 81 to 368.
  EXPECT_TRUE(Near(At(wide, 400, Band + 225), 0x3060c0, 6));
  EXPECT_TRUE(Near(At(wide, 150, Band + 85), 0x3060c0, 6));
  EXPECT_EQ(At(wide, 150, Band + 60), fixture::BackgroundColour(150, Band + 60)) << "not stretched";
  // The counter, caption and date go over the frame as a line of its own, not into it.
  ASSERT_EQ(run.record.frameTexts[4].size(), 1u);
  const FrameText& caption = run.record.frameTexts[4][0];
  EXPECT_EQ(caption.text, "1/2    The big screen    2026-03-01 20:15:00");
  for (int y = Band + 420; y < 600; ++y)
    for (int x = 0; x < 800; ++x) ASSERT_EQ(At(wide, x, y), fixture::BackgroundColour(x, y)) << x << "," << y;
  EXPECT_EQ(run.record.frameTexts[5][0].text, "2/2    Tall");
  EXPECT_TRUE(Near(At(f[5], 400, Band + 225), 0xc06030, 6));
  // 216x384 in the 324x450 area for narrow pictures (columns 238 to 561): columns 292 to 507.
  EXPECT_TRUE(Near(At(f[5], 295, Band + 225), 0xc06030, 6));
  EXPECT_EQ(At(f[5], 285, Band + 225), fixture::BackgroundColour(285, Band + 225));
  EXPECT_TRUE(Near(At(f[6], 400, Band + 225), 0x3060c0, 6)) << "two visible pictures, wrapping";
  // The word unlocks the hidden category, whose picture lies between the two.
  EXPECT_TRUE(Near(At(f.back(), 400, Band + 225), 0x30c060, 6));
}

// The caption line is drawn at the output's own resolution: in an 800x600 window it looks
// as a line drawn into the frame would; at 1920x1080 its glyphs are drawn 1.8 times as
// large (ink as wide), not the small line enlarged, and it stays at the strip's place.
TEST_F(Viewer, TheListedCaptionIsDrawnAtTheOutputsResolution) {
  content.Replace("wide.jpg", fixture::SolidJpeg(512, 384, 0x3060c0));
  const std::string list = FormatPictureList({{1, "wide.jpg", "", "", "", "Caption at any size"}});
  content.Replace("pictures.lst", std::vector<uint8_t>(list.begin(), list.end()));
  const RunResult run = RunReport(Keys({}));
  const auto& lines = run.record.frameTexts.back();
  ASSERT_EQ(lines.size(), 1u);
  ptc::Surface frame(800, 600);
  std::copy(run.record.frames.back().begin(), run.record.frames.back().end(), frame.pixels());

  // One to one: the same pixels as the shadowed line drawn into the frame.
  ptc::Surface small(800, 600), expected(800, 600);
  ComposeFrame(frame, lines, small);
  frame.copy(expected);
  const int width = TextWidth(lines[0].text, 15);
  DrawShadowedText(expected, 400 - width / 2, lines[0].top, lines[0].text, 15, lines[0].colour);
  EXPECT_TRUE(std::equal(small.pixels(), small.pixels() + 800 * 600, expected.pixels()));

  // The ink's columns and rows: where the output differs from the frame alone.
  const auto ink = [&](int ow, int oh) {
    ptc::Surface bare(ow, oh), with(ow, oh);
    ComposeFrame(frame, {}, bare);
    ComposeFrame(frame, lines, with);
    Area box{ow, oh, 0, 0};
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x)
        if (bare.pixels()[size_t(y) * ow + x] != with.pixels()[size_t(y) * ow + x])
          box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
    return box;
  };
  const Area one = ink(800, 600), large = ink(1920, 1080);
  ASSERT_GT(one.width(), 100);
  EXPECT_NEAR(large.width(), one.width() * 1.8, 6);
  EXPECT_NEAR(large.height(), one.height() * 1.8, 4);
  // 1920x1080 shows the frame as 1440x1080 from x 240.
  EXPECT_NEAR(large.left, 240 + one.left * 1.8, 3);
  EXPECT_NEAR(large.top, one.top * 1.8, 3);
  // Drawn at its size, the line's strokes have solid cores: pixels of the text's own
  // colour, which an enlarged small line (blurred by the enlargement) hardly has.
  ptc::Surface output(1920, 1080), enlarged(1920, 1080);
  ComposeFrame(frame, lines, output);
  ptc::Surface burned(800, 600);
  frame.copy(burned);
  DrawShadowedText(burned, 400 - width / 2, lines[0].top, lines[0].text, 15, lines[0].colour);
  ComposeFrame(burned, {}, enlarged);
  const auto solid = [&](const ptc::Surface& s) {
    int count = 0;
    for (int y = large.top; y < large.bottom; ++y)
      for (int x = large.left; x < large.right; ++x) count += s.pixels()[size_t(y) * 1920 + x] == lines[0].colour;
    return count;
  };
  EXPECT_GT(solid(output), 2 * solid(enlarged) + 50) << solid(output) << " vs " << solid(enlarged);
}

TEST_F(Viewer, ADamagedPictureListLeavesTheFixedTable) {
  const std::string list = "quorvia99 picture list 1\n7\tx.jpg\t\t\t\t\n";
  content.Replace("pictures.lst", std::vector<uint8_t>(list.begin(), list.end()));
  const RunResult run = RunReport(Keys({KeyRight}));
  EXPECT_EQ(ShownPicture(run.record.frames.back()), 1);
  // And it says so where the gallery is, on every frame of it: a line at the top of the
  // content band, left of the fixed table's picture.
  const auto lineDrawn = [](const std::vector<uint32_t>& frame) {
    int drawn = 0;
    for (int y = Band; y < Band + 26; ++y)
      for (int x = 0; x < 230; ++x) drawn += At(frame, x, y) != fixture::BackgroundColour(x, y);
    return drawn;
  };
  const auto& frames = run.record.frames;
  ASSERT_GE(frames.size(), 2u);
  EXPECT_GT(lineDrawn(frames[frames.size() - 2]), 100);
  EXPECT_GT(lineDrawn(frames.back()), 100);
  content.Remove("pictures.lst");
  EXPECT_EQ(lineDrawn(RunReport(Keys({KeyRight})).record.frames.back()), 0) << "no list, no line";
}

}  // namespace
