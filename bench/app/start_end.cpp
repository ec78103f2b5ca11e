// Start and end of a full-screen program on an X display, timed from outside the same way
// for the report and for other viewers:
//   start: from the answer to its question (a key pressed in the window of that title), or
//          from the launch when there is no question, to the first complete frame: the
//          first moment the screen's middle row and column show what they show once they
//          have stopped changing;
//   end:   from the quit key to the process's end.
// Usage: start_end ROUNDS NAME [--question TITLE] --quit KEYSYM -- COMMAND ARGS...
//        [NAME ... -- COMMAND ... ;]...
// Several programs may be given, separated by ";" arguments: their rounds are interleaved,
// so that the machine's noise falls on each alike. Prints every round and the medians.
// XTest's library is loaded at run time (its development files are not needed to build).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using FakeKey = int (*)(Display*, unsigned int keycode, int press, unsigned long delay);

struct Program {
  std::string name;
  std::string question;  // empty: timed from the launch
  std::string quit = "Escape";
  std::vector<std::string> command;
  std::vector<double> starts, ends;
};

struct X {
  Display* display = nullptr;
  Window root = 0;
  int width = 0, height = 0;
  FakeKey fake = nullptr;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::vector<unsigned long> Sample(const X& x) {
  std::vector<unsigned long> pixels;
  for (auto [left, top, w, h] :
       {std::array<int, 4>{0, x.height / 2, x.width, 1}, std::array<int, 4>{x.width / 2, 0, 1, x.height}}) {
    XImage* image = XGetImage(x.display, x.root, left, top, w, h, AllPlanes, ZPixmap);
    if (!image) continue;
    for (int i = 0; i < w * h; ++i) pixels.push_back(XGetPixel(image, w == 1 ? 0 : i, w == 1 ? i : 0));
    XDestroyImage(image);
  }
  return pixels;
}

// A viewable window named title anywhere in the tree under from, or 0.
// Its name as _NET_WM_NAME (UTF-8) or WM_NAME gives it.
std::string NameOf(Display* display, Window window) {
  std::string name;
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* value = nullptr;
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, AnyPropertyType, &type, &format, &items, &after,
                         &value) == Success &&
      value) {
    name.assign(reinterpret_cast<char*>(value), items);
    XFree(value);
  }
  char* old = nullptr;
  if (name.empty() && XFetchName(display, window, &old) && old) {
    name = old;
    XFree(old);
  }
  return name;
}

Window FindNamed(Display* display, Window from, const std::string& title) {
  XWindowAttributes attributes;
  if (NameOf(display, from) == title && XGetWindowAttributes(display, from, &attributes) &&
      attributes.map_state == IsViewable)
    return from;
  Window rootReturn, parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, from, &rootReturn, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) found = FindNamed(display, children[i], title);
    if (children) XFree(children);
  }
  return found;
}

// The topmost viewable child of the root: where the program's keys should go.
Window Topmost(const X& x) {
  Window rootReturn, parent, *children = nullptr;
  unsigned count = 0;
  Window top = 0;
  if (XQueryTree(x.display, x.root, &rootReturn, &parent, &children, &count)) {
    for (unsigned i = count; i-- > 0 && !top;) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(x.display, children[i], &attributes) && attributes.map_state == IsViewable)
        top = children[i];
    }
    if (children) XFree(children);
  }
  return top;
}

void Press(const X& x, Window target, const std::string& keysym) {
  if (target) XSetInputFocus(x.display, target, RevertToPointerRoot, CurrentTime);
  const KeyCode code = XKeysymToKeycode(x.display, XStringToKeysym(keysym.c_str()));
  x.fake(x.display, code, True, 0);
  x.fake(x.display, code, False, 0);
  XFlush(x.display);
}

bool Exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

