// The screen's layout and the shell's own files: where each fixed image is drawn and
// which file it comes from. One place for the program and the demo-content generator,
// which cuts the buttons, overlays and loading image from the background at these places
// so their edges blend with it.
#pragma once

#include <array>

// ---- the screen ---------------------------------------------------------------------------

// 800x600: the top band (rows 0 to BandTop - 1) holds the logo and the menu bar, the
// content band below it holds the current section.
inline constexpr int ScreenWidth = 800;
inline constexpr int ScreenHeight = 600;
inline constexpr int BandTop = 150;

// An image drawn one to one with its top-left corner at (x, y).
struct PlacedImage {
  const char* file;
  int x, y;
};

// ---- start-up -----------------------------------------------------------------------------

// The whole screen's background; every frame is composed over it.
inline constexpr const char* BackgroundFile = "logoandbg.tga";
// Shown on the screen while the content loads.
inline constexpr PlacedImage LoadingImage{"loading2.tga", 352, 280};
// The tracker module that plays from start to end.
inline constexpr const char* SongFile = "sunrise.xm";

// ---- the menu bar ---------------------------------------------------------------------------

// One button of the menu bar: its two looks and its top-left corner on the screen.
struct ButtonImages {
  const char* normal;
  const char* highlight;
  int x, y;
};

// The row index is the section value of the button.
inline constexpr std::array<ButtonImages, 5> MenuButtonTable{{
    {"pictures-normal.tga", "pictures-hilite.tga", 659, 5},
    {"results-normal.tga", "results-hilite.tga", 679, 35},
    {"report-normal.tga", "report-hilite.tga", 690, 63},
    {"export-normal.tga", "export-hilite.tga", 687, 97},
    {"credits-normal.tga", "credits-hilite.tga", 677, 125},
}};

// ---- overlays on the content band (content-band coordinates) --------------------------------

inline constexpr PlacedImage InstructionsOverlay{"instructions2.tga", 227, 141};
inline constexpr PlacedImage ExportOverlay{"export2.tga", 241, 188};
inline constexpr PlacedImage CreditsOverlay{"credits2.tga", 226, 6};
