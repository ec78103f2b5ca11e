// The display room: the console (an SDL window, the web page's canvas or a headless
// stand-in), keys, the desktop's question and error boxes, and the places of an output
// with an address. Pictures, areas, text and the error type are the canvas room's
// (canvas/canvas.h, included here), which needs no device. Only the .cpp files of this
// folder include SDL headers: sdl_window.cpp (the window and presenting), sdl_input.cpp
// (events into keys), sdl_boxes.cpp (the message boxes and the platform); gestures.h is
// the pointer's recogniser (taps, double taps, swipes, drags, pinches), plain C++ that the
// SDL input and the web page both feed, and keys.h the browser's keys into KeyCodes.
//
// Contract for the rest of the program:
// - Console::read() waits for the next key press, or the next click or tap (a Key with
//   code KeyPointer and the point in frame coordinates), or a swipe (KeyLeft or
//   KeyRight). Closing the window raises WindowClosed. Console::readFor() waits
//   the same way for at most a given time. While the screen (below) is shown, pointer
//   moves with the button held, wheel turns, pinches and mouse moves without a button come
//   as their own codes (KeyDrag, KeyWheel, KeyPinch, KeyHover).
// - Besides the fixed-size frame, a console has a screen: a surface at the output's own
//   resolution (the window's pixels, the canvas at the device's pixel ratio), shown one
//   to one by updateScreen(), for what must be sharp at any size.
// - An output with an address (the web page) keeps the report's place in it and in its
//   history: showPlace() is told each new place, and KeyPlace says that the address moved
//   (Back, Forward, a link), placeAddress() naming it. On the desktop both do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "canvas/canvas.h"

namespace ptc {

// ---- errors -------------------------------------------------------------------------

// The user closed the window (or, on the headless desktop, its keys ran out): the run ends
// as a DynamicError ends it, but it is no failure, and nothing is reported.
class WindowClosed final : public DynamicError {
 public:
  WindowClosed() : DynamicError("the window was closed") {}
};

// ---- keys -----------------------------------------------------------------------------

// Key codes the program tests. A letter gives the code of its upper-case character.
enum KeyCode : int {
  KeyBackspace = 8,
  KeyEnter = 13,
  KeyEscape = 27,
  KeyLeft = 37,
  KeyUp = 38,
  KeyRight = 39,
  KeyDown = 40,
  KeyF1 = 112,
  KeyTab = 9,
  KeySpace = 32,
  KeyPageUp = 33,
  KeyPageDown = 34,
  KeyPlus = 43,   // '+' (also '=' and the keypad's plus)
  KeyMinus = 45,  // '-' (also the keypad's minus)
  Key0 = 48,
  Key1 = 49,
  // A click or tap; the Key carries its point. No keyboard key gives this code: the SDL
  // platform gives a key it does not name 0x10000 + its SDL keycode, which is at most
  // 0x10000 + 0x10FFFF (a Unicode character) or at least 0x10000 + 0x40000000 (a key
  // without a character), and the web page 0x10000 + a browser key code below 256. This
  // value lies between the two SDL ranges, and matches no letter and no named key.
  KeyPointer = 0x20000000,
  // The pointer moved by (dx, dy) screen pixels with the button or one finger held down;
  // (sx, sy) is where it is now.
  KeyDrag = 0x20000001,
  // The wheel turned dy notches (positive: away from the user) with the pointer at
  // (sx, sy).
  KeyWheel = 0x20000002,
  // Two fingers moved apart (factor above 1) or together around (sx, sy).
  KeyPinch = 0x20000003,
  // Only in a headless key list: the wait of a readFor() runs out here.
  KeyTimeout = 0x20000004,
  // The screen changed its size while it was shown: it wants drawing again.
  KeyResize = 0x20000005,
  // The mouse moved with no button held, to (sx, sy); only while the screen is shown.
  KeyHover = 0x20000006,
  // The output's address moved to another place (the browser's Back or Forward, a link
  // followed, an address typed): Console::placeAddress() names it.
  KeyPlace = 0x20000007,
  // Only in a headless key list: the browser's Back and Forward over the history the run's
  // places made (see HeadlessRecord); the program reads them as KeyPlace.
  KeyHistoryBack = 0x20000008,
  KeyHistoryForward = 0x20000009,
};

// A key press, or a click or tap. A bare code converts to a Key, so lists of key codes
// stay lists of ints to the eye.
struct Key {
  int code = 0;
  int x = 0, y = 0;    // KeyPointer only: the point on the frame, 0 <= x < width, 0 <= y < height
  int sx = 0, sy = 0;  // pointer codes: the point on the screen (see Console::screen)
  int dx = 0, dy = 0;  // KeyDrag: the move; KeyWheel: the notches (dy)
  int clicks = 1;      // KeyPointer: 2 for the second tap of a double click or tap
  bool swipe = false;  // KeyLeft and KeyRight (and KeyDown on the screen) made by a swipe rather than a key
  double factor = 1;   // KeyPinch

