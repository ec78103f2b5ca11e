// The tvx archiver as a process: commands, exit statuses, messages, hostile archives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "archive/archive.h"
#include "tests/archive/test_support.h"

using archive_test::Bytes;

namespace {

// status is the exit status tvx gave, or 128 plus the signal number when a signal ended it, so a
// crash never looks like an ordinary failure with status 1 or 2.
struct Result {
  int status;
  std::string out;
  std::string err;
};

// Each test gets its own fixture object, and so its own directory. Tests put files there with
// File, run tvx on them with Run, and judge the Result together with the files left behind.
class Tvx : public testing::Test {
 protected:
  // Runs "tvx ARGS" in the temporary directory (ARGS are shell words).
  Result Run(const std::string& args, const std::string& environment = "") {
    // environment stands directly before the program, so an assignment such as NAME=value reaches
    // tvx alone. args is not quoted, so the shell splits it and obeys any quotes or & inside it.
    // The output paths are absolute and do not depend on the cd.
    const std::string command = "cd '" + dir.path().string() + "' && " + environment + " '" TVX_PATH "' " + args +
                                " >'" + (dir / ".out") + "' 2>'" + (dir / ".err") + "'";
    const int raw = std::system(command.c_str());
    // The shell reports a child killed by signal 11 as exit status 139, and the second branch
    // gives the same 128 + 11 if the shell itself dies of it. Both output files are read here,
    // before the removals below.
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), Text(".out"), Text(".err")};
    std::filesystem::remove(dir / ".out");
    std::filesystem::remove(dir / ".err");
    return r;
  }
  // Keeps every byte, zeros included, so the output of cat can be compared with the original data.
  std::string Text(const std::string& name) {
    const Bytes b = archive_test::ReadFile(dir / name);
    return std::string(b.begin(), b.end());
  }
  void File(const std::string& name, const Bytes& bytes) { archive_test::WriteFile(dir / name, bytes); }

  archive_test::TempDir dir;
};

TEST_F(Tvx, RoundTripThroughEveryCommand) {
  const Bytes text = archive_test::TextBytes(1, 20000);
  const Bytes noise = archive_test::RandomBytes(2, 3000);
  File("page.txt", text);
  File("noise.bin", noise);
  File("empty", {});
  ASSERT_EQ(Run("create party.tvx").status, 0);
  ASSERT_EQ(Run("add --method block --annotation 'report page' party.tvx page.txt").status, 0);
  // Random bytes do not shrink under compression, so with --retry the listing below must show
  // noise.bin as stored. The empty file covers the entry without data.
  ASSERT_EQ(Run("add --retry party.tvx noise.bin empty").status, 0);

  const Result list = Run("list party.tvx");
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("page.txt"), std::string::npos);
  EXPECT_NE(list.out.find("block"), std::string::npos);
  EXPECT_NE(list.out.find("report page"), std::string::npos);
  // The run of spaces in the expected text also pins the column layout of the listing.
  EXPECT_NE(list.out.find("noise.bin                        stored"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("3 entries"), std::string::npos);

  const Result cat = Run("cat party.tvx page.txt");
  EXPECT_EQ(cat.status, 0);
  EXPECT_EQ(cat.out, std::string(text.begin(), text.end()));

  // extract -C does not make its target directory: a missing one is an error, as the nodir case in
  // the next test shows.
  std::filesystem::create_directories(dir.path() / "out");
  ASSERT_EQ(Run("extract -C out party.tvx").status, 0);
  EXPECT_EQ(archive_test::ReadFile(dir / "out/page.txt"), text);
  EXPECT_EQ(archive_test::ReadFile(dir / "out/noise.bin"), noise);
  EXPECT_EQ(archive_test::ReadFile(dir / "out/empty"), Bytes{});

  const Result test = Run("test party.tvx");
  EXPECT_EQ(test.status, 0);
  EXPECT_NE(test.out.find("3 entries, 0 damaged"), std::string::npos);

  const Result del = Run("delete party.tvx page.txt");
  EXPECT_EQ(del.status, 0);
  // 0x40 is 64, the offset printed when page.txt, the first entry added, is removed.
  EXPECT_NE(del.out.find("Offset: 0x00000040\n"), std::string::npos);
  EXPECT_NE(Run("list party.tvx").out.find("2 entries"), std::string::npos);
}

