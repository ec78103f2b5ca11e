// The photos made into gallery pictures on every core, batch after batch, until each
// picture folder's places are filled or its photos run out.
#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "tools/content/typeset.h"
#include "tools/report/report.h"

namespace {

// "1999:08:14 23:41:05" -> "1999-08-14 23:41", the note beside a caption.
std::string CaptureNote(const std::string& taken) {
  if (taken.size() != 19) return "";
  return taken.substr(0, 4) + "-" + taken.substr(5, 2) + "-" + taken.substr(8, 2) + " " + taken.substr(11, 5);
}

std::string Size(const PhotoFacts& f) { return std::to_string(f.width) + "x" + std::to_string(f.height); }

// The progress line of a photo that was made.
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

// One photo read whole and made into its picture; what went wrong lands in c.result.error.
void PrepareCandidate(const FolderWork& w, Candidate& c, Typesetter* type) {
  Bytes file;
  std::string error;
  uint64_t after = 0;  // the picture is made anew: what follows a JPEG's image is never needed
  if (!ReadPhotoFile(w.dir / c.name, file, error, false, &after)) {
    c.result.error = error;
    return;
  }
  PhotoRequest request;
  request.caption = c.caption;
  request.note = CaptureNote(c.facts.taken);
  try {
    c.result = PreparePhoto(file, request, type);
  } catch (const std::bad_alloc&) {
    c.result.error = "too large for this machine's memory";
  }
}

// The next photo of each folder for each of its places not yet filled.
std::vector<std::pair<FolderWork*, size_t>> NextBatch(std::vector<FolderWork>& works) {
  std::vector<std::pair<FolderWork*, size_t>> batch;
  for (FolderWork& w : works) {
    size_t missing = w.folder.rows.size() - w.placed.size();
    for (; missing > 0 && w.next < w.candidates.size(); --missing) batch.push_back({&w, w.next++});
  }
  return batch;
}

}  // namespace

void PreparePictures(std::vector<FolderWork>& works, const ReportOptions& options, ReportLog& log) {
  int total = 0;
  for (const FolderWork& w : works) total += static_cast<int>(std::min(w.folder.rows.size(), w.candidates.size()));
  log.StartProgress(total);
  const unsigned threads =
      options.threads > 0 ? static_cast<unsigned>(options.threads) : std::max(1u, std::thread::hardware_concurrency());
  bool firstBatch = true;
  int said = 0;  // photos of the earlier batches: the lines are numbered on from there
  while (true) {
    const std::vector<std::pair<FolderWork*, size_t>> batch = NextBatch(works);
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
        Candidate& c = batch[i].first->candidates[batch[i].second];
        PrepareCandidate(*batch[i].first, c, type.get());
        log.DoneInOrder(said + static_cast<int>(i) + 1,
                        c.result.error.empty() ? DescribePrepared(c) : c.shown + ": refused");
      }
    };
    std::vector<std::thread> pool;
    try {
      for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
    } catch (const std::system_error&) {
      // The system gives no more threads: the ones started share the work.
    }
    worker();
    for (auto& t : pool) t.join();
    said += static_cast<int>(batch.size());
    if (noFonts) log.Say("the fonts in " + options.fontDir + " do not open: captions are left out");

    for (const auto& [w, index] : batch) {
      const Candidate& c = w->candidates[index];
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
