#include "tools/content/artwork.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cstdio>

namespace {

constexpr Rgb Gold{255, 205, 110}, Ink{228, 228, 238}, Dim{150, 156, 190}, Accent{255, 150, 60};
constexpr Rgb PanelInk{12, 14, 32};

// The text on each menu button, by row of the button table.
constexpr std::array<const char*, MenuButtonTable.size()> ButtonLabels{"Pictures", "Results", "Report", "Export",
                                                                       "Credits"};

// ---- flowing text -------------------------------------------------------------------------

// Straight apostrophes become typographic ones ("o'clock" -> "o’clock").
std::string Typographic(const std::string& s) {
  std::string out;
  // Going byte by byte is sound for UTF-8 input: the apostrophe's byte value never occurs inside a
  // multi-byte character. One byte becomes three, so the result can be longer than the input.
  for (char ch : s) out += ch == '\'' ? std::string("\xE2\x80\x99") : std::string(1, ch);
  return out;
}

struct Line {
  enum Kind { Text, Row, Command, Rule } kind = Text;
  Face face = Face::Sans;
  int px = 14;
  Rgb colour = Ink;
  std::string text;
  std::vector<std::string> cells;
  int before = 0, height = 0;  // space above, and the line's own height
  bool header = false;
  bool continued = false;  // a further line of a table row whose cells wrap: no place, no points
};

struct FlowStyle {
  // FitAndDraw overwrites this with each size it tries, so a caller's value here does not choose
  // the size.
  int bodyPx;
  Face body = Face::Sans;
  int keyColumn = 120;  // width of the first cell of a two-cell row
};

// Where the four cells of a results row (place | entry | group | points) stand in a column
// of that width from x, and how wide the entry and the group may be, so that neither runs
// into the cell after it.
struct ResultsColumns {
  int placeRight, entryX, groupX, pointsRight;
  int entryWidth, groupWidth;
};
constexpr int CellGap = 10;
ResultsColumns ResultsColumnsFor(int x, int width, int pointsWidth) {
  ResultsColumns r{x + 34, x + 50, x + width * 56 / 100, x + width - 6, 0, 0};
  r.entryWidth = std::max(1, r.groupX - CellGap - r.entryX);
  r.groupWidth = std::max(1, r.pointsRight - pointsWidth - CellGap - r.groupX);
  return r;
}

// Lines no wider than maxWidth: broken at spaces, and a word longer than a line broken
// between two characters, so that nothing runs past the edge it is given.
std::vector<std::string> WrapWithin(Typesetter& type, Face face, int px, std::string_view text, int maxWidth) {
  std::vector<std::string> lines;
  for (std::string& line : type.wrap(face, px, text, maxWidth)) {
    std::string_view rest = line;
    while (!rest.empty() && type.width(face, px, rest) > maxWidth) {
      size_t cut = type.fitting(face, px, rest, maxWidth);
      if (cut == 0) {  // not even one character fits: it stands alone
        cut = 1;
        while (cut < rest.size() && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) ++cut;
      }
      lines.emplace_back(rest.substr(0, cut));
      rest.remove_prefix(cut);
    }
    if (!rest.empty() || lines.empty()) lines.emplace_back(rest);
  }
  if (lines.empty()) lines.emplace_back();
  return lines;
}

// A table row whose cells each wrap within their own width: one line for each line of its
// tallest cell, the first with the row's own cells, the others continuing them.
void AddWrappedRow(std::vector<Line>& lines, const Line& row, const std::vector<std::vector<std::string>>& cells,
                   int lead) {
  size_t parts = 1;
  for (const auto& cell : cells) parts = std::max(parts, cell.size());
  for (size_t i = 0; i < parts; ++i) {
    Line part = row;
    for (size_t k = 0; k < cells.size(); ++k) part.cells[k] = i < cells[k].size() ? cells[k][i] : std::string();
    part.continued = i > 0;
    part.height = i + 1 == parts ? lead + 3 : lead;
    lines.push_back(std::move(part));
  }
}

std::vector<Line> Compose(Typesetter& type, const std::vector<Block>& blocks, int width, const FlowStyle& st) {
  std::vector<Line> lines;
  int lead = st.bodyPx * 4 / 3 + 1;
  for (const Block& b : blocks) {
    switch (b.kind) {
      case Block::Paragraph: {
        bool firstLine = true;
        for (auto& l : WrapWithin(type, st.body, st.bodyPx, Typographic(b.text), width)) {
          lines.push_back({Line::Text, st.body, st.bodyPx, Ink, l, {}, firstLine ? st.bodyPx / 2 : 0, lead});
          firstLine = false;
        }
        break;
      }
      case Block::Subheading: {
        bool firstLine = true;
        for (auto& l : WrapWithin(type, Face::SansBold, st.bodyPx + 2, b.text, width)) {
          lines.push_back(
              {Line::Text, Face::SansBold, st.bodyPx + 2, Gold, l, {}, firstLine ? st.bodyPx : 0, lead + 2});
          firstLine = false;
        }
        break;
      }
      case Block::Command: {
        // The command's box runs 24 pixels past its text.
        bool firstLine = true;
        for (auto& l : WrapWithin(type, Face::MonoBold, st.bodyPx, b.text, width - 24)) {
          lines.push_back(
              {Line::Command, Face::MonoBold, st.bodyPx, {170, 255, 170}, l, {}, firstLine ? 4 : 0, lead + 6});
          firstLine = false;
        }
        break;
      }
      case Block::Row: {
        Line l{Line::Row, st.body, st.bodyPx, Ink, b.text, b.cells, 0, lead + 3};
        l.header = !b.cells.empty() && (b.cells[0] == "Place" || b.cells[0] == "Key");
        if (b.cells.size() == 2 && !l.header) {
          // A key row: the description may wrap under itself.
          auto parts = WrapWithin(type, st.body, st.bodyPx, b.cells[1], width - st.keyColumn);
          for (size_t i = 0; i < parts.size(); ++i) {
            Line part = l;
            part.cells = {i == 0 ? b.cells[0] : std::string(), parts[i]};
            part.height = i + 1 == parts.size() ? lead + 3 : lead;
            lines.push_back(part);
          }
        } else if (b.cells.size() == 4) {
          // A results row: the entry and the group wrap within their columns.
          const int px = l.header ? l.px - 2 : l.px;
          const Face entryFace = l.header ? Face::Sans : Face::SansBold, pointsFace = entryFace;
          const ResultsColumns at = ResultsColumnsFor(0, width, type.width(pointsFace, px, b.cells[3]));
          AddWrappedRow(lines, l,
                        {{b.cells[0]},
                         WrapWithin(type, entryFace, px, b.cells[1], at.entryWidth),
                         WrapWithin(type, Face::Sans, px, b.cells[2], at.groupWidth),
                         {b.cells[3]}},
                        lead);
        } else if (!b.cells.empty()) {
          // Any other table: each cell within its share of the width.
          const int share = width / static_cast<int>(b.cells.size());
          std::vector<std::vector<std::string>> cells;
          for (const std::string& cell : b.cells)
            cells.push_back(WrapWithin(type, st.body, st.bodyPx, cell, std::max(1, share - CellGap)));
          AddWrappedRow(lines, l, cells, lead);
        } else {
          lines.push_back(l);
        }
        break;
      }
    }
  }
  return lines;
}

// Where each piece of text of a line is drawn and the edge it must stay within: what
// DrawLine draws, and what the tests check.
struct Piece {
  Face face;
  int px;
  int x;
  std::string text;
  int limit;  // the right edge the text stays within
};

std::vector<Piece> PiecesOf(Typesetter& type, const Line& l, int x, int width, const FlowStyle& st) {
  std::vector<Piece> pieces;
  if (l.kind == Line::Row) {
    const auto& cells = l.cells;
    if (cells.size() == 4) {
      const int px = l.header ? l.px - 2 : l.px;
      const Face entryFace = l.header ? Face::Sans : Face::SansBold, pointsFace = entryFace;
      const ResultsColumns at = ResultsColumnsFor(x, width, type.width(pointsFace, px, cells[3]));
      const int pointsX = at.pointsRight - type.width(pointsFace, px, cells[3]);
      const Face placeFace = l.header ? Face::Sans : Face::SansBold;
      pieces.push_back({placeFace, px, l.header ? x : at.placeRight - 9, cells[0], at.entryX});
      pieces.push_back({entryFace, px, at.entryX, cells[1], at.entryX + at.entryWidth});
      pieces.push_back({Face::Sans, px, at.groupX, cells[2], at.groupX + at.groupWidth});
      pieces.push_back({pointsFace, px, pointsX, cells[3], x + width});
    } else if (cells.size() == 2) {
      pieces.push_back({Face::SansBold, l.px, x, cells[0], x + width});
      pieces.push_back({st.body, l.px, x + st.keyColumn, cells[1], x + width});
    } else {
      int cx = x;
      const int share = width / static_cast<int>(std::max<size_t>(cells.size(), 1));
      for (const auto& cell : cells) {
        pieces.push_back({st.body, l.px, cx, cell, cx + share});
        cx += share;
      }
    }
  } else if (l.kind == Line::Command) {
    pieces.push_back({Face::MonoBold, l.px, x + 12, l.text, x + width});
  } else {
    pieces.push_back({l.face, l.px, x, l.text, x + width});
  }
  return pieces;
}

void DrawRow(Canvas& c, Typesetter& type, const Line& l, int x, int baseline, int width, const FlowStyle& st,
             int& stripe) {
  const auto& cells = l.cells;
  const std::vector<Piece> pieces = PiecesOf(type, l, x, width, st);
  if (cells.size() == 4) {  // place | entry | group | points
    int placeRight = x + 34;
    Rgb colour = l.header ? Dim : Ink;
    if (!l.header) {
      // A row's further lines carry its stripe on, from where the line above left off.
      const int lead = l.px * 4 / 3 + 1;
      if (l.continued) {
        if ((stripe - 1) % 2 == 0)
          c.fillRect(x - 6, baseline - lead + l.px / 2 - 1, x + width + 2, baseline + l.px / 2 - 1, {255, 255, 255},
                     16);
      } else if (stripe++ % 2 == 0) {
        c.fillRect(x - 6, baseline - l.px - 3, x + width + 2, baseline + l.px / 2 - 1, {255, 255, 255}, 16);
      }
      int place = std::atoi(cells[0].c_str());
      if (!l.continued && place >= 1 && place <= 3) {
        static const Rgb Medal[] = {{255, 200, 60}, {200, 210, 225}, {210, 140, 80}};
        c.disc(placeRight - 9, baseline - l.px / 3 - 1, l.px * 0.62, Medal[place - 1], 230);
        colour = {20, 20, 30};
      }
    } else {
      stripe = 0;
    }
    if (l.header)
      type.draw(c, pieces[0].face, pieces[0].px, pieces[0].x, baseline, cells[0], colour);
    else
      type.drawCentred(c, pieces[0].face, pieces[0].px, pieces[0].x, baseline, cells[0], colour);
    type.draw(c, pieces[1].face, pieces[1].px, pieces[1].x, baseline, cells[1], l.header ? Dim : Rgb{255, 255, 255});
    type.draw(c, pieces[2].face, pieces[2].px, pieces[2].x, baseline, cells[2], l.header ? Dim : Rgb{190, 200, 235});
    type.draw(c, pieces[3].face, pieces[3].px, pieces[3].x, baseline, cells[3], l.header ? Dim : Gold);
  } else if (cells.size() == 2) {
    type.draw(c, Face::SansBold, l.px, x, baseline, cells[0], Gold);
    type.draw(c, st.body, l.px, x + st.keyColumn, baseline, cells[1], l.header ? Dim : Ink);
  } else {
    for (const Piece& piece : pieces) type.draw(c, st.body, l.px, piece.x, baseline, piece.text, Ink);
  }
}

// The last value is a width, not a right edge: {36, 70, 412, 346} runs from x 36 to 382 and from y
// 70 to 412.
struct Column {
  int x, top, bottom, width;
};

// Where a line lands: its page (from 0), its column on that page and its top.
struct Placed {
  size_t line;
  int page, column, y;
  bool repeated = false;  // a table's header again at the top of a page the table goes on to
};

// Places the lines into the columns in order, page after page: the columns of a page
// filled, the next page begins with its first column. A subheading is kept with the line
// after it, and a table row with its wrapped lines; a line taller than an empty column is placed there all the same, so
// the flow always ends. A table that goes on to a new page has its header row drawn again above it there.
std::vector<Placed> Place(const std::vector<Line>& lines, const std::vector<Column>& cols) {
  std::vector<Placed> placed;
  int page = 0;
  size_t col = 0;
  int y = cols[0].top;
  std::optional<size_t> header;  // the header row of the table being placed
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    if (l.kind != Line::Row)
      header.reset();
    else if (l.header && !l.continued)
      header = i;
    int before = y == cols[col].top ? 0 : l.before;
    int need = before + l.height +
               (l.face == Face::SansBold && l.kind == Line::Text && i + 1 < lines.size() ? lines[i + 1].height : 0);
    // A table row wrapped onto several lines is kept whole, so that its place, entry and
    // group are read together: its first line goes on only where the whole row fits.
    if (l.kind == Line::Row && !l.continued)
      for (size_t j = i + 1; j < lines.size() && lines[j].kind == Line::Row && lines[j].continued; ++j)
        need += lines[j].height;
    if (y + need > cols[col].bottom && y != cols[col].top) {
      if (++col == cols.size()) col = 0, ++page;
      y = cols[col].top, before = 0;
      if (header && !l.header && col == 0) {
        placed.push_back({*header, page, 0, y, true});
        y += lines[*header].height;
      }
    }
    y += before;
    placed.push_back({i, page, static_cast<int>(col), y});
    y += l.height;
  }
  return placed;
}

