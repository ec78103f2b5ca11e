// DecodeTarga on arbitrary bytes: it must refuse or decode without reading outside them.
#include <cstddef>
#include <cstdint>

#include "imaging/imaging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImagePtr image = DecodeTarga({data, size});
  if (image) {
    uint32_t top = 0;
    const uint32_t* p = image->pixels();
    for (size_t i = 0, n = static_cast<size_t>(image->width()) * image->height(); i < n; ++i) top |= p[i];
    if (top >> 24) __builtin_trap();  // every word is 0x00RRGGBB
  }
  return 0;
}
