// The tvx commands over the archive library.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "archive/archive.h"
#include "archive/file_ops.h"
#include "tools/tvx/tvx.h"

namespace tvx {

// Carries out the tvx commands. A command function looks up its own row of the table, has its
// arguments split into options and words, and refuses wrong usage before it touches an archive. It
// then opens or creates the archive in a local object, so commands share no state, and works
// through the entries or files named. Opening goes through common helpers that return 0 or a
// status already reported, which callers pass straight on. Failures end as status 1 and wrong
// usage as 2, and where several names are given one failure does not stop the rest.
int Error(const std::string& what, const std::string& reason) {
  std::fflush(stdout);
  // Names come from archives and command lines: neither part may drive the terminal.
  std::fprintf(stderr, "tvx: %s: %s\n", PrintableName(what).c_str(), PrintableName(reason).c_str());
  return kFailure;
}

// The problem text can quote the user's own arguments, so it is escaped; the name and usage come
// from the command table and are printed as they are. Standard output needs no flush here, because
// commands check their usage before they print anything.
int UsageError(const Command& command, const std::string& problem) {
  std::fprintf(stderr, "tvx %s: %s\nusage: %s\n", command.name, PrintableName(problem).c_str(), command.usage);
  return kUsage;
}

namespace {

// The name is a literal written in a command function and must match a row of kCommands exactly. A
// mismatch is a mistake in the program, not in its input, hence the abort.
const Command& Find(const char* name) {
  for (int i = 0; i < kCommandCount; ++i) {
    if (std::strcmp(kCommands[i].name, name) == 0) return kCommands[i];
  }
  std::abort();
}

// A folder or a special file counts as existing too, so create refuses its path just as it refuses
// an archive's.
bool Exists(const std::string& path) {
  fileops::FileKind kind;
  return fileops::KindAt(path, &kind) == 0;
}

// Names come from the archive: their control characters are escaped so a hostile name
// cannot drive the terminal.
std::string Printable(const std::string& text) { return PrintableName(text); }

// Call it straight after the failed open, since it reads the status and error text the archive
// object still holds from that attempt. The two fixed verdicts on the content come first; whatever
// else went wrong falls to the default.
std::string OpenFailure(const TrovexArchive& archive) {
  switch (archive.LastOpenStatus()) {
    case OpenStatus::NotTrovex:
      return "not a Trovex archive";
    case OpenStatus::Damaged:
      return std::string("damaged archive: ") + archive.LastError();
    default:
      return std::string("cannot open: ") + archive.LastError();
  }
}

// Why path cannot be added ("" when it can be read as a regular file).
std::string Unreadable(const std::string& path) {
  fileops::FileKind kind;
  // A nonzero result is an error number, which strerror turns into the reason; kind is looked at
  // only after a zero.
  if (const int error = fileops::KindAt(path, &kind)) return std::strerror(error);
  if (kind == fileops::FileKind::Folder) return "is a directory";
  if (kind != fileops::FileKind::Regular) return "not a regular file";
  // Asked last, so only of a regular file: folders and special files have already been given their
  // own reasons.
  if (const int error = fileops::CanRead(path)) return std::strerror(error);
  return "";
}

// Opens an existing archive; for changes it must be writable.
int OpenExisting(TrovexArchive& archive, const std::string& path, bool forUpdate) {
  // Open creates an archive that is missing, as CreateArchive relies on, so without this test a
  // mistyped name given to delete or repair would leave a new archive behind.
  if (!Exists(path)) return Error(path, "no such archive");
  const bool opened = forUpdate ? archive.Open(path.c_str()) : archive.OpenReadOnly(path.c_str());
  if (!opened) return Error(path, OpenFailure(archive));
  // Open can succeed and still yield an archive that may only be read. Stopping here gives one
  // clear message before any change is tried.
  if (forUpdate && archive.IsReadOnly()) return Error(path, "archive is read-only");
  return 0;
}

// Reproducible archives: SOURCE_DATE_EPOCH, when set, replaces the clock for the dates of a
// newly created archive. Read before anything is created, so a bad value creates nothing.
int ReadEpoch(std::optional<std::time_t>* epoch) {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  // An unset and an empty variable are treated alike: the optional stays empty and the clock's
  // dates are kept.
  if (!text || !*text) return 0;
  char* end = nullptr;
  // strtoll reports overflow only through errno and never clears it, so an old value would make a
  // good number look bad.
  errno = 0;
  const long long seconds = std::strtoll(text, &end, 10);
  // The whole text must be a number: "1700000000" passes, while "12x" leaves end at the x and is
  // refused, as are negative and overflowing values.
  if (errno != 0 || *end != '\0' || seconds < 0) return Error("SOURCE_DATE_EPOCH", "not a number of seconds");
  *epoch = static_cast<std::time_t>(seconds);
  return 0;
}

// Creates the archive at path (which must not exist yet), dated from the epoch when given.
int CreateArchive(TrovexArchive& archive, const std::string& path) {
  std::optional<std::time_t> epoch;
  if (int status = ReadEpoch(&epoch)) return status;
  // Open both creates and opens the file here, so callers must have found that the path does not
  // exist; otherwise the epoch would be written over an existing archive's dates.
  if (!archive.Open(path.c_str())) return Error(path, OpenFailure(archive));
  if (epoch && !archive.SetDates(*epoch)) return Error(path, archive.LastError());
  return 0;
}

// Splits args into options (with their values) and positional words.
struct Parsed {
  // Kept in the order given, so a caller that walks the list lets the last of a repeated option
  // win. Flags are stored with an empty value.
  std::vector<std::pair<std::string, std::string>> options;
  Args words;
  // Empty when all arguments were understood. Callers must test it before they use the other two
  // fields; when several arguments are wrong, the last one's text is kept.
  std::string problem;
};

// Options and words may be mixed in any order, until "--" makes all that follows a word. Parsing
// goes on after a problem, and the caller turns that problem into a usage error. What a value
// means is left to the caller too.
Parsed Parse(const Args& args, const std::vector<std::string>& withValue, const std::vector<std::string>& flags) {
  Parsed parsed;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument count as words, and the empty test must come before arg[0]
    // is looked at.
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      parsed.words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Only the first '=' separates: "--method=stored" has it at 8, giving key "--method" and value
    // "stored", and "--annotation=a=b" keeps "a=b". Without one, equals is npos and substr returns
    // the whole argument as the key.
    const size_t equals = arg.find('=');
    const std::string key = arg.substr(0, equals);
    // A flag takes no value, so "--retry=1" fails this test and ends up as an unknown option.
    if (std::find(flags.begin(), flags.end(), key) != flags.end() && equals == std::string::npos) {
      parsed.options.emplace_back(key, "");
    } else if (std::find(withValue.begin(), withValue.end(), key) != withValue.end()) {
      if (equals != std::string::npos) {
        parsed.options.emplace_back(key, arg.substr(equals + 1));
      } else if (i + 1 < args.size()) {
        // The next argument is taken as the value even if it starts with a dash, and the increment
        // keeps the loop from reading it again as an option or word.
        parsed.options.emplace_back(key, args[++i]);
      } else {
        parsed.problem = "option " + key + " needs a value";
      }
    } else {
      parsed.problem = "unknown option " + arg;
    }
  }
  return parsed;
}

// The method is tested bit by bit in this order, so the first match names it; a value with none of
// these bits shows as "?".
const char* MethodName(uint32_t method) {
  if (method & MethodStored) return "stored";
  if (method & MethodBlock) return "block";
  if (method & MethodZlib) return "zlib";
  return "?";
}

int Create(const Args& args) {
  const Command& self = Find("create");
  const Parsed parsed = Parse(args, {}, {});
  if (!parsed.problem.empty()) return UsageError(self, parsed.problem);
  if (parsed.words.size() != 1) return UsageError(self, "expected one archive");
  const std::string& path = parsed.words[0];
  if (Exists(path)) return Error(path, "already exists");
  TrovexArchive archive;
  return CreateArchive(archive, path);
}

// Works in two passes over the files: the first only checks them, the second adds them. Only when
// all have passed the first is the archive opened or created.
int Add(const Args& args) {
  const Command& self = Find("add");
  const Parsed parsed = Parse(args, {"--method", "--annotation"}, {"--retry"});
  if (!parsed.problem.empty()) return UsageError(self, parsed.problem);
  int32_t method = MethodZlib;
  std::string annotation;
  bool retry = false;
  for (const auto& [key, value] : parsed.options) {
    if (key == "--retry") {
      retry = true;
    } else if (key == "--annotation") {
      // Parse lets through only the three option names listed above, so once --retry and
      // --annotation are ruled out, the branches below deal with a value of --method.
      annotation = value;
    } else if (value == "stored") {
      method = MethodStored;
    } else if (value == "zlib") {
      method = MethodZlib;
    } else if (value == "block") {
      method = MethodBlock;
    } else {
      return UsageError(self, "unknown method '" + value + "' (stored, zlib or block)");
    }
  }
  if (parsed.words.size() < 2) return UsageError(self, "expected an archive and at least one file");
  const std::string& path = parsed.words[0];

  // A file that cannot be added is named before anything is created or changed, and so are
  // two files of this call that would be one entry name where case is ignored.
  std::unordered_map<std::string, std::string> folded;  // fold -> the entry name that has it
  for (size_t i = 1; i < parsed.words.size(); ++i) {
    const std::string& file = parsed.words[i];
    if (std::string reason = Unreadable(file); !reason.empty()) return Error(file, reason);
    // Entries are named by base name, so files from different folders can clash: "a/Photo.JPG" and
    // "b/photo.jpg" fold to the same key with different spellings and are refused here. "a/x.txt"
    // and "b/x.txt" have equal names and pass on to AddFile.
    const std::string name(BaseNameOf(WithSeparators(file, '/')));
    const auto [at, fresh] = folded.emplace(FoldedName(name), name);
    // The very same name twice is refused for the second file as it is added, as ever.
    if (!fresh && at->second != name) return Error(file, CaseClash(name, at->second));
  }
  TrovexArchive archive;
  // Must be asked before the archive is opened, because afterwards the file exists either way. The
  // answer also decides the clean-up at the end.
  const bool existed = Exists(path);
  if (existed) {
    if (int status = OpenExisting(archive, path, true)) return status;
  } else if (int status = CreateArchive(archive, path)) {
    return status;
  }
  // Set once for the archive object, so it holds for all files added by this call.
  archive.SetMethod(method);
  int status = 0;
  int added = 0;
  for (size_t i = 1; i < parsed.words.size(); ++i) {
    const std::string& file = parsed.words[i];
    if (archive.AddFile(file.c_str(), annotation.c_str(), retry)) {
      ++added;
    } else {
      // The loop goes on, so later files are still added. A later success does not reset status,
      // and one failure is enough to make the command fail.
      status = Error(file, archive.LastError());
    }
  }
  std::fflush(stdout);
  // An archive this call created and could put nothing into is not left behind.
  if (!existed && added == 0 && archive.IsOpen() && archive.GetEntries()->Count() == 0) {
    // Closed first, since an open file generally cannot be removed on Windows. The status is
    // already a failure here: at least one file was tried and none was added.
    archive.Close();
    std::remove(path.c_str());
  }
  return status;
}

int List(const Args& args) {
  const Command& self = Find("list");
  const Parsed parsed = Parse(args, {}, {});
  if (!parsed.problem.empty()) return UsageError(self, parsed.problem);
  if (parsed.words.size() != 1) return UsageError(self, "expected one archive");
  TrovexArchive archive;
  if (int status = OpenExisting(archive, parsed.words[0], false)) return status;

  // Gives six characters in either case to keep the column straight: 250 packed of 1000 real bytes
  // is " 25.0%", and data that grew from 10 to 12 bytes is "120.0%". An empty entry shows a dash,
  // as there is nothing to divide by.
  auto ratio = [](uint64_t real, uint64_t packed) {
    char text[32];
    if (real == 0) {
      std::snprintf(text, sizeof text, "%6s", "-");
    } else {
      std::snprintf(text, sizeof text, "%5.1f%%", static_cast<double>(packed) * 100.0 / static_cast<double>(real));
    }
    return std::string(text);
  };
  std::printf("%-32s %-6s %10s %10s %6s  %s\n", "Name", "Method", "Size", "Packed", "Ratio", "Annotation");
  const TrovexEntryList& list = *archive.GetEntries();
  // Summed in 64 bits, because the total of many entries can pass what a 32-bit size holds.
  uint64_t totalReal = 0, totalPacked = 0;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TrovexEntry& e = *list.Get(i);
    std::printf("%-32s %-6s %10u %10u %s  %s\n", Printable(e.Name).c_str(), MethodName(e.Method), e.Realsize,
                e.Packedsize, ratio(e.Realsize, e.Packedsize).c_str(), Printable(e.Annotation).c_str());
    totalReal += e.Realsize;
    totalPacked += e.Packedsize;
  }
  const std::string count = std::to_string(list.Count()) + (list.Count() == 1 ? " entry" : " entries");
  // The last ratio is taken from the sums, not averaged over the entries: 10 of 100 and 900 of 900
  // bytes give 910 of 1000, so 91.0%.
  std::printf("%-32s %-6s %10llu %10llu %s\n", count.c_str(), "", static_cast<unsigned long long>(totalReal),
              static_cast<unsigned long long>(totalPacked), ratio(totalReal, totalPacked).c_str());
  return 0;
}

