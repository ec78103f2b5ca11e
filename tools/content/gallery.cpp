#include "tools/content/gallery.h"

#include <cstdio>

#include "common/content_facts.h"
#include "common/picture_list.h"
#include "sections/picture_table.h"
#include "tools/content/effects.h"

namespace {

struct Size {
  int w, h;
};
// Every placement of the gallery is covered in every category: the one-to-one width, the
// wide widths (the wide area) and other widths (the narrow area). Heights are 4:3.
constexpr Size S512{facts::OneToOneArea.width(), facts::OneToOneArea.height()};
constexpr Size S1024{facts::WideWidths[0], facts::WideWidths[0] * 3 / 4};
constexpr Size S1280{facts::WideWidths[1], facts::WideWidths[1] * 3 / 4};
constexpr Size S640{640, 480}, S800{800, 600}, Portrait{480, 640};
static_assert(facts::PictureAreaFor(S640.w).left == facts::NarrowArea.left &&
                  facts::PictureAreaFor(S800.w).left == facts::NarrowArea.left &&
                  facts::PictureAreaFor(Portrait.w).left == facts::NarrowArea.left,
              "the other sizes must fall in the narrow area");
constexpr Size PhotoSizes[] = {S1024, S512, S800, S1280, S640, S512};
constexpr Size DemoSizes[] = {S512, S640, S1024, S800, S512, S1280};
constexpr Size FractalSizes[] = {S1024, S512, S1280, S800};
constexpr Size RaySizes[] = {S512, S1024, S640, S1280};

const char* const DemoKinds[] = {"plasma",     "tunnel", "copper bars", "starfield",
                                 "rotozoomer", "fire",   "metaballs",   "ray tracer"};

Canvas RenderDemo(int kind, int w, int h, Rng& rng, double scale) {
  switch (kind) {
    case 0:
      return RenderPlasma(w, h, rng);
    case 1:
      return RenderTunnel(w, h, rng);
    case 2:
      return RenderCopperBars(w, h, rng);
    case 3:
      return RenderStarfield(w, h, rng, scale);
    case 4:
      return RenderRotozoom(w, h, rng, scale);
    case 5:
      return RenderFire(w, h, rng, scale);
    case 6:
      return RenderMetaballs(w, h, rng);
    default:
      return RenderRayTrace(w, h, rng);
  }
}

// A label box in the top-left corner: "a01 · plasma".
void Tag(Canvas& c, Typesetter& type, const std::string& text) {
  int px = std::max(14, c.height() / 28);
  int tw = type.width(Face::SansBold, px, text);
  int pad = px / 2;
  c.roundRect(pad, pad, pad + tw + 2 * pad, pad + px * 2, px / 2, {0, 0, 0}, 150);
  type.draw(c, Face::SansBold, px, 2 * pad, pad + px + px / 2, text, {255, 230, 160});
}

// A line cut to fit maxWidth, its end replaced by an ellipsis (at a character boundary).
// The cut is found in one pass over the line, so a very long caption costs no more than
// its length; kerning against the ellipsis may move it by a character either way.
std::string Shortened(Typesetter& type, Face face, int px, const std::string& text, int maxWidth) {
  if (type.width(face, px, text) <= maxWidth) return text;
  const std::string ellipsis = "\xE2\x80\xA6";
  auto fits = [&](size_t cut) { return type.width(face, px, text.substr(0, cut) + ellipsis) <= maxWidth; };
  auto next = [&](size_t cut) {  // the end of the character after the cut
    do ++cut;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80);
    return cut;
  };
  size_t cut = type.fitting(face, px, text, maxWidth - type.width(face, px, ellipsis));
  while (cut > 0 && !fits(cut)) {
    do --cut;  // back over continuation bytes to the character's first byte
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80);
  }
  while (next(cut) < text.size() && fits(next(cut))) cut = next(cut);
  return cut == 0 ? ellipsis : text.substr(0, cut) + ellipsis;
}

}  // namespace

void DrawCaptionStrip(Canvas& c, Typesetter& type, const std::string& title, const std::string& note) {
  int w = c.width(), h = c.height();
  int px = std::max(15, h / 26), strip = px * 2 + px / 2;
  int small = std::max(12, px * 3 / 4);
  int noteWidth = note.empty() ? 0 : type.width(Face::Sans, small, note);
  std::vector<std::string> lines{title};
  bool withNote = !note.empty();
  if (type.width(Face::SansBold, px, title) > w - 2 * px - (withNote ? noteWidth + px : 0)) {
    // Too long beside the note: the title takes the whole strip, on two lines at most.
    withNote = false;
    lines = type.wrap(Face::SansBold, px, title, w - 2 * px);
    if (lines.size() > 2) {
      std::string rest = lines[1];
      for (size_t i = 2; i < lines.size(); ++i) rest += " " + lines[i];
      lines.resize(2);
      lines[1] = rest;
    }
    for (std::string& line : lines) line = Shortened(type, Face::SansBold, px, line, w - 2 * px);
    strip += (static_cast<int>(lines.size()) - 1) * (px * 5 / 4);
  }
  c.fillRect(0, h - strip, w, h, {0, 0, 0}, 160);
  c.fillRect(0, h - strip, w, h - strip + 1, {255, 190, 90}, 200);
  int base = h - strip / 2 + px * 3 / 8 - (static_cast<int>(lines.size()) - 1) * (px * 5 / 8);
  for (size_t i = 0; i < lines.size(); ++i)
    type.drawShadowed(c, Face::SansBold, px, px, base + static_cast<int>(i) * (px * 5 / 4), lines[i], {255, 255, 255});
  if (withNote) type.draw(c, Face::Sans, small, w - px - noteWidth, base, note, {255, 210, 140});
}

