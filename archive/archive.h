// The archive room: the content sources (the mounted archive with its directory fallback, a
// memory source; file loading that says why it failed) and the Trovex
// archive (format, directory, reading, maintenance), with the block coder's buffer-owning
// forms over the codec room (codec/codec.h).
//
// Its calls into the operating system sit behind one interface, file_ops.h, with a POSIX
// file (file_ops_posix.cpp) and a Windows file (file_ops_windows.cpp); the rest of the room
// and the tvx tool call only that.
//
// Every buffer and string this room hands out comes from malloc; the receiver releases it
// with free (FileBuffer does that for C++ callers). Inside the room ownership is RAII.
//
// Threads: loads from a ContentSource and the block coder may run on several threads at once. A TrovexArchive
// is used by one thread at a time; separate objects may be used on separate threads. The
// hooks that change the whole library (SetArchiveOutput, SetArchiveWriteBudget) are set
// while no other thread is inside it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "codec/codec.h"
#include "common/little_endian.h"

// A receiver of bytes piece by piece, in order. A false return stops the work.
using BlockSink = std::function<bool(const unsigned char* bytes, size_t size)>;

// ---- file loading -----------------------------------------------------------------------

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using FileBuffer = std::unique_ptr<unsigned char[], FreeDeleter>;
using CharBuffer = std::unique_ptr<char[], FreeDeleter>;
// A C stream that closes itself.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// A loaded file: a heap block holding exactly the file's bytes, and their count. The count
// never passes INT32_MAX, the largest size the loaded-file contract can state: a larger
// file or archive entry is not loaded at all.
struct LoadedFile {
  FileBuffer data;
  size_t size = 0;
  explicit operator bool() const { return data != nullptr; }
  std::span<const unsigned char> bytes() const { return {data.get(), size}; }
};

// Why a load gave no bytes. Missing: the name is nowhere. TooLarge: what was found is larger
// than the load's ceiling (nothing is allocated for it). Damaged: an archive entry whose bytes
// do not decode or do not check. Unreadable: a file that is there but cannot be read (no
// permission, an I/O error, not a regular file) or a fetch that failed.
enum class LoadFailure { None, Missing, TooLarge, Damaged, Unreadable };

// What a load gives: the bytes, or why not with where, as one phrase for a message after
// "error loading NAME: " ("damaged in data.tvx (entry 7)", "not in data.tvx nor data/",
// "data/sunrise.xm: Permission denied"). An archive entry's number counts from 0 in file
// order, as the archive's own messages count.
struct LoadResult {
  LoadedFile file;
  LoadFailure failure = LoadFailure::None;
  std::string reason;
  explicit operator bool() const { return static_cast<bool>(file); }
};

// Where the program's content comes from. Load gives the named file's bytes (at most maxSize
// of them, and never more than INT32_MAX) or why not. Loads may come from several threads at
// once; a source is not changed while it is loaded from.
class ContentSource {
 public:
  virtual ~ContentSource() = default;
  virtual LoadResult Load(std::string_view name, size_t maxSize) const = 0;
  LoadResult Load(std::string_view name) const { return Load(name, INT32_MAX); }
};

// Asked last, when set, for a name that the archive does not serve and the fallback directory
// has no file of (the web build: the page fetches data/NAME from its site). It returns the
// bytes, or nothing with *why set to Missing, TooLarge (more than maxSize) or Unreadable. It is
// called without the archive's lock held.
using FallbackSource = std::function<LoadedFile(const char* name, size_t maxSize, LoadFailure* why)>;

// The mounted archive with its fallback directory, and the optional fetch source after them.
// A name is looked up in the archive first; an entry that is too large or damaged still lets
// the directory (and the fetch source) serve the name, and when neither does, the entry's
// failure is the answer. A file in the directory that cannot be read is not asked for
// elsewhere; only a name that is nowhere on disk goes on to the fetch source.
class MountedSource final : public ContentSource {
 public:
  MountedSource();
  ~MountedSource() override;
  MountedSource(const MountedSource&) = delete;
  MountedSource& operator=(const MountedSource&) = delete;

  // Mounts the archive (created empty when missing) and remembers the fallback directory, a
  // plain prefix that carries its own trailing separator ("data/"). False with *why (when
  // given) saying why the archive cannot be mounted: absent and not creatable, unreadable,
  // not an archive, damaged, or a fallback directory's name longer than 1023 characters.
  bool Mount(const char* archivePath, const char* fallbackDirectory, std::string* why = nullptr);
  // Closes the archive and forgets the directory: every name is then missing ("nothing is
  // mounted"), as it is before the first mount.
  void Unmount();
  // Sets the fetch source (empty: none). Set it before loads begin.
  void SetFetch(FallbackSource fetch);

