#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>

#include "tools/content/generate.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// Windows starts a program with one command line, which the C runtime splits again: each
// argument quoted, its quotes and the backslashes before them escaped as that split expects.
std::wstring CommandLine(const std::vector<std::string>& args) {
  std::wstring line;
  for (const std::string& arg : args) {
    if (!line.empty()) line += L' ';
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : fs::path(arg).wstring()) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
  }
  return line;
}

// Runs the program and waits for it: its exit status, or -1 when it could not be started.
int RunProcess(const std::string& dir, const std::vector<std::string>& args) {
  std::wstring line = CommandLine(args);
  const std::wstring folder = fs::path(dir).wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &process))
    return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
#else
// Runs the program in dir and waits for it: its exit status, or -1 when it could not be
// started or did not exit.
int RunProcess(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

// Runs the archiver in the staging folder so that entries carry bare file names. It runs
// quiet: the build only needs failures, not the block coder's progress.
bool Run(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {args[0], "--quiet"};
  argv.insert(argv.end(), args.begin() + 1, args.end());
  std::fflush(stdout);
  const int status = RunProcess(dir, argv);
  if (status == 0) return true;
  std::fprintf(stderr, "content: '%s %s' failed (status %d)\n", args[0].c_str(), args.size() > 1 ? args[1].c_str() : "",
               status);
  return false;
}

}  // namespace

bool PackContent(const std::string& tvxPath, const std::string& stagingDir, const std::string& archivePath) {
  std::error_code ec;
  std::string tvx = fs::absolute(tvxPath).string();
  fs::path target = fs::absolute(archivePath);
  fs::path temp = target;
  temp += ".part";
  fs::remove(temp, ec);
  fs::create_directories(target.parent_path(), ec);
  if (!Run(stagingDir, {tvx, "create", temp.string()})) return false;

  struct Batch {
    ContentFile::Kind kind;
    std::vector<std::string> options;
  };
  const Batch batches[] = {
      {ContentFile::Picture, {"--method", "stored"}},
      {ContentFile::Artwork, {"--method", "zlib"}},
      {ContentFile::Module, {"--method", "block"}},
      {ContentFile::Sample, {"--method", "zlib", "--retry"}},
  };
  auto files = ContentFiles();
  for (const Batch& b : batches) {
    std::vector<std::string> args = {tvx, "add"};
    args.insert(args.end(), b.options.begin(), b.options.end());
    args.push_back(temp.string());
    for (const auto& f : files)
      if (f.kind == b.kind) args.push_back(f.name);
    if (!Run(stagingDir, args)) return false;
  }
  fs::rename(temp, target, ec);
  if (ec) {
    std::fprintf(stderr, "content: cannot rename %s: %s\n", temp.string().c_str(), ec.message().c_str());
    return false;
  }
  return true;
}
