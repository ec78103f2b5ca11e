// The application room: the menu bar and the navigation between sections, the places an
// address names, and the run itself (start-up, main loop, shutdown). All state of one run lives in one Report, so a
// test can run the whole program again from a fresh start.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/layout.h"
#include "display/display.h"
#include "imaging/imaging.h"
#include "sections/sections.h"

// ---- menu bar and navigation ----------------------------------------------------------

// Section values; a section's menu button has the same index.
enum SectionId : int {
  SectionInstructions = -1,
  SectionPictures = 0,
  SectionResults = 1,
  SectionReport = 2,
  SectionExport = 3,
  SectionCredits = 4,
};
// The sections with a menu button: SectionPictures to SectionCredits.
inline constexpr int ButtonSectionCount = SectionCredits + 1;
static_assert(MenuButtonTable.size() == ButtonSectionCount, "one menu button for each section");

struct MenuButton {
  ImagePtr normal;
  ImagePtr highlight;
  int x = 0;
  int y = 0;
};

struct Menu {
  std::array<MenuButton, MenuButtonTable.size()> buttons;
  ImagePtr instructionsImage;
  // The export and credits overlays are loaded when their section is first drawn (nothing
  // of them delays the first frame; the web page fetches them only then).
  ImagePtr exportImage;
  ImagePtr creditsImage;
  bool exportLoaded = false, creditsLoaded = false;
  int section = SectionInstructions;
  int savedSection = SectionReport;  // where the instructions screen returns to
  const ContentSource* source = &DefaultContentSource();  // where the buttons and overlays load from
};

// ---- the viewer modes: full view, overview, slideshow --------------------------------------

using ViewerClock = std::chrono::steady_clock;

// How long the slideshow shows each picture, and the full view's foot line stays after
// the last input.
inline constexpr std::chrono::milliseconds SlideshowInterval{5000};
inline constexpr std::chrono::milliseconds FootLineTime{3000};

struct Viewer {
  FullView view;
  FullPictures pictures;
  Overview overview;
  bool overviewFromFullView = false;
  bool slideshow = false;
  ViewerClock::time_point nextSlide{};
  bool footVisible = true;
  ViewerClock::time_point footHide{};
  bool openedByTap = false;  // the full view opened by a tap: a second tap at once is not a double tap
};

// Everything one run of the report holds.
struct Report {
  Menu menu;
  Gallery gallery;
  Pages pages;
  HiddenWords words;
  Viewer viewer;
};

// Draws an image one to one with its top-left corner at (x, y); a missing image draws
// nothing, and the part that would lie outside the target is left out.
void DrawImageAt(const ImagePtr& image, ptc::Surface& target, int x, int y);

void LoadMenuButtons(Menu& menu);
void DrawMenuBar(const Menu& menu, ptc::Surface& target, int selected);
// The instructions overlay, which the first frame shows.
void LoadOverlayImages(Menu& menu);
void DrawSection(Report& report, ptc::Surface& target);
void HandleNavigationKey(Report& report, ptc::Surface& target, int code);
// A click or tap (a KeyPointer key, at a point of the screen): on a menu button it goes to
// that button's section, from the instructions screen as well; on the left or right half
// of the content band it does what Left or Right does; anywhere else it is a key without
// a binding (it leaves the instructions screen, or redraws the section unchanged).
void HandlePointerKey(Report& report, ptc::Surface& target, const ptc::Key& key);

// What an input changed, for the main loop: the 800x600 frame is shown again after every
// key press, click or tap, as it always was; the screen (full view, overview) only when
// its picture changed.
struct Change {
  bool frame = false;   // the frame (the menu bar and the content band drawn into `content`)
  bool screen = false;  // the screen of the full view or the overview
};

// Whether the full view or the overview is showing instead of the frame.
bool ShowsScreen(const Report& report);
// An input in any mode: the viewer modes take what is theirs, the rest goes on to the
// sections' navigation. `content` is the content band the frame is drawn from.
Change HandleInput(Report& report, ptc::Surface& content, const ptc::Key& key, int screenWidth, int screenHeight,
                   ViewerClock::time_point now);
