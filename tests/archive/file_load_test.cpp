// FileLoad through the default source, and the mounted and memory sources themselves: the
// archive first, then the data/ folder, then the fetch source, and what a load says when it
// gives nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "tests/archive/test_support.h"

using archive_test::Bytes;

namespace {

// Tests on this fixture share the process-wide default source behind FileLoad, so no two mounts
// can be looked at side by side here. Mounting is left to the tests, because several check the
// mount itself or what a failed one leaves behind.
class FileLoadTest : public testing::Test {
 protected:
  // No archive is written here; MissingArchiveIsCreatedEmpty depends on archivePath not existing
  // yet.
  void SetUp() override {
    std::filesystem::create_directories(dir.path() / "data" / "sub");
    archivePath = dir / "data.tvx";
    fallback = dir / "data/";
  }
  // The default source outlives the fixture object, so it is unmounted here. Otherwise the next
  // test, including those that expect FileLoad to find nothing, would start with this test's
  // archive.
  void TearDown() override { FileSystemShutdown(); }

  // Overwrites whatever archive is at archivePath. A failed ASSERT_TRUE returns from this helper
  // only, so the calling test runs on with the failure recorded.
  void Mount(const Bytes& image) {
    archive_test::WriteFile(archivePath, image);
    ASSERT_TRUE(FileSystemInit(archivePath.c_str(), fallback.c_str()));
  }
  // The name is joined to the folder by plain concatenation, which works because fallback ends in
  // a slash. A name may begin with "sub/", since SetUp made that folder.
  void OnDisk(const std::string& name, const Bytes& bytes) { archive_test::WriteFile(fallback + name, bytes); }

  // Loads name; returns the bytes, or "absent" in *found.
  Bytes Load(const char* name, bool* found, int32_t* sizeOut = nullptr) {
    const LoadedFile file = FileLoad(name);
    *found = static_cast<bool>(file);
    // Written before the early return, so a caller's size is set even when nothing was found.
    if (sizeOut) *sizeOut = static_cast<int32_t>(file.size);
    // An empty file and an absent one both return no bytes; only *found tells them apart.
    if (!file) {
      EXPECT_EQ(file.size, 0u);
      return {};
    }
    EXPECT_LE(file.size, size_t{INT32_MAX});
    return Bytes(file.bytes().begin(), file.bytes().end());
  }

  archive_test::TempDir dir;
  std::string archivePath;
  // Must keep its closing slash: the tests append file names to it directly.
  std::string fallback;
};

TEST_F(FileLoadTest, ArchiveFirstThenDisk) {
  // both.tga holds 'A' in the archive and 'D' on disk, so the byte that comes back shows which
  // place answered.
  Mount(archive_test::BuildArchive({{.name = "both.tga", .data = {'A'}},
                                    {.name = "packed.txt",
                                     .method = 4,
                                     .data = archive_test::ZlibCompress(archive_test::TextBytes(1, 900)),
                                     .realsize = 900}}));
  OnDisk("both.tga", {'D'});
  OnDisk("only-disk.wav", {'W', 'A', 'V'});
  bool found;
  EXPECT_EQ(Load("both.tga", &found), Bytes{'A'});
  EXPECT_EQ(Load("packed.txt", &found), archive_test::TextBytes(1, 900));
  EXPECT_EQ(Load("only-disk.wav", &found), (Bytes{'W', 'A', 'V'}));
  Load("nowhere.jpg", &found);
  EXPECT_FALSE(found);
}

// Threads loading at the same time share one archive stream: each must still get exactly
// its own entry's bytes, from stored and zlib entries alike.
TEST_F(FileLoadTest, LoadsFromSeveralThreadsAtOnceGetTheirOwnBytes) {
  std::vector<archive_test::RawEntry> entries;
  std::vector<Bytes> contents;
  for (int i = 0; i < 8; ++i) {
    contents.push_back(archive_test::TextBytes(static_cast<uint32_t>(i + 1), static_cast<size_t>(20000 + 1000 * i)));
    // Odd entries are zlib (method 4) and even ones stored (method 2). Lengths run from 20000 to
    // 27000 bytes, no two alike, so a mix-up between entries shows in the length as well as in the
    // bytes.
    const bool zlib = i % 2 == 1;
    entries.push_back({.name = "e" + std::to_string(i),
                       .method = zlib ? 4u : 2u,
                       .data = zlib ? archive_test::ZlibCompress(contents.back()) : contents.back(),
                       .realsize = static_cast<int64_t>(contents.back().size())});
  }
  Mount(archive_test::BuildArchive(entries));
  // One counter for each thread, so no two threads write the same element and no lock is needed.
  // The threads only count; the expectation is checked on the main thread.
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        // In the same round the four threads ask for four different entries: in round 6 they take
        // 6, 7, 0 and 1. Fifty rounds bring each thread past all eight entries at least six times,
        // so stored and zlib reads interleave.
        const int i = (t + round) % 8;
        int32_t size = 0;
        FileBuffer block(FileLoad(("e" + std::to_string(i)).c_str(), &size));
        // The null test comes first, so the bytes are compared only when there is a block to read.
        if (!block || Bytes(block.get(), block.get() + size) != contents[static_cast<size_t>(i)]) ++wrong[t];
      }
    });
  }
  // The joins must come before wrong is read; they make the threads' last writes visible here.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// An entry whose method or packed data cannot be read counts as not found, so the disk copy is
