// tvx [--quiet] [--wait SECONDS] COMMAND [OPTIONS] ARCHIVE ...: create, list, add, delete, extract, cat and
// test Trovex archives.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "tools/tvx/tvx.h"

namespace {

// Reads the options that apply to the whole program, then hands the remaining arguments to the
// command named. The options go into library-wide settings for output and lock waiting, so they
// must come before the command name; after it, arguments belong to the command. Help asked for
// goes to standard output with status 0, while a missing or unknown command prints it to standard
// error with the usage status.
void PrintHelp(std::FILE* out) {
  std::fputs(
      "usage: tvx [--quiet] [--wait SECONDS] COMMAND [OPTIONS] ARCHIVE [ARGS...]\n\nThe Trovex archiver.\n\n"
      "commands:\n",
      out);
  for (int i = 0; i < tvx::kCommandCount; ++i) {
    std::fprintf(out, "  %-8s %s\n", tvx::kCommands[i].name, tvx::kCommands[i].summary);
  }
  std::fputs(
      "\n'tvx COMMAND --help' describes one command. With --quiet, the archive library's\n"
      "progress dots, warnings and removal lines are not written.\n"
      "\n"
      "A command that changes an archive holds it exclusively until it is done; another one\n"
      "waits for it up to SECONDS (30 by default) and then fails with \"archive is in use by\n"
      "another process\". Reading commands never wait. A change is all or nothing: killed or\n"
      "cut off by a crash, it leaves the archive as it was before, or as it is after.\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;  // the command's place
  for (; argc > first; ++first) {
    if (std::strcmp(argv[first], "--quiet") == 0) {
      // The library's messages go to a function that drops them.
      SetArchiveOutput([](std::string_view) {});
    } else if (std::strcmp(argv[first], "--wait") == 0) {
      char* end = nullptr;
      // With no argument left, end stays null and the test below refuses it.
      const double seconds = first + 1 < argc ? std::strtod(argv[first + 1], &end) : -1;
      // Written as a negated range so that "nan", which strtod accepts, is refused too.
      if (!end || *end != '\0' || !(seconds >= 0 && seconds <= 86400)) {
        std::fputs("tvx: --wait needs a number of seconds (0 to 86400)\n", stderr);
        return tvx::kUsage;
      }
      // The library takes milliseconds: 2.5 becomes 2500, and the upper limit of 86400 gives
      // 86400000, which fits an int.
      SetArchiveLockWait(static_cast<int>(seconds * 1000));
      ++first;
    } else {
      break;
    }
  }
  if (argc <= first) {
    PrintHelp(stderr);
    return tvx::kUsage;
  }
  const char* name = argv[first];
  if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 || std::strcmp(name, "help") == 0) {
    PrintHelp(stdout);
    return 0;
  }
  for (int i = 0; i < tvx::kCommandCount; ++i) {
    const tvx::Command& command = tvx::kCommands[i];
    if (std::strcmp(name, command.name) != 0) continue;
    tvx::Args args(argv + first + 1, argv + argc);
    for (const auto& arg : args) {
      // After "--" the arguments are plain words, so a file really named "--help" can still be
      // given to a command.
      if (arg == "--") break;
      if (arg == "--help" || arg == "-h") {
        std::printf("usage: %s\n\n%s\n%s", command.usage, command.summary, command.details);
        return 0;
      }
    }
    return command.run(args);
  }
  std::fprintf(stderr, "tvx: unknown command '%s'\n\n", PrintableName(name).c_str());
  PrintHelp(stderr);
  return tvx::kUsage;
}
