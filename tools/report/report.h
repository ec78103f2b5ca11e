// The report builder: a folder of a party's own photos, music, sounds and texts made into
// data.tvx, with the demo content wherever the folder leaves a place empty.
//
//   FOLDER/photos/           the party photographs, JPEG or PNG
//   FOLDER/hidden/a|f|p|b/   the four hidden categories (their places: common/content_facts.h)
//   FOLDER/<any of those>/captions.txt   "file name: caption", one a line, in gallery order
//   FOLDER/music/            one tracker module: the song
//   FOLDER/sounds/           up to four WAV files: the unlock sounds, in name order
//   FOLDER/report/page01.txt ... results/compo01.txt ... instructions.txt, export.txt,
//   credits.txt              the texts, laid out as in the demo's content/ folder
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/content_facts.h"
#include "common/party_facts.h"
#include "common/picture_list.h"
#include "canvas/canvas.h"
#include "imaging/imaging.h"
#include "tools/content/encoders.h"
#include "tools/content/generate.h"

class Typesetter;
class ReportLog;
class TrovexArchive;

// ---- the folder's picture places ----------------------------------------------------------

// One picture folder and the rows of the gallery's table it fills, in table order.
struct PictureFolder {
  std::string folder;  // "photos", "hidden/a", ...
  int category;
  std::vector<int> rows;
};
// The five folders, derived from the picture table: photos/ for category 1, and for each
// hidden category hidden/ plus the first letter of its file names.
std::vector<PictureFolder> PictureFolders();

// ---- what a photo's first bytes say -------------------------------------------------------

struct PhotoFacts {
  enum Format { Unknown, Jpeg, Png } format = Unknown;
  int width = 0, height = 0;  // as stored, before the orientation; 0 when not found
  int orientation = 1;        // EXIF orientation 1 to 8
  std::string taken;          // EXIF DateTimeOriginal, "YYYY:MM:DD HH:MM:SS", or empty
  std::string otherFormat;    // for a known picture or video format we do not take: its name
};
// Reads the headers at the start of a file (the whole file, or its first part): the format,
// the size and the EXIF facts. Never reads outside the span.
PhotoFacts ReadPhotoFacts(std::span<const uint8_t> head);
// Reads orientation and DateTimeOriginal from an EXIF block (a TIFF header and its IFDs, as
// in a JPEG's APP1 after "Exif\0\0" or in a PNG's eXIf chunk) into facts.
void ReadExif(std::span<const uint8_t> tiff, PhotoFacts& facts);
// The photo's facts that its row of the picture list carries (its date, from the time it
// was taken when that is a valid one), set on the row.
void CarryListedFacts(const PhotoFacts& facts, ListedPicture& row);

// ---- caption files -----------------------------------------------------------------------

// A caption is at most this many characters (UTF-8 code points): a strip's few lines with
// room to spare, and what the program lays out at once without delay.
inline constexpr size_t MaxCaptionCodePoints = 1000;
// A caption file is refused whole beyond these: a party's photos with long captions stay
// well within them.
inline constexpr size_t MaxCaptionFileBytes = size_t{16} << 20;
inline constexpr int MaxCaptionLines = 100000;

struct CaptionEntry {
  std::string file;
  std::string text;  // may be empty: the line only gives the photo's place in the order
  int line;
  size_t shortenedFrom = 0;  // the caption's length in characters when it was shortened
};
struct CaptionList {
  std::vector<CaptionEntry> entries;
  std::vector<std::string> problems;  // "line 4: ..." for lines that say nothing usable
  std::string refused;                // why the whole file is not used (no entries then)
};
// "name: text" lines; blank lines and lines starting with '#' are skipped; a name alone
// places the photo without a caption. A byte-order mark and CR line ends are accepted.
// A caption longer than MaxCaptionCodePoints is shortened (ShortenCaption). Linear in the
// text's length.
CaptionList ParseCaptions(std::string_view text);
// UTF-8 code points: the bytes that do not continue a character.
size_t CodePoints(std::string_view text);
// The text as it is when it has at most maxCodePoints characters; otherwise cut between two
// characters (between two words when one ends in the second half) and ended with "…", at
// most maxCodePoints characters in all.
std::string ShortenCaption(std::string_view text, size_t maxCodePoints);

