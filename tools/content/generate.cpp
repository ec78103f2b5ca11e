#include "tools/content/generate.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "sections/picture_table.h"
#include "tools/content/artwork.h"
#include "tools/content/gallery.h"
#include "tools/content/music.h"

namespace fs = std::filesystem;

namespace {

constexpr int ReportPageCount = 6, ResultsPageCount = 3;

std::string Numbered(const char* stem, int n, const char* ext) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%02d%s", stem, n, ext);
  return name;
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  fs::path temp = path;
  temp += ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + temp.string());
  }
  fs::rename(temp, path);
}

struct Job {
  std::string name;
  int cost;  // rough, to start the big ones first
  std::function<Bytes(Typesetter&)> make;
};

}  // namespace

std::vector<ContentFile> ContentFiles() {
  std::vector<ContentFile> files;
  for (const PictureName& p : PictureNames) files.push_back({std::string(p.name), ContentFile::Picture});
  files.push_back({"logoandbg.tga", ContentFile::Artwork});
  files.push_back({"loading2.tga", ContentFile::Artwork});
  for (const ButtonPlace& b : MenuButtonPlaces) {
    files.push_back({std::string(b.file) + "-normal.tga", ContentFile::Artwork});
    files.push_back({std::string(b.file) + "-hilite.tga", ContentFile::Artwork});
  }
  files.push_back({"instructions2.tga", ContentFile::Artwork});
  files.push_back({"export2.tga", ContentFile::Artwork});
  files.push_back({"credits2.tga", ContentFile::Artwork});
  for (int i = 1; i <= ReportPageCount; ++i) files.push_back({Numbered("page", i, ".tga"), ContentFile::Artwork});
  for (int i = 1; i <= ResultsPageCount; ++i) files.push_back({Numbered("compo", i, ".tga"), ContentFile::Artwork});
  files.push_back({"sunrise.xm", ContentFile::Module});
  for (int i = 1; i <= 4; ++i) files.push_back({Numbered("s", i, ".dat"), ContentFile::Sample});
  return files;
}

bool GenerateContent(const GenerateOptions& o) {
  try {
    fs::create_directories(o.stagingDir);
    const fs::path src(o.contentDir), out(o.stagingDir);
    // Read every source first, so a missing one stops the run before any work.
    std::vector<Document> report, results;
    for (int i = 1; i <= ReportPageCount; ++i) report.push_back(ReadDocument((src / "report" / Numbered("page", i, ".txt")).string()));
    for (int i = 1; i <= ResultsPageCount; ++i) results.push_back(ReadDocument((src / "results" / Numbered("compo", i, ".txt")).string()));
    Document instructions = ReadDocument((src / "instructions.txt").string());
    Document exportText = ReadDocument((src / "export.txt").string());
    Document credits = ReadDocument((src / "credits.txt").string());

    Canvas background;
    {
      Typesetter type(o.fontDir);
      background = MakeBackground(type);
    }
    std::vector<Job> jobs;
    for (int row = 0; row < PictureCount; ++row) {
      GalleryPlan plan = PlanGalleryPicture(row);
      jobs.push_back({plan.name, plan.width * plan.height / 1000, [row](Typesetter& t) { return RenderGalleryPicture(row, t); }});
    }
    const Canvas& bg = background;
    jobs.push_back({"logoandbg.tga", 10, [&bg](Typesetter&) { return EncodeTarga(bg); }});
    jobs.push_back({"loading2.tga", 1, [&bg](Typesetter& t) { return EncodeTarga(MakeLoading(bg, t)); }});
    for (const ButtonPlace& b : MenuButtonPlaces)
      for (bool hi : {false, true})
        jobs.push_back({std::string(b.file) + (hi ? "-hilite.tga" : "-normal.tga"), 2,
                        [&bg, &b, hi](Typesetter& t) { return EncodeTarga(MakeButton(bg, t, b, hi)); }});
    jobs.push_back({"instructions2.tga", 50, [&](Typesetter& t) { return EncodeTarga(MakeInstructions(bg, t, instructions)); }});
    jobs.push_back({"export2.tga", 50, [&](Typesetter& t) { return EncodeTarga(MakeExport(bg, t, exportText)); }});
    jobs.push_back({"credits2.tga", 80, [&](Typesetter& t) { return EncodeTarga(MakeCredits(bg, t, credits)); }});
    std::mutex warnLock;
    auto warn = [&warnLock](const std::string& file) {
      std::lock_guard<std::mutex> hold(warnLock);
      std::fprintf(stderr, "content: warning: the text of %s does not fit its page\n", file.c_str());
    };
    for (int i = 0; i < ReportPageCount; ++i)
      jobs.push_back({Numbered("page", i + 1, ".tga"), 200, [&, i](Typesetter& t) {
                        bool overflow = false;
                        Canvas c = MakeReportPage(bg, t, report[static_cast<size_t>(i)], i + 1, ReportPageCount, overflow);
                        if (overflow) warn(Numbered("page", i + 1, ".txt"));
                        return EncodeTarga(c);
                      }});
    for (int i = 0; i < ResultsPageCount; ++i)
      jobs.push_back({Numbered("compo", i + 1, ".tga"), 100, [&, i](Typesetter& t) {
                        bool overflow = false;
                        Canvas c = MakeResultsPage(bg, t, results[static_cast<size_t>(i)], i + 1, ResultsPageCount, overflow);
                        if (overflow) warn(Numbered("compo", i + 1, ".txt"));
                        return EncodeTarga(c);
                      }});
    jobs.push_back({"sunrise.xm", 300, [](Typesetter&) { return WriteXm(ComposeSunrise()); }});
    for (int i = 0; i < 4; ++i)
      jobs.push_back({Numbered("s", i + 1, ".dat"), 20, [i](Typesetter&) { return MakeUnlockSample(i); }});
    if (o.wanted) std::erase_if(jobs, [&o](const Job& job) { return !o.wanted(job.name); });
    std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.cost > b.cost; });

    int threads = o.threads > 0 ? o.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    std::string error;
    auto worker = [&] {
      try {
        Typesetter type(o.fontDir);
        for (size_t i = next++; i < jobs.size() && !failed; i = next++) WriteFile(out / jobs[i].name, jobs[i].make(type));
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> hold(errorLock);
        failed = true;
        error = e.what();
      }
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) pool.emplace_back(worker);
    worker();
    for (auto& t : pool) t.join();
    if (failed) throw std::runtime_error(error);
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "content: %s\n", e.what());
    return false;
  }
}
