#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tools/content/generate.h"

namespace fs = std::filesystem;

namespace {

// Runs the archiver in the staging folder so that entries carry bare file names. It runs
// quiet: the build only needs failures, not the block coder's progress.
bool Run(const std::string& dir, const std::vector<std::string>& args) {
  std::string quiet = "--quiet";
  std::vector<char*> argv = {const_cast<char*>(args[0].c_str()), quiet.data()};
  for (size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  std::fprintf(stderr, "content: '%s %s' failed (status %d)\n", args[0].c_str(), args.size() > 1 ? args[1].c_str() : "",
               WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return false;
}

}  // namespace

bool PackContent(const std::string& tvxPath, const std::string& stagingDir, const std::string& archivePath) {
  return PackFiles(tvxPath, stagingDir, archivePath, ContentFiles());
}

bool PackFiles(const std::string& tvxPath, const std::string& stagingDir, const std::string& archivePath,
               const std::vector<ContentFile>& files) {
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
  for (const Batch& b : batches) {
    std::vector<std::string> args = {tvx, "add"};
    args.insert(args.end(), b.options.begin(), b.options.end());
    args.push_back(temp.string());
    const size_t before = args.size();
    // "./" keeps a name that starts with '-' from being read as an option; the entry is
    // named by the path's last part.
    for (const auto& f : files)
      if (f.kind == b.kind) args.push_back("./" + f.name);
    if (args.size() > before && !Run(stagingDir, args)) return false;
  }
  fs::rename(temp, target, ec);
  if (ec) {
    std::fprintf(stderr, "content: cannot rename %s: %s\n", temp.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}
