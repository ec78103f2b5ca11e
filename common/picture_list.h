// The picture list: an archive's own list of its gallery pictures, for a gallery of any
// size. An archive that carries the entry "pictures.lst" is shown from it (any number of
// pictures per category, in the list's order, captions drawn by the program); one without
// it is shown from the built-in list of sections/picture_table.h (the fixed table's 78
// rows), as always.
//
// The entry is UTF-8 text with LF line ends (a CR before the LF is accepted). Its first
// line is the format line "quorvia99 picture list 1". Every further line that is not empty
// and does not start with '#' is one picture, six fields separated by tabs:
//
//   category  picture  full view  date  source  caption
//
//   category   1 for the party's photos, 2 to 5 for the hidden categories
//   picture    the archive entry drawn in the gallery (a JPEG whose size fits the gallery
//              area for its width, whole, aspect kept; no caption burned in)
//   full view  the archive entry of the large copy for the full view, or empty
//   date       the capture date as "YYYY-MM-DD HH:MM:SS" (or a prefix of it), or empty
//   source     the file name the picture came from, or empty
//   caption    free text, or empty
//
// and, optional (a list of six fields a line reads as before, and a reader of six fields
// ignores these):
//
//   original       the archive entry (or file) of the photo's original file, or empty
//   original size  "WIDTHxHEIGHT" when the original is a JPEG stored upright with more pixels
//                  than the full view's copy, whose own pixels the full view may zoom into
//
// A seventh field that is not an entry name, or an eighth that is not such a size, is read
// as empty (never a refusal), as a reader of six fields reads them.
// Fields after the eighth are ignored, so a later version may add some. Entry names follow
// the archive's rule: not empty, no slash, no backslash, no control character. A list that
// breaks these rules is refused whole (with the line and the reason), never half used.
//
// Limits, far above any real party, so that a hostile list costs a bounded time and
// memory: the list is read only up to PictureListMaxBytes (32 MiB, checked before and
// while it is inflated), holds at most PictureListMaxRows pictures (100,000; one more is
// a refusal), and a caption keeps at most CaptionMaxCodePoints code points (1,000): a
// longer one is cut at a code point boundary and ends with "…" (the writer cuts the same
// way, so a list reads back as it was written).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "common/content_facts.h"
#include "common/list_file.h"

inline constexpr std::string_view PictureListName = "pictures.lst";

// An archive made to the fixed table may still carry a large copy of a picture for the
// full view: the entry of that name with this prefix ("full-arrival-at-the-hall.jpg").
inline constexpr std::string_view FixedTableFullViewPrefix = "full-";
inline std::string FixedTableFullViewName(std::string_view picture) {
  return std::string(FixedTableFullViewPrefix) + std::string(picture);
}
inline constexpr std::string_view PictureListFormatLine = "quorvia99 picture list 1";

inline constexpr size_t PictureListMaxBytes = size_t{32} << 20;
inline constexpr size_t PictureListMaxRows = 100'000;
inline constexpr size_t CaptionMaxCodePoints = 1'000;
inline constexpr std::string_view CaptionCutMark = "\u2026";  // "…"

// Where the gallery draws a picture on its 800x450 content surface.
enum class PicturePlacement : unsigned char {
  // Whole, its aspect kept, centred in the band above its caption lines, at its own size
  // when it fits: every picture of a list.
  Band,
  // Filling the fixed area for its stored width (facts::PictureAreaFor): the built-in rows.
  AreaForWidth,
};

// One gallery picture's facts: what a list line says, and what the built-in rows differ in
// (a list's rows keep the defaults; the format carries neither).
struct ListedPicture {
  int category = 1;
  std::string picture;
  std::string fullView;
  std::string date;
  std::string source;
  std::string caption;
  std::string original = {};
  int originalWidth = 0, originalHeight = 0;  // 0: the original is not for zooming into
  PicturePlacement placement = PicturePlacement::Band;
  bool captionInPixels = false;  // the picture carries its caption strip: the gallery draws none

  bool operator==(const ListedPicture&) const = default;
};

// The facts of a picture that its caption lines show after the caption, each kept whole
// where the caption is cut: today its date. The gallery's and the full view's lines end
// with them, and qv-report's faces are cut down to their characters too, so that a fact a
// list comes to carry is shown by adding it here.
inline std::string ShownFacts(const ListedPicture& picture) { return picture.date; }

