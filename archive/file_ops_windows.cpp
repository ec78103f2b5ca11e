// Windows forms of the archive room's system calls (see file_ops.h); the POSIX forms are in
// file_ops_posix.cpp, what both share in file_ops.cpp.
//
// Windows differs in four ways that matter here. Its locks are mandatory: a locked range
// cannot be read by anyone else, so the change lock is one byte far past any archive's end,
// which readers never touch. A file cannot be renamed, nor another renamed over it, while
// it is open without FILE_SHARE_DELETE, so the files made here are opened with it. Folders
// cannot be synced; MoveFileEx's write-through makes the rename durable instead. And a file
// has no device and inode numbers in stat: its volume and file index name it.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/file_ops.h"
#include "archive/file_ops_system.h"

namespace fileops {
namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The errno closest to a Windows error.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_LOCK_VIOLATION:
      return EWOULDBLOCK;
    default:
      return EIO;
  }
}

// The change lock's byte: far past the 2 GiB an archive may reach.
OVERLAPPED LockPlace() {
  OVERLAPPED place{};
  place.Offset = 0xFFFFFFFE;
  place.OffsetHigh = 0x7FFFFFFF;
  return place;
}

bool FileId(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
  return file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, info);
}

bool SameId(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

bool RenameUnsupported(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
         error == ERROR_CALL_NOT_IMPLEMENTED;
}

// Renames the file open as `source` to `to` over whatever is there, in one step, even while
// others hold the target open with leave to delete it (the archive's readers, and the change
// itself, which keeps the old archive open and locked until the new one is in place). This is
// Windows 10's POSIX-style rename; false with the error where the system or the volume (FAT,
// or an older Windows) has no such rename.
bool RenameReplacingOpenTarget(HANDLE source, const std::string& to, DWORD* error) {
  std::error_code ec;
  const std::wstring target = std::filesystem::absolute(std::filesystem::path(to), ec).wstring();
  const size_t bytes = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
  std::vector<unsigned char> block(bytes, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(block.data());
  constexpr DWORD ReplaceIfExists = 0x1, PosixSemantics = 0x2;  // FILE_RENAME_FLAG_*
  // Flags share their place with the older ReplaceIfExists byte, at the start.
  const DWORD flags = ReplaceIfExists | PosixSemantics;
  std::memcpy(block.data(), &flags, sizeof flags);
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, target.data(), info->FileNameLength);
  constexpr auto FileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  if (!ec && SetFileInformationByHandle(source, FileRenameInfoEx, info, static_cast<DWORD>(bytes))) {
    FlushFileBuffers(source);
    return true;
  }
  *error = ec ? ERROR_INVALID_PARAMETER : GetLastError();
  return false;
}

// Renames `from` over `to`, durably. Where the one-step rename is missing, an open target
// cannot be replaced but can be moved: it is moved aside under the name SetAsideName gives,
// the new file takes its name, and the old one is deleted (at once, or when the last reader
// lets go). Between the two moves the name is empty; a process ended there leaves the old
// archive set aside, and RestoreSetAside puts it back.
int Rename(const std::string& from, const std::string& to, HANDLE source = INVALID_HANDLE_VALUE) {
  const std::wstring sourceName = std::filesystem::path(from).wstring(),
                     targetName = std::filesystem::path(to).wstring();
  HANDLE handle = source;
  if (handle == INVALID_HANDLE_VALUE)
    handle = CreateFileW(sourceName.c_str(), DELETE | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD error = ERROR_INVALID_PARAMETER;
  const bool renamed = handle != INVALID_HANDLE_VALUE && RenameReplacingOpenTarget(handle, to, &error);
  if (source == INVALID_HANDLE_VALUE && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (renamed) return 0;
  if (!RenameUnsupported(error)) return ErrnoOf(error);

  if (MoveFileExW(sourceName.c_str(), targetName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  error = GetLastError();
  if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return ErrnoOf(error);
  static std::atomic<unsigned> serial{0};
  const std::wstring aside = std::filesystem::path(SetAsideName(to, GetCurrentProcessId(), serial++)).wstring();
  if (!MoveFileExW(targetName.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return ErrnoOf(GetLastError());
  CrashStep();
  if (!MoveFileExW(sourceName.c_str(), targetName.c_str(), MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
    MoveFileExW(aside.c_str(), targetName.c_str(), MOVEFILE_WRITE_THROUGH);
    return ErrnoOf(error);
  }
  DeleteFileW(aside.c_str());
  return 0;
}

}  // namespace

// ---- descriptors and streams -------------------------------------------------------------

int DescriptorOf(std::FILE* file) { return _fileno(file); }

std::FILE* StreamOn(int fd) { return _fdopen(fd, "r+b"); }

void RemoveFile(const std::string& path) { _unlink(path.c_str()); }

void Close(int fd) { _close(fd); }

namespace {

// One ReadFile or WriteFile at offset: -1 with errno, or the bytes moved. The descriptor's
// own position moves too, which the positioned calls of POSIX leave alone; no caller relies
// on it (streams over these files are never read or written through).
int64_t TransferAt(int fd, void* buffer, size_t count, int64_t offset, bool write) {
  const HANDLE file = HandleOf(fd);
  if (file == INVALID_HANDLE_VALUE || offset < 0) {
    errno = file == INVALID_HANDLE_VALUE ? EBADF : EINVAL;
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  const DWORD piece = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
  DWORD moved = 0;
  const BOOL ok = write ? WriteFile(file, buffer, piece, &moved, &at) : ReadFile(file, buffer, piece, &moved, &at);
  if (ok) return moved;
  const DWORD error = GetLastError();
  if (!write && error == ERROR_HANDLE_EOF) return 0;
  errno = error == ERROR_DISK_FULL ? ENOSPC : error == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return -1;
}


}  // namespace

// Opening never waits here (named pipes are not files in a folder), and a console never
// becomes a controlling terminal.
int OpenWithoutWaiting(const std::string& path) { return _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT); }

int OpenForWriting(const std::string& path, bool create) {
  return _open(path.c_str(), _O_RDWR | _O_BINARY | _O_NOINHERIT | (create ? _O_CREAT : 0), _S_IREAD | _S_IWRITE);
}

int64_t ReadAt(int fd, int64_t position, void* bytes, size_t count) {
  return TransferAt(fd, bytes, count, position, false);
}

// ---- what is at a name -------------------------------------------------------------------

// No socket is a file here.
int KindOf(int fd, FileKind* kind) {
  const HANDLE file = HandleOf(fd);
  if (file == INVALID_HANDLE_VALUE) return EBADF;
  switch (GetFileType(file)) {
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION info;
      if (!FileId(file, &info)) return ErrnoOf(GetLastError());
      *kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder : FileKind::Regular;
      return 0;
    }
    case FILE_TYPE_PIPE:
      *kind = FileKind::Pipe;
      return 0;
    case FILE_TYPE_CHAR:
      *kind = FileKind::Device;
      return 0;
    default:
      *kind = FileKind::Other;
      return 0;
  }
}

int CanRead(const std::string& path) { return _access(path.c_str(), 4) == 0 ? 0 : errno; }

int64_t SizeOf(int fd) {
  LARGE_INTEGER size;
  return GetFileSizeEx(HandleOf(fd), &size) ? static_cast<int64_t>(size.QuadPart) : -1;
}

// ---- memory ------------------------------------------------------------------------------

bool MapForReading(int fd, int64_t position, size_t count, MappedRange* view) {
  // A view's file offset keeps the allocation granularity (64 KiB), not the page size.
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const int64_t granularity = system.dwAllocationGranularity;
  const HANDLE file = HandleOf(fd);
  if (count == 0 || granularity <= 0 || file == INVALID_HANDLE_VALUE) return false;
  const int64_t start = position - position % granularity;
  const size_t length = static_cast<size_t>(position - start) + count;
  const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) return false;
  const auto offset = static_cast<uint64_t>(start);
  void* base = MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(offset >> 32), static_cast<DWORD>(offset),
                             length);
  // The view keeps the mapping object alive; the handle is not needed any more.
  CloseHandle(mapping);
  if (!base) return false;
  view->base = base;
  view->length = length;
  view->data = static_cast<const unsigned char*>(base) + (position - start);
  return true;
}

void Unmap(const MappedRange& view) {
  if (view.base) UnmapViewOfFile(view.base);
}

void* AllocateLarge(size_t size) {
  // The block must be one free() releases, so it comes from malloc, with malloc's own
  // alignment: the larger one elsewhere is only for huge pages, which Windows gives no such
  // block.
  return malloc(size == 0 ? 1 : size);
}

// ---- locks -------------------------------------------------------------------------------

int LockExclusive(int fd, int waitMs) {
  const HANDLE file = HandleOf(fd);
  if (file == INVALID_HANDLE_VALUE) return EBADF;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    OVERLAPPED place = LockPlace();
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) return 0;
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return ErrnoOf(error);
    if (std::chrono::steady_clock::now() >= deadline) return EWOULDBLOCK;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Unlock(int fd) {
  OVERLAPPED place = LockPlace();
  UnlockFileEx(HandleOf(fd), 0, 1, 0, &place);
}

// ---- identity ----------------------------------------------------------------------------

bool SameFile(int fd, int otherFd) {
  BY_HANDLE_FILE_INFORMATION a, b;
  return FileId(HandleOf(fd), &a) && FileId(HandleOf(otherFd), &b) && SameId(a, b);
}

bool SameFile(int fd, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION a, b;
  if (!FileId(HandleOf(fd), &a)) return false;
  // No access asked for: only the file's identity is read. Folders open with the flag.
  const HANDLE other = CreateFileW(std::filesystem::path(path).wstring().c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  const bool same = FileId(other, &b) && SameId(a, b);
  CloseHandle(other);
  return same;
}

// ---- opening the archive -----------------------------------------------------------------

std::FILE* OpenArchiveFile(const std::string& path, OpenMode mode) {
  const DWORD access = mode == OpenMode::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  const HANDLE file = CreateFileW(
      std::filesystem::path(path).wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, mode == OpenMode::CreateNew ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = ErrnoOf(GetLastError());
    return nullptr;
  }
  const int flags = (mode == OpenMode::Read ? _O_RDONLY : _O_RDWR) | _O_BINARY | _O_NOINHERIT;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags);
  if (fd < 0) {
    CloseHandle(file);
    errno = EMFILE;
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, mode == OpenMode::Read ? "rb" : "r+b");
  if (!stream) _close(fd);
  return stream;
}

// ---- reading -----------------------------------------------------------------------------

int OpenRegularForReading(const std::string& path, std::string* reason) {
  // No FIFOs to wait on here; a folder is named as such (opening one fails without saying).
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    *reason = "is a directory";
    return -1;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_BINARY | O_NOINHERIT);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return -1;
  }
  if (GetFileType(HandleOf(fd)) != FILE_TYPE_DISK) {
    *reason = "not a regular file";
    close(fd);
    return -1;
  }
  return fd;
}

int VersionOf(int fd, FileVersion* version) {
  // Times in 100-nanosecond steps; ChangeTime moves with the file's data and its metadata.
  FILE_BASIC_INFO times;
  LARGE_INTEGER size;
  if (!GetFileInformationByHandleEx(HandleOf(fd), FileBasicInfo, &times, sizeof times) ||
      !GetFileSizeEx(HandleOf(fd), &size)) {
    return ErrnoOf(GetLastError());
  }
  version->size = size.QuadPart;
  version->modifiedNs = times.LastWriteTime.QuadPart * 100;
  version->changedNs = times.ChangeTime.QuadPart * 100;
  return 0;
}

// ---- durability --------------------------------------------------------------------------

int SyncFolderOf(const std::string& /*path*/) {
  // Windows syncs no folder; the renames here are written through (MOVEFILE_WRITE_THROUGH).
  CrashStep();
  return 0;
}

int CopyRange(int in, int64_t from, int out, int64_t to, int64_t count) {
  return CopyThroughBuffer(in, from, out, to, count);
}

// ---- writing beside and renaming ---------------------------------------------------------

int ReplacementFile::CreateWith(const std::string& target, int like) {
  static std::atomic<unsigned> serial{0};
  // A file has no owner to hand on here, and its one permission of this kind is the
  // read-only attribute, which the new file takes from the old one.
  BY_HANDLE_FILE_INFORMATION old{};
  if (like >= 0 && !FileId(HandleOf(like), &old)) return ErrnoOf(GetLastError());
  const bool readOnly = like >= 0 && (old.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
  target_ = target;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = target + ".new-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++);
    // CREATE_NEW makes the file itself and follows no link at its name; FILE_SHARE_DELETE
    // lets it be renamed into place while open.
    const HANDLE file =
        CreateFileW(std::filesystem::path(temporary_).wstring().c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                    readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY | _O_NOINHERIT);
      if (fd_ >= 0) return 0;
      CloseHandle(file);
      DeleteFileW(std::filesystem::path(temporary_).wstring().c_str());
      temporary_.clear();
      return EMFILE;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      temporary_.clear();
      return ErrnoOf(error);
    }
  }
  temporary_.clear();
  return EEXIST;
}

namespace system {

int RenameOver(const std::string& from, const std::string& to, int fd) { return Rename(from, to, HandleOf(fd)); }

int RenameIfFree(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when anything has the name.
  if (!MoveFileExW(std::filesystem::path(from).wstring().c_str(), std::filesystem::path(to).wstring().c_str(),
                   MOVEFILE_WRITE_THROUGH))
    return ErrnoOf(GetLastError());
  return 0;
}

}  // namespace system

bool SomethingAt(const std::string& path) {
  return GetFileAttributesW(std::filesystem::path(path).wstring().c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string MoveIntoPlace(const std::string& finished, const std::string& target) {
  // Opened for writing: Windows flushes a file only through a handle that may write it.
  const int fd = open(finished.c_str(), O_RDWR | O_BINARY | O_NOINHERIT);
  if (fd < 0) return std::strerror(errno);
  const int error = SyncFile(fd);
  close(fd);
  if (error) return std::strerror(error);
  CrashStep();
  if (const int renamed = Rename(finished, target)) return std::strerror(renamed);
  SyncFolderOf(target);
  return "";
}

bool ProcessIsGone(long pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;  // no process has this id
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// ---- the shared part's primitives --------------------------------------------------------

namespace system {

// The file's data and size written through to the disk.
int Sync(int fd) { return _commit(fd) == 0 ? 0 : errno; }

int Cut(int fd, int64_t length) { return ftruncate(fd, length) == 0 ? 0 : errno; }

int64_t WriteSome(int fd, int64_t position, const void* bytes, size_t count) {
  return TransferAt(fd, const_cast<void*>(bytes), count, position, true);
}

// Both separators, and the colon of a drive ("C:data.tvx").
size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\:"); }

}  // namespace system
}  // namespace fileops
