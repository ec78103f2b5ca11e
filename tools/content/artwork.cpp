#include "tools/content/artwork.h"

#include <algorithm>
#include <array>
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
};

struct FlowStyle {
  int bodyPx;
  Face body = Face::Sans;
  int keyColumn = 120;  // width of the first cell of a two-cell row
};

std::vector<Line> Compose(Typesetter& type, const std::vector<Block>& blocks, int width, const FlowStyle& st) {
  std::vector<Line> lines;
  int lead = st.bodyPx * 4 / 3 + 1;
  for (const Block& b : blocks) {
    switch (b.kind) {
      case Block::Paragraph: {
        bool firstLine = true;
        for (auto& l : type.wrap(st.body, st.bodyPx, Typographic(b.text), width)) {
          lines.push_back({Line::Text, st.body, st.bodyPx, Ink, l, {}, firstLine ? st.bodyPx / 2 : 0, lead});
          firstLine = false;
        }
        break;
      }
      case Block::Subheading:
        lines.push_back({Line::Text, Face::SansBold, st.bodyPx + 2, Gold, b.text, {}, st.bodyPx, lead + 2});
        break;
      case Block::Command:
        lines.push_back({Line::Command, Face::MonoBold, st.bodyPx, {170, 255, 170}, b.text, {}, 4, lead + 6});
        break;
      case Block::Row: {
        Line l{Line::Row, st.body, st.bodyPx, Ink, b.text, b.cells, 0, lead + 3};
        l.header = !b.cells.empty() && (b.cells[0] == "Place" || b.cells[0] == "Key");
        if (b.cells.size() == 2 && !l.header) {
          // A key row: the description may wrap under itself.
          auto parts = type.wrap(st.body, st.bodyPx, b.cells[1], width - st.keyColumn);
          for (size_t i = 0; i < parts.size(); ++i) {
            Line part = l;
            part.cells = {i == 0 ? b.cells[0] : std::string(), parts[i]};
            part.height = i + 1 == parts.size() ? lead + 3 : lead;
            lines.push_back(part);
          }
        } else {
          lines.push_back(l);
        }
        break;
      }
    }
  }
  return lines;
}

void DrawRow(Canvas& c, Typesetter& type, const Line& l, int x, int baseline, int width, const FlowStyle& st,
             int& stripe) {
  const auto& cells = l.cells;
  if (cells.size() == 4) {  // place | entry | group | points
    int placeRight = x + 34, entryX = x + 50, groupX = x + width * 56 / 100, pointsRight = x + width - 6;
    Face entryFace = l.header ? Face::Sans : Face::SansBold;
    int px = l.header ? l.px - 2 : l.px;
    Rgb colour = l.header ? Dim : Ink;
    if (!l.header) {
      if (stripe++ % 2 == 0)
        c.fillRect(x - 6, baseline - l.px - 3, x + width + 2, baseline + l.px / 2 - 1, {255, 255, 255}, 16);
      int place = std::atoi(cells[0].c_str());
      if (place >= 1 && place <= 3) {
        static const Rgb Medal[] = {{255, 200, 60}, {200, 210, 225}, {210, 140, 80}};
        c.disc(placeRight - 9, baseline - l.px / 3 - 1, l.px * 0.62, Medal[place - 1], 230);
        colour = {20, 20, 30};
      }
    } else {
      stripe = 0;
    }
    Face placeFace = l.header ? Face::Sans : Face::SansBold;
    if (l.header)
      type.draw(c, placeFace, px, x, baseline, cells[0], colour);
    else
      type.drawCentred(c, placeFace, px, placeRight - 9, baseline, cells[0], colour);
    type.draw(c, entryFace, px, entryX, baseline, cells[1], l.header ? Dim : Rgb{255, 255, 255});
    type.draw(c, Face::Sans, px, groupX, baseline, cells[2], l.header ? Dim : Rgb{190, 200, 235});
    Face pointsFace = l.header ? Face::Sans : Face::SansBold;
    type.draw(c, pointsFace, px, pointsRight - type.width(pointsFace, px, cells[3]), baseline, cells[3],
              l.header ? Dim : Gold);
  } else if (cells.size() == 2) {
    type.draw(c, Face::SansBold, l.px, x, baseline, cells[0], Gold);
    type.draw(c, st.body, l.px, x + st.keyColumn, baseline, cells[1], l.header ? Dim : Ink);
  } else {
    int cx = x;
    for (const auto& cell : cells) {
      type.draw(c, st.body, l.px, cx, baseline, cell, Ink);
      cx += width / static_cast<int>(std::max<size_t>(cells.size(), 1));
    }
  }
}

struct Column {
  int x, top, bottom, width;
};