std::string TitleOf(const std::string& name) {
  std::string t = name.substr(0, name.rfind('.'));
  for (char& ch : t)
    if (ch == '-') ch = ' ';
  if (!t.empty() && t[0] >= 'a' && t[0] <= 'z') t[0] = static_cast<char>(t[0] - 'a' + 'A');
  return t;
}

GalleryPlan PlanGalleryPicture(int row) {
  const PictureName& p = PictureNames[static_cast<size_t>(row)];
  GalleryPlan plan{std::string(p.name), p.category, 0, 0, false, false};
  Size s{};
  switch (p.category) {
    case 1:
      s = PhotoSizes[row % 6];
      if (p.name == "pixel-artist-at-work.jpg" || p.name == "the-info-desk.jpg" || p.name == "tired-but-happy.jpg")
        s = Portrait;
      plan.grey = p.name == "oldschool-demo-on-a-crt.jpg";
      break;
    case 2:
      s = DemoSizes[(row - facts::FirstRow(2)) % 6];
      break;
    case 3:
      s = FractalSizes[(row - facts::FirstRow(3)) % 4];
      break;
    case 4:
      s = RaySizes[(row - facts::FirstRow(4)) % 4];
      break;
    default:
      s = S1280;
      break;
  }
  plan.width = s.w, plan.height = s.h;
  plan.progressive = row % 4 == 1;
  return plan;
}

namespace {

// Row `row`'s picture drawn at w x h. The random source is seeded from the gallery name,
// so the picture is the same scene at any size; a photograph's caption strip is drawn
// only when asked for.
Canvas DrawPicture(int row, int w, int h, bool captionStrip, Typesetter& type) {
  const PictureName& p = PictureNames[static_cast<size_t>(row)];
  const std::string name(p.name);
  Rng rng(SeedOf(name));
  const double scale = static_cast<double>(w) / PlanGalleryPicture(row).width;
  std::string stem = name.substr(0, name.rfind('.'));
  Canvas c;
  switch (p.category) {
    case 1:
      c = RenderPartyPhoto(w, h, rng, name, type, scale);
      if (captionStrip) {
        char note[64];
        std::snprintf(note, sizeof note, "Quorvia 99 \xC2\xB7 photo %02d/%d", row + 1, facts::Categories[0].places);
        DrawCaptionStrip(c, type, TitleOf(name), note);
      }
      break;
    case 2: {
      int kind = (row - facts::FirstRow(2)) % 8;
      c = RenderDemo(kind, w, h, rng, scale);
      Tag(c, type, stem + " \xC2\xB7 " + DemoKinds[kind]);
      break;
    }
    case 3: {
      bool julia = row % 2 == 1;
      c = julia ? RenderJulia(w, h, rng) : RenderMandelbrotAt(w, h, rng, (row - facts::FirstRow(3)) / 2 * 2 + 1);
      Tag(c, type, stem + (julia ? " \xC2\xB7 julia set" : " \xC2\xB7 mandelbrot set"));
      break;
    }
    case 4:
      c = RenderRayTrace(w, h, rng);
      Tag(c, type, stem + " \xC2\xB7 ray traced");
      break;
    default: {
      c = RenderRayTrace(w, h, rng);
      Tag(c, type, stem + " \xC2\xB7 the last one");
      int px = h / 10;
      std::string line = "You found them all!";
      int x = (w - type.width(Face::SansBold, px, line)) / 2;
      type.drawShadowed(c, Face::SansBold, px, x, h / 4, line, {255, 240, 200});
      break;
    }
  }
  return c;
}

}  // namespace

Bytes RenderGalleryPicture(int row, Typesetter& type) {
  GalleryPlan plan = PlanGalleryPicture(row);
  Canvas c = DrawPicture(row, plan.width, plan.height, true, type);
  return EncodeJpeg(c, {88, plan.progressive, plan.grey});
}

GalleryPlan PlanFullViewPicture(int row) {
  GalleryPlan plan = PlanGalleryPicture(row);
  plan.name = FixedTableFullViewName(plan.name);
  const bool portrait = plan.height > plan.width;
  const int across = portrait ? plan.height : plan.width, down = portrait ? plan.width : plan.height;
  const int shortSide = (FullViewLongSide * down + across / 2) / across;
  plan.width = portrait ? shortSide : FullViewLongSide;
  plan.height = portrait ? FullViewLongSide : shortSide;
  // Baseline: the full view decodes each picture as it is stepped to, and a baseline file
  // decodes faster than a progressive one.
  plan.progressive = false;
  return plan;
}

Bytes RenderFullViewPicture(int row, Typesetter& type) {
  GalleryPlan plan = PlanFullViewPicture(row);
  Canvas c = DrawPicture(row, plan.width, plan.height, false, type);
  return EncodeJpeg(c, {FullViewQuality, false, plan.grey});
}
