// The picture renderers: small ray-traced scenes, plasma, fractals, a tunnel, copper
// bars, a starfield, fire, metaballs, a rotozoomer, and stylised "photographs" of the
// party hall. Each takes its size and a seeded random source and gives the same pixels
// on every machine.
#pragma once

#include <string_view>

#include "tools/content/canvas.h"

Canvas RenderRayTrace(int w, int h, Rng& rng);
Canvas RenderPlasma(int w, int h, Rng& rng);
Canvas RenderMandelbrot(int w, int h, Rng& rng);
// The same at one of seven chosen places of the set (0 to 6).
Canvas RenderMandelbrotAt(int w, int h, Rng& rng, int spot);
Canvas RenderJulia(int w, int h, Rng& rng);
Canvas RenderTunnel(int w, int h, Rng& rng);
Canvas RenderCopperBars(int w, int h, Rng& rng);
Canvas RenderStarfield(int w, int h, Rng& rng, double scale = 1.0);
// The starfield, the fire and the rotozoomer work in pixels of the size they were designed
// at: `scale` draws the same picture `scale` times as large.
Canvas RenderFire(int w, int h, Rng& rng, double scale = 1.0);
Canvas RenderMetaballs(int w, int h, Rng& rng);
Canvas RenderRotozoom(int w, int h, Rng& rng, double scale = 1.0);

class Typesetter;
// A party "photograph"; the title's words pick the scene (outdoors, lasers, a CRT, ...);
// signs and screen captions are set with `type`.
// `scale`: as for the starfield, for the screens in the picture.
Canvas RenderPartyPhoto(int w, int h, Rng& rng, std::string_view title, Typesetter& type, double scale = 1.0);
