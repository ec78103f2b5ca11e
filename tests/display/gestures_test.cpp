// The pointer's gestures and the browser's keys, as the SDL desktop and the web page both
// recognise them: sequences of raw events and the keys they must give.
#include "display/gestures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "display/keys.h"

namespace {

using ptc::Key;
using ptc::PointerKind;
using ptc::PointerView;

constexpr PointerKind kMouse = PointerKind::Mouse;
constexpr PointerKind kTouch = PointerKind::Touch;

// Only Up passes its time on in Feed, so the other events can leave ms at 0.
struct Event {
  enum Type { Down, Move, Up, Cancel } type;
  PointerKind kind;
  int id;
  double x, y;
  double ms = 0;
};

// An 800x600 frame shown one to one, and one letterboxed in a 1000x500 window (at x 167,
// 666 pixels wide).
const PointerView kFrame = PointerView::Frame({0, 0, 800, 600}, 800, 600);
// The height limits the scale to 500 / 600. Window x 500 lies 333 pixels into a box 666 wide, half
// way, so it is frame x 400; window y 250 is frame y 300. A stroke of 34 window pixels counts as
// about 40.8 frame pixels.
const PointerView kBoxed = PointerView::Frame(ptc::FrameBox(800, 600, 1000, 500), 800, 600);
const PointerView kScreen = PointerView::Screen(1000, 500);
// The third argument is the density: distances are measured in units of two pixels here, while the
// points in the keys remain the screen's own pixels.
const PointerView kDenseScreen = PointerView::Screen(2000, 1000, 2);

// Prints every field that Same compares, so a failed case shows which one differs.
std::string Describe(const Key& k) {
  return std::to_string(k.code) + "(x " + std::to_string(k.x) + " y " + std::to_string(k.y) + " sx " +
         std::to_string(k.sx) + " sy " + std::to_string(k.sy) + " dx " + std::to_string(k.dx) + " dy " +
         std::to_string(k.dy) + " clicks " + std::to_string(k.clicks) + (k.swipe ? " swipe" : "") + " factor " +
         std::to_string(k.factor) + ")";
}

std::string Describe(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& k : keys) text += Describe(k) + " ";
  return text.empty() ? "no keys" : text;
}

// Each call starts with a new PointerGestures, so no held finger or earlier tap reaches the next
// case. Within a call the one object sees all the events, which is what lets a pinch or a double
// tap build up over several of them.
std::vector<Key> Feed(const std::vector<Event>& events, const PointerView& view) {
  ptc::PointerGestures gestures;
  std::vector<Key> keys;
  for (const Event& e : events) {
    std::optional<Key> key;
    switch (e.type) {
      case Event::Down:
        key = gestures.Press(e.kind, e.id, e.x, e.y, view);
        break;
      case Event::Move:
        key = gestures.Move(e.kind, e.id, e.x, e.y, view);
        break;
      case Event::Up:
        key = gestures.Release(e.kind, e.id, e.x, e.y, e.ms, view);
        break;
      case Event::Cancel:
        // A cancel returns no key; its effect shows only in what the later events give, such as a
        // release that no longer makes a tap.
        gestures.Cancel(e.kind, e.id);
        break;
    }
    // An event gives at most one key, so the keys come in the order of their events, and a move
    // too small to report adds nothing.
    if (key) keys.push_back(*key);
  }
  return keys;
}

// x and y are the point in the frame, sx and sy the same point in the window or on the screen.
// They differ when the frame is scaled: the letterboxed click expects Tap(400, 300, 500, 250).
Key Tap(int x, int y, int sx, int sy, int clicks = 1) {
  Key key = Key::Pointer(x, y);
  key.sx = sx;
  key.sy = sy;
  key.clicks = clicks;
  return key;
}

// A swipe has the code of the matching arrow key; the flag alone tells it from a key press.
Key Swipe(int code) {
  Key key(code);
  key.swipe = true;
  return key;
}

// The factor is compared with a tolerance because it is a computed floating-point value; the other
// fields must match exactly.
bool Same(const Key& a, const Key& b) {
  return a.code == b.code && a.x == b.x && a.y == b.y && a.sx == b.sx && a.sy == b.sy && a.dx == b.dx &&
         a.dy == b.dy && a.clicks == b.clicks && a.swipe == b.swipe && std::abs(a.factor - b.factor) < 1e-9;
}

