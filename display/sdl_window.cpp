// The SDL desktop's window: opened full screen at the desktop's mode or as a window the
// user may resize, and the frame or the screen presented in it.
//
// Presenting: the frame is written straight into the window's own surface
// (SDL_GetWindowSurface) and shown with SDL_UpdateWindowSurface, which on X11 is a
// shared-memory image put once SDL is told not to route the window surface through its
// renderer (whose default path without a GPU runs through software OpenGL). Full screen
// covers the desktop's mode; the frame is scaled to fit with its aspect kept by our own
// ScaleCopy, with black bars around it.
#include <SDL.h>
#include <SDL_syswm.h>
#ifdef SDL_VIDEO_DRIVER_X11
#include <dlfcn.h>
#endif

#include <string>

#include "display/sdl_console.h"

namespace ptc::sdl {
namespace {

#ifdef SDL_VIDEO_DRIVER_X11
// The X11 side of an SDL window; false for a window of another video driver.
bool X11Of(SDL_Window* window, SDL_SysWMinfo& info) {
  SDL_VERSION(&info.version);
  return SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11;
}

// Xlib's calls, looked up in the libX11 SDL has loaded, so that the build needs nothing of
// X11 beyond the headers SDL's own header includes. Null where there is none.
class LoadedXlib {
 public:
  LoadedXlib() : handle_(dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD)) {}
  ~LoadedXlib() {
    if (handle_) dlclose(handle_);
  }
  LoadedXlib(const LoadedXlib&) = delete;
  LoadedXlib& operator=(const LoadedXlib&) = delete;
  template <typename Function>
  Function Get(const char* name) const {
    return handle_ ? reinterpret_cast<Function>(dlsym(handle_, name)) : nullptr;
  }

 private:
  void* handle_;
};
#endif

// The descriptor of the X server connection behind the window, or -1 on other platforms.
int DisplayConnection([[maybe_unused]] SDL_Window* window) {
#ifdef SDL_VIDEO_DRIVER_X11
  SDL_SysWMinfo info;
  return X11Of(window, info) ? ConnectionNumber(info.info.x11.display) : -1;
#else
  return -1;
#endif
}

// Whether the window's desktop has something that acts on a full-screen request. On X11
// that is a window manager: one that follows the EWMH names its check window on the root
// (_NET_SUPPORTING_WM_CHECK), one that follows the ICCCM owns the WM_S<screen> selection.
// Without one SDL waits 100 ms for the size change the request asks for, on opening and
// again on closing, and nothing comes: the window made at the desktop's size, borderless,
// already covers the screen.
bool FullScreenRequestAnswered([[maybe_unused]] SDL_Window* window) {
#ifdef SDL_VIDEO_DRIVER_X11
  SDL_SysWMinfo info;
  if (!X11Of(window, info)) return true;
  const LoadedXlib xlib;
  const auto internAtom = xlib.Get<Atom (*)(Display*, const char*, Bool)>("XInternAtom");
  const auto selectionOwner = xlib.Get<::Window (*)(Display*, Atom)>("XGetSelectionOwner");
  const auto getProperty = xlib.Get<int (*)(Display*, ::Window, Atom, long, long, Bool, Atom, Atom*, int*,
                                            unsigned long*, unsigned long*, unsigned char**)>("XGetWindowProperty");
  const auto release = xlib.Get<int (*)(void*)>("XFree");
  if (!internAtom || !selectionOwner || !getProperty || !release) return true;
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
  return icccm || ewmh;
#else
  return true;
#endif
}

// Gives the window its title. On X11, SDL writes the title into WM_NAME through the C
// locale, where UTF-8 is no text: a party's name in another script reads there as Latin-1
// mojibake, and _NET_WM_NAME (what window managers and tools read first, as UTF-8) is left
// out, or for a window made before its title was known, left empty. It is written here.
void TitleWindow(SDL_Window* window, const std::string& title) {
  SDL_SetWindowTitle(window, title.c_str());
#ifdef SDL_VIDEO_DRIVER_X11
  SDL_SysWMinfo info;
  if (!X11Of(window, info)) return;
  const LoadedXlib xlib;
  const auto internAtom = xlib.Get<Atom (*)(Display*, const char*, Bool)>("XInternAtom");
  const auto changeProperty =
      xlib.Get<int (*)(Display*, ::Window, Atom, Atom, int, int, const unsigned char*, int)>("XChangeProperty");
  const auto flush = xlib.Get<int (*)(Display*)>("XFlush");
  if (!internAtom || !changeProperty || !flush) return;
  Display* display = info.info.x11.display;
  const Atom utf8 = internAtom(display, "UTF8_STRING", False);
  const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
  const int length = static_cast<int>(title.size());
  for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
    changeProperty(display, info.info.x11.window, internAtom(display, name, False), utf8, 8, PropModeReplace, bytes,
                   length);
  flush(display);
#endif
}

bool IsFrameFormat(const SDL_PixelFormat* f) {
  return f->BytesPerPixel == 4 && f->Rmask == 0xff0000u && f->Gmask == 0xff00u && f->Bmask == 0xffu;
}

}  // namespace

