// The sections room: the picture gallery with its table, the report and results pages,
// and the hidden words that unlock further gallery categories. Each part keeps its state
// in one struct, so that a test (or a new run) starts from a fresh one; the operations
// take that struct first and keep their names from the program's vocabulary.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "archive/archive.h"
#include "display/display.h"
#include "imaging/imaging.h"
#include "sections/file_series.h"
#include "sections/picture_table.h"

struct FSoundSample;

// ---- picture gallery --------------------------------------------------------------------

// The gallery and the page sections each keep their own direction coding, and the two
// differ (0 is "next" here and "stay" for the pages). Each is its own type, so that a code
// of one cannot be passed to the other's operations.
//
// Direction codes of ShowPicture and StepPicture: any value other than next or stay steps
// back.
enum PictureDirection : int { PictureNext = 0, PicturePrevious = 1, PictureStay = 2 };

struct PictureEntry {
  std::string_view name;
  int category = 1;
  ImagePtr image;  // the decoded picture while it is held
  // The picture already scaled to the area it is drawn in, made when it is decoded and
  // dropped with it, so that showing a prepared picture is one plain copy. Null when the
  // picture is exactly the size of its area.
  ImagePtr scaled;
};

struct Gallery {
  Gallery();

  std::array<PictureEntry, PictureCount> table;
  int currentPicture = 0;
  std::array<int, 3> pendingPictures{};
  int pendingCount = 0;
  std::array<bool, 4> categoryUnlocked{};  // categories 2, 3, 4 and 5
};

bool IsPictureVisible(const Gallery& gallery, int row);
// The next visible row after `row` going forward (PictureNext) or backward (any other
// step), with wrap-around. The start row itself is not tested.
int StepPicture(const Gallery& gallery, int row, PictureDirection step);
void ShowPicture(Gallery& gallery, ptc::Surface& target, PictureDirection direction);
void LoadPendingPictures(Gallery& gallery);
// Where a picture of this width is drawn on the 800x450 content surface.
ptc::Area PictureArea(int width);
// How many rows hold a decoded picture.
int HeldPictureCount(const Gallery& gallery);

// ---- report and results pages -------------------------------------------------------------

// Direction codes of the page sections (not the gallery's; see PictureDirection): any
// other value stays.
enum PageDirection : int { PageStay = 0, PageNext = 1, PagePrevious = 2 };

struct Pages {
  std::array<ImagePtr, ReportPageFiles.count> reportPages;
  std::array<ImagePtr, ResultsPageFiles.count> resultsPages;
  int currentReportPage = 0;
  int currentResultsPage = 0;
};

void LoadReportPages(Pages& pages);
void LoadResultsPages(Pages& pages);
// One page at a time, so that several threads can share the loading: the report pages
// come first, then the results pages. Each slot is written by its own load only.
constexpr int PageSlotCount = ReportPageFiles.count + ResultsPageFiles.count;
void LoadPageSlot(Pages& pages, int slot);
void ShowReportPage(Pages& pages, ptc::Surface& target, PageDirection direction);
void ShowResultsPage(Pages& pages, ptc::Surface& target, PageDirection direction);

// ---- hidden words ---------------------------------------------------------------------

struct HiddenWords {
  HiddenWords();

  // The four words, for categories 2, 3, 4 and 5, kept disguised until InitHiddenWords.
  std::array<std::array<char, 5>, 4> words;
  bool restored = false;
  std::array<char, 5> typedLetters;                                    // the last four accepted letters
  std::array<FSoundSample*, UnlockSampleFiles.count> unlockSamples{};  // the files in order
  std::array<FileBuffer, UnlockSampleFiles.count> sampleData;          // their bytes, kept while the samples live
};

// Restores the words (once; a second call changes nothing) and loads the four samples.
void InitHiddenWords(HiddenWords& words);
void HiddenWordKey(HiddenWords& words, Gallery& gallery, int code);
void UnlockCategory(Gallery& gallery, int category);
