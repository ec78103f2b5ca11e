// The walks through a JPEG's segments over any bytes: JpegEndFinder fed whole and fed as a
// growing first part, and FindPrivateTags with the copy it makes.
//
// What must hold: the end found is the same however the bytes arrive; a found end lies
// within the bytes, after the SOI, and is the end of an EOI marker; a finder that has
// answered keeps its answer when given more. The copy without position and serials is
// never longer than the file, finds what looking alone finds, and is the file itself when
// there was nothing to leave out.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tools/report/report.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  JpegEndFinder whole;
  const JpegEndFinder::State state = whole.Feed(bytes);
  if (state == JpegEndFinder::Found) {
    Check(whole.end() >= 4 && whole.end() <= size);
    Check(data[whole.end() - 2] == 0xFF && data[whole.end() - 1] == 0xD9);
    Check(whole.Feed(bytes) == JpegEndFinder::Found);
  }
  // In steps whose size the first byte picks.
  const size_t step = size > 0 ? data[0] % 97 + 1 : 1;
  JpegEndFinder parts;
  JpegEndFinder::State partState = JpegEndFinder::More;
  for (size_t n = 0; n < size && partState == JpegEndFinder::More;) {
    n = n + step < size ? n + step : size;
    partState = parts.Feed(bytes.first(n));
  }
  if (size == 0) partState = parts.Feed(bytes);
  Check(partState == state);
  if (state == JpegEndFinder::Found) Check(parts.end() == whole.end());

  Bytes without;
  const PrivateTags looked = FindPrivateTags(bytes, nullptr);
  const PrivateTags found = FindPrivateTags(bytes, &without);
  Check(looked.location == found.location && looked.serial == found.serial);
  Check(without.size() <= size);
  if (!found.location && !found.serial)
    Check(std::equal(without.begin(), without.end(), data) && without.size() == size);
  return 0;
}
