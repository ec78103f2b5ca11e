// The application room: the menu bar and the navigation between sections, the key table
// every input goes through, the places an address names, the music, and the run itself
// (start-up, main loop, shutdown). All state of one run lives in one Report, so a test can
// run the whole program again from a fresh start. An input only changes the state and says
// what changed, with what it asks of the loop (Request); the loop plays the sounds at once,
// does the decodes, and draws the frame (DrawSection) or the screen (DrawScreen) once.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  // Left or Right in a section without pages (export, credits): the band shows the
  // background alone until the next input that draws the section.
  bool bandBlank = false;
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
// The section's content from the state: the instructions, the gallery's picture, a page,
// an overlay, or nothing (bandBlank). The one drawing of the content band.
void DrawSection(Report& report, ptc::Surface& target);
// The button under a point of the screen, or -1.
int ButtonAt(const Menu& menu, int x, int y);
// The navigation's state changes: Left and Right step the section's own pages (a section
// without them blanks the band), Up and Down move between the sections, F1 opens the
// instructions, which any key leaves for the section they were opened from.
void StepSection(Report& report, bool forward);
void MoveSection(Report& report, int by);
void OpenInstructions(Report& report);
void LeaveInstructions(Report& report);

// ---- the gallery as the app calls it ---------------------------------------------------

// The one place the app calls the gallery's showing: the step is a state change, the
// preparation decodes the current picture (queueing its neighbours for idle time and
// releasing the rows left behind), the draw covers the content band with it and decodes
// nothing.
void StepGallery(Gallery& gallery, PictureDirection direction);
void PrepareGallery(Gallery& gallery);
void DrawGallery(const Gallery& gallery, ptc::Surface& content);
// The loading the section's next draw needs (the gallery's current picture, the pages'
// current page), done by the loop before it draws the frame.
void PrepareSection(Report& report);

// ---- the key table -------------------------------------------------------------------------

// Where the input goes: the mode decides what a key does.
enum class InputMode : int {
  Instructions,  // the instructions screen over the band
  Gallery,       // the pictures section
  Pages,         // the other sections: results, report, export, credits
  FullView,
  Overview,
};
inline constexpr int InputModeCount = 5;

// What a row of the table does; `arg` is its direction or origin where it has one.
enum class Action : int {
  Nothing,            // the key has no use in the mode (pointer moves over the frame)
  Quit,               // the run ends (Escape from the sections)
  FollowAddress,      // the output's address changed: go where it says (KeyPlace)
  Redraw,             // a key without a binding: the section is shown again unchanged
  LeaveInstructions,  // any key on the instructions screen
  Instructions,       // F1
  StepSection,        // Left/Right: arg -1/+1
  MoveSection,        // Up/Down: arg -1/+1
  SectionPointer,     // a click or tap on the frame: a button, the band's halves, the picture
  Slideshow,          // Space: start or stop the slideshow
  OpenFullView,       // Enter on a picture
  OpenOverview,       // Tab: arg 1 from the full view, 0 from the gallery
  CloseFullView,      // Escape, Enter
  StepPicture,        // PageUp/PageDown: arg -1/+1
  PanAcross,          // Left/Right: pan a zoomed picture, else step: arg -1/+1
  PanUpDown,          // Up/Down: arg -1/+1 (a swipe down leaves a fitted picture)
  ZoomStep,           // Plus/Minus: arg +1/-1
  ZoomWheel,
  ZoomPinch,
  Drag,
  Fit,                 // 0
  ActualSize,          // 1
  DoubleTap,           // KeyPointer: a double tap zooms between the fit and 100%
  Resize,              // the screen changed size
  InstructionsFromFull,  // F1 in the full view
  MoveMarkAcross,      // Left/Right in the overview: arg -1/+1
  MoveMarkUpDown,      // Up/Down in the overview: arg -1/+1 (a swipe down leaves)
  ChooseMark,          // Enter
  CloseOverview,       // Escape, Tab
  ChooseAt,            // a click on a thumbnail
  MarkAt,              // the mouse over a thumbnail
};
inline constexpr int ActionCount = static_cast<int>(Action::MarkAt) + 1;

// The code of a mode's row that takes every key not bound otherwise in that mode.
inline constexpr int KeyOther = -1;

struct KeyRow {
  InputMode mode;
  int code;
  Action action;
  int arg;
};

// Every binding, mode by mode (app/keys.cpp).
std::span<const KeyRow> KeyTable();
// The row a key takes in a mode: its own, or the mode's KeyOther row.
const KeyRow& FindKey(InputMode mode, int code);
InputMode ModeOf(const Report& report);
// The pointer's moves, the wheel, the pinch and the screen's resizing: they are no key
// for the hidden words and do not stop the slideshow.
bool IsPointerOnly(int code);

// ---- input: state changes and requests -------------------------------------------------------

// What an input asks of the loop beyond the drawing: a sound played at once, or the
// gallery's picture prepared (decoded, its neighbours queued) for a viewer mode opened
// over it without the gallery being shown first.
struct Request {
  enum Kind : int { PlaySample, PrepareGalleryPicture } kind;
  int index = 0;  // PlaySample: the unlock sample
  friend bool operator==(const Request&, const Request&) = default;
};
using Requests = std::vector<Request>;

