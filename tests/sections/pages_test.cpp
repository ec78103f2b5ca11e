// Report and results pages: wrap-around, remembered pages, direction codes, missing pages,
// the page list's counts and the pages loaded only when wanted.
#include <gtest/gtest.h>

#include "archive/archive.h"
#include "sections/sections.h"
#include "tests/fixture/fixture.h"

namespace {

std::vector<uint8_t> Text(std::string_view text) { return {text.begin(), text.end()}; }

class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override { pages.source = &content.source(); }
  bool Shows(uint32_t colour) const {
    return fixture::AreaIs(std::vector<uint32_t>(target.pixels(), target.pixels() + 800 * 450), {0, 0, 800, 450},
                           colour);
  }
  bool Shows(bool report, int index) const { return Shows(fixture::PageColour(report, index)); }
  // The section's pages replaced by ones of count pages, each of its own colour, with a list
  // that names both counts.
  static uint32_t ListedColour(bool report, int index) {
    return (report ? 0x200000u : 0x002000u) | static_cast<uint32_t>(index * 7 + 1);
  }
  void WriteListedPages(int report, int results) {
    for (int i = 0; i < report; ++i)
      content.Replace(SeriesFileName(ReportPageFiles, i + 1), fixture::SolidTga(800, 450, ListedColour(true, i)));
    for (int i = 0; i < results; ++i)
      content.Replace(SeriesFileName(ResultsPageFiles, i + 1), fixture::SolidTga(800, 450, ListedColour(false, i)));
    content.Replace(std::string(PageListName), Text(FormatPageList({report, results})));
  }
  fixture::MemoryContent content;
  Pages pages;
  ptc::Surface target{800, 450};
};

TEST_F(PagesTest, StepsWrapAroundAndOtherCodesStay) {
  EXPECT_FALSE(LoadPageList(pages)) << "the fixture has no page list";
  EXPECT_EQ(pages.report.count, 6);
  EXPECT_EQ(pages.results.count, 3);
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
    EXPECT_EQ(s.report ? pages.report.current : pages.results.current, s.page);
    EXPECT_TRUE(Shows(s.report, s.page)) << s.report << " " << s.page;
  }
}

TEST_F(PagesTest, TheDrawShowsWhatThePreparationLoadedAndLoadsNothing) {
  for (const bool report : {true, false}) {
    SCOPED_TRACE(report ? "report" : "results");
    PageSection& section = report ? pages.report : pages.results;
    const auto draw = report ? DrawReportPage : DrawResultsPage;
    target.lock()[0] = 0xabcdef;
    draw(pages, target);
    EXPECT_EQ(target.pixels()[0], 0xabcdefu) << "nothing held: the target keeps its pixels";
    EXPECT_EQ(HeldPageCount(section), 0);
    (report ? PrepareReportPage : PrepareResultsPage)(pages);
    EXPECT_EQ(HeldPageCount(section), 1);
    draw(pages, target);
    EXPECT_TRUE(Shows(report, 0));
  }
}

TEST_F(PagesTest, AMissingPageDrawsNothingButTheIndexMoves) {
  content.Remove("page02.tga");
  target.lock()[0] = 0xabcdef;
  ShowReportPage(pages, target, PageNext);
  EXPECT_EQ(pages.report.current, 1);
  EXPECT_EQ(target.pixels()[0], 0xabcdefu);
  ShowReportPage(pages, target, PageNext);
  EXPECT_TRUE(Shows(true, 2));
  // Ahead of time a missing page is tried once, not for ever.
  ShowReportPage(pages, target, PagePrevious);
  ShowReportPage(pages, target, PagePrevious);
  int loads = 0;
  while (LoadPageAhead(pages)) ASSERT_LT(++loads, 10) << "the idle work never ends";
}

TEST_F(PagesTest, APageOfAnotherSizeIsScaledToFill) {
  content.Replace("compo01.tga", fixture::SolidTga(400, 225, 0x11aa55));
  ShowResultsPage(pages, target, PageStay);
  EXPECT_TRUE(Shows(0x11aa55));
}

// The list's counts: every page is shown in turn, the last wraps to the first and back.
TEST_F(PagesTest, TheListShowsAsManyPagesAsItSays) {
  WriteListedPages(11, 4);
  ASSERT_TRUE(LoadPageList(pages)) << pages.listProblem;
  EXPECT_EQ(pages.report.count, 11);
  EXPECT_EQ(pages.results.count, 4);
  for (int i = 0; i <= 11; ++i) {
    ShowReportPage(pages, target, i == 0 ? PageStay : PageNext);
    EXPECT_TRUE(Shows(ListedColour(true, i % 11))) << "report page " << i;
  }
  ShowReportPage(pages, target, PagePrevious);  // from the first back to the last
  EXPECT_EQ(pages.report.current, 10);
  EXPECT_TRUE(Shows(ListedColour(true, 10)));
  for (int i = 0; i < 5; ++i) {
    ShowResultsPage(pages, target, i == 0 ? PageStay : PageNext);
    EXPECT_TRUE(Shows(ListedColour(false, i % 4))) << "results page " << i;
  }
}