// One round of one program; false when something it waited for did not come in 20 s.
bool Round(const X& x, Program& p) {
  const auto bound = Clock::now() + std::chrono::seconds(20);
  // The screen is cleared to what it shows without the program, so that no frame of the
  // round before counts as this one's.
  const std::vector<unsigned long> before = Sample(x);
  const Clock::time_point launched = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& a : p.command) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  Clock::time_point from = launched;
  if (!p.question.empty()) {
    Window box = 0;
    while (!(box = FindNamed(x.display, x.root, p.question))) {
      if (Clock::now() > bound || Exited(pid)) {
        std::fprintf(stderr, "%s: no window \"%s\"\n", p.name.c_str(), p.question.c_str());
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A box that has just appeared may not take keys yet: it is pressed once it has been
    // drawn and has stayed so for a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Press(x, box, "Return");
    from = Clock::now();
  }
  // Samples until they have not changed for a second; the first complete frame is the
  // first sample equal to the last.
  std::vector<std::pair<Clock::time_point, std::vector<unsigned long>>> seen;
  std::vector<unsigned long> last = before;
  Clock::time_point changed = Clock::now();
  while (Clock::now() - changed < std::chrono::seconds(1) || last == before) {
    if (Clock::now() > bound) {
      std::fprintf(stderr, "%s: the screen did not settle\n", p.name.c_str());
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return false;
    }
    std::vector<unsigned long> now = Sample(x);
    const Clock::time_point at = Clock::now();
    if (now != last) {
      changed = at;
      last = now;
      seen.emplace_back(at, std::move(now));
    }
  }
  auto first = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.second == last; });
  p.starts.push_back(Ms(first->first - from));

  Press(x, Topmost(x), p.quit);
  const Clock::time_point asked = Clock::now();
  while (!Exited(pid)) {
    if (Clock::now() > bound) {
      std::fprintf(stderr, "%s: did not end after %s\n", p.name.c_str(), p.quit.c_str());
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  p.ends.push_back(Ms(Clock::now() - asked));
  // Until the screen shows what it showed before the launch (the server has removed the
  // window), so that the next round starts from the same screen.
  while (Sample(x) != before && Clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return true;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ROUNDS NAME [--question TITLE] [--quit KEYSYM] -- COMMAND ARGS... [; NAME ...]\n",
                 argv[0]);
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  std::vector<Program> programs;
  for (int i = 2; i < argc;) {
    Program p;
    p.name = argv[i++];
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
      if (!std::strcmp(argv[i], "--question") && i + 1 < argc)
        p.question = argv[++i];
      else if (!std::strcmp(argv[i], "--quit") && i + 1 < argc)
        p.quit = argv[++i];
    }
    for (++i; i < argc && std::strcmp(argv[i], ";") != 0; ++i) p.command.push_back(argv[i]);
    ++i;
    if (p.command.empty()) {
      std::fprintf(stderr, "%s: no command\n", p.name.c_str());
      return 2;
    }
    programs.push_back(std::move(p));
  }
  X x;
  x.display = XOpenDisplay(nullptr);
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  x.fake = xtst ? reinterpret_cast<FakeKey>(dlsym(xtst, "XTestFakeKeyEvent")) : nullptr;
  if (!x.display || !x.fake) {
    std::fprintf(stderr, "no display or no XTest\n");
    return 1;
  }
  x.root = DefaultRootWindow(x.display);
  x.width = DisplayWidth(x.display, DefaultScreen(x.display));
  x.height = DisplayHeight(x.display, DefaultScreen(x.display));
  for (int r = 0; r < rounds; ++r)
    for (Program& p : programs)
      if (!Round(x, p)) return 1;
  std::printf("%-10s %14s %14s   (ms, median of %d rounds, interleaved)\n", "", "to first frame", "quit to end",
              rounds);
  for (const Program& p : programs)
    std::printf("%-10s %14.1f %14.1f\n", p.name.c_str(), Median(p.starts), Median(p.ends));
  const Program& ours = programs.front();
  for (size_t i = 1; i < programs.size(); ++i)
    std::printf("%s / %s: start %.2fx, end %.2fx\n", ours.name.c_str(), programs[i].name.c_str(),
                Median(ours.starts) / std::max(0.01, Median(programs[i].starts)),
                Median(ours.ends) / std::max(0.01, Median(programs[i].ends)));
  return 0;
}
