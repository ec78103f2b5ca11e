// The archive's byte source: a file stream, or a read-only memory image. Every read says
// how many bytes arrived; every write, flush and cut says whether it worked.
#include "archive/archive.h"

#include <algorithm>
#include <cstring>

#include <sys/mman.h>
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

TrovexArchive::View::~View() {
  if (mapping_) munmap(mapping_, mappingSize_);
}

bool TrovexArchive::ViewAt(int64_t position, size_t count, View* view) {
  const int64_t size = SourceSize();
  if (position < 0 || size < 0 || static_cast<uint64_t>(position) + count > static_cast<uint64_t>(size)) return false;
  if (memory_) {
    view->data_ = image_.data() + position;
    return true;
  }
  // The stream's own buffer is written out first, so that the mapping sees every byte.
  const long page = sysconf(_SC_PAGESIZE);
  if (count > 0 && page > 0 && std::fflush(file_) == 0) {
    const int64_t start = position - position % page;
    const size_t length = static_cast<size_t>(position - start) + count;
    int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;  // the page tables filled at once, not one fault at a time
#endif
    void* mapping = mmap(nullptr, length, PROT_READ, flags, fileno(file_), static_cast<off_t>(start));
    if (mapping != MAP_FAILED) {
      view->mapping_ = mapping;
      view->mappingSize_ = length;
      view->data_ = static_cast<const unsigned char*>(mapping) + (position - start);
      return true;
    }
  }
  view->copy_.reset(AllocateLargeBlock(count));
  if (!view->copy_ || ReadAt(position, view->copy_.get(), count) != count) return false;
  view->data_ = view->copy_.get();
  return true;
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
