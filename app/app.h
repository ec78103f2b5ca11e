// The application room: the menu bar and the navigation between sections, and the run
// itself (start-up, main loop, shutdown). All state of one run lives in one Report, so a
// test can run the whole program again from a fresh start.
#pragma once

#include <array>

#include "app/layout.h"
#include "display/display.h"
#include "imaging/imaging.h"
#include "sections/sections.h"

// ---- menu bar and navigation ----------------------------------------------------------

// Section values; a section's menu button has the same index.
enum SectionId : int {
  SectionInstructions = -1,
  SectionPictures = 0,
  SectionResults = 1,
  SectionReport = 2,
  SectionExport = 3,
  SectionCredits = 4,
};
// The sections with a menu button: SectionPictures to SectionCredits.
inline constexpr int ButtonSectionCount = SectionCredits + 1;
static_assert(MenuButtonTable.size() == ButtonSectionCount, "one menu button for each section");

struct MenuButton {
  ImagePtr normal;
  ImagePtr highlight;
  int x = 0;
  int y = 0;
};

struct Menu {
  std::array<MenuButton, MenuButtonTable.size()> buttons;
  ImagePtr instructionsImage;
  ImagePtr exportImage;
  ImagePtr creditsImage;
  int section = SectionInstructions;
  int savedSection = SectionReport;  // where the instructions screen returns to
};

// Everything one run of the report holds.
struct Report {
  Menu menu;
  Gallery gallery;
  Pages pages;
  HiddenWords words;
};

// Draws an image one to one with its top-left corner at (x, y); a missing image draws
// nothing, and the part that would lie outside the target is left out.
void DrawImageAt(const ImagePtr& image, ptc::Surface& target, int x, int y);

void LoadMenuButtons(Menu& menu);
void DrawMenuBar(const Menu& menu, ptc::Surface& target, int selected);
void LoadOverlayImages(Menu& menu);
void DrawSection(Report& report, ptc::Surface& target);
void HandleNavigationKey(Report& report, ptc::Surface& target, int code);
// A click or tap (a KeyPointer key, at a point of the screen): on a menu button it goes to
// that button's section, from the instructions screen as well; on the left or right half
// of the content band it does what Left or Right does; anywhere else it is a key without
// a binding (it leaves the instructions screen, or redraws the section unchanged).
void HandlePointerKey(Report& report, ptc::Surface& target, const ptc::Key& key);

// ---- the run ------------------------------------------------------------------------------

// Runs the whole report on the given desktop, from the full-screen question to shutdown,
// in the working directory's "data.tvx" and "data/". Always returns 0.
int RunPartyReport(ptc::Platform& platform);
