// POSIX forms of the archive room's system calls (see file_ops.h).
#include "archive/file_ops.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#ifndef _WIN32
#include <sys/file.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

namespace fileops {
namespace {

// The test hooks. Set while no other thread is inside the library.
struct Hooks {
  int64_t writeBudget = -1;
  bool cutsFail = false;
  int64_t crashPoint = -1;
};
Hooks hooks;

// Writes up to a sector's size happen whole or not at all, as a disk writes them.
constexpr size_t kSector = 512;

}  // namespace

// ---- locks -------------------------------------------------------------------------------

#ifndef _WIN32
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
#endif

// ---- reading -----------------------------------------------------------------------------

#ifndef _WIN32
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
#endif

#ifndef _WIN32
std::FILE* OpenArchiveFile(const std::string& path, OpenMode mode) {
  if (mode == OpenMode::Update) return std::fopen(path.c_str(), "r+be");
  if (mode == OpenMode::Read) return std::fopen(path.c_str(), "rbe");
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "w+b");
  if (!file) close(fd);
  return file;
}
#endif

// ---- durability --------------------------------------------------------------------------

int SyncFile(int fd) {
  CrashStep();
  return fsync(fd) == 0 ? 0 : errno;
}

#ifndef _WIN32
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
#endif

int Truncate(int fd, int64_t length) {
  CrashStep();
  if (!ChargeCut()) return EIO;
  return ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

int WriteFully(int fd, int64_t position, const void* bytes, size_t count) {
  const size_t allowed = CrashAllowance(count);
  const bool crash = allowed < count;
  if (!crash && !ChargeWrite(count)) return errno;
  const auto* p = static_cast<const unsigned char*>(bytes);
  size_t done = 0;
  const size_t goal = crash ? allowed : count;
  while (done < goal) {
    const ssize_t n = pwrite(fd, p + done, goal - done, static_cast<off_t>(position + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  if (crash) CrashNow();
  return 0;
}

#ifndef _WIN32
int CopyRange(int in, int64_t from, int out, int64_t to, int64_t count) {
  std::vector<unsigned char> chunk;
  while (count > 0) {
    const auto piece = static_cast<size_t>(std::min<int64_t>(count, int64_t{1} << 20));
    // The kernel's copy where the hooks are off; through a buffer where they count bytes.
    if (hooks.writeBudget < 0 && hooks.crashPoint < 0) {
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
    }
    chunk.resize(piece);
    const ssize_t got = pread(in, chunk.data(), piece, static_cast<off_t>(from));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? errno : EIO;
    if (const int error = WriteFully(out, to, chunk.data(), static_cast<size_t>(got))) return error;
    from += got;
    to += got;
    count -= got;
  }
  return 0;
}
#endif

// ---- writing beside and renaming ---------------------------------------------------------

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
}

#ifndef _WIN32
int ReplacementFile::Create(const std::string& target, int mode, bool keepModeExactly) {
  static std::atomic<unsigned> serial{0};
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
  if (keepModeExactly) fchmod(fd_, static_cast<mode_t>(mode));
  return 0;
}

int ReplacementFile::Commit() {
  if (fd_ < 0 || temporary_.empty()) return EBADF;
  if (const int error = SyncFile(fd_)) return error;
  CrashStep();
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return errno;
  committed_ = true;
  // The rename has happened; a folder that cannot be synced leaves it as durable as the
  // system makes renames, which is no reason to call the change failed.
  SyncFolderOf(target_);
  return 0;
}

int ReplacementFile::CommitNew() {
  if (fd_ < 0 || temporary_.empty()) return EBADF;
  if (const int error = SyncFile(fd_)) return error;
  CrashStep();
#ifdef __linux__
  const bool renamed = renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0;
  if (!renamed && errno != EINVAL && errno != ENOSYS) return errno;
#else
  const bool renamed = false;
#endif
  if (!renamed) {
    // Where the file system has no such rename: a second name, which only a free place
    // takes, then the first name let go.
    if (link(temporary_.c_str(), target_.c_str()) != 0) return errno;
    unlink(temporary_.c_str());
  }
  committed_ = true;
  SyncFolderOf(target_);
  return 0;
}

bool SomethingAt(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}
#endif

int ReplacementFile::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

#ifndef _WIN32
bool ProcessIsGone(long pid) { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }
#endif

namespace {

// The folder that holds target (with its separator) and target's own name.
std::pair<std::string, std::string> SplitPath(const std::string& target) {
#ifdef _WIN32
  const size_t slash = target.find_last_of("/\\:");
#else
  const size_t slash = target.find_last_of('/');
#endif
  if (slash == std::string::npos) return {"./", target};
  return {target.substr(0, slash + 1), target.substr(slash + 1)};
}

// The process id in a name target.KIND-PID-SERIAL after its prefix, or 0.
long ProcessOf(const std::string& name, size_t prefixLength) {
  char* end = nullptr;
  const long pid = std::strtol(name.c_str() + prefixLength, &end, 10);
  return pid > 0 && end && *end == '-' ? pid : 0;
}

// What processes that are gone left beside target, in one look at the folder: their
// replacements ("target.new-PID-N") and the old archives they set aside ("target.old-PID-N").
struct Leftovers {
  std::vector<std::string> replacements, setAside;
};

Leftovers LeftoversOf(const std::string& target) {
  const auto [folder, own] = SplitPath(target);
  const std::string newPrefix = own + ".new-", oldPrefix = own + ".old-";
  Leftovers found;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return found;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const bool isNew = name.starts_with(newPrefix);
    if (!isNew && !name.starts_with(oldPrefix)) continue;
    // A process that still runs may yet commit or put back its file.
    const long pid = ProcessOf(name, (isNew ? newPrefix : oldPrefix).size());
    if (pid > 0 && ProcessIsGone(pid)) (isNew ? found.replacements : found.setAside).push_back(folder + name);
  }
  closedir(dir);
  std::sort(found.setAside.begin(), found.setAside.end());
  return found;
}

// Moves the first set-aside file that will go back to target's (empty) name, and takes it
// off the list; true when one did.
bool PutBack(const std::string& target, std::vector<std::string>& setAside) {
  for (auto it = setAside.begin(); it != setAside.end(); ++it) {
    if (std::rename(it->c_str(), target.c_str()) == 0) {
      setAside.erase(it);
      return true;
    }
  }
  return false;
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 || errno != ENOENT;
}

}  // namespace

std::string SetAsideName(const std::string& target, unsigned long pid, unsigned serial) {
  return target + ".old-" + std::to_string(pid) + "-" + std::to_string(serial);
}

bool RestoreSetAside(const std::string& target) {
  if (Exists(target)) return false;
  Leftovers left = LeftoversOf(target);
  return PutBack(target, left.setAside);
}

void RemoveStaleReplacements(const std::string& target) {
  Leftovers left = LeftoversOf(target);
  for (const std::string& name : left.replacements) unlink(name.c_str());
  if (!left.setAside.empty() && !Exists(target)) PutBack(target, left.setAside);
  for (const std::string& name : left.setAside) unlink(name.c_str());
}

std::string WriteBeside(const std::string& target, const std::function<int(int fd)>& write) {
  ReplacementFile file;
  if (const int error = file.Create(target)) return std::strerror(error);
  if (const int error = write(file.fd())) return std::strerror(error);
  if (const int error = file.Commit()) return std::strerror(error);
  return "";
}

#ifndef _WIN32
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
#endif

// ---- fault hooks -------------------------------------------------------------------------

bool ChargeWrite(size_t count) {
  if (hooks.writeBudget < 0) return true;
  if (static_cast<int64_t>(count) > hooks.writeBudget) {
    hooks.writeBudget = -1;  // one failure; the roll-back that follows may write again
    errno = ENOSPC;
    return false;
  }
  hooks.writeBudget -= static_cast<int64_t>(count);
  return true;
}

bool ChargeCut() {
  if (!hooks.cutsFail) return true;
  hooks.cutsFail = false;
  return false;
}

void SetWriteBudget(int64_t bytes, bool failCuts) {
  hooks.writeBudget = bytes;
  hooks.cutsFail = failCuts;
}

size_t CrashAllowance(size_t count) {
  if (hooks.crashPoint < 0) return count;
  if (static_cast<int64_t>(count) < hooks.crashPoint) {
    hooks.crashPoint -= static_cast<int64_t>(count);
    return count;
  }
  // The write that reaches the point: a small one does not happen at all, a large one ends
  // part way.
  return count <= kSector ? 0 : static_cast<size_t>(hooks.crashPoint);
}

void CrashStep() {
  if (hooks.crashPoint < 0) return;
  if (--hooks.crashPoint <= 0) CrashNow();
}

void CrashNow() { _exit(kCrashStatus); }

int64_t SetCrashPoint(int64_t units) { return std::exchange(hooks.crashPoint, units); }

}  // namespace fileops