  constexpr Key() = default;
  constexpr Key(int keyCode) : code(keyCode) {}  // NOLINT(google-explicit-constructor)
  static constexpr Key Pointer(int px, int py) {
    Key key(KeyPointer);
    key.x = px;
    key.y = py;
    key.sx = px;
    key.sy = py;
    return key;
  }
  static constexpr Key Drag(int moveX, int moveY, int px = 0, int py = 0) {
    Key key(KeyDrag);
    key.dx = moveX;
    key.dy = moveY;
    key.sx = px;
    key.sy = py;
    return key;
  }
  static constexpr Key Wheel(int notches, int px, int py) {
    Key key(KeyWheel);
    key.dy = notches;
    key.sx = px;
    key.sy = py;
    return key;
  }
  static constexpr Key Hover(int px, int py) {
    Key key(KeyHover);
    key.sx = px;
    key.sy = py;
    return key;
  }
  static constexpr Key Pinch(double scale, int px, int py) {
    Key key(KeyPinch);
    key.factor = scale;
    key.sx = px;
    key.sy = py;
    return key;
  }
};

// The time within which a second tap at nearly the same place makes a double click or tap.
inline constexpr int DoubleTapMs = 400;

// How far a press must travel sideways, in frame pixels, to be a swipe rather than a tap.
inline constexpr int PointerSwipeDistance = 40;

// ---- places ----------------------------------------------------------------------------

// How the output's history (the browser's Back and Forward) moves to a new place: first
// back over `back` entries (the modes the visitor left: the full view, the overview), then
// a new entry (push) or the entry reached rewritten with the new address. Never further
// back than the entries this run made.
struct HistoryStep {
  int back = 0;
  bool push = false;
  friend bool operator==(const HistoryStep&, const HistoryStep&) = default;
};

// The longest address the program takes from the output; a longer one names no place.
inline constexpr size_t PlaceAddressMaxBytes = 255;

// ---- consoles -------------------------------------------------------------------------

class Console {
 public:
  virtual ~Console() = default;
  // Given before open; unknown options are ignored. "windowed output" asks for a window.
  virtual void option(const std::string& text) = 0;
  virtual void open(const std::string& title, int width, int height, const Format& format, int pages) = 0;
  // Optional, before the options and open, while the start-up question is still waiting for
  // its answer: makes unshown what open() will show, where that takes time (the SDL window),
  // so that after the answer open() only gives it its form, its title and shows it. Nothing
  // is shown and nothing fails here; open() without it does all the work itself.
  virtual void prepare(int /*width*/, int /*height*/) {}
  // Shows what was copied into frame().
  virtual void update() = 0;
  // Waits for the next key press, click, tap or swipe (see the platforms below).
  virtual Key read() = 0;
  // The same, waiting at most ms milliseconds (0: only what has arrived); nothing when the
  // time runs out first.
  virtual std::optional<Key> readFor(int ms) = 0;