int PagesOf(const std::vector<Placed>& placed) { return placed.empty() ? 1 : placed.back().page + 1; }

void DrawLine(Canvas& c, Typesetter& type, const Line& l, const Column& k, int y, const FlowStyle& st, int& stripe) {
  int baseline = y + l.px;
  if (l.kind == Line::Row) {
    DrawRow(c, type, l, k.x, baseline, k.width, st, stripe);
  } else if (l.kind == Line::Command) {
    int tw = type.width(l.face, l.px, l.text);
    c.roundRect(k.x, y - 1, k.x + tw + 24, y + l.height - 3, 5, {0, 0, 0}, 200);
    type.draw(c, Face::MonoBold, l.px, k.x + 12, baseline + 1, l.text, l.colour);
  } else {
    type.draw(c, l.face, l.px, k.x, baseline, l.text, l.colour);
  }
}

// Draws the lines placed on one page.
void DrawPage(Canvas& c, Typesetter& type, const std::vector<Line>& lines, const std::vector<Placed>& placed,
              const std::vector<Column>& cols, const FlowStyle& st, int page) {
  int stripe = 0;
  for (const Placed& p : placed)
    if (p.page == page) DrawLine(c, type, lines[p.line], cols[static_cast<size_t>(p.column)], p.y, st, stripe);
}

