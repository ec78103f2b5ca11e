// BlockDecode (whole and streamed) on arbitrary bytes, and the input as plain data through BlockEncode and back:
// decoding must never read or write out of bounds, and every stream the encoder makes must
// decode to exactly what it was made from.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The encoder's progress dots would flood the fuzzer's output.
  SetArchiveOutput([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t length = 0;
  FileBuffer decoded{BlockDecode(data, size, &length)};
  // The streamed decoding agrees with the whole one: the same verdict, the same bytes.
  size_t streamed = 0;
  const bool streamedWell = BlockDecodeTo(data, size, [&](const unsigned char* bytes, size_t count) {
    if (decoded && (streamed + count > length || std::memcmp(decoded.get() + streamed, bytes, count) != 0))
      std::abort();
    streamed += count;
    return true;
  });
  if (streamedWell != (decoded != nullptr) || (decoded && streamed != length)) std::abort();
  if (decoded && length > 0) decoded[length - 1] ^= 1;  // the whole length must be writable

  uint32_t streamLength = 0;
  FileBuffer stream(BlockEncode(data, static_cast<uint32_t>(size), &streamLength));
  if (!stream) std::abort();
  FileBuffer back(BlockDecode(stream.get(), streamLength, &length));
  if (!back || length != size || (size > 0 && std::memcmp(back.get(), data, size) != 0)) std::abort();
  return 0;
}
