// The report and results sections: full-size pages loaded once, stepped with wrap-around,
// each section remembering its own page.
#include "sections/sections.h"

namespace {

template <size_t N>
void LoadPage(std::array<ImagePtr, N>& table, const FileSeries& files, size_t i) {
  table[i] = LoadTarga(SeriesFileName(files, static_cast<int>(i + 1)).c_str());
}

// Moves the index one page in the direction (wrapping around), then covers the target
// with that page. A page that failed to load leaves the target as the shell prepared it.
template <size_t N>
void ShowPage(std::array<ImagePtr, N>& table, int& current, ptc::Surface& target, PageDirection direction) {
  const int n = static_cast<int>(N);
  const int d = direction == PageNext ? 1 : direction == PagePrevious ? -1 : 0;
  int i = current + d;
  if (i < 0) i += n;
  current = i % n;
  if (const ImagePtr& page = table[current]) page->copy(target);
}

}  // namespace

void LoadReportPages(Pages& pages) {
  for (size_t i = 0; i < pages.reportPages.size(); ++i) LoadPage(pages.reportPages, ReportPageFiles, i);
}

void LoadResultsPages(Pages& pages) {
  for (size_t i = 0; i < pages.resultsPages.size(); ++i) LoadPage(pages.resultsPages, ResultsPageFiles, i);
}

static_assert(PageSlotCount ==
              std::tuple_size_v<decltype(Pages::reportPages)> + std::tuple_size_v<decltype(Pages::resultsPages)>);

void LoadPageSlot(Pages& pages, int slot) {
  const auto report = static_cast<int>(pages.reportPages.size());
  if (slot < 0 || slot >= PageSlotCount) return;
  if (slot < report)
    LoadPage(pages.reportPages, ReportPageFiles, static_cast<size_t>(slot));
  else
    LoadPage(pages.resultsPages, ResultsPageFiles, static_cast<size_t>(slot - report));
}

void ShowReportPage(Pages& pages, ptc::Surface& target, PageDirection direction) {
  ShowPage(pages.reportPages, pages.currentReportPage, target, direction);
}

void ShowResultsPage(Pages& pages, ptc::Surface& target, PageDirection direction) {
  ShowPage(pages.resultsPages, pages.currentResultsPage, target, direction);
}