int Delete(const Args& args) {
  const Command& self = Find("delete");
  const Parsed parsed = Parse(args, {}, {});
  if (!parsed.problem.empty()) return UsageError(self, parsed.problem);
  if (parsed.words.size() < 2) return UsageError(self, "expected an archive and at least one name");
  TrovexArchive archive;
  if (int status = OpenExisting(archive, parsed.words[0], true)) return status;
  int status = 0;
  for (size_t i = 1; i < parsed.words.size(); ++i) {
    // A name that cannot be removed is reported and the remaining names are still tried; the
    // failure stays in status.
    if (!archive.RemoveEntry(parsed.words[i].c_str())) status = Error(parsed.words[i], archive.LastError());
  }
  std::fflush(stdout);
  return status;
}

int Extract(const Args& args) {
  const Command& self = Find("extract");
  const Parsed parsed = Parse(args, {"-C"}, {"--overwrite"});
  if (!parsed.problem.empty()) return UsageError(self, parsed.problem);
  if (parsed.words.empty()) return UsageError(self, "expected an archive");
  std::string directory = ".";
  // Remembers that -C was used, so that messages show the folder only to a user who named one.
  bool given = false;
  auto existing = TrovexArchive::ExistingFile::Keep;
  for (const auto& [key, value] : parsed.options) {
    if (key == "--overwrite") {
      existing = TrovexArchive::ExistingFile::Replace;
    } else {
      directory = value;
      given = true;
    }
  }
  // std::filesystem also accepts a folder named with its trailing separator ("out\" on
  // Windows), which the C library's stat refuses there.
  std::error_code ec;
  if (!std::filesystem::is_directory(directory, ec)) return Error(directory, "no such directory");
  // The folder is joined to entry names by plain concatenation, so it must end in a separator.
  // back() has a character to look at, because an empty path has just failed the directory test.
  if (directory.back() != '/') directory += '/';

  TrovexArchive archive;
  if (int status = OpenExisting(archive, parsed.words[0], false)) return status;
  // The first word is the archive and the rest are entry names. With none given, the list is
  // filled from the archive, so both cases share the loop below; an empty archive then extracts
  // nothing and succeeds.
  Args names(parsed.words.begin() + 1, parsed.words.end());
  if (names.empty()) {
    for (int32_t i = 0; i < archive.GetEntries()->Count(); ++i) names.push_back(archive.GetEntries()->Get(i)->Name);
  }
  int status = 0;
  for (const std::string& name : names) {
    if (archive.ExtractEntry(name.c_str(), directory.c_str(), existing)) continue;
    // ExtractEntry returns false for a file that is already there as well as for real failures,
    // and only the error text tells them apart. It must be read before another call on the archive
    // can replace it.
    if (std::strcmp(archive.LastError(), TrovexArchive::kTargetExists) == 0) {
      // As tar's --keep-old-files: the file is named and left, the others are extracted.
      status = Error(given ? directory + name : name, "already exists, left as it is (--overwrite replaces it)");
    } else {
      status = Error(name, archive.LastError());
    }
  }
  return status;
}

