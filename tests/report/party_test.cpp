// The party's own name, dates and place: party.txt as the tool and the program read it,
// the artwork drawn from it (the logo fitted to its place), the archive qv-report makes
// from a folder that has one, and the credits naming the folder's song.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/layout.h"
#include "archive/archive.h"
#include "common/party_facts.h"
#include "tests/content/temp_dir.h"
#include "tests/report/report_files.h"
#include "tools/content/artwork.h"
#include "tools/content/encoders.h"
#include "tools/content/music.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;

namespace {

using report_files::Write;

// The count is of pieces, not bytes: Repeat("\xC3\xA9", 81) gives 81 characters in 162 bytes,
// which is how a limit in characters is told from one in bytes.
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

using report_files::AllLines;
using report_files::HasLine;

// Reads through the mounted file system, so FileSystemInit must come first. The bytes are copied
// out, so they outlive the LoadedFile. A file that can't be loaded gives an empty vector, the same
// as an empty file; the test for a missing party entry relies on this.
std::vector<uint8_t> Load(const std::string& name) {
  LoadedFile f = FileLoad(name.c_str());
  return f ? std::vector<uint8_t>(f.data.get(), f.data.get() + f.size) : std::vector<uint8_t>{};
}

// A module whose own title is "Mill Song".
std::vector<uint8_t> TitledModule() { return report_files::SquareModule("Mill Song"); }

using report_files::Sink;

}  // namespace

// ---- party.txt ----

