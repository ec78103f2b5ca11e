// POSIX forms of the archive room's system calls (see file_ops.h); what the systems share
// is in file_ops.cpp.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "archive/file_ops.h"
#include "archive/file_ops_system.h"

namespace fileops {

// ---- descriptors and streams -------------------------------------------------------------

int DescriptorOf(std::FILE* file) { return fileno(file); }

std::FILE* StreamOn(int fd) { return fdopen(fd, "r+b"); }

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

void Close(int fd) { close(fd); }

int OpenWithoutWaiting(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

int OpenForWriting(const std::string& path, bool create) {
  return open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
}

int64_t ReadAt(int fd, int64_t position, void* bytes, size_t count) {
  for (;;) {
    const ssize_t n = pread(fd, bytes, count, static_cast<off_t>(position));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

// ---- what is at a name -------------------------------------------------------------------

namespace {

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Folder;
  if (S_ISFIFO(mode)) return FileKind::Pipe;
  if (S_ISSOCK(mode)) return FileKind::Socket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
  return FileKind::Other;
}

}  // namespace

int KindOf(int fd, FileKind* kind) {
  struct stat info;
  if (fstat(fd, &info) != 0) return errno;
  *kind = KindOfMode(info.st_mode);
  return 0;
}

int CanRead(const std::string& path) { return access(path.c_str(), R_OK) == 0 ? 0 : errno; }

int64_t SizeOf(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

// ---- memory ------------------------------------------------------------------------------

bool MapForReading(int fd, int64_t position, size_t count, MappedRange* view) {
  const long page = sysconf(_SC_PAGESIZE);
  if (count == 0 || page <= 0) return false;
  const int64_t start = position - position % page;
  const size_t length = static_cast<size_t>(position - start) + count;
  int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
  flags |= MAP_POPULATE;  // the page tables filled at once, not one fault at a time
#endif
  void* mapping = mmap(nullptr, length, PROT_READ, flags, fd, static_cast<off_t>(start));
  if (mapping == MAP_FAILED) return false;
  view->base = mapping;
  view->length = length;
  view->data = static_cast<const unsigned char*>(mapping) + (position - start);
  return true;
}

void Unmap(const MappedRange& view) {
  if (view.base) munmap(view.base, view.length);
}

void* AllocateLarge(size_t size) {
  // A large block comes straight from the kernel and would take one page fault per 4 KiB
  // page on its first write. Advice only: where it is not followed nothing changes.
  constexpr size_t kHuge = size_t{2} << 20;
  if (size < kHuge) return std::malloc(std::max<size_t>(size, 1));
  void* block = nullptr;
  if (posix_memalign(&block, kHuge, size) != 0) return nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  madvise(block, size & ~(size_t{4095}), MADV_HUGEPAGE);
#endif
  return block;
}

// ---- locks -------------------------------------------------------------------------------

int LockExclusive(int fd, int waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    if (std::chrono::steady_clock::now() >= deadline) return EWOULDBLOCK;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Unlock(int fd) { flock(fd, LOCK_UN); }

// ---- identity ----------------------------------------------------------------------------

bool SameFile(int fd, int otherFd) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && fstat(otherFd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameFile(int fd, const std::string& path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---- opening the archive -----------------------------------------------------------------

std::FILE* OpenArchiveFile(const std::string& path, OpenMode mode) {
  if (mode == OpenMode::Update) return std::fopen(path.c_str(), "r+be");
  if (mode == OpenMode::Read) return std::fopen(path.c_str(), "rbe");
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "w+b");
  if (!file) close(fd);
  return file;
}

// ---- reading -----------------------------------------------------------------------------

int OpenRegularForReading(const std::string& path, std::string* reason) {
  // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *reason = std::strerror(errno);
    close(fd);
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    *reason = S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file";
    close(fd);
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int VersionOf(int fd, FileVersion* version) {
  struct stat info;
  if (fstat(fd, &info) != 0) return errno;
  constexpr int64_t kBillion = 1000000000;
  version->size = info.st_size;
  version->modifiedNs = int64_t{info.st_mtim.tv_sec} * kBillion + info.st_mtim.tv_nsec;
  version->changedNs = int64_t{info.st_ctim.tv_sec} * kBillion + info.st_ctim.tv_nsec;
  return 0;
}

// ---- durability --------------------------------------------------------------------------

int SyncFolderOf(const std::string& path) {
  CrashStep();
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // Some file systems cannot sync a folder; the rename is then as durable as they make it.
  const int result = fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  close(fd);
  return result;
}

int CopyRange(int in, int64_t from, int out, int64_t to, int64_t count) {
  // The kernel's copy where the hooks are off; through a buffer where they count bytes, or
  // where the kernel cannot copy between these two files.
  while (count > 0 && !HooksCountBytes()) {
    const auto piece = static_cast<size_t>(std::min<int64_t>(count, int64_t{1} << 20));
    off_t inPos = static_cast<off_t>(from), outPos = static_cast<off_t>(to);
    const ssize_t n = copy_file_range(in, &inPos, out, &outPos, piece, 0);
    if (n > 0) {
      from += n;
      to += n;
      count -= n;
      continue;
    }
    if (n == 0) return EIO;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return errno;
    break;
  }
  return CopyThroughBuffer(in, from, out, to, count);
}

// ---- writing beside and renaming ---------------------------------------------------------

int ReplacementFile::CreateWith(const std::string& target, int like) {
  static std::atomic<unsigned> serial{0};
  struct stat old;
  if (like >= 0 && fstat(like, &old) != 0) return errno;
  const mode_t mode = like >= 0 ? old.st_mode & 07777 : 0666;
  target_ = target;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = target + ".new-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    // O_EXCL creates the file itself: it follows no link that might stand at that name.
    fd_ = open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ >= 0) break;
    if (errno != EEXIST) {
      const int error = errno;
      temporary_.clear();
      return error;
    }
  }
  if (fd_ < 0) {
    temporary_.clear();
    return EEXIST;
  }
  if (like >= 0) {
    // The umask does not take bits off the old file's mode.
    fchmod(fd_, mode);
    if (fchown(fd_, old.st_uid, old.st_gid) != 0) {
      // Only the owner or root may give a file away; the new file is then the writer's own.
    }
  }
  return 0;
}

namespace system {

int RenameOver(const std::string& from, const std::string& to, int /*fd*/) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RenameIfFree(const std::string& from, const std::string& to) {
#ifdef __linux__
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // Where the file system has no such rename: a second name, which only a free place
  // takes, then the first name let go.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  unlink(from.c_str());
  return 0;
}

}  // namespace system

bool SomethingAt(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

bool ProcessIsGone(long pid) { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

std::string MoveIntoPlace(const std::string& finished, const std::string& target) {
  const int fd = open(finished.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  const int error = SyncFile(fd);
  close(fd);
  if (error) return std::strerror(error);
  CrashStep();
  if (std::rename(finished.c_str(), target.c_str()) != 0) return std::strerror(errno);
  SyncFolderOf(target);
  return "";
}

// ---- the shared part's primitives --------------------------------------------------------

namespace system {

int Sync(int fd) { return fsync(fd) == 0 ? 0 : errno; }

int Cut(int fd, int64_t length) { return ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : errno; }

int64_t WriteSome(int fd, int64_t position, const void* bytes, size_t count) {
  return pwrite(fd, bytes, count, static_cast<off_t>(position));
}


size_t LastSeparator(const std::string& path) { return path.find_last_of('/'); }

}  // namespace system
}  // namespace fileops