int Cat(const Args& args) {
  const Command& self = Find("cat");
  const Parsed parsed = Parse(args, {}, {});
  if (!parsed.problem.empty()) return UsageError(self, parsed.problem);
  if (parsed.words.size() != 2) return UsageError(self, "expected an archive and one name");
  TrovexArchive archive;
  if (int status = OpenExisting(archive, parsed.words[0], false)) return status;
  const char* name = parsed.words[1].c_str();
  const int32_t index = archive.FindEntry(name);
  if (index < 0) return Error(parsed.words[1], "no such entry");
  // Written as it is read (a block entry as it is decoded), piece by piece.
  bool written = true;
  // The callback's result says whether to go on, so a failed write ends the reading. The written
  // flag outlives the call to show which side failed.
  const bool read = archive.ReadEntryTo(index, [&written](const unsigned char* bytes, size_t size) {
    written = std::fwrite(bytes, 1, size, stdout) == size;
    return written;
  });
  // Output is checked before the read result, so a full disk is reported as such and not as a bad
  // entry. The flush matters because fwrite may only have filled a buffer, and the error would
  // otherwise show up after the status was decided.
  if (!written || std::fflush(stdout) != 0) return Error("standard output", std::strerror(errno));
  // Pieces decoded before the failure may already be in the output, so a script must go by the
  // exit status.
  if (!read) return Error(parsed.words[1], archive.LastError());
  return 0;
}