// What an input changed, for the main loop: the 800x600 frame is shown again after every
// key press, click or tap, as it always was; the screen (full view, overview) only when
// its picture changed. Nothing is drawn by the input itself: the loop draws the frame
// (DrawSection) or the screen (DrawScreen) once from the state.
struct Change {
  bool frame = false;   // the frame (the menu bar and the content band)
  bool screen = false;  // the screen of the full view or the overview
  bool quit = false;    // the run ends
  bool followAddress = false;  // go where the output's address says
  Requests requests;
};

// Whether the full view or the overview is showing instead of the frame.
bool ShowsScreen(const Report& report);
// An input in any mode, through the key table to its action.
Change HandleInput(Report& report, const ptc::Key& key, int screenWidth, int screenHeight,
                   ViewerClock::time_point now);
// The slideshow's next picture and the foot line's hiding, when their time has come (or,
// with force, the earliest of them).
Change HandleTimers(Report& report, ViewerClock::time_point now, bool force);
// Milliseconds until the next timer, or -1 when none runs.
int MillisecondsToNextTimer(const Report& report, ViewerClock::time_point now);
// One piece of background work (an unlock sound loaded, a neighbour's full view decoded
// ahead, one thumbnail, a report or results page loaded ahead); false when there was
// nothing left to do, or nothing that is ready (a file the web page is still fetching is
// left for a later pass). `screenChanged` says whether the screen wants showing again.
bool DoIdleWork(Report& report, int screenWidth, int screenHeight, bool& screenChanged, const FileReady& ready = {});
// The decode the screen needs before it is drawn: the full view's picture at the scale it
// shows (a new row opens fitted), with the view's geometry taken from it.
void PrepareScreen(Report& report, int screenWidth, int screenHeight);
// Draws the full view or the overview onto the screen from what is held.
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
// slideshow stopped); what the loop must do for it is added to `requests`. A place the
// report does not have goes to the start, the instructions, and gives false.
bool GoToPlace(Report& report, Requests& requests, const Place& place, int screenWidth, int screenHeight,
               ViewerClock::time_point now);
// The history's step from one place to another: opening a viewer mode, another section or
// another page is a new entry; leaving a mode goes back over its entry; a picture step (in
// the gallery, the full view or the overview's place) rewrites the entry, so that Back after
// walking the pictures leaves the gallery instead of walking them back one by one.
ptc::HistoryStep HistoryStepBetween(const Place& from, const Place& to);
// Goes where the console's address asks (at start-up, and at each KeyPlace), or to the
// start when it names no place the report has, and says the place reached in its stead
// without moving the history (the browser has moved it already). Returns that place.
Place FollowAddress(Report& report, ptc::Console& console, Requests& requests, ViewerClock::time_point now);
// Says the report's place to the console when it differs from `said`, with the history's
// step between the two, and keeps it in `said`.
void SayPlace(const Report& report, ptc::Console& console, Place& said);

// ---- the music ----------------------------------------------------------------------------

struct FMusicModule;

// A tracker module that plays through the run: the song made from its bytes, which it keeps
// for as long as the song lives (the sound library reads them while it plays). The shell
// holds one, for the song that plays from start to end; a second track is a second Music.
class Music {
 public:
  Music() = default;
  Music(Music&& other) noexcept;
  Music& operator=(Music&& other) noexcept;
  Music(const Music&) = delete;
  Music& operator=(const Music&) = delete;
  ~Music();  // frees the song (a playing one stops with it)

  // Makes the song from a file's bytes, taking them over; false when there are none or the
  // sound library refuses them (the bytes are kept either way, as a loaded file is).
  bool Load(FileBuffer bytes, size_t size);
  bool Loaded() const { return song_ != nullptr; }
  // 0 to 256, a linear factor volume/256 on the song's output.
  void SetVolume(int volume);
  // From its beginning, in place of any song playing.
  void Play();
  // Every song stops.
  void Stop();
  // The end of the run: the song stopped first when the run ended by a failure or the
  // window's closing, then freed. Nothing is left to free afterwards.
  void Close(bool stopFirst);

 private:
  FileBuffer bytes_;
  FMusicModule* song_ = nullptr;
};

// ---- the run ------------------------------------------------------------------------------

// The most bytes of the song the run reads whole (a tracker module of a real party is a
// few megabytes); a larger one is not read and is reported as the song not loading.
inline constexpr size_t SongMaxBytes = size_t{64} << 20;

// Runs the whole report on the given desktop, from the full-screen question to shutdown,
// in the working directory's "data.tvx" and "data/". Always returns 0. The run mounts its own
// content source; `mounted`, when given, is called with it once it is mounted and before
// anything loads: the web page sets its fetch source there, and so does a tool that runs the
// report and serves names from the side (qv-site). A load
// that ends the run says why in its message: "error loading sunrise.xm: damaged in data.tvx
// (entry 7)"; a mount that fails says why in the box ("Error initializing Trovex file system:
// data.tvx: not a Trovex archive").
int RunPartyReport(ptc::Platform& platform, const std::function<void(MountedSource&)>& mounted = {});
// Hands the source to every part of the report that loads.
void UseContentSource(Report& report, const ContentSource& source);
