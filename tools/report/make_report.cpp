// The whole run: read the folder, check and prepare what it holds, generate the demo
// content for every place it leaves empty, pack the archive beside the old one and move
// it into place.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/layout.h"
#include "sections/file_series.h"
#include "sections/picture_table.h"
#include "tools/content/generate.h"
#include "tools/content/typeset.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;

namespace {

// The EXIF block sits in the first 64 KiB of a JPEG; a PNG's eXIf comes before the pixels
// in every writer we know. Only this much is read to order the photos.
constexpr size_t HeadBytes = size_t{256} * 1024;

// The folders of a report folder besides the texts, which are laid out as in the demo's
// content/ folder (ContentTexts).
const char* const FolderNames[] = {"photos", "hidden", "music", "sounds"};
constexpr const char* CaptionFileName = "captions.txt";

// A name at the top of a report folder that the layout uses.
bool IsLayoutName(const std::string& name) {
  if (std::find(std::begin(FolderNames), std::end(FolderNames), name) != std::end(FolderNames)) return true;
  for (const std::string& text : ContentTexts())
    if (text == name || text.starts_with(name + "/")) return true;
  return false;
}

std::string SampleName(int i) { return SeriesFileName(UnlockSampleFiles, i + 1); }

bool ReadBytes(const fs::path& path, Bytes& bytes, std::string& error, size_t limit = SIZE_MAX) {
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

// Files a system or an editor leaves beside the real ones.
bool IsClutter(const std::string& name) {
  return name.empty() || name[0] == '.' || name.back() == '~' || name == "Thumbs.db" || name == "desktop.ini";
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The files of a folder by name; anything that is not a plain file is named and skipped.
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

// "a.jpg, b.jpg and c.jpg"
std::string JoinNames(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

std::string Size(const PhotoFacts& f) { return std::to_string(f.width) + "x" + std::to_string(f.height); }

// ---- pictures ----------------------------------------------------------------------------

struct Candidate {
  std::string name;   // file name in its folder
  std::string shown;  // "photos/IMG_0001.jpg"
  PhotoFacts facts;
  std::string caption;
  PreparedPhoto result;
};

struct FolderWork {
  PictureFolder folder;
  fs::path dir;
  std::vector<Candidate> candidates;  // in gallery order
  size_t next = 0;                    // first candidate not yet tried
  std::vector<int> placed;            // candidate index of each filled row, in row order
};

// Reads a picture folder: its photos' headers, its caption file, and their order.
void ScanFolder(FolderWork& work, ReportLog& log) {
  const std::string prefix = work.folder.folder + "/";
  std::vector<Candidate> found;
  for (const std::string& name : ListFiles(work.dir, prefix, log)) {
    if (name == CaptionFileName) continue;
    Candidate c{name, prefix + name, {}, {}, {}};
    Bytes head;
    std::string error;
    if (!ReadBytes(work.dir / name, head, error, HeadBytes)) {
      log.Refuse(c.shown, error);
      continue;
    }
    c.facts = ReadPhotoFacts(head);
    if (c.facts.format == PhotoFacts::Unknown) {
      log.Refuse(c.shown, c.facts.otherFormat.empty()
                              ? "not a JPEG or PNG picture"
                              : c.facts.otherFormat + ", not JPEG or PNG: save it as JPEG to use it");
      continue;
    }
    found.push_back(std::move(c));
  }

  std::vector<Candidate> ordered;
  const fs::path captionPath = work.dir / CaptionFileName;
  if (fs::exists(captionPath)) {
    Bytes text;
    std::string error;
    if (!ReadBytes(captionPath, text, error)) {
      log.Refuse(prefix + CaptionFileName, error);
    } else {
      CaptionList list = ParseCaptions({reinterpret_cast<const char*>(text.data()), text.size()});
      for (const std::string& problem : list.problems)
        log.Say(std::string(prefix).append(CaptionFileName).append(", ").append(problem));
      for (const CaptionEntry& entry : list.entries) {
        auto same = [&entry](const Candidate& c) { return c.name == entry.file; };
        auto it = std::find_if(found.begin(), found.end(), same);
        if (it == found.end()) {  // a name typed in another case, when only one file fits
          auto alike = [&entry](const Candidate& c) { return Lower(c.name) == Lower(entry.file); };
          if (std::count_if(found.begin(), found.end(), alike) == 1)
            it = std::find_if(found.begin(), found.end(), alike);
        }
        if (it == found.end()) {
          bool placedAlready = std::any_of(ordered.begin(), ordered.end(), same);
          log.Say(prefix + CaptionFileName + ", line " + std::to_string(entry.line) + ": " +
                  (placedAlready ? entry.file + " is named a second time" : "no usable photo named " + entry.file));
          continue;
        }
        it->caption = entry.text;
        ordered.push_back(std::move(*it));
        found.erase(it);
      }
    }
  }
  // The rest by capture time, then by name; photos without a time after those with one.
  std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    if (a.facts.taken.empty() != b.facts.taken.empty()) return b.facts.taken.empty();
    if (a.facts.taken != b.facts.taken) return a.facts.taken < b.facts.taken;
    return a.name < b.name;
  });
  if (!ordered.empty() && !found.empty())
    log.Say(prefix + ": " + std::to_string(found.size()) + (found.size() == 1 ? " photo" : " photos") +
            " not named in " + CaptionFileName + " follow the named ones, by capture time");
  for (Candidate& c : found) ordered.push_back(std::move(c));
  work.candidates = std::move(ordered);
}

// "1999:08:14 23:41:05" -> "1999-08-14 23:41", the note beside a caption.
std::string CaptureNote(const std::string& taken) {
  if (taken.size() != 19) return "";
  return taken.substr(0, 4) + "-" + taken.substr(5, 2) + "-" + taken.substr(8, 2) + " " + taken.substr(11, 5);
}

std::string DescribePrepared(const Candidate& c) {
  const PreparedPhoto& p = c.result;
  std::string text = c.shown + ": " + Size(c.facts);
  if (c.facts.orientation != 1)
    text += ", turned upright (EXIF orientation " + std::to_string(c.facts.orientation) + ")";
  text += p.plan.fitted ? ", shown whole between bands in " : ", cut to fill ";
  text += std::to_string(p.plan.target.width) + "x" + std::to_string(p.plan.target.height);
  if (p.decodeScale > 1) text += ", decoded at 1/" + std::to_string(p.decodeScale);
  if (!c.caption.empty()) text += ", captioned";
  return text;
}

// Prepares every picture folder's photos, both cores at work, until each folder's rows are
// filled or its photos run out. A photo that fails is named and the next one takes its row.
void PreparePictures(std::vector<FolderWork>& works, const ReportOptions& options, ReportLog& log) {
  int total = 0;
  for (const FolderWork& w : works) total += static_cast<int>(std::min(w.folder.rows.size(), w.candidates.size()));
  log.StartProgress(total);
  const unsigned threads =
      options.threads > 0 ? static_cast<unsigned>(options.threads) : std::max(1u, std::thread::hardware_concurrency());
  bool firstBatch = true;
  while (true) {
    std::vector<std::pair<FolderWork*, size_t>> batch;
    for (FolderWork& w : works) {
      size_t missing = w.folder.rows.size() - w.placed.size();
      for (; missing > 0 && w.next < w.candidates.size(); --missing) batch.push_back({&w, w.next++});
    }
    if (batch.empty()) break;
    if (!firstBatch) log.AddToTotal(static_cast<int>(batch.size()));
    firstBatch = false;

    std::atomic<size_t> next{0};
    std::atomic<bool> noFonts{false};
    auto worker = [&] {
      std::unique_ptr<Typesetter> type;
      try {
        type = std::make_unique<Typesetter>(options.fontDir);
      } catch (const std::exception&) {
        noFonts = true;  // captions cannot be drawn; the photos still can
      }
      for (size_t i = next++; i < batch.size(); i = next++) {
        FolderWork& w = *batch[i].first;
        Candidate& c = w.candidates[batch[i].second];
        Bytes file;
        std::string error;
        if (!ReadBytes(w.dir / c.name, file, error)) {
          c.result.error = error;
        } else {
          PhotoRequest request;
          request.caption = c.caption;
          request.note = CaptureNote(c.facts.taken);
          try {
            c.result = PreparePhoto(file, request, type.get());
          } catch (const std::bad_alloc&) {
            c.result.error = "too large for this machine's memory";
          }
        }
        log.Done(c.result.error.empty() ? DescribePrepared(c) : c.shown + ": refused");
      }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (auto& t : pool) t.join();
    if (noFonts) log.Say("the fonts in " + options.fontDir + " do not open: captions are left out");

    for (auto& [w, index] : batch) {
      Candidate& c = w->candidates[index];
      for (const std::string& warning : c.result.warnings) log.Say(c.shown + ": " + warning);
      if (!c.result.error.empty()) {
        log.Refuse(c.shown, c.result.error);
        continue;
      }
      w->placed.push_back(static_cast<int>(index));
    }
  }
  log.EndProgress();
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
  fs::create_directories(archive.parent_path(), ec);
  // The work folder sits beside the archive, so the finished archive is renamed, not copied.
  const fs::path work = archive.parent_path() / (".qv-report-" + std::to_string(::getpid()));
  fs::remove_all(work, ec);
  const fs::path staging = work / "staging", texts = work / "texts";
  fs::create_directories(staging, ec);
  for (const std::string& text : ContentTexts()) fs::create_directories((texts / text).parent_path(), ec);
  if (ec) {
    log.Refuse(work.string(), "cannot be made: " + ec.message());
    return outcome;
  }
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{work};

  // Names a person may have meant for the layout, said once so a misspelt folder is found.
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
      if (!known && !IsClutter(name)) log.Say("ignored: hidden/" + name + " (the hidden folders are a, f, p and b)");
    }
  std::set<std::string> supplied;  // names in the archive that come from the folder

  // Pictures.
  std::vector<FolderWork> works;
  for (const PictureFolder& folder : PictureFolders()) {
    FolderWork w{folder, from / folder.folder, {}, 0, {}};
    if (fs::is_directory(w.dir)) ScanFolder(w, log);
    works.push_back(std::move(w));
  }
  PreparePictures(works, options, log);

  std::vector<std::string> fromDemo, yours;
  for (FolderWork& w : works) {
    const size_t slots = w.folder.rows.size();
    for (size_t k = 0; k < w.placed.size(); ++k) {
      const std::string name(PictureNames[static_cast<size_t>(w.folder.rows[k])].name);
      WriteBytes(staging / name, w.candidates[static_cast<size_t>(w.placed[k])].result.jpeg);
      supplied.insert(name);
    }
    std::vector<std::string> leftOut;
    for (size_t i = w.next; i < w.candidates.size(); ++i) leftOut.push_back(w.candidates[i].name);
    const std::string places = std::to_string(slots) + (slots == 1 ? " place" : " places");
    if (!leftOut.empty())
      log.Say(w.folder.folder + "/: more photos than its " + places + "; left out: " + JoinNames(leftOut));
    if (w.placed.empty()) {
      fromDemo.push_back(w.folder.folder + "/ (" + std::to_string(slots) + (slots == 1 ? " picture)" : " pictures)"));
    } else if (w.placed.size() < slots) {
      yours.push_back(std::to_string(w.placed.size()) + " in " + w.folder.folder + "/");
      fromDemo.push_back(w.folder.folder + "/ places " + std::to_string(w.placed.size() + 1) + " to " +
                         std::to_string(slots));
    } else {
      yours.push_back(std::to_string(w.placed.size()) + " in " + w.folder.folder + "/");
    }
  }

  // The song: the folder's one module (the first by name when there are several).
  const fs::path musicDir = from / "music";
  std::vector<std::string> music =
      fs::is_directory(musicDir) ? ListFiles(musicDir, "music/", log) : std::vector<std::string>{};
  if (music.size() > 1) log.Say("music/: one song plays; left out: " + JoinNames({music.begin() + 1, music.end()}));
  if (!music.empty()) {
    Bytes song;
    std::string error;
    SoundCheck check;
    if (!ReadBytes(musicDir / music[0], song, error))
      check.reason = error;
    else
      check = CheckModule(song);
    if (check.accepted) {
      WriteBytes(staging / SongFile, song);
      supplied.insert(SongFile);
      log.Say("music/" + music[0] + ": the song (" + check.description + ")");
      yours.push_back("the song");
    } else {
      log.Refuse("music/" + music[0], check.reason);
    }
  }
  if (!supplied.contains(SongFile)) fromDemo.push_back("the song");

  // The unlock sounds: the first four WAVs by name, in the order of the sample files.
  const fs::path soundDir = from / "sounds";
  std::vector<std::string> sounds =
      fs::is_directory(soundDir) ? ListFiles(soundDir, "sounds/", log) : std::vector<std::string>{};
  const auto soundCount = static_cast<size_t>(UnlockSampleFiles.count);
  if (sounds.size() > soundCount) {
    log.Say("sounds/: four sounds are used; left out: " + JoinNames({sounds.begin() + soundCount, sounds.end()}));
    sounds.resize(soundCount);
  }
  int soundsUsed = 0;
  for (size_t i = 0; i < sounds.size(); ++i) {
    Bytes wave;
    std::string error;
    SoundCheck check;
    if (!ReadBytes(soundDir / sounds[i], wave, error))
      check.reason = error;
    else
      check = CheckWave(wave);
    if (!check.accepted) {
      log.Refuse("sounds/" + sounds[i], check.reason);
      continue;
    }
    log.Say("sounds/" + sounds[i] + ": sound " + std::to_string(i + 1) + " (" + check.description + ")");
    WriteBytes(staging / SampleName(static_cast<int>(i)), wave);
    supplied.insert(SampleName(static_cast<int>(i)));
    ++soundsUsed;
  }
  if (soundsUsed > 0) yours.push_back(std::to_string(soundsUsed) + (soundsUsed == 1 ? " sound" : " sounds"));
  std::vector<std::string> demoSounds;
  for (int i = 0; i < UnlockSampleFiles.count; ++i)
    if (!supplied.contains(SampleName(i))) demoSounds.push_back(std::to_string(i + 1));
  if (!demoSounds.empty()) fromDemo.push_back((demoSounds.size() == 1 ? "sound " : "sounds ") + JoinNames(demoSounds));

  // The texts: each one the folder holds, the demo's for the others.
  const std::vector<std::string> textFiles = ContentTexts();
  std::vector<std::string> ownTexts;
  for (const std::string& text : textFiles) {
    const bool own = fs::is_regular_file(from / text);
    fs::copy_file(own ? from / text : fs::path(options.demoContent) / text, texts / text,
                  fs::copy_options::overwrite_existing, ec);
    if (ec) {
      if (own)
        log.Refuse(text, "cannot be read: " + ec.message());
      else
        log.Say("the demo's text " + text + " is not in " + options.demoContent +
                " (--demo-content DIR names the folder of the demo's texts)");
      log.Say("no archive was written; " + options.archive + " is as it was");
      outcome.refused = log.refused();
      return outcome;
    }
    if (own) ownTexts.push_back(text);
  }
  if (!ownTexts.empty()) yours.push_back(std::to_string(ownTexts.size()) + (ownTexts.size() == 1 ? " text" : " texts"));
  if (ownTexts.size() < textFiles.size())
    fromDemo.push_back(ownTexts.empty() ? "the texts" : std::to_string(textFiles.size() - ownTexts.size()) + " texts");

  // The demo content for the rest, and the archive.
  GenerateOptions generate;
  generate.contentDir = texts.string();
  generate.fontDir = options.fontDir;
  generate.stagingDir = staging.string();
  generate.threads = options.threads;
  generate.wanted = [&supplied](const std::string& name) { return !supplied.contains(name); };
  log.Say("drawing the pages, and the demo content for the places left empty; packing...");
  if (!GenerateContent(generate) || !PackContent(options.tvx, staging.string(), archive.string())) {
    fs::path part = archive;
    part += ".part";
    fs::remove(part, ec);
    log.Say("no archive was written; " + options.archive + " is as it was");
    outcome.refused = log.refused();
    return outcome;
  }
  outcome.written = true;
  outcome.refused = log.refused();

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  char head[512];
  std::snprintf(head, sizeof head, "wrote %s (%.1f MB) in %.1f s", options.archive.c_str(),
                static_cast<double>(fs::file_size(archive, ec)) / (1024.0 * 1024.0), seconds);
  log.Say(head);
  log.Say("  yours: " + (yours.empty() ? std::string("nothing") : JoinNames(yours)));
  log.Say("  from the demo: " + (fromDemo.empty() ? std::string("nothing") : JoinNames(fromDemo)));
  if (outcome.refused > 0)
    log.Say("  refused: " + std::to_string(outcome.refused) + (outcome.refused == 1 ? " file" : " files") +
            ", named above");
  return outcome;
}

}  // namespace

ReportOutcome MakeReport(const ReportOptions& options, ReportLog& log) {
  try {
    return MakeReportSteps(options, log);
  } catch (const std::exception& e) {  // a file that cannot be written, a folder that cannot be read
    log.Say(std::string("stopped: ") + e.what() + "; no archive was written, " + options.archive + " is as it was");
    return {false, log.refused()};
  }
}
