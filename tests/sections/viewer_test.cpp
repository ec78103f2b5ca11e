// The full view's geometry, the overview's grid and the gallery from a picture list: plain
// state, no archive and no device.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "imaging/imaging.h"
#include "tests/fixture/fixture.h"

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
  std::vector<ListedPicture> pictures = List({2, 1, 1, 3, 1});
  for (int i = 0; i < 200; ++i) pictures.push_back(List({1})[0]);
  UsePictureList(gallery, pictures);
  EXPECT_EQ(gallery.table.size(), 205u);
  EXPECT_EQ(gallery.currentPicture, 1);  // the first visible row
  EXPECT_EQ(PictureCounter(gallery, 1), "1/203");
  EXPECT_EQ(PictureCounter(gallery, 4), "3/203");
  EXPECT_EQ(PictureCounter(gallery, 0), "");  // hidden
  EXPECT_EQ(StepPicture(gallery, 2, PictureNext), 4);
  EXPECT_EQ(StepPicture(gallery, 1, PicturePrevious), 204);
  EXPECT_EQ(FootLine(gallery, 1), "1/203    caption 2    2026-03-01 20:15:00");
  UnlockCategory(gallery, 3);
  EXPECT_EQ(StepPicture(gallery, 2, PictureNext), 3);
  EXPECT_EQ(PictureCounter(gallery, 4), "4/204");
}

