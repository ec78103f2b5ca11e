// What the systems' forms of the archive room's calls share (see file_ops.h): the fault
// hooks, whole writes, cuts and syncs under them, and the leftovers of ended processes.
#include "archive/file_ops.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "archive/file_ops_system.h"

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

// ---- what is at a name -------------------------------------------------------------------

int KindAt(const std::string& path, FileKind* kind) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_type type = fs::status(path, ec).type();
  // The system's own error where it gave one ("not a directory" for a path through a file).
  if (ec) return ec.value();
  if (type == fs::file_type::not_found) return ENOENT;
  switch (type) {
    case fs::file_type::regular:
      *kind = FileKind::Regular;
      break;
    case fs::file_type::directory:
      *kind = FileKind::Folder;
      break;
    case fs::file_type::fifo:
      *kind = FileKind::Pipe;
      break;
    case fs::file_type::socket:
      *kind = FileKind::Socket;
      break;
    case fs::file_type::character:
    case fs::file_type::block:
      *kind = FileKind::Device;
      break;
    default:
      *kind = FileKind::Other;
  }
  return 0;
}

bool HooksCountBytes() { return hooks.writeBudget >= 0 || hooks.crashPoint >= 0; }

// ---- durability --------------------------------------------------------------------------

int SyncFile(int fd) {
  CrashStep();
  return system::Sync(fd);
}

int Truncate(int fd, int64_t length) {
  CrashStep();
  if (!ChargeCut()) return EIO;
  return system::Cut(fd, length);
}

int WriteFully(int fd, int64_t position, const void* bytes, size_t count) {
  const size_t allowed = CrashAllowance(count);
  const bool crash = allowed < count;
  if (!crash && !ChargeWrite(count)) return errno;
  const auto* p = static_cast<const unsigned char*>(bytes);
  size_t done = 0;
  const size_t goal = crash ? allowed : count;
  while (done < goal) {
    const int64_t n = system::WriteSome(fd, position + static_cast<int64_t>(done), p + done, goal - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  if (crash) CrashNow();
  return 0;
}

int CopyThroughBuffer(int in, int64_t from, int out, int64_t to, int64_t count) {
  std::vector<unsigned char> chunk;
  while (count > 0) {
    const auto piece = static_cast<size_t>(std::min<int64_t>(count, int64_t{1} << 20));
    chunk.resize(piece);
    const int64_t got = ReadAt(in, from, chunk.data(), piece);
    if (got <= 0) return got < 0 ? errno : EIO;
    if (const int error = WriteFully(out, to, chunk.data(), static_cast<size_t>(got))) return error;
    from += got;
    to += got;
    count -= got;
  }
  return 0;
}

// ---- writing beside and renaming ---------------------------------------------------------

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) Close(fd_);
  if (!committed_ && !temporary_.empty()) RemoveFile(temporary_);
}

int ReplacementFile::Create(const std::string& target) { return CreateWith(target, -1); }

int ReplacementFile::CreateLike(const std::string& target, int like) { return CreateWith(target, like); }

int ReplacementFile::Commit() { return CommitWith(false); }

int ReplacementFile::CommitNew() { return CommitWith(true); }

int ReplacementFile::CommitWith(bool onlyIfFree) {
  if (fd_ < 0 || temporary_.empty()) return EBADF;
  if (const int error = SyncFile(fd_)) return error;
  CrashStep();
  const int error = onlyIfFree ? system::RenameIfFree(temporary_, target_) : system::RenameOver(temporary_, target_, fd_);
  if (error) return error;
  committed_ = true;
  // The rename has happened; a folder that cannot be synced leaves it as durable as the
  // system makes renames, which is no reason to call the change failed.
  SyncFolderOf(target_);
  return 0;
}

int ReplacementFile::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

namespace {

// True when something is at path or the system cannot say that nothing is.
bool MaybeSomethingAt(const std::string& path) {
  std::error_code ec;
  return std::filesystem::status(path, ec).type() != std::filesystem::file_type::not_found;
}

// The names in folder, in the same spelling as the paths this room opens and makes (the
// systems' forms name files through std::filesystem where their calls take wide names);
// none when it cannot be read.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    try {
      names.push_back(it->path().filename().string());
    } catch (const std::exception&) {
      // A name this spelling cannot hold is none this room made.
    }
  }
  return names;
}

// The folder that holds target (with its separator) and target's own name.
std::pair<std::string, std::string> SplitPath(const std::string& target) {
  const size_t slash = system::LastSeparator(target);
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
  for (const std::string& name : NamesIn(folder)) {
    const bool isNew = name.starts_with(newPrefix);
    if (!isNew && !name.starts_with(oldPrefix)) continue;
    // A process that still runs may yet commit or put back its file.
    const long pid = ProcessOf(name, (isNew ? newPrefix : oldPrefix).size());
    if (pid > 0 && ProcessIsGone(pid)) (isNew ? found.replacements : found.setAside).push_back(folder + name);
  }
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

}  // namespace

std::string SetAsideName(const std::string& target, unsigned long pid, unsigned serial) {
  return target + ".old-" + std::to_string(pid) + "-" + std::to_string(serial);
}

bool RestoreSetAside(const std::string& target) {
  if (MaybeSomethingAt(target)) return false;
  Leftovers left = LeftoversOf(target);
  return PutBack(target, left.setAside);
}

void RemoveStaleReplacements(const std::string& target) {
  Leftovers left = LeftoversOf(target);
  for (const std::string& name : left.replacements) RemoveFile(name);
  if (!left.setAside.empty() && !MaybeSomethingAt(target)) PutBack(target, left.setAside);
  for (const std::string& name : left.setAside) RemoveFile(name);
}

std::string WriteBeside(const std::string& target, const std::function<int(int fd)>& write) {
  ReplacementFile file;
  if (const int error = file.Create(target)) return std::strerror(error);
  if (const int error = write(file.fd())) return std::strerror(error);
  if (const int error = file.Commit()) return std::strerror(error);
  return "";
}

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

// As a kill ends it: no handlers run and no buffers are flushed.
void CrashNow() { std::_Exit(kCrashStatus); }

int64_t SetCrashPoint(int64_t units) { return std::exchange(hooks.crashPoint, units); }

}  // namespace fileops
