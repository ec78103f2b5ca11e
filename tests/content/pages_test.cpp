// The report and results pages as the generator lays them out: a text longer than its page
// flows onto further pages without losing or repeating a word, and no piece of text runs
// past the cell or column it belongs to.
#include <gtest/gtest.h>

#include <map>

#include <sstream>
#include <string>
#include <vector>

#include "tools/content/artwork.h"
#include "tools/content/document.h"
#include "tools/content/generate.h"

namespace {

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The words of the document's body in order, as the pages should draw them (the heading is
// the frame's).
std::vector<std::string> BodyWords(const Document& doc) {
  std::vector<std::string> words;
  for (const Block& b : doc.blocks)
    for (const std::string& part : b.kind == Block::Row ? b.cells : std::vector<std::string>{b.text})
      for (std::string& w : Words(part)) words.push_back(std::move(w));
  return words;
}

// The words the pages draw, in order, checking that every piece stays within its edge and
// that the pages follow one another.
std::vector<std::string> DrawnWords(Typesetter& type, const TextPages& pages, int& repeatedHeaders) {
  std::vector<std::string> words;
  int page = 0;
  bool afterRepeated = false;
  repeatedHeaders = 0;
  for (const DrawnText& piece : PageTexts(type, pages)) {
    EXPECT_LE(piece.x + piece.width, piece.limit) << "\"" << piece.text << "\" runs past its edge";
    EXPECT_GE(piece.page, page) << "pages out of order";
    EXPECT_LT(piece.page, PageCount(pages));
    // A table's header repeated at the top of a page it goes on to opens that page.
    if (piece.repeated) {
      if (!afterRepeated) {
        EXPECT_GT(piece.page, page) << "\"" << piece.text << "\" is repeated only on a new page";
      }
      EXPECT_TRUE(piece.text == "Place" || piece.text == "Entry" || piece.text == "Group" || piece.text == "Points")
          << piece.text;
      ++repeatedHeaders;
    }
    page = piece.page;
    afterRepeated = piece.repeated;
    if (!piece.repeated)
      for (std::string& w : Words(piece.text)) words.push_back(std::move(w));
  }
  return words;
}

std::string Sentences(int count, const std::string& seed) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text +=
        "The hall filled with computers, cables and people from eleven countries " + seed + std::to_string(i) + ". ";
  return text;
}

