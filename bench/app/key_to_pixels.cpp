// Key to new pixels of whatever shows on an X display: presses a key through the XTest
// extension and times until the screen's middle row or column changes. Used alike for the
// report and for other viewers, so both are measured the same way.
// Usage: key_to_pixels PRESSES KEYSYM [SETTLE_MS] - prints each time and the median.
// XTest's library is loaded at run time (its development files are not needed to build).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using FakeKey = int (*)(Display*, unsigned int keycode, int press, unsigned long delay);

std::vector<unsigned long> Sample(Display* display, Window root, int width, int height) {
  std::vector<unsigned long> pixels;
  for (auto [x, y, w, h] : {std::array<int, 4>{0, height / 2, width, 1}, std::array<int, 4>{width / 2, 0, 1, height}}) {
    XImage* image = XGetImage(display, root, x, y, w, h, AllPlanes, ZPixmap);
    if (!image) continue;
    for (int i = 0; i < w * h; ++i) pixels.push_back(XGetPixel(image, w == 1 ? 0 : i, w == 1 ? i : 0));
    XDestroyImage(image);
  }
  return pixels;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PRESSES KEYSYM [SETTLE_MS]\n", argv[0]);
    return 2;
  }
  const int presses = std::atoi(argv[1]);
  const int settle = argc > 3 ? std::atoi(argv[3]) : 1500;
  Display* display = XOpenDisplay(nullptr);
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  const auto fake = xtst ? reinterpret_cast<FakeKey>(dlsym(xtst, "XTestFakeKeyEvent")) : nullptr;
  if (!display || !fake) {
    std::fprintf(stderr, "no display or no XTest\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  const unsigned keycode = XKeysymToKeycode(display, XStringToKeysym(argv[2]));
  std::vector<double> times;
  for (int i = 0; i < presses; ++i) {
    const std::vector<unsigned long> before = Sample(display, root, attributes.width, attributes.height);
    const auto start = Clock::now();
    fake(display, keycode, True, 0);
    fake(display, keycode, False, 0);
    XFlush(display);
    double ms = -1;
    while (std::chrono::duration<double, std::milli>(Clock::now() - start).count() < 5000) {
      if (Sample(display, root, attributes.width, attributes.height) != before) {
        ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        break;
      }
    }
    times.push_back(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(settle));
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  std::printf("times (ms):");
  for (double t : times) std::printf(" %.1f", t);
  std::printf("\nmedian %.1f ms\n", sorted[sorted.size() / 2]);
  XCloseDisplay(display);
  return 0;
}