// ---- text files in any likely encoding ------------------------------------------------------

struct DecodedText {
  std::string text;      // UTF-8, without a byte-order mark
  std::string encoding;  // what it was read as when it was not UTF-8 ("Windows-1250"); else empty
  std::string refused;   // why it cannot be read as text (text is empty then)
};
// A text file's bytes as UTF-8. UTF-8 is taken as it is, its byte-order mark dropped; a
// UTF-16 file with its byte-order mark is converted. Any other file is read in the single-
// byte encoding whose decoding reads most like text of one language, among Windows-1252,
// Windows-1250, Windows-1251, KOI8-R, ISO-8859-2 and Latin-1 (a tie goes to the first):
//   - an encoding that leaves one of the bytes undefined is out;
//   - each letter beyond ASCII counts +1 when the language of the encoding that covers most
//     of them has it (French, German, Polish, Czech, Russian, ...), -1 when it has not;
//   - each odd thing counts -3: a control character, a C1 control, a spacing accent, a
//     box-drawing or mathematical sign, a sign between two letters, a word with a capital
//     after a small letter, a word mixing Latin and Cyrillic letters, and for the Latin
//     encodings a word of three letters or more without one ASCII letter (Cyrillic read as
//     Latin letters);
//   - more capitals than small letters among the letters beyond ASCII count half the
//     difference against it (a KOI8-R text read as Windows-1251, or the other way round).
// The file is refused, with the line of its first byte that is not UTF-8, when no encoding
// scores above zero. Linear in the text's length.
DecodedText DecodeText(std::string_view bytes);

// The most bytes a report, results or overlay text may have: hundreds of pages.
inline constexpr size_t MaxTextFileBytes = size_t{1} << 20;
// A text file of the report folder (at most limit bytes) as UTF-8: a file in another likely
// encoding is converted and said ("photos/captions.txt: read as Windows-1250, not UTF-8");
// false, with the reason for a person, when it cannot be read, is larger or is refused.
bool ReadTextFile(const std::filesystem::path& path, const std::string& shown, size_t limit, std::string& text,
                  std::string& error, ReportLog& log);

// ---- photo preparation -------------------------------------------------------------------

// The gallery shows a picture as wide as its one-to-one area unscaled, and fits any width
// other than that and the wide widths into the narrow area: a photo is made at the size
// of one of those two areas, so that it is shown one to one.
struct PhotoSize {
  int width, height;
};
inline constexpr PhotoSize LandscapeSize{facts::OneToOneArea.width(), facts::OneToOneArea.height()};
inline constexpr PhotoSize PortraitSize{facts::NarrowArea.width(), facts::NarrowArea.height()};
static_assert(facts::PictureAreaFor(PortraitSize.width).width() == PortraitSize.width,
              "a portrait photo's width must select the narrow area");
// Quality 92 with full-resolution chroma (4:4:4): no visible blocks or colour bleeding
// around the caption strip's text, at about 100 KB a photo.
inline constexpr int PhotoQuality = 92;

// How a photo of a given stored size and orientation becomes a gallery picture.
struct PhotoPlan {
  double fullWidth, fullHeight;  // the photo upright, at full size
  PhotoSize target;
  bool fitted;                                  // shown whole with dark bands (a panorama); otherwise cut to fill
  double cropX, cropY, cropWidth, cropHeight;   // the part shown, in upright full-size pixels
  int placeX, placeY, placeWidth, placeHeight;  // where it lands in the target
};
PhotoPlan PlanPhoto(int storedWidth, int storedHeight, int orientation);

