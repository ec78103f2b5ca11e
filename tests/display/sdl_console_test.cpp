// The SDL console and message boxes in a real X server (run under xvfb-run): frames are
// checked in screenshots of the root window, keys arrive through xdotool's XTEST.
#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool, Status) that gtest's own names would hit.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display/display.h"
#include "tests/display/x_support.h"

#ifndef CLOSE_WINDOW_TOOL
#error "CLOSE_WINDOW_TOOL must name the close_window helper"
#endif

using namespace xtest;

TEST(SdlWindow, ShowsTheFrameOneToOneInAnTitledWindow) {
  // Made at open, or made unshown in the full-screen form first (prepare) and given the
  // window's form at open: the same window.
  for (const bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "prepared" : "made at open");
    auto platform = ptc::CreateSdlPlatform();
    auto console = OpenConsole(*platform, true, prepared);
    ptc::Surface frame = TestFrame(800, 600);
    frame.copy(*console);
    console->update();
    Geometry g = WindowGeometry();
    ASSERT_EQ(g.width, 800);
    ASSERT_EQ(g.height, 600);
    // The X server may still be drawing: wait for the window to show the frame.
    int bad = -1;
    WaitUntil([&] {
      const Shot shot = Screenshot();
      bad = shot.width >= g.x + 800 ? CountMismatches(shot, g, frame) : -1;
      return bad == 0;
    });
    EXPECT_EQ(bad, 0) << "waited for the window to show the frame: pixels differ (-1: no screenshot)";
  }
}

// The UTF-8 names (_NET_WM_NAME, empty where there is none) of the viewable windows at the
// top of the X server's tree (without a window manager, the program's window is one of them);
// nothing without an X display.
static std::optional<std::vector<std::string>> ViewableWindowNames() {
  std::vector<std::string> names;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
      Atom type;
      int format;
      unsigned long items, after;
      unsigned char* value = nullptr;
      names.emplace_back();
      if (XGetWindowProperty(display, children[i], netName, 0, 1024, False, AnyPropertyType, &type, &format, &items,
                             &after, &value) == Success &&
          value) {
        names.back().assign(reinterpret_cast<char*>(value), items);
        XFree(value);
      }
    }
    XFree(children);
  }
  XCloseDisplay(display);
  return names;
}

TEST(SdlWindow, TheTitleInAnyScriptIsTheWindowsName) {
  // What window managers show: the UTF-8 name, whether the window was made at open or
  // made first and named at open.
  const std::string title = "Жара 2026 — 夏祭り حفلة Partyreport";
  for (const bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "prepared" : "made at open");
    auto platform = ptc::CreateSdlPlatform();
    auto console = platform->CreateConsole();
    if (prepared) console->prepare(800, 600);
    console->option("windowed output");
    console->open(title, 800, 600, ptc::PixelFormat32, 2);
    console->update();
    std::vector<std::string> names;
    EXPECT_TRUE(WaitUntil([&] {
      names = ViewableWindowNames().value_or(std::vector<std::string>{});
      return std::find(names.begin(), names.end(), title) != names.end();
    })) << "waited for a viewable window named with the title; names: " << ::testing::PrintToString(names);
  }
}

static int ViewableTopWindows() {
  const auto names = ViewableWindowNames();
  return names ? static_cast<int>(names->size()) : -1;
}

TEST(SdlWindow, APreparedWindowIsShownOnlyAtOpen) {
  auto platform = ptc::CreateSdlPlatform();
  const int before = ViewableTopWindows();
  ASSERT_GE(before, 0) << "no X display";
  auto console = platform->CreateConsole();
  console->prepare(800, 600);
  EXPECT_EQ(ViewableTopWindows(), before) << "the prepared window is not shown";
  console->option("windowed output");
  console->open(kTitle, 800, 600, ptc::PixelFormat32, 2);
  ptc::Surface frame = TestFrame(800, 600);
  frame.copy(*console);
  console->update();
  EXPECT_TRUE(WaitUntil([&] { return ViewableTopWindows() == before + 1; })) << "waited for the window to show";
  EXPECT_EQ(WindowGeometry().width, 800);
}

