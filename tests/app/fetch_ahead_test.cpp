// What the shell hands the platform to fetch ahead (the web page's data/ folder), and the
// full view's gallery picture enlarged while its large copy is still on its way, through
// the whole program on the headless desktop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "common/picture_list.h"
#include "tests/fixture/fixture.h"

using namespace ptc;

namespace {

constexpr int SW = 1920;
// From the first frame: the instructions, the report, then Up twice to the gallery.
const std::vector<Key> ToGallery = {13, KeyUp, KeyUp};

std::string Name(int row) { return std::string(PictureNames[row].name); }
std::string Large(int row) { return FixedTableFullViewName(PictureNames[row].name); }

// The last row of the party's photos: the one before the first with wrap-around.
int LastVisibleRow() {
  int last = 0;
  for (int row = 0; row < PictureCount; ++row)
    if (PictureNames[row].category == 1) last = row;
  return last;
}

class FetchAhead : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }

  HeadlessRecord Run(std::vector<Key> keys, std::vector<std::string> waiting = {}) {
    std::vector<Key> all = ToGallery;
    all.insert(all.end(), keys.begin(), keys.end());
    HeadlessPlatform platform(Answer::No, all);
    platform.record().waitingNames = std::move(waiting);
    RunPartyReport(platform);
    return platform.record();
  }

  fixture::ContentDir content;
};

TEST_F(FetchAhead, TheGalleryNamesItsNextPicturesAndTheFullViewItsNeighboursLargeCopies) {
  const int last = LastVisibleRow();
  const HeadlessRecord record = Run({KeyRight, KeyEnter, KeyRight, KeyEscape, KeyEscape});
  const std::vector<std::vector<std::string>> expected{
      {},                                       // the instructions and the report
      {Name(1), Name(last), Name(2)},           // the gallery on its first picture
      {Name(2), Name(0), Name(3)},              // a step on
      {Large(2), Large(0)},                     // the full view of row 1
      {Large(3), Large(1)},                     // a step on in the full view
      {Name(3), Name(1), Name(4)},              // back in the gallery, on row 2
  };
  EXPECT_EQ(record.fetchAhead, expected);
}

TEST_F(FetchAhead, TheFullViewShowsTheGalleryPictureEnlargedUntilTheLargeCopyIsThere) {
  content.Replace(Large(0), fixture::SolidJpeg(1600, 900, 0xc04020));
  const uint32_t small = fixture::PictureColour(0);
  struct Case {
    bool waiting;
    std::vector<uint32_t> centres;  // of each screen shown
  };
  for (const Case& c : {Case{false, {0xc04020}}, Case{true, {small, 0xc04020}}}) {
    const HeadlessRecord record = Run({KeyEnter}, c.waiting ? std::vector<std::string>{Large(0)} : std::vector<std::string>{});
    ASSERT_EQ(record.screens.size(), c.centres.size()) << "waiting: " << c.waiting;
    for (size_t i = 0; i < c.centres.size(); ++i)
      EXPECT_TRUE(fixture::Near(fixture::At(record.screens[i], 960, 400, SW), c.centres[i], 6))
          << "waiting: " << c.waiting << ", screen " << i;
    FileSystemShutdown();
  }
}

}  // namespace
