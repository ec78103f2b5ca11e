// The faces of the run-time text qv-report writes: every character of every caption covered,
// each caption shaped with them as with the whole fonts, small; only the faces a party's
// captions need; none for the fixed table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "common/utf8.h"
#include "display/display.h"
#include "canvas/shaping.h"
#include "tests/content/temp_dir.h"
#include "tests/display/text_fonts.h"
#include "tests/imaging/pictures.h"
#include "tests/report/report_files.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;

namespace {

using report_files::AllLines;
using report_files::HasLine;
using report_files::Sink;
using report_files::Write;

// A party folder with one small photo per caption.
void WritePhotos(const fs::path& from, const std::vector<std::string>& captions) {
  std::string list;
  for (size_t i = 0; i < captions.size(); ++i) {
    const std::string name = "photo" + std::to_string(i) + ".jpg";
    pictures::JpegOptions o;
    o.quality = 85;
    Write(from / "photos" / name, pictures::EncodeJpeg(pictures::MakePhoto(320, 240, static_cast<uint32_t>(i + 1)), o));
    // One line per photo, such as "photo0.jpg: Café". The line break ends the caption, so a
    // caption holding one would spill into a line of its own.
    list += name + ": " + captions[i] + "\n";
  }
  Write(from / "photos" / "captions.txt", list);
}

// The archive's faces, in order.
std::vector<std::vector<uint8_t>> ArchiveFaces(const fs::path& archive) {
  std::vector<std::vector<uint8_t>> faces;
  // The file system is one shared state, so whatever an earlier call mounted is closed before this
  // archive is opened. The folder given beside the archive does not exist, so no loose file can
  // stand in for a missing entry.
  FileSystemShutdown();
  EXPECT_TRUE(FileSystemInit(archive.c_str(), "/nonexistent-report-folder/"));
  // Entries are numbered from 1 and the first missing number ends the list; a gap in the numbering
  // would hide the faces after it.
  for (int n = 1; n <= ptc::TextFaceEntryMax; ++n) {
    const LoadedFile file = FileLoad(ptc::TextFaceEntryName(n).c_str());
    if (!file) break;
    // The bytes are copied because the loaded file goes out of scope at the end of each round.
    faces.emplace_back(file.data.get(), file.data.get() + file.size);
  }
  FileSystemShutdown();
  return faces;
}

// Makes the archive and returns the log's lines. A failed run is reported here with its log but
// does not stop the caller, whose own checks then fail as well.
std::vector<std::string> Made(const fs::path& from, const fs::path& archive, bool fixedTable = false) {
  Sink sink;
  ReportLog log(sink.file, false);
  ReportOptions options = report_files::Options(from, archive);
  options.fixedTable = fixedTable;
  const ReportOutcome outcome = MakeReport(options, log);
  EXPECT_TRUE(outcome.written) << AllLines(log.lines());
  return log.lines();
}

// The zero-width joiner and the variation selectors steer how their neighbours are shaped and need
// no glyph of their own, so the coverage check passes over them.
bool Ignorable(uint32_t c) { return c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F); }

TEST(TextFaces, TheArchiveCarriesFacesForEveryCaptionsCharacters) {
  TempDir dir;
  const fs::path from = dir.path / "party", archive = dir.path / "data.tvx";
  std::vector<std::string> captions;
  for (const text_fonts::Sample& sample : text_fonts::Samples()) captions.push_back(sample.text);
  WritePhotos(from, captions);
  const std::vector<std::string> lines = Made(from, archive);
  SCOPED_TRACE(AllLines(lines));
  // The comma after the first name makes this fail unless a second face is listed behind it.
  EXPECT_TRUE(HasLine(lines, "the captions' faces: DejaVuSans, "));
  EXPECT_FALSE(HasLine(lines, "drawn as boxes"));

  const std::vector<std::vector<uint8_t>> faces = ArchiveFaces(archive);
  ASSERT_GE(faces.size(), 4u) << "DejaVu Sans, Devanagari, CJK and emoji at least";
  size_t total = 0;
  // Both shapers use the same hinting; otherwise the advances could differ for a reason that has
  // nothing to do with the cut-down faces.
  ptc::TextShaper subset(ptc::TextShaper::Hinting::Light), whole(ptc::TextShaper::Hinting::Light);
  std::vector<int> subsetOrder, wholeOrder;
  for (const std::vector<uint8_t>& face : faces) {
    total += face.size();
    subsetOrder.push_back(subset.addBytes(face));
    EXPECT_GE(subsetOrder.back(), 0) << "a face that opens";
  }
  EXPECT_LT(total, size_t{400} << 10) << "tens of kilobytes, not the whole fonts";
  for (const text_fonts::FontFile& file : text_fonts::Files()) wholeOrder.push_back(whole.addFile(file.path, file.index));

  for (const text_fonts::Sample& sample : text_fonts::Samples()) {
    SCOPED_TRACE(sample.script);
    // The loop advances by the decoded length, so a length of 0 would never end it; the assertion
    // inside stops the test instead.
    for (size_t i = 0; i < sample.text.size();) {
      const Utf8Char c = DecodeUtf8(sample.text, i);
      ASSERT_GT(c.length, 0u);
      i += c.length;
      if (Ignorable(c.code)) continue;
      bool covered = false;
      for (int face : subsetOrder) covered |= subset.covers(face, c.code);
      EXPECT_TRUE(covered) << "U+" << std::hex << c.code;
    }
    // Shaped with the cut-down faces as with the whole fonts: the same clusters and
    // advances (joined forms, ligatures and emoji sequences kept), and no .notdef.
    const ptc::TextShaper::Line cut = subset.shape(sample.text, 40, subsetOrder, ptc::TextShaper::Direction::LeftToRight);
    const ptc::TextShaper::Line full = whole.shape(sample.text, 40, wholeOrder, ptc::TextShaper::Direction::LeftToRight);
    // Must be fatal: the loop below indexes both glyph lists with one counter.
    ASSERT_EQ(cut.glyphs.size(), full.glyphs.size());
    for (size_t k = 0; k < cut.glyphs.size(); ++k) {
      // Glyph 0 is .notdef in any font. The ids are not compared between the two lines, since a
      // cut-down font may number its glyphs differently.
      EXPECT_NE(cut.glyphs[k].id, 0u) << "a .notdef at byte " << cut.glyphs[k].cluster;
      EXPECT_EQ(cut.glyphs[k].cluster, full.glyphs[k].cluster);
      EXPECT_EQ(cut.glyphs[k].advance, full.glyphs[k].advance) << "at byte " << cut.glyphs[k].cluster;
    }
    EXPECT_EQ(cut.cuts, full.cuts);
  }
}

TEST(TextFaces, APartyGetsOnlyTheFacesItsCaptionsNeed) {
  const struct {
    const char* what;
    std::vector<std::string> captions;
    bool fixedTable;
    size_t faces;
  } cases[] = {
      {"Latin, Greek and Cyrillic: DejaVu Sans alone", {"Caf\xC3\xA9", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7", "\xD0\x9C\xD0\xB8\xD1\x80"}, false, 1},
      {"and Chinese: the CJK face too", {"Caf\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87"}, false, 2},
      {"the fixed table draws its captions into the pictures", {"\xE4\xB8\xAD\xE6\x96\x87"}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so photos and captions of the case before cannot add to the
    // faces needed.
    TempDir dir;
    const fs::path from = dir.path / "party", archive = dir.path / "data.tvx";
    WritePhotos(from, c.captions);
    Made(from, archive, c.fixedTable);
    EXPECT_EQ(ArchiveFaces(archive).size(), c.faces);
  }
}

}  // namespace