namespace picture_list_detail {

// The archive's entry-name rule (archive/archive.h).
inline bool IsEntryName(std::string_view name) { return IsSafeEntryName(name); }

// "4000x3000" into its two numbers, each 1 to 65535 (a JPEG's most); false for anything else.
inline bool ParseSize(std::string_view text, int* width, int* height) {
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  auto number = [](std::string_view digits, int* out) {
    if (digits.empty() || digits.size() > 5) return false;
    int value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    *out = value;
    return value >= 1 && value <= 65535;
  };
  return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

// Tabs, line ends and other control characters would break the line structure: a text
// field holds none of them (they become spaces on writing).
inline std::string CleanField(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = ' ';
  }
  return out;
}

// Where the code point after `from` starts: past its continuation bytes (a stray
// continuation byte or a broken sequence counts as one code point of its own).
inline size_t NextCodePoint(std::string_view text, size_t from) {
  ++from;
  int continuation = 0;
  const auto lead = static_cast<unsigned char>(text[from - 1]);
  if (lead >= 0xc0) continuation = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : 1;
  while (continuation-- > 0 && from < text.size() && (static_cast<unsigned char>(text[from]) & 0xc0) == 0x80) ++from;
  return from;
}

inline std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

inline bool IsDate(std::string_view date) {
  // "YYYY-MM-DD HH:MM:SS" or any prefix of it that ends after a field.
  static constexpr std::string_view Shape = "0000-00-00 00:00:00";
  if (date.empty()) return true;
  if (date.size() > Shape.size()) return false;
  for (size_t i = 0; i < date.size(); ++i) {
    const bool digit = date[i] >= '0' && date[i] <= '9';
    if (Shape[i] == '0' ? !digit : date[i] != Shape[i]) return false;
  }
  if (date.size() != 4 && date.size() != 7 && date.size() != 10 && date.size() != 13 && date.size() != 16 &&
      date.size() != 19)
    return false;
  // Month, day, hour, minute and second, where present, within their ranges.
  struct Field {
    size_t at;
    int low, high;
  };
  static constexpr Field Fields[] = {{5, 1, 12}, {8, 1, 31}, {11, 0, 23}, {14, 0, 59}, {17, 0, 59}};
  for (const Field& field : Fields) {
    if (date.size() < field.at + 2) break;
    const int value = (date[field.at] - '0') * 10 + (date[field.at + 1] - '0');
    if (value < field.low || value > field.high) return false;
  }
  return true;
}

}  // namespace picture_list_detail

// A caption within CaptionMaxCodePoints: as it is when it fits, else its first code points
// and "…", together CaptionMaxCodePoints long. The cost follows the part kept, not the text.
inline std::string LimitCaption(std::string_view caption) {
  size_t end = 0, points = 0;
  size_t cut = 0;  // where the text is cut when it does not fit
  while (end < caption.size()) {
    if (points == CaptionMaxCodePoints - 1) cut = end;
    if (points == CaptionMaxCodePoints) return std::string(caption.substr(0, cut)) + std::string(CaptionCutMark);
    end = picture_list_detail::NextCodePoint(caption, end);
    ++points;
  }
  return std::string(caption);
}

// The pictures of a list in its order, or nothing when the text is not a valid list; then
// *why (when given) says which line and why.
inline std::optional<std::vector<ListedPicture>> ParsePictureList(std::string_view text, std::string* why = nullptr) {
  using namespace picture_list_detail;
  std::vector<ListedPicture> pictures;
  const std::string refused = ReadListLines(
      text, PictureListFormatLine, "not a picture list of a known version", [&](std::string_view line) -> std::string {
        if (pictures.size() == PictureListMaxRows)
          return "more than " + std::to_string(PictureListMaxRows) + " pictures";
        const std::vector<std::string_view> fields = SplitTabs(line);
        if (fields.size() < 6) return "fewer than six fields";
        ListedPicture picture;
        constexpr char last = static_cast<char>('0' + facts::Categories.size());
        if (fields[0].size() != 1 || fields[0][0] < '1' || fields[0][0] > last)
          return "category is not 1 to " + std::string(1, last);
        picture.category = fields[0][0] - '0';
        if (!IsEntryName(fields[1])) return "picture is not an entry name";
        if (!fields[2].empty() && !IsEntryName(fields[2])) return "full view is not an entry name";
        if (!IsDate(fields[3])) return "date is not YYYY-MM-DD HH:MM:SS";
        picture.picture = fields[1];
        picture.fullView = fields[2];
        picture.date = fields[3];
        picture.source = CleanField(fields[4]);
        picture.caption = CleanField(LimitCaption(fields[5]));
        // The optional fields are read only when they are what they say, so that a list of an
        // earlier writer with other fields there reads as it always did.
        if (fields.size() > 6 && IsEntryName(fields[6])) {
          picture.original = fields[6];
          if (fields.size() > 7 && !ParseSize(fields[7], &picture.originalWidth, &picture.originalHeight))
            picture.originalWidth = picture.originalHeight = 0;
        }
        pictures.push_back(std::move(picture));
        return "";
      });
  if (!refused.empty()) {
    if (why) *why = refused;
    return std::nullopt;
  }
  return pictures;
}

// The text of a list of these pictures, which ParsePictureList reads back as they are
// (control characters in source and caption become spaces, a long caption is cut as
// LimitCaption cuts it). Names must be entry names.
inline std::string FormatPictureList(const std::vector<ListedPicture>& pictures) {
  using namespace picture_list_detail;
  std::string text(PictureListFormatLine);
  text += '\n';
  for (const ListedPicture& picture : pictures) {
    text += static_cast<char>('0' + picture.category);
    for (std::string_view field :
         {std::string_view(picture.picture), std::string_view(picture.fullView), std::string_view(picture.date)}) {
      text += '\t';
      text += CleanField(field);
    }
    text += '\t';
    text += CleanField(picture.source);
    text += '\t';
    text += CleanField(LimitCaption(picture.caption));
    // The original's fields only where there is one, so a list without reads as before.
    if (!picture.original.empty()) {
      text += '\t';
      text += CleanField(picture.original);
      text += '\t';
      if (picture.originalWidth > 0 && picture.originalHeight > 0)
        text += std::to_string(picture.originalWidth) + "x" + std::to_string(picture.originalHeight);
    }
    text += '\n';
  }
  return text;
}