TEST(SdlWindow, KeysArriveWithTheirCodes) {
  auto platform = ptc::CreateSdlPlatform();
  auto console = OpenConsole(*platform, true);
  TestFrame(800, 600).copy(*console);
  console->update();
  auto typing = std::async(
      std::launch::async, [] { SendKeys("BackSpace Return KP_Enter Escape Left Up Right Down F1 a shift+q z Tab 1"); });
  const int letterOrShift = -1;
  const int expected[] = {8, 13, 13, 27, 37, 38, 39, 40, 112, 'A', letterOrShift, 'Q', 'Z', 0, 0};
  for (int want : expected) {
    int code = console->read().code;
    if (want == letterOrShift || want == 0) {
      // Shift, Tab and '1' give codes that match nothing the program tests and no letter.
      for (int tested : {8, 13, 27, 37, 38, 39, 40, 112}) EXPECT_NE(code, tested);
      EXPECT_FALSE(code >= 'A' && code <= 'Z') << code;
      EXPECT_FALSE(code >= 'a' && code <= 'z') << code;
    } else {
      EXPECT_EQ(code, want);
    }
  }
  typing.get();
}

TEST(SdlWindow, HeldKeyRepeatsAsFurtherPresses) {
  auto platform = ptc::CreateSdlPlatform();
  auto console = OpenConsole(*platform, true);
  console->update();
  auto typing = std::async(std::launch::async, [] {
    // The X server's default repeat starts after 660 ms at 25 presses a second.
    std::system((std::string("xdotool search --sync --name '") + kTitle +
                 "' windowfocus --sync keydown Right sleep 1.5 keyup Right key Escape")
                    .c_str());
  });
  int rights = 0;
  for (int code = console->read().code; code != ptc::KeyEscape; code = console->read().code)
    if (code == ptc::KeyRight) ++rights;
  typing.get();
  EXPECT_GE(rights, 4) << "a held key should repeat";
}

TEST(SdlWindow, UncoveredWindowShowsTheLastFrameAgain) {
  auto platform = ptc::CreateSdlPlatform();
  auto console = OpenConsole(*platform, true);
  ptc::Surface frame = TestFrame(800, 600);
  frame.copy(*console);
  console->update();
  const std::string id = WindowId();
  ASSERT_FALSE(id.empty());
  Geometry g = WindowGeometry();
  // While read() waits: unmap the window (its contents are lost, Xvfb keeps no backing
  // store) and map it again, take the screenshot, then press a key to end the wait.
  auto covering = std::async(std::launch::async, [&] {
    std::system(("xdotool windowunmap --sync " + id + " windowmap --sync " + id).c_str());
    int bad = -1;
    WaitUntil([&] {
      const Shot shot = Screenshot();
      bad = shot.width >= g.x + 800 ? CountMismatches(shot, g, frame) : -1;
      return bad == 0;
    });
    SendKeys("Escape");
    return bad;
  });
  EXPECT_EQ(console->read().code, ptc::KeyEscape);
  EXPECT_EQ(covering.get(), 0) << "the window was not redrawn after it was uncovered";
}

TEST(SdlWindow, ClosingTheWindowRaisesWindowClosed) {
  auto platform = ptc::CreateSdlPlatform();
  auto console = OpenConsole(*platform, true);
  console->update();
  const std::string id = WindowId();
  ASSERT_FALSE(id.empty());
  auto closing =
      std::async(std::launch::async, [&] { std::system((std::string(CLOSE_WINDOW_TOOL) + " " + id).c_str()); });
  try {
    console->read();
    ADD_FAILURE() << "read() returned a key";
  } catch (const ptc::WindowClosed&) {
  } catch (const ptc::DynamicError& e) {
    ADD_FAILURE() << "closing the window raised a failure: " << e.message();
  }
  closing.get();
}

