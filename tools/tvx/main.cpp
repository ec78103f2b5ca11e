// tvx COMMAND [OPTIONS] ARCHIVE ...: create, list, add, delete, extract, cat and test
// Trovex archives.
#include <cstdio>
#include <cstring>

#include "tools/tvx/tvx.h"

namespace {

void PrintHelp(std::FILE* out) {
  std::fputs("usage: tvx COMMAND [OPTIONS] ARCHIVE [ARGS...]\n\nThe Trovex archiver.\n\ncommands:\n", out);
  for (int i = 0; i < tvx::kCommandCount; ++i) {
    std::fprintf(out, "  %-8s %s\n", tvx::kCommands[i].name, tvx::kCommands[i].summary);
  }
  std::fputs("\n'tvx COMMAND --help' describes one command.\n", out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintHelp(stderr);
    return tvx::kUsage;
  }
  const char* name = argv[1];
  if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 || std::strcmp(name, "help") == 0) {
    PrintHelp(stdout);
    return 0;
  }
  for (int i = 0; i < tvx::kCommandCount; ++i) {
    const tvx::Command& command = tvx::kCommands[i];
    if (std::strcmp(name, command.name) != 0) continue;
    tvx::Args args(argv + 2, argv + argc);
    for (const auto& arg : args) {
      if (arg == "--") break;
      if (arg == "--help" || arg == "-h") {
        std::printf("usage: %s\n\n%s\n%s", command.usage, command.summary, command.details);
        return 0;
      }
    }
    return command.run(args);
  }
  std::fprintf(stderr, "tvx: unknown command '%s'\n\n", name);
  PrintHelp(stderr);
  return tvx::kUsage;
}