// Nothing is loaded with the list; a page is loaded when shown, its neighbours in idle time,
// and no more than PagesHeld of a section are ever held, however far it is stepped.
TEST_F(PagesTest, PagesAreLoadedWhenWantedAndFewAreHeld) {
  WriteListedPages(40, 3);
  ASSERT_TRUE(LoadPageList(pages));
  EXPECT_EQ(HeldPageCount(pages.report) + HeldPageCount(pages.results), 0);
  ShowReportPage(pages, target, PageStay);
  EXPECT_EQ(HeldPageCount(pages.report), 1);
  EXPECT_NE(pages.report.pages[0], nullptr);
  // The idle work: the report's neighbours (next, then previous, which wraps to the last),
  // then the results' current page and its neighbours; then nothing is left.
  int loads = 0;
  while (LoadPageAhead(pages)) ASSERT_LT(++loads, 10) << "the idle work never ends";
  EXPECT_EQ(loads, 5);
  EXPECT_NE(pages.report.pages[1], nullptr);
  EXPECT_NE(pages.report.pages[39], nullptr);
  EXPECT_EQ(HeldPageCount(pages.results), 3);
  for (int step = 1; step <= 45; ++step) {
    ShowReportPage(pages, target, step % 7 == 0 ? PagePrevious : PageNext);
    ASSERT_LE(HeldPageCount(pages.report), PagesHeld) << "step " << step;
    if (step % 3 == 0) {
      while (LoadPageAhead(pages)) ASSERT_LE(HeldPageCount(pages.report), PagesHeld);
    }
    EXPECT_TRUE(Shows(ListedColour(true, pages.report.current))) << "step " << step;
  }
}

// A list that is there but cannot be used keeps the fixed pages and says why.
TEST_F(PagesTest, ADamagedListKeepsTheFixedPagesAndSaysWhy) {
  const struct {
    std::string text;
    const char* why;
  } cases[] = {
      {"quorvia99 page list 2\nreport\t9\n", "line 1: not a page list of a known version"},
      {"report\t9\n", "line 1: not a page list"},
      {"", "empty"},
      {"quorvia99 page list 1\nreport\t0\n", "line 2: the count is not 1 to 999"},
      {"quorvia99 page list 1\nreport\t1000\n", "line 2: the count is not 1 to 999"},
      {"quorvia99 page list 1\n# a note\nresults\t4x\n", "line 3: the count is not 1 to 999"},
      {"quorvia99 page list 1\nreport\t-3\n", "line 2: the count is not"},
      {"quorvia99 page list 1\nreport\t\n", "line 2: the count is not"},
      {"quorvia99 page list 1\nreport 9\n", "line 2: no tab"},
      {"quorvia99 page list 1\nreport\t9\nreport\t8\n", "line 3: report is named a second time"},
      {"quorvia99 page list 1\n" + std::string(5000, '#') + "\n", "too large"},
  };
  for (const auto& c : cases) {
    content.Replace(std::string(PageListName), Text(c.text));
    Pages fresh;
    fresh.source = &content.source();
    EXPECT_FALSE(LoadPageList(fresh)) << c.text;
    EXPECT_NE(fresh.listProblem.find(c.why), std::string::npos) << c.text << " gave: " << fresh.listProblem;
    EXPECT_EQ(fresh.report.count, 6);
    EXPECT_EQ(fresh.results.count, 3);
  }
  // A list that cannot be loaded: damaged says so, unreadable gives the load's reason.
  const struct {
    LoadFailure failure;
    const char* reason;
    const char* problem;
  } failures[] = {
      {LoadFailure::Damaged, "damaged in data.tvx (entry 3)", "pages.lst is damaged: its data cannot be read"},
      {LoadFailure::Unreadable, "data/pages.lst: Permission denied",
       "pages.lst cannot be read: data/pages.lst: Permission denied"},
      {LoadFailure::Missing, "not in data.tvx nor data/", ""},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.reason);
    content.Fail(std::string(PageListName), f.failure, f.reason);
    Pages fresh;
    fresh.source = &content.source();
    EXPECT_FALSE(LoadPageList(fresh));
    EXPECT_EQ(fresh.listProblem, f.problem);
    EXPECT_EQ(fresh.report.count, 6);
  }
  content.Remove(std::string(PageListName));
  // The problem is drawn over the top of the page, the rest of the page as it is.
  content.Replace(std::string(PageListName), Text("quorvia99 page list 1\nreport\tmany\n"));
  ASSERT_FALSE(LoadPageList(pages));
  ShowReportPage(pages, target, PageStay);
  const std::vector<uint32_t> frame(target.pixels(), target.pixels() + 800 * 450);
  EXPECT_FALSE(
      fixture::AreaIs(frame, {0, ListProblemTop, 800, ListProblemTop + ListProblemSize}, fixture::PageColour(true, 0)));
  EXPECT_TRUE(fixture::AreaIs(frame, {0, 60, 800, 450}, fixture::PageColour(true, 0)));
}

// What a later version may add is passed over; a section the list leaves out keeps its count.
TEST(PageList, ReadsBackWhatItWritesAndSkipsWhatItDoesNotKnow) {
  for (const PageCounts counts : {PageCounts{}, PageCounts{1, 1}, PageCounts{999, 7}, PageCounts{12, 3}}) {
    std::string why;
    EXPECT_EQ(ParsePageList(FormatPageList(counts), &why), counts) << why;
  }
  const struct {
    std::string_view text;
    PageCounts counts;
  } cases[] = {
      {"quorvia99 page list 1\r\nreport\t8\r\n", {8, 3}},
      {"quorvia99 page list 1\nresults\t5\textra\tfields\n", {6, 5}},
      {"quorvia99 page list 1\nappendix\twhatever\nreport\t007\n\n", {7, 3}},
      {"quorvia99 page list 1", {6, 3}},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(ParsePageList(c.text, &why), c.counts) << c.text << ": " << why;
  }
}

}  // namespace