TEST_F(Tvx, ErrorsGoToStandardErrorWithAStatus) {
  File("a.txt", {'a'});
  // The cases below need this archive with a.txt in it: create and the second add must find
  // something that already exists, and delete and cat must get as far as looking for the entry.
  ASSERT_EQ(Run("add party.tvx a.txt").status, 0) << "add creates a missing archive";
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"list missing.tvx", "no such archive"},
      {"create party.tvx", "already exists"},
      {"add party.tvx a.txt", "exists"},
      {"add party.tvx nothere.txt", "nothere.txt"},
      {"add --method lzma party.tvx a.txt", "unknown method"},
      {"add --bogus party.tvx a.txt", "unknown option"},
      {"add party.tvx", "usage"},
      {"delete party.tvx nope", "no such entry"},
      {"cat party.tvx nope", "no such entry"},
      {"extract -C nodir party.tvx", "no such directory"},
      {"frobnicate", "unknown command"},
      {"list a.txt", "not a Trovex archive"},
      {"--wait soon list party.tvx", "--wait needs a number of seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Run(c.args);
    // The table mixes wrong usage with failed operations, which need not share a status, so any
    // nonzero value passes here.
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST_F(Tvx, HelpForEveryCommand) {
  EXPECT_EQ(Run("--help").status, 0);
  for (const char* command : {"create", "add", "list", "delete", "extract", "cat", "test", "repair"}) {
    // No archive is named, yet --help must win over the usage error: status 0, and the text on
    // standard output.
    const Result r = Run(std::string(command) + " --help");
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_NE(r.out.find(std::string("usage: tvx ") + command), std::string::npos) << command;
  }
}

TEST_F(Tvx, HostileArchivesGiveMessagesNotCrashes) {
  File("damaged.tvx", archive_test::BuildArchive({{.name = "a", .data = {1}, .entrysize = 100000}}));
  File("unsafe.tvx", archive_test::BuildArchive({{.name = "../escape", .data = {'!'}}, {.name = "ok", .data = {'k'}}}));
  File("bad-data.tvx", archive_test::BuildArchive({{.name = "z", .method = 4, .data = {1, 2, 3}, .realsize = 10},
                                                   {.name = "fine", .data = {'f'}}}));
  Result r = Run("list damaged.tvx");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("damaged archive"), std::string::npos) << r.err;

  std::filesystem::create_directories(dir.path() / "out");
  r = Run("extract -C out unsafe.tvx");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("could leave"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "escape"));
  EXPECT_TRUE(std::filesystem::exists(dir / "out/ok"));

  // A symbolic link in the target directory is left as it is, and with --overwrite replaced,
  // never written through.
  File("note.tvx", archive_test::BuildArchive({{.name = "note.txt", .data = {'n', 'e', 'w'}}}));
  File("elsewhere.txt", {'o', 'l', 'd'});
  std::filesystem::create_symlink(dir.path() / "elsewhere.txt", dir.path() / "out/note.txt");
  EXPECT_EQ(Run("extract -C out note.tvx").status, 1);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "out/note.txt"));
  EXPECT_EQ(Run("extract --overwrite -C out note.tvx").status, 0);
  EXPECT_EQ(archive_test::ReadFile(dir / "elsewhere.txt"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(archive_test::ReadFile(dir / "out/note.txt"), (Bytes{'n', 'e', 'w'}));
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "out/note.txt"));

  r = Run("test bad-data.tvx");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("DAMAGED  z"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ok       fine"), std::string::npos);
  EXPECT_NE(r.err.find("1 damaged entry"), std::string::npos);
  EXPECT_EQ(Run("cat bad-data.tvx z").status, 1);
}

