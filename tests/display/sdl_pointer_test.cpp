// Clicks, swipes and touches on the SDL console in a real X server (run under
// tests/with-xvfb.sh): the mouse is driven with xdotool's XTEST, touches (which Xvfb
// cannot make) are put into SDL's queue as the events SDL makes of a real touch screen.
#include <gtest/gtest.h>
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "display/display.h"
#include "tests/display/x_support.h"

using namespace xtest;

namespace {

std::string At(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

// A left click at a point of the screen.
std::string ClickAt(int x, int y) { return "mousemove --sync " + At(x, y) + " click 1"; }

// A press at one point of the screen, a drag in a few steps and the release at another.
std::string DragFromTo(int x0, int y0, int x1, int y1) {
  std::string command = "mousemove --sync " + At(x0, y0) + " mousedown 1";
  for (int step = 1; step <= 4; ++step)
    command += " mousemove --sync " + At(x0 + (x1 - x0) * step / 4, y0 + (y1 - y0) * step / 4);
  return command + " mouseup 1";
}

SDL_Window* OurWindow() {
  for (Uint32 id = 1; id < 1000; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id); w && std::string(SDL_GetWindowTitle(w)) == kTitle) return w;
  return nullptr;
}

// Reads keys until Escape and returns the ones before it.
std::vector<ptc::Key> ReadUntilEscape(ptc::Console& console) {
  std::vector<ptc::Key> keys;
  for (ptc::Key key = console.read(); key.code != ptc::KeyEscape; key = console.read()) keys.push_back(key);
  return keys;
}

std::string Describe(const std::vector<ptc::Key>& keys) {
  std::string text;
  for (const ptc::Key& key : keys)
    text += key.code == ptc::KeyPointer ? "pointer(" + At(key.x, key.y) + ") " : std::to_string(key.code) + " ";
  return text;
}

bool IsPointer(const ptc::Key& key, int x, int y) { return key.code == ptc::KeyPointer && key.x == x && key.y == y; }

// A finger event as a touch screen gives it, at a place in the window's 0..1 coordinates.
void PushFinger(Uint32 type, SDL_FingerID id, float x, float y) {
  SDL_Event event{};
  event.tfinger.type = type;
  event.tfinger.fingerId = id;
  event.tfinger.x = x;
  event.tfinger.y = y;
  SDL_PushEvent(&event);
}

}  // namespace

// A window of the frame's size: a left click gives the clicked frame pixel, corners
// included; the right and middle buttons give nothing.
TEST(SdlWindowPointer, LeftClicksGiveTheirFramePoint) {
  auto platform = ptc::CreateSdlPlatform();
  auto console = OpenConsole(*platform, true);
  console->update();
  const Geometry g = WindowGeometry();
  ASSERT_EQ(g.width, 800);
  const int points[][2] = {{0, 0}, {799, 599}, {400, 300}, {664, 10}};
  auto clicking = std::async(std::launch::async, [&] {
    Xdotool("mousemove --sync " + At(g.x + 10, g.y + 10) + " click 3 click 2");
    for (const auto& p : points) Xdotool(ClickAt(g.x + p[0], g.y + p[1]));
    SendKeys("Escape");
  });
  const std::vector<ptc::Key> keys = ReadUntilEscape(*console);
  clicking.get();
  ASSERT_EQ(keys.size(), std::size(points)) << Describe(keys);
  for (size_t i = 0; i < keys.size(); ++i)
    EXPECT_TRUE(IsPointer(keys[i], points[i][0], points[i][1])) << i << ": " << Describe(keys);
}

// Dragging sideways by PointerSwipeDistance frame pixels or more turns the page: leftwards
// forward (Right), rightwards back (Left). A shorter drag is a click where it was
// pressed; a longer drag that goes more up or down than sideways gives nothing.
TEST(SdlWindowPointer, SwipesStepAndOtherDragsDoNot) {
  auto platform = ptc::CreateSdlPlatform();
  auto console = OpenConsole(*platform, true);
  console->update();
  const Geometry g = WindowGeometry();
  ASSERT_EQ(g.width, 800);
  const struct {
    int x0, y0, x1, y1;
  } drags[] = {
      {500, 300, 400, 310},  // leftwards: Right
      {300, 300, 420, 290},  // rightwards: Left
      {400, 300, 360, 300},  // exactly the distance: Right
      {400, 100, 450, 400},  // upright: nothing
      {400, 300, 439, 320},  // short: a click at the press
  };
  auto dragging = std::async(std::launch::async, [&] {
    for (const auto& d : drags) Xdotool(DragFromTo(g.x + d.x0, g.y + d.y0, g.x + d.x1, g.y + d.y1));
    SendKeys("Escape");
  });
  const std::vector<ptc::Key> keys = ReadUntilEscape(*console);
  dragging.get();
  ASSERT_EQ(keys.size(), 4u) << Describe(keys);
  EXPECT_EQ(keys[0].code, ptc::KeyRight);
  EXPECT_EQ(keys[1].code, ptc::KeyLeft);
  EXPECT_EQ(keys[2].code, ptc::KeyRight);
  EXPECT_TRUE(IsPointer(keys[3], 400, 300)) << Describe(keys);
}

