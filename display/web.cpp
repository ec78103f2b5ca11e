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
// Files the small data.tvx of the site leaves out are in its data/ folder: a load of a
// name missing from the archive (and from the file system's data/) waits, through Asyncify
// too, for the page to fetch it (FetchSiteFile). The page fetches the names of FetchAhead
// before they are asked for, and hands each file over once: what the program loaded lives
// in its own memory only, so the page holds no more than the few files fetched ahead.
//
// The page hands over its raw input in the order it arrived: keydown events by the
// browser's names for the key (mapped here by keys.h onto the codes of display.h), the
// pointer's presses, moves and releases at their canvas points, which the desktop's
// recogniser (gestures.h) makes into taps, swipes, drags and pinches, wheel turns, and the
// page's own news. Drags, pinches and hovers made of input that queued up while the program
// worked add up into one key. Frames are converted to RGBA here and put into the canvas
// whole. The report's place goes into the
// page's address and history, and the page's Back and Forward come as KeyPlace.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "display/display.h"
#include "display/gestures.h"
#include "display/keys.h"

// The page's side, defined by web/index.html on the Module object.
EM_ASYNC_JS(int, qv_web_ask, (const char* text, const char* caption),
            { return await Module.qvAsk(UTF8ToString(text), UTF8ToString(caption)); });

// Waits for the page's next input, at most ms milliseconds when ms >= 0 (then a "timeout"
// input), and holds it as the current input.
EM_ASYNC_JS(void, qv_web_read_input, (int ms), { Module.qvInput = await Module.qvReadInput(ms); });
// Takes input that has already arrived as the current one, without waiting: 0 when none has.
EM_JS(int, qv_web_take_input, (), {
  const input = Module.qvTakeInput();
  if (!input) return 0;
  Module.qvInput = input;
  return 1;
});
// The current input's type, a number of it (a flag as 1 or 0; 0 when it has none) and its
// key name, written into the buffer (cut to fit).
EM_JS(int, qv_web_input_is, (const char* type), { return Module.qvInput.type === UTF8ToString(type) ? 1 : 0; });
EM_JS(double, qv_web_input_number, (const char* name), {
  const value = Module.qvInput[UTF8ToString(name)];
  return typeof value === 'number' ? value : value ? 1 : 0;
});
EM_JS(void, qv_web_input_key, (char* buffer, int size), { stringToUTF8(Module.qvInput.key ? String(Module.qvInput.key) : String(), buffer, size); });
// The key read last was made of input that arrived at `time` (the page's clock).
EM_JS(void, qv_web_key_read, (double time), { Module.qvKeyRead(time); });

// The canvas's size in device pixels when it fills the page.
EM_JS(int, qv_web_screen_width, (), { return Module.qvScreenSize().width; });
EM_JS(int, qv_web_screen_height, (), { return Module.qvScreenSize().height; });

EM_JS(void, qv_web_present_screen, (const uint8_t* rgba, int width, int height),
      { Module.qvPresentScreen(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height); });

EM_JS(void, qv_web_show_error, (const char* text, const char* caption),
      { Module.qvShowError(UTF8ToString(text), UTF8ToString(caption)); });

EM_JS(void, qv_web_open, (const char* title, int width, int height, int windowed),
      { Module.qvOpen(UTF8ToString(title), width, height, windowed != 0); });

EM_JS(void, qv_web_present, (const uint8_t* rgba, int width, int height),
      { Module.qvPresent(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height); });

EM_JS(void, qv_web_ended, (), { Module.qvEnded(); });

// The place in the page's address and history (see Module.qvShowPlace), and the address
// the page asks for: written into the buffer (cut to fit), its whole length in bytes
// returned.
EM_JS(void, qv_web_show_place, (const char* address, int back, int push),
      { Module.qvShowPlace(UTF8ToString(address), back, push != 0); });
