// The gallery's stepping, placement, deferred decoding and release of pictures.
#include <gtest/gtest.h>

#include "archive/archive.h"
#include "sections/sections.h"
#include "tests/fixture/fixture.h"

namespace {

class GalleryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FileSystemInit("data.tvx", "data/")); }
  // The shell's order: show, then (after the frame) decode what the show queued.
  void Show(PictureDirection direction) {
    ShowPicture(gallery, target, direction);
    LoadPendingPictures(gallery);
  }
  std::vector<int> HeldRows() const {
    std::vector<int> rows;
    for (int row = 0; row < PictureCount; ++row)
      if (gallery.table[row].image) rows.push_back(row);
    return rows;
  }

  fixture::ContentDir content;
  Gallery gallery;
  ptc::Surface target{800, 450};
};

TEST(GalleryTable, RowsAndCategories) {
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
  for (int row = 0; row < 45; ++row) {
    const auto name = PictureNames[row].name;
    EXPECT_GE(name.size(), 7u);
    EXPECT_LE(name.size(), 41u);
    EXPECT_TRUE(name.ends_with(".jpg")) << name;
    EXPECT_EQ(name.find('/'), std::string_view::npos);
  }
}

TEST(GalleryStep, WrapAroundByUnlockedCategories) {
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
    Gallery gallery;
    gallery.categoryUnlocked = c.unlocked;
    EXPECT_EQ(StepPicture(gallery, c.from, static_cast<PictureDirection>(c.step)), c.to)
        << c.from << " step " << c.step;
  }
}

TEST(GalleryArea, ChosenByWidthAlone) {
  EXPECT_EQ(PictureArea(512), (ptc::Area{144, 33, 656, 417}));
  EXPECT_EQ(PictureArea(1024), (ptc::Area{100, 0, 700, 450}));
  EXPECT_EQ(PictureArea(1280), (ptc::Area{100, 0, 700, 450}));
  for (int w : {640, 800, 511, 513, 1, 4000}) EXPECT_EQ(PictureArea(w), (ptc::Area{238, 0, 562, 450})) << w;
}

TEST_F(GalleryTest, StartUpDecodesTheFirstAndQueuesItsNeighbours) {
  ShowPicture(gallery, target, PictureStay);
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
  EXPECT_EQ(HeldRows(), (std::vector<int>{0, 1}));
  ASSERT_EQ(gallery.pendingCount, 1);
  EXPECT_EQ(gallery.pendingPictures[0], 2);
  LoadPendingPictures(gallery);
  ShowPicture(gallery, target, PictureNext);
  EXPECT_EQ(HeldRows(), (std::vector<int>{1, 2}));
  EXPECT_EQ(gallery.pendingPictures[0], 3);
}

TEST_F(GalleryTest, NeverMoreThanThreePicturesWalkingEverything) {
  for (auto& unlocked : gallery.categoryUnlocked) unlocked = true;
  Show(PictureStay);
  for (int i = 0; i < 2 * PictureCount + 3; ++i) {
    ShowPicture(gallery, target, i < PictureCount ? PictureNext : PicturePrevious);
    const int current = gallery.currentPicture;
    const int next = StepPicture(gallery, current, PictureNext);
    const int prev = StepPicture(gallery, current, PicturePrevious);
    for (int row : HeldRows()) EXPECT_TRUE(row == current || row == next || row == prev) << row;
    EXPECT_LE(HeldPictureCount(gallery), 3);
    LoadPendingPictures(gallery);
    EXPECT_EQ(HeldPictureCount(gallery), 3);
  }
}

TEST_F(GalleryTest, UnlockingReevaluatesTheNeighboursOnTheNextShow) {
  Show(PictureStay);
  UnlockCategory(gallery, 5);
  ShowPicture(gallery, target, PictureStay);
  EXPECT_EQ(HeldRows(), (std::vector<int>{0, 1}));  // row 44 is no longer a neighbour
  ASSERT_EQ(gallery.pendingCount, 1);
  EXPECT_EQ(gallery.pendingPictures[0], 77);
}

TEST_F(GalleryTest, AMissingPictureDrawsNothingAndIsTriedAgain) {
  content.Remove(std::string(PictureNames[0].name));
  target.lock()[400 * 800 / 2] = 0x123456;
  const std::vector<uint32_t> before(target.pixels(), target.pixels() + 800 * 450);
  ShowPicture(gallery, target, PictureStay);
  EXPECT_EQ(gallery.currentPicture, 0);
  EXPECT_EQ(std::vector<uint32_t>(target.pixels(), target.pixels() + 800 * 450), before);
  LoadPendingPictures(gallery);
  content.Replace(std::string(PictureNames[0].name), fixture::SolidJpeg(64, 48, 0x808080));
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
  held.copy(direct, {0, 0, held.width(), held.height()}, {100, 0, 700, 450});
  EXPECT_TRUE(std::equal(target.pixels(), target.pixels() + 800 * 450, direct.pixels()));
  // Released together with the picture.
  gallery.currentPicture = 20;
  ShowPicture(gallery, target, PictureStay);
  EXPECT_EQ(gallery.table[3].scaled, nullptr);
}

}  // namespace