// A press, moved in a few steps and released.
std::vector<Event> Stroke(PointerKind kind, int id, double x0, double y0, double x1, double y1, double ms = 0) {
  // The four moves go a quarter of the way each, from y 100 to 160 by way of 115, 130 and 145. The
  // last one already lands on the end point, so the release adds no movement of its own. With
  // equal ends the moves stay in place and the stroke is a plain tap.
  std::vector<Event> events{{Event::Down, kind, id, x0, y0, ms}};
  for (int step = 1; step <= 4; ++step)
    events.push_back({Event::Move, kind, id, x0 + (x1 - x0) * step / 4, y0 + (y1 - y0) * step / 4, ms});
  events.push_back({Event::Up, kind, id, x1, y1, ms});
  return events;
}

// The times are not shifted: the caller gives the second sequence times that already follow the
// first.
std::vector<Event> Then(std::vector<Event> a, const std::vector<Event>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An empty list of keys is an expectation too: the sequence must give nothing.
struct Case {
  const char* what;
  PointerView view;
  std::vector<Event> events;
  std::vector<Key> keys;
};

// Forty frame pixels sideways make a swipe: 400 to 360 turns the page, 400 to 439 is still a
// click, given at the point of the press and not of the release. At density 2 the limit is 80
// pixels, so 1000 to 930 is a tap and 1000 to 920 a swipe. The direction is that of the pages:
// moving left gives KeyRight.
TEST(PointerGestures, EventSequencesGiveTheirKeys) {
  // A pinch's factor is the new distance between the fingers over the old: 80 to 160 pixels gives
  // 2, 200 to 150 gives 0.75, each around the new midpoint. Drags carry fractions over: x from 500
  // to 510 in steps of 2.5 gives 2, 3, 2, 3, which add up to the full 10. Likewise 10 to 10.6
  // gives no key, and 11.2 then gives one pixel.
  const Case cases[] = {
      {"a click gives its frame point", kFrame, Stroke(kMouse, 0, 400, 300, 400, 300), {Tap(400, 300, 400, 300)}},
      {"a short drag is a click where it was pressed", kFrame, Stroke(kMouse, 0, 400, 300, 439, 320),
       {Tap(400, 300, 400, 300)}},
      {"leftwards by the distance: the next page", kFrame, Stroke(kMouse, 0, 400, 300, 360, 300),
       {Swipe(ptc::KeyRight)}},
      {"rightwards: the page before", kFrame, Stroke(kTouch, 3, 300, 300, 420, 290), {Swipe(ptc::KeyLeft)}},
      {"a longer upright drag gives nothing", kFrame, Stroke(kMouse, 0, 400, 100, 450, 400), {}},
      {"more down than sideways on the frame gives nothing, even by finger", kFrame,
       Stroke(kTouch, 1, 400, 100, 400, 300), {}},
      {"letterboxed: the click maps through the scaling", kBoxed, Stroke(kMouse, 0, 167 + 333, 250, 167 + 333, 250),
       {Tap(400, 300, 500, 250)}},
      {"letterboxed: a press on the bar gives nothing", kBoxed, Stroke(kMouse, 0, 100, 250, 100, 250), {}},
      {"letterboxed: the swipe distance is in frame pixels", kBoxed, Stroke(kMouse, 0, 500, 250, 466, 250),
       {Swipe(ptc::KeyRight)}},
      {"a second finger on the frame leaves the first finger's tap",
       kFrame,
       {{Event::Down, kTouch, 7, 400, 150},
        {Event::Down, kTouch, 8, 80, 60},
        {Event::Up, kTouch, 8, 80, 60},
        {Event::Up, kTouch, 7, 400, 150}},
       {Tap(400, 150, 400, 150)}},
      {"the mouse during a touch is left out",
       kFrame,
       {{Event::Down, kTouch, 1, 100, 100},
        {Event::Down, kMouse, 0, 600, 100},
        {Event::Up, kMouse, 0, 600, 100},
        {Event::Up, kTouch, 1, 100, 100}},
       {Tap(100, 100, 100, 100)}},
      {"a cancelled press gives nothing",
       kFrame,
       {{Event::Down, kTouch, 1, 100, 100}, {Event::Cancel, kTouch, 1, 0, 0}, {Event::Up, kTouch, 1, 100, 100}},
       {}},
      {"a release of another finger ends nothing",
       kFrame,
       {{Event::Down, kTouch, 1, 100, 100}, {Event::Up, kTouch, 2, 100, 100}},
       {}},
      // On the screen points are the screen's; a held pointer drags as it goes.
      {"on the screen a finger drawn down leaves: a swipe down", kScreen, Stroke(kTouch, 1, 500, 100, 510, 160),
       {Key::Drag(2, 15, 502, 115), Key::Drag(3, 15, 505, 130), Key::Drag(2, 15, 507, 145),
        Key::Drag(3, 15, 510, 160), Swipe(ptc::KeyDown)}},
      {"on the screen the mouse drawn down is only drags", kScreen, Stroke(kMouse, 0, 500, 100, 500, 160),
       {Key::Drag(0, 15, 500, 115), Key::Drag(0, 15, 500, 130), Key::Drag(0, 15, 500, 145),
        Key::Drag(0, 15, 500, 160)}},
      {"on the screen a finger drawn up gives drags alone", kScreen, Stroke(kTouch, 1, 500, 300, 500, 220),
       {Key::Drag(0, -20, 500, 280), Key::Drag(0, -20, 500, 260), Key::Drag(0, -20, 500, 240),
        Key::Drag(0, -20, 500, 220)}},
      {"a drag keeps what a step leaves over a whole pixel",
       kScreen,
       {{Event::Down, kMouse, 0, 10, 10},
        {Event::Move, kMouse, 0, 10.6, 10},
        {Event::Move, kMouse, 0, 11.2, 10},
        {Event::Up, kMouse, 0, 11.2, 10}},
       {Key::Drag(1, 0, 11, 10), Tap(10, 10, 10, 10)}},
      {"at twice the density the distance is twice as many pixels", kDenseScreen,
       {{Event::Down, kTouch, 1, 1000, 500}, {Event::Up, kTouch, 1, 930, 500}}, {Tap(1000, 500, 1000, 500)}},
      {"at twice the density, far enough", kDenseScreen,
       {{Event::Down, kTouch, 1, 1000, 500}, {Event::Up, kTouch, 1, 920, 500}}, {Swipe(ptc::KeyRight)}},
      {"the mouse without a button hovers over the screen", kScreen, {{Event::Move, kMouse, 0, 123, 45}},
       {Key::Hover(123, 45)}},
      {"and not over the frame", kFrame, {{Event::Move, kMouse, 0, 123, 45}}, {}},
      {"two fingers apart: a pinch around their centre, no tap",
       kScreen,
       {{Event::Down, kTouch, 1, 400, 300},
        {Event::Down, kTouch, 2, 480, 300},
        {Event::Move, kTouch, 2, 560, 300},
        {Event::Move, kTouch, 1, 400, 300},
        {Event::Up, kTouch, 2, 560, 300},
        {Event::Up, kTouch, 1, 400, 300}},
       {Key::Pinch(2, 480, 300)}},
      {"two fingers together: a factor below one",
       kScreen,
       {{Event::Down, kTouch, 1, 300, 200},
        {Event::Down, kTouch, 2, 500, 200},
        {Event::Move, kTouch, 1, 350, 200},
        {Event::Up, kTouch, 1, 350, 200},
        {Event::Up, kTouch, 2, 500, 200}},
       {Key::Pinch(0.75, 425, 200)}},
      {"two fingers on the frame pinch nothing",
       kFrame,
       {{Event::Down, kTouch, 1, 400, 300},
        {Event::Down, kTouch, 2, 480, 300},
        {Event::Move, kTouch, 2, 560, 300},
        {Event::Up, kTouch, 2, 560, 300},
        {Event::Up, kTouch, 1, 400, 300}},
       {Tap(400, 300, 400, 300)}},
      {"after a pinch one finger left does not drag",
       kScreen,
       {{Event::Down, kTouch, 1, 400, 300},
        {Event::Down, kTouch, 2, 480, 300},
        {Event::Up, kTouch, 2, 480, 300},
        {Event::Move, kTouch, 1, 300, 300},
        {Event::Up, kTouch, 1, 300, 300}},
       {}},
  };
  for (const Case& c : cases) {
    const std::vector<Key> keys = Feed(c.events, c.view);
    bool same = keys.size() == c.keys.size();
    // The sizes are compared first and the loop stops at the first difference, so the index never
    // runs past the shorter list.
    for (size_t i = 0; same && i < keys.size(); ++i) same = Same(keys[i], c.keys[i]);
    EXPECT_TRUE(same) << c.what << ": got " << Describe(keys) << ", wanted " << Describe(c.keys);
  }
}

// Two taps make a double tap when the second comes within DoubleTapMs and nearer than
// DoubleTapReach (times the unit); a third starts again.
TEST(PointerGestures, DoubleTapsByTimeAndPlace) {
  // The time limit is inclusive: a second tap exactly DoubleTapMs later still counts, one
  // millisecond more does not.
  const double soon = ptc::DoubleTapMs, late = ptc::DoubleTapMs + 1;
  // The reach is exclusive: a distance of exactly DoubleTapReach is already too far.
  const int near = ptc::DoubleTapReach - 1, far = ptc::DoubleTapReach;
  const struct {
    const char* what;
    PointerView view;
    double secondMs;
    int secondX;
    // The third tap tells the two outcomes apart. After a double tap it starts again, giving 1, 2,
    // 1; if the second tap came too late or too far away, that tap is the first of a new pair and
    // the third completes it, giving 1, 1, 2.
    std::vector<int> clicks;  // of three taps, the third at the second's place 100 ms later
  } cases[] = {
      {"in time and near", kScreen, soon, 100 + near, {1, 2, 1}},
      {"too late", kScreen, late, 100, {1, 1, 2}},
      {"too far", kScreen, 100, 100 + far, {1, 1, 2}},
      {"near at twice the density", kDenseScreen, 100, 100 + 2 * near, {1, 2, 1}},
      {"on the frame", kFrame, 100, 100, {1, 2, 1}},
  };
  for (const auto& c : cases) {
    // Taps come at 1000, 1000 + secondMs and 1100 + secondMs. The fingers have different ids and
    // the third tap is the mouse's, so the expected 1, 1, 2 also shows that a pair may be made by
    // two different pointers.
    const std::vector<Event> events = Then(Then(Stroke(kTouch, 1, 100, 100, 100, 100, 1000),
                                                Stroke(kTouch, 2, c.secondX, 100, c.secondX, 100, 1000 + c.secondMs)),
                                           Stroke(kMouse, 0, c.secondX, 100, c.secondX, 100, 1100 + c.secondMs));
    std::vector<Key> keys = Feed(events, c.view);
    // Only the taps are counted, so a drag or hover among the keys would not shift the list.
    std::erase_if(keys, [](const Key& k) { return k.code != ptc::KeyPointer; });
    std::vector<int> clicks;
    for (const Key& k : keys) clicks.push_back(k.clicks);
    EXPECT_EQ(clicks, c.clicks) << c.what;
  }
}

TEST(PointerGestures, WheelsTurnOnlyTheScreen) {
  // The desktop's delta is a number of notches and is kept, -2 giving -2. The browser's counts by
  // its sign alone and the other way round: -120 gives 1 and 3 gives -1. With ctrl held, -100
  // gives a pinch by e, about 2.718.
  const struct {
    const char* what;
    bool browser;
    double delta;
    bool ctrl;
    PointerView view;
    std::optional<Key> key;
  } cases[] = {
      {"a notch away", false, 1, false, kScreen, Key::Wheel(1, 30, 40)},
      {"two notches towards", false, -2, false, kScreen, Key::Wheel(-2, 30, 40)},
      {"no turn", false, 0, false, kScreen, std::nullopt},
      {"over the frame", false, 1, false, kFrame, std::nullopt},
      {"the browser's wheel away (negative delta)", true, -120, false, kScreen, Key::Wheel(1, 30, 40)},
      {"the browser's wheel towards", true, 3, false, kScreen, Key::Wheel(-1, 30, 40)},
      {"the browser's empty wheel", true, 0, false, kScreen, std::nullopt},
      {"a trackpad's pinch apart", true, -100, true, kScreen, Key::Pinch(std::exp(1.0), 30, 40)},
      {"a trackpad's pinch over the frame", true, -100, true, kFrame, std::nullopt},
  };
  for (const auto& c : cases) {
    // Both functions are static: a wheel turn needs no pointer held and leaves no state behind.
    // Only the browser's takes ctrl.
    const std::optional<Key> key =
        c.browser ? ptc::PointerGestures::BrowserWheel(c.delta, c.ctrl, 30, 40, c.view)
                  : ptc::PointerGestures::Wheel(static_cast<int>(c.delta), 30, 40, c.view);
    // This has to be an ASSERT: once both sides agree on having a key, c.key can be dereferenced
    // below whenever key is set.
    ASSERT_EQ(key.has_value(), c.key.has_value()) << c.what;
    if (key) {
      EXPECT_TRUE(Same(*key, *c.key)) << c.what << ": " << Describe(*key);
    }
  }
}

// Keys not yet read add up: drags' moves, pinches' factors, the latest point; nothing else.
TEST(PointerGestures, UnreadDragsPinchesAndHoversAddUp) {
  // Drags add their moves, (3, -2) and (4, 1) giving (7, -1); pinches multiply, 2 by 1.5 giving 3;
  // both take the later point. Wheel turns, taps and arrow keys stay apart even from their own
  // kind, so two unread presses remain two.
  const struct {
    Key earlier, later;
    bool added;
    Key sum;
  } cases[] = {
      {Key::Drag(3, -2, 10, 10), Key::Drag(4, 1, 14, 11), true, Key::Drag(7, -1, 14, 11)},
      {Key::Pinch(2, 10, 10), Key::Pinch(1.5, 12, 14), true, Key::Pinch(3, 12, 14)},
      {Key::Hover(1, 2), Key::Hover(5, 6), true, Key::Hover(5, 6)},
      {Key::Drag(3, -2, 10, 10), Key::Pinch(1.5, 12, 14), false, Key::Drag(3, -2, 10, 10)},
      {Key::Wheel(1, 3, 3), Key::Wheel(1, 3, 3), false, Key::Wheel(1, 3, 3)},
      {Key::Pointer(5, 5), Key::Pointer(5, 5), false, Key::Pointer(5, 5)},
      {Key(ptc::KeyRight), Key(ptc::KeyRight), false, Key(ptc::KeyRight)},
  };
  for (const auto& c : cases) {
    // AddUnread changes its first argument in place; the copy leaves the case as it was for the
    // failure message.
    Key earlier = c.earlier;
    EXPECT_EQ(ptc::AddUnread(earlier, c.later), c.added) << Describe(c.earlier) << " + " << Describe(c.later);
    // On a refusal the sum is the earlier key itself, so this also checks that a refused key
    // changes nothing.
    EXPECT_TRUE(Same(earlier, c.sum)) << Describe(earlier);
  }
}

TEST(BrowserKeys, NamesAndLegacyCodesGiveTheProgramsCodes) {
  // The name decides before the legacy code: the keypad's "1" gives Key1 although its code is 97,
  // and "ArrowLeftX" is not taken for the left arrow although its code is 37. A key the program
  // does not test gives 0x10000 plus its legacy code, F2 for example 0x10000 + 113; a code out of
  // range, such as 300, is dropped and leaves 0x10000.
  const struct {
    const char* key;
    int keyCode;
    int code;
  } cases[] = {
      {"a", 65, 'A'},
      {"A", 65, 'A'},  // Shift held
      {"z", 90, 'Z'},
      {"Enter", 13, ptc::KeyEnter},
      {"Escape", 27, ptc::KeyEscape},
      {"ArrowRight", 39, ptc::KeyRight},
      {" ", 32, ptc::KeySpace},
      {"+", 187, ptc::KeyPlus},
      {"=", 187, ptc::KeyPlus},
      {"-", 189, ptc::KeyMinus},
      {"0", 48, ptc::Key0},
      {"1", 97, ptc::Key1},           // the keypad's 1
      {"2", 50, 0x10000 + 50},        // a digit the program does not test
      {"F2", 113, 0x10000 + 113},     // a named key it does not test
      {"Shift", 16, 0x10000 + 16},
      {"é", 0, 0x10000},              // a letter beyond A to Z, without a legacy code
      {"ArrowLeftX", 37, 0x10000 + 37},
      {"Unidentified", 300, 0x10000},  // no legacy code the page knows
  };
  for (const auto& c : cases) EXPECT_EQ(ptc::BrowserKeyCode(c.key, c.keyCode), c.code) << "'" << c.key << "'";
}

// No key the browser names reaches a code of the pointer's or of the page's own (0x20000000
// on): whatever its legacy code, it stays below 0x10100.
TEST(BrowserKeys, NoKeyGivesAPointerCode) {
  // The codes lie on both sides of the range's ends. 0x10000 + 255 is 0x100ff, the last value
  // below the limit, while 256 added in the same way would reach it; -1 and 0x7fffffff stand for
  // values far outside.
  for (int keyCode : {-1, 0, 255, 256, 0x7fffffff}) EXPECT_LT(ptc::BrowserKeyCode("Dead", keyCode), 0x10100);
}

}  // namespace
