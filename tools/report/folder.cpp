// The report folder's picture places and its caption files.
#include <unordered_set>

#include "sections/picture_table.h"
#include "tools/report/report.h"

namespace {

// The picture table and the facts table agree on every category's places and letter.
constexpr bool TablesAgree() {
  for (const facts::Category& c : facts::Categories) {
    int places = 0;
    for (const PictureName& p : PictureNames)
      if (p.category == c.number) {
        ++places;
        // A letter of 0 leaves the category's first characters unchecked.
        if (c.letter != 0 && p.name[0] != c.letter) return false;
      }
    if (places != c.places) return false;
  }
  // The loop passes over a picture whose category number the facts lack; the total shows it.
  return facts::TotalPlaces() == PictureCount;
}
static_assert(TablesAgree(), "the picture table and the content's facts disagree");

// The result is a view into s, so it lives no longer than s's characters. Dropping '\r' lets files
// with CRLF line ends parse like the others.
std::string_view Trim(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string_view::npos ? std::string_view() : s.substr(a, b - a + 1);
}

}  // namespace

// Only neighbouring rows are grouped: a category whose rows were split by another's would get two
// folders.
std::vector<PictureFolder> PictureFolders() {
  std::vector<PictureFolder> folders;
  for (int row = 0; row < PictureCount; ++row) {
    const PictureName& p = PictureNames[static_cast<size_t>(row)];
    if (folders.empty() || folders.back().category != p.category)
      folders.push_back({std::string(facts::FindCategory(p.category)->folder), p.category, {}});
    folders.back().rows.push_back(row);
  }
  return folders;
}

size_t CodePoints(std::string_view text) {
  size_t count = 0;
  // UTF-8 continuation bytes (10xxxxxx) are skipped: "é", C3 A9, counts once.
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// The ellipsis counts towards the limit. "red apple tree" at 10 becomes "red apple…"; at 8 the cut
// falls inside "apple", so it goes back to the space and gives "red…".
std::string ShortenCaption(std::string_view text, size_t maxCodePoints) {
  if (CodePoints(text) <= maxCodePoints) return std::string(text);
  if (maxCodePoints == 0) return "";
  static constexpr std::string_view Ellipsis = "\xE2\x80\xA6";
  // The first maxCodePoints - 1 characters, the ellipsis the last.
  size_t keep = 0;
  // keep stops on the first byte of a character, so the cut never splits a UTF-8 sequence.
  for (size_t seen = 0; keep < text.size(); ++keep) {
    if ((static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) continue;
    if (seen++ == maxCodePoints - 1) break;
  }
  std::string_view kept = text.substr(0, keep);
  // Better between two words, unless that would leave out more than half of what fits.
  if (keep < text.size() && text[keep] != ' ' && text[keep] != '\t') {
    const size_t space = kept.find_last_of(" \t");
    if (space != std::string_view::npos && space >= keep / 2) kept = kept.substr(0, space);
  }
  while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t')) kept.remove_suffix(1);
  return std::string(kept).append(Ellipsis);
}

// A file over a limit is refused whole, with no entries; a bad line only adds a problem and the
// rest is still read.
CaptionList ParseCaptions(std::string_view text) {
  CaptionList list;
  if (text.size() > MaxCaptionFileBytes) {
    list.refused = "more than " + std::to_string(MaxCaptionFileBytes >> 20) + " MB, more than a caption file may hold";
    return list;
  }
  // Left in place, the byte order mark would become part of the first file name or hide a leading
  // '#'.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::unordered_set<std::string_view> named;  // views into text
  int number = 0;
  while (!text.empty()) {
    // Checked before a line is taken, so exactly MaxCaptionLines lines pass; blank and '#' lines
    // count too.
    if (number == MaxCaptionLines) {
      list = {};
      list.refused = "more than " + std::to_string(MaxCaptionLines) + " lines, more than a caption file may hold";
      return list;
    }
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    // The first colon splits, so a caption may hold more of them. Without a colon the whole line
    // is the file name and the caption is empty.
    size_t colon = line.find(':');
    std::string_view file = Trim(line.substr(0, colon));
    std::string_view caption = colon == std::string_view::npos ? std::string_view() : Trim(line.substr(colon + 1));
    if (file.empty()) {
      list.problems.push_back("line " + std::to_string(number) + ": no file name before the ':'");
      continue;
    }
    if (!named.insert(file).second) {
      list.problems.push_back("line " + std::to_string(number) + ": " + std::string(file) +
                              " is named a second time; its first line counts");
      continue;
    }
    // Measured before shortening: the entry keeps the full length if the caption was cut,
    // otherwise 0.
    const size_t length = CodePoints(caption);
    list.entries.push_back({std::string(file), ShortenCaption(caption, MaxCaptionCodePoints), number,
                            length > MaxCaptionCodePoints ? length : 0});
  }
  return list;
}