// Pictures are the program's own (ptc::Image: 0x00RRGGBB words, top row first).
// The picture as it should be seen, for EXIF orientation 1 to 8 (any other value leaves
// it as it is, without a copy).
ptc::Image Orient(ptc::Image stored, int orientation);
// Lanczos-3 resampling of the area (x, y, w, h) of source to width x height; pixels
// outside the source repeat its edge.
ptc::Image Resample(const ptc::Image& source, double x, double y, double w, double h, int width, int height);
// The same resampling of a whole source to width x height, fed a row at a time from the
// top (as a decoder gives them): each output row is made as soon as the rows it reads are
// in, so only a few source rows are held, never the source. Push does not allocate.
class StreamResampler {
 public:
  // With a sink, each output row goes to it as it is made (valid during the call) and none is
  // kept: Take then gives nothing.
  using RowSink = void (*)(int y, const uint32_t* row, void* context);
  StreamResampler(int sourceWidth, int sourceHeight, int width, int height, RowSink sink = nullptr,
                  void* context = nullptr);
  ~StreamResampler();
  StreamResampler(const StreamResampler&) = delete;
  StreamResampler& operator=(const StreamResampler&) = delete;
  void Push(int sourceRow, const uint32_t* row);  // rows in order; sourceWidth words each
  bool Done() const;                              // every output row is made
  ptc::Image Take();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
// Unsharp mask with a 3x3 binomial blur: amount 0 changes nothing.
void Sharpen(ptc::Image& picture, double amount);

// The budgets that hold one photo's memory well under 300 MB whatever its header claims:
// the file read whole, and the picture decoded (a JPEG is reduced in the DCT until it fits;
// a PNG, which cannot be, is refused beyond it).
inline constexpr size_t MaxPhotoFileBytes = size_t{64} << 20;
inline constexpr size_t MaxDecodedPixels = size_t{16} << 20;

// A JPEG photo decoded at the size chooseEighths picks (given &orientation), within the
// budgets: the result's image is null when it is refused, and *error says why; libjpeg's
// first warning, when it had any, is added to *warnings.
JpegResult DecodeJpegPhoto(std::span<const uint8_t> file, int (*chooseEighths)(int, int, const void*),
                           const int& orientation, std::string* error, std::vector<std::string>* warnings);
// The same decoded at eighths/8, each row handed to rowSink as it comes (no picture is
// made): rowsDelivered is true when every row came and the photo is used.
JpegResult DecodeJpegPhotoRows(std::span<const uint8_t> file, const int& eighths,
                               void (*rowSink)(int y, const uint32_t* row, int width, void* context), void* context,
                               std::string* error, std::vector<std::string>* warnings);

// Where a photo was taken and with which camera, as its metadata says: the EXIF GPS IFD
// (or an XMP packet with a position), and a serial number outside the maker note (EXIF
// BodySerialNumber, LensSerialNumber, the DNG CameraSerialNumber, or in XMP).
struct PrivateTags {
  bool location = false, serial = false;
};
// Looks through a JPEG's segments before its first scan; with without, also gives the
// file without them: those EXIF entries taken out and their bytes blanked (every other
// offset as it was), such an XMP packet left out, the rest byte for byte.
PrivateTags FindPrivateTags(std::span<const uint8_t> jpeg, Bytes* without);

// Why a file that is neither JPEG nor PNG is not used, for a person.
inline std::string NotJpegOrPng(const PhotoFacts& facts) {
  return facts.otherFormat.empty() ? "not a JPEG or PNG picture"
                                   : facts.otherFormat + ", not JPEG or PNG: save it as JPEG to use it";
}

// A PNG photo as a picture, within MaxDecodedPixels (grey, palettes and 16 bits come out as
// 8-bit RGB; transparent parts on black), or null with *error saying why.
ImagePtr DecodePngPhoto(std::span<const uint8_t> file, std::string* error);

// What a photo is made into. FixedPlace: the fixed table's picture for one place, cut or
// fitted to its place's size (PlanPhoto), the caption strip drawn in. Listed: a listed
// gallery's two pictures, the gallery picture whole within ListedGalleryBox (no caption drawn
// in: the program draws it) and the large copy for the full view (FitFullView), upright and
// with its capture time.
enum class PhotoUse { FixedPlace, Listed };
struct PhotoRequest {
  std::string caption;         // FixedPlace: empty: no caption strip
  std::string note;            // FixedPlace: the small text at the strip's right end
  int quality = PhotoQuality;  // FixedPlace
  PhotoUse use = PhotoUse::FixedPlace;
};
// A listed gallery's photo: nothing to say but the use.
inline const PhotoRequest ListedRequest{{}, {}, PhotoQuality, PhotoUse::Listed};
struct PreparedPhoto {
  Bytes gallery;                // the gallery picture; empty when the photo could not be used
  Bytes fullView;               // Listed: the large copy; empty when fullViewIsFile
  bool fullViewIsFile = false;  // Listed: an upright JPEG within FullViewMaxSide is its own large copy
  PhotoSize gallerySize{0, 0}, fullViewSize{0, 0};  // Listed
  std::string error;                  // why, for a person
  std::vector<std::string> warnings;  // used, but with something to say
  bool damaged = false;               // used despite damage libjpeg warned of
  PhotoFacts facts;
  PhotoPlan plan{};       // FixedPlace: how it was cut or fitted
  int decodeEighths = 8;  // a JPEG decoded at decodeEighths/8 of its stored size
};
// One photo made into what the request asks, from one decode: a JPEG reduced in the DCT as
// far as the pictures to make allow (FixedPlace: 1/2, 1/4 or 1/8 while half again its place
// remains; Listed: the least eighths that cover the large copy, or the gallery picture when
// the file is its own large copy), or a PNG; turned upright, resampled, sharpened a little
// after a strong reduction and encoded. type draws a FixedPlace caption and may be null when
// there is none (or for Listed).
PreparedPhoto PreparePhoto(std::span<const uint8_t> file, const PhotoRequest& request, Typesetter* type);
// About the most memory PreparePhoto holds for a photo of these facts (from its header)
// and file size, so that the photos in flight are bounded by memory, not only by threads.
size_t PhotoMemory(PhotoUse use, const PhotoFacts& facts, uint64_t fileBytes);

// ---- music and sounds --------------------------------------------------------------------

struct SoundCheck {
  bool accepted = false;
  std::string reason;       // why not, for a person
  std::string description;  // what it is: "Impulse Tracker module, 3:12"
  std::string title, artist;  // a module's own, as it names them (UTF-8); empty when it does not
};
// Loads the bytes the way the program does (the sound room's song loader and WAV decoder,
// into the device's format) and says why a file is refused.
SoundCheck CheckModule(std::span<const uint8_t> file);
SoundCheck CheckWave(std::span<const uint8_t> file);

// ---- what the command says ------------------------------------------------------------------

// Messages, refusals and progress. Each finished photo is a line; on a terminal a bar
// (done of total, elapsed, remaining) stays below the lines, redrawn in place.
// Control characters and bytes that are not UTF-8 are printed (and kept in lines()) as \xNN.
// Every call may come from any thread.
class ReportLog {
 public:
  ReportLog(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}
  void Say(const std::string& line);
  void Refuse(const std::string& file, const std::string& reason);
  void StartProgress(int total);
  void AddToTotal(int more);
  void Done(const std::string& line);  // one photo finished (or refused)
  // One photo finished, its line said as "[position/total] line" once every photo before
  // it in gallery order (from position 1) has been; a refused one counts as refused.
  void DoneInOrder(int position, const std::string& line, bool refused = false);
  void EndProgress();

