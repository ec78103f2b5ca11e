// The numbered files of the sections: the report and results pages and the unlock samples
// of the hidden words. One place for the program and the demo-content generator, so that
// adding a page is one edit and the names in the archive always match.
#pragma once

#include <cstdio>
#include <string>

// Files named stem, two-digit number from 01, extension: "page01.tga" to "page06.tga".
struct FileSeries {
  const char* stem;
  const char* extension;
  int count;
};

inline constexpr FileSeries ReportPageFiles{"page", ".tga", 6};
inline constexpr FileSeries ResultsPageFiles{"compo", ".tga", 3};
// The hidden words' samples, in the order of their table: sample 0 is the first file.
inline constexpr FileSeries UnlockSampleFiles{"s", ".dat", 4};

// The name of file `number` (from 1) of a series, with the series' extension or another
// one: SeriesFileName(ReportPageFiles, 2) is "page02.tga".
inline std::string SeriesFileName(const FileSeries& series, int number, const char* extension = nullptr) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", number);
  return std::string(series.stem) + digits + (extension ? extension : series.extension);
}
