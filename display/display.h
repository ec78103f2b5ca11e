// The display room: areas, the 32-bit pixel format, off-screen surfaces, the console
// (an SDL window or a headless stand-in), keys, the one error type, the desktop's
// question and error boxes, and text (below). Only the .cpp files of this folder include
// SDL headers. The text's shaping engine (shaping.h: FriBidi, HarfBuzz, FreeType; no
// platform) is a library of its own that the tools' typesetting uses too; text_faces.h is
// the run-time text's use of it, behind the text functions below.
//
// Contract for the rest of the program:
// - A Surface is plain memory: width x height 32-bit words 0x00RRGGBB, top row first,
//   no gap between rows. lock() hands out that memory; unlock() is a no-op kept for
//   the shape of the calls.
// - Area copies clip nothing silently: an area outside either surface raises
//   DynamicError. A copy between areas of different sizes scales (area averaging when
//   shrinking, bilinear when enlarging).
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
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ptc {

// ---- errors -------------------------------------------------------------------------

class DynamicError : public std::exception {
 public:
  explicit DynamicError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  // Shows the message to the user: an SDL message box when a display is available,
  // and always a line on standard error.
  void report() const;

 private:
  std::string message_;
};

// The user closed the window (or, on the headless desktop, its keys ran out): the run ends
// as a DynamicError ends it, but it is no failure, and nothing is reported.
class WindowClosed final : public DynamicError {
 public:
  WindowClosed() : DynamicError("the window was closed") {}
};

// ---- areas and formats ----------------------------------------------------------------

// A rectangle, right and bottom exclusive: (0, 0, 800, 450) covers 800x450 pixels.
struct Area {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  friend bool operator==(const Area&, const Area&) = default;
};

struct Format {
  int bits;
  uint32_t r, g, b, a;
  friend bool operator==(const Format&, const Format&) = default;
};

// The one format of the program: 32 bits, red 0xff0000, green 0xff00, blue 0xff, no alpha.
inline constexpr Format PixelFormat32{32, 0xff0000u, 0xff00u, 0xffu, 0u};

// ---- surfaces -------------------------------------------------------------------------

class Console;

class Surface {
 public:
  // Raises DynamicError for a format other than PixelFormat32 or a negative size. The
  // pixels start black.
  Surface(int width, int height, const Format& format = PixelFormat32);
  // For creators that write every pixel at once (decoders, scaled copies): the memory is
  // not cleared first.
  struct Unfilled {};
  Surface(int width, int height, Unfilled, const Format& format = PixelFormat32);

  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t* lock() { return pixels_.get(); }
  void unlock() {}
  const uint32_t* pixels() const { return pixels_.get(); }
  uint32_t* pixels() { return pixels_.get(); }

  // The whole surface onto the whole target, scaled when the sizes differ.
  void copy(Surface& target) const;
  void copy(Console& target) const;
  // The source area of this surface onto the destination area of the target, scaled
  // to the destination's size when the two differ.
  void copy(Surface& target, const Area& source, const Area& destination) const;

 private:
  int width_;
  int height_;
  std::unique_ptr<uint32_t[]> pixels_;
};

// A decoded picture is a surface in PixelFormat32.
using Image = Surface;

// The scaled copy behind Surface::copy, exposed for benchmarks and tests: copies the
// source rectangle (sw x sh pixels at src, rows srcPitch words apart) into the
// destination rectangle (dw x dh at dst, rows dstPitch words apart). Shrinking averages
// every source pixel a destination pixel covers; enlarging interpolates bilinearly;
// equal sizes copy rows.
void ScaleCopy(const uint32_t* src, int srcPitch, int sw, int sh, uint32_t* dst, int dstPitch, int dw, int dh);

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

// ---- text over the frame -----------------------------------------------------------------

// A line of text shown over the frame at the output's own resolution: its place and size
// are in frame pixels and grow with the frame, but its glyphs are drawn at the grown size,
// so the line stays sharp on a large screen and at a device's pixel ratio.
struct FrameText {
  std::string text;
  int centreX = 0, top = 0;  // centred on centreX (but never left of 4 frame pixels), its top at top
  int size = 15;
  uint32_t colour = 0xf0f0f0;  // drawn over a black shadow
  friend bool operator==(const FrameText&, const FrameText&) = default;
};

// Where a frame of fw x fh is shown on an output of ow x oh: the largest area of the
// frame's aspect, centred, at least one pixel each way.
Area FrameBox(int fw, int fh, int ow, int oh);
// Draws the lines over a frame of fw x fh already shown in box of an output (ow x oh
// pixels, rows pitch words apart); nothing is drawn outside the box.
void DrawFrameText(uint32_t* output, int pitch, int ow, int oh, const Area& box, int fw, int fh,
                   const std::vector<FrameText>& lines);
// The output as a console shows the frame: black bars, the frame scaled into FrameBox and
// the lines over it.
void ComposeFrame(const Surface& frame, const std::vector<FrameText>& lines, Surface& output);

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
//   or together (SDL's multi-finger gesture) give KeyPinch around their centre, and the
//   touch that the second finger joined gives no tap or swipe; a finger drawn down by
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
// canvas, reads keys from its keydown events and shows errors and the end of the run.
// onSite tells which names the site's data/ folder holds (FetchAhead and WouldWait leave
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

// ---- text ---------------------------------------------------------------------------------

// UTF-8 text drawn at any size (the font's pixel size; a line is TextHeight(size) tall).
// (x, y) is the top-left corner of the line; what lies outside the target is left out.
// Two engines, one contract:
// - By default the glyphs compiled into the program: DejaVu Sans, Latin-1 and a little
//   more, one glyph per character, left to right; a character without a glyph shows as '?'.
// - After UseTextFaces (the faces an archive carries, see below), every line is shaped:
//   FriBidi orders its directions (the line itself left to right, a Hebrew or Arabic run in
//   it right to left), HarfBuzz shapes each run with the first face that covers each cluster
//   (Arabic joined, Devanagari's syllables, CJK, emoji sequences) and FreeType draws the
//   glyphs at the size asked for; colour glyphs (emoji) keep their own colours. Widths,
//   cuts and drawing all come from the same shaping; glyphs are kept in a bounded cache.
//   A line keeps the compiled font's height and baseline, so nothing moves.
int TextHeight(int size);
int TextWidth(std::string_view text, int size);
void DrawText(Surface& target, int x, int y, std::string_view text, int size, uint32_t colour);
// Byte offsets where the text may be cut (0 and its size included, in order): code point
// boundaries with the compiled glyphs; cluster boundaries when shaping (never inside a
// base and its marks, a ligature, a syllable or an emoji sequence).
std::vector<size_t> TextCuts(std::string_view text, int size);
// Faces (TrueType or OpenType bytes, in fallback order) for every line drawn from now on;
// an empty list, or one of which no face opens, returns to the compiled glyphs. Returns how
// many faces are in use.
int UseTextFaces(const std::vector<std::vector<uint8_t>>& faces);
bool TextFacesInUse();
// The archive entries that carry the faces: "font1.ttf", "font2.ttf", ... up to
// TextFaceEntryMax, read in order until one is missing (qv-report writes them beside the
// picture list), each at most TextFaceMaxBytes.
inline constexpr int TextFaceEntryMax = 8;
inline constexpr size_t TextFaceMaxBytes = size_t{32} << 20;
std::string TextFaceEntryName(int number);  // number from 1
// A line's coverage drawn once, to be blended many times (a line shown on every frame).
// colours is empty unless the line has colour glyphs; then each pixel's own colour, with
// 0x01000000 set where it overrides the colour the mask is drawn in.
struct TextMask {
  int width = 0, height = 0;
  std::vector<uint8_t> coverage;
  std::vector<uint32_t> colours;
};
TextMask RenderText(std::string_view text, int size);
void DrawTextMask(Surface& target, int x, int y, const TextMask& mask, uint32_t colour);
// The same over a black shadow, readable on any picture.
void DrawShadowedText(Surface& target, int x, int y, std::string_view text, int size, uint32_t colour);

}  // namespace ptc
