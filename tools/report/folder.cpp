// The report folder's picture places and its caption files.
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
        // A category whose letter is 0 has only its count checked.
        if (c.letter != 0 && p.name[0] != c.letter) return false;
      }
    if (places != c.places) return false;
  }
  // The loops above pass over a row whose category the facts don't list; only the totals can
  // expose it.
  return facts::TotalPlaces() == PictureCount;
}
static_assert(TablesAgree(), "the picture table and the content's facts disagree");

// The result is a view into s, valid only while that text lives. Stripping '\r' lets files with
// CRLF line ends parse alike.
std::string_view Trim(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string_view::npos ? std::string_view() : s.substr(a, b - a + 1);
}

}  // namespace

std::vector<PictureFolder> PictureFolders() {
  std::vector<PictureFolder> folders;
  for (int row = 0; row < PictureCount; ++row) {
    const PictureName& p = PictureNames[static_cast<size_t>(row)];
    // Only neighbouring rows are grouped, so the table must keep a category's rows together:
    // categories 1, 1, 2 give rows {0, 1} and {2}.
    if (folders.empty() || folders.back().category != p.category)
      folders.push_back({std::string(facts::FindCategory(p.category)->folder), p.category, {}});
    folders.back().rows.push_back(row);
  }
  return folders;
}

CaptionList ParseCaptions(std::string_view text) {
  CaptionList list;
  // A UTF-8 byte order mark would otherwise stick to the first file name or hide a leading '#'.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // On a last line without '\n', npos + 1 would wrap to 0 and the loop would never end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    size_t colon = line.find(':');
    std::string_view file = Trim(line.substr(0, colon));
    // Only the first colon splits: "a.jpg: Noon: harbour" gives "Noon: harbour". Without a colon
    // the whole line is the file name and the caption stays empty.
    std::string_view caption = colon == std::string_view::npos ? std::string_view() : Trim(line.substr(colon + 1));
    if (file.empty()) {
      list.problems.push_back("line " + std::to_string(number) + ": no file name before the ':'");
      continue;
    }
    bool repeated = false;
    for (const CaptionEntry& e : list.entries) repeated |= e.file == file;
    if (repeated) {
      list.problems.push_back("line " + std::to_string(number) + ": " + std::string(file) +
                              " is named a second time; its first line counts");
      continue;
    }
    list.entries.push_back({std::string(file), std::string(caption), number});
  }
  return list;
}