  int refused() const;
  std::vector<std::string> lines() const;  // everything said, without the bar

 private:
  void Print(const std::string& text);
  void DrawBar();

  std::FILE* out_;
  bool terminal_;
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
  int refused_ = 0;
  bool barShown_ = false;
  int done_ = 0, total_ = 0;
  int shown_ = 0;                       // photos said in order, from the first
  std::map<int, std::string> waiting_;  // lines of photos done before an earlier one
  double start_ = 0;
};

// ---- the whole run -------------------------------------------------------------------------

struct ReportOptions {
  std::string from;         // the report folder
  std::string archive;      // the data.tvx to write
  std::string demoContent;  // the demo's text sources (content/)
  std::string fontDir;
  int threads = 0;  // 0: one per core
  // The gallery as the fixed table of 78 places (captions drawn into the pictures, the
  // demo's pictures in the places left empty), for a program that reads no picture list.
  bool fixedTable = false;
  // With the picture list: the demo's pictures after the folder's own in every category
  // that has fewer photos than the fixed table has places.
  bool demoPictures = false;
  // A JPEG kept as its own large copy is kept whole, with whatever follows its image (a
  // motion photo's video); otherwise that is left out.
  bool originals = false;
  // A JPEG kept as its own large copy keeps its GPS position and serial numbers; otherwise
  // they are left out (the copies made anew never carry them).
  bool keepLocation = false;
  // The pictures as files in data/ beside the archive (BesideFolderName), the archive keeping
  // the rest; chosen on its own when the archive would otherwise reach archiveLimit.
  bool picturesBeside = false;
  int64_t archiveLimit = int64_t{1} << 31;  // the format's limit; a test sets a smaller one
  // The demo's own archive, drawn with these fonts: the demo's pictures a gallery shows are
  // taken from it as they are instead of drawn again (DemoFullViewPicture). Empty: drawn.
  std::string demoArchive;
};
struct ReportOutcome {
  bool written = false;  // the archive is in place
  int refused = 0;       // files named as unusable
};
// Checks and prepares everything, fills the gaps from the demo content, packs the archive
// beside the old one and moves it into place. Nothing is written over until the new archive
// is complete.
ReportOutcome MakeReport(const ReportOptions& options, ReportLog& log);
// The run's own work folder beside the archive (the staging files and the part archive of
// the process pid): each run writes only in its own.
inline constexpr std::string_view WorkFolderPrefix = ".qv-report-";
std::filesystem::path WorkFolderFor(const std::filesystem::path& archive, int pid);
// Removes, saying so (a line each), the work folders beside the archive of runs whose process
// is gone (a run killed with its watcher, a machine that stopped); a run still running keeps
// its own. MakeReport calls it before its own work begins.
void RemoveEndedRuns(const std::filesystem::path& archive, ReportLog& log);
// Runs `run` (MakeReport and what it says) in a child process and returns its exit status.
// When the run ends by a signal (SIGINT, SIGTERM or SIGHUP to this process or its group, a
// crash), the run's work folder is removed and this process ends by that signal.
int RunInterruptible(const ReportOptions& options, const std::function<int()>& run);

// ---- the run's steps -----------------------------------------------------------------------
// MakeReport (make_report.cpp) runs them in this order: the pictures, ordered (photo_order.cpp)
// and made on every core (pictures.cpp), then the song and the sounds (stage.cpp) and the
// texts (text_files.cpp), each written into the staging folder under the archive's names.

// The folder's files (files.cpp). ReadBytes reads at most `limit` bytes and says why it
// could not for a person; WriteBytes throws when it cannot write. ListFiles gives a folder's
// plain files by name without the clutter (IsClutter) a system or an editor leaves beside
// them, and names anything else it skips. JoinNames: "a.jpg, b.jpg and c.jpg".
bool ReadBytes(const std::filesystem::path& path, Bytes& bytes, std::string& error, size_t limit = SIZE_MAX);
void WriteBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);
bool IsClutter(const std::string& name);
// With folders, the folder's own folders are given there by name instead (links to folders
// are named and not followed).
std::vector<std::string> ListFiles(const std::filesystem::path& dir, const std::string& shown, ReportLog& log,
                                   std::vector<std::string>* folders = nullptr);
