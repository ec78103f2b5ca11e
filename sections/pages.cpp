// The report and results sections: full-size pages loaded once, stepped with wrap-around,
// each section remembering its own page.
#include <cstdio>

#include "sections/sections.h"

namespace {

template <size_t N>
void LoadPage(std::array<ImagePtr, N>& table, const char* pattern, size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, pattern, static_cast<int>(i + 1));
  table[i] = LoadTarga(name);
}

constexpr const char* ReportPattern = "page%02d.tga";
constexpr const char* ResultsPattern = "compo%02d.tga";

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

void LoadReportPages(Pages& pages) {
  for (size_t i = 0; i < pages.reportPages.size(); ++i) LoadPage(pages.reportPages, ReportPattern, i);
}

void LoadResultsPages(Pages& pages) {
  for (size_t i = 0; i < pages.resultsPages.size(); ++i) LoadPage(pages.resultsPages, ResultsPattern, i);
}

static_assert(PageSlotCount == std::tuple_size_v<decltype(Pages::reportPages)> +
                                 std::tuple_size_v<decltype(Pages::resultsPages)>);

void LoadPageSlot(Pages& pages, int slot) {
  const auto report = static_cast<int>(pages.reportPages.size());
  if (slot < 0 || slot >= PageSlotCount) return;
  if (slot < report)
    LoadPage(pages.reportPages, ReportPattern, static_cast<size_t>(slot));
  else
    LoadPage(pages.resultsPages, ResultsPattern, static_cast<size_t>(slot - report));
}

void ShowReportPage(Pages& pages, ptc::Surface& target, int direction) {
  ShowPage(pages.reportPages, pages.currentReportPage, target, direction);
}

void ShowResultsPage(Pages& pages, ptc::Surface& target, int direction) {
  ShowPage(pages.resultsPages, pages.currentResultsPage, target, direction);
}