// Places the lines into the columns in order; returns false when they do not all fit.
bool Flow(Canvas& c, Typesetter& type, const std::vector<Line>& lines, const std::vector<Column>& cols,
          const FlowStyle& st, bool draw) {
  size_t col = 0;
  int y = cols[0].top, stripe = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    int before = y == cols[col].top ? 0 : l.before;
    // Keep a subheading with the line after it.
    int need = before + l.height +
               (l.face == Face::SansBold && l.kind == Line::Text && i + 1 < lines.size() ? lines[i + 1].height : 0);
    if (y + need > cols[col].bottom) {
      if (++col == cols.size()) return false;
      y = cols[col].top, before = 0;
    }
    y += before;
    int baseline = y + l.px;
    const Column& k = cols[col];
    if (draw) {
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
    y += l.height;
  }
  return true;
}

// Tries the body size from `largest` down to `smallest` until the text fits.
int FitAndDraw(Canvas& c, Typesetter& type, const std::vector<Block>& blocks, const std::vector<Column>& cols,
               FlowStyle st, int largest, int smallest, bool& overflow) {
  for (int px = largest; px >= smallest; --px) {
    st.bodyPx = px;
    auto lines = Compose(type, blocks, cols[0].width, st);
    if (Flow(c, type, lines, cols, st, false) || px == smallest) {
      overflow = !Flow(c, type, lines, cols, st, true);
      return px;
    }
  }
  return smallest;
}

// "a  ·  b", or the one that is not empty.
std::string JoinFacts(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return a + b;
  return a + "  \xC2\xB7  " + b;
}

// ---- panels ---------------------------------------------------------------------------------

// The piece of the background under an overlay of size w x h at its place on the content band.
Canvas ContentCrop(const Canvas& bg, const PlacedImage& overlay, int w, int h) {
  return bg.crop(overlay.x, overlay.y + BandTop, w, h);
}

// A framed panel with a title bar, drawn over a piece of the background.
void Panel(Canvas& c, Typesetter& type, const std::string& title, int titleHeight) {
  int w = c.width(), h = c.height();
  c.roundRect(0, 0, w, h, 12, Accent, 255);
  c.roundRect(2, 2, w - 2, h - 2, 10, PanelInk, 255);
  c.roundRect(2, 2, w - 2, titleHeight + 10, 10, {58, 34, 88}, 255);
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
  type.draw(c, Face::Sans, 13, 190, 125, FitWidth(type, Face::Sans, 13, JoinFacts(party.dates, party.place), 450),
            Dim);
  return c;
}

Canvas MakeLoading(const Canvas& bg, Typesetter& type) {
  Canvas c = bg.crop(LoadingImage.x, LoadingImage.y, 96, 40);
  c.roundRect(0, 0, 96, 40, 8, Accent, 220);
  c.roundRect(2, 2, 94, 38, 6, PanelInk, 240);
  type.drawCentred(c, Face::SansBold, 14, 48, 25, "loading...", Gold);
  return c;
}

Canvas MakeButton(const Canvas& bg, Typesetter& type, int button, bool hi) {
  const ButtonImages& p = MenuButtonTable[static_cast<size_t>(button)];
  const char* label = ButtonLabels[static_cast<size_t>(button)];
  int w = ScreenWidth - p.x - 6, h = ButtonHeight;
  Canvas c = bg.crop(p.x, p.y, w, h);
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
  bool overflow = false;
  FitAndDraw(c, type, doc.blocks, {{22, 52, 250, 440 - 44}}, st, 14, 11, overflow);
  return c;
}

Canvas MakeExport(const Canvas& bg, Typesetter& type, const Document& doc) {
  Canvas c = ContentCrop(bg, ExportOverlay, 500, 210);
  Panel(c, type, doc.heading, 40);
  bool overflow = false;
  FitAndDraw(c, type, doc.blocks, {{22, 50, 200, 500 - 44}}, {14}, 14, 11, overflow);
  return c;
}

Canvas MakeCredits(const Canvas& bg, Typesetter& type, const Document& doc) {
  Canvas c = ContentCrop(bg, CreditsOverlay, 548, 438);
  Panel(c, type, doc.heading, 40);
  bool overflow = false;
  FitAndDraw(c, type, doc.blocks, {{22, 50, 426, 548 - 44}}, {15, Face::Sans, 150}, 15, 10, overflow);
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

Canvas MakeReportPage(const Canvas& bg, Typesetter& type, const Document& doc, int number, int count, bool& overflow,
                      const PartyFacts& party) {
  Canvas c = PageFrame(bg, type, doc.heading, "Report", number, count, party);
  c.fillRect(399, 76, 400, 408, {255, 255, 255}, 30);  // the rule between the columns
  FitAndDraw(c, type, doc.blocks, {{36, 70, 412, 346}, {418, 70, 412, 346}}, {15, Face::Sans}, 15, 11, overflow);
  return c;
}

Canvas MakeResultsPage(const Canvas& bg, Typesetter& type, const Document& doc, int number, int count, bool& overflow,
                       const PartyFacts& party) {
  Canvas c = PageFrame(bg, type, doc.heading, "Results", number, count, party);
  FitAndDraw(c, type, doc.blocks, {{60, 70, 414, 680}}, {16, Face::Sans}, 16, 11, overflow);
  return c;
}
