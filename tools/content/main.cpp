// qv-content: generates the demo content and packs it into data.tvx.
//   qv-content --content DIR --fonts DIR --staging DIR [--archive FILE] [--threads N]
// Prints how long generation and packing took.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/content/generate.h"
#include "tools/content/options.h"

namespace {

// The result 2 marks a bad command line, apart from the 1 that main returns when generating or
// packing fails. The problem may quote an argument, so it goes through Printable.
int Usage(const std::string& problem = "") {
  if (!problem.empty()) std::fprintf(stderr, "qv-content: %s\n", Printable(problem).c_str());
  std::fprintf(stderr, "usage: qv-content --content DIR --fonts DIR --staging DIR [--archive FILE] [--threads N]\n");
  return 2;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  // A steady clock, so that setting the system time during a run does not distort the figure.
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  GenerateOptions o;
  PagePlan plan;
  // GenerateContent fills this in; the page counts are needed again below to name and pack the
  // same files.
  o.plan = &plan;
  std::string archive;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Every option takes a value, so an argument with nothing after it can only be a mistake.
    if (i + 1 >= argc) return Usage();
    std::string v = argv[++i];
    if (a == "--content")
      o.contentDir = v;
    else if (a == "--fonts")
      o.fontDir = v;
    else if (a == "--staging")
      o.stagingDir = v;
    else if (a == "--archive")
      archive = v;
    else if (a == "--threads") {
      std::string problem;
      // Without this option threads stays 0, which means one per core.
      if (!ParseThreadCount(v, &o.threads, &problem)) return Usage(problem);
    } else
      return Usage("unknown option " + a);
  }
  if (o.contentDir.empty() || o.fontDir.empty() || o.stagingDir.empty()) return Usage();

  auto start = std::chrono::steady_clock::now();
  if (!GenerateContent(o)) return 1;
  double generated = Seconds(start);
  std::printf("content: generated %zu files in %.2f s\n", ContentFiles(plan.counts()).size(), generated);
  // Without --archive the run ends with the staged files.
  if (!archive.empty()) {
    auto packStart = std::chrono::steady_clock::now();
    if (!PackContent(o.stagingDir, archive, plan.counts())) return 1;
    std::printf("content: packed %s in %.2f s (%.2f s in all)\n", archive.c_str(), Seconds(packStart), Seconds(start));
  }
  return 0;
}
