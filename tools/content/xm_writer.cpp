// The XM writer: the module header, the patterns in packed form, and each instrument with
// its one 16-bit sample, delta-encoded as the format stores it.
#include <cstring>
#include <stdexcept>

#include "common/little_endian.h"
#include "tools/content/music.h"

namespace {

void Put8(Bytes& b, unsigned v) { b.push_back(static_cast<uint8_t>(v)); }
void PutText(Bytes& b, const std::string& s, size_t size) {  // space-free padding with zeros
  for (size_t i = 0; i < size; ++i) Put8(b, i < s.size() ? static_cast<unsigned char>(s[i]) : 0);
}

// The module header: the name, the counts, the tempo and the order table.
void PutHeader(Bytes& b, const XmModule& m) {
  PutText(b, "Extended Module: ", 17);
  PutText(b, m.name, 20);
  Put8(b, 0x1A);
  PutText(b, "Quorvia content gen", 20);
  AppendLE16(b, 0x0104);
  AppendLE32(b, 276);  // header size, counted from this field
  AppendLE16(b, static_cast<unsigned>(m.orders.size()));
  AppendLE16(b, static_cast<unsigned>(m.restart));
  AppendLE16(b, static_cast<unsigned>(m.channels));
  AppendLE16(b, static_cast<unsigned>(m.patterns.size()));
  AppendLE16(b, static_cast<unsigned>(m.instruments.size()));
  AppendLE16(b, 1);  // linear frequency table
  AppendLE16(b, static_cast<unsigned>(m.speed));
  AppendLE16(b, static_cast<unsigned>(m.bpm));
  for (size_t i = 0; i < 256; ++i) Put8(b, i < m.orders.size() ? m.orders[i] : 0);
}

void PutPattern(Bytes& b, const XmPattern& p, int channels) {
  if (p.cells.size() != static_cast<size_t>(p.rows) * channels || p.rows < 1 || p.rows > 256)
    throw std::runtime_error("XM: pattern size does not match its rows and channels");
  Bytes data;
  for (const XmCell& c : p.cells) {
    // Packed form: a flag byte, then only the fields present.
    unsigned flags =
        0x80 | (c.note ? 1 : 0) | (c.instrument ? 2 : 0) | (c.volume ? 4 : 0) | (c.effect ? 8 : 0) | (c.param ? 16 : 0);
    Put8(data, flags);
    if (c.note) Put8(data, c.note);
    if (c.instrument) Put8(data, c.instrument);
    if (c.volume) Put8(data, c.volume);
    if (c.effect) Put8(data, c.effect);
    if (c.param) Put8(data, c.param);
  }
  AppendLE32(b, 9);  // pattern header length
  Put8(b, 0);        // packing type
  AppendLE16(b, static_cast<unsigned>(p.rows));
  AppendLE16(b, static_cast<unsigned>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
}

// The instrument header: its one sample for every note, the volume envelope and vibrato.
void PutInstrumentHeader(Bytes& b, const XmInstrument& in) {
  size_t start = b.size();
  AppendLE32(b, 263);
  PutText(b, in.name, 22);
  Put8(b, 0);
  AppendLE16(b, 1);                         // one sample
  AppendLE32(b, 40);                        // sample header size
  for (int i = 0; i < 96; ++i) Put8(b, 0);  // every note plays sample 0
  if (in.envelope.size() > 12) throw std::runtime_error("XM: envelope has more than 12 points");
  for (size_t i = 0; i < 12; ++i) {
    AppendLE16(b, i < in.envelope.size() ? in.envelope[i].first : 0);
    AppendLE16(b, i < in.envelope.size() ? in.envelope[i].second : 0);
  }
  for (int i = 0; i < 12; ++i) AppendLE16(b, 0), AppendLE16(b, 32);  // panning envelope (off)
  Put8(b, static_cast<unsigned>(in.envelope.size()));
  Put8(b, 0);
  Put8(b, in.sustainPoint < 0 ? 0 : static_cast<unsigned>(in.sustainPoint));
  Put8(b, 0), Put8(b, 0);  // volume loop
  Put8(b, 0), Put8(b, 0), Put8(b, 0);
  unsigned volType = in.envelope.empty() ? 0 : 1 | (in.sustainPoint >= 0 ? 2 : 0);
  Put8(b, volType);
  Put8(b, 0);
  Put8(b, 0);  // vibrato type: sine
  Put8(b, in.vibratoSweep), Put8(b, in.vibratoDepth), Put8(b, in.vibratoRate);
  AppendLE16(b, in.fadeout);
  while (b.size() - start < 263) Put8(b, 0);  // reserved
}

// The sample header and its 16-bit frames.
void PutSample(Bytes& b, const XmInstrument& in) {
  uint32_t bytes = static_cast<uint32_t>(in.sample.size() * 2);
  AppendLE32(b, bytes);
  AppendLE32(b, static_cast<uint32_t>(in.loopStart * 2));
  AppendLE32(b, static_cast<uint32_t>(in.loopLength * 2));
  Put8(b, in.volume);
  Put8(b, static_cast<uint8_t>(in.finetune));
  Put8(b, (in.loopLength > 0 ? 1 : 0) | 0x10);  // forward loop, 16-bit
  Put8(b, in.panning);
  Put8(b, static_cast<uint8_t>(in.relativeNote));
  Put8(b, 0);
  PutText(b, in.name, 22);
  int16_t previous = 0;
  for (int16_t s : in.sample) {  // delta-encoded
    AppendLE16(b, static_cast<uint16_t>(static_cast<uint16_t>(s) - static_cast<uint16_t>(previous)));
    previous = s;
  }
}

}  // namespace

Bytes WriteXm(const XmModule& m) {
  if (m.orders.empty() || m.orders.size() > 256 || m.patterns.empty() || m.patterns.size() > 256 ||
      m.instruments.size() > 128 || m.channels < 2 || m.channels > 32 || m.channels % 2 != 0)
    throw std::runtime_error("XM: module out of the format's range");
  Bytes b;
  PutHeader(b, m);
  for (const XmPattern& p : m.patterns) PutPattern(b, p, m.channels);
  for (const XmInstrument& in : m.instruments) {
    PutInstrumentHeader(b, in);
    PutSample(b, in);
  }
  return b;
}
