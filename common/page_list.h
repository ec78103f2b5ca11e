// The page list: how many report and results pages an archive holds, for texts that flow
// onto more pages than the fixed six and three. An archive that carries the entry
// "pages.lst" shows as many pages as it says (page01.tga ... and compo01.tga ..., named as
// sections/file_series.h names them); one without it shows the six report pages and the
// three results pages, as always.
//
// The entry is UTF-8 text with LF line ends (a CR before the LF is accepted). Its first
// line is the format line "quorvia99 page list 1". Every further line that is not empty
// and does not start with '#' is a section and its page count, separated by a tab:
//
//   report   14
//   results  5
//
// A section the list leaves out keeps its fixed count; fields after the second are ignored,
// and so are sections of other names, so that a later version may add some. A count is
// written in decimal digits, 1 to PageListMaxPages; a section named twice, a count that is
// not such a number or a line without a tab refuses the list whole (with the line and the
// reason), never half used.
//
// Limits, far above any real party, so that a hostile list costs a bounded time and
// memory: the list is read only up to PageListMaxBytes (4 KiB) and a section holds at most
// PageListMaxPages pages (999; the pages are loaded one at a time, when shown, so the count
// costs no memory by itself).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/list_file.h"

inline constexpr std::string_view PageListName = "pages.lst";
inline constexpr std::string_view PageListFormatLine = "quorvia99 page list 1";
inline constexpr size_t PageListMaxBytes = 4096;
inline constexpr int PageListMaxPages = 999;

// The pages of the two sections. The defaults are the fixed counts an archive without the
// list has (sections/pages.cpp checks them against the file series).
struct PageCounts {
  int report = 6;
  int results = 3;

  bool operator==(const PageCounts&) const = default;
};

// The counts of a list, or nothing when the text is not a valid list; then *why (when
// given) says which line and why.
inline std::optional<PageCounts> ParsePageList(std::string_view text, std::string* why = nullptr) {
  const auto refuse = [why](std::string reason) -> std::optional<PageCounts> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  if (text.size() > PageListMaxBytes) return refuse("line 1: more than " + std::to_string(PageListMaxBytes) + " bytes");
  PageCounts counts;
  bool reportSeen = false, resultsSeen = false;
  const std::string refused = ReadListLines(
      text, PageListFormatLine, "not a page list of a known version", [&](std::string_view line) -> std::string {
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return "no tab between the section and its count";
        const std::string_view section = line.substr(0, tab);
        std::string_view count = line.substr(tab + 1);
        count = count.substr(0, count.find('\t'));
        bool* seen = section == "report" ? &reportSeen : section == "results" ? &resultsSeen : nullptr;
        if (!seen) return "";  // a section of a later version
        if (*seen) return std::string(section) + " is named a second time";
        *seen = true;
        int value = 0;
        if (count.empty() || count.size() > 3) return "the count is not 1 to 999";
        for (char digit : count) {
          if (digit < '0' || digit > '9') return "the count is not 1 to 999";
          value = value * 10 + (digit - '0');
        }
        if (value < 1 || value > PageListMaxPages) return "the count is not 1 to 999";
        (section == "report" ? counts.report : counts.results) = value;
        return "";
      });
  if (!refused.empty()) return refuse(refused);
  return counts;
}

// The text of a list of these counts, which ParsePageList reads back as they are. Counts
// must be 1 to PageListMaxPages.
inline std::string FormatPageList(const PageCounts& counts) {
  return std::string(PageListFormatLine) + "\nreport\t" + std::to_string(counts.report) + "\nresults\t" +
         std::to_string(counts.results) + "\n";
}