EM_JS(int, qv_web_place_address, (char* buffer, int size), {
  const address = Module.qvPlaceAddress();
  stringToUTF8(address, buffer, size);
  return lengthBytesUTF8(address);
});
// The files about to be loaded, one name a line (names hold no control characters).
EM_JS(void, qv_web_fetch_ahead, (const char* names), {
  const text = UTF8ToString(names);
  Module.qvFetchAhead(text ? text.split('\n') : []);
});
EM_JS(int, qv_web_would_wait, (const char* name), { return Module.qvWouldWait(UTF8ToString(name)) ? 1 : 0; });
// Waits for data/NAME: 0 and its length (in *size) when it came, 1 when the site has no
// such file, 3 when the request failed. The bytes wait in the page for qv_web_take_fetched.
EM_ASYNC_JS(int, qv_web_fetch, (const char* name, double* size), {
  const got = await Module.qvFetch(UTF8ToString(name));
  HEAPF64[size >> 3] = got.bytes ? got.bytes.length : 0;
  return got.status;
});
// Copies the bytes of the last qv_web_fetch into the program's memory (null: nowhere); the
// page lets them go.
EM_JS(void, qv_web_take_fetched, (uint8_t* to), {
  const bytes = Module.qvTakeFetched();
  if (to && bytes) HEAPU8.set(bytes, to);
});