int Test(const Args& args) {
  const Command& self = Find("test");
  const Parsed parsed = Parse(args, {}, {});
  if (!parsed.problem.empty()) return UsageError(self, parsed.problem);
  if (parsed.words.size() != 1) return UsageError(self, "expected one archive");
  TrovexArchive archive;
  if (int status = OpenExisting(archive, parsed.words[0], false)) return status;
  const TrovexEntryList& list = *archive.GetEntries();
  int damaged = 0;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const std::string name = Printable(list.Get(i)->Name);
    // The buffer lives for one pass of the loop, so entries are not all held in memory together. A
    // null result means the entry could not be read, and the test goes on with the next.
    FileBuffer data(archive.ReadEntryAt(i));
    if (data) {
      std::printf("ok       %s\n", name.c_str());
    } else {
      std::printf("DAMAGED  %s: %s\n", name.c_str(), archive.LastError());
      ++damaged;
    }
  }
  std::printf("%d entries, %d damaged\n", list.Count(), damaged);
  // Reported for information only: leftover bytes do not count as damage, and the exit status
  // stays 0 if all entries decode.
  if (const int64_t unfinished = archive.UnfinishedBytes(); unfinished > 0) {
    std::printf(
        "%lld bytes after the last entry: an addition that did not finish (the next change, or\n"
        "'tvx repair', removes them)\n",
        static_cast<long long>(unfinished));
  }
  if (damaged > 0)
    return Error(parsed.words[0], std::to_string(damaged) + " damaged " + (damaged == 1 ? "entry" : "entries"));
  return 0;
}

