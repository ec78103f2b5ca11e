// qv-site ARCHIVE OUTDIR [--page FILE] [--program DIR]: the web site of a report, laid out
// from its archive (see site.h).
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/site/site.h"

namespace {

// Turns the command line into one call of LayOutSite and its result into an exit status. The page
// and program paths start from what FindSiteFiles finds near the executable, and the options then
// replace them. The status is 0 for success or help, 1 when the layout gives a reason for failing,
// and 2 for a wrong command line.
constexpr const char* kHelp =
    "usage: qv-site ARCHIVE OUTDIR [--page FILE] [--program DIR]\n\n"
    "Lays out the web site of a report from its archive, as plain files any static host\n"
    "serves: OUTDIR/index.html, the program gzipped and named by its content\n"
    "(quorvia99.HASH.js.gz, quorvia99.HASH.wasm.gz), a small data.tvx with what the\n"
    "report's start-up and first frame load, and every other entry (the gallery's\n"
    "pictures, their large copies) as a file in OUTDIR/data/, which the page fetches when\n"
    "it is about to be shown. Files in a data/ folder beside ARCHIVE are published too (in the small\n"
    "data.tvx when the start-up loads them).\n"
    "OUTDIR is made whole beside and then put in place; an existing OUTDIR is replaced only\n"
    "when it is empty or a site.\n\n"
    "  --page FILE     the page (default: the installed one)\n"
    "  --program DIR   the folder of quorvia99.js and quorvia99.wasm, the web build's\n"
    "                  (default: the installed one)\n";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "qv-site: %s\n%s", problem.c_str(), kHelp);
  return 2;
}

std::string OwnFolder() {
#ifdef _WIN32
  return {};  // the Windows folder carries no web files: --page and --program name them
#endif
  std::error_code ec;
  // The link names the running executable whatever argv[0] or the working folder is; with the
  // error code, a failed read gives an empty folder instead of an exception.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
  std::string archive, out, page, program;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (a == "--page" || a == "--program") {
      // The value is taken by advancing i, so the loop doesn't read it again as the archive or
      // folder; even one starting with "--" is accepted, and a repeated option keeps its last
      // value.
      if (i + 1 >= argc) return Usage(a + " needs a value");
      (a == "--page" ? page : program) = argv[++i];
    } else if (a.starts_with("--")) {
      return Usage("unknown option " + a);
    } else if (archive.empty()) {
      archive = a;
    } else if (out.empty()) {
      out = a;
    } else {
      return Usage("one archive and one folder only");
    }
  }
  if (archive.empty() || out.empty()) return Usage("give the archive and the site folder");
  // FindSiteFiles gives all three paths or none, so when it finds none, --page alone still leaves
  // script and module empty and LayOutSite refuses.
  SiteFiles files = FindSiteFiles(OwnFolder());
  if (!page.empty()) files.page = page;
  if (!program.empty()) {
    files.script = program + "/quorvia99.js";
    files.module = program + "/quorvia99.wasm";
  }
  if (const std::string why = LayOutSite(archive, out, files); !why.empty()) {
    std::fprintf(stderr, "qv-site: %s\n", why.c_str());
    return 1;
  }
  return 0;
}
