// The song: a ten-channel tune in A minor, about 77 seconds before it loops, and the
// four unlock sounds. Every sound is synthesised here from sums of sines (the
// deterministic Sin), seeded noise and exponential envelopes.
#include <cmath>

#include "tools/content/canvas.h"
#include "tools/content/music.h"

namespace {

// Instruments are synthesised at 33452 Hz (8363 Hz x 4, relative note +24), so a cycle of
// 128 frames sounds as middle C on note 49.
constexpr double Rate = 33452;
// 33452 / 128 is 261.3 Hz, within a few cents of middle C. Pitches in this file are semitones from
// there.
constexpr int Cycle = 128;
constexpr uint8_t MiddleC = 49, KeyOff = 97;

// The clamp comes before the cast, since a larger value would not fit into 16 bits; 32000 keeps a
// little room below 32767.
int16_t ToPcm(double v) { return static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32000)); }

// A band-limited wave over `frames` frames holding `cycles` periods: harmonic k has the
// amplitude amp(k).
template <class Amp>
std::vector<double> Additive(int frames, int cycles, int harmonics, Amp amp, double phase = 0) {
  // Each harmonic makes a whole number of periods in the buffer, so the end meets the start and
  // the result can loop without a click. This holds as long as k * cycles stays below half the
  // frames: the pad's highest is 10 * 65 = 650 of 8192.
  std::vector<double> w(static_cast<size_t>(frames));
  for (int k = 1; k <= harmonics; ++k) {
    double a = amp(k);
    if (a == 0) continue;
    // Multiplying the phase by k shifts all harmonics by the same time, so the wave moves without
    // changing its shape.
    for (int i = 0; i < frames; ++i) w[static_cast<size_t>(i)] += a * Sin(2 * Pi * k * cycles * i / frames + phase * k);
  }
  return w;
}

std::vector<int16_t> Normalise(const std::vector<double>& w, double peak) {
  // Starts just above zero so that silence does not divide by zero. The loudest frame ends up at
  // peak * 32000, which is 28800 for a peak of 0.9.
  double top = 1e-9;
  for (double v : w) top = std::max(top, std::fabs(v));
  std::vector<int16_t> out;
  out.reserve(w.size());
  for (double v : w) out.push_back(ToPcm(v / top * peak));
  return out;
}

XmInstrument Looped(const char* name, std::vector<int16_t> data, uint8_t volume, uint8_t pan) {
  XmInstrument in;
  in.name = name;
  in.loopStart = 0;
  // Read before the move below, which takes the data away. The whole sample is the loop.
  in.loopLength = static_cast<int>(data.size());
  in.sample = std::move(data);
  in.volume = volume;
  in.panning = pan;
  in.relativeNote = 24;
  return in;
}

// loopLength keeps its default of 0, so the sample plays once and needs no key off.
XmInstrument OneShot(const char* name, const std::vector<double>& w, uint8_t volume) {
  XmInstrument in;
  in.name = name;
  in.sample = Normalise(w, 0.95);
  in.volume = volume;
  in.relativeNote = 24;
  return in;
}

// 5 kick: a sine falling from 150 Hz to 45 Hz.
XmInstrument KickInstrument() {
  int n = static_cast<int>(Rate * 0.35);
  std::vector<double> w(static_cast<size_t>(n));
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    double t = i / Rate, f = 45 + 105 * Exp(-t * 28);
    // The phase is summed frame by frame because the frequency changes; Sin(2 * Pi * f * t) with a
    // moving f would sweep wrongly.
    phase += 2 * Pi * f / Rate;
    // The first 30 frames, about 0.9 ms, fade in to avoid a click.
    w[static_cast<size_t>(i)] = Sin(phase) * Exp(-t * 9) * (i < 30 ? i / 30.0 : 1);
  }
  return OneShot("kick", w, 64);
}