  using ContentSource::Load;
  LoadResult Load(std::string_view name, size_t maxSize) const override;

 private:
  struct Mounted;
  std::unique_ptr<Mounted> mounted_;
  FallbackSource fetch_;
};

// Content held in memory (name -> bytes), with names set to fail a given way: for tests of
// whatever loads, without the disk. Missing names say "not in " + label.
class InMemorySource final : public ContentSource {
 public:
  explicit InMemorySource(std::string label = "memory") : label_(std::move(label)) {}
  void Put(const std::string& name, std::span<const unsigned char> bytes);
  void Put(const std::string& name, std::string_view text);
  // The name fails with failure (Missing, TooLarge, Damaged or Unreadable) and reason, whatever
  // bytes it holds.
  void Fail(const std::string& name, LoadFailure failure, std::string reason);
  // Forgets the name's bytes and its failure.
  void Remove(const std::string& name);

  using ContentSource::Load;
  LoadResult Load(std::string_view name, size_t maxSize) const override;

 private:
  std::string label_;
  std::unordered_map<std::string, std::vector<unsigned char>> files_;
  std::unordered_map<std::string, std::pair<LoadFailure, std::string>> failures_;
};

// ---- the default source (tools, fuzzers, benchmarks) ----
// One process-wide MountedSource behind the plain functions below, for the code that loads
// without being handed a source (and the state structs' source before one is handed to
// them). The program loads nothing through it: its shell mounts a source of its own, takes
// over only the fetch source set here, and hands its source to what loads.
MountedSource& DefaultContentSource();

// Mounts the default source; why it failed goes to standard error ("PATH: why").
bool FileSystemInit(const char* archivePath, const char* fallbackDirectory);
// Loads from the default source: empty (null data) when the name cannot be loaded. Several
// threads may load at once (between FileSystemInit and FileSystemShutdown).
LoadedFile FileLoad(const char* name);
// The same with a ceiling on the bytes: an entry or file larger than maxSize is not read
// (nothing is allocated for it, and a zlib entry inflates into a block of its stated size,
// so a stream that would inflate further fails while inflating). When nothing is loaded,
// *failure (when given) says why.
LoadedFile FileLoad(const char* name, size_t maxSize, LoadFailure* failure);
// The same load at the C-style edge: a new heap block (release with free) and its length in
// *size, or null (*size is then untouched).
unsigned char* FileLoad(const char* name, int32_t* size);
// Unmounts the default source, so a fresh one can be mounted (tests; the process exit does
// the same by itself).
void FileSystemShutdown();
// Sets the default source's fetch source. The program's shell gives its own source the one
// set here, so a tool that runs the program can serve its names from the side.
void FileSystemSetFallbackSource(FallbackSource source);

// ---- format ------------------------------------------------------------------------------

constexpr int kArchiveHeaderSize = 64;
constexpr int kEntryHeaderSize = 64;
constexpr uint32_t kArchiveVersion = 0x10000;
constexpr char kArchiveMagic[8] = {'[', 'T', 'R', 'O', 'V', 'E', 'X', ']'};
// Positions are signed 32-bit values in the format: an archive stays below this size.
constexpr int64_t kArchiveSizeLimit = int64_t{1} << 31;
// Copy chunk for stored data and for moving entries on removal.
constexpr size_t kCopyChunk = 65536;

enum : uint32_t {
  MethodBlock = 1,
  MethodStored = 2,
  MethodZlib = 4,
};

struct TrovexDate {
  uint16_t Year = 0;  // the calendar year itself
  uint8_t Month = 0;  // 0 = January
  uint8_t Day = 0;    // 1 to 31
};

// Fills *date from the UTC calendar form of t.
void StampDate(std::time_t t, TrovexDate* date);

// Little-endian field access for the 64-byte headers: GetLE32 and PutLE32, from
// common/little_endian.h (included above).
// A TrovexDate as its 4 bytes: year (little-endian), month, day.
void PutDate(unsigned char* p, const TrovexDate& date);

// ---- entry list --------------------------------------------------------------------------

struct TrovexEntry {
  std::string Name;
  std::string Annotation;
  uint32_t Packedsize = 0;
  uint32_t Realsize = 0;
  int32_t Offset = 0;  // where the entry's 64-byte header starts
  TrovexDate Date;
  uint32_t Method = 0;
};