int Repair(const Args& args) {
  const Command& self = Find("repair");
  const Parsed parsed = Parse(args, {}, {});
  if (!parsed.problem.empty()) return UsageError(self, parsed.problem);
  if (parsed.words.size() != 1) return UsageError(self, "expected one archive");
  TrovexArchive archive;
  if (int status = OpenExisting(archive, parsed.words[0], true)) return status;
  // Read before the discard, since the count is needed for the message after the bytes are gone.
  // An archive with nothing left over reports 0 bytes and succeeds.
  const int64_t unfinished = archive.UnfinishedBytes();
  if (!archive.DiscardUnfinished()) return Error(parsed.words[0], archive.LastError());
  std::printf("%lld bytes of an unfinished addition removed\n", static_cast<long long>(unfinished));
  return 0;
}

}  // namespace

// Drives both dispatch and help: main.cpp runs the row whose name matches and lists the rows in
// this order. A new command needs a row here, with the same name its function passes to Find.
const Command kCommands[] = {
    {"create", Create, "tvx create ARCHIVE", "Create a new empty archive.",
     "Fails when ARCHIVE exists. With SOURCE_DATE_EPOCH set, the archive's dates come from it\n"
     "instead of the clock, so the same content gives the same bytes.\n"},
    {"add", Add, "tvx add [--method stored|zlib|block] [--annotation TEXT] [--retry] ARCHIVE FILE...",
     "Add files as new entries, named by their base names.",
     "  --method M        stored, zlib (default) or block (the archive's own LZW coder)\n"
     "  --annotation TEXT the text kept with each entry added by this call\n"
     "  --retry           store a file whose compressed form came out larger\n"
     "A missing ARCHIVE is created (dated from SOURCE_DATE_EPOCH when set). An entry of the same\n"
     "name is refused, and so is a name that differs from an entry's only in case (Photo.JPG\n"
     "beside photo.jpg, Ä.jpg beside ä.jpg: one file on Windows, macOS and FAT), and the archive\n"
     "itself, under any name. A FILE that is missing, unreadable or not a regular file, or two\n"
     "FILEs whose names differ only in case, are named and nothing is changed. Progress dots of\n"
     "the block coder go to standard output.\n"},
    {"list", List, "tvx list ARCHIVE", "List the entries with method, sizes, ratio and annotation.",
     "Ratio is the packed size as a share of the real size. The last line gives the totals.\n"},
    {"delete", Delete, "tvx delete ARCHIVE NAME...", "Remove entries.",
     "The archive without the entries is written beside the old one and then takes its place.\n"},
    {"extract", Extract, "tvx extract [-C DIR] [--overwrite] ARCHIVE [NAME...]", "Write entries to files.",
     "  -C DIR       the directory to write into (default: the current one)\n"
     "  --overwrite  replace files that are already there\n"
     "Without names every entry is extracted. Names that could leave DIR are refused. A file\n"
     "that is already there is named and left as it is, the other entries are extracted and\n"
     "the command fails at the end; with --overwrite it is replaced (whole: a failed entry\n"
     "leaves it as it was). The archive itself is never written over, under any name.\n"},
    {"cat", Cat, "tvx cat ARCHIVE NAME", "Write one entry to standard output.", ""},
    {"test", Test, "tvx test ARCHIVE", "Decode every entry and check its length.",
     "Prints one line per entry and a summary; fails when any entry is damaged. Bytes after the\n"
     "last entry (an addition that was killed before it finished) are named; reading ignores\n"
     "them.\n"},
    {"repair", Repair, "tvx repair ARCHIVE", "Remove the bytes of an addition that did not finish.",
     "The next add or delete does the same by itself.\n"},
};
// Computed beside the array because the header declares it without a size, so other files cannot
// count the rows themselves.
const int kCommandCount = static_cast<int>(std::size(kCommands));

}  // namespace tvx