std::string JoinNames(const std::vector<std::string>& names);

// Where a JPEG's image ends, found from the file's first part as it grows (each Feed is given
// the same bytes and more), so that what a camera or phone appends after the image (a motion
// photo's video, a second picture) is never read: the markers are walked by their lengths
// and each scan's data to the marker that ends it, up to the EOI after the image.
class JpegEndFinder {
 public:
  enum State { More, Found, NotJpeg };  // NotJpeg: not a JPEG's structure (the file is taken whole)
  State Feed(std::span<const uint8_t> bytes);
  size_t end() const { return end_; }  // with Found: the image's bytes

 private:
  State state_ = More;
  size_t pos_ = 2;
  bool inScan_ = false;
  size_t end_ = 0;
};
// A photo read within MaxPhotoFileBytes. A JPEG is read up to the end of its image unless
// whole is asked for; *after is then how many bytes follow it in the file (0 for any other
// file). The error says why for a person, to follow the photo's name.
bool ReadPhotoFile(const std::filesystem::path& path, Bytes& bytes, std::string& error, bool whole, uint64_t* after);
// "1.2 GB", "640 KB": a file size for a person.
std::string SizeText(uint64_t bytes);

// A photo of a picture folder.
struct Candidate {
  std::string name;   // file name in its picture folder: "IMG_0001.jpg", "saturday/IMG_0001.jpg"
  std::string shown;  // "photos/IMG_0001.jpg"
  PhotoFacts facts;
  std::string caption;
};
struct FolderWork {
  PictureFolder folder;
  std::filesystem::path dir;
  std::vector<Candidate> candidates;  // in gallery order
  size_t next = 0;                    // first candidate not yet tried
};
// Reads a picture folder: its photos' headers, its caption file, and their order; then the
// same for each folder in it (to MaxPictureFolderDepth), by name, after its own photos.
inline constexpr int MaxPictureFolderDepth = 8;
void ScanFolder(FolderWork& work, ReportLog& log);

