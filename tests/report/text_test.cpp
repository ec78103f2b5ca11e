// The report folder's texts: files in the encodings an organiser's editor may have saved
// them in, converted or refused; texts that flow onto further pages; more texts than the
// demo has; and the page counts the archive and the summary carry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "common/page_list.h"
#include "common/picture_list.h"
#include "imaging/imaging.h"
#include "sections/file_series.h"
#include "tests/content/temp_dir.h"
#include "tests/report/camera_files.h"
#include "tests/report/report_files.h"
#include "tools/content/artwork.h"
#include "tools/content/document.h"
#include "tools/content/encoders.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;

namespace {

using report_files::AllLines;
using report_files::HasLine;
using report_files::Write;

// ---- the encodings -------------------------------------------------------------------------

TEST(DecodeText, EachLikelyEncodingIsReadAsItWasWritten) {
  // Literals are split where a letter after a hex escape would be read as part of it, as in "\xE1"
  // "belsk". Strings with zero bytes carry their length, or they would end at the first zero. The
  // two versions of the Polish pangram tell close encodings apart: ś, ą and ź are 9C, B9 and 9F in
  // Windows-1250 but B6, B1 and BC in ISO-8859-2. In the little-endian case 7C 01 is U+017C (ż),
  // and the pair D83D DE00 is one character, U+1F600.
  const struct {
    const char* encoding;  // what it is read as; "" for UTF-8
    std::string bytes;
    const char* text;
  } cases[] = {
      {"", "plain ASCII\nsecond line\n", "plain ASCII\nsecond line\n"},
      {"", "caf\xC3\xA9 \xE2\x80\xA6 \xD0\xBC\xD0\xB8\xD1\x80", "café … мир"},
      {"", "\xEF\xBB\xBF" "Byte-order mark dropped", "Byte-order mark dropped"},
      {"Windows-1250", "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1: the Polish pangram",
       "Zażółć gęślą jaźń: the Polish pangram"},
      {"Windows-1250", "\x8Elu\x9Dou\xE8k\xFD k\xF9\xF2 \xFAp\xECl \xEF\xE1" "belsk\xE9 \xF3" "dy",
       "Žluťoučký kůň úpěl ďábelské ódy"},
      {"Windows-1250", "\xD8" "ekl mi, \x9E" "e p\xECl \xF3" "dy na k\xF9\xF2 v lese",
       "Řekl mi, že pěl ódy na kůň v lese"},
      {"Windows-1250", "\xC1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p", "Árvíztűrő tükörfúrógép"},
      {"ISO-8859-2", "Za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1 ja\xBC\xF1, \xA3\xF3" "d\xBC i Krak\xF3w",
       "Zażółć gęślą jaźń, Łódź i Kraków"},
      {"Windows-1251",
       "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! \xDD\xF2\xEE \xEE\xF2\xF7\xB8\xF2 \xEE \xED\xE0\xF8\xE5\xE9 "
       "\xE2\xE5\xF7\xE5\xF0\xE8\xED\xEA\xE5.",
       "Привет, мир! Это отчёт о нашей вечеринке."},
      {"KOI8-R",
       "\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2! \xFC\xD4\xCF \xCF\xD4\xDE\xA3\xD4 \xCF \xCE\xC1\xDB\xC5\xCA "
       "\xD7\xC5\xDE\xC5\xD2\xC9\xCE\xCB\xC5.",
       "Привет, мир! Это отчёт о нашей вечеринке."},
      {"Windows-1252", "Le caf\xE9 cr\xE8me \xE0 la fran\xE7" "aise, o\xF9 l\x92\xE9t\xE9 dure",
       "Le café crème à la française, où l’été dure"},
      {"Windows-1252", "M\xFCller trinkt Bier in der Stra\xDF" "e", "Müller trinkt Bier in der Straße"},
      {"Windows-1252", "\xBFQu\xE9 pas\xF3? El ni\xF1o comi\xF3 se\xF1or", "¿Qué pasó? El niño comió señor"},
      {"Windows-1252", "Sm\xF8rrebr\xF8" "d p\xE5 \xD8sterbro", "Smørrebrød på Østerbro"},
      {"Windows-1252", "caf\xE9", "café"},
      {"UTF-16 (little-endian)", std::string("\xFF\xFEZ\0" "a\0|\x01\n\0\x3D\xD8\x00\xDE", 14), "Zaż\n😀"},
      {"UTF-16 (big-endian)", std::string("\xFE\xFF\0Z\0a\x01|", 8), "Zaż"},
  };
  for (const auto& c : cases) {
    const DecodedText decoded = DecodeText(c.bytes);
    // An empty refusal means the bytes were accepted. The encoding is also empty for UTF-8, so
    // only the two together tell a plain UTF-8 text from a refused one.
    EXPECT_EQ(decoded.refused, "") << c.text;
    EXPECT_EQ(decoded.encoding, c.encoding) << c.text;
    EXPECT_EQ(decoded.text, c.text);
  }
}

TEST(DecodeText, WhatNoLikelyEncodingFitsIsRefusedWithItsLine) {
  const struct {
    std::string bytes;
    const char* why;
  } cases[] = {
      {"first line\nsecond\n\x98\x98\x98\x98 third", "line 3 has the byte 0x98"},
      {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\x01\0", 20), "line 1 has the byte 0x89"},
      {"\xEF\xBB\xBFmarked as UTF-8\nbut caf\xE9", "UTF-8 by its byte-order mark, but line 2 has the byte 0xE9"},
      {std::string("\xFF\xFEZ\0a", 5), "an odd number of bytes"},
      {std::string("\xFF\xFEZ\0\n\0\x3D\xD8Z\0", 10), "line 2 holds half a character"},
  };
  for (const auto& c : cases) {
    const DecodedText decoded = DecodeText(c.bytes);
    // Searched for as a part, so the message may say more around the reason.
    EXPECT_NE(decoded.refused.find(c.why), std::string::npos) << decoded.refused;
    // A refused text comes back empty, not converted up to the bad byte.
    EXPECT_EQ(decoded.text, "");
  }
}

// ---- whole runs ------------------------------------------------------------------------------

std::vector<uint8_t> Load(const std::string& name) {
  // A missing entry gives an empty vector, which is how the tests below ask whether a page is in
  // the archive. An entry of zero bytes would look the same.
  LoadedFile f = FileLoad(name.c_str());
  return f ? std::vector<uint8_t>(f.data.get(), f.data.get() + f.size) : std::vector<uint8_t>{};
}

// A small JPEG with an EXIF capture time, which the run with refused captions falls back on for
// its order.
std::vector<uint8_t> Photo() {
  pictures::JpegOptions o;
  o.quality = 90;
  return camera::WithExif(pictures::EncodeJpeg(camera::StoredQuadrants(160, 120, 1), o),
                          camera::ExifBlock(1, "1999:08:14 10:00:00"));
}

// Each sentence carries its number and is about 60 characters long, so 150 of them make some 9000
// characters, enough to need several pages.
std::string Sentences(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "The hall filled with computers, cables and people, hour " + std::to_string(i) + ". ";
  return text;
}

// A title, a header row and then the entries, with points falling from 499. For 40 rows the last
// entry has 460.
std::string ResultsRows(int count) {
  std::string rows = "Demo competition\nPlace | Entry | Group | Points\n";
  for (int i = 1; i <= count; ++i)
    rows += std::to_string(i) + " | An entry with a name far too long for its column, number " + std::to_string(i) +
            " | Group | " + std::to_string(500 - i) + "\n";
  return rows;
}

struct RunResult {
  bool written;
  std::vector<std::string> lines;
};
// Runs the generator on a folder and hands back the outcome without checking it, because one test
// expects no archive to be written. The lines are held by value in the result, so they outlive the
// log and its sink.
RunResult MakeFrom(const fs::path& from, const fs::path& archive) {
  ReportOptions o = report_files::Options(from, archive);
  // Several of these folders hold texts but no photos, so the demo's pictures are asked for.
  o.demoPictures = true;
  report_files::Sink sink;
  ReportLog log(sink.file, false);
  const bool written = MakeReport(o, log).written;
  return {written, log.lines()};
}

// A long report text and a long results table flow onto further pages, a report text beyond
// the demo's six is taken, the archive's page list says the counts, the pages are drawn with
// the section's total, and the summary says how many pages each text made.
TEST(ReportTexts, LongTextsFlowOnAndEveryTextIsTaken) {
  TempDir dir;
  const fs::path from = dir.path / "party", archive = dir.path / "data.tvx";
  // Kept in a variable because the same text is laid out again below to find the expected page
  // count.
  const std::string long1 = "Friday\n\n" + Sentences(150) + "\n";
  Write(from / "report" / "page01.txt", long1);
  Write(from / "report" / "page07.txt", "Sunday\n\nThe last ones left at noon.\n");
  // The number has no leading zero here, unlike in page07.txt; both spellings must be taken as
  // report pages.
  Write(from / "report" / "page9.txt", "Thanks\n\nTo everyone who came.\n");
  Write(from / "report" / "notes.txt", "not a page\n");
  Write(from / "results" / "compo01.txt", ResultsRows(40));
  const RunResult run = MakeFrom(from, archive);
  SCOPED_TRACE(AllLines(run.lines));
  ASSERT_TRUE(run.written);

  Typesetter type(QV_FONT_DIR);
  // The expected counts come from the layout functions themselves rather than from fixed numbers,
  // so a change of font or spacing moves both sides together.
  const auto flowed = LayOutReportText(type, ParseDocument(long1));
  const auto table = LayOutResultsText(type, ParseDocument(ResultsRows(40)));
  const int first = PageCount(*flowed), results = PageCount(*table);
  // Guards the test's own premise: if the texts stopped overflowing, the checks on further pages
  // would prove nothing.
  ASSERT_GE(first, 3);
  ASSERT_GE(results, 2);
  // The summary names each text with its own count, and says "1 page" in the singular.
  EXPECT_TRUE(HasLine(run.lines, "  report/page01.txt: " + std::to_string(first) + " pages"));
  EXPECT_TRUE(HasLine(run.lines, "  the demo's report/page02.txt: 1 page"));
  EXPECT_TRUE(HasLine(run.lines, "  report/page07.txt: 1 page"));
  EXPECT_TRUE(HasLine(run.lines, "  report/page9.txt: 1 page"));
  EXPECT_TRUE(HasLine(run.lines, "  results/compo01.txt: " + std::to_string(results) + " pages"));
  EXPECT_TRUE(HasLine(run.lines, "ignored: report/notes.txt"));
  EXPECT_FALSE(HasLine(run.lines, "does not fit"));

  // The report section is the pages of page01.txt, five demo pages (page02 to page06) and one page
  // each for page07.txt and page9.txt; the results are those of compo01.txt and two demo tables.
  // With the least counts asserted above, 3 and 2, that makes 10 and 4.
  const PageCounts counts{first + 5 + 2, results + 2};
  ASSERT_TRUE(FileSystemInit(archive.c_str(), "/nonexistent-report-folder/"));
  const std::vector<uint8_t> list = Load(std::string(PageListName));
  std::string why;
  // Compares the whole parsed list; if it does not parse, the reason is printed with the failure.
  EXPECT_EQ(ParsePageList({reinterpret_cast<const char*>(list.data()), list.size()}, &why), counts) << why;
  // Runs one past the count, so it shows both that pages 1 to the count are there and that the
  // next one is not.
  for (int i = 1; i <= counts.report + 1; ++i)
    EXPECT_EQ(Load(SeriesFileName(ReportPageFiles, i)).empty(), i > counts.report) << "report page " << i;
  for (int i = 1; i <= counts.results + 1; ++i)
    EXPECT_EQ(Load(SeriesFileName(ResultsPageFiles, i)).empty(), i > counts.results) << "results page " << i;
  // The text's second page, counted "2/<total>", as the generator draws it.
  const Canvas background = MakeBackground(type);
  // Index 1 is the text's second page, counted from 0, while 2 is its number in the section. The
  // encoded bytes must match exactly, so the background, the layout and the total all have to
  // agree. This folder has no party.txt, so the background is made without party facts.
  EXPECT_EQ(Load("page02.tga"), EncodeTarga(MakeTextPage(background, type, *flowed, 1, 2, counts.report)));
  FileSystemShutdown();
}

// A folder whose texts make the demo's six and three pages makes an archive without a list.
TEST(ReportTexts, TheFixedPageCountsNeedNoList) {
  TempDir dir;
  const fs::path from = dir.path / "party", archive = dir.path / "data.tvx";
  // One page here replaces the demo's first, so the section still has 1 + 5 = 6 pages.
  Write(from / "report" / "page01.txt", "Friday\n\nThe hall opened at noon.\n");
  const RunResult run = MakeFrom(from, archive);
  SCOPED_TRACE(AllLines(run.lines));
  ASSERT_TRUE(run.written);
  EXPECT_TRUE(HasLine(run.lines, "  report/page01.txt: 1 page"));
  ASSERT_TRUE(FileSystemInit(archive.c_str(), "/nonexistent-report-folder/"));
  EXPECT_TRUE(Load(std::string(PageListName)).empty());
  // The last page present and the first one absent are checked as a pair, which pins the counts at
  // six report pages and three results pages.
  EXPECT_FALSE(Load("page06.tga").empty());
  EXPECT_TRUE(Load("page07.tga").empty());
  EXPECT_FALSE(Load("compo03.tga").empty());
  EXPECT_TRUE(Load("compo04.tga").empty());
  FileSystemShutdown();
}

// A Polish caption saved as Windows-1250, a Russian page as Windows-1251 and the party as
// UTF-16 are converted, each said by name and encoding, and used as the UTF-8 they stand for.
TEST(ReportTexts, TextsInOtherEncodingsAreConvertedAndSaid) {
  TempDir dir;
  const fs::path from = dir.path / "party", archive = dir.path / "data.tvx";
  Write(from / "photos" / "hall.jpg", Photo());
  // The line ends in CR LF; the caption expected below ends at "hali", so the CR must not become
  // part of it.
  Write(from / "photos" / "captions.txt", "hall.jpg: Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1 w hali\r\n");
  // The body of the page as UTF-8, used below to draw the page the archive should hold. The
  // Windows-1251 bytes written next must decode to this.
  const std::string russian = "Привет, мир! Это отчёт о нашей вечеринке.";
  Write(from / "report" / "page01.txt",
        "\xCE\xF2\xF7\xB8\xF2\n\n\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! \xDD\xF2\xEE \xEE\xF2\xF7\xB8\xF2 \xEE "
        "\xED\xE0\xF8\xE5\xE9 \xE2\xE5\xF7\xE5\xF0\xE8\xED\xEA\xE5.\n");
  // The length is given because the text is full of zero bytes: a 2-byte mark and 11 units of 2
  // bytes make 24. The units 0141, 00F3, 0064 and 017A spell Łódź.
  Write(from / "party.txt", std::string("\xFF\xFEn\0a\0m\0e\0:\0 \0\x41\x01\xF3\0" "d\0\x7A\x01\n\0", 24));
  const RunResult run = MakeFrom(from, archive);
  SCOPED_TRACE(AllLines(run.lines));
  ASSERT_TRUE(run.written);
  EXPECT_TRUE(HasLine(run.lines, "photos/captions.txt: read as Windows-1250, not UTF-8"));
  EXPECT_TRUE(HasLine(run.lines, "report/page01.txt: read as Windows-1251, not UTF-8"));
  EXPECT_TRUE(HasLine(run.lines, "party.txt: read as UTF-16 (little-endian), not UTF-8"));
  EXPECT_TRUE(HasLine(run.lines, "party.txt: Łódź"));

  ASSERT_TRUE(FileSystemInit(archive.c_str(), "/nonexistent-report-folder/"));
  const std::vector<uint8_t> listed = Load(std::string(PictureListName));
  const auto pictures = ParsePictureList({reinterpret_cast<const char*>(listed.data()), listed.size()});
  ASSERT_TRUE(pictures);
  // Without this flag a list that lacks hall.jpg would pass, since the caption check inside the
  // loop would simply not run.
  bool found = false;
  for (const ListedPicture& p : *pictures) {
    // Rows are matched by the name of the photo they came from; the rows of other pictures are
    // passed over.
    if (p.source != "hall.jpg") continue;
    found = true;
    EXPECT_EQ(p.caption, "Zażółć gęślą jaźń w hali");
  }
  EXPECT_TRUE(found);
  Typesetter type(QV_FONT_DIR);
  PartyFacts party;
  // The party's name goes into both the background and the page, so the expected picture needs the
  // converted name too. One wrongly decoded letter in either text would change the encoded bytes.
  party.name = "Łódź";
  const auto page = LayOutReportText(type, ParseDocument("Отчёт\n\n" + russian + "\n"));
  // Index 0, page number 1, total 6: the text fills one page and the demo supplies the other five.
  EXPECT_EQ(Load("page01.tga"), EncodeTarga(MakeTextPage(MakeBackground(type, party), type, *page, 0, 1, 6, party)));
  FileSystemShutdown();
}

// A text no likely encoding fits is refused by name with the line of its first bad byte: a
// page stops the run (no archive), a caption file leaves its photos in capture-time order.
TEST(ReportTexts, AFileThatCannotBeConvertedIsRefusedByName) {
  const std::string binary = "line one\nline two \x98\x98\x98\x98\x98\n";
  {
    TempDir dir;
    const fs::path from = dir.path / "party", archive = dir.path / "data.tvx";
    Write(from / "report" / "page02.txt", binary);
    const RunResult run = MakeFrom(from, archive);
    SCOPED_TRACE(AllLines(run.lines));
    EXPECT_FALSE(run.written);
    // The refusal must leave no archive behind, not even a partial one.
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_TRUE(HasLine(run.lines, "refused: report/page02.txt: not UTF-8 (line 2 has the byte 0x98)"));
  }
  {
    TempDir dir;
    const fs::path from = dir.path / "party", archive = dir.path / "data.tvx";
    Write(from / "photos" / "hall.jpg", Photo());
    Write(from / "photos" / "captions.txt", "hall.jpg: " + binary);
    const RunResult run = MakeFrom(from, archive);
    SCOPED_TRACE(AllLines(run.lines));
    // A caption file is not essential: the run goes on without it, but the refusal still has to be
    // in the log.
    EXPECT_TRUE(run.written);
    EXPECT_TRUE(HasLine(run.lines, "refused: photos/captions.txt: not UTF-8 (line 2 has the byte 0x98)"));
    EXPECT_TRUE(HasLine(run.lines, "the photos follow their capture time"));
  }
}

}  // namespace