TEST(PartyFile, LinesGiveTheFactsAndTheRestIsSaid) {
  // The default facts, which a row expects for each key its text does not set to a usable value.
  const PartyFacts demo;
  const std::string dash = "\xE2\x80\x93", ellipsis = "\xE2\x80\xA6";
  // The rows sit on the edges of the rules. 80 characters stay whole, while 81 become 79 and an
  // ellipsis, 80 again. The oversized file is 8 bytes of a good line plus PartyFileMaxBytes of
  // '#', so 8 bytes over the limit.
  struct Case {
    const char* what;
    std::string text;
    PartyFacts facts;
    std::vector<std::string> notes;  // a part of each note, in order
    std::string refused;             // a part of the refusal; empty when used
  } cases[] = {
      {"all three", "name: Riverwash 2026\ndates: 5" + dash + "7 June 2026\nplace: the old mill\n",
       {"Riverwash 2026", "5" + dash + "7 June 2026", "the old mill"}, {}, ""},
      {"a BOM, CRLF, comments, blanks and spaces around",
       "\xEF\xBB\xBF# our party\r\n\r\n  name :  Riverwash 2026  \r\nplace:the old mill\r\n",
       {"Riverwash 2026", demo.dates, "the old mill"}, {}, ""},
      {"empty: the demo's", "", demo, {}, ""},
      {"no line end at the end", "place: the old mill", {demo.name, demo.dates, "the old mill"}, {}, ""},
      {"a later line wins", "name: A\nname: B\n", {"B", demo.dates, demo.place}, {}, ""},
      {"unknown keys, a line without a colon, an empty value",
       "title: Riverwash\nname: Riverwash 2026\njust words\ndates:\n",
       {"Riverwash 2026", demo.dates, demo.place},
       {"line 1: ignored: \"title\"", "line 3: ignored: \"just words\"", "line 4: ignored: dates is empty"},
       ""},
      {"keys are lower case", "Name: X\n", demo, {"line 1: ignored: \"Name\""}, ""},
      {"a value of 80 characters stays", "place: " + Repeat("x", 80), {demo.name, demo.dates, Repeat("x", 80)}, {},
       ""},
      {"a longer value is cut to 80 characters, not inside one",
       "name: " + Repeat("\xC3\xA9", 81),
       {Repeat("\xC3\xA9", 79) + ellipsis, demo.dates, demo.place},
       {"line 1: name cut to 80 characters"},
       ""},
      {"a control character becomes a space", "name: a\tb\x01" "c\n", {"a b c", demo.dates, demo.place}, {}, ""},
      {"Latin-1 is refused whole", "name: Caf\xE9 Party\n", demo, {}, "line 1: not UTF-8"},
      {"an overlong form is not UTF-8", "place: x\nname: \xC0\xAF\n", demo, {}, "line 2: not UTF-8"},
      {"a cut-off sequence at the end", "name: x\xE2\x80", demo, {}, "not UTF-8"},
      {"a surrogate is not UTF-8", "name: \xED\xA0\x80", demo, {}, "not UTF-8"},
      {"too large a file", "name: x\n" + std::string(PartyFileMaxBytes, '#'), demo, {}, "a party file is a few lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PartyFile file = ParseParty(c.text);
    EXPECT_EQ(file.facts, c.facts) << file.facts.name << " | " << file.facts.dates << " | " << file.facts.place;
    if (c.refused.empty())
      EXPECT_EQ(file.refused, "");
    else
      EXPECT_NE(file.refused.find(c.refused), std::string::npos) << file.refused;
    // An ASSERT, because the loop below indexes file.notes by the expected count and would read
    // past the end of a shorter list. The exact count also catches a note nobody expected.
    ASSERT_EQ(file.notes.size(), c.notes.size()) << AllLines(file.notes);
    for (size_t i = 0; i < c.notes.size(); ++i)
      EXPECT_NE(file.notes[i].find(c.notes[i]), std::string::npos) << file.notes[i];
  }
}

// The 100-character name is cut by the first parse to 79 and an ellipsis. That is exactly 80
// characters, so the second parse must neither cut it again nor note anything. The dates are not
// given, so the demo's make the round trip as well.
TEST(PartyFile, WhatTheToolWritesReadsBackAsTheSameFacts) {
  const PartyFile cut = ParseParty("name: " + Repeat("n", 100) + "\nplace: the old mill\n");
  const PartyFile again = ParseParty(WriteParty(cut.facts));
  EXPECT_EQ(again.facts, cut.facts);
  EXPECT_TRUE(again.notes.empty()) << AllLines(again.notes);
  EXPECT_EQ(PartyTitle(cut.facts), cut.facts.name + " Partyreport");
  EXPECT_EQ(PartyTitle(PartyFacts{}), "Quorvia 99 Partyreport");
}

// ---- the artwork ----

TEST(PartyArtwork, TheLogoShrinksToItsPlaceThenIsCut) {
  Typesetter type(QV_FONT_DIR);
  const std::string ellipsis = "\xE2\x80\xA6";
  const LogoText demo = FitLogo(type, "QUORVIA 99");
  EXPECT_EQ(demo.text, "QUORVIA 99");
  EXPECT_EQ(demo.px, LogoLargestPx);

  // The middle case: too wide at the largest size, yet it fits whole before the smallest is
  // reached, so both comparisons of the size are strict.
  const std::string longer = "Riverwash Gathering 2026";
  const LogoText shrunk = FitLogo(type, longer);
  EXPECT_EQ(shrunk.text, longer);
  EXPECT_LT(shrunk.px, LogoLargestPx);
  EXPECT_GT(shrunk.px, LogoSmallestPx);
  // This line and the next bracket the answer: the text fits at the chosen size and no longer fits
  // one pixel larger.
  EXPECT_LE(type.width(Face::SansBold, shrunk.px, shrunk.text), LogoMaxWidth);
  EXPECT_GT(type.width(Face::SansBold, shrunk.px + 1, shrunk.text), LogoMaxWidth) << "the largest size that fits";

  // As long as a name from party.txt can be, 80 characters, and of a wide letter, so that even the
  // smallest size can't hold it and the text itself has to be cut.
  const std::string longest = Repeat("W", 80);
  const LogoText cut = FitLogo(type, longest);
  EXPECT_EQ(cut.px, LogoSmallestPx);
  EXPECT_TRUE(cut.text.ends_with(ellipsis)) << cut.text;
  // Taking off the ellipsis's three bytes must leave a beginning of the name, so nothing was
  // dropped or changed in the middle.
  EXPECT_TRUE(longest.starts_with(cut.text.substr(0, cut.text.size() - ellipsis.size())));
  EXPECT_LE(type.width(Face::SansBold, cut.px, cut.text), LogoMaxWidth);
  // Sizes in bytes: a W is one byte, so more than ten letters must be left before the ellipsis.
  EXPECT_GT(cut.text.size(), ellipsis.size() + 10) << "as much of the name as fits";
}

TEST(PartyArtwork, TheHeaderAndThePagesFootNameTheParty) {
  Typesetter type(QV_FONT_DIR);
  const PartyFacts riverwash{"Riverwash 2026", "5\xE2\x80\x93" "7 June 2026", "the old mill"};
  const Canvas demo = MakeBackground(type), ours = MakeBackground(type, riverwash);
  const Canvas demoAgain = MakeBackground(type, PartyFacts{});
  EXPECT_EQ(EncodeTarga(demo), EncodeTarga(demoAgain)) << "the default facts are the demo's";
  // The header differs where the logo and the line under it are; the content band, which
  // every page and overlay is cut from, is the same.
  auto differs = [](const Canvas& a, const Canvas& b, int x0, int y0, int x1, int y1) {
    // The rectangle is half-open: x1 and y1 are not looked at. Nothing is clipped, so it must lie
    // within both canvases. Each index uses its own canvas's width.
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (a.image().pixels()[static_cast<size_t>(y * a.width() + x)] !=
            b.image().pixels()[static_cast<size_t>(y * b.width() + x)])
          return true;
    return false;
  };
  EXPECT_TRUE(differs(demo, ours, 30, 40, 640, 100)) << "the logo";
  EXPECT_TRUE(differs(demo, ours, 190, 112, 640, 130)) << "the dates and place";
  EXPECT_FALSE(differs(demo, ours, 0, BandTop, ScreenWidth, ScreenHeight)) << "the content band";

  const Document page{"A page", {}};
  bool overflow = false;
  // Both pages are drawn on the demo's background, so a difference between them comes from the
  // facts given to MakeReportPage, not from a header already differing underneath.
  const Canvas demoPage = MakeReportPage(demo, type, page, 1, 1, overflow);
  const Canvas ourPage = MakeReportPage(demo, type, page, 1, 1, overflow, riverwash);
  EXPECT_TRUE(differs(demoPage, ourPage, 30, 418, 630, 434)) << "the foot";
  EXPECT_FALSE(differs(demoPage, ourPage, 0, 0, 800, 410)) << "above the foot";
}

// ---- qv-report ----

ReportOptions Options(const fs::path& from, const fs::path& archive) {
  // The qualified name matters: a plain Options here would call this function again without end.
  ReportOptions o = report_files::Options(from, archive);
  o.demoPictures = true;
  return o;
}

TEST(PartyReport, TheFoldersPartyIsInTheArchiveAndItsArtwork) {
  TempDir dir;
  const fs::path from = dir.path / "party", archive = dir.path / "data.tvx";
  Write(from / "party.txt", "\xEF\xBB\xBFname: Riverwash 2026\r\ndates: 5\xE2\x80\x93" "7 June 2026\r\n"
                            "place: the old mill\r\nhost: the mill crew\r\n");
  const std::vector<uint8_t> song = TitledModule();
  Write(from / "music" / "mill.xm", std::string(song.begin(), song.end()));

  Sink sink;
  ReportLog log(sink.file, false);
  const ReportOutcome outcome = MakeReport(Options(from, archive), log);
  const std::vector<std::string> lines = log.lines();
  SCOPED_TRACE(AllLines(lines));
  ASSERT_TRUE(outcome.written);
  // An ignored line is a note, not a refusal, so it does not count here.
  EXPECT_EQ(outcome.refused, 0);
  EXPECT_FALSE(HasLine(lines, "ignored: party.txt")) << "party.txt is part of a report folder";
  EXPECT_TRUE(HasLine(lines, "party.txt: line 4: ignored: \"host\""));
  EXPECT_TRUE(HasLine(lines, "party.txt: Riverwash 2026 Partyreport"));
  EXPECT_TRUE(HasLine(lines, "credits: the demo's, with the music named from music/mill.xm: \"Mill Song\""));

  // Drops whatever may still be mounted, so that Load below reads from the new archive. The folder
  // given next does not exist, so no loose file can stand in for a missing entry.
  FileSystemShutdown();
  ASSERT_TRUE(FileSystemInit(archive.c_str(), "/nonexistent-report-folder/"));
  const std::vector<uint8_t> entry = Load(std::string(PartyFileName));
  // A missing entry would load as empty text, which parses to the demo's facts without a note.
  // Comparing with the Riverwash facts is therefore what shows that the entry is there.
  const PartyFile stored = ParseParty({reinterpret_cast<const char*>(entry.data()), entry.size()});
  EXPECT_EQ(stored.facts, (PartyFacts{"Riverwash 2026", "5\xE2\x80\x93" "7 June 2026", "the old mill"}));
  // Had party.txt been copied as it was, its "host" line would give a note again here.
  EXPECT_TRUE(stored.notes.empty()) << "the stored entry says only the facts";
  {
    Typesetter type(QV_FONT_DIR);
    // Drawn again from the facts read back, so the entry and the artwork in the archive must agree
    // to the byte.
    EXPECT_EQ(Load(BackgroundFile), EncodeTarga(MakeBackground(type, stored.facts)));
  }
  FileSystemShutdown();
}

// The byte 0x98 can only continue a UTF-8 sequence, and here it follows a plain letter, so the
// second text breaks at its first such byte, the one the message names.
TEST(PartyReport, AFolderWithoutAUsablePartyKeepsTheDemosAndNoEntry) {
  struct Case {
    const char* what;
    const char* text;  // null: no party.txt
    const char* said;
  } cases[] = {
      {"no party.txt", nullptr, "credits: the demo's, with the demo's song"},
      {"in no likely encoding", "name: Caf\x98\x98\x98\n", "refused: party.txt: not UTF-8 (line 1 has the byte 0x98)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path from = dir.path / "party", archive = dir.path / "data.tvx";
    // Without a party.txt nothing else here makes the folder, and the report would have no source
    // folder to read.
    fs::create_directories(from);
    if (c.text) Write(from / "party.txt", c.text);
    Sink sink;
    ReportLog log(sink.file, false);
    const ReportOutcome outcome = MakeReport(Options(from, archive), log);
    const std::vector<std::string> lines = log.lines();
    SCOPED_TRACE(AllLines(lines));
    // A refused party.txt does not stop the report: the archive is still made, with the demo's
    // facts.
    ASSERT_TRUE(outcome.written);
    EXPECT_TRUE(HasLine(lines, c.said));
    FileSystemShutdown();
    ASSERT_TRUE(FileSystemInit(archive.c_str(), "/nonexistent-report-folder/"));
    // Load gives the same empty result for a missing entry and an empty one, so either would pass.
    EXPECT_TRUE(Load(std::string(PartyFileName)).empty());
    Typesetter type(QV_FONT_DIR);
    EXPECT_EQ(Load(BackgroundFile), EncodeTarga(MakeBackground(type)));
    FileSystemShutdown();
  }
}

// The four rows are the combinations of title and artist present or empty; with neither, the
// credit falls back to the file's name.
TEST(PartyReport, TheSongsCreditNamesWhatTheModuleSays) {
  struct Case {
    const char* title;
    const char* artist;
    const char* credit;
  } cases[] = {
      {"Mill Song", "Ada", "\"Mill Song\" by Ada"},
      {"Mill Song", "", "\"Mill Song\""},
      {"", "Ada", "a song by Ada"},
      {"", "", "music/mill.it"},
  };
  for (const Case& c : cases) {
    SoundCheck song;
    song.title = c.title;
    song.artist = c.artist;
    EXPECT_EQ(SongCredit(song, "music/mill.it"), c.credit);
  }
  // The rows above set the title by hand; this checks that one is really read out of a module's
  // bytes.
  const SoundCheck check = CheckModule(TitledModule());
  ASSERT_TRUE(check.accepted);
  EXPECT_EQ(check.title, "Mill Song");
}