// SDL's wait for the next event reads the X connection and then sleeps in poll() on it.
// Anything that moves the connection's bytes into Xlib's queue between the two leaves the
// close request in that queue while poll() waits for more: here a second reader on the
// same connection does that on purpose, over and over. The close must still end read()
// promptly; a key sent after 8 s only frees a read that would otherwise wait for good.
TEST(SdlWindow, CloseIsSeenWhenTheConnectionIsReadBehindTheWait) {
  auto platform = ptc::CreateSdlPlatform();
  auto console = OpenConsole(*platform, true);
  console->update();
  const std::string id = WindowId();
  ASSERT_FALSE(id.empty());
  SDL_Window* window = nullptr;
  for (Uint32 i = 1; i < 1000 && !window; ++i)
    if (SDL_Window* w = SDL_GetWindowFromID(i); w && std::strcmp(SDL_GetWindowTitle(w), kTitle) == 0) window = w;
  ASSERT_NE(window, nullptr);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
  Display* display = info.info.x11.display;

  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      XPending(display);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  auto closing = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::system((std::string(CLOSE_WINDOW_TOOL) + " " + id).c_str());
    for (int i = 0; i < 80 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done) SendKeys("space");
  });
  const auto start = std::chrono::steady_clock::now();
  std::string message = "no error";
  try {
    console->read();
  } catch (const ptc::WindowClosed&) {
    message = "closed";
  } catch (const ptc::DynamicError& e) {
    message = e.message();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  done = true;
  reader.join();
  closing.get();
  EXPECT_EQ(message, "closed");
  EXPECT_LT(seconds, 5.0) << "the close request waited in Xlib's queue";
}

// Presses a key in the message box with the given title once it is shown, and again while
// the box stays (one that has just appeared may not take keys yet). xdotool's name search
// does not read the box's UTF-8 title, so every visible window is asked. Success is the box
// found and closed.
bool AnswerBox(const std::string& caption, const std::string& key) {
  const std::string script =
      std::string(". ") + QV_XVFB_LIB + "; w=$(wait_window \"$1\") || exit 1; answer_box \"$w\" \"$2\"";
  return std::system(("bash -c '" + script + "' bash '" + caption + "' " + key + " >/dev/null 2>&1").c_str()) == 0;
}

