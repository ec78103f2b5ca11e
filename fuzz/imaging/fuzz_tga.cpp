// DecodeTarga on arbitrary bytes: it must refuse or decode without reading outside them.
#include <cstddef>
#include <cstdint>

#include "fuzz/imaging/pixel_words.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TrapUnlessPixelWords(DecodeTarga({data, size}));
  return 0;
}
