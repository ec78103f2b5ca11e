// Places: where the visitor is (PlaceOf), its address (PlaceAddress, ParsePlace), going
// there (GoToPlace) and the history's step between two places. The address's form lives
// here alone; the platform carries it as opaque text.
#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "app/app.h"

namespace {

// The address's name of each section, the instructions first (the start has no name).
constexpr std::array<std::string_view, ButtonSectionCount + 1> SectionNames{
    {"", "gallery", "results", "report", "export", "credits"}};
static_assert(SectionPictures == 0 && SectionCredits == 4, "the names follow the section values");

// A place no address names, for one that names none.
constexpr Place NoPlace{SectionInstructions - 1};

std::string_view NameOf(int section) { return SectionNames[section + 1]; }

// How many pages a section has (0: none): as many as the archive's page list says.
int PageCount(const Report& report, int section) {
  if (section == SectionReport) return report.pages.report.count;
  if (section == SectionResults) return report.pages.results.count;
  return 0;
}

// How many rows before `row` are visible, and how many are visible in all.
int VisibleRank(const Gallery& gallery, int row) {
  int rank = 0;
  for (int r = 0; r < row; ++r) rank += IsPictureVisible(gallery, r);
  return rank;
}

int VisibleCount(const Gallery& gallery) {
  return VisibleRank(gallery, static_cast<int>(gallery.table.size()));
}

// The row of the n-th visible picture (from 1), or -1.
int VisibleRow(const Gallery& gallery, int n) {
  for (int row = 0; row < static_cast<int>(gallery.table.size()); ++row)
    if (IsPictureVisible(gallery, row) && --n == 0) return row;
  return -1;
}

// A number of the address: decimal digits without a leading zero, at least 1.
std::optional<int> ParseNumber(std::string_view text) {
  if (text.empty() || text.size() > 9 || text.front() == '0') return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> SplitParts(std::string_view address) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t slash = address.find('/', start);
    parts.push_back(address.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// The viewer modes closed and the slideshow stopped, the gallery on the picture they showed.
void LeaveViewer(Report& report) {
  Viewer& viewer = report.viewer;
  if (viewer.view.open) report.gallery.currentPicture = viewer.view.row;
  viewer.overview.open = false;
  viewer.view.open = false;
  viewer.pictures = FullPictures{};
  viewer.slideshow = false;
  viewer.openedByTap = false;
}

}  // namespace

Place PlaceOf(const Report& report) {
  Place place;
  place.section = report.menu.section;
  if (place.section == SectionReport) place.page = report.pages.report.current + 1;
  if (place.section == SectionResults) place.page = report.pages.results.current + 1;
  if (place.section != SectionPictures) return place;
  const Gallery& gallery = report.gallery;
  const Viewer& viewer = report.viewer;
  const int row = viewer.view.open ? viewer.view.row : gallery.currentPicture;
  if (row >= 0 && row < static_cast<int>(gallery.table.size()) && IsPictureVisible(gallery, row))
    place.picture = VisibleRank(gallery, row) + 1;
  place.full = viewer.view.open;
  place.overview = viewer.overview.open;
  return place;
}

std::string PlaceAddress(const Place& place) {
  if (place.section < SectionInstructions || place.section > SectionCredits) return {};
  std::string address(NameOf(place.section));
  const int number = place.section == SectionPictures ? place.picture : place.page;
  if (number > 0) address += "/" + std::to_string(number);
  if (place.full) address += "/full";
  if (place.overview) address += "/overview";
  return address;
}

std::optional<Place> ParsePlace(std::string_view address) {
  if (address.empty() || address == "instructions") return Place{};
  const std::vector<std::string_view> parts = SplitParts(address);
  Place place;
  const auto named = std::find(SectionNames.begin() + 1, SectionNames.end(), parts[0]);
  if (named == SectionNames.end()) return std::nullopt;
  place.section = static_cast<int>(named - SectionNames.begin()) - 1;
  size_t next = 1;
  const bool numbered =
      place.section == SectionPictures || place.section == SectionReport || place.section == SectionResults;
  if (numbered && next < parts.size()) {
    const std::optional<int> number = ParseNumber(parts[next++]);
    if (!number) return std::nullopt;
    (place.section == SectionPictures ? place.picture : place.page) = *number;
    // The viewer modes open over a picture named, in the order they open.
    if (place.section == SectionPictures && next < parts.size() && parts[next] == "full") {
      place.full = true;
      ++next;
    }
    if (place.section == SectionPictures && next < parts.size() && parts[next] == "overview") {
      place.overview = true;
      ++next;
    }
  }
  if (next != parts.size()) return std::nullopt;
  return place;
}

bool HasPlace(const Report& report, const Place& place) {
  if (place.section < SectionInstructions || place.section > SectionCredits) return false;
  if (place.page < 0 || place.page > PageCount(report, place.section)) return false;
  if (place.section != SectionPictures) return place.picture == 0 && !place.full && !place.overview;
  if (place.picture < 0 || place.picture > VisibleCount(report.gallery)) return false;
  return place.picture > 0 || (!place.full && !place.overview);
}

bool GoToPlace(Report& report, Requests& requests, const Place& place, int screenWidth, int screenHeight,
               ViewerClock::time_point now) {
  const bool found = HasPlace(report, place);
  const Place to = found ? place : Place{};
  Menu& menu = report.menu;
  // The frame shows the place's section whole.
  menu.bandBlank = false;
  // Where it is already: nothing closes (a zoom stays), the frame is drawn again.
  if (PlaceOf(report) == to || (to.section == menu.section && to.page == 0 && to.picture == 0 && !to.full &&
                                !to.overview && !ShowsScreen(report)))
    return found;
  // Out of viewer modes onto the picture they show: left one by one as Escape leaves them,
  // so that the full view under the overview comes back as it was (its zoom kept).
  const Place here = PlaceOf(report);
  if (here.section == SectionPictures && to.section == SectionPictures && to.picture == here.picture &&
      to.full <= here.full && to.overview <= here.overview) {
    for (int mode = 0; mode < 2 && PlaceOf(report) != to && ShowsScreen(report); ++mode)
      HandleInput(report, ptc::KeyEscape, screenWidth, screenHeight, now);
    if (PlaceOf(report) == to) return found;
  }
  LeaveViewer(report);
  if (to.section == SectionInstructions) {
    if (menu.section != SectionInstructions) menu.savedSection = menu.section;
    if (!found) menu.savedSection = SectionReport;  // as at start-up
  }
  menu.section = to.section;
  if (to.page > 0) (to.section == SectionReport ? report.pages.report : report.pages.results).current = to.page - 1;
  if (to.picture > 0) report.gallery.currentPicture = VisibleRow(report.gallery, to.picture);
  // The modes open as the visitor opens them, by their keys, over the gallery's picture as
  // it would have been shown first.
  if (to.full || to.overview) requests.push_back({Request::PrepareGalleryPicture, 0});
  if (to.full) HandleInput(report, ptc::KeyEnter, screenWidth, screenHeight, now);
  if (to.overview) HandleInput(report, ptc::KeyTab, screenWidth, screenHeight, now);
  return found;
}

ptc::HistoryStep HistoryStepBetween(const Place& from, const Place& to) {
  const int fromDepth = int{from.full} + int{from.overview}, toDepth = int{to.full} + int{to.overview};
  ptc::HistoryStep step;
  step.back = std::max(0, fromDepth - toDepth);
  if (toDepth > fromDepth)
    step.push = true;
  else
    step.push = from.section != to.section || (step.back == 0 && from.page != to.page);
  return step;
}

Place FollowAddress(Report& report, ptc::Console& console, Requests& requests, ViewerClock::time_point now) {
  const std::string address = console.placeAddress();
  Place asked = NoPlace;
  if (address.size() <= ptc::PlaceAddressMaxBytes) asked = ParsePlace(address).value_or(NoPlace);
  // Back out of a viewer mode is what Escape is: the gallery on the picture the mode shows,
  // not on the one it opened on, which the entry below still names (a step in a mode
  // rewrites the mode's own entry only).
  const Place here = PlaceOf(report);
  const bool leavesModes = asked.section == SectionPictures && here.section == SectionPictures &&
                           asked.full <= here.full && asked.overview <= here.overview &&
                           (asked.full != here.full || asked.overview != here.overview);
  if (leavesModes) asked.picture = here.picture;
  const ptc::Surface& screen = console.screen();
  GoToPlace(report, requests, asked, screen.width(), screen.height(), now);
  const Place reached = PlaceOf(report);
  console.showPlace(PlaceAddress(reached), {});
  return reached;
}

void SayPlace(const Report& report, ptc::Console& console, Place& said) {
  const Place now = PlaceOf(report);
  if (now == said) return;
  console.showPlace(PlaceAddress(now), HistoryStepBetween(said, now));
  said = now;
}
