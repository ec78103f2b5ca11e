// Which photos of a picture folder are tried, and in what order: the ones its caption file
// names, in its order, then the rest by capture time.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <unordered_map>

#include "tools/report/report.h"

namespace fs = std::filesystem;

namespace {

// The EXIF block sits in the first 64 KiB of a JPEG; a PNG's eXIf comes before the pixels
// in every writer we know. Only this much is read to order the photos.
constexpr size_t HeadBytes = size_t{256} * 1024;

constexpr const char* CaptionFileName = "captions.txt";

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The pictures of dir by name, from their first bytes; anything else is refused. Each
// candidate's name is its file name in dir; shown, its place from the report folder.
std::vector<Candidate> ReadCandidates(const fs::path& dir, const std::string& prefix, ReportLog& log,
                                      std::vector<std::string>& folders) {
  std::vector<Candidate> found;
  for (const std::string& name : ListFiles(dir, prefix, log, &folders)) {
    if (name == CaptionFileName) continue;
    Candidate c{name, prefix + name, {}, {}};
    Bytes head;
    std::string error;
    if (!ReadBytes(dir / name, head, error, HeadBytes)) {
      log.Refuse(c.shown, error);
      continue;
    }
    c.facts = ReadPhotoFacts(head);
    if (c.facts.format == PhotoFacts::Unknown) {
      log.Refuse(c.shown, NotJpegOrPng(c.facts));
      continue;
    }
    found.push_back(std::move(c));
  }
  return found;
}

// Moves the photos the caption file names from found to ordered, in its order, with their
// captions; a line naming no photo found is said. Each line is looked up by name, not by a
// walk through the folder, so a long file and a large folder meet in linear time.
void TakeCaptioned(const CaptionList& list, const std::string& prefix, std::vector<Candidate>& found,
                   std::vector<Candidate>& ordered, ReportLog& log) {
  for (const std::string& problem : list.problems)
    log.Say(std::string(prefix).append(CaptionFileName).append(", ").append(problem));
  std::unordered_map<std::string, size_t> byName;
  std::unordered_map<std::string, std::vector<size_t>> byLower;
  for (size_t i = 0; i < found.size(); ++i) {
    byName.emplace(found[i].name, i);
    byLower[Lower(found[i].name)].push_back(i);
  }
  std::vector<bool> taken(found.size(), false);
  constexpr size_t None = SIZE_MAX;
  for (const CaptionEntry& entry : list.entries) {
    const auto exact = byName.find(entry.file);
    size_t index = exact != byName.end() && !taken[exact->second] ? exact->second : None;
    if (index == None) {  // a name typed in another case, when only one file not yet placed fits
      if (const auto alike = byLower.find(Lower(entry.file)); alike != byLower.end()) {
        size_t fits = 0;
        for (size_t i : alike->second)
          if (!taken[i]) ++fits, index = i;
        if (fits != 1) index = None;
      }
    }
    if (index == None) {
      const bool placedAlready = exact != byName.end();
      log.Say(prefix + CaptionFileName + ", line " + std::to_string(entry.line) + ": " +
              (placedAlready ? entry.file + " is named a second time" : "no usable photo named " + entry.file));
      continue;
    }
    Candidate& c = found[index];
    if (entry.shortenedFrom > 0)
      log.Say(c.shown + ": its caption (" + CaptionFileName + ", line " + std::to_string(entry.line) + ") has " +
              std::to_string(entry.shortenedFrom) + " characters, more than the " +
              std::to_string(MaxCaptionCodePoints) + " a caption may have: shortened");
    c.caption = entry.text;
    taken[index] = true;
    ordered.push_back(std::move(c));
  }
  std::vector<Candidate> rest;
  for (size_t i = 0; i < found.size(); ++i)
    if (!taken[i]) rest.push_back(std::move(found[i]));
  found = std::move(rest);
}

}  // namespace

namespace {

// One folder of a picture folder's tree (relative: "" or "saturday/"): its photos in the
// caption file's order, then the rest by capture time, then each folder in it by name.
void ScanTree(const FolderWork& work, const std::string& relative, int depth, std::vector<Candidate>& ordered,
              ReportLog& log) {
  const std::string prefix = work.folder.folder + "/" + relative;
  const fs::path dir = work.dir / relative;
  std::vector<std::string> folders;
  std::vector<Candidate> found = ReadCandidates(dir, prefix, log, folders);

  const size_t first = ordered.size();
  const fs::path captionPath = dir / CaptionFileName;
  if (fs::exists(captionPath)) {
    std::string text, error;
    if (!ReadTextFile(captionPath, prefix + CaptionFileName, MaxCaptionFileBytes, text, error, log)) {
      log.Refuse(prefix + CaptionFileName, error + "; the photos follow their capture time");
    } else {
      const CaptionList list = ParseCaptions(text);
      if (!list.refused.empty())
        log.Refuse(prefix + CaptionFileName, list.refused + "; the photos follow their capture time");
      else
        TakeCaptioned(list, prefix, found, ordered, log);
    }
  }
  // The rest by capture time, then by name; photos without a time after those with one.
  std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    if (a.facts.taken.empty() != b.facts.taken.empty()) return b.facts.taken.empty();
    if (a.facts.taken != b.facts.taken) return a.facts.taken < b.facts.taken;
    return a.name < b.name;
  });
  if (ordered.size() > first && !found.empty())
    log.Say(prefix + ": " + std::to_string(found.size()) + (found.size() == 1 ? " photo" : " photos") +
            " not named in " + CaptionFileName + " follow the named ones, by capture time");
  for (Candidate& c : found) ordered.push_back(std::move(c));
  // Their names from the picture folder on.
  for (size_t i = first; i < ordered.size(); ++i) ordered[i].name = relative + ordered[i].name;

  for (const std::string& folder : folders) {
    if (depth + 1 > MaxPictureFolderDepth) {
      log.Say(std::string("ignored: ")
                  .append(prefix)
                  .append(folder)
                  .append("/ (folders more than ")
                  .append(std::to_string(MaxPictureFolderDepth))
                  .append(" deep are not read)"));
      continue;
    }
    ScanTree(work, relative + folder + "/", depth + 1, ordered, log);
  }
}

}  // namespace

void ScanFolder(FolderWork& work, ReportLog& log) {
  std::vector<Candidate> ordered;
  ScanTree(work, "", 0, ordered, log);
  work.candidates = std::move(ordered);
}
