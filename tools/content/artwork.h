// The program's fixed artwork as canvases: the background with the logo, the loading
// image, the ten menu buttons, the three overlays and the report and results pages.
// Buttons and overlays are cut from the background at the place they are drawn, so
// their edges blend with it.
#pragma once

#include <string>

#include "tools/content/document.h"
#include "tools/content/typeset.h"

struct ButtonPlace {
  const char* file;  // stem: "pictures" gives pictures-normal.tga and pictures-hilite.tga
  const char* label;
  int x, y;
};
inline constexpr ButtonPlace MenuButtonPlaces[] = {
    {"pictures", "Pictures", 659, 5}, {"results", "Results", 679, 35}, {"report", "Report", 690, 63},
    {"export", "Export", 687, 97},    {"credits", "Credits", 677, 125},
};
inline constexpr int ButtonHeight = 24;

Canvas MakeBackground(Typesetter& type);
Canvas MakeLoading(const Canvas& background, Typesetter& type);
Canvas MakeButton(const Canvas& background, Typesetter& type, const ButtonPlace& place, bool highlighted);

// Overlays on the content band (x, y are content-band coordinates).
Canvas MakeInstructions(const Canvas& background, Typesetter& type, const Document& doc);
Canvas MakeExport(const Canvas& background, Typesetter& type, const Document& doc);
Canvas MakeCredits(const Canvas& background, Typesetter& type, const Document& doc);

// A written page or a results page, 800x450. `overflow` is set when the text did not fit
// even at the smallest size.
Canvas MakeReportPage(const Canvas& background, Typesetter& type, const Document& doc, int number, int count,
                      bool& overflow);
Canvas MakeResultsPage(const Canvas& background, Typesetter& type, const Document& doc, int number, int count,
                       bool& overflow);