TEST(ContentPages, ATextLongerThanItsPageFlowsOnAndNoWordIsLost) {
  Typesetter type(QV_FONT_DIR);
  const struct {
    const char* what;
    bool results;
    std::string text;
    int fewestPages, mostPages;
  } cases[] = {
      {"a short page", false, "Short page\n\n" + Sentences(4, "a") + "\n", 1, 1},
      {"three paragraphs, subheadings and a command", false,
       "Long page\n\n" + Sentences(40, "b") + "\n\n## Saturday\n" + Sentences(40, "c") +
           "\n\n$ tvx extract data.tvx\n\n## Sunday\n" + Sentences(40, "d") + "\n",
       4, 9},
      {"a very long page", false, "Very long page\n\n" + Sentences(400, "e") + "\n", 18, 32},
      {"twelve results rows", true,
       [] {
         std::string rows = "Results\nPlace | Entry | Group | Points\n";
         for (int i = 1; i <= 12; ++i)
           rows += std::to_string(i) + " | Entry | Group | " + std::to_string(100 - i) + "\n";
         return rows;
       }(),
       1, 1},
      {"sixty results rows", true,
       [] {
         std::string rows = "Results\nPlace | Entry | Group | Points\n";
         for (int i = 1; i <= 60; ++i)
           rows += std::to_string(i) + " | Entry | Group | " + std::to_string(100 - i) + "\n";
         return rows;
       }(),
       3, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Document doc = ParseDocument(c.text);
    const auto pages = c.results ? LayOutResultsText(type, doc) : LayOutReportText(type, doc);
    EXPECT_GE(PageCount(*pages), c.fewestPages);
    EXPECT_LE(PageCount(*pages), c.mostPages);
    int repeated = 0;
    EXPECT_EQ(DrawnWords(type, *pages, repeated), BodyWords(doc));
    // Each page a table goes on to starts with its four header cells again.
    EXPECT_EQ(repeated, c.results ? 4 * (PageCount(*pages) - 1) : 0);
  }
}

// A long entry or group name wraps within its own column and never runs into the next one;
// a word wider than a column (a URL) is broken between its characters.
TEST(ContentPages, LongCellsAndWordsStayWithinTheirColumns) {
  Typesetter type(QV_FONT_DIR);
  const std::string url = "https://example.org/" + std::string(160, 'x') + "/party-report-with-every-photo";
  const Document results = ParseDocument(
      "Results\nPlace | Entry | Group | Points\n"
      "1 | The Extraordinarily Long Name Of A Demo That Nobody Could Fit On One Line Of The Table | Group | 212\n"
      "2 | Short | The Society Of Very Long Group Names And Their Friends From Abroad | 198\n"
      "3 | " +
      std::string(120, 'W') + " | " + std::string(90, 'M') + " | 150\n");
  const auto table = LayOutResultsText(type, results);
  const std::vector<DrawnText> pieces = PageTexts(type, *table);
  int entryLines = 0;
  for (const DrawnText& piece : pieces) {
    EXPECT_LE(piece.x + piece.width, piece.limit) << piece.text;
    entryLines += piece.text.starts_with("W") || piece.text.starts_with("The Extra") || piece.text == "Table";
  }
  EXPECT_GE(entryLines, 3) << "the long entries wrap onto lines of their own";
  std::string joined;  // the entry's pieces, line by line
  for (const DrawnText& piece : pieces)
    if (piece.text.find_first_not_of('W') == std::string::npos) joined += piece.text;
  EXPECT_EQ(joined, std::string(120, 'W')) << "the long word is kept whole, in pieces";

  const Document page = ParseDocument("A page\n\nSee " + url + " for the photos.\n");
  const auto report = LayOutReportText(type, page);
  std::string drawn;
  for (const DrawnText& piece : PageTexts(type, *report)) {
    EXPECT_LE(piece.x + piece.width, piece.limit) << piece.text;
    drawn += piece.text;
  }
  EXPECT_NE(drawn.find(url), std::string::npos);
}

// The pages of one text differ, and each is a whole page of the frame.
// A results row whose entry wraps onto several lines is read whole on one page: a table
// longer than its page goes on to the next between rows, never inside one.
TEST(ContentPages, AWrappedRowIsNeverSplitBetweenPages) {
  Typesetter type(QV_FONT_DIR);
  std::string text = "Results\nPlace | Entry | Group | Points\n";
  const int rows = 30;
  for (int i = 1; i <= rows; ++i)
    text += std::to_string(i) + " | first" + std::to_string(i) +
            " of an extraordinarily long entry name that wraps onto further lines last" + std::to_string(i) +
            " | Group | " + std::to_string(500 - i) + "\n";
  const auto table = LayOutResultsText(type, ParseDocument(text));
  ASSERT_GT(PageCount(*table), 1) << "the table should need several pages";
  std::map<std::string, int> pageOf;
  for (const DrawnText& piece : PageTexts(type, *table)) {
    std::istringstream words(piece.text);
    for (std::string word; words >> word;)
      if (word.starts_with("first") || word.starts_with("last")) pageOf[word] = piece.page;
  }
  for (int i = 1; i <= rows; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_TRUE(pageOf.count("first" + n) && pageOf.count("last" + n)) << "row " << n << " is not drawn whole";
    EXPECT_EQ(pageOf["first" + n], pageOf["last" + n]) << "row " << n << " is split between pages";
  }
}

// An overlay (credits, export, instructions) has one panel: a text too long for it is not
// left out unsaid; the run's log names the overlay and how many lines it lost.
TEST(ContentPages, AnOverlayTextTooLongForItsPanelIsSaid) {
  Typesetter type(QV_FONT_DIR);
  const Canvas background(800, 600, {10, 10, 30});
  const struct {
    const char* text;
    bool said;
  } cases[] = {{"Credits\n\nMusic: someone\n", false}, {nullptr, true}};
  for (const auto& c : cases) {
    const std::string text = c.text ? c.text : "Credits\n\n" + Sentences(200, "c") + "\n";
    ::testing::internal::CaptureStderr();
    MakeCredits(background, type, ParseDocument(text));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.find("warning: the credits text does not fit its panel") != std::string::npos, c.said) << printed;
  }
}

TEST(ContentPages, EachPageOfAFlowedTextShowsItsOwnPart) {
  Typesetter type(QV_FONT_DIR);
  const Canvas background(800, 600, {10, 10, 30});
  const auto pages = LayOutReportText(type, ParseDocument("Long\n\n" + Sentences(120, "f") + "\n"));
  ASSERT_GE(PageCount(*pages), 2);
  const Canvas first = MakeTextPage(background, type, *pages, 0, 1, 2);
  const Canvas second = MakeTextPage(background, type, *pages, 1, 2, 2);
  EXPECT_EQ(first.width(), 800);
  EXPECT_EQ(first.height(), 450);
  EXPECT_NE(EncodeTarga(first), EncodeTarga(second));
  bool overflow = false;
  MakeReportPage(background, type, ParseDocument("Long\n\n" + Sentences(120, "f") + "\n"), 1, 1, overflow);
  EXPECT_TRUE(overflow) << "the one-page form says when the text takes more";
}

// The demo's own texts each fit one page, so the demo's archive has its six and three pages
// and no page list.
TEST(ContentPages, TheDemosTextsFitOnePageEach) {
  Typesetter type(QV_FONT_DIR);
  for (const std::string& text : ContentTexts()) {
    const bool report = text.starts_with("report/");
    if (!report && !text.starts_with("results/")) continue;
    const Document doc = ReadDocument(std::string(QV_CONTENT_SOURCES) + "/" + text);
    EXPECT_EQ(PageCount(*(report ? LayOutReportText(type, doc) : LayOutResultsText(type, doc))), 1) << text;
  }
  for (const ContentFile& f : ContentFiles()) EXPECT_NE(f.name, PageListName);
}

}  // namespace
