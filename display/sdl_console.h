// The SDL desktop's parts, private to the room: the console whose window and presenting are
// sdl_window.cpp's and whose input (events into keys) is sdl_input.cpp's, and the hold on
// SDL's video that the console and the message boxes (sdl_boxes.cpp) share.
#pragma once

#include <SDL.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "display/display.h"
#include "display/gestures.h"

namespace ptc::sdl {

// Holds SDL's video subsystem for as long as it lives (SDL counts the references). SDL
// falls back to its invisible "offscreen" driver when no display is reachable; that
// counts as no display, or the program would wait for keys nobody can press.
class VideoHold {
 public:
  VideoHold();
  ~VideoHold();
  VideoHold(const VideoHold&) = delete;
  VideoHold& operator=(const VideoHold&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// The program's code for an SDL keycode (see CreateSdlPlatform in display.h).
int MapKey(SDL_Keycode sym);

class SdlConsole : public Console {
 public:
  ~SdlConsole() override;

  // sdl_window.cpp
  void option(const std::string& text) override;
  void prepare(int width, int height) override;
  void open(const std::string& title, int width, int height, const Format& format, int pages) override;
  void update() override;
  Surface& screen() override;
  void updateScreen() override;

  // sdl_input.cpp
  Key read() override;
  std::optional<Key> readFor(int ms) override;

 private:
  // sdl_window.cpp: writes the frame (or the screen) into the window surface, scaled to
  // fit with its aspect kept when the window is not its size, and shows it.
  void Present();
  void NoteMouseMotion(int x, int y);
  void ShowCursor();

  // sdl_input.cpp
  void WaitForEvents(int ms);
  std::optional<Key> Handle(const SDL_Event& event);
  std::optional<Key> HandlePointer(const SDL_Event& event);
  std::pair<double, double> FingerPoint(const SDL_TouchFingerEvent& finger) const;
  PointerView View() const;

  VideoHold video_;
  SDL_Window* window_ = nullptr;
  bool opened_ = false;  // window_ is shown (it may exist unshown after prepare)
  int connection_ = -1;  // the X server connection's descriptor, or -1
  bool windowed_ = false;
  std::vector<uint32_t> scratch_;
  PointerGestures gestures_;
  std::unique_ptr<Surface> screen_;
  bool showingScreen_ = false;
  bool cursorHidden_ = false;
  bool motionSeen_ = false;
  int lastMotionX_ = 0, lastMotionY_ = 0;
};

}  // namespace ptc::sdl
