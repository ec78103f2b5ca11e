// The SDL desktop's input: SDL's events into keys. The keyboard's keys by the table below;
// the mouse and fingers through the pointer's gestures (gestures.h), fed with the window's
// points; closing the window raises WindowClosed.
#include <SDL.h>
#ifdef SDL_VIDEO_DRIVER_X11
#include <poll.h>
#endif

#include <algorithm>
#include <string>

#include "display/keys.h"
#include "display/sdl_console.h"

namespace ptc::sdl {
namespace {

// The longest a waiting read sleeps before it looks for events again.
constexpr int kWakeMs = 100;

struct SdlKey {
  SDL_Keycode sym;
  int code;
};

// The keys the program tests, by SDL keycode (the keypad's too); letters are not listed.
constexpr SdlKey SdlKeys[] = {
    {SDLK_BACKSPACE, KeyBackspace}, {SDLK_RETURN, KeyEnter},   {SDLK_KP_ENTER, KeyEnter},   {SDLK_ESCAPE, KeyEscape},
    {SDLK_LEFT, KeyLeft},           {SDLK_UP, KeyUp},           {SDLK_RIGHT, KeyRight},     {SDLK_DOWN, KeyDown},
    {SDLK_F1, KeyF1},               {SDLK_TAB, KeyTab},         {SDLK_SPACE, KeySpace},     {SDLK_PAGEUP, KeyPageUp},
    {SDLK_PAGEDOWN, KeyPageDown},   {SDLK_PLUS, KeyPlus},       {SDLK_EQUALS, KeyPlus},     {SDLK_KP_PLUS, KeyPlus},
    {SDLK_MINUS, KeyMinus},         {SDLK_KP_MINUS, KeyMinus},  {SDLK_0, Key0},             {SDLK_KP_0, Key0},
    {SDLK_1, Key1},                 {SDLK_KP_1, Key1},
};
// The desktop and the web page know the same keys.
static_assert(SameKeyCodes(SdlKeys, BrowserKeys), "the SDL and browser key tables name different codes");

}  // namespace

int MapKey(SDL_Keycode sym) {
  for (const SdlKey& key : SdlKeys)
    if (key.sym == sym) return key.code;
  // SDL's letter keycodes are the lower-case characters, whatever Shift says.
  if (sym >= SDLK_a && sym <= SDLK_z) return 'A' + (sym - SDLK_a);
  // Everything else lands above every code the program tests.
  return 0x10000 + static_cast<int>(sym);
}

Key SdlConsole::read() {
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

std::optional<Key> SdlConsole::readFor(int ms) {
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

// Sleeps until the X connection has bytes to read, or kWakeMs at most. SDL's own wait is
// not used on X11, for two faults of it: it looks at Xlib's queue once and then sleeps in
// poll(), so events moved into the queue in between (by any read of the connection) did
// not wake it, and a close request could wait there for good; and each event that arrives
// while it waits makes it send a wake-up message to the window over a second connection,
// which the server may deliver after the window is gone, and Xlib then ends the program
// with a BadWindow error. The bounded sleep makes every event certain to be seen.
void SdlConsole::WaitForEvents(int ms) {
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
std::optional<Key> SdlConsole::Handle(const SDL_Event& event) {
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
// SDL_TOUCH_MOUSEID; those are left out, or every tap would count twice. SDL's own
// multi-finger gesture is not used: the fingers' moves make the pinches.
std::optional<Key> SdlConsole::HandlePointer(const SDL_Event& event) {
  switch (event.type) {
    case SDL_MOUSEMOTION:
      if (event.motion.which == SDL_TOUCH_MOUSEID) return std::nullopt;
      NoteMouseMotion(event.motion.x, event.motion.y);
      return gestures_.Move(PointerKind::Mouse, 0, event.motion.x, event.motion.y, View());
    case SDL_MOUSEWHEEL: {
      if (event.wheel.which == SDL_TOUCH_MOUSEID) return std::nullopt;
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      return PointerGestures::Wheel(notches, x, y, View());
    }
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) return std::nullopt;
      ShowCursor();
      return gestures_.Press(PointerKind::Mouse, 0, event.button.x, event.button.y, View());
    case SDL_MOUSEBUTTONUP:
      if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) return std::nullopt;
      // The release's own time, so that two taps are judged by when they were made, not
      // by when a busy program got to them.
      return gestures_.Release(PointerKind::Mouse, 0, event.button.x, event.button.y, event.button.timestamp, View());
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      const auto [x, y] = FingerPoint(event.tfinger);
      const int64_t id = event.tfinger.fingerId;
      if (event.type == SDL_FINGERDOWN) return gestures_.Press(PointerKind::Touch, id, x, y, View());
      if (event.type == SDL_FINGERMOTION) return gestures_.Move(PointerKind::Touch, id, x, y, View());
      return gestures_.Release(PointerKind::Touch, id, x, y, event.tfinger.timestamp, View());
    }
    default:
      return std::nullopt;
  }
}

// A finger's place comes as a fraction of the window's size.
std::pair<double, double> SdlConsole::FingerPoint(const SDL_TouchFingerEvent& finger) const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  return {double(finger.x) * w, double(finger.y) * h};
}

// The screen is shown one to one, its points the window's; the frame is letterboxed.
PointerView SdlConsole::View() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  if (showingScreen_) return PointerView::Screen(std::max(w, 1), std::max(h, 1));
  const Surface& shown = *frame_;
  return PointerView::Frame(FrameBox(shown.width(), shown.height(), w, h), shown.width(), shown.height());
}

}  // namespace ptc::sdl
