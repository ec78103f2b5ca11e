// The keys of the keyboard into the program's KeyCodes (display.h), for the desktops that
// name keys by text: the web page hands over the browser's KeyboardEvent.key and keyCode.
// Plain C++ with no device. The SDL desktop's table (sdl_input.cpp) names the same keys by
// SDL keycode; the build checks that the two give the same set of codes.
#pragma once

#include <cstddef>
#include <string_view>

#include "display/display.h"

namespace ptc {

struct NamedKey {
  std::string_view name;  // the browser's KeyboardEvent.key
  int code;
};

// The keys the program tests, by the browser's names; a letter is not listed (it gives the
// code of its upper-case character, whatever Shift says).
inline constexpr NamedKey BrowserKeys[] = {
    {"Backspace", KeyBackspace}, {"Enter", KeyEnter},     {"Escape", KeyEscape},     {"ArrowLeft", KeyLeft},
    {"ArrowUp", KeyUp},          {"ArrowRight", KeyRight}, {"ArrowDown", KeyDown},   {"F1", KeyF1},
    {"Tab", KeyTab},             {" ", KeySpace},         {"PageUp", KeyPageUp},     {"PageDown", KeyPageDown},
    {"+", KeyPlus},              {"=", KeyPlus},          {"-", KeyMinus},           {"0", Key0},
    {"1", Key1},
};

// The program's code for a key the browser names `key` with the legacy code `keyCode`: a
// listed name gives its code, a single letter A to Z its upper-case code, and any other key
// 0x10000 + keyCode (below 0x10100), which matches nothing the program tests.
int BrowserKeyCode(std::string_view key, int keyCode);

// Whether every code of one table is in the other, and the other way round.
template <typename A, size_t N, typename B, size_t M>
constexpr bool SameKeyCodes(const A (&a)[N], const B (&b)[M]) {
  auto within = [](int code, const auto& table) {
    for (const auto& entry : table)
      if (entry.code == code) return true;
    return false;
  };
  for (const A& entry : a)
    if (!within(entry.code, b)) return false;
  for (const B& entry : b)
    if (!within(entry.code, a)) return false;
  return true;
}

}  // namespace ptc