// 6 snare: noise and a 190 Hz body.
XmInstrument SnareInstrument() {
  int n = static_cast<int>(Rate * 0.25);
  std::vector<double> w(static_cast<size_t>(n));
  Rng rng(SeedOf("snare"));
  double lp = 0;
  for (int i = 0; i < n; ++i) {
    double t = i / Rate, noise = rng.unit() * 2 - 1;
    // A one-pole low-pass: each frame moves lp 45 % of the way to the new noise value, which takes
    // off the harshest highs. The body decays faster than the noise, so the tail is mostly noise.
    lp += (noise - lp) * 0.45;
    w[static_cast<size_t>(i)] = lp * Exp(-t * 16) * 0.9 + Sin(2 * Pi * 190 * t) * Exp(-t * 30) * 0.6;
  }
  return OneShot("snare", w, 58);
}

// 7 hihat: high-passed noise, very short.
XmInstrument HihatInstrument() {
  int n = static_cast<int>(Rate * 0.07);
  std::vector<double> w(static_cast<size_t>(n));
  Rng rng(SeedOf("hihat"));
  double previous = 0;
  for (int i = 0; i < n; ++i) {
    double noise = rng.unit() * 2 - 1;
    // The difference of neighbouring noise values cancels slow movement and leaves the highs.
    w[static_cast<size_t>(i)] = (noise - previous) * Exp(-i / Rate * 60);
    previous = noise;
  }
  return OneShot("hihat", w, 36);
}

// The position in this list is the instrument number, counted from 1, so its order must match the
// Ins enum.
std::vector<XmInstrument> Instruments() {
  std::vector<XmInstrument> list;
  // 1 bass: a soft saw, odd harmonics a little stronger.
  XmInstrument bass =
      Looped("bass", Normalise(Additive(Cycle, 1, 12, [](int k) { return (k % 2 ? 1.2 : 0.8) / k; }), 0.9), 64, 128);
  // The envelope falls to 36 and holds there at point 2 until the key off; then the fadeout takes
  // the note down.
  bass.envelope = {{0, 64}, {6, 48}, {40, 36}};
  bass.sustainPoint = 2, bass.fadeout = 2000;
  list.push_back(bass);
  // 2 pad: three detuned saws in a loop of 64 cycles (63, 64 and 65 periods fit it exactly).
  {
    // The loop is 8192 frames. 63 and 65 periods lie about 27 cents below and above 64, which
    // makes the voices beat about four times a second at middle C.
    int frames = Cycle * 64;
    std::vector<double> w(static_cast<size_t>(frames));
    for (int cycles : {63, 64, 65}) {
      // The amplitudes fall faster than a plain saw's 1 / k: harmonic 10 gets 1 / 40 instead of 1
      // / 10, which softens the pad. The phase differs per voice, so the three do not start
      // aligned.
      auto saw = Additive(
          frames, cycles, 10, [](int k) { return 1.0 / (k * k * 0.3 + k); }, cycles * 0.37);
      for (size_t i = 0; i < w.size(); ++i) w[i] += saw[i];
    }
    XmInstrument pad = Looped("pad", Normalise(w, 0.8), 48, 128);
    pad.envelope = {{0, 0}, {24, 48}, {48, 44}, {120, 40}};
    pad.sustainPoint = 3, pad.fadeout = 600;
    list.push_back(pad);
  }
  // 3 lead: a 25 % pulse with a slow vibrato.
  {
    XmInstrument lead =
        Looped("lead", Normalise(Additive(Cycle, 1, 18, [](int k) { return Sin(Pi * k * 0.25) / k; }), 0.8), 54, 150);
    lead.envelope = {{0, 64}, {10, 52}, {60, 44}};
    lead.sustainPoint = 2, lead.fadeout = 1500;
    lead.vibratoDepth = 4, lead.vibratoRate = 10, lead.vibratoSweep = 40;
    list.push_back(lead);
  }
  // 4 pluck for the arpeggios: a bright triangle with a fast decay.
  {
    XmInstrument pluck = Looped(
        "pluck",
        Normalise(Additive(Cycle, 1, 15,
                           [](int k) { return k % 2 ? (k % 4 == 1 ? 1.0 : -1.0) / (k * k) + 0.15 / k : 0.15 / k; }),
                  0.85),
        44, 100);
    // There is no sustain point, so the note dies by itself at tick 30, five rows at speed 6. That
    // is why arpeggio() sets no key off.
    pluck.envelope = {{0, 64}, {8, 24}, {30, 0}};
    pluck.fadeout = 4000;
    list.push_back(pluck);
  }
  list.push_back(KickInstrument());
  list.push_back(SnareInstrument());
  list.push_back(HihatInstrument());
  return list;
}

