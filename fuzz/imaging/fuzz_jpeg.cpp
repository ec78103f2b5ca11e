// DecodeJpeg on arbitrary bytes: libjpeg's fatal errors must come back as null and its
// warnings must not stop decoding; nothing may be read or written out of bounds.
#include <cstddef>
#include <cstdint>

#include "imaging/imaging.h"

// Small enough that a header promising a giant picture does not exhaust the fuzzer's
// memory; the ceiling itself is tested in the unit tests.
constexpr size_t kFuzzMaxPixels = size_t{1} << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImagePtr image = DecodeJpeg({data, size}, kFuzzMaxPixels);
  if (image) {
    uint32_t top = 0;
    const uint32_t* p = image->pixels();
    for (size_t i = 0, n = static_cast<size_t>(image->width()) * image->height(); i < n; ++i) top |= p[i];
    if (top >> 24) __builtin_trap();  // every word is 0x00RRGGBB
  }
  return 0;
}