// The text at the largest body size from `largest` down to `smallest` at which it fits one
// page; one that fits none at the largest size, onto as many pages as it needs (the smaller
// sizes are for fitting one page, not for fewer pages). The lines and their places.
struct Flowed {
  FlowStyle style;
  std::vector<Line> lines;
  std::vector<Placed> placed;
};
Flowed FlowText(Typesetter& type, const std::vector<Block>& blocks, const std::vector<Column>& cols, FlowStyle st,
                int largest, int smallest) {
  Flowed first;
  for (int px = largest; px >= smallest; --px) {
    st.bodyPx = px;
    std::vector<Line> lines = Compose(type, blocks, cols[0].width, st);
    std::vector<Placed> placed = Place(lines, cols);
    const int pages = PagesOf(placed);
    if (pages == 1) return {st, std::move(lines), std::move(placed)};
    if (px == largest) {
      first = {st, std::move(lines), std::move(placed)};
      // More than two pages at the largest size cannot shrink onto one: (15/11)^2 < 2.
      if (pages > 2) break;
    }
  }
  return first;
}

// An overlay's text on its one page: what does not fit is left out, and said on standard
// error with the overlay's name and how many lines were left out (the run's log shows it).
int FitAndDraw(Canvas& c, Typesetter& type, const std::vector<Block>& blocks, const std::vector<Column>& cols,
               FlowStyle st, int largest, int smallest, const char* what) {
  Flowed flowed = FlowText(type, blocks, cols, st, largest, smallest);
  // On its one page the smallest size shows the most.
  if (PagesOf(flowed.placed) > 1) flowed = FlowText(type, blocks, cols, st, smallest, smallest);
  size_t leftOut = 0;
  for (const Placed& p : flowed.placed) leftOut += p.page > 0 && !p.repeated;
  if (leftOut > 0)
    std::fprintf(stderr, "warning: the %s text does not fit its panel: its last %zu line%s left out (shorten it)\n",
                 what, leftOut, leftOut == 1 ? " is" : "s are");
  DrawPage(c, type, flowed.lines, flowed.placed, cols, flowed.style, 0);
  return flowed.style.bodyPx;
}

