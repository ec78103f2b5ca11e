// The archive's byte source: a file, or a read-only memory image. Every read says how many
// bytes arrived; every write, sync and cut says whether it worked, and keeps the system's
// reason for a failure. The file is read and written by position on its descriptor (the
// stream only holds it open), so no buffer stands between a write and the disk.
#include "archive/archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/file_ops.h"

void SetArchiveWriteBudget(int64_t bytes, bool failCuts) { fileops::SetWriteBudget(bytes, failCuts); }

int64_t SetArchiveCrashPoint(int64_t units) { return fileops::SetCrashPoint(units); }

int64_t TrovexArchive::SourceSize() {
  if (memory_) return static_cast<int64_t>(image_.size());
  return file_ ? fileops::SizeOf(fileops::DescriptorOf(file_)) : -1;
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
  if (!file_) return 0;
  const int fd = fileops::DescriptorOf(file_);
  size_t done = 0;
  while (done < count) {
    const int64_t n = fileops::ReadAt(fd, position + static_cast<int64_t>(done),
                                      static_cast<unsigned char*>(destination) + done, count - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

TrovexArchive::View::~View() {
  fileops::Unmap({mapping_, mappingSize_, data_});
}

bool TrovexArchive::ViewAt(int64_t position, size_t count, View* view) {
  const int64_t size = SourceSize();
  if (position < 0 || size < 0 || static_cast<uint64_t>(position) + count > static_cast<uint64_t>(size)) return false;
  if (memory_) {
    view->data_ = image_.data() + position;
    return true;
  }
  if (fileops::MappedRange mapped; fileops::MapForReading(fileops::DescriptorOf(file_), position, count, &mapped)) {
    view->mapping_ = mapped.base;
    view->mappingSize_ = mapped.length;
    view->data_ = mapped.data;
    return true;
  }
  view->copy_.reset(AllocateLargeBlock(count));
  if (!view->copy_ || ReadAt(position, view->copy_.get(), count) != count) return false;
  view->data_ = view->copy_.get();
  return true;
}

bool TrovexArchive::WriteAt(int64_t position, const void* source, size_t count) {
  if (memory_ || !file_ || readOnly_) return FailIo(EBADF);
  const int error = fileops::WriteFully(fileops::DescriptorOf(file_), position, source, count);
  return error == 0 || FailIo(error);
}

// Makes what was written durable.
bool TrovexArchive::Flush() {
  if (memory_) return true;
  if (!file_) return FailIo(EBADF);
  const int error = fileops::SyncFile(fileops::DescriptorOf(file_));
  return error == 0 || FailIo(error);
}

bool TrovexArchive::Truncate(int64_t length) {
  if (memory_ || !file_) return FailIo(EBADF);
  const int error = fileops::Truncate(fileops::DescriptorOf(file_), length);
  return error == 0 || FailIo(error);
}

bool TrovexArchive::FailIo(int error) {
  ioError_ = error;
  return false;
}

bool TrovexArchive::FailWith(const char* what, int error) {
  ioError_ = error;
  return FailWith(what);
}

bool TrovexArchive::FailWith(const char* what) {
  error_ = what;
  if (ioError_ != 0) {
    error_ += ": ";
    error_ += std::strerror(ioError_);
  }
  return false;
}

bool TrovexArchive::Fail(const char* reason) {
  error_ = reason;
  return false;
}
