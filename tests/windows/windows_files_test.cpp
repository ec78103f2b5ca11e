// The archive on Windows' files: the Windows forms of the file calls (mapped views at the
// allocation granularity, positioned reads and writes) and what the C runtime does
// differently (text mode, rename onto an existing file, both separators).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/file_ops.h"
#include "tests/archive/test_support.h"

namespace {

using archive_test::Bytes;
using archive_test::RandomBytes;
using archive_test::ReadFile;
using archive_test::TempDir;
using archive_test::TextBytes;
using archive_test::WriteFile;

// Entries lying across and beyond the 64 KiB granularity of a mapping's offset, each stored
// so its bytes are read through a view of the file, and text with line feeds in every method.
TEST(WindowsFiles, EntriesAtEveryOffsetReadBackAsWritten) {
  TempDir dir;
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t method;
  };
  const Case cases[] = {
      {"small.bin", RandomBytes(1, 1000), MethodStored},
      {"across.bin", RandomBytes(2, 70000), MethodStored},  // crosses the first 64 KiB boundary
      {"text.txt", TextBytes(3, 200000), MethodStored},     // line feeds stay single bytes
      {"packed.txt", TextBytes(4, 150000), MethodZlib},
      {"block.txt", TextBytes(5, 300000), MethodBlock},
      {"late.bin", RandomBytes(6, 5), MethodStored},  // a few bytes far past a boundary
  };
  const std::string path = dir / "data.tvx";
  {
    TrovexArchive archive;
    ASSERT_TRUE(archive.Open(path.c_str())) << archive.LastError();
    for (const Case& c : cases) {
      WriteFile(dir.path() / c.name, c.bytes);
      archive.SetMethod(c.method);
      ASSERT_TRUE(archive.AddFile((dir / c.name).c_str(), "", false)) << c.name << ": " << archive.LastError();
    }
  }
  TrovexArchive archive;
  ASSERT_TRUE(archive.OpenReadOnly(path.c_str())) << archive.LastError();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t index = archive.FindEntry(c.name);
    ASSERT_GE(index, 0);
    Bytes streamed;
    ASSERT_TRUE(archive.ReadEntryTo(index, [&](const unsigned char* p, size_t n) {
      streamed.insert(streamed.end(), p, p + n);
      return true;
    })) << archive.LastError();
    EXPECT_EQ(streamed, c.bytes);
    unsigned char* whole = archive.ReadEntry(c.name);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::memcmp(whole, c.bytes.data(), c.bytes.size()), 0);
    std::free(whole);
  }
}

// Removing an entry moves the later ones down and cuts the file, which Windows refuses
// while any view of the file is still mapped: the result is the archive that never held it.
TEST(WindowsFiles, RemovalAfterStreamingCutsTheFile) {
  TempDir dir;
  auto make = [&dir](const std::string& path, std::initializer_list<const char*> names, TrovexArchive& archive) {
    ASSERT_TRUE(archive.Open(path.c_str()));
    archive.SetMethod(MethodStored);
    for (const char* name : names) {
      WriteFile(dir.path() / name, RandomBytes(static_cast<uint32_t>(std::strlen(name) * 7 + name[0]), 100000));
      ASSERT_TRUE(archive.AddFile((dir / name).c_str(), "", false)) << archive.LastError();
    }
  };
  TrovexArchive archive, reference;
  make(dir / "data.tvx", {"one", "two", "three"}, archive);
  make(dir / "reference.tvx", {"two", "three"}, reference);
  reference.Close();
  ASSERT_TRUE(archive.ReadEntryTo(archive.FindEntry("three"), [](const unsigned char*, size_t) { return true; }));
  ASSERT_TRUE(archive.RemoveEntry("one")) << archive.LastError();
  archive.Close();
  EXPECT_EQ(ReadFile(dir.path() / "data.tvx"), ReadFile(dir.path() / "reference.tvx"));
}