// The library's text (the block coder's dots, the removal lines) goes to standard output
// unless --quiet comes before the command; the command's own output stays.
TEST_F(Tvx, QuietKeepsTheLibrarysTextOffStandardOutput) {
  File("page.txt", archive_test::TextBytes(4, 5000));
  // Compared whole, not searched: ten dots are all that appears, so add prints nothing of its own
  // on success.
  EXPECT_EQ(Run("add --method block loud.tvx page.txt").out, "..........");
  // The order matters: the first case creates quiet.tvx, the second reads it and the third deletes
  // its only entry.
  const struct {
    const char* args;
    int status;
    std::string out;
  } cases[] = {
      {"--quiet add --method block quiet.tvx page.txt", 0, ""},
      {"--quiet test quiet.tvx", 0, "ok       page.txt\n1 entries, 0 damaged\n"},
      {"--quiet delete quiet.tvx page.txt", 0, ""},
      {"--quiet", 2, ""},  // no command: the usage goes to standard error
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(Tvx, SourceDateEpochMakesArchivesReproducible) {
  File("page.txt", archive_test::TextBytes(3, 5000));
  const std::string epoch = "SOURCE_DATE_EPOCH=946000000";  // 1999-12-24
  ASSERT_EQ(Run("create one.tvx", epoch).status, 0);
  ASSERT_EQ(Run("add --method block one.tvx page.txt", epoch).status, 0);
  // two.tvx is made by add alone, one.tvx by create and then add. Both ways must give the same
  // bytes.
  ASSERT_EQ(Run("add --method block two.tvx page.txt", epoch).status, 0);
  const Bytes one = archive_test::ReadFile(dir / "one.tvx");
  EXPECT_EQ(one, archive_test::ReadFile(dir / "two.tvx"));
  // The year is little-endian, 0x07CF = 1999, and months count from 0, so 11 is December. The same
  // four bytes are expected at offset 12 and again at 16.
  const Bytes date = {0xCF, 0x07, 11, 24};
  EXPECT_TRUE(std::equal(date.begin(), date.end(), one.begin() + 12));
  EXPECT_TRUE(std::equal(date.begin(), date.end(), one.begin() + 16));
  // An epoch that is not a number is refused before the archive file comes into being.
  EXPECT_NE(Run("create three.tvx", "SOURCE_DATE_EPOCH=soon").status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "three.tvx"));
}

// Files that cannot go into an archive are named with the reason, and nothing is created or
// changed: the archive itself under another name (a link), a directory, a FIFO (never opened,
// so never waited on), a missing file among good ones.
TEST_F(Tvx, FilesThatCannotBeAddedChangeNothing) {
  File("a.txt", {'a'});
  ASSERT_EQ(Run("add party.tvx a.txt").status, 0);
  ASSERT_EQ(link((dir / "party.tvx").c_str(), (dir / "alias.tvx").c_str()), 0);
  std::filesystem::create_directory(dir.path() / "folder");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink("gone.txt", (dir / "dangling").c_str()), 0);
  File("b.txt", {'b'});
  const Bytes before = archive_test::ReadFile(dir / "party.tvx");
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"add --method stored party.tvx alias.tvx", "alias.tvx: cannot add the archive to itself"},
      {"add --method block party.tvx party.tvx", "party.tvx: cannot add the archive to itself"},
      {"add party.tvx folder", "folder: is a directory"},
      {"add party.tvx pipe", "pipe: not a regular file"},
      {"add party.tvx b.txt nothere.txt", "nothere.txt: No such file or directory"},
      {"add party.tvx dangling", "dangling: No such file or directory"},
      {"add party.tvx b.txt/inside", "b.txt/inside: Not a directory"},  // the system's own reason
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(archive_test::ReadFile(dir / "party.tvx"), before);
  }
  // A new archive is not left behind, empty, when nothing could go into it.
  for (const char* args : {"add new.tvx nothere.txt", "add new.tvx folder", "add new.tvx pipe"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Run(args).status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "new.tvx"));
  }
}

// Bytes of an addition that did not finish: test names them, list and cat read past them,
// repair (or the next change) takes them off.
TEST_F(Tvx, UnfinishedAdditionIsNamedAndRepaired) {
  File("a.txt", {'a', 'b', 'c'});
  ASSERT_EQ(Run("add --method stored party.tvx a.txt").status, 0);
  const Bytes committed = archive_test::ReadFile(dir / "party.tvx");
  Bytes stray = committed;
  // 500 bytes past the last entry stand in for an addition cut short. The entries before them are
  // intact, so test reports the bytes but still returns 0.
  stray.insert(stray.end(), 500, 0xEE);
  File("party.tvx", stray);
  const Result test = Run("test party.tvx");
  EXPECT_EQ(test.status, 0) << test.err;
  EXPECT_NE(test.out.find("500 bytes after the last entry"), std::string::npos) << test.out;
  EXPECT_EQ(Run("cat party.tvx a.txt").out, "abc");
  const Result repair = Run("repair party.tvx");
  EXPECT_EQ(repair.status, 0) << repair.err;
  // Byte for byte the archive from before the stray bytes: repair may cut the tail but not rewrite
  // anything else.
  EXPECT_EQ(archive_test::ReadFile(dir / "party.tvx"), committed);
  EXPECT_EQ(Run("test party.tvx").out.find("after the last entry"), std::string::npos);
}

