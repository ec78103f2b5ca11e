// The whole demo content: every file the program loads, generated into a staging
// folder, then packed into the archive with the archive library.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/party_facts.h"
#include "tools/content/encoders.h"

struct ContentFile {
  std::string name;
  enum Kind { Picture, Artwork, Module, Sample } kind;
};

// Every file, in the order they are packed.
std::vector<ContentFile> ContentFiles();
// The text sources the pages and overlays are drawn from, relative to the content folder:
// the report pages' texts in report/, the results pages' in results/, then the
// instructions, export and credits texts.
std::vector<std::string> ContentTexts();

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
};

// Writes every file into the staging folder. Returns false (with a message on standard
// error) when a source or font is missing or a file cannot be written.
bool GenerateContent(const GenerateOptions& options);

// Packs the staged files into archivePath: pictures stored, artwork zlib, the module with
// the block coder, the samples zlib with retry. The archive is built under a temporary name
// and renamed when complete. False, with the archive library's reason on standard error,
// when it cannot be made.
bool PackContent(const std::string& stagingDir, const std::string& archivePath);
// The same for any staged files, each packed with the method of its kind.
bool PackFiles(const std::string& stagingDir, const std::string& archivePath, const std::vector<ContentFile>& files);