// The user may resize the window: the frame is scaled into it with its aspect kept and
// black bars around it, and clicks are mapped back through that scaling; a click on a bar
// gives nothing.
TEST(SdlWindowPointer, ResizedWindowIsLetterboxedAndClicksMapThroughIt) {
  auto platform = ptc::CreateSdlPlatform();
  auto console = OpenConsole(*platform, true);
  SDL_Window* window = OurWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE);
  const ptc::Surface frame = QuadrantFrame();
  frame.copy(*console);
  console->update();
  const std::string id = WindowId();
  ASSERT_FALSE(id.empty());
  // 1000x500: the picture is 666x500 at x 167 of the window.
  const int w = 666, x0 = 167;
  const int clickX = 750, clickY = 84;  // inside the picture
  auto resizing = std::async(std::launch::async, [&] {
    Xdotool("windowmove --sync " + id + " 0 0 windowsize --sync " + id + " 1000 500");
    std::string problem = "no screenshot";
    Geometry g;
    WaitUntil([&] {
      g = WindowGeometry();
      problem = g.width == 1000 && g.height == 500 ? LetterboxProblem(Screenshot(), g, frame) : "not resized yet";
      return problem.empty();
    });
    Xdotool(ClickAt(g.x + 50, g.y + 250));  // the left bar
    Xdotool(ClickAt(g.x + clickX, g.y + clickY));
    SendKeys("Escape");
    return problem;
  });
  const std::vector<ptc::Key> keys = ReadUntilEscape(*console);
  EXPECT_EQ(resizing.get(), "");
  ASSERT_EQ(keys.size(), 1u) << Describe(keys);
  EXPECT_TRUE(IsPointer(keys[0], (clickX - x0) * 800 / w, clickY * 600 / 500)) << Describe(keys);
}

// A touch screen: SDL reports a finger and, for programs that only know the mouse, the
// same touch again as mouse events of SDL_TOUCH_MOUSEID; each tap counts once. A second
// finger during a touch gives nothing.
TEST(SdlWindowPointer, TouchTapsAndSwipesCountOnce) {
  auto platform = ptc::CreateSdlPlatform();
  auto console = OpenConsole(*platform, true);
  console->update();
  auto touchMouse = [](Uint32 type, int x, int y) {
    SDL_Event event{};
    event.button.type = type;
    event.button.which = SDL_TOUCH_MOUSEID;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
  };
  PushFinger(SDL_FINGERDOWN, 7, 0.5f, 0.25f);
  touchMouse(SDL_MOUSEBUTTONDOWN, 400, 150);
  PushFinger(SDL_FINGERDOWN, 8, 0.1f, 0.1f);  // a second finger
  PushFinger(SDL_FINGERUP, 8, 0.1f, 0.1f);
  PushFinger(SDL_FINGERUP, 7, 0.5f, 0.25f);
  touchMouse(SDL_MOUSEBUTTONUP, 400, 150);
  PushFinger(SDL_FINGERDOWN, 9, 0.6f, 0.5f);  // 160 frame pixels leftwards
  PushFinger(SDL_FINGERUP, 9, 0.4f, 0.5f);
  SDL_Event escape{};
  escape.key.type = SDL_KEYDOWN;
  escape.key.keysym.sym = SDLK_ESCAPE;
  SDL_PushEvent(&escape);
  const std::vector<ptc::Key> keys = ReadUntilEscape(*console);
  ASSERT_EQ(keys.size(), 2u) << Describe(keys);
  EXPECT_TRUE(IsPointer(keys[0], 400, 150)) << Describe(keys);
  EXPECT_EQ(keys[1].code, ptc::KeyRight);
}

