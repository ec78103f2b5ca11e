/*
 * Packs staged files into an archive. PackContent gets the file list from ContentFiles and hands
 * it to PackFiles, which has PackInto build the archive under a temporary name beside the target
 * and moves it into place only once it is complete. A failed build therefore leaves an earlier
 * archive at the target as it was.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>

#include "archive/archive.h"
#include "tools/content/generate.h"

namespace fs = std::filesystem;

namespace {

// Reproducible archives: SOURCE_DATE_EPOCH, when set, dates the archive instead of the clock.
bool ReadEpoch(std::optional<std::time_t>* epoch) {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  // Unset or empty leaves the epoch without a value, and the archive keeps the clock's date.
  if (!text || !*text) return true;
  char* end = nullptr;
  errno = 0;
  const long long seconds = std::strtoll(text, &end, 10);
  // strtoll reports overflow through errno, which is why it is cleared first; any text left after
  // the digits, as in "12x", is refused too.
  if (errno != 0 || *end != '\0' || seconds < 0) {
    std::fprintf(stderr, "content: SOURCE_DATE_EPOCH is not a number of seconds: %s\n", text);
    return false;
  }
  *epoch = static_cast<std::time_t>(seconds);
  return true;
}

// Packs the staged files into a new archive at path, each kind with its method; a failure
// is said with the archive library's reason.
bool PackInto(const fs::path& path, const fs::path& staging, const std::vector<ContentFile>& files) {
  std::optional<std::time_t> epoch;
  if (!ReadEpoch(&epoch)) return false;
  TrovexArchive archive;
  // The archive must be newly created, not an existing one opened, or old entries could remain in
  // it.
  if (!archive.Open(path.string().c_str()) || !archive.IsCreated() || (epoch && !archive.SetDates(*epoch))) {
    std::fprintf(stderr, "content: cannot create %s: %s\n", path.string().c_str(), archive.LastError());
    return false;
  }
  struct Batch {
    ContentFile::Kind kind;
    uint32_t method;
    bool retry;
  };
  const Batch batches[] = {
      {ContentFile::Picture, MethodStored, false},
      {ContentFile::Artwork, MethodZlib, false},
      {ContentFile::Module, MethodBlock, false},
      {ContentFile::Sample, MethodZlib, true},
  };
  // The block coder's progress dots are for a person at tvx; here only failures count.
  const ArchiveOutput previous = SetArchiveOutput([](std::string_view) {});
  bool packed = true;
  // One pass over the list for each kind, so the method is set once per batch; within a kind the
  // files keep their list order.
  for (const Batch& b : batches) {
    archive.SetMethod(static_cast<int32_t>(b.method));
    for (const auto& f : files) {
      // After the first failure the remaining files are passed over, but the code below still
      // restores the output and closes the archive.
      if (f.kind != b.kind || !packed) continue;
      const fs::path file = staging / f.name;
      if (!archive.AddFile(file.string().c_str(), "", b.retry)) {
        std::fprintf(stderr, "content: cannot add %s to %s: %s\n", file.string().c_str(), path.string().c_str(),
                     archive.LastError());
        packed = false;
      }
    }
  }
  SetArchiveOutput(previous);
  // Closing can fail as well; its message is printed only when no earlier one was.
  if (!archive.Close() && packed) {
    std::fprintf(stderr, "content: cannot finish %s: %s\n", path.string().c_str(), archive.LastError());
    packed = false;
  }
  return packed;
}

}  // namespace

bool PackContent(const std::string& stagingDir, const std::string& archivePath, const PageCounts& pages) {
  return PackFiles(stagingDir, archivePath, ContentFiles(pages));
}

bool PackFiles(const std::string& stagingDir, const std::string& archivePath, const std::vector<ContentFile>& files) {
  std::error_code ec;
  fs::path target = fs::absolute(archivePath);
  fs::path temp = target;
  temp += ".part";
  // Clears what an interrupted run may have left, since PackInto accepts only a new archive.
  fs::remove(temp, ec);
  fs::create_directories(target.parent_path(), ec);
  if (!PackInto(temp, fs::absolute(stagingDir), files)) {
    fs::remove(temp, ec);
    return false;
  }
  if (const std::string problem = MoveFileIntoPlace(temp.string(), target.string()); !problem.empty()) {
    std::fprintf(stderr, "content: cannot put %s in place: %s\n", temp.string().c_str(), problem.c_str());
    return false;
  }
  return true;
}
