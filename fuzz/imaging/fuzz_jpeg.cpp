// DecodeJpeg on arbitrary bytes: libjpeg's fatal errors must come back as null and its
// warnings must not stop decoding; nothing may be read or written out of bounds.
#include <cstddef>
#include <cstdint>

#include "fuzz/imaging/pixel_words.h"

// Small enough that a header promising a giant picture does not exhaust the fuzzer's
// memory; the ceiling itself is tested in the unit tests.
constexpr size_t kFuzzMaxPixels = size_t{1} << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TrapUnlessPixelWords(DecodeJpeg({data, size}, kFuzzMaxPixels));
  return 0;
}