// served in its place. broken-too.jpg has no disk copy and must give nothing at all, not a partial
// block.
TEST_F(FileLoadTest, UnreadableEntriesFallBackToDisk) {
  const Bytes text = archive_test::TextBytes(2, 400);
  Mount(archive_test::BuildArchive({
      {.name = "odd.tga", .method = 8, .data = {1}},
      {.name = "broken.jpg", .method = 4, .data = {0x78, 0x9C, 1, 2, 3}, .realsize = 400},
      {.name = "broken-too.jpg", .method = 1, .data = {'N', 'E', 'O', 'N', 5, 0, 0, 0, 0}, .realsize = 5},
  }));
  OnDisk("odd.tga", {'o'});
  OnDisk("broken.jpg", text);
  bool found;
  EXPECT_EQ(Load("odd.tga", &found), Bytes{'o'});
  EXPECT_EQ(Load("broken.jpg", &found), text);
  Load("broken-too.jpg", &found);
  EXPECT_FALSE(found);
}

// A null block means that nothing was found, so a file of length zero has to come back as a
// non-null block with size 0, from the archive and from disk alike.
TEST_F(FileLoadTest, ZeroLengthFilesAreNonNullBlocks) {
  Mount(archive_test::BuildArchive({{.name = "empty-entry"}}));
  OnDisk("empty-file", {});
  bool found;
  int32_t size;
  Load("empty-entry", &found, &size);
  EXPECT_TRUE(found);
  EXPECT_EQ(size, 0);
  Load("empty-file", &found, &size);
  EXPECT_TRUE(found);
  EXPECT_EQ(size, 0);
}

TEST_F(FileLoadTest, NamesAreExactAndDirectoriesOnlyOnDisk) {
  Mount(archive_test::BuildArchive({{.name = "Logo.tga", .data = {'L'}}}));
  OnDisk("sub/deep.tga", {'d'});
  bool found;
  // Only the case of the first letter differs from the stored name, and there is no disk copy that
  // could answer instead.
  Load("logo.tga", &found);
  EXPECT_FALSE(found) << "the archive look-up is case-sensitive";
  EXPECT_EQ(Load("sub/deep.tga", &found), Bytes{'d'});
  // A folder, the fallback folder itself or a pipe is no file to load (a pipe would block).
  ASSERT_EQ(mkfifo((fallback + "pipe.wav").c_str(), 0600), 0);
  // Joined to the fallback, "" gives "data/" and "." gives "data/.", which are both the fallback
  // folder itself; "sub" is a folder inside it.
  for (const char* name : {"sub", "", ".", "pipe.wav"}) {
    SCOPED_TRACE(name);
    Load(name, &found);
    EXPECT_FALSE(found);
  }
}

