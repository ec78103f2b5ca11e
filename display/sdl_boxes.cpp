// The SDL desktop's message boxes (the start-up question, the error boxes, a DynamicError's
// report) and the platform that makes its consoles.
#include <SDL.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "display/sdl_console.h"

namespace ptc {
namespace {

using sdl::VideoHold;

// Without a display (no X server, no DISPLAY) no box can be shown: the question is
// written to standard error and answered No, and error boxes go to standard error only.
class SdlPlatform : public Platform {
 public:
  Answer Ask(const std::string& text, const std::string& caption) override {
    if (video_.ok()) {
      const SDL_MessageBoxButtonData buttons[] = {
          {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
          {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
      };
      const SDL_MessageBoxData box = {
          SDL_MESSAGEBOX_INFORMATION, nullptr, caption.c_str(), text.c_str(), 2, buttons, nullptr};
      int pressed = -1;
      if (SDL_ShowMessageBox(&box, &pressed) == 0) return pressed == 1 ? Answer::Yes : Answer::No;
      std::fprintf(stderr, "(the question could not be shown in a box: %s)\n", SDL_GetError());
    }
    std::fprintf(stderr, "%s: %s (no display to ask on: answering No)\n", caption.c_str(), text.c_str());
    return Answer::No;
  }

  void ShowError(const std::string& text, const std::string& caption) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    if (video_.ok() && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), nullptr) != 0)
      std::fprintf(stderr, "(the message could not be shown in a box: %s)\n", SDL_GetError());
  }

  std::unique_ptr<Console> CreateConsole() override { return std::make_unique<sdl::SdlConsole>(); }

  // The message on standard error, and in an SDL message box when a display is available.
  void Report(const DynamicError& error) override {
    std::fprintf(stderr, "Error: %s\n", error.message().c_str());
    VideoHold video;
    if (video.ok()) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error", error.message().c_str(), nullptr);
  }
  // The desktop's files are on its disk: nothing to fetch, nothing to wait for.
  void FetchAhead(const std::vector<std::string>& /*names*/) override {}
  bool WouldWait(const std::string& /*name*/) override { return false; }

 private:
  VideoHold video_;
};

}  // namespace

std::unique_ptr<Platform> CreateSdlPlatform() { return std::make_unique<SdlPlatform>(); }

}  // namespace ptc