  // The frame that update() shows; exists after open.
  Surface& frame();
  // The lines update() draws over the frame from now on (none at first).
  void setFrameText(std::vector<FrameText> lines) { frameText_ = std::move(lines); }
  // The surface at the output's own resolution, made anew at the current size when that
  // changed (its pixels are then black); updateScreen() shows it one to one. Pointer codes
  // carry screen points while the screen is shown.
  virtual Surface& screen() = 0;
  virtual void updateScreen() = 0;
  // Whether waits take real time. A headless console's readFor() runs out only at a
  // KeyTimeout of its list, so a program's timers there follow the list, not a clock.
  virtual bool clockRuns() const { return true; }

  // Where the visitor is, as an address ("gallery/12/full"; app/ gives it its form, and
  // the platform keeps it as opaque text). placeAddress() is the address the output asks
  // for: before the first key the one it was opened at, after a KeyPlace the one that key
  // brought. showPlace() says the report's place whenever it changed, with the history's
  // step to it. The desktop has no address: none asked, nothing kept.
  virtual std::string placeAddress() { return {}; }
  virtual void showPlace(const std::string& /*address*/, HistoryStep /*step*/) {}

 protected:
  std::unique_ptr<Surface> frame_;
  std::vector<FrameText> frameText_;
};

// Everything a headless run presented, kept by the platform so that it outlives the
// console the shell destroys at shutdown.
struct HeadlessRecord {
  std::vector<Key> keys;                           // still to be read, front first
  std::vector<std::vector<uint32_t>> frames;       // every presented frame, 800x600 words
  std::vector<std::vector<FrameText>> frameTexts;  // the lines over each presented frame
  int screenWidth = 1920, screenHeight = 1080;     // the size of the screen surface
  std::vector<std::vector<uint32_t>> screens;      // every presented screen
  std::vector<std::string> options;
  std::string title;
  int width = 0, height = 0;
  bool opened = false;
  bool closed = false;
  std::vector<std::string> questions;   // texts of the questions asked
  std::vector<std::string> errorBoxes;  // texts of start-up error boxes
  std::vector<std::string> reports;     // messages of reported DynamicErrors

  // The address, as a browser keeps it: the run opens at `address`; each place the
  // program shows is kept in `places` and moves `history` as a browser's history moves
  // (historyAt: the entry showing; it starts as the one entry `address`). KeyHistoryBack
  // and KeyHistoryForward of the key list step through it as the browser's buttons do (at
  // either end they do nothing), and a KeyPlace of the list is the next of
  // typedAddresses, typed or followed as a link: a new entry.
  std::string address;
  std::vector<std::string> typedAddresses;
  struct PlaceShown {
    std::string address;
    HistoryStep step;
  };
  std::vector<PlaceShown> places;
  std::vector<std::string> history;
  size_t historyAt = 0;
  // Every list handed to FetchAhead that differs from the one before, in order.
  std::vector<std::vector<std::string>> fetchAhead;
  // Names WouldWait answers true for (standing in for a page still fetching them).
  std::vector<std::string> waitingNames;
};

// ---- the desktop ------------------------------------------------------------------------

enum class Answer { Yes, No };

// What the shell needs of the desktop besides the console: the start-up question, the
// start-up error boxes and the report of a DynamicError.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual Answer Ask(const std::string& text, const std::string& caption) = 0;
  virtual void ShowError(const std::string& text, const std::string& caption) = 0;
  virtual std::unique_ptr<Console> CreateConsole() = 0;
  virtual void Report(const DynamicError& error) = 0;
  // The files the program is about to load (the gallery's next pictures, the full view's
  // neighbours), nearest first; each call replaces the list before it. The shell makes its
  // first call once the first frame is shown (the site tool tells start-up loads by it). The web page starts
  // fetching those its site keeps in data/, so that they are there when loaded, and drops
  // fetches of names no longer listed. Where files are at hand (the desktop, headless) it
  // does nothing, which is also what a platform that does not say otherwise does.
  virtual void FetchAhead(const std::vector<std::string>& /*names*/) {}
  // Whether loading the name now would wait for the network (the web page, a data/ file not
  // fetched yet): the caller may show what it has first. Never on the desktop.
  virtual bool WouldWait(const std::string& /*name*/) { return false; }
};