VideoHold::VideoHold() : ok_(SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
  const char* driver = ok_ ? SDL_GetCurrentVideoDriver() : nullptr;
  if (driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_SetError("no display to show a window on");
    ok_ = false;
  }
}

VideoHold::~VideoHold() {
  if (ok_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

SdlConsole::~SdlConsole() {
  if (cursorHidden_) SDL_ShowCursor(SDL_ENABLE);
  if (window_) SDL_DestroyWindow(window_);
}

void SdlConsole::option(const std::string& text) {
  if (text == "windowed output") windowed_ = true;
}

namespace {

void SetWindowHints() {
  // Without this SDL backs the window surface with a renderer texture, which without a
  // GPU means software OpenGL: about 14 times slower per frame under Xvfb than the
  // X server's shared-memory image put it then uses.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // SDL drops a click that comes within a few milliseconds of the window gaining focus
  // (on X11 the focus a new window gets is applied late, at the next event it reads):
  // a first click or swipe made as the report appears would be lost. Every click counts.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
}

}  // namespace

// Making a window is the slowest step of opening (about 24 ms under Wine, where the rest
// of the start takes about as long again): it is made while the question waits, in the
// full-screen form (borderless at the desktop's size), and given the windowed form after
// the answer if that is the one asked for.
void SdlConsole::prepare(int width, int height) {
  if (window_ || !video_.ok() || width <= 0 || height <= 0) return;
  SetWindowHints();
  SDL_DisplayMode desktop;
  if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) return;
  window_ = SDL_CreateWindow("", 0, 0, desktop.w, desktop.h, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
}

void SdlConsole::open(const std::string& title, int width, int height, const Format& format, int /*pages*/) {
  if (opened_) throw DynamicError("console is already open");
  if (!(format == PixelFormat32)) throw DynamicError("console format is not the 32-bit format");
  if (width <= 0 || height <= 0) throw DynamicError("console size is not a display mode");
  if (!video_.ok()) throw DynamicError(std::string("cannot start the display: ") + SDL_GetError());
  SetWindowHints();
  if (window_) {
    // Made by prepare, unshown and in the full-screen form.
    TitleWindow(window_, title);
    if (windowed_) {
      SDL_SetWindowBordered(window_, SDL_TRUE);
      SDL_SetWindowResizable(window_, SDL_TRUE);
      SDL_SetWindowSize(window_, width, height);
      SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    SDL_ShowWindow(window_);
  } else {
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
    TitleWindow(window_, title);
  }
  opened_ = true;
  if (!windowed_ && FullScreenRequestAnswered(window_))
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  connection_ = DisplayConnection(window_);
  frame_ = std::make_unique<Surface>(width, height, format);
  // No cursor over the picture until the mouse is used: keys and touches need none.
  if (!windowed_) cursorHidden_ = SDL_ShowCursor(SDL_DISABLE) >= 0;
  SDL_RaiseWindow(window_);
}

void SdlConsole::update() {
  SDL_PumpEvents();  // learn of size changes first, so the frame is drawn at the current size
  showingScreen_ = false;
  Present();
}

Surface& SdlConsole::screen() {
  frame();
  SDL_Surface* window = SDL_GetWindowSurface(window_);
  const int w = window ? window->w : frame().width(), h = window ? window->h : frame().height();
  if (!screen_ || screen_->width() != w || screen_->height() != h) screen_ = std::make_unique<Surface>(w, h);
  return *screen_;
}

void SdlConsole::updateScreen() {
  screen();
  showingScreen_ = true;
  Present();
}

// The first motion this window sees may only report where the pointer rests as the
// window appears under it; any later one is the mouse in use.
void SdlConsole::NoteMouseMotion(int x, int y) {
  if (!cursorHidden_) return;
  if (motionSeen_ && (x != lastMotionX_ || y != lastMotionY_)) ShowCursor();
  motionSeen_ = true;
  lastMotionX_ = x;
  lastMotionY_ = y;
}

void SdlConsole::ShowCursor() {
  if (cursorHidden_ && SDL_ShowCursor(SDL_ENABLE) >= 0) cursorHidden_ = false;
}

void SdlConsole::Present() {
  const Surface& shown = showingScreen_ && screen_ ? *screen_ : frame();
  SDL_Surface* screen = SDL_GetWindowSurface(window_);
  if (!screen) throw DynamicError(std::string("cannot draw the window: ") + SDL_GetError());
  const int fw = shown.width(), fh = shown.height();
  const int sw = screen->w, sh = screen->h;
  const Area box = FrameBox(fw, fh, sw, sh);
  const int dx = box.left, dy = box.top, dw = box.width(), dh = box.height();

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

}  // namespace ptc::sdl
