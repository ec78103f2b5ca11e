// The report and results sections: as many pages as the archive's page list says (six and
// three without one), stepped with wrap-around, each section remembering its own page. A
// page is loaded when it is shown or, in idle time, when it is a neighbour of the page
// shown; a section holds at most PagesHeld of them.
#include <algorithm>
#include <cstdio>

#include "sections/sections.h"

static_assert(PageCounts{}.report == ReportPageFiles.count && PageCounts{}.results == ResultsPageFiles.count,
              "an archive without a page list has the fixed pages");

namespace {

int Wrap(int i, int n) { return n <= 0 ? 0 : ((i % n) + n) % n; }

// Whether page i is the current page or one step from it.
bool InWindow(const PageSection& section, int i) {
  const int n = section.count;
  return i == section.current || i == Wrap(section.current + 1, n) || i == Wrap(section.current - 1, n);
}

// Drops the held pages that are no longer the current page or a neighbour of it.
void DropFarPages(PageSection& section) {
  for (int i = 0; i < section.count; ++i)
    if (section.pages[static_cast<size_t>(i)] && !InWindow(section, i)) section.pages[static_cast<size_t>(i)].reset();
}

// Loads page i unless it is held; false when it cannot be (missing or damaged: it is not
// tried again ahead of time, only when it is shown).
bool LoadPageOf(const ContentSource& source, PageSection& section, int i) {
  ImagePtr& page = section.pages[static_cast<size_t>(i)];
  if (!page) page = LoadTarga(source, SeriesFileName(*section.files, i + 1).c_str());
  section.failed[static_cast<size_t>(i)] = !page;
  return page != nullptr;
}

// Moves the index one page in the direction (wrapping around) and drops the pages that are
// no longer its neighbours.
void StepPage(PageSection& section, PageDirection direction) {
  const int d = direction == PageNext ? 1 : direction == PagePrevious ? -1 : 0;
  section.current = Wrap(section.current + d, section.count);
  DropFarPages(section);
}

void PreparePage(const ContentSource& source, PageSection& section) {
  if (section.count > 0) LoadPageOf(source, section, section.current);
}

// Covers the target with the current page when it is held, and the list's problem over its
// top as the gallery draws its own. A page that failed to load leaves the target as the
// shell prepared it.
void DrawPage(const PageSection& section, const std::string& listProblem, ptc::Surface& target) {
  if (section.count > 0) {
    if (const ImagePtr& page = section.pages[static_cast<size_t>(section.current)]) page->copy(target);
  }
  if (!listProblem.empty()) {
    const int margin = 8;
    ptc::DrawShadowedText(target, margin, ListProblemTop,
                          FitText(listProblem, ListProblemSize, target.width() - 2 * margin), ListProblemSize,
                          0xffd040);
  }
}

// Loads one page of the section's window that is not held and has not failed: the
// current one, then the next, then the previous. False when there is none.
// The pages of the section's window that are neither held nor failed: the current one,
// then the next, then the previous.
std::vector<int> WantedAhead(const PageSection& section) {
  std::vector<int> wanted;
  if (section.count == 0) return wanted;
  for (int step : {0, 1, -1}) {
    const int i = Wrap(section.current + step, section.count);
    if (section.pages[static_cast<size_t>(i)] || section.failed[static_cast<size_t>(i)]) continue;
    if (std::find(wanted.begin(), wanted.end(), i) == wanted.end()) wanted.push_back(i);
  }
  return wanted;
}

bool LoadOneAhead(const ContentSource& source, PageSection& section, const FileReady& ready) {
  for (int i : WantedAhead(section)) {
    if (ready && !ready(SeriesFileName(*section.files, i + 1))) continue;
    LoadPageOf(source, section, i);
    return true;
  }
  return false;
}

}  // namespace

PageSection::PageSection(const FileSeries& series, int pageCount) : files(&series) { SetPageCount(*this, pageCount); }

void SetPageCount(PageSection& section, int count) {
  section.count = count;
  section.current = 0;
  section.pages.clear();
  section.pages.resize(static_cast<size_t>(count));
  section.failed.assign(static_cast<size_t>(count), false);
}

bool LoadPageList(Pages& pages) {
  pages.listProblem.clear();
  SetPageCount(pages.report, ReportPageFiles.count);
  SetPageCount(pages.results, ResultsPageFiles.count);
  const LoadResult loaded = pages.source->Load(PageListName, PageListMaxBytes);
  const LoadedFile& file = loaded.file;
  const LoadFailure failure = loaded.failure;
  std::string problem;
  if (!file) {
    if (failure == LoadFailure::Missing) return false;
    problem = failure == LoadFailure::TooLarge ? std::string(PageListName) + " is too large: more than " +
                                                     std::to_string(PageListMaxBytes) + " bytes"
              : failure == LoadFailure::Damaged ? std::string(PageListName) + " is damaged: its data cannot be read"
                                                : std::string(PageListName) + " cannot be read: " + loaded.reason;
  } else {
    std::string why;
    const std::optional<PageCounts> counts =
        ParsePageList({reinterpret_cast<const char*>(file.data.get()), file.size}, &why);
    if (counts) {
      SetPageCount(pages.report, counts->report);
      SetPageCount(pages.results, counts->results);
      return true;
    }
    problem = std::string(PageListName) + " is damaged: " + why;
  }
  std::fprintf(stderr, "%s; the report shows its first %d pages and the results their first %d\n", problem.c_str(),
               ReportPageFiles.count, ResultsPageFiles.count);
  pages.listProblem = std::move(problem);
  return false;
}

void ShowReportPage(Pages& pages, ptc::Surface& target, PageDirection direction) {
  StepPage(pages.report, direction);
  PrepareReportPage(pages);
  DrawReportPage(pages, target);
}

void ShowResultsPage(Pages& pages, ptc::Surface& target, PageDirection direction) {
  StepPage(pages.results, direction);
  PrepareResultsPage(pages);
  DrawResultsPage(pages, target);
}

void PrepareReportPage(Pages& pages) { PreparePage(*pages.source, pages.report); }

void PrepareResultsPage(Pages& pages) { PreparePage(*pages.source, pages.results); }

void DrawReportPage(const Pages& pages, ptc::Surface& target) { DrawPage(pages.report, pages.listProblem, target); }

void DrawResultsPage(const Pages& pages, ptc::Surface& target) { DrawPage(pages.results, pages.listProblem, target); }

void StepReportPage(Pages& pages, PageDirection direction) { StepPage(pages.report, direction); }

void StepResultsPage(Pages& pages, PageDirection direction) { StepPage(pages.results, direction); }

bool LoadPageAhead(Pages& pages, const FileReady& ready) {
  return LoadOneAhead(*pages.source, pages.report, ready) || LoadOneAhead(*pages.source, pages.results, ready);
}

std::vector<std::string> PagesAhead(const Pages& pages) {
  std::vector<std::string> names;
  for (const PageSection* section : {&pages.report, &pages.results})
    for (int i : WantedAhead(*section)) names.push_back(SeriesFileName(*section->files, i + 1));
  return names;
}

int HeldPageCount(const PageSection& section) {
  int held = 0;
  for (const ImagePtr& page : section.pages) held += page != nullptr;
  return held;
}
