// The whole run: read the folder, check and prepare what it holds, generate the demo
// content for every place it leaves empty, pack the archive beside the old one and move
// it into place.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "archive/archive.h"
#include "archive/file_ops.h"
#include "tools/content/generate.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;

namespace {

// "a, f, p and b": the hidden categories' folders under hidden/, by the facts' letters.
std::string HiddenFolderNames() {
  std::string names;
  for (int i = facts::FirstHiddenCategory; i < facts::FirstHiddenCategory + facts::HiddenCategoryCount; ++i) {
    if (!names.empty()) names += i + 1 == facts::FirstHiddenCategory + facts::HiddenCategoryCount ? " and " : ", ";
    names += facts::FindCategory(i)->letter;
  }
  return names;
}

// The folders of a report folder besides the texts, which are laid out as in the demo's
// content/ folder (ContentTexts).
const char* const FolderNames[] = {"photos", "hidden", "music", "sounds"};

// A name at the top of a report folder that the layout uses.
bool IsLayoutName(const std::string& name) {
  if (std::find(std::begin(FolderNames), std::end(FolderNames), name) != std::end(FolderNames)) return true;
  if (name == PartyFileName) return true;
  for (const std::string& text : ContentTexts())
    if (text == name || text.starts_with(name + "/")) return true;
  return false;
}

// Names a person may have meant for the layout, said once so a misspelt folder is found.
void SayStrayNames(const fs::path& from, ReportLog& log) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(from, ec)) {
    const std::string name = entry.path().filename().string();
    if (!IsLayoutName(name) && !IsClutter(name) && !name.starts_with("README") && !name.ends_with(".tvx"))
      log.Say("ignored: " + name + " (not part of a report folder; see qv-report --help)");
  }
  if (fs::is_directory(from / "hidden"))
    for (const fs::directory_entry& entry : fs::directory_iterator(from / "hidden", ec)) {
      const std::string name = entry.path().filename().string();
      bool known = false;
      for (const PictureFolder& folder : PictureFolders()) known |= folder.folder == "hidden/" + name;
      if (!known && !IsClutter(name))
        log.Say("ignored: hidden/" + name + " (the hidden folders are " + HiddenFolderNames() + ")");
    }
}

// The JPEG and PNG files in the report folder itself, by their first bytes.
int CountStrayPhotos(const fs::path& from) {
  int count = 0;
  std::error_code ec;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_regular_file(kind) || IsClutter(it->path().filename().string())) continue;
    Bytes head;
    std::string error;
    if (ReadBytes(it->path(), head, error, size_t{64} * 1024) && ReadPhotoFacts(head).format != PhotoFacts::Unknown)
      ++count;
  }
  return count;
}

// The demo content for the places left empty, and the archive packed from the staging
// folder into the work folder, then moved into place. The part archive stays in the work
// folder, which is removed with everything in it.
bool GenerateAndPack(ReportStaging& run, const ReportOptions& options, const fs::path& archive, ReportLog& log) {
  GenerateOptions generate;
  generate.contentDir = run.texts.string();
  generate.fontDir = options.fontDir;
  generate.stagingDir = run.staging.string();
  generate.threads = options.threads;
  generate.party = run.party;
  generate.wanted = [&run](const std::string& name) { return WantedFromDemo(run, name); };
  generate.reportTexts = static_cast<int>(run.reportTexts.size());
  generate.resultsTexts = static_cast<int>(run.resultsTexts.size());
  generate.plan = &run.plan;
  log.Say("drawing the pages, and the demo content for the places left empty; packing...");
  const fs::path packed = run.staging.parent_path() / "data.tvx";
  if (!GenerateContent(generate)) return false;
  // After the generator, whose plan says which page files (and whether a page list) it made.
  std::vector<ContentFile> files = PackedFiles(run);
  for (const std::string& face : run.textFaces) files.push_back({face, ContentFile::Artwork});  // compressed
  return PackFiles(run.staging.string(), packed.string(), files) &&
         PutBesideAndArchive(run.beside, packed, archive, log);
}

// What was written, and where its parts came from.
void SaySummary(const ReportStaging& run, const ReportOptions& options, const fs::path& archive, double seconds,
                int refused, ReportLog& log) {
  std::error_code ec;
  // The name whole, whatever its length (the log escapes what it must); the figures after it.
  char figures[64];
  std::snprintf(figures, sizeof figures, " (%.1f MB) in %.1f s",
                static_cast<double>(fs::file_size(archive, ec)) / (1024.0 * 1024.0), seconds);
  log.Say("wrote " + options.archive + figures);
  log.Say("  yours: " + (run.yours.empty() ? std::string("nothing") : JoinNames(run.yours)));
  log.Say("  from the demo: " + (run.fromDemo.empty() ? std::string("nothing") : JoinNames(run.fromDemo)));
  if (refused > 0)
    log.Say("  refused: " + std::to_string(refused) + (refused == 1 ? " file" : " files") + ", named above");
  if (!run.credits.empty()) log.Say("  credits: " + run.credits);
  for (const std::string& line : PageCountLines(run)) log.Say("  " + line);
  if (!run.damaged.empty()) log.Say("  used despite damage (libjpeg's warning above): " + JoinNames(run.damaged));
}

