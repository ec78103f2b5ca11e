// The pointer's gestures (gestures.h): one press at a time makes a tap or a swipe when it
// ends, and a drag step as it moves over the screen; the fingers down are kept, so that
// two or more of them on the screen make pinches instead.
#include "display/gestures.h"

#include <cmath>
#include <utility>

namespace ptc {

std::optional<Key> PointerGestures::Press(PointerKind kind, int64_t id, double x, double y, const PointerView& view) {
  if (kind == PointerKind::Touch) {
    if (Finger* finger = FindFinger(id)) {
      finger->x = x;
      finger->y = y;
    } else if (fingerCount_ < static_cast<int>(fingers_.size())) {
      fingers_[fingerCount_++] = {id, x, y};
    }
    // On the screen a second finger makes a pinch of the touch: it is no tap and no drag.
    if (view.screen && fingerCount_ >= 2) {
      if (press_.kind == PointerKind::Touch) press_ = Pressing{};
      return std::nullopt;
    }
  }
  // Further fingers, and the mouse during a touch (or a touch during a click), are left out.
  if (!press_.down) press_ = {true, kind, kind == PointerKind::Touch ? id : 0, x, y, x, y};
  return std::nullopt;
}

std::optional<Key> PointerGestures::Move(PointerKind kind, int64_t id, double x, double y, const PointerView& view) {
  if (kind == PointerKind::Mouse) {
    if (!view.screen) return std::nullopt;
    if (press_.down && press_.kind == PointerKind::Mouse) return DragTo(x, y);
    if (!press_.down) return Key::Hover(static_cast<int>(x), static_cast<int>(y));
    return std::nullopt;
  }
  const Spread before = FingerSpread();
  if (Finger* finger = FindFinger(id)) {
    finger->x = x;
    finger->y = y;
  } else if (fingerCount_ < static_cast<int>(fingers_.size())) {
    fingers_[fingerCount_++] = {id, x, y};
    return std::nullopt;  // a finger not seen going down: nothing to compare with yet
  }
  if (!view.screen) return std::nullopt;
  if (fingerCount_ >= 2) {
    // The change of the fingers' spread: apart grows the picture, together shrinks it.
    const Spread after = FingerSpread();
    if (before.distance <= 0 || after.distance <= 0 || after.distance == before.distance) return std::nullopt;
    return Key::Pinch(after.distance / before.distance, static_cast<int>(std::lround(after.x)),
                      static_cast<int>(std::lround(after.y)));
  }
  if (press_.down && press_.kind == PointerKind::Touch && press_.id == id) return DragTo(x, y);
  return std::nullopt;
}

std::optional<Key> PointerGestures::Release(PointerKind kind, int64_t id, double x, double y, double ms,
                                            const PointerView& view) {
  if (kind == PointerKind::Touch) LiftFinger(id);
  if (!press_.down || press_.kind != kind || (kind == PointerKind::Touch && press_.id != id)) return std::nullopt;
  return EndPress(std::exchange(press_, Pressing{}), x, y, ms, view);
}

void PointerGestures::Cancel(PointerKind kind, int64_t id) {
  if (kind == PointerKind::Touch) LiftFinger(id);
  if (press_.down && press_.kind == kind && (kind == PointerKind::Mouse || press_.id == id)) press_ = Pressing{};
}

std::optional<Key> PointerGestures::Wheel(int notches, double x, double y, const PointerView& view) {
  if (!view.screen || notches == 0) return std::nullopt;
  return Key::Wheel(notches, static_cast<int>(x), static_cast<int>(y));
}

std::optional<Key> PointerGestures::BrowserWheel(double deltaY, bool ctrl, double x, double y,
                                                 const PointerView& view) {
  if (!view.screen) return std::nullopt;
  if (ctrl) return Key::Pinch(std::exp(-deltaY / 100), static_cast<int>(x), static_cast<int>(y));
  if (deltaY == 0) return std::nullopt;
  return Wheel(deltaY < 0 ? 1 : -1, x, y, view);
}

// A move of the held pointer, in output pixels; what a step leaves over a whole pixel is
// kept for the next.
std::optional<Key> PointerGestures::DragTo(double x, double y) {
  const int dx = static_cast<int>(x - press_.lastX), dy = static_cast<int>(y - press_.lastY);
  if (dx == 0 && dy == 0) return std::nullopt;
  press_.lastX += dx;
  press_.lastY += dy;
  return Key::Drag(dx, dy, static_cast<int>(x), static_cast<int>(y));
}

// A press that ended at (x, y): a tap at the pressed point, a swipe, or nothing. Distances
// count in frame pixels on the frame, in the screen's own (times unit) on the screen.
std::optional<Key> PointerGestures::EndPress(const Pressing& press, double x, double y, double ms,
                                             const PointerView& view) {
  std::optional<Key> key = FrameGesture(press, x, y, view);
  if (!key && press.kind == PointerKind::Touch && view.screen) {
    // A finger drawn down on the screen leaves the full view or the overview, as the photo
    // apps of phones do. Up, or on the frame, it is nothing.
    const double dx = x - press.x, dy = y - press.y;
    if (dy < PointerSwipeDistance * view.unit || dy <= std::abs(dx)) return std::nullopt;
    Key swipe(KeyDown);
    swipe.swipe = true;
    return swipe;
  }
  if (!key || key->code != KeyPointer) return key;
  // A second tap soon after the first, close to it, makes a double click or tap.
  const double near = DoubleTapReach * view.unit;
  if (lastTapTime_ && ms - *lastTapTime_ <= DoubleTapMs && std::abs(key->sx - lastTapX_) < near &&
      std::abs(key->sy - lastTapY_) < near) {
    key->clicks = 2;
    lastTapTime_.reset();
  } else {
    lastTapTime_ = ms;
    lastTapX_ = key->sx;
    lastTapY_ = key->sy;
  }
  return key;
}

// A tap or a sideways swipe of the shown frame (or screen); nothing for a press on a black
// bar or a longer drag of another kind.
std::optional<Key> PointerGestures::FrameGesture(const Pressing& press, double x, double y, const PointerView& view) {
  const Area& box = view.box;
  if (box.width() <= 0 || box.height() <= 0) return std::nullopt;
  const int fw = view.frameWidth, fh = view.frameHeight;
  const double fx = (press.x - box.left) * fw / box.width(), fy = (press.y - box.top) * fh / box.height();
  if (fx < 0 || fy < 0 || fx >= fw || fy >= fh) return std::nullopt;  // on a black bar
  const double dx = (x - press.x) * fw / box.width(), dy = (y - press.y) * fh / box.height();
  const double reach = PointerSwipeDistance * view.unit;
  if (std::abs(dx) >= reach && std::abs(dx) > std::abs(dy)) {
    // Leftwards the next page comes in from the right.
    Key swipe(dx < 0 ? KeyRight : KeyLeft);
    swipe.swipe = true;
    return swipe;
  }
  if (std::abs(dx) >= reach || std::abs(dy) >= reach) return std::nullopt;
  Key tap = Key::Pointer(static_cast<int>(fx), static_cast<int>(fy));
  tap.sx = static_cast<int>(press.x);
  tap.sy = static_cast<int>(press.y);
  return tap;
}

PointerGestures::Spread PointerGestures::FingerSpread() const {
  if (fingerCount_ < 2) return {0, 0, 0};
  double cx = 0, cy = 0;
  for (int i = 0; i < fingerCount_; ++i) cx += fingers_[i].x, cy += fingers_[i].y;
  cx /= fingerCount_;
  cy /= fingerCount_;
  double distance = 0;
  for (int i = 0; i < fingerCount_; ++i) distance += std::hypot(fingers_[i].x - cx, fingers_[i].y - cy);
  return {distance / fingerCount_, cx, cy};
}

PointerGestures::Finger* PointerGestures::FindFinger(int64_t id) {
  for (int i = 0; i < fingerCount_; ++i)
    if (fingers_[i].id == id) return &fingers_[i];
  return nullptr;
}

void PointerGestures::LiftFinger(int64_t id) {
  for (int i = 0; i < fingerCount_; ++i)
    if (fingers_[i].id == id) {
      fingers_[i] = fingers_[--fingerCount_];
      return;
    }
}

bool AddsUp(const Key& key) { return key.code == KeyDrag || key.code == KeyPinch || key.code == KeyHover; }

bool AddUnread(Key& earlier, const Key& later) {
  if (earlier.code != later.code || !AddsUp(later)) return false;
  earlier.dx += later.dx;
  earlier.dy += later.dy;
  earlier.factor *= later.factor;
  earlier.sx = later.sx;
  earlier.sy = later.sy;
  return true;
}

}  // namespace ptc