// The slideshow's next picture and the foot line's hiding, when their time has come (or,
// with force, the earliest of them).
Change HandleTimers(Report& report, ptc::Surface& content, ViewerClock::time_point now, bool force);
// Milliseconds until the next timer, or -1 when none runs.
int MillisecondsToNextTimer(const Report& report, ViewerClock::time_point now);
// One piece of background work (an unlock sound loaded, a neighbour's full view decoded
// ahead, one thumbnail, a report or results page loaded ahead); false when there was
// nothing left to do, or nothing that is ready (a file the web page is still fetching is
// left for a later pass). `screenChanged` says whether the screen wants showing again.
bool DoIdleWork(Report& report, int screenWidth, int screenHeight, bool& screenChanged, const FileReady& ready = {});
// Draws the full view or the overview onto the screen.
void DrawScreen(Report& report, ptc::Surface& screen);

// ---- places: where the visitor is, as an address names it ------------------------------

// Where the report is: the section, the page of the report or results section, the
// gallery's picture and whether the full view or the overview shows over it. The numbers
// count from 1 as the visitor sees them (a picture's among the visible ones, as its
// counter "12/45" says); 0 in a section without them, or for "where it stands".
struct Place {
  int section = SectionInstructions;
  int page = 0;
  int picture = 0;
  bool full = false;      // the full view
  bool overview = false;  // the overview; with full, opened from the full view and going back to it
  friend bool operator==(const Place&, const Place&) = default;
};

Place PlaceOf(const Report& report);
// The address of a place: "gallery/12", "gallery/12/full", "gallery/12/overview",
// "gallery/12/full/overview", "report/3", "results/2", "export", "credits", and "" for the
// instructions, where the report starts.
std::string PlaceAddress(const Place& place);
// The place an address names by its form ("gallery" and "report" alone are the section
// where it stands; "instructions" is the start), or nothing. Whether the report has that
// page or picture is GoToPlace's question.
std::optional<Place> ParsePlace(std::string_view address);
// Whether the report has the place: a page or picture within its count, the viewer modes
// only in the gallery over a picture.
bool HasPlace(const Report& report, const Place& place);
// Goes to a place from wherever the report is (the viewer modes closed first, the
// slideshow stopped), drawing the frame's section into `content`. A place the report does
// not have goes to the start, the instructions, and gives false.
bool GoToPlace(Report& report, ptc::Surface& content, const Place& place, int screenWidth, int screenHeight,
               ViewerClock::time_point now);
// The history's step from one place to another: opening a viewer mode, another section or
// another page is a new entry; leaving a mode goes back over its entry; a picture step (in
// the gallery, the full view or the overview's place) rewrites the entry, so that Back after
// walking the pictures leaves the gallery instead of walking them back one by one.
ptc::HistoryStep HistoryStepBetween(const Place& from, const Place& to);
// Goes where the console's address asks (at start-up, and at each KeyPlace), or to the
// start when it names no place the report has, and says the place reached in its stead
// without moving the history (the browser has moved it already). Returns that place.
Place FollowAddress(Report& report, ptc::Console& console, ptc::Surface& content, ViewerClock::time_point now);
// Says the report's place to the console when it differs from `said`, with the history's
// step between the two, and keeps it in `said`.
void SayPlace(const Report& report, ptc::Console& console, Place& said);

// ---- the run ------------------------------------------------------------------------------

// The most bytes of the song the run reads whole (a tracker module of a real party is a
// few megabytes); a larger one is not read and is reported as the song not loading.
inline constexpr size_t SongMaxBytes = size_t{64} << 20;

// Runs the whole report on the given desktop, from the full-screen question to shutdown,
// in the working directory's "data.tvx" and "data/". Always returns 0. The run mounts its own
// content source, with the fetch source set by FileSystemSetFallbackSource (a tool that runs
// the report serves names from the side so); `mounted`, when given, is called with it once it
// is mounted and before anything loads (the web page sets its fetch source there). A load
// that ends the run says why in its message: "error loading sunrise.xm: damaged in data.tvx
// (entry 7)"; a mount that fails says why in the box ("Error initializing Trovex file system:
// data.tvx: not a Trovex archive").
int RunPartyReport(ptc::Platform& platform, const std::function<void(MountedSource&)>& mounted = {});
// Hands the source to every part of the report that loads.
void UseContentSource(Report& report, const ContentSource& source);