// "a  ·  b", or the one that is not empty.
std::string JoinFacts(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return a + b;
  return a + "  \xC2\xB7  " + b;
}

// ---- panels ---------------------------------------------------------------------------------

// The piece of the background under an overlay of size w x h at its place on the content band.
Canvas ContentCrop(const Canvas& bg, const PlacedImage& overlay, int w, int h) {
  // Overlay positions count from the top of the content band, while the background is the whole
  // screen, hence the added BandTop.
  return bg.crop(overlay.x, overlay.y + BandTop, w, h);
}

// A framed panel with a title bar, drawn over a piece of the background.
void Panel(Canvas& c, Typesetter& type, const std::string& title, int titleHeight) {
  int w = c.width(), h = c.height();
  // The 2 px border is what remains of the accent shape after the dark one is laid inside it.
  c.roundRect(0, 0, w, h, 12, Accent, 255);
  c.roundRect(2, 2, w - 2, h - 2, 10, PanelInk, 255);
  c.roundRect(2, 2, w - 2, titleHeight + 10, 10, {58, 34, 88}, 255);
  // Covers the lower 10 px of the title shape, so the bar keeps round corners above but ends in a
  // straight edge at titleHeight.
  c.fillRect(2, titleHeight, w - 2, titleHeight + 10, PanelInk);
  c.fillRect(12, 3, w - 12, 4, {255, 255, 255}, 40);
  c.fillRect(2, titleHeight, w - 2, titleHeight + 1, Accent, 200);
  type.drawShadowed(c, Face::SansBold, 19, 18, titleHeight / 2 + 8, title, Gold);
}

}  // namespace

