// The browser's keys into KeyCodes (keys.h).
#include "display/keys.h"

namespace ptc {

int BrowserKeyCode(std::string_view key, int keyCode) {
  for (const NamedKey& named : BrowserKeys)
    if (named.name == key) return named.code;
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= 'a' && c <= 'z') return 'A' + (c - 'a');
    if (c >= 'A' && c <= 'Z') return c;
  }
  // The legacy code is below 256; anything else is no key the page knows either.
  return 0x10000 + (keyCode > 0 && keyCode < 256 ? keyCode : 0);
}

}  // namespace ptc
