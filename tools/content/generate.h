// The whole demo content: every file the program loads, generated into a staging
// folder, then packed into the archive with the archive library.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/page_list.h"
#include "common/party_facts.h"
#include "tools/content/encoders.h"

struct ContentFile {
  std::string name;
  enum Kind { Picture, Artwork, Module, Sample } kind;
};

// Every file, in the order they are packed, for sections of these page counts (the page
// list, pages.lst, among them when the counts are not the fixed six and three).
std::vector<ContentFile> ContentFiles(const PageCounts& pages = {});
// The text sources the pages and overlays are drawn from, relative to the content folder:
// the report pages' texts in report/, the results pages' in results/, then the
// instructions, export and credits texts. These are the demo's; a content folder may hold
// more report and results texts (GenerateOptions).
std::vector<std::string> ContentTexts();
// Report (or results) text `number` (from 1): "report/page01.txt", "results/compo01.txt".
std::string PageText(bool report, int number);

// How many pages each report and results text made, in text order.
struct PagePlan {
  std::vector<int> report, results;
  PageCounts counts() const;
};

struct GenerateOptions {
  std::string contentDir;  // the text sources (report/, results/, credits.txt, ...)
  std::string fontDir;
  std::string stagingDir;
  int threads = 0;  // 0: one per core
  // The party the artwork names (the logo, the dates and place, the pages' foot).
  PartyFacts party;
  // When set, only the files it accepts (by name) are generated; the others are left as
  // they are in the staging folder.
  std::function<bool(const std::string& name)> wanted;
  // How many report and results texts the content folder holds (PageText 1 to these):
  // each flows onto as many pages as it needs, the pages of a section counted through.
  int reportTexts = 6, resultsTexts = 3;
  // When set, receives the pages each text made.
  PagePlan* plan = nullptr;
};

// Writes every file into the staging folder (ContentFiles of the plan's counts). Returns
// false (with a message on standard error) when a source or font is missing, a section's
// texts make more than PageListMaxPages pages or a file cannot be written.
bool GenerateContent(const GenerateOptions& options);

// Packs the staged files into archivePath: pictures stored, artwork zlib, the module with
// the block coder, the samples zlib with retry. The archive is built under a temporary name
// and renamed when complete. False, with the archive library's reason on standard error,
// when it cannot be made.
bool PackContent(const std::string& stagingDir, const std::string& archivePath, const PageCounts& pages = {});
// The same for any staged files, each packed with the method of its kind.
bool PackFiles(const std::string& stagingDir, const std::string& archivePath, const std::vector<ContentFile>& files);