// ---- background and buttons ---------------------------------------------------------------------

std::string FitWidth(Typesetter& type, Face face, int px, const std::string& text, int maxWidth) {
  if (type.width(face, px, text) <= maxWidth) return text;
  const std::string ellipsis = "\xE2\x80\xA6";
  const int room = std::max(0, maxWidth - type.width(face, px, ellipsis));
  std::string cut = text.substr(0, type.fitting(face, px, text, room));
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  return cut + ellipsis;
}

LogoText FitLogo(Typesetter& type, const std::string& name) {
  for (int px = LogoLargestPx; px > LogoSmallestPx; --px)
    if (type.width(Face::SansBold, px, name) <= LogoMaxWidth) return {name, px};
  return {FitWidth(type, Face::SansBold, LogoSmallestPx, name, LogoMaxWidth), LogoSmallestPx};
}

Canvas MakeBackground(Typesetter& type, const PartyFacts& party) {
  Canvas c(ScreenWidth, ScreenHeight);
  c.gradientRect(0, 0, ScreenWidth, BandTop, {6, 8, 30}, {52, 24, 72});
  c.gradientRect(0, BandTop, ScreenWidth, ScreenHeight, {22, 18, 44}, {5, 5, 14});
  Rng rng(SeedOf("logoandbg"));
  // The sun coming up behind the logo.
  for (int i = 16; i >= 1; --i) c.disc(330, 190, 14.0 * i, {255, 130, 50}, 9);
  for (int i = 0; i < 7; ++i) {  // copper lines along the horizon
    int y = 132 + i * 2;
    c.fillRect(0, y, 800, y + 1, Mix({255, 110, 40}, {255, 220, 120}, i * 36), 70 + i * 15);
  }
  c.fillRect(0, BandTop - 1, ScreenWidth, BandTop, {255, 180, 90}, 200);
  // Stars in both bands, fainter below where the content is read.
  for (int i = 0; i < 260; ++i) {
    int x = rng.range(0, 799), y = rng.range(0, 599);
    int a = y < BandTop ? rng.range(60, 200) : rng.range(18, 60);
    c.blend(x, y, {220, 225, 255}, a);
  }
  // A faint perspective grid at the bottom of the content band.
  for (int i = 0; i <= 20; ++i) {
    double x = 400 + (i - 10) * 90.0;
    c.line(400 + (i - 10) * 16.0, 470, x, 600, 1, {120, 80, 200}, 26);
  }
  for (int i = 0; i < 7; ++i) {
    int y = 470 + i * i * 3;
    c.fillRect(0, y, 800, y + 1, {120, 80, 200}, 22);
  }
  // The menu column's backing.
  c.roundRect(648, 2, 797, 148, 10, {0, 0, 0}, 110);
  c.roundRect(648, 2, 797, 3, 1, {255, 180, 90}, 60);
  // The logo: outline, glow and a gradient fill.
  AlphaMap logo(ScreenWidth, BandTop), outline(ScreenWidth, BandTop), glow(ScreenWidth, BandTop);
  // The demo's logo is its name in capitals; an organiser's name is drawn as written.
  const PartyFacts demo;
  const LogoText title = FitLogo(type, party.name == demo.name ? std::string("QUORVIA 99") : party.name);
  type.mask(logo, Face::SansBold, title.px, 30, 94, title.text);
  outline = logo;
  outline.grow(3);
  glow = outline;
  glow.blur(6);
  BlendMask(c, glow, {255, 120, 40}, 200);
  BlendMask(c, outline, {20, 8, 30});
  BlendMaskGradient(c, logo, 42, 94, {255, 250, 200}, {255, 120, 40});
  type.drawShadowed(c, Face::SerifItalic, 24, 36, 126, "Partyreport", {235, 225, 255});
  // The line runs from beside "Partyreport" to the menu column.
  type.draw(c, Face::Sans, 13, 190, 125, FitWidth(type, Face::Sans, 13, JoinFacts(party.dates, party.place), 450), Dim);
  return c;
}

