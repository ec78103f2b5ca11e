// The gallery's 78 pictures: file names and categories. One place for the program and
// the demo-content generator, so the names in the archive always match the table. The
// gallery shows them as its built-in picture list (BuiltInPictureList) when the archive
// carries no list of its own.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "common/picture_list.h"

struct PictureName {
  std::string_view name;
  int category;  // 1 = party photographs (always visible), 2 to 5 = hidden categories
};

inline constexpr int PictureCount = 78;

inline constexpr std::array<PictureName, PictureCount> PictureNames{{
    // Category 1: the party photographs, rows 0 to 44.
    {"arrival-at-the-hall.jpg", 1},
    {"queue-at-the-entrance.jpg", 1},
    {"setting-up-the-big-screen.jpg", 1},
    {"first-tables-filling-up.jpg", 1},
    {"network-cables-everywhere.jpg", 1},
    {"the-organisers-at-work.jpg", 1},
    {"welcome-speech.jpg", 1},
    {"main-hall-from-the-stage.jpg", 1},
    {"sound-check.jpg", 1},
    {"coders-at-midnight.jpg", 1},
    {"pixel-artist-at-work.jpg", 1},
    {"tracker-musicians-corner.jpg", 1},
    {"old-computers-table.jpg", 1},
    {"pizza-delivery.jpg", 1},
    {"coffee-machine-queue.jpg", 1},
    {"sleeping-area.jpg", 1},
    {"sunrise-over-the-hall.jpg", 1},
    {"breakfast-crew.jpg", 1},
    {"seminar-on-sizecoding.jpg", 1},
    {"wild-compo-preparations.jpg", 1},
    {"beamer-test-pattern.jpg", 1},
    {"audience-watching-4k-intros.jpg", 1},
    {"music-compo-crowd.jpg", 1},
    {"graphics-compo-voting.jpg", 1},
    {"demo-compo-countdown.jpg", 1},
    {"the-winning-group-on-stage.jpg", 1},
    {"prize-giving.jpg", 1},
    {"late-night-jam-session.jpg", 1},
    {"group-photo-outside.jpg", 1},
    {"the-hall-after-dark.jpg", 1},
    {"laser-show.jpg", 1},
    {"console-coders.jpg", 1},
    {"chiptune-live-act.jpg", 1},
    {"the-info-desk.jpg", 1},
    {"party-shirts.jpg", 1},
    {"snack-bar.jpg", 1},
    {"competition-machine.jpg", 1},
    {"oldschool-demo-on-a-crt.jpg", 1},
    {"voting-terminals.jpg", 1},
    {"release-in-the-last-minute.jpg", 1},
    {"shaders-on-the-big-screen.jpg", 1},
    {"tired-but-happy.jpg", 1},
    {"packing-up.jpg", 1},
    {"empty-hall-on-sunday.jpg", 1},
    {"see-you-next-year.jpg", 1},
    // Category 2, rows 45 to 61.
    {"a01.dat", 2},
    {"a02.dat", 2},
    {"a03.dat", 2},
    {"a04.dat", 2},
    {"a05.dat", 2},
    {"a06.dat", 2},
    {"a07.dat", 2},
    {"a08.dat", 2},
    {"a09.dat", 2},
    {"a10.dat", 2},
    {"a11.dat", 2},
    {"a12.dat", 2},
    {"a13.dat", 2},
    {"a14.dat", 2},
    {"a15.dat", 2},
    {"a16.dat", 2},
    {"a17.dat", 2},
    // Category 3, rows 62 to 68: this series starts at 02.
    {"f02.dat", 3},
    {"f03.dat", 3},
    {"f04.dat", 3},
    {"f05.dat", 3},
    {"f06.dat", 3},
    {"f07.dat", 3},
    {"f08.dat", 3},
    // Category 4, rows 69 to 76.
    {"p01.dat", 4},
    {"p02.dat", 4},
    {"p03.dat", 4},
    {"p04.dat", 4},
    {"p05.dat", 4},
    {"p06.dat", 4},
    {"p07.dat", 4},
    {"p08.dat", 4},
    // Category 5, row 77.
    {"b01.dat", 5},
}};

// The fixed table as picture-list rows: each drawn filling the area for its width, its
// caption strip in its own pixels, its large copy (when the archive has one) under
// FixedTableFullViewName.
inline std::vector<ListedPicture> BuiltInPictureList() {
  std::vector<ListedPicture> rows(PictureNames.size());
  for (size_t row = 0; row < rows.size(); ++row) {
    rows[row].category = PictureNames[row].category;
    rows[row].picture = PictureNames[row].name;
    rows[row].fullView = FixedTableFullViewName(PictureNames[row].name);
    rows[row].placement = PicturePlacement::AreaForWidth;
    rows[row].captionInPixels = true;
  }
  return rows;
}
