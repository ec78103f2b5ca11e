// The block coder's forms inside the archive room: the encoder's progress on the archive
// output, and the step decoder driven over a whole stream into a sink.
#pragma once

#include <cstdint>

#include <functional>
#include <span>

#include "archive/archive.h"
#include "codec/codec.h"

// One dot each time ((j + 1) * 10) / n grows as byte j is taken, at most ten per stream, and
// "Aiee\n" after the dots of a string that reached the slot limit.
class BlockProgress {
 public:
  explicit BlockProgress(uint64_t n);
  // The dots due once `done` bytes are taken, each as if written before its own byte.
  void CatchUp(uint64_t done);
  // After an encoder step that brought the count of bytes taken to `taken`.
  void Step(const BlockEncoder::Step& step, uint64_t taken);

 private:
  void Aim();
  uint64_t n_;
  uint64_t last_ = 0;
  uint64_t dotAt_ = 0;
};

// Decodes a stream that claims n bytes in steps, handing the decoded bytes to sink in pieces
// of at most 256 KiB from one buffer that is reused. The stream comes from next, span after
// span (an empty one at its end, or null data when it could not be read): memory stays the
// same whatever the stream's length.
enum class StreamedDecode { Done, Damaged, Refused, NoMemory, Unreadable };
using BlockSource = std::function<std::span<const unsigned char>()>;
StreamedDecode DecodeBlockStreamTo(uint32_t n, const BlockSource& next, const BlockSink& sink);