Canvas MakeLoading(const Canvas& bg, Typesetter& type) {
  // Unlike the overlays, this position is used as a screen position, without BandTop.
  Canvas c = bg.crop(LoadingImage.x, LoadingImage.y, 96, 40);
  c.roundRect(0, 0, 96, 40, 8, Accent, 220);
  c.roundRect(2, 2, 94, 38, 6, PanelInk, 240);
  type.drawCentred(c, Face::SansBold, 14, 48, 25, "loading...", Gold);
  return c;
}

Canvas MakeButton(const Canvas& bg, Typesetter& type, int button, bool hi) {
  // The index is not checked, so button must be a valid row of MenuButtonTable, whose order
  // ButtonLabels follows.
  const ButtonImages& p = MenuButtonTable[static_cast<size_t>(button)];
  const char* label = ButtonLabels[static_cast<size_t>(button)];
  int w = ScreenWidth - p.x - 6, h = ButtonHeight;
  Canvas c = bg.crop(p.x, p.y, w, h);
  // Both states share these positions, so the label does not shift when the highlight changes.
  int px = 17, right = w - 10, baseline = 18;
  int tw = type.width(Face::SansBold, px, label);
  if (hi) {
    c.roundRect(right - tw - 24, 1, w - 1, h - 1, 8, {255, 140, 40}, 70);
    AlphaMap m(w, h);
    type.mask(m, Face::SansBold, px, right - tw, baseline, label);
    m.grow(1);
    m.blur(2);
    BlendMask(c, m, {255, 140, 40}, 255);
    type.draw(c, Face::SansBold, px, right - tw, baseline, label, {255, 246, 200});
    // A small lit triangle pointing at the label.
    int tx = right - tw - 16;
    // Six one-pixel columns shrink from 10 px high by 2 each time, forming a point on the right.
    for (int i = 0; i < 6; ++i) c.fillRect(tx + i, 7 + i, tx + i + 1, 17 - i, {255, 220, 120});
  } else {
    type.drawShadowed(c, Face::SansBold, px, right - tw, baseline, label, {150, 160, 205});
  }
  return c;
}