// A removal renames its new archive over the old one while a reader still has the old one
// open (the report showing it, say): the rename goes through, the reader goes on reading the
// entries it opened, and nothing is left beside the archive once both let go.
TEST(WindowsFiles, RemovalWhileAReaderHoldsTheArchive) {
  TempDir dir;
  const std::string path = dir / "data.tvx";
  {
    TrovexArchive archive;
    ASSERT_TRUE(archive.Open(path.c_str()));
    archive.SetMethod(MethodStored);
    for (const char* name : {"one", "two"}) {
      WriteFile(dir.path() / name, RandomBytes(static_cast<uint32_t>(name[0]), 90000));
      ASSERT_TRUE(archive.AddFile((dir / name).c_str(), "", false)) << archive.LastError();
    }
  }
  TrovexArchive reader;
  ASSERT_TRUE(reader.OpenReadOnly(path.c_str()));
  TrovexArchive writer;
  ASSERT_TRUE(writer.Open(path.c_str()));
  ASSERT_TRUE(writer.RemoveEntry("one")) << writer.LastError();
  writer.Close();
  unsigned char* two = reader.ReadEntry("two");
  ASSERT_NE(two, nullptr) << reader.LastError();
  EXPECT_EQ(Bytes(two, two + 90000), RandomBytes('t', 90000));
  std::free(two);
  reader.Close();

  TrovexArchive after;
  ASSERT_TRUE(after.OpenReadOnly(path.c_str()));
  EXPECT_EQ(after.GetEntries()->Count(), 1);
  after.Close();
  std::vector<std::string> names;
  for (const auto& f : std::filesystem::directory_iterator(dir.path())) names.push_back(f.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"data.tvx", "one", "two"}));
}

// Extracting writes beside the target and renames over it: Windows' own rename refuses an
// existing target, so a second extraction is where that shows. Backslashes separate the
// folder of an added path as slashes do.
TEST(WindowsFiles, ExtractionReplacesAnExistingFileAndAddAcceptsBackslashes) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "in");
  std::filesystem::create_directory(dir.path() / "out");
  const Bytes text = TextBytes(7, 5000);
  WriteFile(dir.path() / "in" / "note.txt", text);
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open((dir / "data.tvx").c_str()));
  const std::string backslashed = dir.path().string() + "\\in\\note.txt";
  ASSERT_TRUE(archive.AddFile(backslashed.c_str(), "", false)) << archive.LastError();
  ASSERT_EQ(archive.FindEntry("note.txt"), 0);

  const std::string out = (dir.path() / "out").string() + "\\";
  WriteFile(dir.path() / "out" / "note.txt", std::string("an older file"));
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(archive.ExtractEntry("note.txt", out.c_str())) << "round " << round << ": " << archive.LastError();
    EXPECT_EQ(ReadFile(dir.path() / "out" / "note.txt"), text);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "out"), {}), 1);
}

