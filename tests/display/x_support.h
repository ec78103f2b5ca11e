// Shared helpers for the SDL tests in a real X server: screenshots, our window's place and
// id, xdotool commands, test frames and the check of a letterboxed picture.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/display.h"

namespace xtest {

inline const char* const kTitle = "Quorvia 99 Partyreport";

struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// Runs a shell command and returns what it wrote to standard output.
std::string Run(const std::string& command);

// The whole screen as 0x00RRGGBB words; empty when the screenshot failed.
Shot Screenshot();

// Position and size of our window, from xdotool.
struct Geometry {
  int x = -1, y = -1, width = 0, height = 0;
};
Geometry WindowGeometry();
std::string WindowId();

// Runs xdotool key arguments against our window once it exists and has the focus.
void SendKeys(const std::string& keys);
// Runs an xdotool command line (without "xdotool") and waits for it.
void Xdotool(const std::string& arguments);

// Asks `done` again every 50 ms until it says yes or `seconds` have passed; says whether it
// did. The bound is generous: on a loaded machine the X server and the window draw late.
bool WaitUntil(const std::function<bool()>& done, double seconds = 30);

ptc::Surface TestFrame(int w, int h);
// Quadrants of four flat colours: they survive any scaling away from their borders.
ptc::Surface QuadrantFrame();

// With prepared, the console makes its window before the options, as the program does while
// its question waits, and open() gives it its form.
std::unique_ptr<ptc::Console> OpenConsole(ptc::Platform& platform, bool windowed, bool prepared = false);

// Pixels of the frame shown one to one at (g.x, g.y) that differ in the shot.
int CountMismatches(const Shot& shot, const Geometry& g, const ptc::Surface& frame);

// Checks that the part g of the shot shows the 800x600 quadrant frame scaled to the
// largest 4:3 rectangle, centred, with black around it. Returns "" when it does, else
// what is wrong.
std::string LetterboxProblem(const Shot& shot, const Geometry& g, const ptc::Surface& frame);

}  // namespace xtest
