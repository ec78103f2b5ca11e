// The report folder's files: read, listed without the clutter beside them, and written
// into the staging folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "tools/report/report.h"

namespace fs = std::filesystem;

namespace {

// What kind of thing a file that is not a plain file is, for the message.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a plain file";
}

}  // namespace

bool ReadBytes(const fs::path& path, Bytes& bytes, std::string& error, size_t limit) {
  // Opened without waiting: a named pipe or a device in the folder must not hold the run up
  // (opening a pipe for reading waits for a writer). Only a plain file is read.
  const int fd = ::open(path.string().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    error = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = std::string(KindOf(info.st_mode)) + ", not a plain file: not read";
    return false;
  }
  bytes.resize(static_cast<size_t>(std::min<uintmax_t>(static_cast<uintmax_t>(info.st_size), limit)));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::string("cannot be read: ") + std::strerror(errno);
      return false;
    }
    if (got == 0) {
      error = "cannot be read whole: it became shorter while it was read";
      return false;
    }
    done += static_cast<size_t>(got);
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

std::vector<std::string> ListFiles(const fs::path& dir, const std::string& shown, ReportLog& log) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (IsClutter(name)) continue;
    if (!it->is_regular_file(ec)) {
      log.Say("ignored: " + (shown + name) + " (not a plain file; folders inside are not read)");
      continue;
    }
    names.push_back(name);
  }
  if (ec) log.Say("ignored: " + shown + " (" + ec.message() + ")");
  std::sort(names.begin(), names.end());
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