TEST_F(FileLoadTest, MissingArchiveIsCreatedEmpty) {
  // Called directly because Mount would first write an archive, and this test needs the path to be
  // empty.
  ASSERT_TRUE(FileSystemInit(archivePath.c_str(), fallback.c_str()));
  // An archive without entries is 64 bytes long.
  EXPECT_EQ(std::filesystem::file_size(archivePath), 64u);
  OnDisk("x", {'x'});
  bool found;
  EXPECT_EQ(Load("x", &found), Bytes{'x'});
}

// A failed mount says on standard error which of its failures it was, and why.
TEST_F(FileLoadTest, MountFailsForForeignOrDamagedArchivesAndSaysWhy) {
  // The parent folder does not exist, so creating the archive there fails with the system's "No
  // such file or directory".
  const std::string missingFolder = archivePath + ".d/data.tvx";
  // The damaged case builds one entry but passes 2 as the count, so reading gets past entry 0 and
  // runs out of file at entry 1, counted from zero.
  const struct {
    const char* what;
    // Sets up the path just before the mount. The first two cases share archivePath, the second
    // overwriting the file of the first.
    std::function<void()> make;
    std::string path;
    const char* said;
  } cases[] = {
      {"foreign",
       [&] {
         archive_test::WriteFile(archivePath,
                                 std::string("PK\3\4 not ours at all, and long enough to hold a header ......."));
       },
       archivePath, ": not a Trovex archive"},
      {"damaged", [&] { archive_test::WriteFile(archivePath, archive_test::BuildArchive({{.name = "a"}}, 2)); },
       archivePath, ": damaged archive: entry 1: the file ends before the entry header"},
      {"absent, in a folder that is not there", [] {}, missingFolder,
       ": absent, and cannot be created: No such file or directory"},
      {"a folder", [&] { std::filesystem::create_directory(archivePath + ".dir"); }, archivePath + ".dir",
       ": unreadable: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(FileSystemInit(c.path.c_str(), fallback.c_str()));
    // The whole of standard error is compared, so a second line or a repeated message fails the
    // test too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.path + c.said + "\n");
    // The file does exist in the fallback folder, so a load that misses it shows that a failed
    // mount installs neither place to look.
    OnDisk("x", {'x'});
    bool found;
    Load("x", &found);
    EXPECT_FALSE(found) << "the fallback directory stays empty after a failed mount";
  }
}

TEST_F(FileLoadTest, OverlongPathsFindNothing) {
  const std::string longDirectory(1100, 'd');
  // The archive path is usable here; the 1100-character fallback alone makes the mount fail. The
  // Mount that follows shows that a refused one does not stand in the way of the next.
  EXPECT_FALSE(FileSystemInit(archivePath.c_str(), longDirectory.c_str()));
  Mount(archive_test::ArchiveHeader(0));
  // Fallback and name together come to exactly 1024 characters: a fallback of 30 leaves a name of
  // 994. The subtraction is unsigned, so the temporary folder's path must stay shorter than 1024.
  const std::string longName(1024 - fallback.size(), 'n');
  bool found;
  Load(longName.c_str(), &found);
  EXPECT_FALSE(found);
}

TEST_F(FileLoadTest, ShutdownAllowsAFreshMount) {
  Mount(archive_test::BuildArchive({{.name = "a", .data = {1}}}));
  FileSystemShutdown();
  bool found;
  // The archive file is still on disk at this point; the load finds nothing because the mount is
  // gone.
  Load("a", &found);
  EXPECT_FALSE(found);
  // The same name now holds another byte, so anything kept from the first mount would show as 1
  // instead of 2.
  Mount(archive_test::BuildArchive({{.name = "a", .data = {2}}}));
  EXPECT_EQ(Load("a", &found), Bytes{2});
}

// The C-style form hands out the same bytes, and leaves *size alone when it finds nothing.
TEST_F(FileLoadTest, CStyleFormGivesTheBlockAndItsLength) {
  Mount(archive_test::BuildArchive({{.name = "a", .data = {7, 8, 9}}}));
  // A marker no load can produce, since lengths are not negative; finding it unchanged later
  // proves that size was not written.
  int32_t size = -12345;
  // The C-style form returns a raw pointer that the caller must own; FileBuffer takes it over.
  FileBuffer block(FileLoad("a", &size));
  ASSERT_TRUE(block);
  EXPECT_EQ(Bytes(block.get(), block.get() + size), (Bytes{7, 8, 9}));
  size = -12345;
  EXPECT_EQ(FileLoad("absent", &size), nullptr);
  EXPECT_EQ(size, -12345) << "size untouched when nothing is returned";
}

// A zlib stream of `count` zero bytes, made of one compressed megabyte repeated: each piece
// ends with a full flush, so it does not depend on what came before it.
Bytes ZlibZeros(uint64_t count) {
  // The count must be a whole number of these 1048576-byte pieces, and at least one. The stream is
  // built from full pieces while the trailer is worked out from count, so any other value would
  // make the two disagree.
  constexpr size_t kPiece = 1 << 20;
  const std::vector<unsigned char> zeros(kPiece, 0);
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
  // Twice the bound plus 64 leaves room for the flush markers, because pump calls deflate once and
  // does not loop for more output.
  Bytes out(deflateBound(&z, kPiece) * 2 + 64);
  // Feeds length zero bytes and returns a copy of what came out. The copy is needed because the
  // next call writes over the same buffer.
  auto pump = [&](size_t length, int flush) {
    // The cast only satisfies zlib's non-const next_in; deflate reads its input and does not write
    // to it.
    z.next_in = const_cast<unsigned char*>(zeros.data());
    z.avail_in = static_cast<uInt>(length);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    return Bytes(out.data(), z.next_out);
  };
  Bytes stream = pump(kPiece, Z_FULL_FLUSH);  // the header and the first piece
  // Compressed a second time because the first output begins with the zlib header, which may
  // appear only once. This one starts on a byte boundary with no reference to earlier data, so it
  // can be repeated as often as needed.
  const Bytes piece = pump(kPiece, Z_FULL_FLUSH);
  // Starts at kPiece because the first piece is already in the stream. For 0x84000000 bytes, which
  // is 2112 pieces, it appends 2111 copies.
  for (uint64_t done = kPiece; done < count; done += kPiece) stream.insert(stream.end(), piece.begin(), piece.end());
  // Closes the stream with a final block and a checksum, but the compressor has seen only two
  // pieces, so its last four bytes are replaced below.
  Bytes end = pump(0, Z_FINISH);
  deflateEnd(&z);
  // The trailer's checksum is that of all the zeros: a = 1, b = count mod 65521.
  end.resize(end.size() - 4);
  // Adler-32 adds each byte to a, then a to b. Zero bytes leave a at 1, so b grows by one for each
  // byte. For 2214592512 bytes b is 48233, or 0xBC69, and the checksum is 0xBC690001.
  const uint32_t adler = static_cast<uint32_t>(count % 65521) << 16 | 1;
  // zlib stores the checksum with the highest byte first, here BC 69 00 01.
  for (int shift = 24; shift >= 0; shift -= 8) end.push_back(static_cast<unsigned char>(adler >> shift));
  stream.insert(stream.end(), end.begin(), end.end());
  return stream;
}

// A 2 MB entry that inflates past INT32_MAX bytes: its size cannot be stated as a loaded
// file's, so it is not loaded (once handed out, its size came out negative).
TEST_F(FileLoadTest, EntriesLargerThanInt32AreRefused) {
  // This is 2214592512, just above INT32_MAX (2147483647); as an int32_t it would read as
  // -2080374784. It is also a whole number of ZlibZeros pieces, as that function needs.
  const uint64_t huge = 0x84000000u;
  Mount(archive_test::BuildArchive(
      {{.name = "sunrise.xm", .method = 4, .data = ZlibZeros(huge), .realsize = static_cast<int64_t>(huge)},
       {.name = "small", .data = {1}}}));
  bool found;
  Load("sunrise.xm", &found);
  EXPECT_FALSE(found);
  // The C-style form must refuse the entry as well, and leave size as it was.
  int32_t size = -12345;
  EXPECT_EQ(FileLoad("sunrise.xm", &size), nullptr);
  EXPECT_EQ(size, -12345);
  EXPECT_EQ(Load("small", &found), Bytes{1}) << "the rest of the archive still loads";
}

// ---- the mounted source: what a load says when it gives nothing ----

// A mounted source over an archive of a good entry, a damaged one and a large one, with the
// data/ folder beside it and, where a case asks, a fetch source after it.
class MountedSourceTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.path() / "data");
    archivePath = dir / "data.tvx";
    fallback = dir / "data/";
    // The order matters: reasons name an entry by its index from zero, so sunrise.xm must stay
    // entry 1 and big.tga entry 2. The former has a packed stream that cannot give its stated 400
    // bytes.
    archive_test::WriteFile(archivePath,
                            archive_test::BuildArchive({
                                {.name = "good.txt", .data = {'g'}},
                                {.name = "sunrise.xm", .method = 4, .data = {0x78, 0x9C, 1, 2, 3}, .realsize = 400},
                                {.name = "big.tga", .data = Bytes(10, 'b')},
                            }));
    std::string why;
    ASSERT_TRUE(source.Mount(archivePath.c_str(), fallback.c_str(), &why)) << why;
  }
  void OnDisk(const std::string& name, const Bytes& bytes) { archive_test::WriteFile(fallback + name, bytes); }

  archive_test::TempDir dir;
  std::string archivePath;
  std::string fallback;
  MountedSource source;
};

