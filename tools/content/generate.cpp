/*
 * Generates the demo content. ContentJobs lists each file with a rough cost and a function that
 * makes it, and that one list serves both GenerateContent, which runs the jobs, and ContentFiles,
 * which only names them. GenerateContent first reads the texts and lays them out on pages, because
 * the page counts decide which jobs exist. Worker threads then take jobs from a shared counter and
 * write the results into the staging folder. They share one read-only Sources, while each has its
 * own Typesetter. Any exception ends the run with false.
 */
#include "tools/content/generate.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/layout.h"
#include "sections/file_series.h"
#include "archive/archive.h"
#include "sections/picture_table.h"
#include "tools/content/artwork.h"
#include "tools/content/gallery.h"
#include "tools/content/music.h"

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const Bytes& bytes) {
  // ReplaceFileWith answers with the problem as text, empty on success; the throw lets a worker's
  // catch stop the whole run.
  const std::string problem = ReplaceFileWith(path.string(), {bytes.data(), bytes.size()});
  if (!problem.empty()) throw std::runtime_error("cannot write " + path.string() + ": " + problem);
}

std::string ReportText(int number) { return PageText(true, number); }
std::string ResultsText(int number) { return PageText(false, number); }
constexpr const char* InstructionsText = "instructions.txt";
constexpr const char* ExportText = "export.txt";
constexpr const char* CreditsText = "credits.txt";

// One page of a section: the laid-out text it is part of and which of its pages it is.
struct PageOfText {
  // Shared, because all the pages of one text point at the same layout.
  std::shared_ptr<const TextPages> text;
  // Counts from 0 within its own text, not within the section.
  int part;
};

// What the artwork is drawn from: the background, drawn first, and every text, read and
// laid out onto its pages before any file is made, so that a missing one stops the run
// before any work and every page knows the section's count.
struct Sources {
  Canvas background;
  PartyFacts party;
  // One entry for each page of the section, in order, so that page job i takes entry i.
  std::vector<PageOfText> reportPages, resultsPages;
  Document instructions, exportText, credits;
};

struct Job {
  ContentFile file;
  int cost;  // rough, to start the big ones first
  // Runs on any worker thread: it may only read the Sources, and the Typesetter it gets is that
  // thread's own.
  std::function<Bytes(const Sources&, Typesetter&)> make;
};

// Here i counts from 0 through the whole section. If the first text makes two pages and the second
// one, i = 2 finds part 0 of the second text and draws it as page 3 of 3.
Bytes MakePage(const Sources& s, Typesetter& t, bool report, int i) {
  const std::vector<PageOfText>& pages = report ? s.reportPages : s.resultsPages;
  const PageOfText& page = pages[static_cast<size_t>(i)];
  return EncodeTarga(
      MakeTextPage(s.background, t, *page.text, page.part, i + 1, static_cast<int>(pages.size()), s.party));
}

