// Stylised party "photographs": the hall with its big screen, tables of computers and
// people, the crowd at the competitions, the outside in the morning light.
#include <algorithm>
#include <string>
#include <vector>

#include "tools/content/effects.h"
#include "tools/content/typeset.h"

namespace {

// A plain, case-sensitive substring test: "shader" also matches a title with "shaders".
bool Has(std::string_view title, std::string_view word) { return title.find(word) != std::string_view::npos; }

// A soft light: concentric discs of falling alpha.
void Glow(Canvas& c, double x, double y, double r, Rgb col, int strength) {
  // The discs run from the full radius down to an eighth of it, so the centre is covered eight
  // times and the outer edge once. A strength of 160 gives each disc an alpha of 20; below 8 the
  // division leaves nothing.
  for (int i = 8; i >= 1; --i) c.disc(x, y, r * i / 8, col, strength / 8);
}

// Picks what a screen shows. The title is asked first, and a random effect is drawn when it names
// nothing special, so the titled cases leave the random sequence at a different place than the
// others.
Canvas ScreenContent(int w, int h, Rng& rng, std::string_view title, double scale) {
  w = std::max(w, 8), h = std::max(h, 8);
  if (Has(title, "test-pattern")) {
    Canvas c(w, h);
    static const Rgb Bars[] = {{200, 200, 200}, {200, 200, 0}, {0, 200, 200}, {0, 200, 0},
                               {200, 0, 200},   {200, 0, 0},   {0, 0, 200}};
    // Each bar ends on the same integer expression the next one starts with, so rounding leaves no
    // gap between them.
    for (int i = 0; i < 7; ++i) c.fillRect(i * w / 7, 0, (i + 1) * w / 7, h * 2 / 3, Bars[i]);
    for (int i = 0; i < 8; ++i) c.fillRect(i * w / 8, h * 2 / 3, (i + 1) * w / 8, h, Scale({255, 255, 255}, i * 36));
    c.line(w / 2.0, 0, w / 2.0, h, 1.5, {255, 255, 255});
    c.line(0, h / 2.0, w, h / 2.0, 1.5, {255, 255, 255});
    for (int k = 0; k < 3; ++k) {  // a ring drawn as a thin annulus
      double r = h * 0.4;
      for (int a = 0; a < 96; ++a) {
        // The circle is made of 96 short chords of 3.75 degrees each.
        double t0 = 2 * Pi * a / 96, t1 = 2 * Pi * (a + 1) / 96;
        c.line(w / 2.0 + Cos(t0) * r, h / 2.0 + Sin(t0) * r, w / 2.0 + Cos(t1) * r, h / 2.0 + Sin(t1) * r, 1.5,
               {255, 255, 255}, 120);
      }
    }
    return c;
  }
  if (Has(title, "shader") || Has(title, "winning") || Has(title, "4k")) return RenderRayTrace(w, h, rng);
  switch (rng.range(0, 5)) {
    case 0:
      return RenderPlasma(w, h, rng);
    case 1:
      return RenderTunnel(w, h, rng);
    case 2:
      return RenderCopperBars(w, h, rng);
    case 3:
      return RenderStarfield(w, h, rng, scale);
    case 4:
      return RenderMandelbrot(w, h, rng);
    default:
      return RenderMetaballs(w, h, rng);
  }
}

// base is the middle of the torso, not the feet: the body spans 30 * s above and below it. The
// hair disc is drawn after the face and slightly higher, so the face stays visible beneath it.
// Last comes a faint rim light on the upper left of the head.
void Person(Canvas& c, double x, double base, double s, Rgb body, Rgb rim, Rng& rng) {
  double head = 11 * s;
  Rgb hair = Scale({60, 40, 30}, rng.range(60, 300));
  c.roundRect(static_cast<int>(x - 20 * s), static_cast<int>(base - 30 * s), static_cast<int>(x + 20 * s),
              static_cast<int>(base + 30 * s), static_cast<int>(12 * s), body);
  c.disc(x, base - 30 * s - head * 0.8, head, {205, 160, 130});
  c.disc(x, base - 30 * s - head * 1.1, head * 0.95, hair);
  c.disc(x - head * 0.5, base - 30 * s - head * 1.2, head * 0.5, rim, 60);
}

// Rows are drawn from the back to the front, each larger and lower, so near figures cover far
// ones. With h = 300 and top = 180, the first of three rows has s = 0.6 and y = 190.8, the last s
// = 1.6 and y = 288.8.
void Crowd(Canvas& c, Rng& rng, double top, Rgb rim, int rows) {
  int w = c.width(), h = c.height();
  for (int r = 0; r < rows; ++r) {
    double s = (0.6 + r * 0.5) * h / 300.0, y = top + r * (h - top) / rows + 18 * s;
    // Starts up to 20 pixels outside the left edge and runs past the right one, so the crowd is
    // cut by the frame. The step of 34 to 48 * s is near the body width of 44 * s, which packs the
    // figures closely.
    for (double x = -20 + rng.unit() * 30; x < w + 20; x += 34 * s + rng.unit() * 14 * s) {
      // Dark figures against the lit screen, with a thin rim of stage light on head and shoulders.
      Rgb body{static_cast<uint8_t>(rng.range(6, 22)), static_cast<uint8_t>(rng.range(6, 22)),
               static_cast<uint8_t>(rng.range(10, 30))};
      // The rim shape goes first and the body over it, 1 * s narrower on each side and 2 * s lower
      // at the top; what stays uncovered is the line of light. The head below works the same way.
      c.roundRect(static_cast<int>(x - 23 * s), static_cast<int>(y - 9 * s), static_cast<int>(x + 23 * s),
                  static_cast<int>(y + 60 * s), static_cast<int>(14 * s), rim, 110);
      c.roundRect(static_cast<int>(x - 22 * s), static_cast<int>(y - 7 * s), static_cast<int>(x + 22 * s),
                  static_cast<int>(y + 60 * s), static_cast<int>(14 * s), body);
      c.disc(x, y - 16 * s, 12.5 * s, rim, 150);
      c.disc(x, y - 14 * s, 12 * s, body);
      if (rng.range(0, 9) == 0) {  // an arm in the air
        c.line(x + 14 * s, y, x + 26 * s, y - 46 * s, 7 * s, body);
      }
    }
  }
}

// What the big screen announces in some of the photographs.
const char* ScreenCaption(std::string_view title) {
  // The first match wins. A title that matches none gives nullptr, and Hall then leaves the screen
  // without a caption.
  if (Has(title, "countdown")) return "DEMO COMPO  00:59";
  if (Has(title, "welcome")) return "WELCOME TO QUORVIA 99";
  if (Has(title, "prize")) return "PRIZE GIVING";
  if (Has(title, "voting")) return "VOTE NOW";
  if (Has(title, "seminar")) return "SIZECODING 101";
  if (Has(title, "music-compo")) return "MUSIC COMPO";
  if (Has(title, "release")) return "DEADLINE 20:00";
  return nullptr;
}

// Paints the hall from back to front: room, screen, lights, tables, crowd. People are placed
// inside the table loop, so people without tables has no effect.
void Hall(Canvas& c, Rng& rng, std::string_view title, bool people, bool tables, bool crowd, Typesetter& type,
          double scale) {
  int w = c.width(), h = c.height();
  int horizon = static_cast<int>(h * 0.46);
  // The values in a braced initialiser are evaluated from left to right, so the three draws have a
  // fixed order. As function arguments their order would be open, and one seed could give
  // different colours with another compiler.
  Rgb light{static_cast<uint8_t>(rng.range(80, 255)), static_cast<uint8_t>(rng.range(40, 200)),
            static_cast<uint8_t>(rng.range(120, 255))};
  c.gradientRect(0, 0, w, horizon, {12, 12, 24}, {34, 30, 52});
  c.gradientRect(0, horizon, w, h, {30, 28, 40}, {10, 10, 16});
  for (int i = 0; i < 6; ++i) {  // roof trusses
    double x = w * i / 5.0;
    // The lower end of each truss is pulled 40 % of the way to the middle, for depth: with w =
    // 1000 the one from x = 0 ends at 200 and the one from 1000 at 800.
    c.line(x, 0, w / 2.0 + (x - w / 2.0) * 0.6, horizon * 0.18, 2, {50, 50, 70});
  }
  c.line(0, horizon * 0.18, w, horizon * 0.18, 2, {50, 50, 70});
  // The big screen.
  int sx0 = static_cast<int>(w * 0.28), sx1 = static_cast<int>(w * 0.72);
  // The height follows from the width at 16:9: w = 640 gives a screen from 179 to 460, 281 wide
  // and 158 high.
  int sy0 = static_cast<int>(h * 0.07), sy1 = sy0 + (sx1 - sx0) * 9 / 16;
  Canvas screen = ScreenContent(sx1 - sx0, sy1 - sy0, rng, title, scale);
  // The glow reaches beyond the screen and comes before the dark frame, so just the halo around
  // the frame remains.
  Glow(c, (sx0 + sx1) / 2.0, (sy0 + sy1) / 2.0, (sx1 - sx0) * 0.75, Scale(light, 160), 90);
  c.fillRect(sx0 - 3, sy0 - 3, sx1 + 3, sy1 + 3, {5, 5, 8});
  if (const char* caption = ScreenCaption(title)) {
    int px = (sy1 - sy0) / 6, tw = type.width(Face::SansBold, px, caption);
    // Shrinks a caption wider than 85 % of the screen in proportion: on a screen 281 wide, a text
    // of 300 at size 26 drops to size 20.
    if (tw > (sx1 - sx0) * 85 / 100) px = px * (sx1 - sx0) * 85 / 100 / tw;
    screen.fillRect(0, (sy1 - sy0) / 2 - px, sx1 - sx0, (sy1 - sy0) / 2 + px * 2 / 3, {0, 0, 0}, 170);
    type.drawCentred(screen, Face::SansBold, px, (sx1 - sx0) / 2, (sy1 - sy0) / 2 + px / 3, caption, {255, 255, 255});
  }
  // Pasted after the caption, which is drawn on the screen's own canvas in that canvas's
  // coordinates.
  c.paste(screen, sx0, sy0);
  // Stage lights.
  for (int i = 0; i < 5; ++i) {
    double x = w * (0.1 + 0.2 * i);
    Rgb col{static_cast<uint8_t>(rng.range(120, 255)), static_cast<uint8_t>(rng.range(50, 255)),
            static_cast<uint8_t>(rng.range(50, 255))};
    Glow(c, x, h * 0.03, h * 0.06, col, 200);
    c.line(x, h * 0.03, x + (rng.unit() - 0.5) * w * 0.3, horizon, w / 60.0, col, 30);
  }
  if (Has(title, "laser")) {
    double ox = w / 2.0, oy = sy1 + 10;
    Rgb laser = rng.range(0, 1) ? Rgb{60, 255, 90} : Rgb{255, 60, 200};
    for (int i = 0; i < 24; ++i) {
      // The 24 beams fan out from 9 to 171 degrees. The sine is positive over that range and y
      // grows downwards, so they all point down into the hall.
      double a = Pi * (0.05 + 0.9 * i / 23.0);
      c.line(ox, oy, ox + Cos(a) * w, oy + Sin(a) * h * 0.9, 2.5, laser, 150);
    }
  }
  if (tables) {
    for (int r = 0; r < 4; ++r) {
      // Nearer tables are larger and lower. With h = 480 the horizon is at 220; the first row has
      // s = 0.45 at y = 251, the last s = 1.29 at y = 438.
      double s = (0.45 + r * 0.28) * h / 480.0;
      double y = horizon + (h - horizon) * (0.12 + r * 0.24);
      c.fillRect(0, static_cast<int>(y), w, static_cast<int>(y + 10 * s), {150, 150, 160});
      c.fillRect(0, static_cast<int>(y + 10 * s), w, static_cast<int>(y + 34 * s), {45, 45, 55});
      for (double x = 20 * s + rng.unit() * 40 * s; x < w; x += 80 * s + rng.unit() * 30 * s) {
        Rgb glowCol = rng.range(0, 2) ? Rgb{90, 140, 255} : Rgb{120, 255, 160};
        // About four seats in five are taken. The person is drawn before the monitor, which then
        // hides part of the body; without people no random numbers are used for the seat.
        if (people && rng.range(0, 4) != 0)
          Person(c, x + 20 * s, y - 10 * s, s,
                 {static_cast<uint8_t>(rng.range(20, 120)), static_cast<uint8_t>(rng.range(20, 80)),
                  static_cast<uint8_t>(rng.range(30, 140))},
                 glowCol, rng);
        c.fillRect(static_cast<int>(x - 18 * s), static_cast<int>(y - 36 * s), static_cast<int>(x + 18 * s),
                   static_cast<int>(y - 4 * s), {200, 200, 190});
        c.fillRect(static_cast<int>(x - 15 * s), static_cast<int>(y - 33 * s), static_cast<int>(x + 15 * s),
                   static_cast<int>(y - 8 * s), Scale(glowCol, 140));
        Glow(c, x, y - 20 * s, 30 * s, glowCol, 50);
      }
    }
  }
  if (crowd) Crowd(c, rng, h * 0.6, light, 3);
}

void Outdoors(Canvas& c, Rng& rng, std::string_view title, Typesetter& type) {
  int w = c.width(), h = c.height();
  int horizon = static_cast<int>(h * 0.62);
  bool morning = Has(title, "sunrise") || Has(title, "see-you");
  c.gradientRect(0, 0, w, horizon, morning ? Rgb{40, 50, 120} : Rgb{70, 130, 210},
                 morning ? Rgb{255, 150, 70} : Rgb{190, 220, 240});
  // The sun keeps to the middle half of the width. In the morning its centre is 5 % of the height
  // above the horizon, which is also its radius, so the disc just touches the horizon.
  double sunX = w * (0.25 + rng.unit() * 0.5), sunY = morning ? horizon - h * 0.05 : h * 0.15;
  Glow(c, sunX, sunY, h * 0.25, {255, 220, 150}, 160);
  c.disc(sunX, sunY, h * 0.05, {255, 245, 210});
  for (int i = 0; i < 5; ++i) {  // clouds
    double cx = rng.unit() * w, cy = h * (0.1 + rng.unit() * 0.3);
    // The discs are 3 % of the height apart with a radius of 3.5 %, so they overlap and the cloud
    // is denser inside than at its ends.
    for (int k = 0; k < 5; ++k) c.disc(cx + k * h * 0.03, cy + (k % 2) * h * 0.01, h * 0.035, {255, 255, 255}, 70);
  }
  // Painted after the sun, so the part of its glow that falls below the horizon is covered.
  c.gradientRect(0, horizon, w, h, {70, 110, 60}, {40, 70, 35});
  // The hall: a long building with a sign.
  int bx0 = static_cast<int>(w * 0.1), bx1 = static_cast<int>(w * 0.9), by0 = static_cast<int>(h * 0.35);
  c.fillRect(bx0, by0, bx1, horizon + 8, {110, 110, 125});
  c.fillRect(bx0, by0, bx1, by0 + h / 40, {80, 80, 95});
  for (int x = bx0 + 20; x + 30 < bx1; x += w / 14)
    c.fillRect(x, by0 + h / 14, x + w / 28, by0 + h / 7, {170, 200, 230});
  c.fillRect(w / 2 - w / 16, horizon - h / 7, w / 2 + w / 16, horizon + 8, {50, 45, 45});
  c.roundRect(w / 2 - w / 6, by0 - h / 18, w / 2 + w / 6, by0 - h / 90, h / 80, {20, 20, 60});
  const char* sign = Has(title, "see-you") ? "SEE YOU IN 2000" : "QUORVIA 99";
  int signPx = h / 32;
  // Centres the sign text on its board, taking capitals as three quarters of the size. With h =
  // 480 the board spans 26 to 5 above by0, the size is 15 and the capitals 11, which puts the text
  // at by0 - 11.
  type.drawCentred(c, Face::SansBold, signPx, w / 2, by0 - h / 90 - (h / 18 - h / 90 - signPx * 3 / 4) / 2 - 1, sign,
                   {255, 190, 90});
  int people = Has(title, "queue") ? 18 : Has(title, "group") ? 26 : 9;
  struct Figure {
    double x, base, s;
  };
  std::vector<Figure> figures;
  for (int i = 0; i < people; ++i) {
    double s = h / 420.0 * (0.8 + rng.unit() * 0.4);
    // A queue is spaced by 4.5 % of the width around the middle, with a small stretch that repeats
    // every three people: of 18, the first stands at 0.095 * w and the last at 0.932 * w. Others
    // are scattered between 8 and 92 %.
    double x = Has(title, "queue") ? w * 0.5 + (i - people / 2.0) * w * 0.045 * (1 + (i % 3) * 0.1)
                                   : w * (0.08 + 0.84 * rng.unit());
    // A group stands in two rows, 12 and 20 % of the height below the horizon; others are spread
    // from 5 to 25 %.
    double base = horizon + h * (Has(title, "group") ? 0.12 + (i % 2) * 0.08 : 0.05 + rng.unit() * 0.2);
    figures.push_back({x, base, s});
  }
  // Far figures first, so the near ones stand in front of them.
  std::stable_sort(figures.begin(), figures.end(), [](const Figure& a, const Figure& b) { return a.base < b.base; });
  for (const Figure& f : figures) {
    Person(c, f.x, f.base, f.s,
           {static_cast<uint8_t>(rng.range(20, 200)), static_cast<uint8_t>(rng.range(20, 120)),
            static_cast<uint8_t>(rng.range(30, 200))},
           {255, 220, 160}, rng);
    // The legs start 2 * s above the lower edge of the torso, so no gap shows between them.
    c.roundRect(static_cast<int>(f.x - 14 * f.s), static_cast<int>(f.base + 28 * f.s), static_cast<int>(f.x + 14 * f.s),
                static_cast<int>(f.base + 70 * f.s), static_cast<int>(5 * f.s), {40, 40, 60});
  }
}

void Sleeping(Canvas& c, Rng& rng) {
  int w = c.width(), h = c.height();
  c.gradientRect(0, 0, w, h, {8, 8, 18}, {22, 20, 34});
  for (int i = 0; i < 14; ++i) {
    // Sleepers lower in the picture are nearer and so larger: the factor after h / 400 runs from
    // 1.0 at 40 % of the height to 1.55 at 95 %.
    double x = rng.unit() * w, y = h * (0.4 + rng.unit() * 0.55), s = h / 400.0 * (0.6 + (y / h));
    Rgb bag{static_cast<uint8_t>(rng.range(30, 150)), static_cast<uint8_t>(rng.range(30, 120)),
            static_cast<uint8_t>(rng.range(40, 160))};
    c.roundRect(static_cast<int>(x - 70 * s), static_cast<int>(y - 18 * s), static_cast<int>(x + 70 * s),
                static_cast<int>(y + 18 * s), static_cast<int>(16 * s), bag);
    // The head sticks out 4 * s past the left end of the bag.
    c.disc(x - 62 * s, y - 4 * s, 12 * s, {150, 115, 95});
  }
  Glow(c, w * 0.85, h * 0.15, h * 0.12, {120, 255, 120}, 120);  // the exit sign
  c.fillRect(static_cast<int>(w * 0.82), static_cast<int>(h * 0.13), static_cast<int>(w * 0.88),
             static_cast<int>(h * 0.17), {80, 230, 90});
}

void Crt(Canvas& c, Rng& rng, std::string_view title, double scale) {
  int w = c.width(), h = c.height();
  c.gradientRect(0, 0, w, h, {40, 34, 30}, {20, 16, 14});
  int x0 = w / 8, x1 = w * 7 / 8, y0 = h / 10, y1 = h * 8 / 10;
  c.roundRect(x0 - w / 20, y0 - h / 20, x1 + w / 20, y1 + h / 12, w / 30, {190, 180, 160});
  Canvas screen = ScreenContent(x1 - x0, y1 - y0, rng, title, scale);
  // Darkens every second row on the screen's own canvas before it is pasted, so the casing gets no
  // lines.
  for (int y = 0; y < screen.height(); y += 2)  // scan lines
    for (int x = 0; x < screen.width(); ++x) screen.set(x, y, Scale(screen.get(x, y), 150));
  c.paste(screen, x0, y0);
  c.roundRect(x0, y0, x1, y1, w / 40, {255, 255, 255}, 25);
  // The desk begins exactly where the casing ends and covers the rest of the picture.
  c.fillRect(0, y1 + h / 12, w, h, {70, 55, 40});
}

// Darkens the picture towards its corners and adds noise. The division by r2 needs a canvas at
// least 2 pixels wide or high.
void Grain(Canvas& c, Rng& rng) {
  int w = c.width(), h = c.height();
  long cx = w / 2, cy = h / 2, r2 = cx * cx + cy * cy;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      long d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      // The factor is 256 at the centre and 256 - 90 = 166 in the corner, where a value of 200
      // becomes 129 before the noise.
      int v = static_cast<int>(256 - d2 * 90 / r2);  // vignette
      const Rgb p = c.get(x, y);
      // One value from -6 to 6 for all three channels, so the grain changes brightness and adds no
      // tint.
      int n = static_cast<int>(rng.next() % 13) - 6;
      c.set(x, y, Clamp3(p.r * v / 256 + n, p.g * v / 256 + n, p.b * v / 256 + n));
    }
}

}  // namespace