// The directory in file order. Capacity moves in steps of 8: it grows by 8 when full and
// shrinks by 8 once 8 places are free again (never below 8). The storage underneath grows
// geometrically, so appending n entries (opening an archive) costs O(n), not O(n^2 / 8).
//
// The list keeps an index of the names by their fold (FoldedName), so that finding a name,
// exactly or as a case-ignoring file system would, does not walk the list: an archive of n
// entries is filled in O(n), not O(n^2). A name is not changed through Get (the index would
// no longer know it); the Offset and the other fields may be.
class TrovexEntryList {
 public:
  TrovexEntryList();
  bool Append(const TrovexEntry& entry);
  bool RemoveAt(int32_t index);
  TrovexEntry* Get(int32_t index);
  const TrovexEntry* Get(int32_t index) const;
  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  // The first entry in file order whose name is exactly name, or -1.
  int32_t Find(std::string_view name) const;
  // The first entry in file order whose name folds equal to name (the same name included),
  // or -1.
  int32_t FindFolded(std::string_view name) const;

 private:
  std::vector<TrovexEntry> items_;
  std::unordered_multimap<std::string, int32_t> byFold_;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

// ---- archive object ----------------------------------------------------------------------

// Why the last Open failed: "not there" and "not ours" differ from "ours but damaged".
enum class OpenStatus { Ok, CannotOpen, NotTrovex, Damaged };

class TrovexArchive {
 public:
  TrovexArchive();
  ~TrovexArchive();
  TrovexArchive(const TrovexArchive&) = delete;
  TrovexArchive& operator=(const TrovexArchive&) = delete;

  // Opens for update, else read-only, else creates a new empty archive when no file exists.
  // A damaged directory is refused (OpenStatus::Damaged) and the archive stays closed.
  bool Open(const char* path);
  // Opens an existing archive file for reading only; never creates one.
  bool OpenReadOnly(const char* path);
  // Opens a memory image read-only (the bytes are copied); used to read without a file.
  bool OpenMemory(std::span<const unsigned char> image);
  bool Close();

  int32_t FindEntry(const char* name) const;
  // New malloc'd block of exactly Realsize bytes (at least one byte allocated), or null
  // when absent, unreadable, undecodable or when the decoded length differs from Realsize.
  unsigned char* ReadEntry(const char* name);
  unsigned char* ReadEntryAt(int32_t index);
  // The same Realsize bytes handed to sink piece by piece, in order: a block entry is decoded
  // through a small reused window instead of one block for the whole entry, the others come
  // in one piece. False (with the reason in LastError) for the faults ReadEntryAt refuses and
  // when the sink refuses a piece; a block stream found damaged part way through has handed
  // over the pieces before the fault by then, as a streaming decoder must.
  bool ReadEntryTo(int32_t index, const BlockSink& sink);
  // Realsize, or 0xFFFFFFFF (-1) when there is no such entry.
  uint32_t EntrySize(const char* name) const;
  bool WriteHeader();
  // Sets both header dates from t and rewrites the header (reproducible archives).
  bool SetDates(std::time_t t);

  bool IsOpen() const { return file_ != nullptr || memory_; }
  bool IsReadOnly() const { return readOnly_; }
  bool IsCreated() const { return created_; }
  const TrovexEntryList* GetEntries() const { return entries_.get(); }
  void SetMethod(int32_t method) { method_ = method; }
  int32_t GetMethod() const { return method_; }
  const unsigned char* Header() const { return header_; }
  const char* GetPath() const { return path_.empty() ? nullptr : path_.c_str(); }
  OpenStatus LastOpenStatus() const { return openStatus_; }
  // A short reason for the last failure of any operation ("" when none was recorded).
  const char* LastError() const { return error_.c_str(); }

