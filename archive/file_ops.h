// The archive room's calls into the operating system beyond ISO C and C++: descriptors,
// positioned reads and writes, mapped views, locks, syncs, files written beside their target
// and renamed into place, and the fault hooks that tests use to fail or end a change at a
// chosen byte. The rest of the room and the tvx tool call only these. Each system has its
// forms in a file of its own (file_ops_posix.cpp, file_ops_windows.cpp); what they share is
// in file_ops.cpp, over the few primitives of file_ops_system.h.
//
// Errors are errno values (0 for success) or, where a caller shows them, strerror text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace fileops {

// ---- descriptors and streams -------------------------------------------------------------

// The descriptor beneath an open stream.
int DescriptorOf(std::FILE* file);
// A stream for reading and writing over an open descriptor, which it then owns; null when
// none can be made (the descriptor stays open).
std::FILE* StreamOn(int fd);
void Close(int fd);
// Removes the file (never a folder) at path, if it can.
void RemoveFile(const std::string& path);

// Opens path for reading, not handed to child processes, without waiting: a named pipe
// without a writer opens at once, and a terminal never becomes the controlling one. The
// descriptor, or -1 with errno set.
int OpenWithoutWaiting(const std::string& path);
// Opens path for reading and writing, not handed to child processes; when create, a file
// is made there (permissions as the umask leaves them) if none is. The descriptor, or -1
// with errno set.
int OpenForWriting(const std::string& path, bool create);

// Reads up to count bytes at position: how many arrived (0 at the end), or -1 with errno
// set. An interrupted read is taken up again. (On Windows the descriptor's own position
// moves too; nothing in the room reads or writes by it.)
int64_t ReadAt(int fd, int64_t position, void* bytes, size_t count);

// ---- what is at a name -------------------------------------------------------------------

enum class FileKind { Regular, Folder, Pipe, Socket, Device, Other };
// 0 or an errno. KindAt follows links; nothing at path is ENOENT.
int KindOf(int fd, FileKind* kind);
int KindAt(const std::string& path, FileKind* kind);
// 0 when this process may read the file at path, else an errno.
int CanRead(const std::string& path);
// The file's length, or -1.
int64_t SizeOf(int fd);

// ---- memory ------------------------------------------------------------------------------

// A read-only view of count bytes of a file at position: data points at the first, base
// and length are what Unmap lets go of.
struct MappedRange {
  void* base = nullptr;
  size_t length = 0;
  const unsigned char* data = nullptr;
};
// False where the file or the system maps no view (the caller then reads a copy).
bool MapForReading(int fd, int64_t position, size_t count, MappedRange* view);
void Unmap(const MappedRange& view);

// A block of size bytes (at least one) that std::free releases; a large one is aligned and
// advised for huge pages where the system has them. Null when there is no memory.
void* AllocateLarge(size_t size);

// ---- locks -------------------------------------------------------------------------------

// Takes the exclusive change lock on an open file, waiting at most waitMs milliseconds for
// another process to let go. Readers take no lock and are never held up. Returns 0,
// EWOULDBLOCK when the wait ran out, or another errno.
int LockExclusive(int fd, int waitMs);
void Unlock(int fd);

// ---- identity ----------------------------------------------------------------------------

// True when both name the same file (device and inode), whatever the names or links.
bool SameFile(int fd, int otherFd);
bool SameFile(int fd, const std::string& path);

// ---- opening the archive -----------------------------------------------------------------

// How OpenArchiveFile opens: an existing file for reading and writing, or for reading only,
// or a new file made exclusively (never through a link standing at its name).
enum class OpenMode { Update, Read, CreateNew };
// The archive file as a stream, not handed to child processes, and open in a way that lets
// a change rename a new archive over it (on Windows a file open without leave to be deleted
// cannot be replaced). Null with errno set when it cannot be opened.
std::FILE* OpenArchiveFile(const std::string& path, OpenMode mode);

// ---- reading -----------------------------------------------------------------------------

// Opens a regular file for reading. A FIFO, device or socket is never opened in a way that
// could wait for a writer, and a directory is refused by name. Returns the descriptor, or -1
// with *reason set.
int OpenRegularForReading(const std::string& path, std::string* reason);