// Every file of the content, in the order they are packed, with how each one is made, for
// sections of these page counts.
std::vector<Job> ContentJobs(const PageCounts& pageCounts) {
  using K = ContentFile::Kind;
  std::vector<Job> jobs;
  auto add = [&jobs](std::string name, K kind, int cost, std::function<Bytes(const Sources&, Typesetter&)> make) {
    jobs.push_back({{std::move(name), kind}, cost, std::move(make)});
  };
  for (int row = 0; row < PictureCount; ++row) {
    GalleryPlan plan = PlanGalleryPicture(row);
    // The row is captured by value: the job runs long after this loop has ended.
    add(plan.name, K::Picture, plan.width * plan.height / 1000,
        [row](const Sources&, Typesetter& t) { return RenderGalleryPicture(row, t); });
  }
  for (int row = 0; row < PictureCount; ++row) {
    GalleryPlan plan = PlanFullViewPicture(row);
    // The cost is in thousands of pixels: 1440 x 1080 gives 1555, so such a picture starts well
    // before a report page at 200.
    add(plan.name, K::Picture, plan.width * plan.height / 1000,
        [row](const Sources&, Typesetter& t) { return RenderFullViewPicture(row, t); });
  }
  add(BackgroundFile, K::Artwork, 10, [](const Sources& s, Typesetter&) { return EncodeTarga(s.background); });
  add(LoadingImage.file, K::Artwork, 1,
      [](const Sources& s, Typesetter& t) { return EncodeTarga(MakeLoading(s.background, t)); });
  for (int b = 0; b < static_cast<int>(MenuButtonTable.size()); ++b)
    for (bool hi : {false, true})
      add(hi ? MenuButtonTable[b].highlight : MenuButtonTable[b].normal, K::Artwork, 2,
          [b, hi](const Sources& s, Typesetter& t) { return EncodeTarga(MakeButton(s.background, t, b, hi)); });
  add(InstructionsOverlay.file, K::Artwork, 50,
      [](const Sources& s, Typesetter& t) { return EncodeTarga(MakeInstructions(s.background, t, s.instructions)); });
  add(ExportOverlay.file, K::Artwork, 50,
      [](const Sources& s, Typesetter& t) { return EncodeTarga(MakeExport(s.background, t, s.exportText)); });
  add(CreditsOverlay.file, K::Artwork, 80,
      [](const Sources& s, Typesetter& t) { return EncodeTarga(MakeCredits(s.background, t, s.credits)); });
  // File names count from 1, while MakePage's index counts from 0.
  for (int i = 0; i < pageCounts.report; ++i)
    add(SeriesFileName(ReportPageFiles, i + 1), K::Artwork, 200,
        [i](const Sources& s, Typesetter& t) { return MakePage(s, t, true, i); });
  for (int i = 0; i < pageCounts.results; ++i)
    add(SeriesFileName(ResultsPageFiles, i + 1), K::Artwork, 100,
        [i](const Sources& s, Typesetter& t) { return MakePage(s, t, false, i); });
  // The list only where the counts are not the fixed ones: such an archive is as it always was.
  if (pageCounts != PageCounts{})
    add(std::string(PageListName), K::Artwork, 1, [pageCounts](const Sources&, Typesetter&) {
      // Made from the counts alone. The capture copied them, since the parameter is a reference
      // that may be gone when the job runs.
      const std::string text = FormatPageList(pageCounts);
      return Bytes(text.begin(), text.end());
    });
  add(SongFile, K::Module, 300, [](const Sources&, Typesetter&) { return WriteXm(ComposeSunrise()); });
  for (int i = 0; i < UnlockSampleFiles.count; ++i)
    add(SeriesFileName(UnlockSampleFiles, i + 1), K::Sample, 20,
        [i](const Sources&, Typesetter&) { return MakeUnlockSample(i); });
  return jobs;
}

}  // namespace

std::string PageText(bool report, int number) {
  return report ? "report/" + SeriesFileName(ReportPageFiles, number, ".txt")
                : "results/" + SeriesFileName(ResultsPageFiles, number, ".txt");
}

PageCounts PagePlan::counts() const {
  PageCounts c;
  // A fresh PageCounts holds the fixed counts, not zeros, so both are cleared before adding.
  // Report texts of 1 and 2 pages then give 3.
  c.report = 0, c.results = 0;
  for (int n : report) c.report += n;
  for (int n : results) c.results += n;
  return c;
}

std::vector<ContentFile> ContentFiles(const PageCounts& pages) {
  std::vector<ContentFile> files;
  // Building the jobs draws nothing, so only the names and kinds are taken and the functions
  // dropped. The order is the packing order, before GenerateContent sorts its own list by cost.
  for (Job& job : ContentJobs(pages)) files.push_back(std::move(job.file));
  return files;
}

std::vector<std::string> ContentTexts() {
  std::vector<std::string> texts;
  // Text numbers start at 1, as in PageText.
  for (int i = 1; i <= ReportPageFiles.count; ++i) texts.push_back(ReportText(i));
  for (int i = 1; i <= ResultsPageFiles.count; ++i) texts.push_back(ResultsText(i));
  for (const char* text : {InstructionsText, ExportText, CreditsText}) texts.emplace_back(text);
  return texts;
}

