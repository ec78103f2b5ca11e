// The song (SongFile in app/layout.h), written by our own FastTracker 2 XM writer with
// synthesised instruments, and the four WAV samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/encoders.h"

// ---- the XM format ------------------------------------------------------------------------

struct XmCell {
  uint8_t note = 0, instrument = 0, volume = 0, effect = 0, param = 0;  // note 97 = key off
};

struct XmPattern {
  int rows = 64;
  std::vector<XmCell> cells;  // rows x channels, row after row
};

struct XmInstrument {
  std::string name;
  std::vector<int16_t> sample;
  int loopStart = 0, loopLength = 0;  // in sample frames; loopLength 0 = one-shot
  uint8_t volume = 64, panning = 128;
  int8_t relativeNote = 0, finetune = 0;
  std::vector<std::pair<uint16_t, uint16_t>> envelope;  // volume envelope (tick, 0..64); empty = off
  int sustainPoint = -1;
  uint16_t fadeout = 0;
  uint8_t vibratoDepth = 0, vibratoRate = 0, vibratoSweep = 0;
};

struct XmModule {
  std::string name;
  int channels = 8, speed = 6, bpm = 125, restart = 0;
  std::vector<uint8_t> orders;
  std::vector<XmPattern> patterns;
  std::vector<XmInstrument> instruments;
};

Bytes WriteXm(const XmModule& m);

// ---- the content --------------------------------------------------------------------------

XmModule ComposeSunrise();
// The four unlock samples, in the order of UnlockSampleFiles (sections/file_series.h).
Bytes MakeUnlockSample(int index);
