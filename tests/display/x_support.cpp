/*
 * Drives a live X display through shell commands and turns their text or binary output into values
 * a test can compare. Screenshot, WindowGeometry and WindowId parse what Run captures, while
 * SendKeys and Xdotool discard output. The window is found by the title kTitle, which OpenConsole
 * gives it. A picture check therefore opens a console, shows a test frame, then passes a fresh
 * shot and geometry to CountMismatches or LetterboxProblem.
 */
#include "tests/display/x_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace xtest {

std::string Run(const std::string& command) {
  std::string out;
  // The byte count n keeps zero bytes, which binary pixel data contains. If popen fails, the
  // result is an empty string.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

Shot Screenshot() {
  std::string ppm = Run("import -window root -depth 8 ppm:-");
  Shot shot;
  int maxval = 0, used = 0;
  // %n is not counted in sscanf's result, hence 3. For the header "P6\n800 600\n255\n" used is 14,
  // and the single whitespace byte after maxval puts the pixels at offset 15.
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &shot.width, &shot.height, &maxval, &used) != 3 || maxval != 255)
    return Shot{};
  const auto* p = reinterpret_cast<const unsigned char*>(ppm.data()) + used + 1;
  if (ppm.size() < size_t(used) + 1 + size_t(shot.width) * shot.height * 3) return Shot{};
  shot.pixels.resize(size_t(shot.width) * shot.height);
  for (size_t i = 0; i < shot.pixels.size(); ++i, p += 3)
    shot.pixels[i] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  return shot;
}

Geometry WindowGeometry() {
  std::string out = Run(std::string("xdotool search --sync --name '") + kTitle + "' getwindowgeometry --shell");
  Geometry g;
  for (const char* key : {"X=", "Y=", "WIDTH=", "HEIGHT="}) {
    // Matching at a line start keeps a key from being found inside another. The first line has no
    // newline before it, so it is tested separately. A missing key leaves the field's default.
    size_t at = out.find(std::string("\n") + key);
    if (at == std::string::npos)
      at = out.rfind(key, 0) == 0 ? 0 : std::string::npos;
    else
      ++at;
    if (at == std::string::npos) continue;
    int v = std::atoi(out.c_str() + at + std::strlen(key));
    if (key[0] == 'X')
      g.x = v;
    else if (key[0] == 'Y')
      g.y = v;
    else if (key[0] == 'W')
      g.width = v;
    else
      g.height = v;
  }
  return g;
}

std::string WindowId() {
  std::string id = Run(std::string("xdotool search --sync --name '") + kTitle + "' | head -1");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

void SendKeys(const std::string& keys) {
  std::system((std::string("xdotool search --sync --name '") + kTitle + "' windowfocus --sync key --delay 30 " + keys +
               " >/dev/null 2>&1")
                  .c_str());
}

void Xdotool(const std::string& arguments) { std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()); }

bool WaitUntil(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // Asked before the deadline check, so done runs at least once even when seconds is 0.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

ptc::Surface TestFrame(int w, int h) {
  ptc::Surface s(w, h);
  // Neighbouring pixels differ, so a picture shifted by one pixel shows up as mismatches.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      s.pixels()[y * w + x] = uint32_t(x * 7 % 256) << 16 | uint32_t(y * 3 % 256) << 8 | uint32_t((x ^ y) & 0xff);
  return s;
}

ptc::Surface QuadrantFrame() {
  ptc::Surface s(800, 600);
  const uint32_t colours[4] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) s.pixels()[y * 800 + x] = colours[(y >= 300) * 2 + (x >= 400)];
  return s;
}

std::unique_ptr<ptc::Console> OpenConsole(ptc::Platform& platform, bool windowed, bool prepared) {
  auto console = platform.CreateConsole();
  if (prepared) console->prepare(800, 600);
  console->option("DirectX");
  if (windowed) console->option("windowed output");
  console->open(kTitle, 800, 600, ptc::PixelFormat32, 2);
  return console;
}

// Shot::at checks no range, so the frame placed at g must lie within the shot.
int CountMismatches(const Shot& shot, const Geometry& g, const ptc::Surface& frame) {
  int bad = 0;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x)
      if (shot.at(g.x + x, g.y + y) != frame.pixels()[y * frame.width() + x]) ++bad;
  return bad;
}

std::string LetterboxProblem(const Shot& shot, const Geometry& g, const ptc::Surface& frame) {
  // Also catches the defaults left by a failed screenshot or geometry query, before any pixel is
  // indexed.
  if (shot.width < g.x + g.width || shot.height < g.y + g.height || g.x < 0 || g.y < 0) return "no screenshot";
  // The largest 4:3 rectangle in the window, centred.
  int w = g.width, h = g.height;
  // A 1920x1080 window gives 5760 > 4320, so w becomes 1440 and x0 240.
  if (w * 3 > h * 4)
    w = h * 4 / 3;
  else
    h = w * 3 / 4;
  const int x0 = (g.width - w) / 2, y0 = (g.height - h) / 2;
  int bad = 0;
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) {
      const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
      const uint32_t got = shot.at(g.x + x, g.y + y);
      if (!inside) {
        bad += got != 0;
        continue;
      }
      // Away from the quadrant borders the colour is the quadrant's own.
      const int fx = (x - x0) * 800 / w, fy = (y - y0) * 600 / h;
      // Scaling may blend colours here: in that window x = 960 maps to fx = 400 and is skipped.
      if (std::abs(fx - 400) < 4 || std::abs(fy - 300) < 4) continue;
      bad += got != frame.pixels()[fy * 800 + fx];
    }
  if (bad == 0) return "";
  return std::to_string(bad) + " wrong pixels; window " + std::to_string(g.width) + "x" + std::to_string(g.height) +
         ", picture " + std::to_string(w) + "x" + std::to_string(h);
}

}  // namespace xtest
