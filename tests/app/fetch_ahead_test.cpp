// What the shell hands the platform to fetch ahead (the web page's data/ folder), and the
// full view's gallery picture enlarged while its large copy is still on its way, through
// the whole program on the headless desktop.
#include <gtest/gtest.h>

#include <algorithm>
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

// The lists with only the pictures' names (idle time's files follow them; see below).
std::vector<std::vector<std::string>> PicturesOf(const std::vector<std::vector<std::string>>& lists) {
  std::vector<std::vector<std::string>> pictures;
  for (const std::vector<std::string>& list : lists) {
    std::vector<std::string> kept;
    for (const std::string& name : list)
      for (int row = 0; row < PictureCount; ++row)
        if (name == Name(row) || name == Large(row)) kept.push_back(name);
    if (pictures.empty() || pictures.back() != kept) pictures.push_back(kept);
  }
  return pictures;
}

TEST_F(FetchAhead, TheGalleryNamesItsNextPicturesAndTheFullViewItsNeighboursLargeCopies) {
  const int last = LastVisibleRow();
  const HeadlessRecord record = Run({KeyRight, KeyEnter, KeyRight, KeyEscape, KeyEscape});
  const std::vector<std::vector<std::string>> expected{
      {},                              // the instructions and the report
      {Name(1), Name(last), Name(2)},  // the gallery on its first picture
      {Name(2), Name(0), Name(3)},     // a step on
      {Large(2), Large(0)},            // the full view of row 1
      {Large(3), Large(1)},            // a step on in the full view
      {Name(3), Name(1), Name(4)},     // back in the gallery, on row 2
  };
  EXPECT_EQ(PicturesOf(record.fetchAhead), expected);
}

// What idle time loads (the unlock sounds, the pages ahead) is fetched ahead after the
// pictures, and a file still on its way is left for later rather than waited for: with
// every one of them waiting, the run shows the same frames and ends as before.
TEST_F(FetchAhead, IdleTimeFetchesItsFilesAheadAndWaitsForNone) {
  const HeadlessRecord plain = Run({KeyRight, KeyLeft});
  ASSERT_FALSE(plain.fetchAhead.empty());
  const std::vector<std::string>& first = plain.fetchAhead.front();
  const std::vector<std::string> sounds{"s01.dat", "s02.dat", "s03.dat", "s04.dat"};
  ASSERT_GE(first.size(), sounds.size());
  EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 4), sounds);
  EXPECT_NE(std::find(first.begin(), first.end(), "page01.tga"), first.end());
  FileSystemShutdown();

  std::vector<std::string> waiting = sounds;
  for (const char* page : {"page01.tga", "page02.tga", "page06.tga", "compo01.tga", "compo02.tga", "compo03.tga"})
    waiting.push_back(page);
  const HeadlessRecord held = Run({KeyRight, KeyLeft}, waiting);
  EXPECT_EQ(held.frames, plain.frames);
  for (const std::vector<std::string>& list : held.fetchAhead)
    EXPECT_NE(std::find(list.begin(), list.end(), "s01.dat"), list.end()) << "a sound still on its way was dropped";
}

TEST_F(FetchAhead, TheFullViewShowsTheGalleryPictureEnlargedUntilTheLargeCopyIsThere) {
  content.Replace(Large(0), fixture::SolidJpeg(1600, 900, 0xc04020));
  const uint32_t small = fixture::PictureColour(0);
  struct Case {
    bool waiting;
    std::vector<uint32_t> centres;  // of each screen shown
  };
  for (const Case& c : {Case{false, {0xc04020}}, Case{true, {small, 0xc04020}}}) {
    const HeadlessRecord record =
        Run({KeyEnter}, c.waiting ? std::vector<std::string>{Large(0)} : std::vector<std::string>{});
    ASSERT_EQ(record.screens.size(), c.centres.size()) << "waiting: " << c.waiting;
    for (size_t i = 0; i < c.centres.size(); ++i)
      EXPECT_TRUE(fixture::Near(fixture::At(record.screens[i], 960, 400, SW), c.centres[i], 6))
          << "waiting: " << c.waiting << ", screen " << i;
    FileSystemShutdown();
  }
}

}  // namespace