  // ---- maintenance (the archive must be open for update) ----
  // Every change holds the archive's exclusive lock from start to end: a second writer, in
  // this process or another, waits up to the lock wait (SetArchiveLockWait) and then fails
  // with "archive is in use by another process". Readers take no lock. Under the lock the
  // directory is read again whenever the file is not the one this object last changed or
  // read (its identity, length, write and change times, and header), so a change made by
  // another writer since Open is seen, never lost; and a run of changes by one object reads
  // it once, not once per change.
  //
  // Each change commits at one point, so that after a kill, crash or power cut the archive
  // holds the old or the new set of entries, byte for byte:
  //  - an addition appends the entry, syncs it, and commits by rewriting the header's count;
  //    bytes after the last committed entry are an unfinished addition: reading ignores them
  //    and the next change cuts them off;
  //  - a removal writes the new archive beside the old one, syncs it, renames it into place
  //    and syncs the folder. The object then reads the new file.
  // Each returns false and leaves file, header and directory as they were when it refuses
  // or fails, with the reason (and the system's text for an I/O error) in LastError.
  // Removal writes "Offset: 0x%08x", "Filesize: %i" and "fh.Entrysize: %i" lines to the
  // archive output.
  // AddFile: refuses a name the archive holds already ("an entry of that name exists"), and a
  // name that folds equal to an entry's (FoldedName: "Photo.JPG" beside "photo.jpg"), with
  // both names in the reason (CaseClash); an archive that holds such a pair already is read
  // as it is. Method 1, 2 or 4; with retry, a compressed entry that came out larger than the
  // file is stored instead (Method itself is kept), or stays compressed when it cannot be
  // removed again. Refuses additions reaching 2 GiB, a path that is not a regular file and
  // the archive itself (by device and inode, whatever the name). The file is read, packed
  // and written in pieces; one that changes while it is read (grows, shrinks, or is written
  // to in place, as its length and its write and change times tell) is refused with "the
  // file changed while it was read", and the archive stays as it was.
  bool AddFile(const char* path, const char* annotation, bool retry);
  bool RemoveEntry(const char* name);
  // The index is the one in GetEntries; when another writer changed the archive since, so
  // that the index names another entry, the removal is refused.
  bool RemoveEntryAt(int32_t index);
  // Bytes after the last committed entry (an addition that did not finish), 0 when none.
  int64_t UnfinishedBytes();
  // Cuts those bytes off under the lock (the next change would do the same).
  bool DiscardUnfinished();
  // Writes the entry to directory + name. Refuses names that could leave the directory, and
  // never writes over the archive itself (a target that is the archive's file, by device and
  // inode or volume and file index, under whatever name or link). The file is written beside
  // and renamed into place: a link already at that name is replaced by the file, never
  // written through, and a failed extraction leaves what was there as it was. With
  // ExistingFile::Keep anything already at the name stays and the extraction fails with
  // kTargetExists as its reason (the check and the rename are one step).
  enum class ExistingFile { Replace, Keep };
  static constexpr const char* kTargetExists = "a file of that name is already there";
  bool ExtractEntry(const char* name, const char* directory, ExistingFile existing = ExistingFile::Replace);

 private:
  bool OpenStream(std::FILE* file, const char* path);
  bool LoadHeaderAndDirectory();
  bool Fail(const char* reason);
  // Records an errno for the next FailWith, which adds its text to the reason.
  bool FailIo(int error);
  bool FailWith(const char* what);
  bool FailWith(const char* what, int error);
  bool FailOpen(OpenStatus status, const std::string& reason);
  // The change lock, taken once per outermost change (see maintenance above).
  bool BeginChange();
  void EndChange();
  // True when the file is still the version the last change left (see knownValid_).
  bool UnchangedSinceKnown();
  class ChangeScope;
  // One addition's steps (maintenance_add.cpp).
  class Addition;
  bool AddLocked(const char* path, const char* annotation, uint32_t method, bool retry);
  bool RemoveLocked(int32_t index);
  int64_t SourceSize();
  size_t ReadAt(int64_t position, void* destination, size_t count);
  bool WriteAt(int64_t position, const void* source, size_t count);
  bool Flush();
  bool Truncate(int64_t length);
  // Reads the block entry whose data starts at `data` and decodes it into *whole, or in
  // steps through sink when there is one.
  bool ReadBlockEntry(const TrovexEntry& entry, int64_t data, const BlockSink* sink, FileBuffer* whole);
  // Bytes of the source, read-only: a part of the memory image, a mapping of the file, or
  // else a copy read into the heap.
  class View {
   public:
    View() = default;
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    ~View();
    const unsigned char* data() const { return data_; }

   private:
    friend class TrovexArchive;
    const unsigned char* data_ = nullptr;
    void* mapping_ = nullptr;
    size_t mappingSize_ = 0;
    FileBuffer copy_;
  };
  // The count bytes at position, mapped where the file allows it: streaming a large entry
  // then neither copies its bytes nor has the kernel clear a buffer for them first. False
  // when they are not all there.
  bool ViewAt(int64_t position, size_t count, View* view);