bool GenerateContent(const GenerateOptions& o) {
  try {
    fs::create_directories(o.stagingDir);
    const fs::path src(o.contentDir), out(o.stagingDir);
    // Filled completely before the first worker starts and not changed afterwards, which is why
    // the workers can read it without a lock.
    Sources sources;
    auto read = [&src](const std::string& text) { return ReadDocument((src / text).string()); };
    std::vector<Document> report, results;
    for (int i = 1; i <= o.reportTexts; ++i) report.push_back(read(ReportText(i)));
    for (int i = 1; i <= o.resultsTexts; ++i) results.push_back(read(ResultsText(i)));
    sources.instructions = read(InstructionsText);
    sources.exportText = read(ExportText);
    sources.credits = read(CreditsText);
    PagePlan plan;
    {
      // This typesetter serves only the background and the layout, and goes at the end of the
      // block; the workers make their own.
      Typesetter type(o.fontDir);
      sources.party = o.party;
      sources.background = MakeBackground(type, o.party);
      // Every text onto its pages, one after the other in its section.
      for (bool isReport : {true, false}) {
        for (const Document& doc : isReport ? report : results) {
          auto text = isReport ? LayOutReportText(type, doc) : LayOutResultsText(type, doc);
          const int count = PageCount(*text);
          (isReport ? plan.report : plan.results).push_back(count);
          // A text of three pages adds three entries with parts 0, 1 and 2, all holding the same
          // layout.
          for (int part = 0; part < count; ++part)
            (isReport ? sources.reportPages : sources.resultsPages).push_back({text, part});
        }
      }
    }
    const PageCounts counts = plan.counts();
    // Checked before any file is written, and before the caller's plan is filled in.
    for (const auto& [pages, name] : {std::pair{counts.report, "report"}, std::pair{counts.results, "results"}})
      if (pages > PageListMaxPages)
        throw std::runtime_error(std::string("the ") + name + " texts make " + std::to_string(pages) +
                                 " pages, more than the " + std::to_string(PageListMaxPages) + " a section may have");
    if (o.plan) *o.plan = plan;

    std::vector<Job> jobs = ContentJobs(counts);
    // Filtering comes after the counts are fixed, so a partial run still numbers its pages as a
    // full one would.
    if (o.wanted) std::erase_if(jobs, [&o](const Job& job) { return !o.wanted(job.file.name); });
    // Biggest first, so that a long job is not left to run alone at the end; jobs of equal cost
    // keep their packing order.
    std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.cost > b.cost; });

    // hardware_concurrency may return 0 when the number is unknown, hence the minimum of 1.
    int threads = o.threads > 0 ? o.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    std::string error;
    auto worker = [&] {
      // An exception leaving a thread's function would end the program, so each worker catches its
      // own and passes on the message.
      try {
        Typesetter type(o.fontDir);
        // The atomic increment gives each index to one worker only. After a failure the others
        // finish the file in hand and take no more.
        for (size_t i = next++; i < jobs.size() && !failed; i = next++)
          WriteFile(out / jobs[i].file.name, jobs[i].make(sources, type));
      } catch (const std::exception& e) {
        // Several workers can fail at once; the lock keeps their writes to the string apart, and
        // the last message stays.
        std::lock_guard<std::mutex> hold(errorLock);
        failed = true;
        error = e.what();
      }
    };
    std::vector<std::thread> pool;
    try {
      // Starts at 1 because the calling thread is a worker too: with 4 threads, 3 are started
      // here.
      for (int i = 1; i < threads; ++i) pool.emplace_back(worker);
    } catch (const std::system_error&) {
      // The system gives no more threads: the ones started share the work.
    }
    // Even if no extra thread could be started, this call works through the whole list.
    worker();
    // The threads use this function's locals by reference, so all must end before it returns;
    // after that the error can be read without the lock.
    for (auto& t : pool) t.join();
    if (failed) throw std::runtime_error(error);
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "content: %s\n", e.what());
    return false;
  }
}