// ---- overlays ---------------------------------------------------------------------------------

Canvas MakeInstructions(const Canvas& bg, Typesetter& type, const Document& doc) {
  Canvas c = ContentCrop(bg, InstructionsOverlay, 440, 262);
  Panel(c, type, doc.heading, 40);
  FlowStyle st{14, Face::Sans, 118};
  FitAndDraw(c, type, doc.blocks, {{22, 52, 250, 440 - 44}}, st, 14, 11, "instructions");
  return c;
}

Canvas MakeExport(const Canvas& bg, Typesetter& type, const Document& doc) {
  Canvas c = ContentCrop(bg, ExportOverlay, 500, 210);
  Panel(c, type, doc.heading, 40);
  FitAndDraw(c, type, doc.blocks, {{22, 50, 200, 500 - 44}}, {14}, 14, 11, "export");
  return c;
}

Canvas MakeCredits(const Canvas& bg, Typesetter& type, const Document& doc) {
  Canvas c = ContentCrop(bg, CreditsOverlay, 548, 438);
  Panel(c, type, doc.heading, 40);
  FitAndDraw(c, type, doc.blocks, {{22, 50, 426, 548 - 44}}, {15, Face::Sans, 150}, 15, 10, "credits");
  return c;
}

// ---- pages ----------------------------------------------------------------------------------------

