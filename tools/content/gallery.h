// The 78 gallery pictures of the picture table, as JPEG files: their sizes, encodings
// and labels, and the renderer each one uses.
#pragma once

#include <string>

#include "tools/content/encoders.h"
#include "tools/content/typeset.h"

struct GalleryPlan {
  std::string name;
  int category;
  int width, height;
  bool progressive, grey;
};

// The plan of row i of the picture table (0 to 77).
GalleryPlan PlanGalleryPicture(int row);
Bytes RenderGalleryPicture(int row, Typesetter& type);

// The large copy of each picture for the full view, named FixedTableFullViewName(name):
// the same scene drawn again with this long side (aspect as the gallery picture's),
// without a photograph's caption strip, since the full view draws its own line of caption
// and counter. 1440 pixels: a 4:3 picture fills a 1080-line screen's height without being
// enlarged, while the 78 copies (about 190 KB each: the scenes are grainy) keep the
// archive the web page downloads near 23 MB (1920 pixels would make it 36 MB).
inline constexpr int FullViewLongSide = 1440;
inline constexpr int FullViewQuality = 82;
GalleryPlan PlanFullViewPicture(int row);
Bytes RenderFullViewPicture(int row, Typesetter& type);
// The caption strip along the bottom of a photograph: the title on the left and a small
// note on the right. A title too long to sit beside the note takes the strip alone, on
// up to two lines, the last shortened with an ellipsis when it still does not fit.
void DrawCaptionStrip(Canvas& c, Typesetter& type, const std::string& title, const std::string& note);
// "arrival-at-the-hall.jpg" -> "Arrival at the hall".
std::string TitleOf(const std::string& name);
