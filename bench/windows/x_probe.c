// Times what a person sees of a program in an X server, from outside it, so the Windows
// build under Wine and the desktop build are measured alike:
//   x_probe start NAME COMMAND...   starts COMMAND and prints "PID WINDOW MS": the time until
//                                   a viewable window named NAME shows
//   x_probe answer QUESTION KEY NAME EXPECTED.ppm
//                                   sends KEY to the question window and prints "WINDOW MS":
//                                   the time until the window named NAME shows the frame
//   x_probe keys WINDOW KEY COUNT   sends KEY COUNT times and prints, for each, the time
//                                   until the window's 800x600 client area changed
// The client area is the middle 800 columns of the window, 600 rows above a bottom frame as
// wide as the side frames (none for the desktop build; Wine's own frame when unmanaged).
// Keys go through xdotool, whose start is part of each time, on both sides.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kWidth = 800, kHeight = 600 };

static Display* display;

// Windows come and go while the tree is walked: a request on one that just went is no fault.
static int IgnoreErrors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int Viewable(Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable;
}

// The first viewable window named name below root, or 0.
static Window Find(Window root, const char* name) {
  Window parent, *children = NULL;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    // The name's bytes whatever their type: SDL's boxes name themselves in UTF-8 (which
    // XFetchName, asking for a Latin-1 STRING, does not return), Wine's in STRING.
    Atom type;
    int format;
    unsigned long length = 0, after = 0;
    unsigned char* title = NULL;
    if (XGetWindowProperty(display, children[i], XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format, &length,
                           &after, &title) == Success &&
        title) {
      if (format == 8 && length == strlen(name) && memcmp(title, name, length) == 0 && Viewable(children[i]))
        found = children[i];
      XFree(title);
    }
    if (!found) found = Find(children[i], name);
  }
  if (children) XFree(children);
  return found;
}

static Window WaitWindow(const char* name, double timeoutMs) {
  const double start = Now();
  while (Now() - start < timeoutMs) {
    Window w = Find(DefaultRootWindow(display), name);
    if (w) return w;
    usleep(2000);
  }
  fprintf(stderr, "x_probe: no window named \"%s\"\n", name);
  exit(1);
}

// The client area as 0xRRGGBB words, or 0 when the window cannot be read (yet).
static int Grab(Window w, uint32_t* pixels) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, w, &a) || a.width < kWidth || a.height < kHeight) return 0;
  const int bx = (a.width - kWidth) / 2, by = a.height - kHeight - bx;
  XImage* image = XGetImage(display, w, bx, by, kWidth, kHeight, AllPlanes, ZPixmap);
  if (!image) return 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = (uint32_t)XGetPixel(image, x, y) & 0xFFFFFF;
  XDestroyImage(image);
  return 1;
}

static void Key(Window w, const char* key) {
  char id[32];
  snprintf(id, sizeof id, "%lu", (unsigned long)w);
  pid_t pid = fork();
  if (pid == 0) {
    execlp("xdotool", "xdotool", "windowfocus", "--sync", id, "key", "--clearmodifiers", key, (char*)NULL);
    _exit(127);
  }
  int status;
  waitpid(pid, &status, 0);
}

static uint32_t* ReadPpm(const char* path) {
  FILE* f = fopen(path, "rb");
  int w = 0, h = 0, max = 0;
  if (!f || fscanf(f, "P6 %d %d %d", &w, &h, &max) != 3 || w != kWidth || h != kHeight) {
    fprintf(stderr, "x_probe: %s is not an 800x600 PPM\n", path);
    exit(1);
  }
  fgetc(f);
  uint32_t* pixels = malloc(sizeof(uint32_t) * kWidth * kHeight);
  for (int i = 0; i < kWidth * kHeight; ++i) {
    unsigned char rgb[3];
    if (fread(rgb, 1, 3, f) != 3) exit(1);
    pixels[i] = (uint32_t)rgb[0] << 16 | (uint32_t)rgb[1] << 8 | rgb[2];
  }
  fclose(f);
  return pixels;
}

static int Same(const uint32_t* a, const uint32_t* b) { return memcmp(a, b, sizeof(uint32_t) * kWidth * kHeight) == 0; }

int main(int argc, char** argv) {
  display = XOpenDisplay(NULL);
  if (!display || argc < 3) {
    fprintf(stderr,
            "usage: x_probe start NAME COMMAND... | answer QUESTION KEY NAME EXPECTED.ppm | keys WINDOW KEY COUNT\n");
    return 2;
  }
  XSetErrorHandler(IgnoreErrors);
  uint32_t* shot = malloc(sizeof(uint32_t) * kWidth * kHeight);
  uint32_t* before = malloc(sizeof(uint32_t) * kWidth * kHeight);
  if (strcmp(argv[1], "start") == 0 && argc > 3) {
    const double start = Now();
    pid_t pid = fork();
    if (pid == 0) {
      execvp(argv[3], argv + 3);
      _exit(127);
    }
    Window w = WaitWindow(argv[2], 30000);
    printf("%d %lu %.1f\n", (int)pid, (unsigned long)w, Now() - start);
  } else if (strcmp(argv[1], "answer") == 0 && argc == 6) {
    uint32_t* expected = ReadPpm(argv[5]);
    const double start = Now();
    Key(strtoul(argv[2], NULL, 0), argv[3]);
    Window w = WaitWindow(argv[4], 30000);
    while (!(Grab(w, shot) && Same(shot, expected))) {
      if (Now() - start > 30000) {
        fprintf(stderr, "x_probe: the first frame did not show\n");
        return 1;
      }
    }
    printf("%lu %.1f\n", (unsigned long)w, Now() - start);
  } else if (strcmp(argv[1], "keys") == 0 && argc == 5) {
    const Window w = strtoul(argv[2], NULL, 0);
    for (int i = 0, n = atoi(argv[4]); i < n; ++i) {
      while (!Grab(w, before)) usleep(1000);
      const double start = Now();
      Key(w, argv[3]);
      while (!Grab(w, shot) || Same(shot, before)) {
        if (Now() - start > 10000) {
          fprintf(stderr, "x_probe: the frame did not change\n");
          return 1;
        }
      }
      printf("%.1f\n", Now() - start);
      fflush(stdout);
    }
  } else {
    fprintf(stderr, "x_probe: unknown use\n");
    return 2;
  }
  XCloseDisplay(display);
  return 0;
}
