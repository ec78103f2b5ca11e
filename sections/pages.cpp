// The report and results sections: full-size pages loaded once, stepped with wrap-around,
// each section remembering its own page.
#include <cstdio>

#include "sections/sections.h"

namespace {

template <size_t N>
void LoadPages(std::array<ImagePtr, N>& table, const char* pattern) {
  for (size_t i = 0; i < N; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, pattern, static_cast<int>(i + 1));
    table[i] = LoadTarga(name);
  }
}

// Moves the index one page in the direction (wrapping around), then covers the target
// with that page. A page that failed to load leaves the target as the shell prepared it.
template <size_t N>
void ShowPage(std::array<ImagePtr, N>& table, int& current, ptc::Surface& target,
              int direction) {
  const int n = static_cast<int>(N);
  const int d = direction == PageNext ? 1 : direction == PagePrevious ? -1 : 0;
  int i = current + d;
  if (i < 0) i += n;
  current = i % n;
  if (const ImagePtr& page = table[current]) page->copy(target);
}

}  // namespace

void LoadReportPages(Pages& pages) { LoadPages(pages.reportPages, "page%02d.tga"); }
void LoadResultsPages(Pages& pages) { LoadPages(pages.resultsPages, "compo%02d.tga"); }

void ShowReportPage(Pages& pages, ptc::Surface& target, int direction) {
  ShowPage(pages.reportPages, pages.currentReportPage, target, direction);
}

void ShowResultsPage(Pages& pages, ptc::Surface& target, int direction) {
  ShowPage(pages.resultsPages, pages.currentResultsPage, target, direction);
}