// The real desktop: SDL message boxes and an SDL window (full screen at the desktop's
// mode, or after "windowed output" a window of the console's size that the user may
// resize; the frame is scaled to fit with its aspect kept, black bars around it).
// - Ask shows Yes (the Return default) and No (the Escape default); a box closed without
//   an answer counts as No.
// - Keys: the codes above; a letter gives its upper-case code whatever Shift says; every
//   other key gives 0x10000 + its SDL keycode, which matches nothing the program tests.
//   A held key's repeats arrive as further presses.
// - Pointer: a press and release of the left mouse button, or a touch of one finger,
//   that moves less than PointerSwipeDistance frame pixels either way gives KeyPointer
//   with the point where it was pressed, in frame coordinates (through the black bars'
//   scaling). One that moves at least that far sideways, and more sideways than up or
//   down, is a swipe: leftwards gives KeyRight (the next page comes in from the right),
//   rightwards KeyLeft. A press on a black bar, a longer upright drag, other buttons and
//   further fingers give nothing on the frame. On the screen, two fingers that move apart
//   or together give KeyPinch (at each move, by the change of their mean distance from
//   their centre) around their centre, and the touch that the second finger joined gives
//   no tap or swipe; a finger drawn down by
//   PointerSwipeDistance or more, more down than sideways, is a swipe down (KeyDown with
//   swipe set), which leaves the full view and the overview.
// - Full screen hides the mouse cursor until the mouse moves or clicks.
// - While read() waits, an uncovered or resized window shows the last frame again.
// - Closing the window raises WindowClosed.
// - Without a display (no X server reachable, or only SDL's offscreen driver): Ask writes
//   the question to standard error and answers No; ShowError and Report write to
//   standard error only; Console::open raises DynamicError.
std::unique_ptr<Platform> CreateSdlPlatform();

// The desktop in a web page (the web build only, display/web.cpp): the page asks the
// question with two buttons and the keys Y/N, Enter/Escape, shows the frames in its
// canvas, hands over its keydown and pointer events, made into keys by the same rules as
// the desktop's (keys.h, gestures.h; on the screen the distances count in CSS pixels), and
// shows errors and the end of the run. onSite tells which names the site's data/ folder holds (FetchAhead and WouldWait leave
// the others alone: the archive has them, or they are nowhere).
std::unique_ptr<Platform> CreateWebPlatform(std::function<bool(const std::string&)> onSite);
// The web build only: the file data/NAME of the page's site, fetched by the page (or taken
// from what FetchAhead had it fetch), waiting for it. Fetched gives a malloc'd block of
// *size bytes in *data (release with free); nothing is allocated otherwise. A file larger
// than maxSize is TooLarge; a failed or refused request (a network error, a status other
// than 404 or 410) is Failed.
enum class SiteFetch { Fetched, Missing, TooLarge, Failed };
SiteFetch FetchSiteFile(const char* name, size_t maxSize, unsigned char** data, size_t* size);

// A desktop without a display: the question gets the given answer, keys (and pointer
// presses, Key::Pointer) come from the record's list (when it runs out, read() raises
// WindowClosed), and every presented frame, question, error box and report is
// kept in the record. readFor(ms) with ms > 0 takes a KeyTimeout from the list as the time
// running out (read() skips it); readFor(0) finds nothing waiting and takes no key, so work
// done between inputs is always done before the next one. Its screen is
// record.screenWidth x screenHeight.
class HeadlessPlatform : public Platform {
 public:
  explicit HeadlessPlatform(Answer answer, std::vector<Key> keys = {});
  Answer Ask(const std::string& text, const std::string& caption) override;
  void ShowError(const std::string& text, const std::string& caption) override;
  std::unique_ptr<Console> CreateConsole() override;
  void Report(const DynamicError& error) override;
  // Kept in the record (fetchAhead), nothing fetched.
  void FetchAhead(const std::vector<std::string>& names) override;
  bool WouldWait(const std::string& name) override;

  HeadlessRecord& record() { return *record_; }

 private:
  Answer answer_;
  std::shared_ptr<HeadlessRecord> record_;
};

}  // namespace ptc
