// Pictures beside the archive: a report as a small archive and its pictures as plain files
// in data/ next to it (the program loads a name the archive lacks from data/NAME). A file's
// name carries a tag of its bytes, so an old and a new report never claim one name for
// different bytes; a run puts its files in place before the archive, and removes the files
// no report beside them names after it, all under one lock per data/ folder.
#ifdef __linux__
#include <sys/syscall.h>
#endif
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "archive/archive.h"
#include "archive/file_ops.h"
#include "common/picture_list.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full, P3 = 0x165667B19E3779F9ull;

uint64_t Rotl(uint64_t v, int bits) { return v << bits | v >> (64 - bits); }
uint64_t Word(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
uint64_t Round(uint64_t acc, uint64_t word) { return Rotl(acc + word * P2, 31) * P1; }

// A 64-bit hash over four lanes of words: several gigabytes a second, so a party's pictures
// are tagged in a small part of the time that making them takes.
uint64_t HashBytes(std::span<const uint8_t> bytes) {
  uint64_t lanes[4] = {P1 + P2, P2, 0, 0 - P1};
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  for (; left >= 32; p += 32, left -= 32)
    for (int l = 0; l < 4; ++l) lanes[l] = Round(lanes[l], Word(p + 8 * l));
  uint64_t h = Rotl(lanes[0], 1) + Rotl(lanes[1], 7) + Rotl(lanes[2], 12) + Rotl(lanes[3], 18);
  for (uint64_t lane : lanes) h = (h ^ Round(0, lane)) * P1 + P3;
  h += bytes.size();
  for (; left >= 8; p += 8, left -= 8) h = Rotl(h ^ Round(0, Word(p)), 27) * P1 + P3;
  for (; left > 0; ++p, --left) h = Rotl(h ^ (*p * P3), 11) * P1;
  h ^= h >> 33, h *= P2, h ^= h >> 29, h *= P3, h ^= h >> 32;
  return h;
}

bool IsSafeChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

bool IsHex(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return !text.empty();
}

bool IsDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return !text.empty();
}

// What a run leaves in data/ while it copies a file there from another file system.
constexpr std::string_view CopyPrefix = ".qv-report-copy-";

// The names of the pictures the archive's list names (the list's picture, full view and
// original fields), or nothing when the archive cannot be read (then nothing may go).
bool AddNamedBy(const fs::path& archive, std::set<std::string>& named) {
  TrovexArchive read;
  if (!read.OpenReadOnly(archive.string().c_str()))
    return read.LastOpenStatus() == OpenStatus::NotTrovex;  // not an archive: it names nothing
  const int32_t index = read.FindEntry(std::string(PictureListName).c_str());
  if (index < 0) return true;
  const uint32_t size = read.GetEntries()->Get(index)->Realsize;
  if (size > PictureListMaxBytes) return false;
  FileBuffer text(read.ReadEntryAt(index));
  if (!text) return false;
  const auto list = ParsePictureList({reinterpret_cast<const char*>(text.get()), size});
  if (!list) return false;
  for (const ListedPicture& p : *list) {
    named.insert(p.picture);
    if (!p.fullView.empty()) named.insert(p.fullView);
    if (!p.original.empty()) named.insert(p.original);
  }
  return true;
}

// Makes the file's bytes durable before the archive that names it is put in place: one
// sync of the whole file system where the system has it, each file's otherwise.
int SyncFiles(const fs::path& folder, const std::vector<BesideFile>& files) {
#ifdef __linux__
  (void)files;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = syscall(SYS_syncfs, fd) == 0 ? 0 : errno;
  close(fd);
  return result;
#else
  for (const BesideFile& file : files) {
    const int fd = fileops::OpenForWriting((folder / file.name).string(), false);
    if (fd < 0) return errno;
    const int result = fileops::SyncFile(fd);
    close(fd);
    if (result != 0) return result;
  }
  return 0;
#endif
}

// The file moved from the work folder to its name in data/: renamed where both are on one
// file system, else copied under a passing name first, so the name never holds a part.
std::string MoveBeside(const BesideFile& file, const fs::path& data) {
  const fs::path target = data / file.name;
  std::error_code ec;
  fs::rename(file.finished, target, ec);
  if (!ec) return "";
  if (ec != std::errc::cross_device_link) return ec.message();
  const fs::path copy = data / (std::string(CopyPrefix) + std::to_string(::getpid()) + "-" + file.name);
  ec.clear();
  fs::copy_file(file.finished, copy, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(copy, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(copy, ignored);
    return ec.message();
  }
  return "";
}

}  // namespace

std::string ContentTag(std::span<const uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  const uint64_t h = HashBytes(bytes);
  std::string tag(BesideTagDigits, '0');
  for (size_t i = 0; i < BesideTagDigits; ++i) tag[i] = digits[h >> (60 - 4 * i) & 15];
  return tag;
}