TEST(PictureList, OnlyHiddenPicturesStepNowhereAndAnEmptyListKeepsTheFixedTable) {
  Gallery gallery;
  UsePictureList(gallery, {});
  EXPECT_EQ(gallery.table.size(), size_t(PictureCount));
  EXPECT_TRUE(gallery.table[0].facts.captionInPixels) << "the built-in rows stay";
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

// ---- lines that fit ----

std::string Repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(FitText, KeepsTheLongestStartThatFitsWithTheMark) {
  const std::string mark(CaptionCutMark);
  struct Case {
    std::string text;
    int size, width;
  };
  const Case cases[] = {
      {"short", 15, 792},
      {Repeat("word ", 2000), 15, 792},
      {Repeat("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 500), 15, 300},  // multi-byte code points
      {Repeat("W", 100), 40, 500},
      {Repeat("i", 30), 15, 20},
      {"abc", 15, 1},  // not even the mark fits
      {"abc", 15, 0},
      {"", 15, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20) + " in " + std::to_string(c.width));
    const std::string fitted = FitText(c.text, c.size, c.width);
    if (fitted.empty()) {
      EXPECT_TRUE(c.text.empty() || ptc::TextWidth(mark, c.size) > c.width);
      continue;
    }
    EXPECT_LE(ptc::TextWidth(fitted, c.size), c.width);
    if (fitted == c.text) continue;
    ASSERT_TRUE(fitted.ends_with(mark));
    const std::string kept = fitted.substr(0, fitted.size() - mark.size());
    ASSERT_TRUE(c.text.starts_with(kept));
    // Cut at a code point: what follows starts a new one.
    ASSERT_LT(kept.size(), c.text.size());
    EXPECT_NE(static_cast<unsigned char>(c.text[kept.size()]) & 0xc0, 0x80);
    // The longest such start: one more code point and the mark do not fit.
    size_t more = kept.size() + 1;
    while (more < c.text.size() && (static_cast<unsigned char>(c.text[more]) & 0xc0) == 0x80) ++more;
    EXPECT_GT(ptc::TextWidth(c.text.substr(0, more) + mark, c.size), c.width);
  }
}

TEST(FitText, AFootLineKeepsItsCounterAndDateWhateverTheCaption) {
  Gallery gallery;
  UsePictureList(gallery, {{1, "a.jpg", "", "2026-03-01 20:15:00", "", "short"}, {1, "b.jpg", "", "", "", ""}});
  EXPECT_EQ(FittedFootLine(gallery, 0, 15, 792), "1/2    short    2026-03-01 20:15:00");
  EXPECT_EQ(FittedFootLine(gallery, 1, 15, 792), "2/2");
  // A caption set past the list's limit (a megabyte): cut in the middle, the rest whole.
  gallery.table[0].facts.caption = Repeat("a long caption ", 70'000);
  for (int width : {792, 1900, 400}) {
    const std::string line = FittedFootLine(gallery, 0, 15, width);
    EXPECT_LE(ptc::TextWidth(line, 15), width);
    EXPECT_TRUE(line.starts_with("1/2    a long caption")) << line;
    EXPECT_TRUE(line.ends_with(std::string(CaptionCutMark) + "    2026-03-01 20:15:00")) << line;
  }
  // The gallery wraps it to a second line, which ends with the cut mark and the date.
  const std::vector<ptc::FrameText> caption = PictureCaption(gallery);
  ASSERT_EQ(caption.size(), 2u);
  for (const ptc::FrameText& line : caption) EXPECT_LE(ptc::TextWidth(line.text, line.size), CaptionWidth);
  EXPECT_TRUE(caption[0].text.starts_with("1/2    a long caption")) << caption[0].text;
  EXPECT_TRUE(caption[1].text.ends_with(std::string(CaptionCutMark) + "    2026-03-01 20:15:00")) << caption[1].text;
  EXPECT_LT(caption[0].top, caption[1].top);
  EXPECT_EQ(caption[1].top, CaptionTop()) << "the last line where the one line is";
}

// The gallery's caption: one line when it fits; else two, broken between words, the counter
// first and the date last, the second ending with "…" only when the caption goes on; the
// picture's band ends above the first line either way.
TEST(FitText, TheGalleryCaptionWrapsToASecondLineBetweenWords) {
  const std::string date = "2026-03-01 20:15:00";
  const struct {
    const char* what;
    std::string caption;
    size_t lines;
    bool cut;
  } cases[] = {
      {"short", "The hall", 1, false},
      {"a little longer than a line", Repeat("word ", 30) + "end", 2, false},
      {"far longer than two lines", Repeat("word ", 400) + "end", 2, true},
      {"one word longer than the line", std::string(300, 'x'), 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Gallery gallery;
    UsePictureList(gallery, {{1, "a.jpg", "", date, "", c.caption}, {1, "b.jpg", "", "", "", ""}});
    const std::vector<ptc::FrameText> lines = PictureCaption(gallery);
    ASSERT_EQ(lines.size(), c.lines);
    EXPECT_EQ(CaptionLineCount(gallery, 0), static_cast<int>(c.lines));
    for (const ptc::FrameText& line : lines) EXPECT_LE(ptc::TextWidth(line.text, CaptionSize), CaptionWidth);
    EXPECT_TRUE(lines.front().text.starts_with("1/2    ")) << lines.front().text;
    EXPECT_TRUE(lines.back().text.ends_with(date)) << lines.back().text;
    EXPECT_EQ(lines.back().text.find(CaptionCutMark) != std::string::npos, c.cut) << lines.back().text;
    std::string joined;
    for (const ptc::FrameText& line : lines) joined += line.text + " ";
    if (!c.cut) {
      const std::string lastWord = c.caption.substr(c.caption.rfind(' ') + 1);
      EXPECT_NE(joined.find(lastWord + " "), std::string::npos) << "nothing of the caption is lost: " << joined;
    }
    if (c.lines == 2 && c.caption.find(' ') != std::string::npos) {
      EXPECT_TRUE(lines[0].text.ends_with("word")) << "broken between words: " << lines[0].text;
    }
    EXPECT_LT(ListedPictureArea(static_cast<int>(c.lines)).bottom, lines.front().top);
  }
}

TEST(FullViewFoot, ALongCaptionIsDrawnOnlyAsFarAsTheScreenGoes) {
  Gallery gallery;
  UsePictureList(gallery, {{1, "a.jpg", "", "2026-03-01", "", ""}});
  gallery.table[0].facts.caption = Repeat("caption ", 20'000);
  FullView view;
  view.open = true;
  view.row = 0;
  FullPictures pictures;
  for (const auto& [sw, sh] : {std::pair{1920, 1080}, std::pair{800, 600}, std::pair{3840, 2160}}) {
    SCOPED_TRACE(sw);
    ptc::Surface screen(sw, sh);
    DrawFullView(view, nullptr, pictures, gallery, screen, true);
    // The caption wraps over several lines, each no wider than the screen, within a third
    // of its height; the counter starts them and the date ends them.
    ASSERT_GT(pictures.foot.size(), 1u);
    EXPECT_LE(static_cast<int>(pictures.foot.size()) * ptc::TextHeight(std::max(14, sh / 42)), sh / 3);
    for (const ptc::TextMask& line : pictures.foot) EXPECT_LE(line.width, sw);
    EXPECT_TRUE(pictures.footText.back().ends_with("2026-03-01"));
    EXPECT_TRUE(pictures.footText.front().starts_with("1/1    caption"));
  }
}

// ---- full-view pictures decoded at the scale shown ----

class FullPictureTest : public ::testing::Test {
 protected:
  fixture::MemoryContent content;
};

// A picture whose every pixel differs from its neighbours, so that a decode at another
// scale cannot pass for the real pixels.
std::vector<uint8_t> Busy(int width, int height) {
  ptc::Image picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture.pixels()[size_t(y) * width + x] = ((x * 37 + y * 11) & 0xff) << 16 | ((x ^ y) & 0xff) << 8 | ((y * 5) & 0xff);
  return EncodeJpeg(picture, {});
}

TEST_F(FullPictureTest, TheFitDecodesSmallAndAZoomDecodesWhatItNeeds) {
  const std::vector<uint8_t> file = Busy(4000, 3000);
  content.Replace("big.jpg", file);
  Gallery gallery;
  gallery.source = &content.source();
  UsePictureList(gallery, {{1, "small.jpg", "big.jpg", "", "", ""}});
  FullPictures pictures;
  struct Step {
    double scale;         // 0: the fit
    int eighths;          // of the decode held afterwards
  };
  // 1920x1080: the fit is 0.36 (1440x1080), which 3/8 (1500x1125) covers.
  const Step steps[] = {{0, 3}, {0.5, 4}, {0.4, 4}, {1, 8}, {4, 8}, {0, 3}, {2, 8}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.scale);
    FullPicture* picture = TakeFullPicture(pictures, gallery, 0, -1, -1, step.scale, 1920, 1080);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->storedWidth, 4000);
    EXPECT_EQ(picture->storedHeight, 3000);
    EXPECT_EQ(picture->eighths, step.eighths);
    EXPECT_EQ(picture->image->width(), (4000 * step.eighths + 7) / 8);
  }

  // At 100% the screen shows the file's own pixels, one to one.
  FullView view;
  view.open = true;
  view.row = 0;
  ResizeView(view, 4000, 3000, 1920, 1080);
  ActualSizeView(view);
  FullPicture* picture = TakeFullPicture(pictures, gallery, 0, -1, -1, view.scale, 1920, 1080);
  ASSERT_NE(picture, nullptr);
  ptc::Surface screen(1920, 1080);
  DrawFullView(view, picture, pictures, gallery, screen, false);
  const ImagePtr full = DecodeJpeg(file);
  const ViewPlacement place = PlaceView(view);
  ASSERT_EQ(place.destination, (ptc::Area{0, 0, 1920, 1080}));
  for (int y = 0; y < 1080; y += 7)
    for (int x = 0; x < 1920; x += 5)
      ASSERT_EQ(screen.pixels()[size_t(y) * 1920 + x],
                full->pixels()[size_t(place.source.top + y) * 4000 + place.source.left + x])
          << x << "," << y;

  // Fitted, the picture covers the same place as a full decode fitted would.
  FitView(view);
  picture = TakeFullPicture(pictures, gallery, 0, -1, -1, 0, 1920, 1080);
  FitFullPicture(*picture, 1920, 1080);
  DrawFullView(view, picture, pictures, gallery, screen, false);
  EXPECT_EQ(PlaceView(view).destination, (ptc::Area{240, 0, 1680, 1080}));
  EXPECT_EQ(screen.pixels()[540 * 1920 + 239], 0u);
  EXPECT_NE(screen.pixels()[540 * 1920 + 241], 0u);
}

TEST_F(FullPictureTest, OverviewThumbnailsAreDecodedNearTheirOwnSize) {
  content.Replace("big.jpg", fixture::SolidJpeg(4000, 3000, 0x3060c0));
  Gallery gallery;
  gallery.source = &content.source();
  UsePictureList(gallery, {{1, "big.jpg", "", "", "", ""}, {1, "big.jpg", "", "", "", ""}});
  Overview overview;
  OpenOverview(overview, gallery, 1920, 1080);
  ASSERT_TRUE(MakeNextThumbnail(overview, gallery));
  const OverviewGrid grid = OverviewLayout(2, 1920, 1080);
  const int room = grid.cell - std::max(4, grid.cell / 16);
  ASSERT_NE(overview.thumbs[0], nullptr);
  EXPECT_EQ(overview.thumbs[0]->width(), room);
  EXPECT_EQ(overview.thumbs[0]->height(), room * 3 / 4);
  EXPECT_TRUE(fixture::Near(overview.thumbs[0]->pixels()[0], 0x3060c0, 6));
}

// The grid is the one the search over every column count gives, for any count.
TEST(Overview, LayoutMatchesTheSearchOverEveryColumnCount) {
  const auto search = [](int count, int sw, int sh) {
    int best = 1;
    for (int columns = 1; columns <= count; ++columns) {
      const int rows = (count + columns - 1) / columns;
      const int bestRows = (count + best - 1) / best;
      if (std::min(sw / columns, sh / rows) > std::min(sw / best, sh / bestRows)) best = columns;
    }
    return best;
  };
  for (const auto& [sw, sh] : {std::pair{1920, 1080}, std::pair{800, 600}, std::pair{300, 2000}, std::pair{7, 5}})
    for (int count : {1, 2, 3, 45, 100, 299, 301, 1000, 5000, 40'000}) {
      const OverviewGrid grid = OverviewLayout(count, sw, sh);
      EXPECT_EQ(grid.columns, search(count, sw, sh)) << count << " on " << sw << "x" << sh;
      EXPECT_GE(grid.columns * grid.rows, count);
    }
}

}  // namespace