// Keeping what is there is one step on Windows too (a move that replaces nothing), and the
// archive is never the target: not by its own name, nor by another spelling of it.
TEST(WindowsFiles, ExtractionKeepsWhatIsThereAndNeverTheArchive) {
  TempDir dir;
  WriteFile(dir.path() / "data.tvx", archive_test::BuildArchive({{.name = "data.tvx", .data = {'x'}},
                                                                  {.name = "note.txt", .data = {'n'}}}));
  const Bytes image = ReadFile(dir.path() / "data.tvx");
  TrovexArchive archive;
  ASSERT_TRUE(archive.OpenReadOnly((dir / "data.tvx").c_str()));
  const std::string here = dir.path().string() + "\\";
  const std::string upper = dir.path().string() + "\\.\\";
  WriteFile(dir.path() / "note.txt", std::string("mine"));
  EXPECT_FALSE(archive.ExtractEntry("note.txt", here.c_str(), TrovexArchive::ExistingFile::Keep));
  EXPECT_STREQ(archive.LastError(), TrovexArchive::kTargetExists);
  EXPECT_EQ(ReadFile(dir.path() / "note.txt"), Bytes({'m', 'i', 'n', 'e'}));
  std::filesystem::remove(dir.path() / "note.txt");
  EXPECT_TRUE(archive.ExtractEntry("note.txt", here.c_str(), TrovexArchive::ExistingFile::Keep)) << archive.LastError();
  EXPECT_EQ(ReadFile(dir.path() / "note.txt"), Bytes{'n'});
  for (const std::string& folder : {here, upper}) {
    EXPECT_FALSE(archive.ExtractEntry("data.tvx", folder.c_str(), TrovexArchive::ExistingFile::Replace));
    EXPECT_EQ(ReadFile(dir.path() / "data.tvx"), image);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// The program's file loading in a working folder, as the report runs: data.tvx created
// empty when missing, then names found in the fallback folder given with either separator
// (and with a folder of their own in the name, as the desktop allows).
TEST(WindowsFiles, FileLoadFallsBackToTheDataFolderWithEitherSeparator) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "data" / "sub");
  WriteFile(dir.path() / "data" / "logo.tga", std::string("L\nL"));
  WriteFile(dir.path() / "data" / "sub" / "deep.txt", std::string("deep"));
  const std::string archive = dir / "data.tvx";
  for (const std::string& fallback : {dir.path().string() + "\\data\\", dir.path().string() + "/data/"}) {
    SCOPED_TRACE(fallback);
    ASSERT_TRUE(FileSystemInit(archive.c_str(), fallback.c_str()));
    EXPECT_EQ(std::filesystem::file_size(archive), 64u);
    LoadedFile logo = FileLoad("logo.tga");
    ASSERT_TRUE(logo);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(logo.data.get()), logo.size), "L\nL");
    for (const char* deep : {"sub/deep.txt", "sub\\deep.txt"}) EXPECT_TRUE(FileLoad(deep)) << deep;
    EXPECT_FALSE(FileLoad("missing.tga"));
    EXPECT_FALSE(FileLoad("sub"));  // a folder is no file to load
    FileSystemShutdown();
  }
}

// The calls themselves, at the edges the archive relies on.
TEST(WindowsFiles, PositionedReadsWritesAndMappings) {
  TempDir dir;
  const std::string path = dir / "file.bin";
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const int64_t granularity = system.dwAllocationGranularity;
  ASSERT_GT(granularity, 0);
  const Bytes bytes = RandomBytes(9, static_cast<size_t>(granularity) * 2 + 100);
  WriteFile(path, bytes);

  const int fd = fileops::OpenForWriting(path, false);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fileops::SizeOf(fd), static_cast<int64_t>(bytes.size()));
  unsigned char piece[16];
  EXPECT_EQ(fileops::ReadAt(fd, granularity + 3, piece, sizeof piece), 16);
  EXPECT_EQ(std::memcmp(piece, bytes.data() + granularity + 3, sizeof piece), 0);
  const auto size = static_cast<int64_t>(bytes.size());
  EXPECT_EQ(fileops::ReadAt(fd, size - 4, piece, sizeof piece), 4);   // short at the end
  EXPECT_EQ(fileops::ReadAt(fd, size + 10, piece, sizeof piece), 0);  // past the end
  EXPECT_EQ(fileops::WriteFully(fd, 5, "\n\n", 2), 0);

  // Views at, just past and well past a granularity boundary, and one reaching the end.
  for (const int64_t at : {granularity, granularity + 1, int64_t{7}, size - 200}) {
    fileops::MappedRange view;
    ASSERT_TRUE(fileops::MapForReading(fd, at, 200, &view)) << at;
    EXPECT_EQ(std::memcmp(view.data, bytes.data() + at, 200), 0) << at;
    fileops::Unmap(view);
  }
  EXPECT_EQ(fileops::SyncFile(fd), 0);
  fileops::Close(fd);
  Bytes expected = bytes;
  expected[5] = expected[6] = '\n';
  EXPECT_EQ(ReadFile(path), expected);

  // Files opened without a mode letter are binary: no CR before a line feed.
  std::FILE* text = std::fopen((dir / "lines.txt").c_str(), "w");
  ASSERT_NE(text, nullptr);
  std::fputs("a\nb\n", text);
  std::fclose(text);
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "lines.txt"), 4u);
}

}  // namespace
