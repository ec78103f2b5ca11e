// qv-report run as a command, for the tests that stop it or run it twice at once.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace report_test {

// qv-report (or any program) started as its own process group, as a shell starts a
// command, with its standard output and error into the file `output`.
inline pid_t Start(const std::vector<std::string>& args, const std::filesystem::path& output) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    std::FILE* out = std::freopen(output.c_str(), "w", stdout);
    if (!out || dup2(fileno(stdout), 2) < 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent makes the group too, as a shell does: it exists when this returns, so a
  // kill of the whole group right after the start reaches it (the child's own setpgid may
  // not have run yet).
  if (pid > 0) setpgid(pid, pid);
  return pid;
}

// The runs' work folders beside the archives in dir.
inline std::vector<std::filesystem::path> WorkFolders(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> found;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().starts_with(".qv-report-")) found.push_back(e.path());
  return found;
}

}  // namespace report_test
