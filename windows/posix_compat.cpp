// The POSIX calls of posix_compat.h and include/sys/mman.h over the Windows API.
#include <direct.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <sys/mman.h>
#include <windows.h>

// Files are opened in binary mode unless their mode says otherwise, as on POSIX systems:
// the C runtime's default is text, which writes CR LF for each line feed and ends a read at
// a Ctrl-Z. This definition takes the place of mingw-w64's own (0: text), which the start-up
// code hands to the C runtime; it also draws this file into every program of the build.
#undef _fmode
extern "C" {
int _fmode = _O_BINARY;
}

namespace {
// The standard streams were opened before that: they are made binary too, so that `tvx cat`
// writes an entry's bytes as they are and a piped file is read whole.
[[maybe_unused]] const bool streamsBinary = [] {
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  return true;
}();
}  // namespace

long sysconf(int name) {
  if (name != _SC_PAGESIZE) {
    errno = EINVAL;
    return -1;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return static_cast<long>(info.dwAllocationGranularity);
}

int posix_memalign(void** block, size_t /*alignment*/, size_t size) {
  *block = malloc(size == 0 ? 1 : size);
  return *block ? 0 : ENOMEM;
}

int fchown(int /*fd*/, int /*owner*/, int /*group*/) { return 0; }

int fsync(int fd) { return _commit(fd); }

char* mkdtemp(char* name) {
  const size_t length = strlen(name);
  if (length < 6 || strcmp(name + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  static std::atomic<unsigned> serial{0};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    unsigned long long n = (static_cast<unsigned long long>(GetCurrentProcessId()) << 20) ^ GetTickCount64() ^
                           (static_cast<unsigned long long>(serial++) * 2654435761u);
    for (size_t i = length - 6; i < length; ++i, n /= 36) name[i] = digits[n % 36];
    if (_mkdir(name) == 0) return name;
    if (errno != EEXIST) return nullptr;
  }
  errno = EEXIST;
  return nullptr;
}

namespace {

// One ReadFile or WriteFile at offset: -1 with errno, or the bytes moved.
long long TransferAt(int fd, void* buffer, size_t count, long long offset, bool write) {
  const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (file == INVALID_HANDLE_VALUE || offset < 0) {
    errno = file == INVALID_HANDLE_VALUE ? EBADF : EINVAL;
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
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

long long pread(int fd, void* buffer, size_t count, long long offset) {
  return TransferAt(fd, buffer, count, offset, false);
}

long long pwrite(int fd, const void* buffer, size_t count, long long offset) {
  return TransferAt(fd, const_cast<void*>(buffer), count, offset, true);
}

void* mmap(void* /*address*/, size_t length, int protection, int /*flags*/, int fd, off_t offset) {
  const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (protection != PROT_READ || length == 0 || file == INVALID_HANDLE_VALUE) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) {
    errno = EACCES;
    return MAP_FAILED;
  }
  // Read-only, the view is the same whether private or shared.
  const auto start = static_cast<unsigned long long>(offset);
  void* view =
      MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(start >> 32), static_cast<DWORD>(start), length);
  // The view keeps the mapping object alive; the handle is not needed any more.
  CloseHandle(mapping);
  if (!view) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return view;
}

int munmap(void* address, size_t /*length*/) {
  if (UnmapViewOfFile(address)) return 0;
  errno = EINVAL;
  return -1;
}
