// The program's fixed artwork as canvases: the background with the logo, the loading
// image, the ten menu buttons, the three overlays and the report and results pages.
// Buttons, overlays and the loading image are cut from the background at the place they
// are drawn (app/layout.h), so their edges blend with it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/layout.h"
#include "common/party_facts.h"
#include "tools/content/document.h"
#include "tools/content/typeset.h"

inline constexpr int ButtonHeight = 24;

// The party's facts are drawn in three places: the logo (the name), the line of the dates
// and place under it, and the foot of every page. The defaults are the demo's own.
Canvas MakeBackground(Typesetter& type, const PartyFacts& party = {});
// The logo's text and size: the name at LogoLargestPx, or the largest size down to
// LogoSmallestPx at which it is at most LogoMaxWidth wide, or at that floor cut with "…".
inline constexpr int LogoLargestPx = 66, LogoSmallestPx = 30, LogoMaxWidth = 600;
struct LogoText {
  std::string text;
  int px;
};
LogoText FitLogo(Typesetter& type, const std::string& name);
// The text as it is when it is at most maxWidth wide, or cut and ended with "…" to fit.
std::string FitWidth(Typesetter& type, Face face, int px, const std::string& text, int maxWidth);
Canvas MakeLoading(const Canvas& background, Typesetter& type);
// The button of row `button` of the menu bar's table (app/layout.h), normal or highlighted.
Canvas MakeButton(const Canvas& background, Typesetter& type, int button, bool highlighted);

// Overlays on the content band, at their places in app/layout.h.
Canvas MakeInstructions(const Canvas& background, Typesetter& type, const Document& doc);
Canvas MakeExport(const Canvas& background, Typesetter& type, const Document& doc);
Canvas MakeCredits(const Canvas& background, Typesetter& type, const Document& doc);

// ---- report and results pages -----------------------------------------------------------
// A report or results text laid out onto pages of 800x450: the body size is the largest at
// which the text fits one page, as always; a text that fits none is set at the largest size
// and what does not fit a page goes on to the next, so no line is ever left out. A word wider than its
// column is broken between two characters; a results row's entry and group each wrap within
// their own column, the row growing as tall as its taller cell; a table that goes on to a
// new page has its header row again at the top.
struct TextPages;
std::shared_ptr<const TextPages> LayOutReportText(Typesetter& type, const Document& doc);
std::shared_ptr<const TextPages> LayOutResultsText(Typesetter& type, const Document& doc);
int PageCount(const TextPages& pages);
// Page `part` (from 0) of a laid-out text, counted `number` of `count` in its section.
Canvas MakeTextPage(const Canvas& background, Typesetter& type, const TextPages& pages, int part, int number,
                    int count, const PartyFacts& party = {});
// Every piece of text a laid-out text draws, in order: its page, where it starts, how wide
// it is and the right edge it must stay within (the next cell, or the column's end).
struct DrawnText {
  int page;
  std::string text;
  int x, width, limit;
  bool repeated;  // a table's header row drawn again where the table goes on to a new page
};
std::vector<DrawnText> PageTexts(Typesetter& type, const TextPages& pages);
// The first page of a text alone; `overflow` is set when the text takes more than one.
Canvas MakeReportPage(const Canvas& background, Typesetter& type, const Document& doc, int number, int count,
                      bool& overflow, const PartyFacts& party = {});
Canvas MakeResultsPage(const Canvas& background, Typesetter& type, const Document& doc, int number, int count,
                       bool& overflow, const PartyFacts& party = {});