// The frame's box on the page in device pixels, and the layer over it that holds the lines
// drawn at that resolution (see FrameText): cleared and sized, then given rows of RGBA.
EM_JS(int, qv_web_frame_box_width, (), { return Module.qvFrameBoxSize().width; });
EM_JS(int, qv_web_frame_box_height, (), { return Module.qvFrameBoxSize().height; });
EM_JS(void, qv_web_frame_text_begin, (int width, int height), { Module.qvFrameTextBegin(width, height); });
EM_JS(void, qv_web_frame_text_put, (const uint8_t* rgba, int top, int width, int height),
      { Module.qvFrameTextPut(HEAPU8.subarray(rgba, rgba + width * height * 4), top, width, height); });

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
    showingScreen_ = false;
    Convert(frame());
    qv_web_present(rgba_.data(), frame().width(), frame().height());
    PresentFrameText();
  }

  Key read() override {
    frame();
    for (;;)
      if (std::optional<Key> key = NextKey(-1)) return *key;
  }

  std::optional<Key> readFor(int ms) override {
    frame();
    // Input that makes no key (a move over the frame) does not lengthen the wait.
    const double deadline = emscripten_get_now() + std::max(ms, 0);
    for (;;) {
      const int left = std::max(0, static_cast<int>(std::ceil(deadline - emscripten_get_now())));
      bool timedOut = false;
      if (std::optional<Key> key = NextKey(left, &timedOut)) return key;
      if (timedOut) return std::nullopt;
    }
  }

  Surface& screen() override {
    frame();
    const int w = qv_web_screen_width(), h = qv_web_screen_height();
    if (!screen_ || screen_->width() != w || screen_->height() != h)
      screen_ = std::make_unique<Surface>(w > 0 ? w : frame().width(), h > 0 ? h : frame().height());
    return *screen_;
  }

  void updateScreen() override {
    showingScreen_ = true;
    Convert(screen());
    qv_web_present_screen(rgba_.data(), screen_->width(), screen_->height());
  }

  std::string placeAddress() override {
    char buffer[PlaceAddressMaxBytes + 1];
    const int length = qv_web_place_address(buffer, sizeof buffer);
    // One longer than the program takes is given as longer than it takes, never cut to
    // another address.
    if (length < 0 || size_t(length) > PlaceAddressMaxBytes) return std::string(PlaceAddressMaxBytes + 1, '?');
    return std::string(buffer, size_t(length));
  }

  void showPlace(const std::string& address, HistoryStep step) override {
    qv_web_show_place(address.c_str(), step.back, step.push ? 1 : 0);
  }

 private:
  struct Unread {
    Key key;
    double time = 0;
  };

  // The next key: one made of input read before and kept, or of the page's next input (ms
  // as for qv_web_read_input). Nothing when that input makes no key, or the time ran out.
  std::optional<Key> NextKey(int ms, bool* timedOut = nullptr) {
    Unread next;
    if (unread_) {
      next = *std::exchange(unread_, std::nullopt);
    } else {
      qv_web_read_input(ms);
      if (qv_web_input_is("timeout")) {
        if (timedOut) *timedOut = true;
        return std::nullopt;
      }
      // Handed straight to the waiting program: nothing queued behind it.
      const bool waited = qv_web_input_number("waited") != 0;
      next.time = qv_web_input_number("time");
      std::optional<Key> key = Recognise();
      if (!key) return std::nullopt;
      next.key = *key;
      if (waited) {
        qv_web_key_read(next.time);
        return next.key;
      }
    }
    // Input that queued up while the program worked: the drags, pinches or hovers right
    // behind this one add up into it; the first other key is kept for the next read.
    while (AddsUp(next.key) && qv_web_take_input()) {
      const double time = qv_web_input_number("time");
      const std::optional<Key> later = Recognise();
      if (!later || AddUnread(next.key, *later)) continue;
      unread_ = Unread{*later, time};
      break;
    }
    qv_web_key_read(next.time);
    return next.key;
  }

  // The key the current input makes, if any.
  std::optional<Key> Recognise() {
    if (qv_web_input_is("key")) {
      char name[64];
      qv_web_input_key(name, sizeof name);
      return Key(BrowserKeyCode(name, static_cast<int>(qv_web_input_number("keyCode"))));
    }
    if (qv_web_input_is("resize")) {
      // The page's frame changed its size under the lines drawn over it: they are drawn
      // again at the new size here, as the program's frame has not changed. The screen is
      // the program's to draw again.
      if (showingScreen_) return Key(KeyResize);
      PresentFrameText();
      return std::nullopt;
    }
    if (qv_web_input_is("place")) return Key(KeyPlace);  // the page keeps the address (placeAddress)
    const double x = qv_web_input_number("x"), y = qv_web_input_number("y");
    const PointerView view = View(qv_web_input_number("unit"));
    if (qv_web_input_is("wheel"))
      return PointerGestures::BrowserWheel(qv_web_input_number("deltaY"), qv_web_input_number("ctrl") != 0, x, y,
                                           view);
    const PointerKind kind = qv_web_input_number("touch") != 0 ? PointerKind::Touch : PointerKind::Mouse;
    const auto id = static_cast<int64_t>(qv_web_input_number("id"));
    std::optional<Key> key;
    if (qv_web_input_is("down"))
      key = gestures_.Press(kind, id, x, y, view);
    else if (qv_web_input_is("move"))
      key = gestures_.Move(kind, id, x, y, view);
    else if (qv_web_input_is("up"))
      key = gestures_.Release(kind, id, x, y, qv_web_input_number("time"), view);
    else if (qv_web_input_is("cancel"))
      gestures_.Cancel(kind, id);
    // Input while the page was not the report's follows the pointer but makes no key.
    if (qv_web_input_number("live") == 0) return std::nullopt;
    return key;
  }

  // The canvas shows the frame whole, or the screen one to one at the device's pixels.
  PointerView View(double unit) const {
    if (showingScreen_ && screen_) return PointerView::Screen(screen_->width(), screen_->height(), unit > 0 ? unit : 1);
    const Surface& shown = *frame_;
    return PointerView::Frame({0, 0, shown.width(), shown.height()}, shown.width(), shown.height());
  }

  // The lines over the frame, drawn at the frame's size on the page in device pixels. The
  // layer is transparent: each pixel's alpha comes from drawing the lines over black and
  // over white (the two differ by what shows through).
  void PresentFrameText() {
    const int ow = qv_web_frame_box_width(), oh = qv_web_frame_box_height();
    if (frameText_.empty() || ow <= 0 || oh <= 0) {
      qv_web_frame_text_begin(0, 0);
      return;
    }
    qv_web_frame_text_begin(ow, oh);
    const Area box{0, 0, ow, oh};
    const double scale = double(ow) / frame().width();
    for (const FrameText& line : frameText_) {
      // Only the rows of this line, shadow included.
      const int size = std::max(1, static_cast<int>(std::lround(line.size * scale)));
      const int top = std::clamp(static_cast<int>(std::lround(line.top * scale)), 0, oh);
      const int rows = std::min(oh - top, TextHeight(size) + size / 14 + 2);
      if (rows <= 0) continue;
      Surface black(ow, rows), white(ow, rows);
      std::fill_n(white.pixels(), size_t(ow) * rows, 0xffffffu);
      const Area shifted{box.left, box.top - top, box.right, box.bottom - top};
      const std::vector<FrameText> one{line};
      DrawFrameText(black.pixels(), ow, ow, rows, shifted, frame().width(), frame().height(), one);
      DrawFrameText(white.pixels(), ow, ow, rows, shifted, frame().width(), frame().height(), one);
      layer_.resize(size_t(ow) * rows * 4);
      for (size_t i = 0, n = size_t(ow) * rows; i < n; ++i) {
        const uint32_t b = black.pixels()[i], w = white.pixels()[i];
        uint8_t* to = &layer_[i * 4];
        // Over black a channel shows alpha * colour; over white that plus 255 - alpha.
        const int alpha = 255 - ((w & 0xff) - (b & 0xff));
        to[3] = uint8_t(std::clamp(alpha, 0, 255));
        for (int c = 0; c < 3; ++c) {
          const int under = (b >> (16 - 8 * c)) & 0xff;
          to[c] = alpha > 0 ? uint8_t(std::min(255, under * 255 / alpha)) : 0;
        }
      }
      qv_web_frame_text_put(layer_.data(), top, ow, rows);
    }
  }

  // The surface as RGBA bytes for the canvas.
  void Convert(const Surface& shown) {
    rgba_.resize(size_t(shown.width()) * shown.height() * 4);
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
  }

  bool windowed_ = false;
  bool showingScreen_ = false;
  PointerGestures gestures_;
  std::optional<Unread> unread_;
  std::vector<uint8_t> rgba_;
  std::vector<uint8_t> layer_;
  std::unique_ptr<Surface> screen_;
};

