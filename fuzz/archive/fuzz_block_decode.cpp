// BlockDecode (whole, streamed, and in steps) on arbitrary bytes, and the input as plain data
// through BlockEncode and back: decoding must never read or write out of bounds, and every
// stream the encoder makes must decode to exactly what it was made from.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "archive/archive.h"
#include "codec/codec.h"

namespace {

// The step decoder over the same bytes, the input and the room cut at random places drawn
// from a seed the input itself gives (so that a corpus file replays the same way): each
// input piece and each room in a heap block of exactly its own size, so that a read or a
// write past either is a fault the sanitizer sees. Returns whether the stream was done, with
// its bytes in *out.
bool StepDecode(const uint8_t* data, size_t size, std::vector<unsigned char>* out) {
  uint32_t seed = 2166136261u;
  for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 16777619u;
  std::mt19937 rng(seed);
  // Mostly small pieces, some large ones.
  auto cut = [&] { return rng() % 2 ? 1 + rng() % 16 : 1 + rng() % 65536; };
  const uint32_t claimed = size >= 8 ? GetLE32(data + 4) : 0;
  const size_t windowSize = BlockDecodeWindowSize(claimed);
  const std::unique_ptr<unsigned char[]> window(new unsigned char[windowSize]);
  BlockDecoder decoder;
  decoder.Begin({window.get(), windowSize});
  size_t at = 0;
  for (;;) {
    const size_t pieceSize = std::min<size_t>(cut(), size - at);
    const std::unique_ptr<unsigned char[]> piece(new unsigned char[std::max<size_t>(pieceSize, 1)]);
    if (pieceSize > 0) std::memcpy(piece.get(), data + at, pieceSize);
    size_t inPiece = 0;
    BlockDecoder::Step step;
    do {
      const size_t roomSize = cut();
      const std::unique_ptr<unsigned char[]> room(new unsigned char[roomSize]);
      step = decoder.Update({piece.get() + inPiece, pieceSize - inPiece}, {room.get(), roomSize});
      if (step.consumed > pieceSize - inPiece || step.written > roomSize) std::abort();
      out->insert(out->end(), room.get(), room.get() + step.written);
      inPiece += step.consumed;
    } while (step.status == BlockDecoder::Status::NeedRoom);
    at += inPiece;
    if (step.status == BlockDecoder::Status::Done) return true;
    if (step.status != BlockDecoder::Status::NeedInput || at == size) return false;
  }
}

}  // namespace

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
  // The steps agree with the whole decoding too, whatever the cuts.
  std::vector<unsigned char> stepped;
  const bool steppedWell = StepDecode(data, size, &stepped);
  if (steppedWell != (decoded != nullptr) ||
      (decoded && (stepped.size() != length || (length > 0 && std::memcmp(stepped.data(), decoded.get(), length)))))
    std::abort();
  if (decoded && length > 0) decoded[length - 1] ^= 1;  // the whole length must be writable

  uint32_t streamLength = 0;
  FileBuffer stream(BlockEncode(data, static_cast<uint32_t>(size), &streamLength));
  if (!stream) std::abort();
  FileBuffer back(BlockDecode(stream.get(), streamLength, &length));
  if (!back || length != size || (size > 0 && std::memcmp(back.get(), data, size) != 0)) std::abort();
  return 0;
}
