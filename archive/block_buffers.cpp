// The block coder's heap-block and streamed forms: they own the buffers and the encoder, the
// codec room fills them, and the progress goes to the archive output.
#include <algorithm>
#include <cstdlib>

#include "archive/archive.h"
#include "archive/block_progress.h"
#include "archive/file_ops.h"

unsigned char* AllocateLargeBlock(size_t size) { return static_cast<unsigned char*>(fileops::AllocateLarge(size)); }

namespace {

// One encoder per thread, made on first use and reused: a fresh one clears 176 KiB.
BlockEncoder& ThreadEncoder() {
  thread_local BlockEncoder encoder;
  return encoder;
}

}  // namespace

BlockProgress::BlockProgress(uint64_t n) : n_(n) { Aim(); }

void BlockProgress::CatchUp(uint64_t done) {
  if (n_ == 0) return;
  while (dotAt_ <= done) {
    WriteArchiveOutput(".");
    last_ = dotAt_ * 10 / n_;
    Aim();
  }
}

void BlockProgress::Aim() { dotAt_ = n_ == 0 || last_ >= 10 ? UINT64_MAX : ((last_ + 1) * n_ + 9) / 10; }

void BlockProgress::Step(const BlockEncoder::Step& step, uint64_t taken) {
  // A long string's dots come first, then the warning.
  CatchUp(taken);
  if (step.longString) WriteArchiveOutput("Aiee\n");
}

size_t BlockEncodeInto(std::span<const unsigned char> input, std::span<unsigned char> out) {
  BlockProgress progress(input.size());
  return BlockEncodeWith(ThreadEncoder(), input, out,
                         [&](const BlockEncoder::Step& step, uint64_t taken) { progress.Step(step, taken); });
}

unsigned char* BlockEncode(const unsigned char* input, uint32_t length, uint32_t* streamLength) {
  const size_t bound = BlockEncodeBound(length);
  unsigned char* out = AllocateLargeBlock(bound);
  if (!out) return nullptr;
  const size_t total = BlockEncodeInto({input, length}, {out, bound});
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
  if (!out || !BlockDecodeInto({stream, streamLength}, {out.get(), *n})) return nullptr;
  *length = *n;
  return out.release();
}

bool BlockEncodeTo(const unsigned char* input, uint32_t length, const BlockSink& sink) {
  // The input in pieces, through one window reused for each piece's stream.
  constexpr size_t kPiece = (size_t{128} << 10) + kBlockStringLimit + 1;
  const size_t size = BlockEncodeStepBound(std::min<size_t>(kPiece, length));
  FileBuffer window(static_cast<unsigned char*>(std::malloc(size)));
  if (!window) return false;
  BlockEncoder& encoder = ThreadEncoder();
  BlockProgress progress(length);
  size_t written = encoder.Begin(length, {window.get(), size});
  uint64_t taken = 0;
  for (bool finished = length == 0; !finished;) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(kPiece, length - taken));
    const bool last = taken + piece == length;
    const BlockEncoder::Step step =
        encoder.Update({input + taken, piece}, last, {window.get() + written, size - written});
    taken += step.consumed;
    progress.Step(step, taken);
    finished = step.finished;
    if (!sink(window.get(), written + step.written)) {
      encoder.Begin(0, {window.get(), size});  // the stream is abandoned
      return false;
    }
    written = 0;
  }
  return length > 0 || sink(window.get(), written);  // the empty stream is its header alone
}

StreamedDecode DecodeBlockStreamTo(uint32_t n, const BlockSource& next, const BlockSink& sink) {
  constexpr size_t kPiece = size_t{256} << 10;
  const size_t windowSize = BlockDecodeWindowSize(n);
  const size_t pieceSize = std::clamp<size_t>(n, 1, kPiece);
  // The window's pages past what the stream's segments reach are never touched.
  FileBuffer window(static_cast<unsigned char*>(std::malloc(windowSize)));
  FileBuffer piece(static_cast<unsigned char*>(std::malloc(pieceSize)));
  if (!window || !piece) return StreamedDecode::NoMemory;
  BlockDecoder decoder;
  decoder.Begin({window.get(), windowSize});
  std::span<const unsigned char> input;
  for (;;) {
    const BlockDecoder::Step step = decoder.Update(input, {piece.get(), pieceSize});
    input = input.subspan(step.consumed);
    if (step.written > 0 && !sink(piece.get(), step.written)) return StreamedDecode::Refused;
    switch (step.status) {
      case BlockDecoder::Status::Done:
        return StreamedDecode::Done;
      case BlockDecoder::Status::NeedRoom:
        break;
      case BlockDecoder::Status::NeedInput:
        input = next();
        if (!input.data()) return StreamedDecode::Unreadable;
        if (input.empty()) return StreamedDecode::Damaged;  // the stream was cut short
        break;
      default:
        return StreamedDecode::Damaged;
    }
  }
}

bool BlockDecodeTo(const unsigned char* stream, size_t streamLength, const BlockSink& sink) {
  const std::optional<uint32_t> n = BlockDecodedLength({stream, streamLength});
  if (!n) return false;
  bool given = false;
  const BlockSource whole = [&]() -> std::span<const unsigned char> {
    static constexpr unsigned char kNone = 0;
    if (given) return {&kNone, size_t{0}};
    given = true;
    return {stream, streamLength};
  };
  return DecodeBlockStreamTo(*n, whole, sink) == StreamedDecode::Done;
}
