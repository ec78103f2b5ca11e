// The menu bar (five image buttons in the top right corner, placed by app/layout.h), the
// navigation's state changes between the sections, and the one drawing of the content band
// from the state. Left and Right go to the section's own step, found in a table by section.
#include <algorithm>

#include "app/app.h"

namespace {

// ---- what each section draws ----

using SectionDraw = void (*)(Report&, ptc::Surface&);

// An overlay loaded on its first showing (a missing one is looked for once, as at start).
const ImagePtr& OverlayWhenShown(const ContentSource& source, ImagePtr& image, bool& loaded, const char* file) {
  if (!loaded) {
    image = LoadTarga(source, file);
    loaded = true;
  }
  return image;
}

// By section, the instructions screen first.
constexpr std::array<SectionDraw, ButtonSectionCount + 1> SectionDraws{{
    [](Report& r, ptc::Surface& t) {
      DrawImageAt(r.menu.instructionsImage, t, InstructionsOverlay.x, InstructionsOverlay.y);
    },
    [](Report& r, ptc::Surface& t) { DrawGallery(r.gallery, t); },
    [](Report& r, ptc::Surface& t) { DrawResultsPage(r.pages, t); },
    [](Report& r, ptc::Surface& t) { DrawReportPage(r.pages, t); },
    [](Report& r, ptc::Surface& t) {
      DrawImageAt(OverlayWhenShown(*r.menu.source, r.menu.exportImage, r.menu.exportLoaded, ExportOverlay.file), t,
                  ExportOverlay.x, ExportOverlay.y);
    },
    [](Report& r, ptc::Surface& t) {
      DrawImageAt(OverlayWhenShown(*r.menu.source, r.menu.creditsImage, r.menu.creditsLoaded, CreditsOverlay.file), t,
                  CreditsOverlay.x, CreditsOverlay.y);
    },
}};

// ---- Left and Right: the section's own step, by section (null: it has no pages) ----

using SectionStepFn = void (*)(Report&, bool forward);

constexpr std::array<SectionStepFn, ButtonSectionCount> SectionSteps{{
    [](Report& r, bool forward) { StepGallery(r.gallery, forward ? PictureNext : PicturePrevious); },
    [](Report& r, bool forward) { StepResultsPage(r.pages, forward ? PageNext : PagePrevious); },
    [](Report& r, bool forward) { StepReportPage(r.pages, forward ? PageNext : PagePrevious); },
    nullptr,
    nullptr,
}};

}  // namespace

// The button under a point of the screen, or -1. A button covers its image; where two
// would overlap, the one drawn last is on top.
int ButtonAt(const Menu& menu, int x, int y) {
  for (int i = static_cast<int>(menu.buttons.size()) - 1; i >= 0; --i) {
    const MenuButton& button = menu.buttons[i];
    const ImagePtr& look = button.normal ? button.normal : button.highlight;
    if (!look) continue;
    if (x >= button.x && x < button.x + look->width() && y >= button.y && y < button.y + look->height()) return i;
  }
  return -1;
}

// Draws an image one to one with its top-left corner at (x, y); a missing image draws
// nothing, and the part of an image that would lie outside the target is left out.
void DrawImageAt(const ImagePtr& image, ptc::Surface& target, int x, int y) {
  if (!image) return;
  const int left = std::max(x, 0), top = std::max(y, 0);
  const int right = std::min(x + image->width(), target.width());
  const int bottom = std::min(y + image->height(), target.height());
  if (left >= right || top >= bottom) return;
  image->copy(target, {left - x, top - y, right - x, bottom - y}, {left, top, right, bottom});
}

void LoadMenuButtons(Menu& menu) {
  for (size_t i = 0; i < MenuButtonTable.size(); ++i) {
    menu.buttons[i].normal = LoadTarga(*menu.source, MenuButtonTable[i].normal);
    menu.buttons[i].highlight = LoadTarga(*menu.source, MenuButtonTable[i].highlight);
    menu.buttons[i].x = MenuButtonTable[i].x;
    menu.buttons[i].y = MenuButtonTable[i].y;
  }
}

void DrawMenuBar(const Menu& menu, ptc::Surface& target, int selected) {
  for (int i = 0; i < static_cast<int>(menu.buttons.size()); ++i) {
    const MenuButton& button = menu.buttons[i];
    DrawImageAt(i == selected ? button.highlight : button.normal, target, button.x, button.y);
  }
}

void LoadOverlayImages(Menu& menu) { menu.instructionsImage = LoadTarga(*menu.source, InstructionsOverlay.file); }

void DrawSection(Report& report, ptc::Surface& target) {
  // A step in a section without pages leaves the background alone on the band.
  if (report.menu.bandBlank) return;
  SectionDraws[report.menu.section + 1](report, target);
}

void StepSection(Report& report, bool forward) {
  if (SectionStepFn step = SectionSteps[report.menu.section])
    step(report, forward);
  else
    report.menu.bandBlank = true;
}

void MoveSection(Report& report, int by) {
  report.menu.section = std::clamp<int>(report.menu.section + by, SectionPictures, SectionCredits);
}

void OpenInstructions(Report& report) {
  report.menu.savedSection = report.menu.section;
  report.menu.section = SectionInstructions;
}

void LeaveInstructions(Report& report) { report.menu.section = report.menu.savedSection; }

// ---- the gallery as the app calls it ----

void StepGallery(Gallery& gallery, PictureDirection direction) {
  gallery.currentPicture = StepPicture(gallery, gallery.currentPicture, direction);
}

void PrepareGallery(Gallery& gallery) {
  const PictureChange change = ChangePicture(gallery, PictureStay);
  ReleasePictureRows(gallery, change.release);
  if (change.decodeCurrent) DecodePictureRow(gallery, change.current);
  QueuePicturesAhead(gallery, change);
}

void DrawGallery(const Gallery& gallery, ptc::Surface& content) { DrawPicture(gallery, content); }

void PrepareSection(Report& report) {
  if (report.menu.bandBlank) return;
  if (report.menu.section == SectionPictures) PrepareGallery(report.gallery);
  if (report.menu.section == SectionResults) PrepareResultsPage(report.pages);
  if (report.menu.section == SectionReport) PrepareReportPage(report.pages);
}
