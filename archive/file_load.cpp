// The mounted source (the archive first, then the fallback directory, then the fetch source)
// and the default source behind FileSystemInit and FileLoad.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "archive/archive.h"
#include "archive/file_ops.h"

namespace {

// The longest fallback directory the mount takes, and the longest path made from it and a
// name that a load tries: a longer directory is refused, a longer path is found nowhere.
constexpr size_t kPathLimit = 1023;

std::string MoreThan(size_t maxSize) { return "too large, more than " + std::to_string(maxSize) + " bytes"; }

// Where a load found nothing usable: the first place's failure decides the kind (an archive
// entry's damage stays the answer when the directory has nothing), and each place that
// failed adds its part to the reason.
struct Failures {
  LoadFailure kind = LoadFailure::None;
  std::string reason;

  void Add(LoadFailure failure, const std::string& text) {
    if (kind == LoadFailure::None) kind = failure;
    reason += (reason.empty() ? "" : "; ") + text;
  }
  LoadResult Result() const { return {LoadedFile{}, kind, reason}; }
};

}  // namespace

struct MountedSource::Mounted {
  // Loads may come from more than one thread: the archive's stream position and its last
  // error are shared, so one load at a time reads from it. Its zlib entries inflate under
  // the lock too, which costs little (a megabyte in well under a millisecond).
  mutable std::mutex lock;
  mutable TrovexArchive archive;
  std::string archiveName;  // as the mount was given it, for the messages
  std::string directory;
};

MountedSource::MountedSource() : mounted_(std::make_unique<Mounted>()) {}
MountedSource::~MountedSource() = default;

bool MountedSource::Mount(const char* archivePath, const char* fallback, std::string* why) {
  std::string ignored;
  std::string& reason = why ? *why : ignored;
  const auto fail = [&](const std::string& text) {
    reason = std::string(archivePath) + ": " + text;
    return false;
  };
  if (std::strlen(fallback) > kPathLimit)
    return fail("the fallback folder's name is longer than " + std::to_string(kPathLimit));
  Unmount();
  TrovexArchive& archive = mounted_->archive;
  if (!archive.Open(archivePath)) {
    switch (archive.LastOpenStatus()) {
      case OpenStatus::NotTrovex:
        return fail("not a Trovex archive");
      case OpenStatus::Damaged:
        return fail(std::string("damaged archive: ") + archive.LastError());
      default: {
        fileops::FileKind kind;
        const bool absent = fileops::KindAt(archivePath, &kind) == ENOENT;
        return fail(std::string(absent ? "absent, and cannot be created: " : "unreadable: ") + archive.LastError());
      }
    }
  }
  mounted_->archiveName = archivePath;
  mounted_->directory = fallback;
  return true;
}

void MountedSource::Unmount() {
  mounted_->archive.Close();
  mounted_->archiveName.clear();
  mounted_->directory.clear();
}

void MountedSource::SetFetch(FallbackSource fetch) { fetch_ = std::move(fetch); }