// Why the archive cannot be written where --out puts it, or "": found before any work, not
// after the whole run. Whether its folder takes new files shows when the work folder is made.
std::string CheckArchivePlace(const fs::path& archive) {
  const char* names = "--out names the archive file to write";
  if (!archive.has_filename()) return std::string("a folder's name: ") + names;
  std::error_code ec;
  const fs::file_status status = fs::status(archive, ec);
  if (fs::is_directory(status))
    return std::string("a folder: ") + names + ", such as " + (archive / "data.tvx").string();
  if (fs::exists(status) && !fs::is_regular_file(status)) return std::string("not a plain file: ") + names;
  const fs::path folder = archive.parent_path();
  if (!fs::exists(fs::status(folder, ec))) {
    fs::create_directories(folder, ec);
    if (ec) return "its folder " + folder.string() + " cannot be made: " + ec.message();
  }
  if (!fs::is_directory(fs::status(folder, ec))) return folder.string() + " is not a folder";
  return "";
}

// The process id in a work folder's name (".qv-report-PID"), or 0 for any other name.
long RunOf(const std::string& name) {
  constexpr std::string_view prefix = WorkFolderPrefix;
  if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 9) return 0;
  long pid = 0;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

ReportOutcome MakeReportSteps(const ReportOptions& options, ReportLog& log) {
  ReportOutcome outcome;
  const auto started = std::chrono::steady_clock::now();
  const fs::path from(options.from);
  std::error_code ec;
  if (!fs::is_directory(from, ec)) {
    log.Refuse(options.from, "no such folder");
    outcome.refused = log.refused();
    return outcome;
  }
  const fs::path archive = fs::absolute(options.archive);
  if (const std::string problem = CheckArchivePlace(archive); !problem.empty()) {
    log.Refuse(options.archive, problem);
    log.Say("no archive was written");
    outcome.refused = log.refused();
    return outcome;
  }
  RemoveEndedRuns(archive, log);
  // The work folder sits beside the archive, so the finished archive is renamed, not copied.
  const fs::path work = WorkFolderFor(archive, ::getpid());
  fs::remove_all(work, ec);
  ReportStaging run{
      from, work / "staging", work / "texts", {}, {}, {}, {}, 0, {}, {}, false, {}, {}, {}, {}, {}, {}, {}, {}};
  fs::create_directories(run.staging, ec);
  for (const std::string& text : ContentTexts()) fs::create_directories((run.texts / text).parent_path(), ec);
  if (ec) {
    // The archive's folder takes no new files: the archive could not be put there either.
    log.Refuse(options.archive, "cannot be written: its folder " + archive.parent_path().string() +
                                    " takes no new files (" + ec.message() + ")");
    log.Say("no archive was written");
    std::error_code ignored;
    fs::remove_all(work, ignored);
    outcome.refused = log.refused();
    return outcome;
  }
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{work};

  SayStrayNames(from, log);
  run.strayPhotos = CountStrayPhotos(from);
  StageParty(run, log);
  if (!StagePictures(run, options, log)) {
    log.Say("no archive was written; " + options.archive + " is as it was");
    outcome.refused = log.refused();
    return outcome;
  }
  StageTextFaces(run, options, log);
  StageSong(run, log);
  StageSounds(run, log);
  if (!StageTexts(run, options, log) || !GenerateAndPack(run, options, archive, log)) {
    log.Say("no archive was written; " + options.archive + " is as it was");
    outcome.refused = log.refused();
    return outcome;
  }
  outcome.written = true;
  outcome.refused = log.refused();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  SaySummary(run, options, archive, seconds, outcome.refused, log);
  return outcome;
}

}  // namespace

fs::path WorkFolderFor(const fs::path& archive, int pid) {
  return archive.parent_path() / (std::string(WorkFolderPrefix) + std::to_string(pid));
}

void RemoveEndedRuns(const fs::path& archive, ReportLog& log) {
  const fs::path folder = archive.parent_path();
  std::error_code ec;
  std::vector<std::pair<fs::path, long>> ended;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const long pid = RunOf(it->path().filename().string());
    std::error_code kind;
    // A process that still runs keeps its folder; the archive room's rule says which are gone.
    if (pid > 0 && it->is_directory(kind) && !it->is_symlink(kind) && fileops::ProcessIsGone(pid))
      ended.emplace_back(it->path(), pid);
  }
  std::sort(ended.begin(), ended.end());
  for (const auto& [path, pid] : ended) {
    std::error_code removed;
    fs::remove_all(path, removed);
    log.Say(removed ? "cannot remove " + path.string() + ", left by a qv-report run that ended (process " +
                          std::to_string(pid) + "): " + removed.message()
                    : "removed " + path.string() + ", left by a qv-report run that ended (process " +
                          std::to_string(pid) + ") before it finished");
  }
  // What a replacement of the archive itself may have left beside it (the archive room's own
  // rule: a file of a process that is gone).
  fileops::RemoveStaleReplacements(archive.string());
  // The pictures an ended run put in data/ that no report names (under the lock: a run
  // putting its report in place is never robbed of its files).
  const fs::path data = BesideFolderFor(archive);
  if (std::error_code kind; fs::is_directory(data, kind)) {
    BesideLock lock;
    if (lock.Take(data, BesideLockWaitMs).empty()) RemoveUnnamedBeside(archive, log);
  }
}

ReportOutcome MakeReport(const ReportOptions& options, ReportLog& log) {
  try {
    return MakeReportSteps(options, log);
  } catch (const std::exception& e) {  // a file that cannot be written, a folder that cannot be read
    log.Say(std::string("stopped: ") + e.what() + "; no archive was written, " + options.archive + " is as it was");
    return {false, log.refused()};
  }
}
