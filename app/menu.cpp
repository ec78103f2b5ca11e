// The menu bar (five image buttons in the top right corner, placed by app/layout.h) and
// the navigation between the sections. Keys are bound through a table; Left and Right go
// to the section's own step, found in a second table by section. A click or tap chooses a
// button's section, or stands for Left or Right on the content band.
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
    [](Report& r, ptc::Surface& t) { ShowPicture(r.gallery, t, PictureStay); },
    [](Report& r, ptc::Surface& t) { ShowResultsPage(r.pages, t, PageStay); },
    [](Report& r, ptc::Surface& t) { ShowReportPage(r.pages, t, PageStay); },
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

using SectionStep = void (*)(Report&, ptc::Surface&, bool forward);

constexpr std::array<SectionStep, ButtonSectionCount> SectionSteps{{
    [](Report& r, ptc::Surface& t, bool forward) {
      ShowPicture(r.gallery, t, forward ? PictureNext : PicturePrevious);
    },
    [](Report& r, ptc::Surface& t, bool forward) { ShowResultsPage(r.pages, t, forward ? PageNext : PagePrevious); },
    [](Report& r, ptc::Surface& t, bool forward) { ShowReportPage(r.pages, t, forward ? PageNext : PagePrevious); },
    nullptr,
    nullptr,
}};

void StepSection(Report& report, ptc::Surface& target, bool forward) {
  if (SectionStep step = SectionSteps[report.menu.section]) step(report, target, forward);
}

// ---- the key table ----

struct KeyBinding {
  int code;
  void (*action)(Report&, ptc::Surface&);
  bool redraw;  // Left and Right draw through the section's own step only
};

constexpr KeyBinding KeyBindings[] = {
    {ptc::KeyLeft, [](Report& r, ptc::Surface& t) { StepSection(r, t, false); }, false},
    {ptc::KeyRight, [](Report& r, ptc::Surface& t) { StepSection(r, t, true); }, false},
    {ptc::KeyUp, [](Report& r, ptc::Surface&) { r.menu.section = std::max<int>(r.menu.section - 1, SectionPictures); },
     true},
    {ptc::KeyDown, [](Report& r, ptc::Surface&) { r.menu.section = std::min<int>(r.menu.section + 1, SectionCredits); },
     true},
    {ptc::KeyF1,
     [](Report& r, ptc::Surface&) {
       r.menu.savedSection = r.menu.section;
       r.menu.section = SectionInstructions;
     },
     true},
};

// ---- clicks and taps ----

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

}  // namespace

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

void DrawSection(Report& report, ptc::Surface& target) { SectionDraws[report.menu.section + 1](report, target); }

void HandleNavigationKey(Report& report, ptc::Surface& target, int code) {
  if (report.menu.section == SectionInstructions) {
    report.menu.section = report.menu.savedSection;
    DrawSection(report, target);
    return;
  }
  bool redraw = true;
  for (const KeyBinding& binding : KeyBindings) {
    if (binding.code != code) continue;
    binding.action(report, target);
    redraw = binding.redraw;
    break;
  }
  if (redraw) DrawSection(report, target);
}

void HandlePointerKey(Report& report, ptc::Surface& target, const ptc::Key& key) {
  if (const int button = ButtonAt(report.menu, key.x, key.y); button >= 0) {
    report.menu.section = button;
    DrawSection(report, target);
  } else if (key.y >= BandTop) {
    HandleNavigationKey(report, target, key.x < ScreenWidth / 2 ? ptc::KeyLeft : ptc::KeyRight);
  } else {
    HandleNavigationKey(report, target, key.code);
  }
}