  std::unique_ptr<TrovexEntryList> entries_;
  int32_t method_ = MethodZlib;
  std::string path_;
  std::FILE* file_ = nullptr;
  bool memory_ = false;
  std::vector<unsigned char> image_;
  bool created_ = false;
  bool readOnly_ = false;
  int64_t directoryEnd_ = 0;  // where the walk of the entries ends
  unsigned char header_[kArchiveHeaderSize] = {};
  OpenStatus openStatus_ = OpenStatus::Ok;
  std::string error_;
  int ioError_ = 0;
  int changeDepth_ = 0;
  // The archive file as the last change left it (its length and its write and change times):
  // while the file is still that version, the next change need not read the directory again.
  bool knownValid_ = false;
  int64_t knownSize_ = 0;
  int64_t knownModifiedNs_ = 0;
  int64_t knownChangedNs_ = 0;
};

// The archive's diagnostic dump: count bytes of buffer to the archive output, as they are.
void DumpBytes(const unsigned char* buffer, size_t count);

// Test hook for the roll-back paths: the first write that would pass `bytes` bytes written
// fails (negative: no limit, the default), and with failCuts the next cut fails. Each
// failure happens once; the roll-back that follows writes normally.
void SetArchiveWriteBudget(int64_t bytes, bool failCuts = false);
// Test hook for crashes: the process ends at once (_exit with status 86) when the count of
// bytes written plus syncs, renames and cuts made reaches `units` (negative: never, the
// default). A write of more than 512 bytes may end part way, as a torn write does. Returns
// the units the previous point had left, so that a run with a far point measures a change.
int64_t SetArchiveCrashPoint(int64_t units);
// How long a change waits for another writer's lock before it fails (default 30 s).
void SetArchiveLockWait(int milliseconds);
// Test hook for files that change while they are added: called after each piece of the file
// is read, with the count of its bytes read so far (an empty function: none, the default).
void SetArchiveAddPieceHook(std::function<void(uint64_t taken)> hook);

// ---- block coder ---------------------------------------------------------------------------

// The coder itself is its own room (codec/codec.h): pure functions over spans. Here are the
// forms the archive and the tools use, which own their buffers and write the encoder's
// progress dots and "Aiee\n" (a string reached the slot limit) to the archive output.
// Encodes input (at most UINT32_MAX bytes) into out with this thread's encoder; returns the
// stream's length, or 0 when out is smaller than BlockEncodeBound(input.size()).
size_t BlockEncodeInto(std::span<const unsigned char> input, std::span<unsigned char> out);
// The same with malloc'd blocks (large ones advised for huge pages, see AllocateLargeBlock).
unsigned char* BlockEncode(const unsigned char* input, uint32_t length, uint32_t* streamLength);
// Null for a stream that is not a well-formed block stream (signature, codes, length).
unsigned char* BlockDecode(const unsigned char* stream, size_t streamLength, uint32_t* length);
// The same coders for tools that write the output to a file: `sink` receives the stream (or
// the decoded bytes) piece by piece, in order, from a small block that is reused, instead of
// one block for the whole output. A false from the sink stops the coding. BlockDecodeTo
// returns false for a stream that is not well-formed, possibly after handing over the pieces
// before the fault, as a streaming decoder must.
bool BlockEncodeTo(const unsigned char* input, uint32_t length, const BlockSink& sink);
bool BlockDecodeTo(const unsigned char* stream, size_t streamLength, const BlockSink& sink);

// A malloc'd block (release with free) for a large buffer that is written once from the
// start: from 2 MiB on it is aligned to 2 MiB and advised for huge pages, so that where the
// system allows, its first writes take a few hundred times fewer page faults. At least one
// byte is allocated, so the result is null only when memory ran out.
unsigned char* AllocateLargeBlock(size_t size);

// ---- output ------------------------------------------------------------------------------

// The text the library writes for the user goes to one sink: the block encoder's progress
// dots and "Aiee\n", the removal lines "Offset: ...", "Filesize: ..." and "fh.Entrysize: ..."
// and DumpBytes. The default sink writes to standard output and flushes it. A program, a tool
// or a test that wants the text elsewhere (or nowhere) sets its own.
using ArchiveOutput = std::function<void(std::string_view text)>;
// Makes `output` the sink (an empty function restores the default) and returns the previous
// one. Set it while no other thread is inside the library; the sink itself is called from
// whichever thread writes, so a sink shared by threads that encode at once must be safe for that.
ArchiveOutput SetArchiveOutput(ArchiveOutput output);
// Hands text to the sink.
void WriteArchiveOutput(std::string_view text);

// ---- files written beside and renamed into place ---------------------------------------

// Replaces the file at target whole, or not at all: the bytes go to a new file beside it
// (created exclusively, so no link there is written through), which is synced, renamed over
// target, and the folder synced. `write` fills the new file through its descriptor and
// returns 0 or an errno. Returns "" or the reason (the system's text) it failed; target is
// then as it was and nothing is left beside it.
std::string ReplaceFileWith(const std::string& target, const std::function<int(int fd)>& write);
// The same with the bytes in memory.
std::string ReplaceFileWith(const std::string& target, std::span<const unsigned char> bytes);
// Puts a file already written beside target (in the same folder) in its place the same way:
// synced, renamed over target, the folder synced. "" or the reason.
std::string MoveFileIntoPlace(const std::string& finished, const std::string& target);

// ---- paths -------------------------------------------------------------------------------

// Every '\\' and '/' replaced; the part after the last '/'; the part up to and including
// the last '/' (empty when there is none). The views point into path.
std::string WithSeparators(std::string_view path, char replacement);
std::string_view BaseNameOf(std::string_view path);
std::string_view DirectoryPartOf(std::string_view path);
// The same three at the C-style edge: malloc'd strings (null when memory runs out).
char* ConvertSeparators(const char* path, char replacement);
char* BaseName(const char* path);
char* DirectoryPart(const char* path);

// ---- the entry-name rule -----------------------------------------------------------------

// An entry's name is a name that may become a file in any folder it is extracted to and be
// named on a line of a list file (tab-separated, one entry to a line): 1 to 229 bytes, not
// "." or "..", with no separator ('/' or '\\'), no control character (a byte below 0x20:
// tab and line ends among them) and no DEL (0x7F).
// Every other byte may be in it, UTF-8 as it is. Adding refuses a file whose name breaks
// the rule and extracting an entry whose name does (an archive holding one still opens,
// lists and reads it); a picture list naming one is refused, and qv-report makes its names
// to the rule.
// The 255 bytes a file system's name holds, less the 26 that the name of the file an entry
// is written to beside its place adds while it is extracted (".new-", a process id, '-' and
// a serial number, see ReplaceFileWith).
inline constexpr size_t kEntryNameMaxBytes = 255 - 26;
enum class EntryNameFault { None, NotAFileName, ControlCharacter, TooLong };
// True for a byte a name may hold.
constexpr bool IsEntryNameByte(unsigned char c) { return c >= 0x20 && c != 0x7F && c != '/' && c != '\\'; }
// What breaks the rule (a name that is no file name before a control character before the
// length), or None.
constexpr EntryNameFault EntryNameFaultOf(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return EntryNameFault::NotAFileName;
  bool control = false;
  for (const char c : name) {
    if (c == '/' || c == '\\') return EntryNameFault::NotAFileName;
    control = control || !IsEntryNameByte(static_cast<unsigned char>(c));
  }
  if (control) return EntryNameFault::ControlCharacter;
  return name.size() > kEntryNameMaxBytes ? EntryNameFault::TooLong : EntryNameFault::None;
}
constexpr bool IsSafeEntryName(std::string_view name) { return EntryNameFaultOf(name) == EntryNameFault::None; }
// The same at the C-style edge (false for null).
bool IsSafeEntryName(const char* name);

// ---- names -------------------------------------------------------------------------------

// The name under Unicode simple case folding (every well-formed UTF-8 character mapped to
// its one-character fold; bytes that are not part of a character kept as they are), from a
// table in the library: the same answer under any locale and on any system. Two names with
// the same fold are one file where a file system ignores case (NTFS, APFS by default, FAT):
// "Photo.JPG" and "photo.jpg", "Ä.jpg" and "ä.jpg", "ΣΟΦΊΑ" and "σοφία".
std::string FoldedName(std::string_view name);
bool NamesFoldEqual(std::string_view a, std::string_view b);
// The text fit for a terminal: every C0 control, DEL, C1 control (as both of its UTF-8 bytes)
// and byte that is not part of well-formed UTF-8 written as \xHH (lowercase hex); printable
// characters (accents, Cyrillic, CJK) as they are. Its output is its own fixed point, so text
// escaped twice reads the same. Every name a tool shows goes through it.
std::string PrintableName(std::string_view text);
// The reason an addition of name is refused when the archive (or the same call) holds other,
// which folds equal to it: both names, printable.
std::string CaseClash(std::string_view name, std::string_view other);
