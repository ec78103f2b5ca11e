// The pictures: the photos of every picture folder in the order ScanFolder gives, made on
// every core (PreparePhoto) and written to the work folder as each is done (so memory
// follows the threads, not the number of photos), said in gallery order, pass after pass.
// With the picture list every photo is a picture, then named and listed; a category without
// a photo of its own shows the demo's pictures, drawn at full-view size and made like
// photos. With the fixed table each folder fills its places, and the demo content the rest.
#include <algorithm>
#include <numeric>
#include <optional>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "archive/archive.h"
#include "common/picture_list.h"
#include "sections/picture_table.h"
#include "tools/content/gallery.h"
#include "tools/content/typeset.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;

namespace {

// One picture, in gallery order.
struct Item {
  int category = 1;
  std::string shown;             // how the log names it
  std::string source;            // the photo's file name; empty for the demo's
  fs::path path;                 // the photo; empty for the demo's
  int demoRow = -1;              // the demo's picture of this row of the fixed table
  bool fromDemoArchive = false;  // that picture taken from the demo's archive, not drawn
  std::string caption;
  bool made = false;
  bool damaged = false;  // used despite damage
  PrivateTags tags;      // what its metadata says of place and camera
  size_t slot = 0;       // its files' place in the work folder
  bool fullViewIsFile = false;
  uint64_t after = 0;  // bytes after a JPEG's image, left out of the file kept as it is
  PhotoFacts madeFacts;                   // of the photo as it was made: what its list row carries
  PhotoFacts facts;                       // from its header, as the folder's scan read it
  bool hasOriginal = false;               // its original file is kept (--originals)
  bool originalStripped = false;          // ... without what says where it was taken
  std::string originalTag, originalNote;  // the original's ContentTag; why it is not kept
  PhotoSize originalSize{0, 0};           // an upright JPEG original with more pixels than the copy
  std::string galleryTag, fullViewTag;    // ContentTag of its two files
  uint64_t bytes = 0;                     // of its two files
  // The fixed table's: what made or refused it says after its pass.
  std::string error;
  std::vector<std::string> warnings;
};

// How a run makes its pictures: the use of its photos, and the fixed table's or the list's
// way of saying them.
struct Making {
  bool fixedTable;
  PhotoUse use() const { return fixedTable ? PhotoUse::FixedPlace : PhotoUse::Listed; }
};

std::string DemoName(int row) { return std::string(PictureNames[static_cast<size_t>(row)].name); }

std::string Size(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// The log line of a picture that was made.
std::string DescribeMade(const Item& item, const PreparedPhoto& p) {
  std::string text = item.shown + ": ";
  if (item.demoRow >= 0)
    return text + (item.fromDemoArchive ? "from the demo's archive, " : "drawn at ") +
           Size(p.fullViewSize.width, p.fullViewSize.height) + " for the full view, gallery " +
           Size(p.gallerySize.width, p.gallerySize.height);
  text += Size(p.facts.width, p.facts.height);
  if (p.facts.orientation != 1)
    text += ", turned upright (EXIF orientation " + std::to_string(p.facts.orientation) + ")";
  if (p.decodeEighths < 8) {
    const int common = std::gcd(p.decodeEighths, 8);
    text += ", decoded at " + std::to_string(p.decodeEighths / common) + "/" + std::to_string(8 / common);
  }
  text += ", gallery " + Size(p.gallerySize.width, p.gallerySize.height);
  if (!p.fullViewIsFile)
    text += ", full view " + Size(p.fullViewSize.width, p.fullViewSize.height);
  else if (item.after > 0)
    text += ", full view: the file as it is without the " + SizeText(item.after) + " after its picture";
  else
    text += ", full view: the file as it is";
  if (!item.caption.empty()) text += ", captioned";
  if (item.hasOriginal)
    text += item.originalStripped ? ", original kept without its GPS position and serial numbers" : ", original kept";
  else if (!item.originalNote.empty())
    text += ", original left out: " + item.originalNote;
  return text;
}

// "1999:08:14 23:41:05" -> "1999-08-14 23:41", the note beside a fixed-table caption.
std::string CaptureNote(const std::string& taken) {
  if (taken.size() != 19) return "";
  return taken.substr(0, 4) + "-" + taken.substr(5, 2) + "-" + taken.substr(8, 2) + " " + taken.substr(11, 5);
}

// The log line of a fixed-table picture that was made.
std::string DescribePlaced(const Item& item, const PreparedPhoto& p) {
  std::string text = item.shown + ": " + Size(item.facts.width, item.facts.height);
  if (item.facts.orientation != 1)
    text += ", turned upright (EXIF orientation " + std::to_string(item.facts.orientation) + ")";
  text += p.plan.fitted ? ", shown whole between bands in " : ", cut to fill ";
  text += Size(p.plan.target.width, p.plan.target.height);
  if (p.decodeEighths < 8) text += ", decoded at 1/" + std::to_string(8 / p.decodeEighths);
  if (!item.caption.empty()) text += ", captioned";
  return text;
}

// Where a picture's two files wait, by its place in the list, until they are named.
fs::path WorkFile(const fs::path& work, size_t index, const char* kind) {
  return work / (std::to_string(index) + kind + ".jpg");
}

// The photo's original file, whole, into the work folder beside its two pictures: without
// its position and serials unless --keep-location. One over the size a photo may have is
// left out (the photo itself is used), and the note says why.
void KeepOriginal(Item& item, const PreparedPhoto& photo, const fs::path& work, size_t i,
                  const ReportOptions& options) {
  Bytes original, without;
  uint64_t after = 0;
  if (!ReadPhotoFile(item.path, original, item.originalNote, true, &after)) return;
  Bytes* strip = options.keepLocation ? nullptr : &without;
  const PrivateTags tags = photo.facts.format == PhotoFacts::Jpeg ? FindPrivateTags(original, strip)
                                                                  : PngWithoutPrivateChunks(original, strip);
  item.tags.location |= tags.location;
  item.tags.serial |= tags.serial;
  item.originalStripped = strip && (tags.location || tags.serial);
  const Bytes& kept = item.originalStripped ? without : original;
  try {
    WriteBytes(WorkFile(work, i, "o"), kept);
  } catch (const std::exception& e) {
    throw std::runtime_error(item.shown + ": its original cannot be written: " + e.what());
  }
  item.hasOriginal = true;
  item.originalTag = ContentTag(kept);
  item.bytes += kept.size();
  // The full view zooms into an original that is stored upright and has more pixels.
  if (photo.facts.format == PhotoFacts::Jpeg && photo.facts.orientation == 1 && !photo.fullViewIsFile)
    item.originalSize = {photo.facts.width, photo.facts.height};
}

// The memory the pictures being made hold, bounded: a picture waits until what it needs fits
// beside the others' (one alone always goes, however large).
class MemoryGate {
 public:
  explicit MemoryGate(size_t budget) : budget_(budget) {}
  void Acquire(size_t bytes) {
    std::unique_lock<std::mutex> hold(lock_);
    freed_.wait(hold, [&] { return used_ == 0 || used_ + bytes <= budget_; });
    used_ += bytes;
  }
  void Release(size_t bytes) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      used_ -= bytes;
    }
    freed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable freed_;
  size_t budget_, used_ = 0;
};

// What a picture holds while it is made.
size_t ItemMemory(const Item& item, PhotoUse use, bool originals) {
  if (item.demoRow >= 0) return size_t{1440} * 1080 * 4 * 3;  // drawn or read at full-view size
  std::error_code ec;
  const uintmax_t size = fs::file_size(item.path, ec);
  return PhotoMemory(use, item.facts, ec ? MaxPhotoFileBytes : size) +
         (originals ? (ec ? MaxPhotoFileBytes : size) : 0);
}

// The items' pictures from `first` on made on every core; each item's line said in gallery
// order as its index + 1. The fixed table's refusals and warnings wait in the item for
// SayPass. What cannot be written stops the run.
void MakeItems(std::vector<Item>& items, size_t first, const fs::path& work, const Making& making,
               const ReportOptions& options, ReportLog& log) {
  const unsigned threads =
      options.threads > 0 ? static_cast<unsigned>(options.threads) : std::max(1u, std::thread::hardware_concurrency());
  std::atomic<size_t> next{first};
  std::atomic<bool> stopped{false}, noFonts{false};
  std::mutex failureLock;
  std::string failure;
  MemoryGate gate(PhotosInFlightBytes);
  const bool fixed = making.fixedTable;
  auto worker = [&] {
    std::unique_ptr<Typesetter> type;  // the fixed table's captions, the list's demo pictures
    if (fixed) {
      try {
        type = std::make_unique<Typesetter>(options.fontDir);
      } catch (const std::exception&) {
        noFonts = true;  // captions cannot be drawn; the photos still can
      }
    }
    std::unique_ptr<TrovexArchive> demo;
    const auto refuse = [&](Item& item, size_t i, const std::string& why) {
      if (fixed) {
        item.error = why;
        log.DoneInOrder(static_cast<int>(i + 1), item.shown + ": refused");
      } else {
        log.DoneInOrder(static_cast<int>(i + 1), "refused: " + item.shown + ": " + why, true);
      }
    };
    for (size_t i = next++; i < items.size() && !stopped; i = next++) {
      Item& item = items[i];
      const size_t memory = ItemMemory(item, making.use(), options.originals);
      gate.Acquire(memory);
      struct Held {
        MemoryGate& gate;
        size_t bytes;
        ~Held() { gate.Release(bytes); }
      } held{gate, memory};
      try {
        Bytes file;
        std::string error;
        if (item.demoRow >= 0) {
          // Taken from the demo's archive where it holds the picture, drawn otherwise.
          file = DemoFullViewPicture(options.demoArchive, item.demoRow, demo);
          item.fromDemoArchive = !file.empty();
          if (file.empty()) {
            if (!type) type = std::make_unique<Typesetter>(options.fontDir);
            file = RenderFullViewPicture(item.demoRow, *type);
          }
        } else if (!ReadPhotoFile(item.path, file, error, false, &item.after)) {
          refuse(item, i, error);
          continue;
        }
        PhotoRequest request;
        request.use = making.use();
        if (fixed) {
          request.caption = item.caption;
          request.note = CaptureNote(item.facts.taken);
        }
        PreparedPhoto photo = PreparePhoto(file, request, fixed ? type.get() : nullptr);
        if (fixed) {
          item.warnings = photo.warnings;
        } else {
          for (const std::string& warning : photo.warnings) log.Say(item.shown + ": " + warning);
        }
        if (!photo.error.empty()) {
          refuse(item, i, photo.error);
          continue;
        }
        item.slot = i;
        if (fixed) {
          try {
            WriteBytes(WorkFile(work, i, "g"), photo.gallery);
          } catch (const std::exception& e) {
            throw std::runtime_error(item.shown + ": its picture cannot be written: " + e.what());
          }
          item.made = true;
          item.damaged = photo.damaged;
          log.DoneInOrder(static_cast<int>(i + 1), DescribePlaced(item, photo));
          continue;
        }
        // The file kept as its own large copy, without its position and serials unless asked.
        Bytes without;
        const bool strip = photo.fullViewIsFile && !options.keepLocation;
        if (item.demoRow < 0 && photo.facts.format == PhotoFacts::Jpeg)
          item.tags = FindPrivateTags(file, strip ? &without : nullptr);
        const Bytes& kept = strip && (item.tags.location || item.tags.serial) ? without : file;
        const Bytes& fullView = photo.fullViewIsFile ? kept : photo.fullView;
        item.galleryTag = ContentTag(photo.gallery);
        item.fullViewTag = ContentTag(fullView);
        item.bytes = photo.gallery.size() + fullView.size();
        try {
          WriteBytes(WorkFile(work, i, "g"), photo.gallery);
          WriteBytes(WorkFile(work, i, "f"), fullView);
        } catch (const std::exception& e) {
          throw std::runtime_error(item.shown + ": its copies cannot be written: " + e.what());
        }
        if (options.originals && item.demoRow < 0) KeepOriginal(item, photo, work, i, options);
        item.made = true;
        item.damaged = photo.damaged;
        item.fullViewIsFile = photo.fullViewIsFile;
        item.madeFacts = photo.facts;
        log.DoneInOrder(static_cast<int>(i + 1), DescribeMade(item, photo));
      } catch (const std::bad_alloc&) {
        refuse(item, i, "too large for this machine's memory");
      } catch (const std::exception& e) {  // a file that cannot be written, fonts that do not open
        std::lock_guard<std::mutex> hold(failureLock);
        if (failure.empty()) failure = e.what();
        stopped = true;
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: the ones started share the work
    }
  }
  worker();
  for (auto& t : pool) t.join();
  if (stopped) throw std::runtime_error(failure);
  if (noFonts) log.Say("the fonts in " + options.fontDir + " do not open: captions are left out");
}

// The fixed table's pass said after it, in gallery order: each picture's warnings, and why
// one was refused.
void SayPass(const std::vector<Item>& items, size_t first, ReportLog& log) {
  for (size_t i = first; i < items.size(); ++i) {
    for (const std::string& warning : items[i].warnings) log.Say(items[i].shown + ": " + warning);
    if (!items[i].error.empty()) log.Refuse(items[i].shown, items[i].error);
  }
}

// A folder's next photos as items, at most `count`.
void AddPhotoItems(FolderWork& w, size_t count, std::vector<Item>& items) {
  for (; count > 0 && w.next < w.candidates.size(); --count) {
    Candidate& c = w.candidates[w.next++];
    Item item;
    item.category = w.folder.category;
    item.shown = c.shown;
    item.source = c.name;
    item.path = w.dir / c.name;
    item.caption = c.caption;
    item.facts = c.facts;
    items.push_back(std::move(item));
  }
}

// The demo's pictures of a folder's rows from the place `from` on.
void AddDemoItems(const PictureFolder& folder, size_t from, std::vector<Item>& items) {
  for (size_t k = from; k < folder.rows.size(); ++k) {
    Item item;
    item.category = folder.category;
    item.demoRow = folder.rows[k];
    item.shown = "the demo's " + DemoName(item.demoRow);
    // The demo's photographs have titles; the hidden pictures carry their label drawn in.
    if (folder.category == 1) item.caption = TitleOf(DemoName(item.demoRow));
    items.push_back(std::move(item));
  }
}

// Names the made pictures (the large copies first, so a photo keeps its own name before any
// gallery picture is named), moves them into the staging folder (or, beside, leaves them
// for data/ under names that carry their tags) and writes the list.
void NameAndList(const std::vector<Item>& items, const fs::path& work, ReportStaging& run, bool beside) {
  std::vector<std::string> reserved{std::string(PictureListName)};
  for (const ContentFile& f : ContentFiles())
    if (f.kind != ContentFile::Picture) reserved.push_back(f.name);
  EntryNames names(reserved);
  std::vector<ListedPicture> list;
  for (const Item& item : items) {
    if (!item.made) continue;
    ListedPicture picture;
    picture.category = item.category;
    const std::string own = FullViewEntryName(item.demoRow >= 0 ? DemoName(item.demoRow) : item.source);
    picture.fullView = names.Claim(beside ? BesideFileName(own, item.fullViewTag) : own);
    CarryListedFacts(item.madeFacts, picture);
    picture.source = item.source;
    picture.caption = item.caption;
    list.push_back(std::move(picture));
  }
  size_t k = 0;
  run.listed = {std::string(PictureListName)};
  for (const Item& item : items) {
    if (!item.made) continue;
    ListedPicture& picture = list[k++];
    if (item.hasOriginal) {
      const std::string own = OriginalEntryName(item.source);
      picture.original = names.Claim(beside ? BesideFileName(own, item.originalTag) : own);
      picture.originalWidth = item.originalSize.width;
      picture.originalHeight = item.originalSize.height;
      if (beside)
        run.beside.push_back({WorkFile(work, item.slot, "o"), picture.original});
      else
        fs::rename(WorkFile(work, item.slot, "o"), run.staging / picture.original);
    }
    if (beside) {
      const std::string own = FullViewEntryName(item.demoRow >= 0 ? DemoName(item.demoRow) : item.source);
      picture.picture = names.Claim(BesideFileName(GalleryEntryName(own), item.galleryTag));
      run.beside.push_back({WorkFile(work, item.slot, "g"), picture.picture});
      run.beside.push_back({WorkFile(work, item.slot, "f"), picture.fullView});
      continue;
    }
    picture.picture = names.Claim(GalleryEntryName(picture.fullView));
    fs::rename(WorkFile(work, item.slot, "g"), run.staging / picture.picture);
    fs::rename(WorkFile(work, item.slot, "f"), run.staging / picture.fullView);
    run.listed.push_back(picture.picture);
    run.listed.push_back(picture.fullView);
    if (!picture.original.empty()) run.listed.push_back(picture.original);
  }
  const std::string text = FormatPictureList(list);
  WriteBytes(run.staging / PictureListName, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// What the archive holds besides the pictures, at most: the demo's drawn artwork (some tens
// of megabytes) with room to spare, and the folder's music and sounds as large as they are.
uint64_t OtherContentAllowance(const ReportStaging& run) {
  uint64_t bytes = uint64_t{256} << 20;
  for (const char* folder : {"music", "sounds"}) {
    std::error_code ec;
    for (fs::directory_iterator it(run.from / folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code size;
      const uintmax_t n = it->is_regular_file(size) ? it->file_size(size) : 0;
      if (!size) bytes += n;
    }
  }
  return bytes;
}

// Whether the pictures go beside the archive: when asked, or when the archive would reach
// its limit with them in it (said, one line).
bool PicturesBeside(const std::vector<Item>& items, const ReportOptions& options, const ReportStaging& run,
                    ReportLog& log) {
  if (options.picturesBeside) return true;
  uint64_t pictures = 0;
  for (const Item& item : items)
    if (item.made) pictures += item.bytes + 2 * (kEntryHeaderSize + 256);  // a header and a name each
  if (pictures + OtherContentAllowance(run) < static_cast<uint64_t>(options.archiveLimit)) return false;
  log.Say("the pictures come to " + SizeText(pictures) + ", more than one archive holds (2 GiB): they are written as " +
          "files in " + std::string(BesideFolderName) + "/ beside the archive (as --pictures-beside does)");
  return true;
}

}  // namespace

Bytes DemoFullViewPicture(const std::string& demoArchive, int row, std::unique_ptr<TrovexArchive>& open) {
  if (demoArchive.empty()) return {};
  if (!open) {
    open = std::make_unique<TrovexArchive>();
    if (!open->OpenReadOnly(demoArchive.c_str())) return {};
  }
  if (!open->IsOpen() || open->FindEntry(std::string(PictureListName).c_str()) >= 0) return {};
  const GalleryPlan plan = PlanFullViewPicture(row);
  const int32_t index = open->FindEntry(plan.name.c_str());
  if (index < 0) return {};
  FileBuffer bytes(open->ReadEntryAt(index));
  if (!bytes) return {};
  const size_t size = open->GetEntries()->Get(index)->Realsize;
  return Bytes(bytes.get(), bytes.get() + size);
}

namespace {

// The fixed table's places filled, pass after pass: each folder's first photos for its
// places, then for each place a refused photo left the next photo, until every place is
// filled or the photos run out. The pictures go into the staging folder under the names
// of their rows; the demo content fills the rest.
void StageFixedTable(std::vector<FolderWork>& works, const fs::path& work, ReportStaging& run,
                     const ReportOptions& options, ReportLog& log) {
  const Making making{true};
  std::vector<Item> items;
  const auto madeIn = [&](const FolderWork& w) {
    size_t made = 0;
    for (const Item& item : items) made += item.made && item.category == w.folder.category;
    return made;
  };
  for (FolderWork& w : works) AddPhotoItems(w, w.folder.rows.size(), items);
  log.StartProgress(static_cast<int>(items.size()));
  for (size_t first = 0; first < items.size();) {
    MakeItems(items, first, work, making, options, log);
    SayPass(items, first, log);
    first = items.size();
    for (FolderWork& w : works) AddPhotoItems(w, w.folder.rows.size() - madeIn(w), items);
    if (items.size() > first) log.AddToTotal(static_cast<int>(items.size() - first));
  }
  log.EndProgress();

  for (FolderWork& w : works) {
    const size_t slots = w.folder.rows.size();
    for (const Item& item : items)
      if (item.made && item.damaged && item.category == w.folder.category) run.damaged.push_back(item.shown);
    size_t placed = 0;
    for (const Item& item : items) {
      if (!item.made || item.category != w.folder.category) continue;
      const std::string name(PictureNames[static_cast<size_t>(w.folder.rows[placed++])].name);
      fs::rename(WorkFile(work, item.slot, "g"), run.staging / name);
      run.supplied.insert(name);
    }
    std::vector<std::string> leftOut;
    for (size_t i = w.next; i < w.candidates.size(); ++i) leftOut.push_back(w.candidates[i].name);
    const std::string places = std::to_string(slots) + (slots == 1 ? " place" : " places");
    if (!leftOut.empty())
      log.Say(w.folder.folder + "/: more photos than its " + places + "; left out: " + JoinNames(leftOut));
    if (placed == 0) {
      run.fromDemo.push_back(w.folder.folder + "/ (" + std::to_string(slots) +
                             (slots == 1 ? " picture)" : " pictures)"));
    } else if (placed < slots) {
      run.yours.push_back(std::to_string(placed) + " in " + w.folder.folder + "/");
      run.fromDemo.push_back(w.folder.folder + "/ places " + std::to_string(placed + 1) + " to " +
                             std::to_string(slots));
    } else {
      run.yours.push_back(std::to_string(placed) + " in " + w.folder.folder + "/");
    }
  }
}

// The picture list: every photo, and the demo's pictures where a category has none of its
// own (or, with --demo-pictures, fewer than its places); named, listed, and kept in the
// archive or beside it.
bool StageList(std::vector<FolderWork>& works, const fs::path& work, ReportStaging& run, const ReportOptions& options,
               ReportLog& log) {
  const Making making{false};
  std::vector<Item> items;
  std::vector<size_t> demoFrom;  // per folder: the first place the demo's pictures take
  size_t photos = 0;             // of the folder's own, found
  for (FolderWork& w : works) {
    photos += w.candidates.size();
    AddPhotoItems(w, w.candidates.size(), items);
    const bool demo = w.candidates.empty() || (options.demoPictures && w.candidates.size() < w.folder.rows.size());
    demoFrom.push_back(demo ? w.candidates.size() : w.folder.rows.size());
    AddDemoItems(w.folder, demoFrom.back(), items);
  }
  // A folder without a photo of its own is a mistake more often than a wish for the demo's
  // pictures (photos left beside photos/ instead of in it, the wrong folder named): it ends
  // here unless the demo's pictures are asked for.
  if (photos == 0 && !options.demoPictures) {
    std::string where;
    for (const FolderWork& w : works) where += (where.empty() ? "" : ", ") + w.folder.folder + "/";
    if (run.strayPhotos > 0)
      log.Refuse(run.from.string(), std::to_string(run.strayPhotos) +
                                        (run.strayPhotos == 1 ? " photo lies" : " photos lie") +
                                        " in the folder itself, where none are read: put them in " +
                                        (run.from / "photos").string() + "/ (qv-report --help shows the layout)");
    else
      log.Refuse(run.from.string(), "no photo of its own in " + where +
                                        " (qv-report --help shows the layout; --demo-pictures makes a report "
                                        "with the demo's pictures)");
    return false;
  }

  log.StartProgress(static_cast<int>(items.size()));
  MakeItems(items, 0, work, making, options, log);
  // A folder whose photos were all refused shows the demo's pictures after all.
  std::vector<size_t> made(works.size(), 0);
  for (const Item& item : items) made[static_cast<size_t>(item.category - 1)] += item.made && item.demoRow < 0;
  const size_t more = items.size();
  for (size_t f = 0; f < works.size(); ++f) {
    if (made[f] > 0 || demoFrom[f] < works[f].folder.rows.size()) continue;
    log.Say(works[f].folder.folder + "/: none of its photos could be used; the demo's pictures are shown instead");
    demoFrom[f] = 0;
    AddDemoItems(works[f].folder, 0, items);
  }
  if (items.size() > more) {
    log.AddToTotal(static_cast<int>(items.size() - more));
    MakeItems(items, more, work, making, options, log);
    // The demo's pictures of a later pass go after the photos of their category.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.category < b.category; });
  }
  log.EndProgress();

  // What came from where, per folder.
  for (const FolderWork& w : works) {
    size_t own = 0, demo = 0;
    for (const Item& item : items)
      if (item.category == w.folder.category && item.made) (item.demoRow < 0 ? own : demo)++;
    const std::string name = w.folder.folder + "/";
    if (own > 0) run.yours.push_back(std::to_string(own) + " in " + name);
    if (demo > 0)
      run.fromDemo.push_back(own > 0 ? name + " places " + std::to_string(own + 1) + " to " + std::to_string(own + demo)
                                     : name + " (" + std::to_string(demo) + (demo == 1 ? " picture)" : " pictures)"));
  }
  int located = 0, serials = 0;
  for (const Item& item : items) {
    if (item.made && item.damaged) run.damaged.push_back(item.shown);
    located += item.made && item.tags.location;
    serials += item.made && item.tags.serial;
  }
  if (located > 0 || serials > 0) {
    auto count = [](int n) { return std::to_string(n) + (n == 1 ? " photo" : " photos"); };
    std::string which = located > 0 ? count(located) + " with a GPS position" : "";
    if (serials > 0) which += (which.empty() ? "" : " and ") + count(serials) + " with a camera serial number";
    log.Say(which + (options.keepLocation
                         ? ": kept in the photos kept as they are (--keep-location)"
                         : ": the archive's copies leave them out (--keep-location keeps them in the photos kept "
                           "as they are)"));
  }
  NameAndList(items, work, run, PicturesBeside(items, options, run, log));
  return true;
}

}  // namespace

bool StagePictures(ReportStaging& run, const ReportOptions& options, ReportLog& log) {
  std::vector<FolderWork> works;
  for (const PictureFolder& folder : PictureFolders()) {
    FolderWork w{folder, run.from / folder.folder, {}, 0};
    if (fs::is_directory(w.dir)) ScanFolder(w, log);
    works.push_back(std::move(w));
  }
  const fs::path work = run.staging.parent_path() / "pictures";
  fs::create_directories(work);
  if (options.fixedTable) {
    StageFixedTable(works, work, run, options, log);
    return true;
  }
  return StageList(works, work, run, options, log);
}

bool WantedFromDemo(const ReportStaging& run, const std::string& name) {
  if (run.supplied.contains(name)) return false;
  static const std::set<std::string> pictures = [] {
    std::set<std::string> names;
    for (const ContentFile& f : ContentFiles())
      if (f.kind == ContentFile::Picture) names.insert(f.name);
    return names;
  }();
  // With the list, the demo's pictures that are shown come as the list's own.
  if (!run.listed.empty()) return !pictures.contains(name);
  // A photo the folder gave has no large copy: the demo's would show another picture.
  if (name.starts_with(FixedTableFullViewPrefix) && run.supplied.contains(name.substr(FixedTableFullViewPrefix.size())))
    return false;
  return true;
}

std::vector<ContentFile> PackedFiles(const ReportStaging& run) {
  std::vector<ContentFile> files;
  if (run.partyGiven) files.push_back({std::string(PartyFileName), ContentFile::Artwork});  // compressed
  if (!run.listed.empty()) {
    files.push_back({run.listed.front(), ContentFile::Artwork});  // the list, compressed
    for (size_t i = 1; i < run.listed.size(); ++i) files.push_back({run.listed[i], ContentFile::Picture});
  }
  for (const ContentFile& f : ContentFiles(run.plan.counts())) {
    if (!run.listed.empty()) {
      if (f.kind != ContentFile::Picture) files.push_back(f);
      continue;
    }
    const bool copyOfOwnPhoto = f.name.starts_with(FixedTableFullViewPrefix) &&
                                run.supplied.contains(f.name.substr(FixedTableFullViewPrefix.size()));
    if (!copyOfOwnPhoto) files.push_back(f);
  }
  return files;
}
