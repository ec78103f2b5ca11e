// The desktop in a web page: the page (web/index.html) asks the question, shows the
// errors and the closing screen, and owns the canvas the frames are put into; this
// file is the program's side of that page.
//
// The program keeps its blocking calls. Ask and Console::read wait on a promise of the
// page (a button, a key) through Asyncify, which unwinds the program's stack to the
// browser's event loop while it waits and rewinds it when the promise settles. The
// other choice, a main loop driven by the browser's frames, would turn the report's
// loop and the start-up inside out for one platform. The audio of SDL's browser backend
// runs from the page's audio events while the program waits.
//
// Keys come from the page's keydown events, mapped there onto the codes of display.h
// (letters to their upper-case codes, everything else above 0x10000), in the order they
// arrived. Clicks and taps on the canvas come as KeyPointer with their frame point, swipes
// as KeyLeft and KeyRight, recognised by the page as the desktop does. Frames are
// converted to RGBA here and put into the canvas whole.
#include <emscripten.h>

#include <cstdint>
#include <vector>

#include "display/display.h"

// The page's side, defined by web/index.html on the Module object.
EM_ASYNC_JS(int, qv_web_ask, (const char* text, const char* caption),
            { return await Module.qvAsk(UTF8ToString(text), UTF8ToString(caption)); });

EM_ASYNC_JS(int, qv_web_read_key, (), { return await Module.qvReadKey(); });

// The frame point of the click or tap that qv_web_read_key returned last as KeyPointer.
EM_JS(int, qv_web_pointer_x, (), { return Module.qvPointer.x; });
EM_JS(int, qv_web_pointer_y, (), { return Module.qvPointer.y; });

EM_JS(void, qv_web_show_error, (const char* text, const char* caption),
      { Module.qvShowError(UTF8ToString(text), UTF8ToString(caption)); });

EM_JS(void, qv_web_open, (const char* title, int width, int height, int windowed),
      { Module.qvOpen(UTF8ToString(title), width, height, windowed != 0); });

EM_JS(void, qv_web_present, (const uint8_t* rgba, int width, int height),
      { Module.qvPresent(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height); });

EM_JS(void, qv_web_ended, (), { Module.qvEnded(); });

namespace ptc {
namespace {

class WebConsole : public Console {
 public:
  void option(const std::string& text) override {
    if (text == "windowed output") windowed_ = true;
  }

  void open(const std::string& title, int width, int height, const Format& format, int /*pages*/) override {
    if (frame_) throw DynamicError("console is already open");
    if (!(format == PixelFormat32)) throw DynamicError("console format is not the 32-bit format");
    if (width <= 0 || height <= 0) throw DynamicError("console size is not a display mode");
    frame_ = std::make_unique<Surface>(width, height, format);
    rgba_.resize(size_t(width) * height * 4);
    qv_web_open(title.c_str(), width, height, windowed_ ? 1 : 0);
  }

  void update() override {
    const Surface& shown = frame();
    const uint32_t* from = shown.pixels();
    uint8_t* to = rgba_.data();
    const size_t count = size_t(shown.width()) * shown.height();
    for (size_t i = 0; i < count; ++i, to += 4) {
      const uint32_t p = from[i];
      to[0] = uint8_t(p >> 16);
      to[1] = uint8_t(p >> 8);
      to[2] = uint8_t(p);
      to[3] = 255;
    }
    qv_web_present(rgba_.data(), shown.width(), shown.height());
  }

  Key read() override {
    frame();
    const int code = qv_web_read_key();
    if (code == KeyPointer) return Key::Pointer(qv_web_pointer_x(), qv_web_pointer_y());
    return Key{code};
  }

 private:
  bool windowed_ = false;
  std::vector<uint8_t> rgba_;
};

class WebPlatform : public Platform {
 public:
  // The page learns that the run is over (its closing screen) when the platform goes.
  ~WebPlatform() override { qv_web_ended(); }

  Answer Ask(const std::string& text, const std::string& caption) override {
    return qv_web_ask(text.c_str(), caption.c_str()) == 1 ? Answer::Yes : Answer::No;
  }

  void ShowError(const std::string& text, const std::string& caption) override {
    qv_web_show_error(text.c_str(), caption.c_str());
  }

  std::unique_ptr<Console> CreateConsole() override { return std::make_unique<WebConsole>(); }

  void Report(const DynamicError& error) override { error.report(); }
};

}  // namespace

// In the web build this file takes the place of sdl.cpp's report: the message in the page.
void DynamicError::report() const { qv_web_show_error(message_.c_str(), "Error"); }

std::unique_ptr<Platform> CreateWebPlatform() { return std::make_unique<WebPlatform>(); }

}  // namespace ptc