// Two tvx processes changing one archive at once: both changes are there. A writer that
// cannot get the archive in time says why and changes nothing.
TEST_F(Tvx, TwoWritersAtOnceBothGetTheirChange) {
  // Larger files take longer to pack, which gives the processes more time to overlap.
  for (int i = 0; i < 6; ++i) File("f" + std::to_string(i), archive_test::TextBytes(i, 200000));
  File("gone", {'g'});
  ASSERT_EQ(Run("add party.tvx gone").status, 0);
  // The first runs in the background of Run's shell, the others beside it (in the folder).
  const std::string in = "cd '" + dir.path().string() + "' && '" TVX_PATH "' ";
  // The & puts the first cd and its tvx together into the background, so the shell itself never
  // changes folder and the other jobs need their own cd. The final wait holds Run until all have
  // ended.
  const Result both = Run("add --method block party.tvx f0 f1 f2 & (" + in +
                          "add --method zlib party.tvx f3 f4 f5) & (" + in + "delete party.tvx gone) & wait");
  EXPECT_EQ(both.status, 0) << both.err;
  const Result list = Run("list party.tvx");
  // 1 entry - 1 deleted + 3 + 3 added = 6. A lost delete would leave 7, a lost add 3.
  EXPECT_NE(list.out.find("6 entries"), std::string::npos) << list.out;
  EXPECT_EQ(Run("test party.tvx").status, 0);

  const Bytes before = archive_test::ReadFile(dir / "party.tvx");
  const int holder = open((dir / "party.tvx").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  // flock belongs to the open file, not to the path, so tvx opening the archive for itself meets
  // this lock even though the test process started it. A read-only descriptor is enough for an
  // exclusive lock.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  File("late", {'l'});
  // The short --wait bounds the run: the lock is released only after both commands below have
  // returned.
  const Result late = Run("--wait 0.2 add party.tvx late");
  EXPECT_EQ(late.status, 1);
  EXPECT_NE(late.err.find("archive is in use by another process"), std::string::npos) << late.err;
  EXPECT_EQ(Run("--wait 0.2 list party.tvx").status, 0) << "readers do not wait";
  close(holder);
  EXPECT_EQ(archive_test::ReadFile(dir / "party.tvx"), before);
}

// Extraction leaves a file that is already there as it is, names it and goes on with the
// other entries (as tar does with --keep-old-files); --overwrite replaces it. A link,
// dangling or not, is a file that is there.
TEST_F(Tvx, ExtractLeavesExistingFilesUnlessToldToOverwrite) {
  File("party.tvx", archive_test::BuildArchive({{.name = "a.txt", .data = {'n', 'e', 'w'}},
                                                {.name = "b.txt", .data = {'b'}},
                                                {.name = "c.txt", .data = {'c'}}}));
  std::filesystem::create_directories(dir.path() / "out");
  File("out/a.txt", {'o', 'l', 'd'});
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "out/c.txt");

  Result r = Run("extract -C out party.tvx");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("tvx: out/a.txt: already exists"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("tvx: out/c.txt: already exists"), std::string::npos) << r.err;
  EXPECT_EQ(archive_test::ReadFile(dir / "out/a.txt"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(archive_test::ReadFile(dir / "out/b.txt"), (Bytes{'b'})) << "the other entries are extracted";
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "out/c.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));

  // A named entry, into the current folder: the message names the file as the entry.
  File("a.txt", {'h', 'e', 'r', 'e'});
  r = Run("extract party.tvx a.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("tvx: a.txt: already exists"), std::string::npos) << r.err;
  EXPECT_EQ(archive_test::ReadFile(dir / "a.txt"), (Bytes{'h', 'e', 'r', 'e'}));

  r = Run("extract --overwrite -C out party.tvx");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(archive_test::ReadFile(dir / "out/a.txt"), (Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(archive_test::ReadFile(dir / "out/c.txt"), (Bytes{'c'}));
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "out/c.txt"));
  // Nothing is left beside the files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "out"), {}), 3);
  EXPECT_NE(Run("extract --help").out.find("--overwrite"), std::string::npos);
}

// An archive holding an entry named like itself, extracted in its own folder, is never
// written over, whatever spells its name: itself, a hard link to it, the folder named
// another way. With --overwrite too; the other entries are extracted all the same.
TEST_F(Tvx, ExtractNeverWritesOverTheArchiveItReads) {
  const Bytes archive = archive_test::BuildArchive({{.name = "data.tvx", .data = {'x'}},
                                                    {.name = "alias.tvx", .data = {'y'}},
                                                    {.name = "other.txt", .data = {'o'}}});
  File("data.tvx", archive);
  ASSERT_EQ(link((dir / "data.tvx").c_str(), (dir / "alias.tvx").c_str()), 0);
  std::filesystem::create_directories(dir.path() / "sub");
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"extract data.tvx", "data.tvx: already exists"},
      {"extract --overwrite data.tvx", "data.tvx: the target is the archive being read"},
      {"extract --overwrite data.tvx alias.tvx", "alias.tvx: the target is the archive being read"},
      {"extract --overwrite -C sub/.. ./data.tvx data.tvx", "data.tvx: the target is the archive being read"},
      {"extract --overwrite -C sub/../ alias.tvx", "alias.tvx: the target is the archive being read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::filesystem::remove(dir.path() / "other.txt");
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(archive_test::ReadFile(dir / "data.tvx"), archive);
    EXPECT_EQ(archive_test::ReadFile(dir / "alias.tvx"), archive);
    EXPECT_EQ(Run("test data.tvx").status, 0);
  }
  EXPECT_EQ(archive_test::ReadFile(dir / "other.txt"), (Bytes{'o'}));
}

// Names that a file system ignoring case would make one file: refused against the archive's
// entries and within one call (nothing is changed then), both names said; Latin with
// accents, Greek and Cyrillic as well as ASCII. The very same name keeps its own message.
TEST_F(Tvx, NamesThatDifferOnlyInCaseAreRefused) {
  for (const char* folder : {"a", "b"}) std::filesystem::create_directories(dir.path() / folder);
  const char* first[] = {"photo.jpg", "\xc3\xa4.jpg", "\xcf\x83\xce\xbf\xcf\x86\xce\xaf\xce\xb1.txt",
                         "\xd0\xb6\xd1\x83\xd0\xba.txt"};                        // ä, σοφία, жук
  const char* second[] = {"Photo.JPG", "\xc3\x84.jpg", "\xce\xa3\xce\x9f\xce\xa6\xce\x8a\xce\x91.txt",
                          "\xd0\x96\xd0\xa3\xd0\x9a.txt"};                       // Ä, ΣΟΦΊΑ, ЖУК
  std::string firsts;
  for (size_t i = 0; i < std::size(first); ++i) {
    File(std::string("a/") + first[i], {'1'});
    File(std::string("b/") + second[i], {'2'});
    firsts += std::string(" 'a/") + first[i] + "'";
  }
  ASSERT_EQ(Run("add party.tvx" + firsts).status, 0);
  const Bytes before = archive_test::ReadFile(dir / "party.tvx");
  for (size_t i = 0; i < std::size(first); ++i) {
    SCOPED_TRACE(second[i]);
    const Result r = Run(std::string("add party.tvx 'b/") + second[i] + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string("'") + second[i] + "' and '" + first[i] + "' differ only in case"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(archive_test::ReadFile(dir / "party.tvx"), before);

    // Both in one call, into a new archive: nothing is made.
    const Result both = Run(std::string("add new.tvx 'a/") + first[i] + "' 'b/" + second[i] + "'");
    EXPECT_EQ(both.status, 1);
    EXPECT_NE(both.err.find(second[i]), std::string::npos) << both.err;
    EXPECT_NE(both.err.find(first[i]), std::string::npos) << both.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "new.tvx"));
  }
  const Result same = Run("add party.tvx a/photo.jpg");
  EXPECT_EQ(same.status, 1);
  EXPECT_NE(same.err.find("an entry of that name exists"), std::string::npos) << same.err;
}

// An archive made before such names were refused keeps both of a pair: listed, tested,
// extracted and deleted as they are; a third spelling is refused against the first.
TEST_F(Tvx, OlderArchivesWithNamesDifferingInCaseStayReadable) {
  File("old.tvx", archive_test::BuildArchive({{.name = "Photo.JPG", .data = {'1'}}, {.name = "photo.jpg", .data = {'2'}}}));
  EXPECT_NE(Run("list old.tvx").out.find("2 entries"), std::string::npos);
  EXPECT_EQ(Run("test old.tvx").status, 0);
  std::filesystem::create_directories(dir.path() / "out");
  EXPECT_EQ(Run("extract -C out old.tvx").status, 0);
  EXPECT_EQ(archive_test::ReadFile(dir / "out/Photo.JPG"), (Bytes{'1'}));
  EXPECT_EQ(archive_test::ReadFile(dir / "out/photo.jpg"), (Bytes{'2'}));
  std::filesystem::create_directories(dir.path() / "in");
  File("in/PHOTO.jpg", {'3'});
  const Result r = Run("add old.tvx in/PHOTO.jpg");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'PHOTO.jpg' and 'Photo.JPG' differ only in case"), std::string::npos) << r.err;
  EXPECT_EQ(Run("delete old.tvx photo.jpg").status, 0);
  EXPECT_EQ(Run("cat old.tvx Photo.JPG").out, "1");
}

// Every name tvx prints has its control characters escaped: C0, DEL, the C1 controls that
// terminals obey (the 8-bit CSI), and bytes that are not UTF-8; printable UTF-8 as it is.
TEST_F(Tvx, NamesArePrintedWithTheirControlsEscaped) {
  const std::string csi = "\xc2\x9b" "31mred.jpg", osc = "\x1b]0;owned\x07.jpg", bad = "bad\xff\x7f.jpg";
  const std::string fine = "caf\xc3\xa9 \xd0\xb6\xd1\x83\xd0\xba \xe6\x9d\xb1\xe4\xba\xac.jpg";  // café жук 東京
  File("names.tvx", archive_test::BuildArchive({{.name = csi, .annotation = "\x1b[2J", .data = {'1'}},
                                                {.name = osc, .data = {'2'}},
                                                {.name = bad, .data = {'3'}},
                                                {.name = fine, .data = {'4'}},
                                                {.name = "../\x1b[2J", .data = {'5'}}}));
  auto raw = [](const std::string& text) {
    return text.find('\x1b') != std::string::npos || text.find('\x07') != std::string::npos ||
           text.find("\xc2\x9b") != std::string::npos || text.find('\xff') != std::string::npos ||
           text.find('\x7f') != std::string::npos;
  };
  const Result list = Run("list names.tvx");
  EXPECT_FALSE(raw(list.out)) << list.out;
  for (const char* shown : {"\\xc2\\x9b31mred.jpg", "\\x1b]0;owned\\x07.jpg", "bad\\xff\\x7f.jpg", "\\x1b[2J"}) {
    EXPECT_NE(list.out.find(shown), std::string::npos) << shown << "\n" << list.out;
  }
  EXPECT_NE(list.out.find(fine), std::string::npos) << "printable UTF-8 is printed as it is";

  const Result test = Run("test names.tvx");
  EXPECT_FALSE(raw(test.out));
  EXPECT_NE(test.out.find("ok       \\xc2\\x9b31mred.jpg"), std::string::npos) << test.out;

  std::filesystem::create_directories(dir.path() / "out");
  File("out/" + csi, {'x'});
  const Result extract = Run("extract -C out names.tvx");
  EXPECT_EQ(extract.status, 1);
  EXPECT_FALSE(raw(extract.err)) << extract.err;
  EXPECT_NE(extract.err.find("out/\\xc2\\x9b31mred.jpg: already exists"), std::string::npos) << extract.err;
  EXPECT_NE(extract.err.find("../\\x1b[2J: entry name could leave"), std::string::npos) << extract.err;

  const Result missing = Run("cat names.tvx '" + csi + "x'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_FALSE(raw(missing.err)) << missing.err;
}

}  // namespace