enum Ins : uint8_t { Bass = 1, Pad, Lead, Pluck, Kick, Snare, Hihat };
// Channels comes last and so counts the others. The three pad channels must stay consecutive,
// because pads() adds the voice number to ChPad1.
enum Ch { ChKick, ChSnare, ChHat, ChBass, ChPad1, ChPad2, ChPad3, ChLead, ChArp, ChEcho, Channels };

// The pad voices lie between -7 and 4, so they move little from chord to chord, while the root
// sits at least two octaves below middle C. Am is A, C, E at -3, 0, 4 with its bass A at -27.
struct Chord {
  int notes[3];  // semitones from middle C
  int root;      // bass note, semitones from middle C
  bool minor;
};
constexpr Chord Am{{-3, 0, 4}, -27, true}, F{{-7, -3, 0}, -31, false}, C{{-5, 0, 4}, -24, false},
    G{{-5, -1, 2}, -29, false}, Em{{-5, -1, 4}, -32, true};

struct Note {
  int row, pitch, length;
};
// Each note ends on the row where the next begins, and the last one ends at row 64, past the
// pattern.
const std::vector<Note> MelodyA = {{0, 16, 4},  {4, 12, 2},  {6, 14, 2},  {8, 16, 6},  {14, 19, 2},
                                   {16, 17, 4}, {20, 16, 2}, {22, 14, 2}, {24, 12, 6}, {30, 9, 2},
                                   {32, 12, 4}, {36, 14, 2}, {38, 16, 2}, {40, 19, 6}, {46, 21, 2},
                                   {48, 19, 6}, {54, 17, 2}, {56, 14, 4}, {60, 11, 4}};
const std::vector<Note> MelodyB = {{0, 21, 6},  {6, 19, 2},  {8, 17, 4},  {12, 16, 4}, {16, 14, 6},
                                   {22, 16, 2}, {24, 19, 4}, {28, 23, 4}, {32, 24, 8}, {40, 23, 2},
                                   {42, 21, 2}, {44, 19, 4}, {48, 21, 8}, {56, 16, 4}, {60, 12, 4}};

class PatternBuilder {
 public:
  PatternBuilder() { p_.cells.resize(size_t{64} * Channels); }
  XmCell& at(int row, int ch) { return p_.cells[static_cast<size_t>(row) * Channels + ch]; }
  void note(int row, int ch, int pitch, uint8_t ins, int volume = -1) {
    XmCell& c = at(row, ch);
    c.note = static_cast<uint8_t>(MiddleC + pitch);
    c.instrument = ins;
    // In the XM volume column 0x10 to 0x50 set a volume of 0 to 64, so 48 is stored as 0x40. A
    // negative volume leaves the column empty and the instrument's own volume applies.
    if (volume >= 0) c.volume = static_cast<uint8_t>(0x10 + std::min(volume, 64));
  }
  void off(int row, int ch) {
    // A key off never replaces a note already in the cell, and one at row 64 or later is dropped,
    // so the note rings on into the next pattern.
    if (row < 64 && at(row, ch).note == 0) at(row, ch).note = KeyOff;
  }
  XmPattern take() { return p_; }