// What tells one version of a file's contents from another without reading them: its length
// and the times of its last write and last change, to the nanosecond where the system keeps
// them. A write changes at least one of them (within the file system's clock step).
struct FileVersion {
  int64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FileVersion&) const = default;
};
// 0 or an errno.
int VersionOf(int fd, FileVersion* version);

// ---- durability --------------------------------------------------------------------------

int SyncFile(int fd);
// Syncs the folder that holds path, so that a rename or creation in it survives a power cut.
int SyncFolderOf(const std::string& path);
int Truncate(int fd, int64_t length);
// Copies count bytes at `from` in one file to `to` in another (the kernel copies where it
// can). Returns 0 or an errno; a source that ends early is EIO.
int CopyRange(int in, int64_t from, int out, int64_t to, int64_t count);
// Writes count bytes at position. Returns 0 or an errno.
int WriteFully(int fd, int64_t position, const void* bytes, size_t count);

// ---- writing beside and renaming ---------------------------------------------------------

// A new file beside `target`, created exclusively (never through a link standing at its
// name), that replaces target only at Commit: the bytes are synced, the file renamed over
// target and the folder synced. Dropped without a commit, the file is removed again and
// target is as it was.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // 0 or an errno. The new file has the default permissions (as the umask leaves them).
  int Create(const std::string& target);
  // The same, for a file that takes the place of the open file `like`: its permissions are
  // kept exactly, and its owner and group where the system lets this process give them.
  int CreateLike(const std::string& target, int like);
  int fd() const { return fd_; }
  // Syncs, renames into place and syncs the folder. 0 or an errno; on failure the new file is
  // removed and target is untouched.
  int Commit();
  // The same, except that the file takes target's name only while nothing is there: a file,
  // folder or link already at that name is left as it is and the commit fails with EEXIST
  // (the new file is removed). The check and the rename are one step.
  int CommitNew();
  // Hands the open descriptor to the caller (after Commit: it is then the target's).
  int Release();

 private:
  int CreateWith(const std::string& target, int like);
  int CommitWith(bool onlyIfFree);
  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  bool committed_ = false;
};

// True when no process of this id runs any more (an unfinished file of it can go).
bool ProcessIsGone(long pid);

// Removes the files a ReplacementFile for target left beside it when its process ended
// before the commit (a kill or crash): those whose process is gone. An old archive set
// aside by such a process (below) is put back when the name is empty, else removed.
void RemoveStaleReplacements(const std::string& target);

// Where a file system cannot rename over an open file (Windows without its POSIX-style
// rename: FAT volumes, older systems, Wine), a replacement moves the old file aside under
// this name for the moment between its two renames. A process ended in that moment leaves
// the name empty; RestoreSetAside moves the old file back when its process is gone, and
// says whether it did. Opening an archive calls it before treating the name as free.
std::string SetAsideName(const std::string& target, unsigned long pid, unsigned serial);
bool RestoreSetAside(const std::string& target);

// True when something (a file, folder or link, dangling or not) is at path.
bool SomethingAt(const std::string& path);

// Writes a whole file through write(fd) (which returns 0 or an errno) beside target and
// renames it into place. Returns "" or why it failed (strerror text where the system gave
// one).
std::string WriteBeside(const std::string& target, const std::function<int(int fd)>& write);

// Syncs a finished file written beside target, renames it over target and syncs the folder.
// Returns "" or why it failed.
std::string MoveIntoPlace(const std::string& finished, const std::string& target);

// ---- fault hooks for tests ---------------------------------------------------------------

// The budget behind SetArchiveWriteBudget: false (errno ENOSPC) when count bytes would pass
// it; each failure happens once.
bool ChargeWrite(size_t count);
bool ChargeCut();
void SetWriteBudget(int64_t bytes, bool failCuts);

// The crash point behind SetArchiveCrashPoint: every byte written and every sync, rename
// and cut counts; when the count reaches the point the process ends at once (_exit), as a
// kill or power cut would end it. A write larger than a disk sector may end part way.
// Returns how many of count bytes may still be written; when fewer than count, the caller
// writes those and calls CrashNow.
size_t CrashAllowance(size_t count);
// Counts one step (a sync, rename or cut) and ends the process here when it is due.
void CrashStep();
[[noreturn]] void CrashNow();
int64_t SetCrashPoint(int64_t units);  // returns what the previous point had left
constexpr int kCrashStatus = 86;

}  // namespace fileops