// Holds SDL's video subsystem on the X server for as long as it lives. On a loaded machine
// a connection to the X server is now and then refused for a moment; SDL then settles on
// its invisible driver and the platform shows no box at all. The boxes under test need the
// X server, so the hold waits for it (the platform's own hold then only counts up).
class X11VideoHold {
 public:
  X11VideoHold() {
    held_ = WaitUntil([] {
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
      const char* driver = SDL_GetCurrentVideoDriver();
      if (driver && std::strcmp(driver, "x11") == 0) return true;
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return false;
    });
  }
  ~X11VideoHold() {
    if (held_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  X11VideoHold(const X11VideoHold&) = delete;
  X11VideoHold& operator=(const X11VideoHold&) = delete;
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

TEST(SdlWindow, QuestionBoxAnswersWithReturnAndEscape) {
  const X11VideoHold x11;
  ASSERT_TRUE(x11.held()) << "no X server to show boxes on";
  auto platform = ptc::CreateSdlPlatform();
  const struct {
    const char* key;
    ptc::Answer answer;
  } cases[] = {{"Return", ptc::Answer::Yes}, {"Escape", ptc::Answer::No}};
  for (const auto& c : cases) {
    auto answering = std::async(std::launch::async, [&] { return AnswerBox("A Question", c.key); });
    EXPECT_EQ(platform->Ask("Do you want to run in fullscreen? (800x600)", "A Question"), c.answer) << c.key;
    EXPECT_TRUE(answering.get()) << "waited for the question box to appear and close with " << c.key;
  }
  // The question comes before the console: the console still opens after it.
  auto console = OpenConsole(*platform, true);
  console->update();
}

TEST(SdlWindow, ErrorBoxesAppearAndCloseWithReturn) {
  const X11VideoHold x11;
  ASSERT_TRUE(x11.held()) << "no X server to show boxes on";
  auto platform = ptc::CreateSdlPlatform();
  auto answering = std::async(std::launch::async, [] { return AnswerBox("Error", "Return"); });
  platform->ShowError("Error initializing sound", "Error");
  EXPECT_TRUE(answering.get()) << "no error box appeared";
  answering = std::async(std::launch::async, [] { return AnswerBox("Error", "Return"); });
  platform->Report(ptc::DynamicError("error loading sunrise.xm"));
  EXPECT_TRUE(answering.get()) << "the report showed no box";
}

// Run on a 1280x720 screen: the 4:3 frame fills the height, black bars left and right.
// The quadrant frame shown full screen, scaled to fit with its aspect kept and black bars.
static void CheckLetterbox(ptc::Console& console) {
  ptc::Surface frame = QuadrantFrame();
  frame.copy(console);
  console.update();
  // Checks the screen while read() waits (the window may still be growing to full
  // screen; read() redraws on the size change), then ends the wait with a key.
  auto checking = std::async(std::launch::async, [&] {
    std::string result = "no screenshot";
    WaitUntil([&] {
      const Shot shot = Screenshot();
      if (shot.width != 0) result = LetterboxProblem(shot, {0, 0, shot.width, shot.height}, frame);
      return result.empty();
    });
    SendKeys("Escape");
    return result;
  });
  EXPECT_EQ(console.read().code, ptc::KeyEscape);
  const std::string result = checking.get();
  EXPECT_EQ(result, "");
}

TEST(SdlFullScreen, FrameIsScaledToFitWithItsAspectKept) {
  auto platform = ptc::CreateSdlPlatform();
  auto console = OpenConsole(*platform, false);
  CheckLetterbox(*console);
}

TEST(SdlFullScreen, APreparedWindowCoversTheScreenTheSameWay) {
  auto platform = ptc::CreateSdlPlatform();
  auto console = OpenConsole(*platform, false, true);
  CheckLetterbox(*console);
}

// Run without DISPLAY: nothing can be shown, so the question is answered No on standard
// error, error boxes and reports go to standard error, and opening the console raises.
TEST(SdlNoDisplay, QuestionIsAnsweredNoAndTheConsoleCannotOpen) {
  if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "a display is present";
  auto platform = ptc::CreateSdlPlatform();
  ::testing::internal::CaptureStderr();
  const ptc::Answer answer = platform->Ask("Do you want to run in fullscreen? (800x600)", "A Question");
  platform->ShowError("Error initializing sound", "Error");
  platform->Report(ptc::DynamicError("error loading sunrise.xm"));
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, ptc::Answer::No);
  for (const char* text :
       {"Do you want to run in fullscreen? (800x600)", "Error initializing sound", "error loading sunrise.xm"})
    EXPECT_NE(printed.find(text), std::string::npos) << text << " missing from: " << printed;
  auto console = platform->CreateConsole();
  console->option("windowed output");
  try {
    console->open(kTitle, 800, 600, ptc::PixelFormat32, 2);
    ADD_FAILURE() << "opened without a display";
  } catch (const ptc::DynamicError& e) {
    EXPECT_EQ(dynamic_cast<const ptc::WindowClosed*>(&e), nullptr) << "a failure to open is not a close";
    EXPECT_FALSE(e.message().empty());
  }
}

// Run on a 16-bit screen: the window surface is not in the frame's format, so the frame
// is converted; colours survive within the screen's precision.
TEST(SdlShallowScreen, FrameIsConvertedToTheScreensFormat) {
  auto platform = ptc::CreateSdlPlatform();
  auto console = OpenConsole(*platform, true);
  ptc::Surface frame = TestFrame(800, 600);
  frame.copy(*console);
  console->update();
  Geometry g = WindowGeometry();
  ASSERT_EQ(g.width, 800);
  int worst = 256;
  WaitUntil([&] {
    const Shot shot = Screenshot();
    if (shot.width < g.x + 800) return false;
    worst = 0;
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 800; ++x)
        for (int c = 0; c < 3; ++c) {
          const int got = int(shot.at(g.x + x, g.y + y) >> (8 * c)) & 0xff;
          const int want = int(frame.pixels()[y * 800 + x] >> (8 * c)) & 0xff;
          worst = std::max(worst, std::abs(got - want));
        }
    return worst <= 8;
  });
  EXPECT_LE(worst, 8) << "waited for the window to show the frame: largest channel difference on the 16-bit screen";
}