// A picture made in the work folder and the name it takes in data/.
struct BesideFile {
  std::filesystem::path finished;
  std::string name;
};

// What the steps share: where the folder and the work folders are, the archive names the
// folder supplied, and the summary's two lists of what came from where.
struct ReportStaging {
  std::filesystem::path from, staging, texts;
  std::set<std::string> supplied;
  std::vector<std::string> yours, fromDemo;
  // With the picture list: the list and every picture entry it names, in list order.
  std::vector<std::string> listed;
  int strayPhotos = 0;               // JPEG and PNG files in the report folder itself, outside photos/
  std::vector<std::string> damaged;  // photos used despite damage, in gallery order
  PartyFacts party;                  // the folder's party.txt, or the demo's
  bool partyGiven = false;           // party.txt is in the archive
  SoundCheck song;                   // the folder's song (accepted) and its file name
  std::string songFile;
  std::string credits;               // what the credits page was made from, for the summary
  std::vector<std::string> textFaces;  // the faces of the run-time text (fonts.cpp), in order
  // The report and results texts staged (PageText 1, 2, ... of each), by where each came
  // from ("report/page07.txt", "the demo's results/compo02.txt"), and the pages each made.
  std::vector<std::string> reportTexts, resultsTexts;
  PagePlan plan;
  std::vector<BesideFile> beside;    // with the pictures beside the archive: its files for data/
};
// The folder's party.txt read (its notes said), into run.party and the archive's own
// party.txt; without the file the demo's party stays and the archive has no such entry.
void StageParty(ReportStaging& run, ReportLog& log);
// The music line of the credits for the folder's song: its title and author when the
// module names them, its file name otherwise.
std::string SongCredit(const SoundCheck& song, const std::string& file);
// The pictures (pictures.cpp): every picture folder scanned, its photos made on every core
// (PreparePhoto) and said in gallery order, pass after pass. With --fixed-table each folder
// fills its places of the fixed table (a photo refused leaves its place to the next one in
// the next pass; the demo content fills what stays empty); otherwise every photo is in the
// picture list, with the demo's pictures in a category without a photo of its own, and a
// folder whose photos were all refused shows the demo's after all. False (said) when no
// picture folder holds a photo and neither the fixed table nor the demo's pictures were
// asked for.
bool StagePictures(ReportStaging& run, const ReportOptions& options, ReportLog& log);
void StageSong(ReportStaging& run, ReportLog& log);    // the first module by name
void StageSounds(ReportStaging& run, ReportLog& log);  // the first four WAVs by name
// The texts (text_files.cpp): each one the folder holds, and the demo's for the others,
// copied into the texts folder as UTF-8 (ReadTextFile). The report's texts are the
// folder's report/pageN.txt (page01.txt, page2.txt, ...): the demo's first six where the
// folder has no text of that number, then the folder's further ones in number order; the
// results' are results/compoN.txt the same way with three. False (said) when one cannot be
// copied.
bool StageTexts(ReportStaging& run, const ReportOptions& options, ReportLog& log);
// The summary's lines of how many pages each report and results text made.
std::vector<std::string> PageCountLines(const ReportStaging& run);

