// The report folder's files: read, listed without the clutter beside them, and written
// into the staging folder.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "archive/file_ops.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;

namespace {

// What kind of thing a file that is not a plain file is, for the message.
const char* KindName(fileops::FileKind kind) {
  switch (kind) {
    case fileops::FileKind::Folder:
      return "a folder";
    case fileops::FileKind::Pipe:
      return "a named pipe";
    case fileops::FileKind::Socket:
      return "a socket";
    case fileops::FileKind::Device:
      return "a device";
    default:
      return "not a plain file";
  }
}

// A plain file opened for reading, or -1 with the reason. Opened without waiting: a named
// pipe or a device in the folder must not hold the run up (opening a pipe for reading waits
// for a writer).
int OpenPlain(const fs::path& path, uint64_t& size, std::string& error) {
  const int fd = fileops::OpenWithoutWaiting(path.string());
  if (fd < 0) {
    error = std::string("cannot be read: ") + std::strerror(errno);
    return -1;
  }
  fileops::FileKind kind;
  const int64_t length = fileops::SizeOf(fd);
  if (const int failed = fileops::KindOf(fd, &kind); failed != 0 || length < 0) {
    error = std::string("cannot be read: ") + std::strerror(failed != 0 ? failed : errno);
    ::close(fd);
    return -1;
  }
  if (kind != fileops::FileKind::Regular) {
    error = std::string(KindName(kind)) + ", not a plain file: not read";
    ::close(fd);
    return -1;
  }
  size = static_cast<uint64_t>(length);
  return fd;
}

struct Closer {
  int fd;
  ~Closer() { ::close(fd); }
};

// Reads up to count more bytes onto the end of bytes; false with the reason on an error.
// Fewer than count at the file's end.
bool ReadMore(int fd, Bytes& bytes, size_t count, std::string& error) {
  const size_t start = bytes.size();
  bytes.resize(start + count);
  size_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(fd, bytes.data() + start + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::string("cannot be read: ") + std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  bytes.resize(start + done);
  return true;
}

}  // namespace

bool ReadBytes(const fs::path& path, Bytes& bytes, std::string& error, size_t limit) {
  uint64_t size = 0;
  const int fd = OpenPlain(path, size, error);
  if (fd < 0) return false;
  Closer closer{fd};
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size, limit));
  bytes.clear();
  if (!ReadMore(fd, bytes, wanted, error)) return false;
  if (bytes.size() < wanted) {
    error = "cannot be read whole: it became shorter while it was read";
    return false;
  }
  return true;
}

std::string SizeText(uint64_t bytes) {
  char text[32];
  if (bytes >= (uint64_t{1} << 30))
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / double(uint64_t{1} << 30));
  else if (bytes >= (uint64_t{1} << 20))
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / double(uint64_t{1} << 20));
  else
    std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>((bytes + 1023) / 1024));
  return text;
}

bool ReadPhotoFile(const fs::path& path, Bytes& bytes, std::string& error, bool whole, uint64_t* after) {
  *after = 0;
  bytes.clear();
  uint64_t size = 0;
  const int fd = OpenPlain(path, size, error);
  if (fd < 0) return false;
  Closer closer{fd};
  const std::string tooLarge = "a file of " + SizeText(size) + ", more than the " +
                               std::to_string(MaxPhotoFileBytes >> 20) + " MB a photo may have";
  if (!whole) {
    // A JPEG read in steps up to its image's end, never further: memory follows the image,
    // not what is appended to it.
    constexpr size_t Step = size_t{256} << 10;
    JpegEndFinder finder;
    JpegEndFinder::State state = JpegEndFinder::More;
    bool atEnd = false;
    while (state == JpegEndFinder::More && !atEnd && bytes.size() <= MaxPhotoFileBytes) {
      const size_t before = bytes.size();
      if (!ReadMore(fd, bytes, Step, error)) return false;
      atEnd = bytes.size() < before + Step;
      state = finder.Feed(bytes);
    }
    if (state == JpegEndFinder::Found && finder.end() <= MaxPhotoFileBytes) {
      *after = std::max<uint64_t>(size, bytes.size()) - finder.end();
      bytes.resize(finder.end());
      return true;
    }
    if (atEnd && bytes.size() <= MaxPhotoFileBytes) return true;  // a file without an image's end, read whole
    // Otherwise the file as it is, within the limit.
  }
  if (size > MaxPhotoFileBytes) {
    error = tooLarge;
    return false;
  }
  if (bytes.size() <= MaxPhotoFileBytes && !ReadMore(fd, bytes, MaxPhotoFileBytes + 1 - bytes.size(), error))
    return false;
  if (bytes.size() > MaxPhotoFileBytes) {  // it grew while it was read
    error = "a file of more than " + std::to_string(MaxPhotoFileBytes >> 20) + " MB, more than a photo may have";
    return false;
  }
  return true;
}

void WriteBytes(const fs::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const int opened = out ? 0 : errno;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(opened ? opened : errno));
}

bool IsClutter(const std::string& name) {
  return name.empty() || name[0] == '.' || name.back() == '~' || name == "Thumbs.db" || name == "desktop.ini";
}

std::vector<std::string> ListFiles(const fs::path& dir, const std::string& shown, ReportLog& log,
                                   std::vector<std::string>* folders) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (IsClutter(name)) continue;
    std::error_code kind;
    if (folders && it->is_directory(kind)) {
      // A link to a folder is not followed: it could lead back up the tree.
      if (it->is_symlink(kind))
        log.Say("ignored: " + (shown + name) + " (a link to a folder: not followed)");
      else
        folders->push_back(name);
      continue;
    }
    if (!it->is_regular_file(kind)) {
      log.Say("ignored: " + (shown + name) + " (not a plain file; folders inside are not read)");
      continue;
    }
    names.push_back(name);
  }
  if (ec) log.Say("ignored: " + shown + " (" + ec.message() + ")");
  std::sort(names.begin(), names.end());
  if (folders) std::sort(folders->begin(), folders->end());
  return names;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}
