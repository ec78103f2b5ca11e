// Real files for the fuzz targets that work on them: one directory per process, reused by
// every run and removed at exit, and whole-file writes and reads that abort when they fail.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace fuzz_files {

using Bytes = std::vector<unsigned char>;

// The directory lives in memory where the system offers that (/dev/shm): the runs then do
// not wait on a disk.
class Directory {
 public:
  explicit Directory(const std::string& prefix) {
    std::error_code noShm;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", noShm) ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
  }
  ~Directory() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  std::string operator/(const std::string& name) const { return (root_ / name).string(); }

  // Removes everything the last run left and makes the given folders again, empty.
  void Clean(std::initializer_list<const char*> folders) const {
    for (const auto& child : std::filesystem::directory_iterator(root_)) std::filesystem::remove_all(child.path());
    for (const char* folder : folders) {
      if (!std::filesystem::create_directory(root_ / folder)) std::abort();
    }
  }

 private:
  std::filesystem::path root_;
};

inline void Write(const std::string& path, std::span<const unsigned char> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

inline Bytes Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) std::abort();
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace fuzz_files
