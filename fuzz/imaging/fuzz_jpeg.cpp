// DecodeJpeg on arbitrary bytes: libjpeg's fatal errors must come back as null and its
// warnings must not stop decoding; nothing may be read or written out of bounds. The
// tools' form runs too, reduced by a scale taken from the header and within a memory
// budget, and must give an image or a reason.
#include <cstddef>
#include <cstdint>

#include "fuzz/imaging/pixel_words.h"

// Small enough that a header promising a giant picture does not exhaust the fuzzer's
// memory; the ceiling itself is tested in the unit tests.
constexpr size_t kFuzzMaxPixels = size_t{1} << 20;

// A size of 1/8 to 8/8 that depends on the header's size.
int AnyEighths(int width, int height, const void*) { return 1 + ((width ^ height) & 7); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TrapUnlessPixelWords(DecodeJpeg({data, size}, kFuzzMaxPixels));
  JpegRequest request;
  request.chooseEighths = AnyEighths;
  request.maxPixels = kFuzzMaxPixels;
  request.memoryBudget = size_t{64} << 20;
  JpegResult result = DecodeJpeg({data, size}, request);
  if (!result.image && result.error.empty()) __builtin_trap();
  TrapUnlessPixelWords(result.image);
  return 0;
}
