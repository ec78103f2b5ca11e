// The real desktop over SDL2: message boxes, the window or full screen, keys, clicks,
// taps and swipes.
//
// Presenting: the frame is written straight into the window's own surface
// (SDL_GetWindowSurface) and shown with SDL_UpdateWindowSurface, which on X11 is a
// shared-memory image put once SDL is told not to route the window surface through its
// renderer (whose default path without a GPU runs through software OpenGL). Full screen covers the desktop's mode; the
// frame is scaled to fit with its aspect kept by our own ScaleCopy, with black bars around it.
#include <SDL.h>
#include <SDL_syswm.h>
#ifdef SDL_VIDEO_DRIVER_X11
#include <dlfcn.h>
#include <poll.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "display/display.h"

namespace ptc {
namespace {

// The longest a waiting read sleeps before it looks for events again.
constexpr int kWakeMs = 100;

// The descriptor of the X server connection behind the window, or -1 on other platforms.
int DisplayConnection([[maybe_unused]] SDL_Window* window) {
#ifdef SDL_VIDEO_DRIVER_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return -1;
  return ConnectionNumber(info.info.x11.display);
#else
  return -1;
#endif
}

// Whether the window's desktop has something that acts on a full-screen request. On X11
// that is a window manager: one that follows the EWMH names its check window on the root
// (_NET_SUPPORTING_WM_CHECK), one that follows the ICCCM owns the WM_S<screen> selection.
// Without one SDL waits 100 ms for the size change the request asks for, on opening and
// again on closing, and nothing comes: the window made at the desktop's size, borderless,
// already covers the screen. Xlib's calls are looked up in the libX11 SDL has loaded, so
// the build needs nothing of X11 beyond the headers SDL's own header includes.
bool FullScreenRequestAnswered([[maybe_unused]] SDL_Window* window) {
#ifdef SDL_VIDEO_DRIVER_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return true;
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!xlib) return true;
  const auto internAtom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(xlib, "XInternAtom"));
  const auto selectionOwner = reinterpret_cast<::Window (*)(Display*, Atom)>(dlsym(xlib, "XGetSelectionOwner"));
  const auto getProperty =
      reinterpret_cast<int (*)(Display*, ::Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                               unsigned long*, unsigned char**)>(dlsym(xlib, "XGetWindowProperty"));
  const auto release = reinterpret_cast<int (*)(void*)>(dlsym(xlib, "XFree"));
  bool answered = true;
  if (internAtom && selectionOwner && getProperty && release) {
    Display* display = info.info.x11.display;
    const int screen = DefaultScreen(display);
    const std::string selection = "WM_S" + std::to_string(screen);
    const bool icccm = selectionOwner(display, internAtom(display, selection.c_str(), False)) != None;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* value = nullptr;
    const bool ewmh =
        getProperty(display, RootWindow(display, screen), internAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1,
                    False, AnyPropertyType, &type, &format, &items, &after, &value) == Success &&
        value && items > 0;
    if (value) release(value);
    answered = icccm || ewmh;
  }
  dlclose(xlib);
  return answered;
#else
  return true;
#endif
}

