// Report and results pages: wrap-around, remembered pages, direction codes, missing pages.
#include <gtest/gtest.h>

#include <thread>

#include "archive/archive.h"
#include "sections/sections.h"
#include "tests/fixture/fixture.h"

namespace {

// Loads the report and results pages from the archive, steps through them and compares the drawn
// surface with the colour expected for each page. The two sets keep separate current indexes in
// Pages, and a show call first moves its index and then draws. Tests that alter the content
// directory do so before Load, since the pages are read there.
class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FileSystemInit("data.tvx", "data/")); }
  void Load() {
    LoadReportPages(pages);
    LoadResultsPages(pages);
  }
  bool Shows(bool report, int index) const {
    return fixture::AreaIs(std::vector<uint32_t>(target.pixels(), target.pixels() + 800 * 450), {0, 0, 800, 450},
                           fixture::PageColour(report, index));
  }
  fixture::ContentDir content;
  Pages pages;
  ptc::Surface target{800, 450};
};

TEST_F(PagesTest, StepsWrapAroundAndOtherCodesStay) {
  Load();
  // Six report pages and three results pages wrap at both ends: previous from 0 gives 5 or 2.
  // Codes 3 and -1 redraw page 1 without moving. The last row shows that stepping through the
  // results left the report index at 1.
  const struct {
    bool report;
    int direction;  // any code, the named ones and others
    int page;
  } steps[] = {{true, PageStay, 0},  {true, PagePrevious, 5}, {true, PageNext, 0},  {true, PageNext, 1},
               {true, 3, 1},         {true, -1, 1},           {false, PageStay, 0}, {false, PagePrevious, 2},
               {false, PageNext, 0}, {false, PageNext, 1},    {false, PageNext, 2}, {false, PageNext, 0},
               {true, PageStay, 1}};
  for (const auto& s : steps) {
    (s.report ? ShowReportPage : ShowResultsPage)(pages, target, static_cast<PageDirection>(s.direction));
    EXPECT_EQ(s.report ? pages.currentReportPage : pages.currentResultsPage, s.page);
    EXPECT_TRUE(Shows(s.report, s.page)) << s.report << " " << s.page;
  }
}

// The slots, loaded from two threads in any order, fill the same pages as the two loads.
TEST_F(PagesTest, PageSlotsFromTwoThreadsFillEveryPage) {
  std::thread odd([this] {
    // Starting at the last slot here and at the one before it below, both in steps of two, gives
    // each slot to exactly one thread, whether the count is odd or even.
    for (int slot = PageSlotCount - 1; slot >= 0; slot -= 2) LoadPageSlot(pages, slot);
  });
  for (int slot = PageSlotCount - 2; slot >= 0; slot -= 2) LoadPageSlot(pages, slot);
  // The join must come before the pages are read, and a thread still joinable at its destruction
  // would end the program.
  odd.join();
  LoadPageSlot(pages, PageSlotCount);  // past the end: nothing
  LoadPageSlot(pages, -1);
  for (int i = 0; i < 6; ++i) {
    ShowReportPage(pages, target, i == 0 ? PageStay : PageNext);
    EXPECT_TRUE(Shows(true, i)) << "report page " << i;
  }
  for (int i = 0; i < 3; ++i) {
    ShowResultsPage(pages, target, i == 0 ? PageStay : PageNext);
    EXPECT_TRUE(Shows(false, i)) << "results page " << i;
  }
}

TEST_F(PagesTest, AMissingPageDrawsNothingButTheIndexMoves) {
  content.Remove("page02.tga");
  Load();
  EXPECT_EQ(pages.reportPages[1], nullptr);
  // The marker pixel shows whether the missing page touched the surface; the next page then paints
  // over it.
  target.lock()[0] = 0xabcdef;
  ShowReportPage(pages, target, PageNext);
  EXPECT_EQ(pages.currentReportPage, 1);
  EXPECT_EQ(target.pixels()[0], 0xabcdefu);
  ShowReportPage(pages, target, PageNext);
  EXPECT_TRUE(Shows(true, 2));
}

TEST_F(PagesTest, APageOfAnotherSizeIsScaledToFill) {
  // Half of 800x450 in both directions, so the aspect is the same and the scaled page covers the
  // whole target.
  content.Replace("compo01.tga", fixture::SolidTga(400, 225, 0x11aa55));
  Load();
  ShowResultsPage(pages, target, PageStay);
  EXPECT_TRUE(
      fixture::AreaIs(std::vector<uint32_t>(target.pixels(), target.pixels() + 800 * 450), {0, 0, 800, 450}, 0x11aa55));
}

}  // namespace
