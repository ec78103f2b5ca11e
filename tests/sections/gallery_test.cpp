// The gallery's stepping, placement, deferred decoding and release of pictures.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive.h"
#include "imaging/imaging.h"
#include "sections/sections.h"
#include "tests/fixture/fixture.h"

namespace {

// Serves the gallery from memory, so a test can replace, remove or fail single files. The tests
// start at row 0 with categories 2 to 5 locked, which leaves rows 0 to 44 to step through.
class GalleryTest : public ::testing::Test {
 protected:
  void SetUp() override { gallery.source = &content.source(); }
  // The shell's order: show, then (after the frame) decode what the show queued.
  void Show(PictureDirection direction) {
    ShowPicture(gallery, target, direction);
    LoadPendingPictures(gallery);
  }
  // The rows whose picture is decoded, in ascending order, so the tests can compare them with a
  // written list. A wrap-around neighbour such as 44 therefore comes last.
  std::vector<int> HeldRows() const {
    std::vector<int> rows;
    for (int row = 0; row < PictureCount; ++row)
      if (gallery.table[row].image) rows.push_back(row);
    return rows;
  }

  // Declared before the gallery, and so destroyed after it: the gallery keeps a pointer to this
  // content's source.
  fixture::MemoryContent content;
  Gallery gallery;
  // The pixels are one array of rows 800 wide, so 225 * 800 + 400 in the tests below is the middle
  // of the target.
  ptc::Surface target{800, 450};
};

TEST(GalleryTable, RowsAndCategories) {
  // The bounds are inclusive and the groups leave no gap: 45 + 17 + 7 + 8 + 1 = 78 rows. The
  // stepping tests rely on these borders, for example 44 as the last row that is visible while the
  // other categories are locked.
  const struct {
    int first, last, category;
  } groups[] = {{0, 44, 1}, {45, 61, 2}, {62, 68, 3}, {69, 76, 4}, {77, 77, 5}};
  for (const auto& g : groups)
    for (int row = g.first; row <= g.last; ++row) EXPECT_EQ(PictureNames[row].category, g.category) << row;
  EXPECT_EQ(PictureNames[45].name, "a01.dat");
  EXPECT_EQ(PictureNames[61].name, "a17.dat");
  EXPECT_EQ(PictureNames[62].name, "f02.dat");
  EXPECT_EQ(PictureNames[68].name, "f08.dat");
  EXPECT_EQ(PictureNames[69].name, "p01.dat");
  EXPECT_EQ(PictureNames[76].name, "p08.dat");
  EXPECT_EQ(PictureNames[77].name, "b01.dat");
  // The rows of category 1 are the ones with .jpg names. They must be plain file names of 7 to 41
  // characters, with no folder in them.
  for (int row = 0; row < 45; ++row) {
    const auto name = PictureNames[row].name;
    EXPECT_GE(name.size(), 7u);
    EXPECT_LE(name.size(), 41u);
    EXPECT_TRUE(name.ends_with(".jpg")) << name;
    EXPECT_EQ(name.find('/'), std::string_view::npos);
  }
}

TEST(GalleryStep, WrapAroundByUnlockedCategories) {
  // The four flags stand for categories 2 to 5; category 1 has none and is always visible. Step 0
  // goes forward, and the other values tried here, 1, 5 and -1, go back. With only category 3
  // unlocked, a step back from row 0 wraps to the end, passes row 77 and rows 76 to 69 as hidden,
  // and stops at 68.
  const struct {
    std::array<bool, 4> unlocked;
    int from, step, to;
  } cases[] = {
      {{false, false, false, false}, 0, 1, 44},  {{false, false, false, false}, 44, 0, 0},
      {{false, false, false, false}, 10, 0, 11}, {{true, false, false, false}, 44, 0, 45},
      {{true, false, false, false}, 0, 1, 61},   {{true, false, false, false}, 61, 0, 0},
      {{true, true, true, true}, 0, 1, 77},      {{true, true, true, true}, 77, 0, 0},
      {{false, false, false, true}, 44, 0, 77},  {{false, true, false, false}, 0, 5, 68},
      {{false, false, false, false}, 0, -1, 44},
  };
  for (const auto& c : cases) {
    // No source is set: stepping looks only at the table and the flags.
    Gallery gallery;
    gallery.categoryUnlocked = c.unlocked;
    EXPECT_EQ(StepPicture(gallery, c.from, static_cast<PictureDirection>(c.step)), c.to)
        << c.from << " step " << c.step;
  }
}

TEST(GalleryArea, ChosenByWidthAlone) {
  // Areas are left, top, right, bottom. A width of 512 gets 512x384, its own size; 1024 and 1280
  // get 600x450.
  EXPECT_EQ(PictureArea(512), (ptc::Area{144, 33, 656, 417}));
  EXPECT_EQ(PictureArea(1024), (ptc::Area{100, 0, 700, 450}));
  EXPECT_EQ(PictureArea(1280), (ptc::Area{100, 0, 700, 450}));
  // Other widths get the 324x450 area in the middle. 511 and 513 show that the special widths are
  // matched exactly, and 4000 that there is no "at least 1280" rule.
  for (int w : {640, 800, 511, 513, 1, 4000}) EXPECT_EQ(PictureArea(w), (ptc::Area{238, 0, 562, 450})) << w;
}

TEST_F(GalleryTest, StartUpDecodesTheFirstAndQueuesItsNeighbours) {
  ShowPicture(gallery, target, PictureStay);
  // Only the current picture is decoded within the show; its neighbours wait in the queue so the
  // frame is not held up by them.
  EXPECT_EQ(HeldRows(), std::vector<int>{0});
  ASSERT_EQ(gallery.pendingCount, 2);
  EXPECT_EQ(gallery.pendingPictures[0], 1);  // next before previous
  EXPECT_EQ(gallery.pendingPictures[1], 44);
  LoadPendingPictures(gallery);
  EXPECT_EQ(gallery.pendingCount, 0);
  EXPECT_EQ(HeldRows(), (std::vector<int>{0, 1, 44}));
}

TEST_F(GalleryTest, SteppingQueuesTheNewNeighbourAndReleasesTheOldOne) {
  Show(PictureStay);
  ShowPicture(gallery, target, PictureNext);
  EXPECT_EQ(gallery.currentPicture, 1);
  // Row 0 stays as the new previous neighbour, row 1 was already prepared, and 44 is two steps
  // away now and released.
  EXPECT_EQ(HeldRows(), (std::vector<int>{0, 1}));
  // Only row 2 is queued, because the other neighbour, row 0, is still held.
  ASSERT_EQ(gallery.pendingCount, 1);
  EXPECT_EQ(gallery.pendingPictures[0], 2);
  LoadPendingPictures(gallery);
  ShowPicture(gallery, target, PictureNext);
  EXPECT_EQ(HeldRows(), (std::vector<int>{1, 2}));
  EXPECT_EQ(gallery.pendingPictures[0], 3);
}

TEST_F(GalleryTest, NeverMoreThanThreePicturesWalkingEverything) {
  // With all categories open, the walk passes through the whole table.
  for (auto& unlocked : gallery.categoryUnlocked) unlocked = true;
  Show(PictureStay);
  // 78 steps forward lead back to row 0 and the 81 steps back wrap round again, so both ends of
  // the table are crossed in both directions.
  for (int i = 0; i < 2 * PictureCount + 3; ++i) {
    ShowPicture(gallery, target, i < PictureCount ? PictureNext : PicturePrevious);
    const int current = gallery.currentPicture;
    const int next = StepPicture(gallery, current, PictureNext);
    const int prev = StepPicture(gallery, current, PicturePrevious);
    for (int row : HeldRows()) EXPECT_TRUE(row == current || row == next || row == prev) << row;
    // Before the queue is decoded one neighbour may still be missing, so three is an upper bound
    // here and an exact count after loading.
    EXPECT_LE(HeldPictureCount(gallery), 3);
    LoadPendingPictures(gallery);
    EXPECT_EQ(HeldPictureCount(gallery), 3);
  }
}

TEST_F(GalleryTest, UnlockingReevaluatesTheNeighboursOnTheNextShow) {
  Show(PictureStay);
  // Unlocking by itself queues nothing that is checked here; the neighbours are worked out anew by
  // the show that follows. The row before 0 changes from 44 to 77.
  UnlockCategory(gallery, 5);
  ShowPicture(gallery, target, PictureStay);
  EXPECT_EQ(HeldRows(), (std::vector<int>{0, 1}));  // row 44 is no longer a neighbour
  ASSERT_EQ(gallery.pendingCount, 1);
  EXPECT_EQ(gallery.pendingPictures[0], 77);
}

// ---- the three parts of a show: the change, the work it asks for, the draw ----

TEST_F(GalleryTest, AChangeSaysWhatToDecodeAndReleaseAndDoesNeitherItself) {
  struct Case {
    const char* what;
    // In the order of categories 2 to 5; empty braces leave them all locked.
    std::array<bool, 4> unlocked;
    int from;
    PictureDirection direction;
    std::vector<int> held;  // decoded before the change
    bool moved;
    int current;
    bool decodeCurrent;
    // The rows to decode later, next before previous and without those already held, and the held
    // rows that are neither current nor neighbours. From row 10 with 3, 10, 11 and 30 held, the
    // neighbours are 11 and 9: only 9 is asked for, and 3 and 30 are to go.
    std::vector<int> ahead, release;
  };
  const Case cases[] = {
      {"start-up", {}, 0, PictureStay, {}, false, 0, true, {1, 44}, {}},
      {"a step onto a prepared neighbour", {}, 0, PictureNext, {0, 1, 44}, true, 1, false, {2}, {44}},
      {"a step back with wrap-around", {}, 0, PicturePrevious, {0, 1, 44}, true, 44, false, {43}, {1}},
      {"far rows held are all released", {}, 10, PictureStay, {3, 10, 11, 30}, false, 10, false, {9}, {3, 30}},
      {"unlocked: a neighbour", {false, false, false, true}, 0, PictureStay, {0, 1, 44}, false, 0, false, {77}, {44}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Gallery fresh;
    fresh.categoryUnlocked = c.unlocked;
    fresh.currentPicture = c.from;
    // A 1x1 image is enough, since the change asks only whether a row has a picture.
    for (const int row : c.held) fresh.table[row].image = std::make_unique<ptc::Image>(1, 1);
    const PictureChange change = ChangePicture(fresh, c.direction);
    EXPECT_EQ(change.moved, c.moved);
    EXPECT_EQ(change.current, c.current);
    EXPECT_EQ(fresh.currentPicture, c.current);
    EXPECT_EQ(change.decodeCurrent, c.decodeCurrent);
    // The rows ahead sit in a buffer of fixed size; only the first aheadCount of them mean
    // anything.
    EXPECT_EQ(std::vector<int>(change.ahead.begin(), change.ahead.begin() + change.aheadCount), c.ahead);
    EXPECT_EQ(change.release, c.release);
    std::vector<int> held;
    for (int row = 0; row < PictureCount; ++row)
      if (fresh.table[row].image) held.push_back(row);
    // The change only reports the work. A caller has to carry it out, and until then the table
    // must be just as it was.
    EXPECT_EQ(held, c.held) << "nothing decoded or released";
    EXPECT_EQ(fresh.pendingCount, 0) << "nothing queued";
  }
}

TEST(GalleryChange, FewVisibleRowsAskForEachNeighbourOnceAndNeverTheCurrent) {
  struct Case {
    std::vector<int> categories;
    std::vector<int> ahead;
  };
  const Case cases[] = {
      {{1, 1}, {1}},    // the next and the previous are the same row
      {{1}, {}},        // the only row is its own neighbour
      {{1, 2, 2}, {}},  // the others are hidden
      {{1, 1, 1}, {1, 2}},
  };
  for (const Case& c : cases) {
    std::vector<ListedPicture> list;
    // Only the category and the picture's name are set; the stepping does not need the other
    // fields.
    for (const int category : c.categories) list.push_back({category, "a.jpg", "", "", "", ""});
    Gallery gallery;
    UsePictureList(gallery, list);
    // Starts at row 0 with category 2 locked. With {1, 1}, next and previous both lead to row 1,
    // which must be asked for once; with {1, 2, 2} the step comes round to row 0 itself, which is
    // not a row ahead.
    const PictureChange change = ChangePicture(gallery, PictureStay);
    EXPECT_EQ(std::vector<int>(change.ahead.begin(), change.ahead.begin() + change.aheadCount), c.ahead)
        << c.categories.size() << " rows";
  }
}

TEST(GalleryChange, AHiddenCurrentRowAsksForNothingAndDrawsOnlyTheProblem) {
  Gallery gallery;
  gallery.currentPicture = 50;  // category 2, locked
  // The current row is hidden but its picture is held, so the empty target below shows that being
  // hidden decides, not a lack of pixels.
  gallery.table[50].image = std::make_unique<ptc::Image>(512, 384);
  gallery.table[3].image = std::make_unique<ptc::Image>(1, 1);
  const PictureChange change = ChangePicture(gallery, PictureStay);
  // -1 says there is no row to show; callers must not use it as an index.
  EXPECT_EQ(change.current, -1);
  EXPECT_FALSE(change.decodeCurrent);
  EXPECT_EQ(change.aheadCount, 0);
  // Row 3 is held and far from row 50, yet it stays: with no current row there are no neighbours
  // to measure by.
  EXPECT_TRUE(change.release.empty());
  ptc::Surface target(800, 450);
  DrawPicture(gallery, target);
  // This gallery has no list problem to name, so the target stays all zero.
  EXPECT_TRUE(std::all_of(target.pixels(), target.pixels() + 800 * 450, [](uint32_t p) { return p == 0; }));
}

TEST_F(GalleryTest, TheDrawShowsTheStateAndDecodesNothing) {
  // Not held: the target keeps its pixels, and the draw does not decode it.
  target.lock()[225 * 800 + 400] = 0x123456;
  DrawPicture(gallery, target);
  EXPECT_EQ(target.pixels()[225 * 800 + 400], 0x123456u);
  EXPECT_EQ(HeldPictureCount(gallery), 0);
  // The parts by hand draw what ShowPicture draws, pixel for pixel.
  ptc::Surface shown(800, 450);
  // A second gallery on the same content takes the single call, while the fixture's own goes
  // through the separate parts.
  Gallery other;
  other.source = &content.source();
  ShowPicture(other, shown, PictureNext);
  // The order matters: the change names the rows, the releases make room before the new picture is
  // decoded, and the draw comes last because it shows only what is already held.
  const PictureChange change = ChangePicture(gallery, PictureNext);
  ReleasePictureRows(gallery, change.release);
  DecodePictureRow(gallery, change.current);
  QueuePicturesAhead(gallery, change);
  ptc::Surface drawn(800, 450);
  DrawPicture(gallery, drawn);
  EXPECT_TRUE(std::equal(drawn.pixels(), drawn.pixels() + 800 * 450, shown.pixels()));
  // Both ways could agree on an empty target, so the middle is also checked against the colour of
  // row 1. The tolerance of 4 allows for JPEG loss.
  EXPECT_TRUE(fixture::Near(drawn.pixels()[225 * 800 + 400], fixture::PictureColour(1), 4));
  EXPECT_EQ(gallery.pendingCount, other.pendingCount);
}

// ---- one model: what a row's facts say decides how it is shown, wherever it came from ----

TEST(BuiltInList, IsTheFixedTableAsListRows) {
  const std::vector<ListedPicture> rows = BuiltInPictureList();
  // Fatal, as the loop indexes both tables with the same row.
  ASSERT_EQ(rows.size(), size_t(PictureCount));
  for (int row = 0; row < PictureCount; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(rows[row].category, PictureNames[row].category);
    EXPECT_EQ(rows[row].picture, PictureNames[row].name);
    EXPECT_EQ(rows[row].fullView, FixedTableFullViewName(PictureNames[row].name));
    EXPECT_EQ(rows[row].placement, PicturePlacement::AreaForWidth);
    EXPECT_TRUE(rows[row].captionInPixels);
    // The caption is part of these pictures' pixels, so the row itself carries neither caption nor
    // date.
    EXPECT_TRUE(rows[row].caption.empty() && rows[row].date.empty());
  }
  // A new gallery starts with these same rows before any list is loaded.
  Gallery gallery;
  ASSERT_EQ(gallery.table.size(), rows.size());
  for (int row = 0; row < PictureCount; ++row) EXPECT_EQ(gallery.table[row].facts, rows[row]) << row;
}

TEST_F(GalleryTest, PlacementAndCaptionFollowTheRowNotWhereTheRowsCameFrom) {
  // 1024 wide, so the two placements give different areas: by width it is 600x450, while in the
  // band above the caption 422 * 4 / 3 gives a width of 562, which centred in 800 runs from 119 to
  // 681.
  content.Replace("wide.jpg", fixture::SolidJpeg(1024, 768, 0x3060c0));
  struct Case {
    const char* what;
    PicturePlacement placement;
    bool captionInPixels;
    ptc::Area place;
    bool captioned;
  };
  const Case cases[] = {
      {"a list's row", PicturePlacement::Band, false, {119, 0, 681, 422}, true},
      {"a row placed by its width", PicturePlacement::AreaForWidth, true, {100, 0, 700, 450}, false},
      {"placed by width, caption drawn", PicturePlacement::AreaForWidth, false, {100, 0, 700, 450}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All three cases use this caption, so whether one is shown depends on captionInPixels alone
    // and not on an empty text.
    ListedPicture row{1, "wide.jpg", "", "2026-06-05", "", "a caption"};
    row.placement = c.placement;
    row.captionInPixels = c.captionInPixels;
    Gallery fresh;
    fresh.source = &content.source();
    UsePictureList(fresh, {row, {1, "wide.jpg", "", "", "", ""}});
    ptc::Surface band(800, 450);
    ShowPicture(fresh, band, PictureStay);
    EXPECT_EQ(ShownPictureArea(fresh), c.place);
    // Tests one pixel inside the corner, so that the blending at the picture's edge does not
    // count.
    EXPECT_TRUE(fixture::Near(band.pixels()[(c.place.top + 1) * 800 + c.place.left + 1], 0x3060c0, 6));
    EXPECT_EQ(!PictureCaption(fresh).empty(), c.captioned);
  }
}

TEST_F(GalleryTest, AMissingPictureDrawsNothingAndIsTriedAgain) {
  content.Remove(std::string(PictureNames[0].name));
  target.lock()[400 * 800 / 2] = 0x123456;
  const std::vector<uint32_t> before(target.pixels(), target.pixels() + 800 * 450);
  ShowPicture(gallery, target, PictureStay);
  EXPECT_EQ(gallery.currentPicture, 0);
  EXPECT_EQ(std::vector<uint32_t>(target.pixels(), target.pixels() + 800 * 450), before);
  // The current row is not in the queue's care: it stays undecoded until the next show asks for it
  // again.
  LoadPendingPictures(gallery);
  content.Replace(std::string(PictureNames[0].name), fixture::SolidJpeg(64, 48, 0x808080));
  // A failed load is not remembered, so a file that turns up later is shown without restarting
  // anything.
  ShowPicture(gallery, target, PictureStay);
  EXPECT_NE(gallery.table[0].image, nullptr);
}

TEST_F(GalleryTest, ScaledCopyMatchesADirectScaledDraw) {
  // Row 3 is 1024 wide: its prepared copy must draw exactly what a scaled copy would.
  content.Replace(std::string(PictureNames[3].name), fixture::SolidJpeg(1024, 768, 0x3060c0));
  gallery.currentPicture = 3;
  ShowPicture(gallery, target, PictureStay);
  ASSERT_NE(gallery.table[3].image, nullptr);
  ptc::Surface direct(800, 450);
  const ptc::Image& held = *gallery.table[3].image;
  // The source is the whole held image, whatever size it was decoded at, and the target is the
  // area for a width of 1024. The prepared copy must not differ from this in a single pixel.
  held.copy(direct, {0, 0, held.width(), held.height()}, {100, 0, 700, 450});
  EXPECT_TRUE(std::equal(target.pixels(), target.pixels() + 800 * 450, direct.pixels()));
  // Released together with the picture.
  gallery.currentPicture = 20;
  // Row 3 is neither row 20 nor one of its neighbours 19 and 21, so the show releases it.
  ShowPicture(gallery, target, PictureStay);
  EXPECT_EQ(gallery.table[3].scaled, nullptr);
}

// ---- the picture list's problems, named where the gallery is ----

std::string Rows(size_t count) {
  std::string text = std::string(PictureListFormatLine) + "\n";
  for (size_t i = 0; i < count; ++i) text += "1\ta.jpg\t\t\t\tsome caption\n";
  return text;
}

// Whether anything is drawn in the content band's top rows left of the fixed table's first
// picture (which covers columns 238 to 561).
bool DrawnAtTheTopLeft(const ptc::Surface& target) {
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 230; ++x)
      if (target.pixels()[y * 800 + x] != 0) return true;
  return false;
}

TEST_F(GalleryTest, AnUnusableListIsNamedInTheBandAndTheFixedTableShows) {
  struct Case {
    const char* what;
    std::string text;                         // the list's bytes, when it loads
    LoadFailure failure = LoadFailure::None;  // else how its load fails
    std::string reason;
    std::string problem;
  };
  const Case cases[] = {
      {"a field missing",
       std::string(PictureListFormatLine) + "\n1\ta.jpg\t\t\t\n",
       {},
       "",
       "pictures.lst is damaged: line 2: fewer than six fields"},
      {"not a list", "hello\n", {}, "", "pictures.lst is damaged: line 1: not a picture list of a known version"},
      {"a damaged entry", "", LoadFailure::Damaged, "damaged in data.tvx (entry 4)",
       "pictures.lst is damaged: its data cannot be read"},
      {"an unreadable file", "", LoadFailure::Unreadable, "data/pictures.lst: Input/output error",
       "pictures.lst cannot be read: data/pictures.lst: Input/output error"},
      {"a file past the size limit",
       std::string(PictureListMaxBytes + 1, '#'),
       {},
       "",
       "pictures.lst is too large: more than 32 MiB"},
      {"more rows than the limit",
       Rows(PictureListMaxRows + 1),
       {},
       "",
       "pictures.lst is damaged: line 100002: more than 100000 pictures"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    content.Replace("pictures.lst", std::vector<uint8_t>(c.text.begin(), c.text.end()));
    // Set after the bytes are in place; for these cases the load fails, so their empty text is not
    // what gets judged.
    if (c.failure != LoadFailure::None) content.Fail("pictures.lst", c.failure, c.reason);
    Gallery fresh;
    fresh.source = &content.source();
    // False means that no list is in use. Whether that is a problem is told by listProblem alone,
    // since a missing list gives false as well.
    EXPECT_FALSE(LoadPictureList(fresh));
    EXPECT_EQ(fresh.listProblem, c.problem);
    EXPECT_EQ(fresh.table.size(), size_t(PictureCount));
    EXPECT_EQ(fresh.table[0].facts, BuiltInPictureList()[0]) << "the built-in rows stay";
    ptc::Surface band(800, 450);
    // The problem is drawn by the ordinary show, together with the picture and not instead of it.
    ShowPicture(fresh, band, PictureStay);
    EXPECT_TRUE(fixture::Near(band.pixels()[225 * 800 + 400], fixture::PictureColour(0), 4)) << "the fixed table";
    EXPECT_TRUE(DrawnAtTheTopLeft(band)) << "the problem is drawn";
    // The content is shared by all cases, so the list is taken out again before the next one.
    content.Remove("pictures.lst");
  }
}

TEST_F(GalleryTest, AMissingOrUsableListDrawsNoProblem) {
  {
    Gallery fresh;
    fresh.source = &content.source();
    // The content has no list yet, which is the normal state of an archive that uses the fixed
    // table: false, but with no message.
    EXPECT_FALSE(LoadPictureList(fresh));
    EXPECT_EQ(fresh.listProblem, "");
    ShowPicture(fresh, target, PictureStay);
    EXPECT_FALSE(DrawnAtTheTopLeft(target));
  }
  content.Replace("a.jpg", fixture::SolidJpeg(64, 48, 0x808080));
  const std::string list = Rows(3);
  content.Replace("pictures.lst", std::vector<uint8_t>(list.begin(), list.end()));
  Gallery fresh;
  fresh.source = &content.source();
  EXPECT_TRUE(LoadPictureList(fresh));
  EXPECT_EQ(fresh.listProblem, "");
  // The list's rows replace the built-in ones; they are not added to them.
  EXPECT_EQ(fresh.table.size(), 3u);
}

// ---- pictures decoded at the size they are drawn ----

TEST_F(GalleryTest, PicturesAreDecodedAtTheLeastScaleAboveTheirPlace) {
  struct Case {
    bool listed;
    int width, height;
    int decodedWidth, decodedHeight;  // the least eighth of the stored size that covers the place
    ptc::Area place;
  };
  const Case cases[] = {
      // Listed: 4000x3000 fits the 800x422 band above the caption as 562x422; 2/8
      // (1000x750) covers it, 1/8 (500x375) would not.
      {true, 4000, 3000, 1000, 750, {119, 0, 681, 422}},
      // 2000x1500 at 2/8 would be 500 wide: 3/8 (750x563).
      {true, 2000, 1500, 750, 563, {119, 0, 681, 422}},
      // Small enough to be drawn at its own size: decoded whole.
      {true, 300, 200, 300, 200, {250, 111, 550, 311}},
      // Fixed table, 1024 wide: the wide area 600x450; 5/8 (640x480) covers it.
      {false, 1024, 768, 640, 480, {100, 0, 700, 450}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Gallery fresh;
    fresh.source = &content.source();
    if (c.listed) {
      content.Replace("big.jpg", fixture::SolidJpeg(c.width, c.height, 0x3060c0));
      // A listed row is placed in the band unless it says otherwise, and the gallery starts at row
      // 0. The other branch has to move to row 3 itself.
      UsePictureList(fresh, {{1, "big.jpg", "", "", "", ""}});
    } else {
      content.Replace(std::string(PictureNames[3].name), fixture::SolidJpeg(c.width, c.height, 0x3060c0));
      fresh.currentPicture = 3;
    }
    ptc::Surface band(800, 450);
    ShowPicture(fresh, band, PictureStay);
    const PictureEntry& entry = fresh.table[fresh.currentPicture];
    ASSERT_NE(entry.image, nullptr);
    // Decoded sides round up: 3/8 of 1500 is 562.5 and becomes 563.
    EXPECT_EQ(entry.image->width(), c.decodedWidth);
    EXPECT_EQ(entry.image->height(), c.decodedHeight);
    // The place follows from the stored size, not the decoded one. The 4000x3000 photo is held as
    // 1000x750 and still gets the same place as any other 4:3 picture too large for the band.
    EXPECT_EQ(ShownPictureArea(fresh), c.place);
    // Leaves out a border of one pixel, where scaling may mix in the background, and allows 6 for
    // JPEG loss.
    EXPECT_TRUE(fixture::AreaIs(std::vector<uint32_t>(band.pixels(), band.pixels() + 800 * 450),
                                {c.place.left + 1, c.place.top + 1, c.place.right - 1, c.place.bottom - 1}, 0x3060c0,
                                6));
  }
}

// On disk, through the default source: the ceiling is a real file's length, not its bytes in
// memory.
TEST(GalleryOnDisk, APictureFilePastItsSizeLimitIsNotRead) {
  fixture::ContentDir content;
  ASSERT_TRUE(FileSystemInit("data.tvx", "data/"));
  // No source is set, so this gallery reads through the file system opened above.
  Gallery gallery;
  ptc::Surface target{800, 450};
  // A picture that decodes, followed by zeros (a sparse file) up to one byte past the limit.
  const std::string name(PictureNames[0].name);
  // Growing the file only adds zeros after the JPEG data, so the picture would still decode; its
  // length alone can be the cause of the refusal.
  std::filesystem::resize_file(content.data() / name, kPictureFileMaxBytes + 1);
  ShowPicture(gallery, target, PictureStay);
  EXPECT_EQ(gallery.table[0].image, nullptr);
  // One byte shorter and still padded with zeros: the limit itself is allowed.
  std::filesystem::resize_file(content.data() / name, kPictureFileMaxBytes);
  ShowPicture(gallery, target, PictureStay);
  EXPECT_NE(gallery.table[0].image, nullptr) << "at the limit it is read";
}

// A listed picture of any shape: as large as the band above the caption line allows, its
// shape kept, at its own size when it fits, and clear of the caption line.
TEST(ListedPlace, EveryShapeIsAsLargeAsTheBandAllowsAndClearOfTheCaption) {
  const ptc::Area band = ListedPictureArea();
  // The premises of the cases: the band is as wide as the content and ends above the caption line.
  // If either fails, the bounds checked below say nothing.
  ASSERT_EQ(band.width(), ContentWidth);
  ASSERT_LT(band.bottom, CaptionTop());
  struct Case {
    const char* shape;
    int width, height;
    // Whether the picture fits the band as it is and must therefore not be enlarged; otherwise it
    // is scaled down until it touches a side.
    bool ownSize;
  };
  const Case cases[] = {
      {"4:3 as qv-report makes it", 512, 384, true},
      {"slightly narrower than 4:3", 1600, 1203, false},
      {"square", 1411, 1411, false},
      {"portrait as tall as the band was", 338, 450, false},
      {"portrait photo", 3000, 4000, false},
      {"panorama", 4000, 1000, false},
      {"16:9", 1920, 1080, false},
      {"small", 64, 48, true},
      {"one pixel tall", 5000, 1, false},
  };
  Gallery gallery;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    // One default row built by hand, without a file or a list, so that odd sizes can be tried
    // without making such pictures.
    gallery.table.clear();
    gallery.table.emplace_back();
    // The image marks the row as decoded. The place is worked out from the stored width and height
    // set below, so a 1x1 image serves for all shapes.
    gallery.table[0].image = std::make_unique<ptc::Image>(1, 1);
    gallery.table[0].width = c.width;
    gallery.table[0].height = c.height;
    gallery.currentPicture = 0;
    const ptc::Area place = ShownPictureArea(gallery);
    EXPECT_GE(place.left, band.left);
    EXPECT_GE(place.top, band.top);
    EXPECT_LE(place.right, band.right);
    EXPECT_LE(place.bottom, band.bottom) << "clear of the caption line";
    if (c.ownSize) {
      EXPECT_EQ(place.width(), c.width);
      EXPECT_EQ(place.height(), c.height);
    } else {
      // One side must fill the band, or the picture could have been larger: 4000x1000 fills the
      // width of 800, and 3000x4000 the height.
      EXPECT_TRUE(place.width() == band.width() || place.height() == band.height())
          << place.width() << "x" << place.height();
      // The shape within a pixel of rounding either way.
      EXPECT_NEAR(double(place.width()) / place.height(), double(c.width) / c.height,
                  double(c.width) / c.height * (1.0 / place.height() + 1.0 / place.width()) + 1e-9);
    }
    // Centred in the band.
    EXPECT_LE(std::abs((place.left + place.right) - (band.left + band.right)), 1);
    // The sum of two opposite edges is twice the centre, so a difference of 1 is half a pixel,
    // which an odd remainder makes unavoidable: a place 317 wide leaves 483 columns to share.
    EXPECT_LE(std::abs((place.top + place.bottom) - (band.top + band.bottom)), 1);
  }
  // Neighbours of nearly the same shape come out nearly the same size.
  const auto areaOf = [&](int w, int h) {
    // Changes the one row left by the loop, which still has its image and is still the current
    // row.
    gallery.table[0].width = w;
    gallery.table[0].height = h;
    return ShownPictureArea(gallery);
  };
  // At the band's height of 422 the widths work out as 561.3 and 562.7. A rule that treated exact
  // 4:3 pictures separately would show up here as a jump.
  EXPECT_NEAR(areaOf(1600, 1203).width(), areaOf(1600, 1200).width(), 1);
}

TEST(PictureScale, EighthsForIsTheLeastThatCovers) {
  struct Case {
    // The stored size, the size wanted and the expected number of eighths, from 1 to 8.
    int w, h, wantW, wantH, eighths;
  };
  // Both sides must cover the wanted size after rounding up. 4000x3000 at 1/8 is 500x375, enough
  // for 324x243 but one short of 501, which takes 2/8. 7/8 of 800 is 700, short of 701, so 8. A
  // wanted size above the stored one, 200 for 100, stops at 8 and is not covered. A 1x1 picture at
  // 1/8 still has one pixel, so 1 is enough.
  const Case cases[] = {
      {4000, 3000, 324, 243, 1}, {4000, 3000, 501, 10, 2},  {16384, 16384, 1080, 1080, 1},
      {800, 600, 800, 600, 8},   {800, 600, 701, 1, 8},     {801, 600, 701, 1, 7},  // 7/8 of 801 rounds up to 701
      {100, 100, 200, 200, 8},   {1, 1, 1, 1, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EighthsFor(c.w, c.h, c.wantW, c.wantH), c.eighths) << c.w << "x" << c.h << " for " << c.wantW << "x"
                                                                  << c.wantH;
}

}  // namespace
