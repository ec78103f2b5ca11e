// The pointer's gestures: raw presses, moves and releases of the mouse and of fingers into
// the keys of display.h (taps and double taps, swipes left, right and down, drags, pinches,
// wheel turns, hovers). Plain C++ with no device: the SDL input (sdl_input.cpp) and the web
// page (web.cpp, fed by web/index.html) both hand it their events, so the two desktops
// recognise the same gestures by the same distances and times. The rules are those of
// CreateSdlPlatform in display.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "display/display.h"

namespace ptc {

// How far apart, in output pixels (times PointerView::unit), two taps may lie and still make
// a double tap.
inline constexpr int DoubleTapReach = 24;

// What the output shows, and so what its points mean: the frame inside a box of the output
// (black bars around it), or the screen, one output pixel to one screen pixel.
struct PointerView {
  bool screen = false;
  Area box;  // where the frame lies on the output; the whole output for the screen
  int frameWidth = 0, frameHeight = 0;
  // Output pixels per pixel of PointerSwipeDistance and DoubleTapReach on the screen (the
  // device's pixel ratio in the web page, whose screen is drawn at the device's pixels).
  double unit = 1;

  static PointerView Frame(const Area& box, int frameWidth, int frameHeight) {
    return {false, box, frameWidth, frameHeight, 1};
  }
  static PointerView Screen(int width, int height, double unit = 1) {
    return {true, Area{0, 0, width, height}, width, height, unit};
  }
};

enum class PointerKind : uint8_t { Mouse, Touch };

// One pointer's gestures, fed in the order the events happened. Points are output pixels;
// times are milliseconds on any clock that only goes forward. Each call returns the key the
// event makes, if any.
class PointerGestures {
 public:
  // The left button or a finger goes down (the mouse's id is not looked at).
  std::optional<Key> Press(PointerKind kind, int64_t id, double x, double y, const PointerView& view);
  std::optional<Key> Move(PointerKind kind, int64_t id, double x, double y, const PointerView& view);
  std::optional<Key> Release(PointerKind kind, int64_t id, double x, double y, double ms, const PointerView& view);
  // The pointer went away without a release (the browser took it over): nothing comes of it.
  void Cancel(PointerKind kind, int64_t id);
  // The wheel turned `notches` (positive: away from the user) over (x, y); only the screen
  // takes it.
  static std::optional<Key> Wheel(int notches, double x, double y, const PointerView& view);
  // A browser's wheel event: deltaY in its pixels (negative: away from the user), ctrl set
  // for a trackpad's pinch, which comes as a pinch by exp(-deltaY / 100).
  static std::optional<Key> BrowserWheel(double deltaY, bool ctrl, double x, double y, const PointerView& view);

 private:
  struct Pressing {
    bool down = false;
    PointerKind kind = PointerKind::Mouse;
    int64_t id = 0;
    double x = 0, y = 0;          // where it went down
    double lastX = 0, lastY = 0;  // where the last drag step ended
  };
  struct Finger {
    int64_t id;
    double x, y;
  };
  // The fingers' mean distance from their centre, and the centre.
  struct Spread {
    double distance, x, y;
  };

  std::optional<Key> DragTo(double x, double y);
  std::optional<Key> EndPress(const Pressing& press, double x, double y, double ms, const PointerView& view);
  static std::optional<Key> FrameGesture(const Pressing& press, double x, double y, const PointerView& view);
  Spread FingerSpread() const;
  Finger* FindFinger(int64_t id);
  void LiftFinger(int64_t id);

  Pressing press_;
  std::array<Finger, 10> fingers_{};
  int fingerCount_ = 0;
  std::optional<double> lastTapTime_;
  double lastTapX_ = 0, lastTapY_ = 0;
};

// Whether keys of this kind not yet read add up into one (drags, pinches, hovers).
bool AddsUp(const Key& key);
// Two keys not yet read that add up into one: a drag after a drag (the moves summed), a
// pinch after a pinch (the factors multiplied), a hover after a hover; the later point
// wins. Returns whether `later` was added into `earlier`.
bool AddUnread(Key& earlier, const Key& later);

}  // namespace ptc
