// The content's facts in one table: the picture categories and how many places each has,
// the report folder each one is filled from, the gallery's picture areas by picture width,
// and the sound device's mix rate. The program, the demo-content generator, qv-report,
// their help texts and the tests all read them from here, so that a change here changes
// them all together.
#pragma once

#include <array>
#include <string_view>

namespace facts {

// ---- picture categories ---------------------------------------------------------------------

// Category 1 is the party photographs, always visible; 2 to 5 are hidden until their word
// is typed. A hidden category's file names start with its letter ("a01.dat"), and a report
// folder fills it from hidden/<letter>/.
struct Category {
  int number;
  int places;               // rows of the gallery's table
  char letter;              // first letter of its file names; 0 for the photographs
  std::string_view folder;  // the report folder's subfolder that fills it
};

inline constexpr std::array<Category, 5> Categories{{
    {1, 45, 0, "photos"},
    {2, 17, 'a', "hidden/a"},
    {3, 7, 'f', "hidden/f"},
    {4, 8, 'p', "hidden/p"},
    {5, 1, 'b', "hidden/b"},
}};
inline constexpr int FirstHiddenCategory = 2;
inline constexpr int HiddenCategoryCount = 4;
static_assert(FirstHiddenCategory == 2 && HiddenCategoryCount + 1 == static_cast<int>(Categories.size()),
              "category 1 is the photographs; every later one is hidden");
// A category's place among the hidden ones (0 for category 2), or -1 for the photographs
// and for a number that is no category.
constexpr int HiddenIndex(int number) {
  return number >= FirstHiddenCategory && number < FirstHiddenCategory + HiddenCategoryCount
             ? number - FirstHiddenCategory
             : -1;
}

constexpr int TotalPlaces() {
  int total = 0;
  for (const Category& c : Categories) total += c.places;
  return total;
}
// The gallery row where a category's places start (the table lists them in category order).
constexpr int FirstRow(int number) {
  int row = 0;
  for (const Category& c : Categories) {
    if (c.number == number) return row;
    row += c.places;
  }
  return row;
}
// The category of a number, or null.
constexpr const Category* FindCategory(int number) {
  for (const Category& c : Categories)
    if (c.number == number) return &c;
  return nullptr;
}

// ---- picture areas ----------------------------------------------------------------------------

// Where the gallery draws a picture in the content band, right and bottom exclusive.
struct Rect {
  int left, top, right, bottom;
  constexpr int width() const { return right - left; }
  constexpr int height() const { return bottom - top; }
};
// A picture as wide as the one-to-one area is drawn in it unscaled; the wide widths fill
// the wide area; every other width is fitted into the narrow (portrait) area.
inline constexpr Rect OneToOneArea{144, 33, 656, 417};
inline constexpr Rect WideArea{100, 0, 700, 450};
inline constexpr Rect NarrowArea{238, 0, 562, 450};
inline constexpr std::array<int, 2> WideWidths{1024, 1280};

// A gallery from a picture list centres each picture in the band above its caption line,
// ListedBandWidth x ListedBandHeight, at its own size when it fits.
inline constexpr int ListedBandWidth = 800, ListedBandHeight = 422;

constexpr Rect PictureAreaFor(int width) {
  if (width == OneToOneArea.width()) return OneToOneArea;
  for (int wide : WideWidths)
    if (width == wide) return WideArea;
  return NarrowArea;
}

// ---- sound --------------------------------------------------------------------------------------

// The rate the sound device mixes at, frames per second; samples are decoded to it.
inline constexpr int MixRate = 44100;

}  // namespace facts
