// tvx: the Trovex archiver. One function per command; main.cpp dispatches by name.
#pragma once

#include <string>
#include <vector>

namespace tvx {

using Args = std::vector<std::string>;  // the words after the command name

struct Command {
  const char* name;
  int (*run)(const Args& args);
  const char* usage;
  const char* summary;
  const char* details;
};

extern const Command kCommands[];
extern const int kCommandCount;

// Writes "tvx: what: reason" to standard error and returns the failure status.
int Error(const std::string& what, const std::string& reason);
// Writes the usage line to standard error and returns the usage status.
int UsageError(const Command& command, const std::string& problem);

constexpr int kFailure = 1;
constexpr int kUsage = 2;

}  // namespace tvx