namespace {

Canvas PageFrame(const Canvas& bg, Typesetter& type, const std::string& heading, const char* section, int number,
                 int count, const PartyFacts& party) {
  Canvas c = bg.crop(0, BandTop, ScreenWidth, ScreenHeight - BandTop);
  c.fillRect(0, 0, 800, 450, {0, 0, 0}, 90);
  c.roundRect(14, 10, 786, 440, 12, {255, 150, 60}, 150);
  c.roundRect(15, 11, 785, 439, 11, PanelInk, 228);
  c.roundRect(15, 11, 785, 56, 11, {64, 36, 96}, 200);
  c.fillRect(15, 56, 785, 58, Accent, 210);
  type.drawShadowed(c, Face::SansBold, 23, 34, 43, heading, Gold);
  char num[32];
  std::snprintf(num, sizeof num, "%d/%d", number, count);
  int nw = type.width(Face::SansBold, 20, num);
  type.draw(c, Face::SansBold, 20, 766 - nw, 42, num, {255, 255, 255});
  int sw = type.width(Face::Sans, 13, section);
  type.draw(c, Face::Sans, 13, 766 - nw - 12 - sw, 41, section, Dim);
  // The foot runs up to the page-turning hint.
  type.draw(c, Face::Sans, 11, 34, 430, FitWidth(type, Face::Sans, 11, JoinFacts(PartyTitle(party), party.dates), 590),
            {110, 110, 150});
  type.draw(c, Face::Sans, 11, 640, 430, "\xE2\x86\x90 \xE2\x86\x92  turn the page", {110, 110, 150});
  return c;
}

}  // namespace

// A text laid out onto its pages: the frame's section, the columns every page repeats and
// the flowed lines.
struct TextPages {
  const char* section;
  std::string heading;
  std::vector<Column> columns;
  Flowed flowed;
};

namespace {

// The report's two columns and the results' one, as each page has them.
const std::vector<Column> ReportColumns{{36, 70, 412, 346}, {418, 70, 412, 346}};
const std::vector<Column> ResultsColumns{{60, 70, 414, 680}};

}  // namespace

std::shared_ptr<const TextPages> LayOutReportText(Typesetter& type, const Document& doc) {
  auto pages = std::make_shared<TextPages>();
  *pages = {"Report", doc.heading, ReportColumns, FlowText(type, doc.blocks, ReportColumns, {15, Face::Sans}, 15, 11)};
  return pages;
}

std::shared_ptr<const TextPages> LayOutResultsText(Typesetter& type, const Document& doc) {
  auto pages = std::make_shared<TextPages>();
  *pages = {"Results", doc.heading, ResultsColumns,
            FlowText(type, doc.blocks, ResultsColumns, {16, Face::Sans}, 16, 11)};
  return pages;
}

int PageCount(const TextPages& pages) { return PagesOf(pages.flowed.placed); }

Canvas MakeTextPage(const Canvas& bg, Typesetter& type, const TextPages& pages, int part, int number, int count,
                    const PartyFacts& party) {
  Canvas c = PageFrame(bg, type, pages.heading, pages.section, number, count, party);
  if (pages.columns.size() == 2) c.fillRect(399, 76, 400, 408, {255, 255, 255}, 30);  // the rule between the columns
  DrawPage(c, type, pages.flowed.lines, pages.flowed.placed, pages.columns, pages.flowed.style, part);
  return c;
}

std::vector<DrawnText> PageTexts(Typesetter& type, const TextPages& pages) {
  std::vector<DrawnText> texts;
  const Flowed& f = pages.flowed;
  for (const Placed& p : f.placed) {
    const Column& k = pages.columns[static_cast<size_t>(p.column)];
    for (const Piece& piece : PiecesOf(type, f.lines[p.line], k.x, k.width, f.style))
      if (!piece.text.empty())
        texts.push_back(
            {p.page, piece.text, piece.x, type.width(piece.face, piece.px, piece.text), piece.limit, p.repeated});
  }
  return texts;
}

Canvas MakeReportPage(const Canvas& bg, Typesetter& type, const Document& doc, int number, int count, bool& overflow,
                      const PartyFacts& party) {
  const auto pages = LayOutReportText(type, doc);
  overflow = PageCount(*pages) > 1;
  return MakeTextPage(bg, type, *pages, 0, number, count, party);
}

Canvas MakeResultsPage(const Canvas& bg, Typesetter& type, const Document& doc, int number, int count, bool& overflow,
                       const PartyFacts& party) {
  const auto pages = LayOutResultsText(type, doc);
  overflow = PageCount(*pages) > 1;
  return MakeTextPage(bg, type, *pages, 0, number, count, party);
}
