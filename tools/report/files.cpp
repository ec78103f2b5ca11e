// The report folder's files: read, listed without the clutter beside them, and written
// into the staging folder.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "tools/report/report.h"

namespace fs = std::filesystem;

bool ReadBytes(const fs::path& path, Bytes& bytes, std::string& error, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    error = "cannot be read: " + ec.message();
    return false;
  }
  bytes.resize(static_cast<size_t>(std::min<uintmax_t>(size, limit)));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<size_t>(in.gcount()) != bytes.size()) {
    error = "cannot be read whole";
    return false;
  }
  return true;
}

void WriteBytes(const fs::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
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