  void drums(bool kick, bool snare, bool hats, int fromRow = 0) {
    for (int r = fromRow; r < 64; ++r) {
      if (kick && r % 4 == 0) note(r, ChKick, 0, Kick);
      if (snare && r % 8 == 4) note(r, ChSnare, 0, Snare);
      // A lighter snare on rows 30 and 62 leads into the next half; the main snare falls on rows
      // 4, 12, 20 and so on, so the two never share a row.
      if (snare && r % 32 == 30) note(r, ChSnare, 0, Snare, 36);
      if (hats && r % 2 == 0) note(r, ChHat, 0, Hihat, r % 4 == 2 ? 48 : 26);
    }
  }
  void pads(const Chord (&prog)[4], int volume) {
    // One chord per bar of 16 rows. No key off is needed, since the next chord takes over the same
    // channels.
    for (int bar = 0; bar < 4; ++bar)
      for (int v = 0; v < 3; ++v) note(bar * 16, ChPad1 + v, prog[bar].notes[v], Pad, volume);
  }
  void bass(const Chord (&prog)[4], bool held) {
    for (int bar = 0; bar < 4; ++bar) {
      int root = prog[bar].root;
      if (held) {
        note(bar * 16, ChBass, root, Bass, 50);
        continue;
      }
      // Semitones above the root: 12 is the octave and 7 the fifth. The eight notes fall on even
      // rows with a key off on the odd row after each, which gives a short, pulsing bass.
      static const int Steps[8] = {0, 0, 12, 0, 0, 12, 7, 0};
      for (int s = 0; s < 8; ++s) {
        note(bar * 16 + s * 2, ChBass, root + Steps[s], Bass, s % 2 ? 40 : 56);
        off(bar * 16 + s * 2 + 1, ChBass);
      }
    }
  }
  void melody(const std::vector<Note>& tune, int volume, bool echo) {
    for (const Note& n : tune) {
      note(n.row, ChLead, n.pitch, Lead, volume);
      // When the next note starts on this row, the following pass writes it over the key off, so
      // the tune runs on without a gap.
      off(n.row + n.length, ChLead);
      // The echo is three rows late at a third of the volume, 48 becoming 16. The limit is needed
      // because note() does not check its row.
      if (echo && n.row + 3 < 64) {
        note(n.row + 3, ChEcho, n.pitch, Lead, volume / 3);
        off(n.row + 3 + n.length, ChEcho);
      }
    }
  }
  void arpeggio(const Chord (&prog)[4]) {
    for (int bar = 0; bar < 4; ++bar)
      for (int r = 0; r < 16; r += 2) {
        XmCell& c = at(bar * 16 + r, ChArp);
        c.note = static_cast<uint8_t>(MiddleC + 12 + prog[bar].notes[0]);
        c.instrument = Pluck;
        c.effect = 0;  // arpeggio: effect 0 with a parameter
        // Each hex digit is a number of semitones added in turn from tick to tick: 3 and 7 for
        // minor, 4 and 7 for major.
        c.param = prog[bar].minor ? 0x37 : 0x47;
      }
  }

 private:
  XmPattern p_;
};

}  // namespace

// Builds six patterns from the same few layers. The order list refers to patterns by their
// position, so the order of the push_back calls counts.
XmModule ComposeSunrise() {
  XmModule m;
  m.name = "sunrise";
  m.channels = Channels;
  m.speed = 6;
  m.bpm = 125;
  m.instruments = Instruments();
  const Chord verse[4] = {Am, F, C, G}, chorus[4] = {F, G, C, Am}, bridge[4] = {F, Em, Am, G};

  PatternBuilder intro;  // 0: pads and hats, the kick comes in halfway
  intro.pads(verse, 40);
  intro.drums(false, false, true);
  // Adds the kick from row 32 on and leaves the hats from the call above in place.
  intro.drums(true, false, false, 32);
  m.patterns.push_back(intro.take());

  PatternBuilder groove;  // 1: the band
  groove.pads(verse, 34);
  groove.drums(true, true, true);
  groove.bass(verse, false);
  m.patterns.push_back(groove.take());

  PatternBuilder themeA;  // 2: the tune
  themeA.pads(verse, 30);
  themeA.drums(true, true, true);
  themeA.bass(verse, false);
  themeA.melody(MelodyA, 48, false);
  m.patterns.push_back(themeA.take());

  PatternBuilder themeB;  // 3: the second half of the tune, with arpeggios
  themeB.pads(chorus, 30);
  themeB.drums(true, true, true);
  themeB.bass(chorus, false);
  themeB.melody(MelodyB, 48, true);
  themeB.arpeggio(chorus);
  m.patterns.push_back(themeB.take());

  PatternBuilder breakdown;  // 4: no drums, held bass, arpeggios
  breakdown.pads(bridge, 44);
  breakdown.bass(bridge, true);
  breakdown.arpeggio(bridge);
  // The hats come back for the last bar to lead into the next pattern.
  breakdown.drums(false, false, true, 48);
  m.patterns.push_back(breakdown.take());

  PatternBuilder finale;  // 5: the tune again with echo and arpeggios
  finale.pads(verse, 30);
  finale.drums(true, true, true);
  finale.bass(verse, false);
  finale.melody(MelodyA, 52, true);
  finale.arpeggio(verse);
  m.patterns.push_back(finale.take());

  // Ten patterns of 64 rows, at 6 ticks a row and 20 ms a tick, last 76.8 s. The restart at
  // position 1 leaves the intro out when the song loops.
  m.orders = {0, 1, 2, 3, 1, 4, 5, 3, 2, 5};
  m.restart = 1;
  return m;
}