class WebPlatform : public Platform {
 public:
  explicit WebPlatform(std::function<bool(const std::string&)> onSite) : onSite_(std::move(onSite)) {}

  // The page learns that the run is over (its closing screen) when the platform goes.
  ~WebPlatform() override { qv_web_ended(); }

  Answer Ask(const std::string& text, const std::string& caption) override {
    return qv_web_ask(text.c_str(), caption.c_str()) == 1 ? Answer::Yes : Answer::No;
  }

  void ShowError(const std::string& text, const std::string& caption) override {
    qv_web_show_error(text.c_str(), caption.c_str());
  }

  std::unique_ptr<Console> CreateConsole() override { return std::make_unique<WebConsole>(); }

  // The message in the page.
  void Report(const DynamicError& error) override { qv_web_show_error(error.message().c_str(), "Error"); }

  void FetchAhead(const std::vector<std::string>& names) override {
    std::string lines;
    for (const std::string& name : names) {
      if (!onSite_(name)) continue;
      if (!lines.empty()) lines += '\n';
      lines += name;
    }
    if (lines == lastAhead_) return;
    lastAhead_ = lines;
    qv_web_fetch_ahead(lines.c_str());
  }

  bool WouldWait(const std::string& name) override {
    return onSite_(name) && qv_web_would_wait(name.c_str()) != 0;
  }

 private:
  std::function<bool(const std::string&)> onSite_;
  std::string lastAhead_;
};

}  // namespace

SiteFetch FetchSiteFile(const char* name, size_t maxSize, unsigned char** data, size_t* size) {
  double length = 0;
  const int status = qv_web_fetch(name, &length);
  if (status == 1) return SiteFetch::Missing;
  if (status != 0) return SiteFetch::Failed;
  if (length > double(maxSize)) {
    qv_web_take_fetched(nullptr);  // let the page drop the bytes
    return SiteFetch::TooLarge;
  }
  const auto bytes = static_cast<size_t>(length);
  auto* block = static_cast<unsigned char*>(std::malloc(bytes == 0 ? 1 : bytes));
  if (!block) {
    qv_web_take_fetched(nullptr);
    return SiteFetch::Failed;
  }
  qv_web_take_fetched(block);
  *data = block;
  *size = bytes;
  return SiteFetch::Fetched;
}

std::unique_ptr<Platform> CreateWebPlatform(std::function<bool(const std::string&)> onSite) {
  return std::make_unique<WebPlatform>(std::move(onSite));
}

}  // namespace ptc