TEST_F(MountedSourceTest, EachFailureSaysWhichAndWhere) {
  // Takes the characters without the closing zero, so file("four") is exactly 4 bytes.
  const auto file = [](const char* text) { return Bytes(text, text + std::strlen(text)); };
  struct Case {
    const char* what;
    const char* name;
    // The largest size accepted, itself included: the 4-byte large.wav loads at 4 and is refused
    // at 3.
    size_t maxSize;
    std::function<void()> prepare;
    LoadFailure failure;
    std::string reason;  // "" when the load gives bytes
    Bytes bytes;
  };
  // The cases run in this order on one folder, and what a case puts on disk stays for the later
  // ones. The file at the ceiling is the one left by the case before it, so moving or removing a
  // case can change the others.
  const Case cases[] = {
      {"absent", "nowhere.xm", 100, [] {}, LoadFailure::Missing, "not in " + archivePath + " nor " + fallback, {}},
      {"a damaged entry, no data/ copy",
       "sunrise.xm",
       1000,
       [] {},
       LoadFailure::Damaged,
       "damaged in " + archivePath + " (entry 1)",
       {}},
      {"a damaged entry with a data/ copy", "sunrise.xm", 1000, [&] { OnDisk("sunrise.xm", file("disk")); },
       LoadFailure::None, "", file("disk")},
      {"a folder of that name",
       "folder.tga",
       1000,
       [&] { std::filesystem::create_directory(fallback + "folder.tga"); },
       LoadFailure::Unreadable,
       fallback + "folder.tga: a folder, not a file",
       {}},
      {"a damaged entry and a folder of that name",
       "sunrise.xm",
       1000,
       [&] {
         // An earlier case left a disk copy under this name, and a folder cannot be created until
         // it is gone.
         std::filesystem::remove(fallback + "sunrise.xm");
         std::filesystem::create_directory(fallback + "sunrise.xm");
       },
       LoadFailure::Damaged,
       "damaged in " + archivePath + " (entry 1); " + fallback + "sunrise.xm: a folder, not a file",
       {}},
      {"a link that loops",
       "loop.tga",
       1000,
       [&] { std::filesystem::create_symlink(fallback + "loop.tga", fallback + "loop.tga"); },
       LoadFailure::Unreadable,
       fallback + "loop.tga: Too many levels of symbolic links",
       {}},
      {"an entry too large",
       "big.tga",
       9,
       [] {},
       LoadFailure::TooLarge,
       "too large in " + archivePath + " (entry 2), more than 9 bytes",
       {}},
      {"an entry too large, a data/ copy that fits", "big.tga", 9, [&] { OnDisk("big.tga", file("small")); },
       LoadFailure::None, "", file("small")},
      {"a file too large",
       "large.wav",
       3,
       [&] { OnDisk("large.wav", file("four")); },
       LoadFailure::TooLarge,
       fallback + "large.wav: too large, more than 3 bytes",
       {}},
      {"a file at the ceiling", "large.wav", 4, [] {}, LoadFailure::None, "", file("four")},
      {"the archive first", "good.txt", 1, [&] { OnDisk("good.txt", file("disk")); }, LoadFailure::None, "", file("g")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    const LoadResult loaded = source.Load(c.name, c.maxSize);
    EXPECT_EQ(loaded.failure, c.failure);
    EXPECT_EQ(loaded.reason, c.reason);
    // An empty expected reason stands for success, so bytes and a reason must never come together.
    EXPECT_EQ(static_cast<bool>(loaded), c.reason.empty());
    if (loaded) {
      EXPECT_EQ(Bytes(loaded.file.bytes().begin(), loaded.file.bytes().end()), c.bytes);
    }
  }
}

// A file that is there but may not be read is unreadable, with the system's reason, and is
// not asked for anywhere else. The load runs in a child without root's rights (root reads
// whatever the mode says).
TEST_F(MountedSourceTest, AFileWithoutReadPermissionIsUnreadable) {
  OnDisk("locked.xm", {1, 2, 3});
  ASSERT_EQ(chmod((fallback + "locked.xm").c_str(), 0), 0);
  // Printed by the child rather than checked here, because a change made in the child's memory
  // does not reach the parent.
  bool fetched = false;
  source.SetFetch([&](const char*, size_t, LoadFailure*) {
    fetched = true;
    return LoadedFile{};
  });
  // Only the child gives up root's rights, so the parent can still clean up the folder. Exit
  // status 2 means the rights could not be dropped, which fails the test instead of passing for
  // the wrong reason. Leaving through _Exit runs no destructors, so the fixture remains the
  // parent's to tear down.
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && seteuid(65534) != 0) std::_Exit(2);
        const LoadResult loaded = source.Load("locked.xm");
        std::fprintf(stderr, "[%d] [%s] [%d]\n", static_cast<int>(loaded.failure), loaded.reason.c_str(), fetched);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0),
      "\\[" + std::to_string(static_cast<int>(LoadFailure::Unreadable)) + "\\] \\[.*: Permission denied\\] \\[0\\]");
}

