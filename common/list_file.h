// The line structure the archive's small list files share (pictures.lst, pages.lst): UTF-8
// text, one record a line, LF line ends (a CR before the LF is accepted), a first line that
// names the kind of list and its version, and blank lines and lines starting with '#'
// skipped. Each list reads its own records; this reads the lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Calls record(line) for each record line of text, in order, once the first line has been
// found to be formatLine; record returns "" to go on, or the reason it refuses the list.
// Returns why the list is refused, with its line ("line 3: fewer than six fields"), or ""
// when every record was taken. An empty text is refused ("line 1: empty"), and so is a
// first line other than formatLine (with notFormat as the reason).
template <class Record>
std::string ReadListLines(std::string_view text, std::string_view formatLine, std::string_view notFormat,
                          Record&& record) {
  const auto refusal = [](size_t line, std::string_view reason) {
    return "line " + std::to_string(line) + ": " + std::string(reason);
  };
  if (text.empty()) return refusal(1, "empty");
  size_t lineNumber = 0, start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (lineNumber == 1) {
      if (line != formatLine) return refusal(1, notFormat);
      continue;
    }
    if (line.empty() || line.front() == '#') continue;
    if (std::string why = record(line); !why.empty()) return refusal(lineNumber, why);
  }
  return "";
}
