// The entries the report's start-up and first frame load, found by running the report on
// the headless desktop with the archive's entries served from the side: every name loaded
// until the first frame is shown is one the small data.tvx must hold. Whatever the program
// loads at start-up today (and only that) is kept, so the site follows the program.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "app/app.h"
#include "archive/archive.h"
#include "tools/site/site.h"

namespace fs = std::filesystem;

namespace {

// The shell hands the platform its first list of files to fetch ahead once the first frame
// is shown (display.h): from then on, loads are the report's own, not its start-up's.
class StartupPlatform : public ptc::HeadlessPlatform {
 public:
  StartupPlatform() : HeadlessPlatform(ptc::Answer::No, {ptc::KeyEscape}) {}
  void FetchAhead(const std::vector<std::string>& /*names*/) override { shown = true; }
  std::atomic<bool> shown{false};
};

void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

}  // namespace

std::optional<std::vector<std::string>> StartupEntries(TrovexArchive& source, const fs::path& beside,
                                                       const fs::path& scratch, std::string* why) {
  std::error_code ec;
  fs::create_directories(scratch / "data", ec);
  const fs::path back = fs::current_path(ec);
  fs::current_path(scratch, ec);
  if (ec) {
    *why = "cannot use " + scratch.string() + ": " + ec.message();
    return std::nullopt;
  }
  // The run is heard nowhere.
  const char* audio = std::getenv("SDL_AUDIODRIVER");
  const std::string audioBefore = audio ? audio : "";
  SetEnvironment("SDL_AUDIODRIVER", "dummy");

  StartupPlatform platform;
  std::mutex lock;  // the start-up's two threads load at once
  std::set<std::string> seen;
  std::vector<std::string> names;
  const FallbackSource fetch = [&](const char* name, size_t maxSize, LoadFailure* failure) {
    std::lock_guard<std::mutex> hold(lock);
    LoadedFile loaded;
    const int32_t index = source.FindEntry(name);
    if (index < 0) {
      // A file kept beside the archive, as the report finds it in its data/ folder.
      std::error_code missing;
      const fs::path file = beside / name;
      if (!IsSafeEntryName(name) || !fs::is_regular_file(file, missing)) {
        *failure = LoadFailure::Missing;
        return loaded;
      }
      if (!platform.shown && seen.insert(name).second) names.emplace_back(name);
      UniqueFile in(std::fopen(file.string().c_str(), "rb"));
      const uintmax_t size = fs::file_size(file, missing);
      if (!in || missing) {
        *failure = LoadFailure::Unreadable;
        return loaded;
      }
      if (size > maxSize) {
        *failure = LoadFailure::TooLarge;
        return loaded;
      }
      loaded.data.reset(static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size_t(size))));
      if (!loaded.data || std::fread(loaded.data.get(), 1, size_t(size), in.get()) != size) {
        loaded.data.reset();
        *failure = LoadFailure::Unreadable;
        return loaded;
      }
      loaded.size = size_t(size);
      return loaded;
    }
    if (!platform.shown && seen.insert(name).second) names.emplace_back(name);
    const size_t size = source.GetEntries()->Get(index)->Realsize;
    if (size > maxSize) {
      *failure = LoadFailure::TooLarge;
      return loaded;
    }
    loaded.data.reset(source.ReadEntryAt(index));
    loaded.size = loaded.data ? size : 0;
    if (!loaded) *failure = LoadFailure::Unreadable;
    return loaded;
  };
  // The run's own source asks the fetch for every name the scratch folder lacks.
  RunPartyReport(platform, [&](MountedSource& mounted) { mounted.SetFetch(fetch); });
  SetEnvironment("SDL_AUDIODRIVER", audioBefore.c_str());
  fs::current_path(back, ec);
  return names;
}
