// The full view's geometry, the overview's grid and the gallery from a picture list: plain
// state, no archive and no device.
#include <gtest/gtest.h>

#include <cmath>

#include "sections/sections.h"

namespace {

// Checks the arithmetic behind the full view, the thumbnail overview, stepping through a listed
// gallery, and text drawing. A FullView must get its picture and screen sizes from ResizeView
// before it is zoomed or panned; PlaceView then turns its centre and scale into a source and a
// destination rectangle. Zoom, pan and mark calls return whether anything changed, and the tests
// rely on that at the limits. Gallery tests go through UsePictureList and UnlockCategory, which
// together decide the rows that stepping and counting see.
FullView ViewOf(int pw, int ph, int sw, int sh) {
  FullView view;
  ResizeView(view, pw, ph, sw, sh);
  return view;
}

// The picture point shown at a screen point.
std::pair<double, double> PictureAt(const FullView& v, double x, double y) {
  // The centre is the picture point at the middle of the screen, and scale is screen pixels per
  // picture pixel. For 2560x1440 fitted to 1920x1080, x = 300 gives 1280 + (300 - 960) / 0.75 =
  // 400.
  return {v.centreX + (x - v.screenWidth / 2.0) / v.scale, v.centreY + (y - v.screenHeight / 2.0) / v.scale};
}

TEST(FullView, FitKeepsTheAspectCentredOnBlack) {
  // Areas are left, top, right, bottom. The smaller of the two size ratios sets the scale:
  // 2560x1920 uses 1080 / 1920 = 0.5625, is 1440 wide and leaves 240 on each side. The portrait is
  // 607.5 wide, so its edges 656.25 and 1263.75 round to 656 and 1264.
  const struct {
    int pw, ph, sw, sh;
    ptc::Area destination;
  } cases[] = {
      {2560, 1440, 1920, 1080, {0, 0, 1920, 1080}},    // same aspect: the whole screen
      {2560, 1920, 1920, 1080, {240, 0, 1680, 1080}},  // 4:3 on 16:9: bars left and right
      {1440, 2560, 1920, 1080, {656, 0, 1264, 1080}},  // portrait
      {512, 288, 1920, 1080, {0, 0, 1920, 1080}},      // a small picture is enlarged to fit
      {4000, 1000, 800, 600, {0, 200, 800, 400}},      // panorama: bars above and below
  };
  for (const auto& c : cases) {
    const FullView view = ViewOf(c.pw, c.ph, c.sw, c.sh);
    const ViewPlacement place = PlaceView(view);
    EXPECT_EQ(place.destination, c.destination) << c.pw << "x" << c.ph;
    EXPECT_EQ(place.source, (ptc::Area{0, 0, c.pw, c.ph}));
    EXPECT_FALSE(CanPan(view));
  }
}

TEST(FullView, ZoomKeepsThePointUnderThePointerAndStaysWithinItsBounds) {
  FullView view = ViewOf(2560, 1440, 1920, 1080);
  const auto before = PictureAt(view, 300, 200);
  // Doubling the scale to 1.5 has to move the centre from x = 1280 to 840, so that picture point
  // 400 stays under screen x = 300.
  ASSERT_TRUE(ZoomView(view, 2, 300, 200));
  const auto after = PictureAt(view, 300, 200);
  EXPECT_NEAR(after.first, before.first, 1e-6);
  EXPECT_NEAR(after.second, before.second, 1e-6);
  EXPECT_FALSE(view.fitted);
  EXPECT_TRUE(CanPan(view));

  // The scale starts at 1.5 and would pass 4 on the fifth step, so the remaining steps push
  // against the limit.
  for (int i = 0; i < 40; ++i) ZoomView(view, 1.25, 1900, 1000);
  EXPECT_DOUBLE_EQ(view.scale, 4.0);  // 400% of the picture's own pixels at most
  EXPECT_FALSE(ZoomView(view, 1.25, 0, 0));
  // The eighth step would fall below 0.75. Reaching the fit also sets fitted again and recentres
  // the picture, although the pointer is near a corner.
  for (int i = 0; i < 40; ++i) ZoomView(view, 0.8, 10, 10);
  EXPECT_DOUBLE_EQ(view.scale, 0.75);  // no smaller than the fit
  EXPECT_TRUE(view.fitted);
  EXPECT_EQ(PlaceView(view).destination, (ptc::Area{0, 0, 1920, 1080}));
}

TEST(FullView, ASmallPictureZoomsBetweenItsOwnSizeAndTheFit) {
  FullView view = ViewOf(512, 384, 1920, 1080);
  EXPECT_DOUBLE_EQ(view.scale, 1080 / 384.0);
  // The fit enlarges this picture 2.8125 times, so its actual size lies below the fit. Smaller
  // than the screen both ways, it then has nothing to pan.
  ActualSizeView(view);
  EXPECT_EQ(PlaceView(view).destination, (ptc::Area{704, 348, 1216, 732}));  // 1:1, centred
  EXPECT_FALSE(CanPan(view));
  EXPECT_FALSE(PanView(view, 100, 100));
  for (int i = 0; i < 20; ++i) ZoomView(view, 1.25, 960, 540);
  EXPECT_DOUBLE_EQ(view.scale, 4.0);
}

TEST(FullView, PanStopsAtThePicturesEdges) {
  FullView view = ViewOf(2560, 1440, 1920, 1080);
  ActualSizeView(view);  // 2560x1440 at 1:1 on 1920x1080
  EXPECT_TRUE(CanPan(view));
  // Positive amounts drag the picture right and down, which uncovers its left and top. At 1:1, 640
  // columns and 360 rows are off screen, so the opposite pan ends with the source starting at 640,
  // 360.
  EXPECT_TRUE(PanView(view, 10000, 10000));  // as far right and down as it goes: the top-left corner
  ViewPlacement place = PlaceView(view);
  EXPECT_EQ(place.source, (ptc::Area{0, 0, 1920, 1080}));
  EXPECT_EQ(place.destination, (ptc::Area{0, 0, 1920, 1080}));
  EXPECT_FALSE(PanView(view, 5, 5));
  EXPECT_TRUE(PanView(view, -10000, -10000));
  place = PlaceView(view);
  EXPECT_EQ(place.source, (ptc::Area{640, 360, 2560, 1440}));
  // A picture wider than the screen but not taller pans sideways only, centred upright.
  FullView wide = ViewOf(4000, 500, 1920, 1080);
  ActualSizeView(wide);
  EXPECT_TRUE(PanView(wide, 0, 300) == false);
  // (1080 - 500) / 2 = 290: the upright pan left the picture centred.
  EXPECT_EQ(PlaceView(wide).destination.top, 290);
}

TEST(FullView, AZoomedViewKeepsItsScaleForANewScreenSize) {
  FullView view = ViewOf(2560, 1440, 1920, 1080);
  ZoomView(view, 2, 960, 540);
  // The zoomed scale of 0.75 * 2 = 1.5 survives the smaller screen. Once fitted, the view takes
  // its scale from the screen again: 1280 / 2560 = 0.5.
  ResizeView(view, 2560, 1440, 1280, 720);
  EXPECT_DOUBLE_EQ(view.scale, 1.5);
  FitView(view);
  ResizeView(view, 2560, 1440, 1280, 720);
  EXPECT_DOUBLE_EQ(view.scale, 0.5);
}

TEST(Overview, GridFitsEveryThumbnailAndTheMarkMovesWithinIt) {
  const OverviewGrid grid = OverviewLayout(45, 1920, 1080);
  EXPECT_GE(grid.columns * grid.rows, 45);
  EXPECT_LE(grid.columns * grid.cell, 1920);
  EXPECT_LE(grid.rows * grid.cell, 1080);
  EXPECT_GE(grid.cell, 180);  // as large as they go: 9x5 cells of 213 pixels

  Overview overview;
  overview.rows.resize(45);
  overview.screenWidth = 1920;
  overview.screenHeight = 1080;
  EXPECT_FALSE(MoveOverviewMark(overview, -1, 0));
  EXPECT_TRUE(MoveOverviewMark(overview, 0, 1));
  EXPECT_EQ(overview.mark, grid.columns);
  // Ten rows down runs past the end, so the mark stops on the last picture, not in the same column
  // of the last row.
  EXPECT_TRUE(MoveOverviewMark(overview, 0, 10));
  EXPECT_EQ(overview.mark, 44);
  // The middle of cell 44; with nine columns that is column 8, row 4.
  const int cx = grid.left + (44 % grid.columns) * grid.cell + grid.cell / 2;
  const int cy = grid.top + (44 / grid.columns) * grid.cell + grid.cell / 2;
  EXPECT_EQ(OverviewCellAt(overview, cx, cy), 44);
  EXPECT_EQ(OverviewCellAt(overview, grid.left - 1, cy), -1);
  // The rightmost pixel of the last row still belongs to its cell. The expected value allows for a
  // grid with spare cells, which hold no picture and give -1.
  EXPECT_EQ(OverviewCellAt(overview, grid.left + grid.columns * grid.cell - 1, grid.top + (grid.rows - 1) * grid.cell),
            grid.columns * grid.rows - 1 < 45 ? grid.columns * grid.rows - 1 : -1);
}

// Builds one row per category given, numbered from 1. Only the second has a date, so the row at
// index 1 is the one to use for a foot line with a date.
std::vector<ListedPicture> List(std::initializer_list<int> categories) {
  std::vector<ListedPicture> pictures;
  int n = 0;
  for (int category : categories) {
    ListedPicture picture;
    picture.category = category;
    picture.picture = "p" + std::to_string(++n) + ".jpg";
    picture.caption = "caption " + std::to_string(n);
    if (n == 2) picture.date = "2026-03-01 20:15:00";
    pictures.push_back(picture);
  }
  return pictures;
}

TEST(PictureList, StepsAndCountsOverTheVisibleRowsOfAnySize) {
  Gallery gallery;
  // Category 1 is visible from the start, while rows 0 and 3 are hidden until unlocked. Of the 205
  // rows 203 count, and row 4 is the third of them.
  std::vector<ListedPicture> pictures = List({2, 1, 1, 3, 1});
  for (int i = 0; i < 200; ++i) pictures.push_back(List({1})[0]);
  UsePictureList(gallery, pictures);
  ASSERT_TRUE(gallery.listed);
  EXPECT_EQ(gallery.table.size(), 205u);
  EXPECT_EQ(gallery.currentPicture, 1);  // the first visible row
  EXPECT_EQ(PictureCounter(gallery, 1), "1/203");
  EXPECT_EQ(PictureCounter(gallery, 4), "3/203");
  EXPECT_EQ(PictureCounter(gallery, 0), "");  // hidden
  EXPECT_EQ(StepPicture(gallery, 2, PictureNext), 4);
  // Going back from the first visible row skips hidden row 0 and wraps to the last, 204.
  EXPECT_EQ(StepPicture(gallery, 1, PicturePrevious), 204);
  EXPECT_EQ(FootLine(gallery, 1), "1/203    caption 2    2026-03-01 20:15:00");
  // Row 3 now joins in: the step from 2 no longer skips it, and row 4 becomes the fourth of 204.
  UnlockCategory(gallery, 3);
  EXPECT_EQ(StepPicture(gallery, 2, PictureNext), 3);
  EXPECT_EQ(PictureCounter(gallery, 4), "4/204");
}

TEST(PictureList, OnlyHiddenPicturesStepNowhereAndAnEmptyListKeepsTheFixedTable) {
  Gallery gallery;
  UsePictureList(gallery, {});
  EXPECT_FALSE(gallery.listed);
  EXPECT_EQ(gallery.table.size(), size_t(PictureCount));
  UsePictureList(gallery, List({4, 4}));
  EXPECT_EQ(StepPicture(gallery, 0, PictureNext), 0);  // returns, does not loop for ever
  EXPECT_TRUE(VisibleRows(gallery).empty());
  UnlockCategory(gallery, 4);
  EXPECT_EQ(StepPicture(gallery, 0, PictureNext), 1);
}

TEST(Text, DrawsSharpGlyphsAtAnySizeWithinItsWidth) {
  for (int size : {12, 27, 40, 80}) {
    ptc::Surface target(600, 120);
    const std::string text = "12/45 Café";
    const int width = ptc::TextWidth(text, size);
    EXPECT_GT(width, size * 3) << size;
    ptc::DrawText(target, 5, 5, text, size, 0xffffff);
    // These start at the opposite extremes, so the scan narrows them to the bounding box of the
    // drawn pixels; full counts those in the pure text colour.
    int left = 600, right = 0, bottom = 0, full = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 600; ++x) {
        const uint32_t p = target.pixels()[y * 600 + x];
        if (!p) continue;
        left = std::min(left, x), right = std::max(right, x), bottom = std::max(bottom, y);
        full += p == 0xffffff;
      }
    EXPECT_GE(left, 5);
    EXPECT_LE(right, 5 + width);
    EXPECT_LE(bottom, std::min(119, 5 + ptc::TextHeight(size)));
    if (size >= 27) {
      EXPECT_GT(full, size) << "stems are solid, not smeared, at " << size;
    }
    EXPECT_GT(right - left, width / 2);
  }
  // A character without a glyph draws as '?', and broken UTF-8 does not stop the line.
  EXPECT_EQ(ptc::TextWidth("\xe4\xb8\xad", 40), ptc::TextWidth("?", 40));
  // The literal is split because \x takes as many hex digits as follow, and the b would be read as
  // part of the escape.
  EXPECT_EQ(ptc::TextWidth("a\xff"
                           "b",
                           40),
            ptc::TextWidth("a?b", 40));
}

}  // namespace