// Holds SDL's video subsystem for as long as it lives (SDL counts the references). SDL
// falls back to its invisible "offscreen" driver when no display is reachable; that
// counts as no display, or the program would wait for keys nobody can press.
class VideoHold {
 public:
  VideoHold() : ok_(SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
    const char* driver = ok_ ? SDL_GetCurrentVideoDriver() : nullptr;
    if (driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      SDL_SetError("no display to show a window on");
      ok_ = false;
    }
  }
  ~VideoHold() {
    if (ok_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  VideoHold(const VideoHold&) = delete;
  VideoHold& operator=(const VideoHold&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

int MapKey(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_BACKSPACE:
      return KeyBackspace;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return KeyEnter;
    case SDLK_ESCAPE:
      return KeyEscape;
    case SDLK_LEFT:
      return KeyLeft;
    case SDLK_UP:
      return KeyUp;
    case SDLK_RIGHT:
      return KeyRight;
    case SDLK_DOWN:
      return KeyDown;
    case SDLK_F1:
      return KeyF1;
    case SDLK_TAB:
      return KeyTab;
    case SDLK_SPACE:
      return KeySpace;
    case SDLK_PAGEUP:
      return KeyPageUp;
    case SDLK_PAGEDOWN:
      return KeyPageDown;
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
      return KeyPlus;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
      return KeyMinus;
    case SDLK_0:
    case SDLK_KP_0:
      return Key0;
    case SDLK_1:
    case SDLK_KP_1:
      return Key1;
    default:
      break;
  }
  // SDL's letter keycodes are the lower-case characters, whatever Shift says.
  if (sym >= SDLK_a && sym <= SDLK_z) return 'A' + (sym - SDLK_a);
  // Everything else lands above every code the program tests.
  return 0x10000 + static_cast<int>(sym);
}

// Where a frame of fw x fh lies in a window of sw x sh (see FrameBox).
SDL_Rect Letterbox(int fw, int fh, int sw, int sh) {
  const Area box = FrameBox(fw, fh, sw, sh);
  return {box.left, box.top, box.width(), box.height()};
}

// A press of the left mouse button or of one finger, in window coordinates, until its
// release.
struct PointerPress {
  bool down = false;
  bool touch = false;
  SDL_FingerID finger = 0;
  double x = 0, y = 0;
  double lastX = 0, lastY = 0;  // where the last drag step ended
};

// A finger on the screen (full view, overview) drawn downwards by PointerSwipeDistance
// screen pixels or more, more down than sideways, is a swipe down (KeyDown): it leaves
// the view, as the photo apps of phones do. Up or on the frame it is nothing.
std::optional<Key> SwipeDown(const PointerPress& press, double x, double y) {
  const double dx = x - press.x, dy = y - press.y;
  if (dy < PointerSwipeDistance || dy <= std::abs(dx)) return std::nullopt;
  Key swipe(KeyDown);
  swipe.swipe = true;
  return swipe;
}

// What a press and its release give on a frame of fw x fh shown in the box of a window
// (see CreateSdlPlatform in display.h): a tap at the pressed point, a swipe, or nothing.
std::optional<Key> PointerGesture(const PointerPress& press, double x, double y, const SDL_Rect& box, int fw, int fh) {
  const double fx = (press.x - box.x) * fw / box.w, fy = (press.y - box.y) * fh / box.h;
  if (fx < 0 || fy < 0 || fx >= fw || fy >= fh) return std::nullopt;  // on a black bar
  const double dx = (x - press.x) * fw / box.w, dy = (y - press.y) * fh / box.h;
  if (std::abs(dx) >= PointerSwipeDistance && std::abs(dx) > std::abs(dy)) {
    Key swipe(dx < 0 ? KeyRight : KeyLeft);
    swipe.swipe = true;
    return swipe;
  }
  if (std::abs(dx) >= PointerSwipeDistance || std::abs(dy) >= PointerSwipeDistance) return std::nullopt;
  Key tap = Key::Pointer(static_cast<int>(fx), static_cast<int>(fy));
  tap.sx = static_cast<int>(press.x);
  tap.sy = static_cast<int>(press.y);
  return tap;
}

bool IsFrameFormat(const SDL_PixelFormat* f) {
  return f->BytesPerPixel == 4 && f->Rmask == 0xff0000u && f->Gmask == 0xff00u && f->Bmask == 0xffu;
}

class SdlConsole : public Console {
 public:
  ~SdlConsole() override {
    if (cursorHidden_) SDL_ShowCursor(SDL_ENABLE);
    if (window_) SDL_DestroyWindow(window_);
  }

  void option(const std::string& text) override {
    if (text == "windowed output") windowed_ = true;
  }

  void open(const std::string& title, int width, int height, const Format& format, int /*pages*/) override {
    if (window_) throw DynamicError("console is already open");
    if (!(format == PixelFormat32)) throw DynamicError("console format is not the 32-bit format");
    if (width <= 0 || height <= 0) throw DynamicError("console size is not a display mode");
    if (!video_.ok()) throw DynamicError(std::string("cannot start the display: ") + SDL_GetError());
    // Without this SDL backs the window surface with a renderer texture, which without a
    // GPU means software OpenGL: about 14 times slower per frame under Xvfb than the
    // X server's shared-memory image put it then uses.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // SDL drops a click that comes within a few milliseconds of the window gaining focus
    // (on X11 the focus a new window gets is applied late, at the next event it reads):
    // a first click or swipe made as the report appears would be lost. Every click counts.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    Uint32 flags = SDL_WINDOW_SHOWN;
    if (windowed_) flags |= SDL_WINDOW_RESIZABLE;  // the frame is scaled to whatever size the user gives it
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, w = width, h = height;
    SDL_DisplayMode desktop;
    if (!windowed_) {
      // Created at the desktop's size, so that the window covers the screen even where no
      // window manager acts on the full-screen request (which is made below, once the
      // window shows whether anything will answer it).
      if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        x = y = 0;
        w = desktop.w;
        h = desktop.h;
        flags |= SDL_WINDOW_BORDERLESS;
      }
    }
    window_ = SDL_CreateWindow(title.c_str(), x, y, w, h, flags);
    if (!window_) throw DynamicError(std::string("cannot open the window: ") + SDL_GetError());
    if (!windowed_ && FullScreenRequestAnswered(window_))
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    connection_ = DisplayConnection(window_);
    frame_ = std::make_unique<Surface>(width, height, format);
    // No cursor over the picture until the mouse is used: keys and touches need none.
    if (!windowed_) cursorHidden_ = SDL_ShowCursor(SDL_DISABLE) >= 0;
    SDL_RaiseWindow(window_);
  }

  void update() override {
    SDL_PumpEvents();  // learn of size changes first, so the frame is drawn at the current size
    showingScreen_ = false;
    Present();
  }

  Key read() override {
    frame();
    SDL_Event event;
    for (;;) {
      if (!SDL_PollEvent(&event)) {
        WaitForEvents(kWakeMs);
        continue;
      }
      if (std::optional<Key> key = Handle(event)) return *key;
    }
  }

  std::optional<Key> readFor(int ms) override {
    frame();
    const Uint64 start = SDL_GetTicks64();
    SDL_Event event;
    for (;;) {
      if (SDL_PollEvent(&event)) {
        if (std::optional<Key> key = Handle(event)) return key;
        continue;
      }
      const Uint64 waited = SDL_GetTicks64() - start;
      if (waited >= Uint64(std::max(ms, 0))) return std::nullopt;
      WaitForEvents(static_cast<int>(std::min<Uint64>(Uint64(ms) - waited, kWakeMs)));
    }
  }

  Surface& screen() override {
    frame();
    SDL_Surface* window = SDL_GetWindowSurface(window_);
    const int w = window ? window->w : frame().width(), h = window ? window->h : frame().height();
    if (!screen_ || screen_->width() != w || screen_->height() != h) screen_ = std::make_unique<Surface>(w, h);
    return *screen_;
  }

  void updateScreen() override {
    screen();
    showingScreen_ = true;
    Present();
  }

 private:
  // Sleeps until the X connection has bytes to read, or kWakeMs at most. SDL's own wait is
  // not used on X11, for two faults of it: it looks at Xlib's queue once and then sleeps in
  // poll(), so events moved into the queue in between (by any read of the connection) did
  // not wake it, and a close request could wait there for good; and each event that arrives
  // while it waits makes it send a wake-up message to the window over a second connection,
  // which the server may deliver after the window is gone, and Xlib then ends the program
  // with a BadWindow error. The bounded sleep makes every event certain to be seen.
  void WaitForEvents(int ms) {
#ifdef SDL_VIDEO_DRIVER_X11
    if (connection_ >= 0) {
      pollfd ready{connection_, POLLIN, 0};
      poll(&ready, 1, ms);
      return;
    }
#endif
    if (!SDL_WaitEventTimeout(nullptr, ms) && SDL_WasInit(SDL_INIT_EVENTS) == 0) {
      throw DynamicError(std::string("lost the display: ") + SDL_GetError());
    }
  }

  // The key an event gives, if any. Closing the window raises WindowClosed.
  std::optional<Key> Handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        throw WindowClosed();
      case SDL_KEYDOWN:
        return Key(MapKey(event.key.keysym.sym));
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            throw WindowClosed();
          case SDL_WINDOWEVENT_SIZE_CHANGED:  // sent for every size change, whoever made it
            // The screen is drawn at the window's size: the program draws it anew.
            if (showingScreen_) return Key(KeyResize);
            Present();
            break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_RESTORED:
            Present();  // the frame is still the last one shown: read() follows update()
            break;
          default:
            break;
        }
        return std::nullopt;
      default:
        return HandlePointer(event);
    }
  }

  // Mouse and touch events. SDL also reports a touch as mouse events from
  // SDL_TOUCH_MOUSEID; those are left out, or every tap would count twice.
  std::optional<Key> HandlePointer(const SDL_Event& event) {
    switch (event.type) {
      case SDL_MOUSEMOTION:
        if (event.motion.which == SDL_TOUCH_MOUSEID) return std::nullopt;
        NoteMouseMotion(event.motion.x, event.motion.y);
        if (!showingScreen_) return std::nullopt;
        if (press_.down && !press_.touch) return DragTo(event.motion.x, event.motion.y);
        if (!press_.down) return Key::Hover(event.motion.x, event.motion.y);
        return std::nullopt;
      case SDL_MULTIGESTURE:
        return Pinch(event.mgesture);
      case SDL_MOUSEWHEEL: {
        if (event.wheel.which == SDL_TOUCH_MOUSEID || event.wheel.y == 0 || !showingScreen_) return std::nullopt;
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        return Key::Wheel(notches, x, y);
      }
      case SDL_FINGERMOTION:
        MoveFinger(event.tfinger);
        if (!press_.touch || event.tfinger.fingerId != press_.finger || !showingScreen_) return std::nullopt;
        {
          const auto [x, y] = FingerPoint(event.tfinger);
          return DragTo(x, y);
        }
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) return std::nullopt;
        ShowCursor();
        if (!press_.down) {
          press_ = {true, false, 0, double(event.button.x), double(event.button.y)};
          press_.lastX = press_.x;
          press_.lastY = press_.y;
        }
        return std::nullopt;
      case SDL_MOUSEBUTTONUP:
        if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT || press_.touch)
          return std::nullopt;
        return EndPress(event.button.x, event.button.y, event.button.timestamp);
      case SDL_FINGERDOWN:
        MoveFinger(event.tfinger);
        // On the screen a second finger makes a pinch of the touch: it is no tap and no drag.
        if (showingScreen_ && fingerCount_ >= 2 && press_.touch) press_ = PointerPress{};
        if (!press_.down && !(showingScreen_ && fingerCount_ >= 2)) {
          const auto [x, y] = FingerPoint(event.tfinger);
          press_ = {true, true, event.tfinger.fingerId, x, y};
          press_.lastX = x;
          press_.lastY = y;
        }
        return std::nullopt;
      case SDL_FINGERUP: {
        LiftFinger(event.tfinger.fingerId);
        if (!press_.touch || event.tfinger.fingerId != press_.finger) return std::nullopt;
        const auto [x, y] = FingerPoint(event.tfinger);
        return EndPress(x, y, event.tfinger.timestamp);
      }
      default:
        return std::nullopt;
    }
  }

  // The fingers down, in SDL's touch coordinates (fractions of the window's size), so that a
  // pinch's change of spread becomes a factor.
  void MoveFinger(const SDL_TouchFingerEvent& finger) {
    for (int i = 0; i < fingerCount_; ++i)
      if (fingers_[i].id == finger.fingerId) {
        fingers_[i].x = finger.x;
        fingers_[i].y = finger.y;
        return;
      }
    if (fingerCount_ < static_cast<int>(fingers_.size()))
      fingers_[fingerCount_++] = {finger.fingerId, finger.x, finger.y};
  }
  void LiftFinger(SDL_FingerID id) {
    for (int i = 0; i < fingerCount_; ++i)
      if (fingers_[i].id == id) {
        fingers_[i] = fingers_[--fingerCount_];
        return;
      }
  }

  // SDL's gesture gives the change of the fingers' mean distance from their centre
  // (dDist, in touch coordinates) after the finger event that made it, which this console
  // has already seen: the spread before is the spread now less the change.
  std::optional<Key> Pinch(const SDL_MultiGestureEvent& gesture) {
    if (!showingScreen_ || gesture.numFingers < 2 || gesture.dDist == 0 || fingerCount_ < 2) return std::nullopt;
    double cx = 0, cy = 0;
    for (int i = 0; i < fingerCount_; ++i) cx += fingers_[i].x, cy += fingers_[i].y;
    cx /= fingerCount_;
    cy /= fingerCount_;
    double spread = 0;
    for (int i = 0; i < fingerCount_; ++i) spread += std::hypot(fingers_[i].x - cx, fingers_[i].y - cy);
    spread /= fingerCount_;
    const double before = spread - gesture.dDist;
    if (spread <= 0 || before <= 0) return std::nullopt;
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return Key::Pinch(spread / before, static_cast<int>(double(gesture.x) * w),
                      static_cast<int>(double(gesture.y) * h));
  }

  // A finger's place comes as a fraction of the window's size.
  std::pair<double, double> FingerPoint(const SDL_TouchFingerEvent& finger) const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return {double(finger.x) * w, double(finger.y) * h};
  }

  // A move of the held pointer, in window (screen) pixels.
  std::optional<Key> DragTo(double x, double y) {
    const int dx = static_cast<int>(x - press_.lastX), dy = static_cast<int>(y - press_.lastY);
    if (dx == 0 && dy == 0) return std::nullopt;
    press_.lastX += dx;
    press_.lastY += dy;
    return Key::Drag(dx, dy, static_cast<int>(x), static_cast<int>(y));
  }

  // `when` is the release's own time (SDL's milliseconds), so that two taps are judged by
  // when they were made, not by when a busy program got to them.
  std::optional<Key> EndPress(double x, double y, Uint32 when) {
    if (!press_.down) return std::nullopt;
    const PointerPress press = std::exchange(press_, PointerPress{});
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    // The screen is shown one to one: its points are the window's.
    const int fw = showingScreen_ ? w : frame().width(), fh = showingScreen_ ? h : frame().height();
    const SDL_Rect box = showingScreen_ ? SDL_Rect{0, 0, std::max(w, 1), std::max(h, 1)} : Letterbox(fw, fh, w, h);
    std::optional<Key> key = PointerGesture(press, x, y, box, fw, fh);
    if (!key && press.touch && showingScreen_) key = SwipeDown(press, x, y);
    if (key && key->code == KeyPointer) {
      // A second tap soon after the first, close to it, makes a double click or tap.
      const Uint64 now = Uint64(when) + 1;  // never 0, which means no tap before
      if (lastTapTime_ && now - lastTapTime_ <= Uint64(DoubleTapMs) && std::abs(key->sx - lastTapX_) < 24 &&
          std::abs(key->sy - lastTapY_) < 24) {
        key->clicks = 2;
        lastTapTime_ = 0;
      } else {
        lastTapTime_ = now;
        lastTapX_ = key->sx;
        lastTapY_ = key->sy;
      }
    }
    return key;
  }

  // The first motion this window sees may only report where the pointer rests as the
  // window appears under it; any later one is the mouse in use.
  void NoteMouseMotion(int x, int y) {
    if (!cursorHidden_) return;
    if (motionSeen_ && (x != lastMotionX_ || y != lastMotionY_)) ShowCursor();
    motionSeen_ = true;
    lastMotionX_ = x;
    lastMotionY_ = y;
  }

  void ShowCursor() {
    if (cursorHidden_ && SDL_ShowCursor(SDL_ENABLE) >= 0) cursorHidden_ = false;
  }

  // Writes the frame into the window surface, scaled to fit with its aspect kept when
  // the window is not the frame's size, and shows it.
  void Present() {
    const Surface& shown = showingScreen_ && screen_ ? *screen_ : frame();
    SDL_Surface* screen = SDL_GetWindowSurface(window_);
    if (!screen) throw DynamicError(std::string("cannot draw the window: ") + SDL_GetError());
    const int fw = shown.width(), fh = shown.height();
    const int sw = screen->w, sh = screen->h;
    const SDL_Rect box = Letterbox(fw, fh, sw, sh);
    const int dx = box.x, dy = box.y, dw = box.w, dh = box.h;

    if (dw != sw || dh != sh) {
      const Uint32 black = SDL_MapRGB(screen->format, 0, 0, 0);
      SDL_Rect bars[4] = {
          {0, 0, sw, dy}, {0, dy + dh, sw, sh - dy - dh}, {0, dy, dx, dh}, {dx + dw, dy, sw - dx - dw, dh}};
      for (const SDL_Rect& bar : bars)
        if (bar.w > 0 && bar.h > 0) SDL_FillRect(screen, &bar, black);
    }

    if (SDL_MUSTLOCK(screen)) SDL_LockSurface(screen);
    if (IsFrameFormat(screen->format) && screen->pitch % 4 == 0) {
      auto* to = static_cast<uint8_t*>(screen->pixels) + size_t(dy) * screen->pitch + size_t(dx) * 4;
      ScaleCopy(shown.pixels(), fw, fw, fh, reinterpret_cast<uint32_t*>(to), screen->pitch / 4, dw, dh);
      if (!showingScreen_)
        DrawFrameText(static_cast<uint32_t*>(screen->pixels), screen->pitch / 4, sw, sh, {dx, dy, dx + dw, dy + dh}, fw,
                      fh, frameText_);
    } else {
      // An unusual visual: scale in our format, then let SDL convert.
      scratch_.resize(size_t(dw) * dh);
      ScaleCopy(shown.pixels(), fw, fw, fh, scratch_.data(), dw, dw, dh);
      if (!showingScreen_) DrawFrameText(scratch_.data(), dw, dw, dh, {0, 0, dw, dh}, fw, fh, frameText_);
      auto* to = static_cast<uint8_t*>(screen->pixels) + size_t(dy) * screen->pitch +
                 size_t(dx) * screen->format->BytesPerPixel;
      SDL_ConvertPixels(dw, dh, SDL_PIXELFORMAT_RGB888, scratch_.data(), dw * 4, screen->format->format, to,
                        screen->pitch);
    }
    if (SDL_MUSTLOCK(screen)) SDL_UnlockSurface(screen);
    if (SDL_UpdateWindowSurface(window_) != 0)
      throw DynamicError(std::string("cannot show the frame: ") + SDL_GetError());
  }

  VideoHold video_;
  SDL_Window* window_ = nullptr;
  int connection_ = -1;
  bool windowed_ = false;
  std::vector<uint32_t> scratch_;
  PointerPress press_;
  struct Finger {
    SDL_FingerID id;
    float x, y;
  };
  std::array<Finger, 10> fingers_{};
  int fingerCount_ = 0;
  std::unique_ptr<Surface> screen_;
  bool showingScreen_ = false;
  Uint64 lastTapTime_ = 0;
  int lastTapX_ = 0, lastTapY_ = 0;
  bool cursorHidden_ = false;
  bool motionSeen_ = false;
  int lastMotionX_ = 0, lastMotionY_ = 0;
};