// ---- the faces of the run-time text (fonts.cpp) ------------------------------------------
// The program draws the picture list's captions, counters and dates itself, shaped, with
// faces the archive carries: "font1.ttf", "font2.ttf", ... (ptc::TextFaceEntryName), packed
// beside the list, in the order the program falls back through them. font1.ttf is DejaVu
// Sans, then come the fallback faces of the tools (tools/content/typeset.h) that draw a
// character of a caption or a date, each cut down to the characters it draws (DejaVu Sans
// also to printable ASCII, Latin-1 and "…"). An archive without them (the fixed table, the
// demo, archives made before) is drawn with the program's own glyphs.
struct TextFaceUse {
  struct File {
    std::string path;
    unsigned index;
    std::set<uint32_t> points;  // the characters it is to draw
  };
  std::vector<File> files;  // empty when DejaVu Sans is not in the font folder
  size_t missing = 0;       // characters no face has
};
// Which faces draw which characters of the texts, shaped as the program shapes them.
TextFaceUse ChooseTextFaces(const std::vector<std::string>& texts, const std::string& fontDir);
// Writes the faces for the staged picture list into the staging folder (run.textFaces);
// nothing without a list.
void StageTextFaces(ReportStaging& run, const ReportOptions& options, ReportLog& log);

// ---- a gallery of any size: the picture list --------------------------------------------
// Without --fixed-table the archive carries a picture list (common/picture_list.h): every
// photo of every picture folder, in the order ScanFolder gives, each as a gallery picture
// whole within the area for its width (no caption drawn in: the program draws it) and a
// large copy for the full view under the photo's own file name (full_view.cpp,
// entry_names.cpp, pictures.cpp).

// The full view's copy: the long side at most this, the photo's own size when smaller.
inline constexpr int FullViewMaxSide = 2560;
inline constexpr int FullViewJpegQuality = 90;

// The gallery picture's size for an upright photo of a listed gallery: whole within 512 wide
// and the band's height above the caption line (facts::ListedBandHeight), the aspect kept,
// so that a 4:3 photo is 512x384 and a narrower or portrait one is as tall as the band
// allows, never under the caption.
inline constexpr PhotoSize ListedGalleryBox{LandscapeSize.width, facts::ListedBandHeight};
PhotoSize FitGallery(int width, int height);
// The full view's size for an upright photo: the long side at most FullViewMaxSide.
PhotoSize FitFullView(int width, int height);
// The APP1 payload ("Exif\0\0" and a TIFF block) that holds only DateTimeOriginal, from
// "YYYY:MM:DD HH:MM:SS"; empty for any other text.
Bytes ExifWithCaptureTime(const std::string& taken);

// The demo's full-view picture of a row of the fixed table, as the demo's archive holds it
// (the bytes RenderFullViewPicture draws with the same fonts), or empty when that archive is
// not there, is a report made from a folder (it has a picture list), or lacks the entry.
// The archive object is the caller's, opened on first use (one a thread).
Bytes DemoFullViewPicture(const std::string& demoArchive, int row, std::unique_ptr<TrovexArchive>& open);

// The Listed use's steps (full_view.cpp), run by PreparePhoto. MakeListedStreamed makes an
// upright JPEG that gets a large copy of its own without holding a picture whole, and says
// false when that does not apply (then the photo is decoded whole); DecodeListedJpeg
// decodes at the eighths the two pictures need; MakeListedPictures makes both from the
// upright picture of a photo stored at that size.
bool MakeListedStreamed(std::span<const uint8_t> file, PreparedPhoto& photo);
JpegResult DecodeListedJpeg(std::span<const uint8_t> file, PreparedPhoto& photo);
void MakeListedPictures(ptc::Image upright, int storedWidth, int storedHeight, PreparedPhoto& photo);
size_t ListedPhotoMemory(const PhotoFacts& facts, uint64_t fileBytes);
// The memory the photos being made may hold at once: with the rest of a run, a party of
// any size stays within 300 MB.
inline constexpr size_t PhotosInFlightBytes = size_t{170} << 20;

// Archive names that are unique in any case: the name wanted, or the same with "-2", "-3"
// ... before its extension. Reserved names (the rest of the archive) are never given out.
class EntryNames {
 public:
  explicit EntryNames(const std::vector<std::string>& reserved = {});
  std::string Claim(const std::string& wanted);