LoadResult MountedSource::Load(std::string_view nameView, size_t maxSize) const {
  const std::string name(nameView);
  // An entry or file that would pass INT32_MAX bytes is not read at all either: its size
  // could not be stated, and reading it would only spend the memory.
  maxSize = std::min<size_t>(maxSize, INT32_MAX);
  const Mounted& m = *mounted_;
  if (m.archiveName.empty()) return {LoadedFile{}, LoadFailure::Missing, "nothing is mounted"};
  const std::string& archiveName = m.archiveName;
  Failures failures;
  LoadResult result;
  {
    std::lock_guard<std::mutex> hold(m.lock);
    const int32_t index = m.archive.FindEntry(name.c_str());
    if (index >= 0) {
      const std::string where = " in " + archiveName + " (entry " + std::to_string(index) + ")";
      // Too large or damaged: the fallback directory may still hold the name.
      const size_t size = m.archive.GetEntries()->Get(index)->Realsize;
      if (size > maxSize) {
        failures.Add(LoadFailure::TooLarge, "too large" + where + ", more than " + std::to_string(maxSize) + " bytes");
      } else {
        result.file.data.reset(m.archive.ReadEntryAt(index));
        if (result.file.data) {
          result.file.size = size;
          return result;
        }
        failures.Add(LoadFailure::Damaged, "damaged" + where);
      }
    }
  }
  const std::string missing = "not in " + archiveName + " nor " + (m.directory.empty() ? "./" : m.directory);
  if (m.directory.size() + name.size() > kPathLimit) {  // no such file
    if (failures.kind == LoadFailure::None) failures.Add(LoadFailure::Missing, missing);
    return failures.Result();
  }
  const std::string path = m.directory + name;
  const auto unreadable = [&](const std::string& why) {
    failures.Add(LoadFailure::Unreadable, path + ": " + why);
    return failures.Result();
  };

  fileops::FileKind kind = fileops::FileKind::Other;
  if (const int error = fileops::KindAt(path, &kind); error != 0) {
    // A name that cannot be looked up (a folder on the way without permission, an I/O
    // error) is there as far as anyone can tell, but unreadable.
    if (error != ENOENT && error != ENOTDIR && error != ENAMETOOLONG) return unreadable(std::strerror(error));
    // Only a name that is nowhere on disk is asked for elsewhere.
    if (fetch_) {
      LoadFailure fetched = LoadFailure::Missing;
      result.file = fetch_(name.c_str(), maxSize, &fetched);
      if (result.file) return result;
      if (fetched == LoadFailure::TooLarge) {
        failures.Add(fetched, path + ": " + MoreThan(maxSize) + " (fetched)");
        return failures.Result();
      }
      if (fetched != LoadFailure::Missing) {
        failures.Add(LoadFailure::Unreadable, path + ": the fetch failed");
        return failures.Result();
      }
    }
    if (failures.kind == LoadFailure::None) failures.Add(LoadFailure::Missing, missing);
    return failures.Result();
  }
  // Only a regular file is a file to load: a folder of that name would read as nothing or
  // as a bogus length, and opening a pipe would wait for a writer.
  if (kind != fileops::FileKind::Regular)
    return unreadable(kind == fileops::FileKind::Folder ? "a folder, not a file" : "not a regular file");
  UniqueFile file(std::fopen(path.c_str(), "rb"));
  if (!file) return unreadable(std::strerror(errno));
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return unreadable(std::strerror(errno));
  const long fileLength = std::ftell(file.get());
  if (fileLength < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return unreadable(std::strerror(errno));
  if (static_cast<unsigned long>(fileLength) > maxSize) {
    failures.Add(LoadFailure::TooLarge, path + ": " + MoreThan(maxSize));
    return failures.Result();
  }
  const auto bytes = static_cast<size_t>(fileLength);
  result.file.data.reset(static_cast<unsigned char*>(std::malloc(bytes == 0 ? 1 : bytes)));
  if (!result.file.data) return unreadable("out of memory");
  // A short read would hand out fewer bytes than the size says: treat it as unreadable.
  if (std::fread(result.file.data.get(), 1, bytes, file.get()) != bytes) {
    const bool error = std::ferror(file.get()) != 0;
    const int code = errno;
    return unreadable(error ? std::strerror(code) : "the file ended before its length");
  }
  result.file.size = bytes;
  return result;
}

// ---- the default source ----

MountedSource& DefaultContentSource() {
  // Constructed on first use; its destructor closes the archive at process exit.
  static MountedSource source;
  return source;
}

bool FileSystemInit(const char* archivePath, const char* fallback) {
  std::string why;
  if (DefaultContentSource().Mount(archivePath, fallback, &why)) return true;
  std::fprintf(stderr, "%s\n", why.c_str());
  return false;
}

void FileSystemSetFallbackSource(FallbackSource source) { DefaultContentSource().SetFetch(std::move(source)); }

void FileSystemShutdown() { DefaultContentSource().Unmount(); }

LoadedFile FileLoad(const char* name) { return FileLoad(name, INT32_MAX, nullptr); }

LoadedFile FileLoad(const char* name, size_t maxSize, LoadFailure* failure) {
  LoadResult loaded = DefaultContentSource().Load(name, maxSize);
  if (failure) *failure = loaded.failure;
  return std::move(loaded.file);
}

unsigned char* FileLoad(const char* name, int32_t* size) {
  LoadedFile loaded = FileLoad(name);
  if (!loaded) return nullptr;
  *size = static_cast<int32_t>(loaded.size);  // at most INT32_MAX, as LoadedFile promises
  return loaded.data.release();
}
