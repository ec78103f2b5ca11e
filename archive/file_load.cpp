// FileLoad and the mount: the one global archive first, then the fallback directory.
#include "archive/archive.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

namespace {

constexpr size_t kPathCapacity = 1024;  // both buffers hold 1023 characters and the zero

// Constructed closed in static initialisation; its destructor closes it at process exit.
TrovexArchive archive;
// Loads may come from more than one thread: the archive's stream position and its last
// error are shared, so one load at a time reads from it. Its zlib entries inflate under
// the lock too, which costs little (a megabyte in well under a millisecond).
std::mutex archiveLock;
char fallbackDirectory[kPathCapacity] = "";

// The two lookup diagnostics are composed (cut short at 128 characters) and shown nowhere.
void Trace(const char* format, ...) {
  char line[128];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool FileSystemInit(const char* archivePath, const char* fallback) {
  if (std::strlen(fallback) >= kPathCapacity) return false;
  if (!archive.Open(archivePath)) return false;
  std::memcpy(fallbackDirectory, fallback, std::strlen(fallback) + 1);
  return true;
}

void FileSystemShutdown() {
  archive.Close();
  fallbackDirectory[0] = '\0';
}

unsigned char* FileLoad(const char* name, int32_t* size) {
  {
    std::lock_guard<std::mutex> hold(archiveLock);
    const int32_t index = archive.FindEntry(name);
    if (index >= 0) {
      if (unsigned char* block = archive.ReadEntryAt(index)) {
        *size = static_cast<int32_t>(archive.GetEntries()->Get(index)->Realsize);
        return block;
      }
    }
  }
  Trace("FileLoad() - %s not found in archive, loading from %s", name, fallbackDirectory);

  char path[kPathCapacity];
  const size_t prefix = std::strlen(fallbackDirectory);
  const size_t length = std::strlen(name);
  if (prefix + length >= sizeof path) return nullptr;  // would not fit: no such file
  std::memcpy(path, fallbackDirectory, prefix);
  std::memcpy(path + prefix, name, length + 1);

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) {
    Trace("FileLoad() - %s not found on disk!", name);
    return nullptr;
  }
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return nullptr;
  const long fileLength = std::ftell(file.get());
  if (fileLength < 0 || fileLength > INT32_MAX || std::fseek(file.get(), 0, SEEK_SET) != 0) {
    return nullptr;
  }
  const auto bytes = static_cast<size_t>(fileLength);
  FileBuffer block(static_cast<unsigned char*>(std::malloc(bytes == 0 ? 1 : bytes)));
  // A short read would hand out fewer bytes than the size says: treat it as missing.
  if (!block || std::fread(block.get(), 1, bytes, file.get()) != bytes) return nullptr;
  *size = static_cast<int32_t>(fileLength);
  return block.release();
}
