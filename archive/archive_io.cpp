// The archive's byte source: a file stream, or a read-only memory image. Every read says
// how many bytes arrived; every write, flush and cut says whether it worked.
#include "archive/archive.h"

#include <algorithm>
#include <cstring>

#include <unistd.h>

namespace {
int64_t writeBudget = -1;
bool cutsFail = false;

// Charges count bytes to the test budget; false once it is spent.
bool Charge(size_t count) {
  if (writeBudget < 0) return true;
  if (static_cast<int64_t>(count) > writeBudget) {
    writeBudget = -1;  // one failure; the roll-back that follows may write again
    return false;
  }
  writeBudget -= static_cast<int64_t>(count);
  return true;
}
}  // namespace

void SetArchiveWriteBudget(int64_t bytes, bool failCuts) {
  writeBudget = bytes;
  cutsFail = failCuts;
}

int64_t TrovexArchive::SourceSize() {
  if (memory_) return static_cast<int64_t>(image_.size());
  if (!file_ || std::fseek(file_, 0, SEEK_END) != 0) return -1;
  return std::ftell(file_);
}

size_t TrovexArchive::ReadAt(int64_t position, void* destination, size_t count) {
  if (position < 0) return 0;
  if (memory_) {
    const auto size = static_cast<int64_t>(image_.size());
    if (position >= size) return 0;
    const size_t available = std::min(count, static_cast<size_t>(size - position));
    std::memcpy(destination, image_.data() + position, available);
    return available;
  }
  if (!file_ || std::fseek(file_, position, SEEK_SET) != 0) return 0;
  return std::fread(destination, 1, count, file_);
}

bool TrovexArchive::WriteAt(int64_t position, const void* source, size_t count) {
  if (memory_ || !file_ || readOnly_) return false;
  if (std::fseek(file_, position, SEEK_SET) != 0) return false;
  if (!Charge(count)) return false;
  return std::fwrite(source, 1, count, file_) == count;
}

bool TrovexArchive::Flush() { return memory_ || (file_ && std::fflush(file_) == 0); }

bool TrovexArchive::Truncate(int64_t length) {
  if (memory_ || !file_ || !Flush()) return false;
  if (cutsFail) {
    cutsFail = false;
    return false;
  }
  return ftruncate(fileno(file_), length) == 0;
}

bool TrovexArchive::Fail(const char* reason) {
  error_ = reason;
  return false;
}