// The title alone chooses the scene, and rng varies it. The tests run in order and the first match
// wins: a title with both "sound-check" and "stage" gets tables and no crowd, because the set-up
// scenes are tested before the crowded ones.
Canvas RenderPartyPhoto(int w, int h, Rng& rng, std::string_view title, Typesetter& type, double scale) {
  Canvas c(w, h);
  if (Has(title, "arrival") || Has(title, "queue-at") || Has(title, "outside") || Has(title, "sunrise") ||
      Has(title, "see-you")) {
    Outdoors(c, rng, title, type);
  } else if (Has(title, "sleeping")) {
    Sleeping(c, rng);
  } else if (Has(title, "crt") || Has(title, "old-computers") || Has(title, "competition-machine")) {
    Crt(c, rng, title, scale);
  } else if (Has(title, "empty") || Has(title, "packing") || Has(title, "setting-up") || Has(title, "sound-check") ||
             Has(title, "test-pattern")) {
    // Tables stand here unless the title says "empty", and people sit at them for "packing" alone.
    Hall(c, rng, title, Has(title, "packing"), !Has(title, "empty"), false, type, scale);
  } else if (Has(title, "crowd") || Has(title, "audience") || Has(title, "compo") || Has(title, "stage") ||
             Has(title, "prize") || Has(title, "welcome") || Has(title, "laser") || Has(title, "live") ||
             Has(title, "shaders") || Has(title, "seminar") || Has(title, "jam")) {
    Hall(c, rng, title, false, false, true, type, scale);
  } else {
    Hall(c, rng, title, true, true, false, type, scale);
  }
  // Comes last so that grain and vignette lie over the whole scene, inserted screens included.
  Grain(c, rng);
  return c;
}