// The fetch source is asked only for a name that is nowhere on disk; a damaged entry that
// it cannot serve either stays damaged, and a fetch that fails says so.
TEST_F(MountedSourceTest, TheFetchSourceComesLast) {
  // Keeps the names in the order they were asked for, so the last check catches a needless request
  // as well as a missing one.
  std::vector<std::string> asked;
  // The fetcher returns bytes, or an empty file with *why set. For sunrise.xm and nowhere.txt it
  // leaves *why alone, which counts as having nothing to give. huge.txt is called too large only
  // for a limit under 2000, so that result also shows that Load passes its own limit on.
  source.SetFetch([&](const char* name, size_t maxSize, LoadFailure* why) {
    asked.emplace_back(name);
    LoadedFile got;
    if (std::string(name) == "fetched.txt") {
      got.data.reset(static_cast<unsigned char*>(std::malloc(1)));
      got.data[0] = 'f';
      got.size = 1;
    } else if (std::string(name) == "broken.txt") {
      *why = LoadFailure::Unreadable;
    } else if (std::string(name) == "huge.txt") {
      *why = maxSize < 2000 ? LoadFailure::TooLarge : LoadFailure::Missing;
    }
    return got;
  });
  OnDisk("on-disk.txt", {'d'});
  std::filesystem::create_directory(fallback + "folder");
  struct Case {
    const char* name;
    LoadFailure failure;
    std::string reason;
  };
  const Case cases[] = {
      {"fetched.txt", LoadFailure::None, ""},
      {"on-disk.txt", LoadFailure::None, ""},
      {"good.txt", LoadFailure::None, ""},
      {"folder", LoadFailure::Unreadable, fallback + "folder: a folder, not a file"},
      {"sunrise.xm", LoadFailure::Damaged, "damaged in " + archivePath + " (entry 1)"},
      {"broken.txt", LoadFailure::Unreadable, fallback + "broken.txt: the fetch failed"},
      {"huge.txt", LoadFailure::TooLarge, fallback + "huge.txt: too large, more than 1000 bytes (fetched)"},
      {"nowhere.txt", LoadFailure::Missing, "not in " + archivePath + " nor " + fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LoadResult loaded = source.Load(c.name, 1000);
    EXPECT_EQ(loaded.failure, c.failure);
    EXPECT_EQ(loaded.reason, c.reason);
  }
  // on-disk.txt, good.txt and folder are not in the list: a folder of that name is enough to stop
  // a fetch. sunrise.xm is, because its entry is damaged and it has no copy in data/.
  EXPECT_EQ(asked, (std::vector<std::string>{"fetched.txt", "sunrise.xm", "broken.txt", "huge.txt", "nowhere.txt"}))
      << "only names nowhere on disk are fetched";
}

// Two sources mount two archives side by side; an unmounted one finds nothing.
TEST_F(MountedSourceTest, SourcesAreIndependentOfEachOtherAndOfTheDefault) {
  // Both archives hold good.txt with a different byte and both sources use the same fallback
  // folder, so the byte alone tells which archive answered.
  const std::string otherPath = dir / "other.tvx";
  archive_test::WriteFile(otherPath, archive_test::BuildArchive({{.name = "good.txt", .data = {'o'}}}));
  MountedSource other;
  ASSERT_TRUE(other.Mount(otherPath.c_str(), fallback.c_str()));
  // The bytes are read within the same expression, while the temporary result that owns them is
  // still alive.
  EXPECT_EQ(source.Load("good.txt").file.bytes()[0], 'g');
  EXPECT_EQ(other.Load("good.txt").file.bytes()[0], 'o');
  // Relies on FileLoadTest unmounting the default source after each of its tests, as they may run
  // earlier in the same process.
  EXPECT_FALSE(FileLoad("good.txt")) << "the default source is not mounted";
  other.Unmount();
  const LoadResult after = other.Load("good.txt");
  EXPECT_EQ(after.failure, LoadFailure::Missing);
  EXPECT_EQ(after.reason, "nothing is mounted");
}

TEST_F(MountedSourceTest, AFailedMountSaysWhy) {
  archive_test::WriteFile(dir / "foreign.tvx",
                          std::string("PK\3\4 not ours at all, and long enough to hold a header ......."));
  MountedSource other;
  std::string why;
  EXPECT_FALSE(other.Mount((dir / "foreign.tvx").c_str(), fallback.c_str(), &why));
  EXPECT_EQ(why, (dir / "foreign.tvx") + ": not a Trovex archive");
  // After a failed mount the source behaves like one that was never mounted: the load reports
  // Missing.
  EXPECT_EQ(other.Load("good.txt").failure, LoadFailure::Missing);
}

// ---- the memory source ----

TEST(InMemorySource, GivesItsBytesAndTheFailuresItWasSet) {
  // The label given here is the place named in the source's own reasons, such as "not in the
  // test's set".
  InMemorySource memory("the test's set");
  memory.Put("a.txt", std::string_view("abc"));
  memory.Put("empty", std::string_view(""));
  memory.Put("hidden.xm", std::string_view("bytes"));
  // A set failure wins over the bytes already put under that name, and its reason comes back word
  // for word.
  memory.Fail("hidden.xm", LoadFailure::Damaged, "damaged in data.tvx (entry 7)");
  const LoadResult a = memory.Load("a.txt");
  ASSERT_TRUE(a);
  EXPECT_EQ(std::string(a.file.bytes().begin(), a.file.bytes().end()), "abc");
  const LoadResult empty = memory.Load("empty");
  EXPECT_TRUE(empty) << "an empty file is a file";
  EXPECT_EQ(empty.file.size, 0u);
  struct Case {
    const char* name;
    size_t maxSize;
    LoadFailure failure;
    const char* reason;
  } const cases[] = {
      {"hidden.xm", 100, LoadFailure::Damaged, "damaged in data.tvx (entry 7)"},
      {"a.txt", 2, LoadFailure::TooLarge, "too large in the test's set, more than 2 bytes"},
      {"b.txt", 100, LoadFailure::Missing, "not in the test's set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LoadResult loaded = memory.Load(c.name, c.maxSize);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(loaded.failure, c.failure);
    EXPECT_EQ(loaded.reason, c.reason);
  }
  // Removing the name takes away the set failure along with the bytes, so the load now says
  // Missing and not Damaged.
  memory.Remove("hidden.xm");
  EXPECT_EQ(memory.Load("hidden.xm").failure, LoadFailure::Missing);
}

}  // namespace