// On the screen (full view, overview) two fingers moving apart give one pinch around their
// centre, by the factor their spread grew, and no tap; a mouse moving without a button
// gives its point. SDL makes the gesture event after the finger event that caused it.
TEST(SdlWindowPointer, OnTheScreenTwoFingersPinchAndTheMouseHovers) {
  auto platform = ptc::CreateSdlPlatform();
  auto console = OpenConsole(*platform, true);
  console->screen();
  console->updateScreen();
  PushFinger(SDL_FINGERDOWN, 1, 0.4f, 0.5f);
  PushFinger(SDL_FINGERDOWN, 2, 0.6f, 0.5f);    // spread 0.1
  PushFinger(SDL_FINGERMOTION, 2, 0.7f, 0.5f);  // spread 0.15
  SDL_Event gesture{};
  gesture.mgesture.type = SDL_MULTIGESTURE;
  gesture.mgesture.numFingers = 2;
  gesture.mgesture.dDist = 0.05f;
  gesture.mgesture.x = 0.55f;
  gesture.mgesture.y = 0.5f;
  SDL_PushEvent(&gesture);
  PushFinger(SDL_FINGERUP, 2, 0.7f, 0.5f);
  PushFinger(SDL_FINGERUP, 1, 0.4f, 0.5f);
  const Geometry g = WindowGeometry();
  auto moving = std::async(std::launch::async, [&] {
    Xdotool("mousemove --sync " + At(g.x + 100, g.y + 100) + " mousemove --sync " + At(g.x + 123, g.y + 45));
    SendKeys("Escape");
  });
  const std::vector<ptc::Key> keys = ReadUntilEscape(*console);
  moving.get();
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys[0].code, ptc::KeyPinch) << Describe(keys);
  EXPECT_NEAR(keys[0].factor, 1.5, 1e-3);
  EXPECT_EQ(keys[0].sx, 440);
  EXPECT_EQ(keys[0].sy, 300);
  for (size_t i = 1; i < keys.size(); ++i) EXPECT_EQ(keys[i].code, ptc::KeyHover) << Describe(keys);
  EXPECT_EQ(keys.back().sx, 123);
  EXPECT_EQ(keys.back().sy, 45);
}

// On the screen a finger drawn down by the swipe distance or more, more down than sideways,
// is a swipe down (it leaves the full view and the overview); up, or too short, it is
// nothing, and on the frame a downward drag stays nothing.
TEST(SdlWindowPointer, OnTheScreenAFingerDrawnDownIsASwipeDown) {
  auto platform = ptc::CreateSdlPlatform();
  auto console = OpenConsole(*platform, true);
  console->screen();
  console->updateScreen();
  int w = 0, h = 0;
  SDL_GetWindowSize(OurWindow(), &w, &h);
  ASSERT_GT(h, 0);
  const float step = float(ptc::PointerSwipeDistance) / float(h);
  const struct {
    float x0, y0, x1, y1;
  } touches[] = {
      {0.5f, 0.3f, 0.5f, 0.3f + 1.5f * step},  // down past the distance: a swipe down
      {0.5f, 0.6f, 0.5f, 0.6f - 2 * step},     // up: nothing
      {0.5f, 0.3f, 0.5f, 0.3f + step * 0.5f},  // too short: a tap
      {0.3f, 0.3f, 0.3f + 0.4f, 0.3f + step},  // more sideways than down: a swipe sideways
  };
  SDL_FingerID id = 20;
  for (const auto& t : touches) {
    PushFinger(SDL_FINGERDOWN, id, t.x0, t.y0);
    PushFinger(SDL_FINGERMOTION, id, t.x1, t.y1);
    PushFinger(SDL_FINGERUP, id, t.x1, t.y1);
    ++id;
  }
  SDL_Event escape{};
  escape.key.type = SDL_KEYDOWN;
  escape.key.keysym.sym = SDLK_ESCAPE;
  SDL_PushEvent(&escape);
  std::vector<ptc::Key> keys = ReadUntilEscape(*console);
  // The drags themselves come as KeyDrag for the full view to move a picture with, and the
  // X server's pointer may hover over the window.
  std::erase_if(keys, [](const ptc::Key& k) { return k.code == ptc::KeyDrag || k.code == ptc::KeyHover; });
  ASSERT_EQ(keys.size(), 3u) << Describe(keys);
  EXPECT_EQ(keys[0].code, ptc::KeyDown);
  EXPECT_TRUE(keys[0].swipe);
  EXPECT_EQ(keys[1].code, ptc::KeyPointer) << Describe(keys);
  EXPECT_EQ(keys[2].code, ptc::KeyLeft) << Describe(keys);
}

// Run on a 1280x720 screen: the picture is 960x720 at x 160. Full screen starts without a
// cursor; it stays hidden while only keys are used and appears once the mouse moves.
// Clicks map through the scaling; a click on a bar gives nothing.
TEST(SdlFullScreenPointer, CursorAppearsOnceTheMouseMovesAndClicksMapThroughTheBars) {
  auto platform = ptc::CreateSdlPlatform();
  auto console = OpenConsole(*platform, false);
  console->update();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  auto typing = std::async(std::launch::async, [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SendKeys("a");
  });
  EXPECT_EQ(console->read().code, 'A');
  typing.get();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "the cursor appeared without the mouse moving";

  auto clicking = std::async(std::launch::async, [] {
    Xdotool("mousemove --sync 300 300 mousemove --sync 320 310");
    Xdotool(ClickAt(100, 360));  // the left bar
    Xdotool(ClickAt(640, 360));
    Xdotool(ClickAt(160 + 959, 719));
    SendKeys("Escape");
  });
  const std::vector<ptc::Key> keys = ReadUntilEscape(*console);
  clicking.get();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  ASSERT_EQ(keys.size(), 2u) << Describe(keys);
  EXPECT_TRUE(IsPointer(keys[0], 400, 300)) << Describe(keys);
  EXPECT_TRUE(IsPointer(keys[1], 799, 599)) << Describe(keys);
}