 private:
  std::set<std::string> taken_;  // in lower case
};
// A photo's file name as the name of its large copy: a character no entry name may hold
// becomes '_', a name too long for a file system is shortened, and any extension but a
// JPEG one becomes ".jpg".
std::string FullViewEntryName(const std::string& file);
// The gallery picture's entry name beside its large copy's.
std::string GalleryEntryName(const std::string& fullView);
// The entry name of a photo's original file (--originals): "original-" and the photo's file
// name, its extension as it is ("original-IMG_0042.JPG", "original-saturday_IMG_1.png"), so
// that `tvx extract` gives it back where a person looks for it (originals.cpp).
std::string OriginalEntryName(const std::string& file);
// A PNG's eXIf chunk and XMP packets, which may say where it was taken or with which camera,
// found; with without, the file without those chunks (every other chunk byte for byte).
PrivateTags PngWithoutPrivateChunks(std::span<const uint8_t> png, Bytes* without);

// Whether the demo content is to make the file of this name: not when the folder supplied
// it, nor a picture the list leaves out, nor the large copy of a picture the folder gave.
bool WantedFromDemo(const ReportStaging& run, const std::string& name);
// The archive's files, in the order they are packed.
std::vector<ContentFile> PackedFiles(const ReportStaging& run);

// ---- pictures beside the archive (beside.cpp) -----------------------------------------------
// With --pictures-beside, or on its own when the archive would reach 2 GiB, a report is the
// archive (the start-up content, sounds, music, texts, fonts and the picture list) and its
// listed pictures as plain files in data/ beside it, where the program loads a name the
// archive lacks from:
//
//   data/IMG_0042-0123456789ab.jpg           the full view's copy
//   data/gallery-IMG_0042-0123456789ab.jpg   the gallery picture
//
// The name is the entry name's stem with every byte outside A-Z a-z 0-9 - _ . made '_' (a
// character of several bytes one '_', a leading '.' too), '-', the file's ContentTag, and its
// extension; "-2", "-3" ... follow the tag for a second file of the same name and bytes. Such
// names are valid on Windows and in a URL as they are, and every file is in data/ itself
// (no deeper folder). data/.qv-report.lock (empty) is the lock of the runs that change data/.
//
// A run puts its files in data/ (renamed from its work folder), syncs them, moves the archive
// into place, then removes the files no archive beside it names (RemoveUnnamedBeside), all
// under the lock: until the new archive is in place the old one and its files are whole (a
// name never holds other bytes than its tag says), and a run killed at any moment leaves
// either report whole and files the next run removes.
inline constexpr std::string_view BesideFolderName = "data";
inline constexpr std::string_view BesideLockName = ".qv-report.lock";
inline constexpr size_t BesideTagDigits = 12;
inline constexpr int BesideLockWaitMs = 10 * 60 * 1000;
// 12 lowercase hex digits of a 64-bit hash of the bytes.
std::string ContentTag(std::span<const uint8_t> bytes);
// The file name in data/ for the entry name and the tag of its bytes (above).
std::string BesideFileName(const std::string& entryName, const std::string& tag);
// Whether a name in data/ is one BesideFileName makes (one a run may remove when no
// archive names it); a person's own files there are never removed.
bool IsBesideFileName(std::string_view name);
std::filesystem::path BesideFolderFor(const std::filesystem::path& archive);
// BesideFile (above ReportStaging): a picture made in the work folder and its name in data/.
// The lock on a data/ folder (made when missing), held while the object lives.
class BesideLock {
 public:
  BesideLock() = default;
  ~BesideLock();
  BesideLock(const BesideLock&) = delete;
  BesideLock& operator=(const BesideLock&) = delete;
  // "" once held, or why not.
  std::string Take(const std::filesystem::path& data, int waitMs);

 private:
  int fd_ = -1;
};
// Removes from data/ the files of BesideFileName's form that no archive (*.tvx) in the
// archive's folder names in its picture list, saying how many (nothing when one of them
// cannot be read). The caller holds the lock. Returns the count removed.
int RemoveUnnamedBeside(const std::filesystem::path& archive, ReportLog& log);
// The run's last step: the files put in data/ and synced, the packed archive moved over
// the old one, the files no report names removed (when data/ is there, under its lock).
// False (said) when the old report stays.
bool PutBesideAndArchive(const std::vector<BesideFile>& files, const std::filesystem::path& packed,
                         const std::filesystem::path& archive, ReportLog& log);
