// The block encoder's progress on the archive output, for the room's encoding forms.
#pragma once

#include <cstdint>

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