// Without a display (no X server, no DISPLAY) no box can be shown: the question is
// written to standard error and answered No, and error boxes go to standard error only.
class SdlPlatform : public Platform {
 public:
  Answer Ask(const std::string& text, const std::string& caption) override {
    if (video_.ok()) {
      const SDL_MessageBoxButtonData buttons[] = {
          {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
          {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
      };
      const SDL_MessageBoxData box = {
          SDL_MESSAGEBOX_INFORMATION, nullptr, caption.c_str(), text.c_str(), 2, buttons, nullptr};
      int pressed = -1;
      if (SDL_ShowMessageBox(&box, &pressed) == 0) return pressed == 1 ? Answer::Yes : Answer::No;
      std::fprintf(stderr, "(the question could not be shown in a box: %s)\n", SDL_GetError());
    }
    std::fprintf(stderr, "%s: %s (no display to ask on: answering No)\n", caption.c_str(), text.c_str());
    return Answer::No;
  }

  void ShowError(const std::string& text, const std::string& caption) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    if (video_.ok() && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), nullptr) != 0)
      std::fprintf(stderr, "(the message could not be shown in a box: %s)\n", SDL_GetError());
  }

  std::unique_ptr<Console> CreateConsole() override { return std::make_unique<SdlConsole>(); }

  // The message on standard error, and in an SDL message box when a display is available.
  void Report(const DynamicError& error) override {
    std::fprintf(stderr, "Error: %s\n", error.message().c_str());
    VideoHold video;
    if (video.ok()) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error", error.message().c_str(), nullptr);
  }
  // The desktop's files are on its disk: nothing to fetch, nothing to wait for.
  void FetchAhead(const std::vector<std::string>& /*names*/) override {}
  bool WouldWait(const std::string& /*name*/) override { return false; }

 private:
  VideoHold video_;
};

}  // namespace

std::unique_ptr<Platform> CreateSdlPlatform() { return std::make_unique<SdlPlatform>(); }

}  // namespace ptc
