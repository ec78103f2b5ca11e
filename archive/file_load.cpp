// FileLoad and the mount: the one global archive first, then the fallback directory.
#include "archive/archive.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <sys/stat.h>

namespace {

// The longest fallback directory the mount takes, and the longest path made from it and a
// name that a load tries: a longer directory is refused, a longer path is found nowhere.
constexpr size_t kPathLimit = 1023;

// Constructed closed in static initialisation; its destructor closes it at process exit.
TrovexArchive archive;
// Loads may come from more than one thread: the archive's stream position and its last
// error are shared, so one load at a time reads from it. Its zlib entries inflate under
// the lock too, which costs little (a megabyte in well under a millisecond).
std::mutex archiveLock;
std::string fallbackDirectory;
FallbackSource fallbackSource;  // set once by the program before the mount

// The two lookup diagnostics are composed (cut short at 128 characters) and shown nowhere.
void Trace(const char* format, ...) {
  char line[128];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
}

}  // namespace

// Why the mount failed, on standard error: the caller's message box says only that it did.
// Absent (and not creatable), unreadable, not an archive and damaged read differently.
bool SayMountFailure(const char* path, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", path, why.c_str());
  return false;
}

bool FileSystemInit(const char* archivePath, const char* fallback) {
  if (std::strlen(fallback) > kPathLimit) {
    return SayMountFailure(archivePath, "the fallback folder's name is longer than " + std::to_string(kPathLimit));
  }
  if (!archive.Open(archivePath)) {
    switch (archive.LastOpenStatus()) {
      case OpenStatus::NotTrovex:
        return SayMountFailure(archivePath, "not a Trovex archive");
      case OpenStatus::Damaged:
        return SayMountFailure(archivePath, std::string("damaged archive: ") + archive.LastError());
      default: {
        struct stat info;
        const bool absent = stat(archivePath, &info) != 0;
        return SayMountFailure(archivePath, std::string(absent ? "absent, and cannot be created: " : "unreadable: ") +
                                                archive.LastError());
      }
    }
  }
  fallbackDirectory = fallback;
  return true;
}

void FileSystemSetFallbackSource(FallbackSource source) { fallbackSource = std::move(source); }

void FileSystemShutdown() {
  archive.Close();
  fallbackDirectory.clear();
}

LoadedFile FileLoad(const char* name) { return FileLoad(name, INT32_MAX, nullptr); }

LoadedFile FileLoad(const char* name, size_t maxSize, LoadFailure* failure) {
  LoadFailure ignored;
  LoadFailure& why = failure ? *failure : ignored;
  why = LoadFailure::None;
  // An entry or file that would pass INT32_MAX bytes is not read at all either: its size
  // could not be stated, and reading it would only spend the memory.
  maxSize = std::min<size_t>(maxSize, INT32_MAX);
  LoadedFile loaded;
  {
    std::lock_guard<std::mutex> hold(archiveLock);
    const int32_t index = archive.FindEntry(name);
    if (index >= 0) {
      // Too large or not readable: the fallback directory may still hold the name.
      if (archive.GetEntries()->Get(index)->Realsize > maxSize) {
        why = LoadFailure::TooLarge;
      } else {
        loaded.data.reset(archive.ReadEntryAt(index));
        if (loaded.data) {
          loaded.size = archive.GetEntries()->Get(index)->Realsize;
          return loaded;
        }
        why = LoadFailure::Unreadable;
      }
    }
  }
  Trace("FileLoad() - %s not found in archive, loading from %s", name, fallbackDirectory.c_str());
  const auto missing = [&why]() {
    if (why == LoadFailure::None) why = LoadFailure::Missing;
    return LoadedFile{};
  };

  if (fallbackDirectory.size() + std::strlen(name) > kPathLimit) return missing();  // no such file
  const std::string path = fallbackDirectory + name;

  // Only a regular file is a file to load: a folder of that name would read as nothing or
  // as a bogus length, and opening a pipe would wait for a writer.
  struct stat info;
  const bool absent = stat(path.c_str(), &info) != 0;
  if (absent || !S_ISREG(info.st_mode)) {
    Trace("FileLoad() - %s not found on disk!", name);
    // Only a name that is nowhere on disk is asked for elsewhere.
    if (absent && fallbackSource) {
      LoadFailure fetched = LoadFailure::Missing;
      LoadedFile got = fallbackSource(name, maxSize, &fetched);
      if (got) {
        why = LoadFailure::None;
        return got;
      }
      // A refusal of the archive's own entry (too large, unreadable) says more than the
      // source's "not there".
      if (why == LoadFailure::None || fetched != LoadFailure::Missing) why = fetched;
      return missing();
    }
    return missing();
  }
  UniqueFile file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    Trace("FileLoad() - %s not found on disk!", name);
    return missing();
  }
  if (why == LoadFailure::None) why = LoadFailure::Unreadable;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return {};
  const long fileLength = std::ftell(file.get());
  if (fileLength < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return {};
  if (static_cast<unsigned long>(fileLength) > maxSize) {
    why = LoadFailure::TooLarge;
    return {};
  }
  const auto bytes = static_cast<size_t>(fileLength);
  loaded.data.reset(static_cast<unsigned char*>(std::malloc(bytes == 0 ? 1 : bytes)));
  // A short read would hand out fewer bytes than the size says: treat it as unreadable.
  if (!loaded.data || std::fread(loaded.data.get(), 1, bytes, file.get()) != bytes) return {};
  loaded.size = bytes;
  why = LoadFailure::None;
  return loaded;
}

unsigned char* FileLoad(const char* name, int32_t* size) {
  LoadedFile loaded = FileLoad(name);
  if (!loaded) return nullptr;
  *size = static_cast<int32_t>(loaded.size);  // at most INT32_MAX, as LoadedFile promises
  return loaded.data.release();
}