std::string BesideFileName(const std::string& entryName, const std::string& tag) {
  const size_t dot = entryName.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0 && entryName.size() - dot <= 9;
  const std::string stem = hasExtension ? entryName.substr(0, dot) : entryName;
  std::string extension = hasExtension ? entryName.substr(dot) : ".jpg";
  std::string safe;
  for (size_t i = 0; i < stem.size(); ++i) {
    const auto c = static_cast<unsigned char>(stem[i]);
    if (IsSafeChar(c)) {
      safe += static_cast<char>(c);
    } else if ((c & 0xC0) != 0x80) {  // a character of several bytes becomes one '_'
      safe += '_';
    }
  }
  if (!safe.empty() && safe[0] == '.') safe[0] = '_';  // not a hidden file
  for (char& c : extension)
    if (!IsSafeChar(static_cast<unsigned char>(c)) || (&c != &extension[0] && c == '.')) c = '_';
  return safe + (safe.empty() ? "" : "-") + tag + extension;
}

bool IsBesideFileName(std::string_view name) {
  for (unsigned char c : name)
    if (!IsSafeChar(c)) return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view stem = name.substr(0, dot);
  // A second photo of the same name and bytes is "-2", "-3" ... after the tag.
  if (const size_t dash = stem.rfind('-'); dash != std::string_view::npos && IsDigits(stem.substr(dash + 1)) &&
                                           stem.size() - dash - 1 < BesideTagDigits)
    stem = stem.substr(0, dash);
  if (stem.size() < BesideTagDigits || !IsHex(stem.substr(stem.size() - BesideTagDigits))) return false;
  return stem.size() == BesideTagDigits || stem[stem.size() - BesideTagDigits - 1] == '-';
}

fs::path BesideFolderFor(const fs::path& archive) { return archive.parent_path() / BesideFolderName; }

BesideLock::~BesideLock() {
  if (fd_ >= 0) {
    fileops::Unlock(fd_);
    close(fd_);
  }
}

std::string BesideLock::Take(const fs::path& data, int waitMs) {
  std::error_code ec;
  fs::create_directories(data, ec);
  if (ec) return "its folder cannot be made: " + ec.message();
  fd_ = fileops::OpenForWriting((data / BesideLockName).string(), true);
  if (fd_ < 0) return std::strerror(errno);
  if (const int error = fileops::LockExclusive(fd_, waitMs)) {
    close(fd_);
    fd_ = -1;
    return error == EWOULDBLOCK ? "another qv-report run is putting its report in place there" : std::strerror(error);
  }
  return "";
}

int RemoveUnnamedBeside(const fs::path& archive, ReportLog& log) {
  const fs::path folder = archive.parent_path(), data = BesideFolderFor(archive);
  std::set<std::string> named;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->path().extension() != ".tvx" || !it->is_regular_file(kind)) continue;
    if (!AddNamedBy(it->path(), named)) {
      log.Say("data/: left as it is, as " + it->path().filename().string() +
              " beside it cannot be read to see which of its files it names");
      return 0;
    }
  }
  if (ec) return 0;
  int removed = 0;
  for (fs::directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    // Under the lock no run copies into data/: a passing copy is what an ended run left.
    if ((IsBesideFileName(name) && !named.contains(name)) || name.starts_with(CopyPrefix)) {
      std::error_code gone;
      removed += fs::remove(it->path(), gone) ? 1 : 0;
    }
  }
  if (removed > 0)
    log.Say("data/: removed " + std::to_string(removed) + (removed == 1 ? " picture file" : " picture files") +
            " that no report beside it names any more");
  return removed;
}

bool PutBesideAndArchive(const std::vector<BesideFile>& files, const fs::path& packed, const fs::path& archive,
                         ReportLog& log) {
  const fs::path data = BesideFolderFor(archive);
  std::error_code ec;
  const bool dataThere = fs::is_directory(fs::symlink_status(data, ec)) || fs::is_directory(data, ec);
  if (files.empty() && !dataThere) {
    if (const std::string problem = MoveFileIntoPlace(packed.string(), archive.string()); !problem.empty()) {
      log.Say("cannot move the new archive into place: " + problem);
      return false;
    }
    return true;
  }
  BesideLock lock;
  if (const std::string problem = lock.Take(data, BesideLockWaitMs); !problem.empty()) {
    log.Say("cannot use " + data.string() + ": " + problem);
    return false;
  }
  for (const BesideFile& file : files)
    if (const std::string problem = MoveBeside(file, data); !problem.empty()) {
      log.Say("cannot put " + file.name + " in " + data.string() + ": " + problem);
      RemoveUnnamedBeside(archive, log);  // what this run put there so far
      return false;
    }
  if (!files.empty()) {
    if (const int error = SyncFiles(data, files); error != 0) {
      log.Say("cannot write the pictures in " + data.string() + " to the disk: " + std::strerror(error));
      RemoveUnnamedBeside(archive, log);
      return false;
    }
    fileops::SyncFolderOf((data / files.front().name).string());
  }
  if (const std::string problem = MoveFileIntoPlace(packed.string(), archive.string()); !problem.empty()) {
    log.Say("cannot move the new archive into place: " + problem);
    RemoveUnnamedBeside(archive, log);
    return false;
  }
  RemoveUnnamedBeside(archive, log);
  return true;
}
