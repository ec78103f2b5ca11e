// The block coder's heap-block and streamed forms: they own the buffers, the coders in
// block_encode.cpp and block_decode.cpp fill them.
#include <sys/mman.h>

#include <algorithm>

#include "archive/block_format.h"

unsigned char* AllocateLargeBlock(size_t size) {
  // A large block comes straight from the kernel and would take one page fault per 4 KiB
  // page on its first write. Advice only: where it is not followed nothing changes.
  constexpr size_t kHuge = size_t{2} << 20;
  if (size < kHuge) return static_cast<unsigned char*>(std::malloc(std::max<size_t>(size, 1)));
  void* block = nullptr;
  if (posix_memalign(&block, kHuge, size) != 0) return nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  madvise(block, size & ~(size_t{4095}), MADV_HUGEPAGE);
#endif
  return static_cast<unsigned char*>(block);
}

unsigned char* BlockEncode(const unsigned char* input, uint32_t length, uint32_t* streamLength) {
  const size_t bound = block::EncodeBound(length);
  unsigned char* out = AllocateLargeBlock(bound);
  if (!out) return nullptr;
  const size_t total = static_cast<size_t>(block::EncodeStream({input, length}, out, nullptr) - out);
  // The bound allows for every byte being a code of its own: give back what the stream left.
  if (unsigned char* shrunk = static_cast<unsigned char*>(std::realloc(out, total))) out = shrunk;
  *streamLength = static_cast<uint32_t>(total);
  return out;
}

unsigned char* BlockDecode(const unsigned char* stream, size_t streamLength, uint32_t* length) {
  const std::optional<uint32_t> n = BlockDecodedLength({stream, streamLength});
  if (!n) return nullptr;
  // Exactly n bytes for the caller (one more allocated when n is 0, so that it is a block).
  FileBuffer out(AllocateLargeBlock(*n));
  if (!out || !block::DecodeStream({stream, streamLength}, *n, {out.get(), *n}, nullptr)) return nullptr;
  *length = *n;
  return out.release();
}

bool BlockEncodeTo(const unsigned char* input, uint32_t length, const BlockSink& sink) {
  // Room for one piece (or the whole input when it is smaller), reused for every piece.
  const size_t size = std::min(block::kEncodeWindow, block::EncodeBound(length));
  FileBuffer window(static_cast<unsigned char*>(std::malloc(size)));
  if (!window) return false;
  unsigned char* const end = block::EncodeStream({input, length}, window.get(), &sink);
  return end && sink(window.get(), static_cast<size_t>(end - window.get()));
}

bool BlockDecodeTo(const unsigned char* stream, size_t streamLength, const BlockSink& sink) {
  const std::optional<uint32_t> n = BlockDecodedLength({stream, streamLength});
  if (!n) return false;
  // A window small enough to stay in the caches, not the whole output: it is reused.
  const auto capacity =
      static_cast<uint32_t>(std::min<uint64_t>(*n, uint64_t{block::kHandOverAt} + block::kSegmentBound));
  FileBuffer window(static_cast<unsigned char*>(std::malloc(std::max<uint32_t>(capacity, 1))));
  return window && block::DecodeStream({stream, streamLength}, *n, {window.get(), capacity}, &sink);
}