// ---- unlock sounds ------------------------------------------------------------------------------

Bytes MakeUnlockSample(int index) {
  constexpr int SampleRate = 44100;
  std::vector<double> w;
  auto make = [&](double seconds) { w.assign(static_cast<size_t>(SampleRate * seconds), 0.0); };
  switch (index) {
    case 0:  // chime: three bell partials
      make(1.2);
      for (size_t i = 0; i < w.size(); ++i) {
        double t = static_cast<double>(i) / SampleRate;
        // The factors 2.76 and 5.4 are not whole numbers, which gives the metallic ring; the
        // higher partials die away sooner.
        w[i] = Sin(2 * Pi * 880 * t) * Exp(-t * 3) + 0.5 * Sin(2 * Pi * 880 * 2.76 * t) * Exp(-t * 5) +
               0.25 * Sin(2 * Pi * 880 * 5.4 * t) * Exp(-t * 9);
      }
      break;
    case 1: {  // zap: a square falling from 1800 Hz to 120 Hz
      make(0.4);
      double phase = 0;
      for (size_t i = 0; i < w.size(); ++i) {
        double t = static_cast<double>(i) / SampleRate, f = 120 + 1680 * Exp(-t * 12);
        // The phase counts periods, not radians, so its fractional part says which half of the
        // square is playing.
        phase += f / SampleRate;
        w[i] = ((phase - std::floor(phase)) < 0.5 ? 0.6 : -0.6) * Exp(-t * 4);
      }
      break;
    }
    case 2: {  // jingle: C E G C, a pulse wave per note
      make(0.7);
      const double notes[4] = {1046.5, 1318.5, 1568.0, 2093.0};
      for (size_t i = 0; i < w.size(); ++i) {
        double t = static_cast<double>(i) / SampleRate;
        // A new note starts every 0.1 s, and the min holds the last one to the end: t = 0.25 gives
        // k = 2 with local = 0.05. The last note has 0.6 s left and so decays more slowly.
        int k = std::min(3, static_cast<int>(t / 0.1));
        double local = t - k * 0.1, cyc = local * notes[k];
        w[i] = ((cyc - std::floor(cyc)) < 0.3 ? 0.5 : -0.5) * Exp(-local * (k == 3 ? 6 : 14));
      }
      break;
    }
    default:  // gong: low inharmonic partials that beat slowly
      make(1.5);
      for (size_t i = 0; i < w.size(); ++i) {
        double t = static_cast<double>(i) / SampleRate;
        const double ratio[5] = {1, 1.48, 2.03, 2.79, 3.9}, amp[5] = {1, 0.7, 0.5, 0.35, 0.2};
        double v = 0;
        for (int k = 0; k < 5; ++k) v += amp[k] * Sin(2 * Pi * 110 * ratio[k] * t + k) * Exp(-t * (1.5 + k * 0.8));
        // The partials start at different phases, so the sum does not begin at zero; a fade-in of
        // 5 ms hides the jump.
        w[i] = v * std::min(1.0, t * 200);
      }
      break;
  }
  // Brings the four sounds to the same peak, however many partials each one adds up.
  std::vector<int16_t> pcm = Normalise(w, 0.85);
  return EncodeWave(pcm, SampleRate);
}
