// Pixel work on photos (0x00RRGGBB words): turning upright, Lanczos-3 resampling and a light
// unsharp mask. The resampling is separable and in 14-bit fixed point: across each needed
// source row, then down, two taps of all three channels to one multiply-add on SSE2.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tools/report/report.h"

namespace {

double Lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  const double pi = 3.14159265358979323846;
  double a = pi * x, b = a / 3.0;
  return (std::sin(a) / a) * (std::sin(b) / b);
}

// For each output pixel along one axis: the source pixels it reads and their weights, in
// fixed point. Every output pixel reads the same number of neighbouring source pixels
// (span, even, padded with zero weights), and the source pixels beyond the edge are folded
// into the edge pixel, so the loops below read plain runs with no index table and no clamp.
constexpr int WeightBits = 14;
constexpr int32_t WeightOne = 1 << WeightBits;

struct Taps {
  int span = 0;
  std::vector<int> start;       // per output pixel: its first source pixel
  std::vector<int16_t> weight;  // span per output pixel
  std::vector<int32_t> pairs;   // the same, two neighbours' weights in one word (first low)
};

Taps MakeTaps(int sourceSize, double start, double extent, int size) {
  const double scale = extent / size;
  const double stretch = std::max(1.0, scale);  // wider filter when reducing: no aliasing
  const double support = 3.0 * stretch;
  // Each output pixel's weights over the source pixels [lo, hi], edges folded in.
  std::vector<int> lows(static_cast<size_t>(size));
  std::vector<std::vector<double>> weights(static_cast<size_t>(size));
  int widest = 1;
  for (int i = 0; i < size; ++i) {
    const double centre = start + (i + 0.5) * scale;
    const int lo = static_cast<int>(std::floor(centre - support)), hi = static_cast<int>(std::ceil(centre + support));
    const int first = std::clamp(lo, 0, sourceSize - 1), last = std::clamp(hi, 0, sourceSize - 1);
    std::vector<double>& w = weights[static_cast<size_t>(i)];
    w.assign(static_cast<size_t>(last - first + 1), 0.0);
    for (int j = lo; j <= hi; ++j)
      w[static_cast<size_t>(std::clamp(j, 0, sourceSize - 1) - first)] += Lanczos3((j + 0.5 - centre) / stretch);
    // Trim zero weights at the ends so the span stays as short as the filter is.
    size_t a = 0, b = w.size();
    while (b > a + 1 && w[b - 1] == 0.0) --b;
    while (a + 1 < b && w[a] == 0.0) ++a;
    w = std::vector<double>(w.begin() + static_cast<ptrdiff_t>(a), w.begin() + static_cast<ptrdiff_t>(b));
    lows[static_cast<size_t>(i)] = first + static_cast<int>(a);
    widest = std::max(widest, static_cast<int>(w.size()));
  }
  Taps t;
  t.span = std::min(widest + (widest & 1), sourceSize);
  t.start.resize(static_cast<size_t>(size));
  t.weight.assign(static_cast<size_t>(size) * static_cast<size_t>(t.span), 0);
  for (int i = 0; i < size; ++i) {
    const std::vector<double>& w = weights[static_cast<size_t>(i)];
    const int first = std::min(lows[static_cast<size_t>(i)], sourceSize - t.span);
    const int offset = lows[static_cast<size_t>(i)] - first;
    t.start[static_cast<size_t>(i)] = first;
    double sum = 0;
    for (double v : w) sum += v;
    // Rounded so that they add up to exactly one: a flat area stays exactly flat.
    int16_t* out = &t.weight[static_cast<size_t>(i) * static_cast<size_t>(t.span) + static_cast<size_t>(offset)];
    int32_t total = 0;
    size_t largest = 0;
    for (size_t k = 0; k < w.size(); ++k) {
      out[k] = static_cast<int16_t>(std::lround(w[k] / sum * WeightOne));
      total += out[k];
      if (w[k] > w[largest]) largest = k;
    }
    out[largest] = static_cast<int16_t>(out[largest] + (WeightOne - total));
  }
  t.pairs.resize(t.weight.size() / 2);
  for (size_t k = 0; k < t.pairs.size(); ++k)
    t.pairs[k] = static_cast<int32_t>(static_cast<uint16_t>(t.weight[2 * k]) |
                                      uint32_t{static_cast<uint16_t>(t.weight[2 * k + 1])} << 16);
  return t;
}

// Between the passes a sample is kept as a 16-bit number with this many bits below the
// level, unclamped: the overshoot of one pass at a hard edge reaches the other as the
// exact filter would have it, and the rounding in between costs a tiny fraction of a level.
constexpr int MiddleBits = 6;
constexpr int AcrossShift = WeightBits - MiddleBits, DownShift = WeightBits + MiddleBits;

int16_t Middle(int32_t sum) {
  return static_cast<int16_t>(std::clamp((sum + (1 << (AcrossShift - 1))) >> AcrossShift, -32768, 32767));
}
uint32_t Settle(int32_t sum) {
  return static_cast<uint32_t>(std::clamp((sum + (1 << (DownShift - 1))) >> DownShift, 0, 255));
}

// One row across: count pixels (four 16-bit samples each: B, G, R, 0) from the source row.
void ResampleRow(const uint32_t* src, const Taps& t, int16_t* out, int count) {
  for (int i = 0; i < count; ++i, out += 4) {
    const uint32_t* p = src + t.start[static_cast<size_t>(i)];
    const int16_t* w = &t.weight[static_cast<size_t>(i) * static_cast<size_t>(t.span)];
#if defined(__SSE2__)
    if (t.span % 2 == 0) {
      __m128i acc = _mm_setzero_si128();
      const __m128i zero = _mm_setzero_si128();
      const int32_t* pairs = &t.pairs[static_cast<size_t>(i) * static_cast<size_t>(t.span / 2)];
      for (int k = 0; k < t.span; k += 2) {
        // Two words as 16-bit samples, the two pixels' channels side by side: B0 B1 G0 G1 ...
        __m128i two = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k)), zero);
        two = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
        acc = _mm_add_epi32(acc, _mm_madd_epi16(two, _mm_set1_epi32(pairs[k / 2])));
      }
      acc = _mm_srai_epi32(_mm_add_epi32(acc, _mm_set1_epi32(1 << (AcrossShift - 1))), AcrossShift);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(acc, acc));
      continue;
    }
#endif
    int32_t sum[3] = {0, 0, 0};
    for (int k = 0; k < t.span; ++k)
      for (int c = 0; c < 3; ++c) sum[c] += w[k] * static_cast<int32_t>(p[k] >> (8 * c) & 255u);
    out[0] = Middle(sum[0]), out[1] = Middle(sum[1]), out[2] = Middle(sum[2]), out[3] = 0;
  }
}

// One row down: width words from the span rows of 16-bit samples starting at rows[0].
void ResampleColumnRow(const int16_t* const* rows, const int16_t* w, const int32_t* pairs, int span, uint32_t* out,
                       int width) {
  int x = 0;
#if defined(__SSE2__)
  if (span % 2 == 0) {
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(1 << (DownShift - 1));
    for (; x + 4 <= width; x += 4) {
      __m128i acc[4] = {zero, zero, zero, zero};
      for (int k = 0; k < span; k += 2) {
        const __m128i pair = _mm_set1_epi32(pairs[k / 2]);
        for (int half2 = 0; half2 < 2; ++half2) {
          // Two pixels of each row, the two rows' samples side by side.
          const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + 4 * (x + 2 * half2)));
          const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + 4 * (x + 2 * half2)));
          acc[2 * half2] = _mm_add_epi32(acc[2 * half2], _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pair));
          acc[2 * half2 + 1] = _mm_add_epi32(acc[2 * half2 + 1], _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pair));
        }
      }
      for (__m128i& v : acc) v = _mm_srai_epi32(_mm_add_epi32(v, half), DownShift);
      const __m128i words = _mm_packus_epi16(_mm_packs_epi32(acc[0], acc[1]), _mm_packs_epi32(acc[2], acc[3]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_and_si128(words, _mm_set1_epi32(0x00ffffff)));
    }
  }
#endif
  for (; x < width; ++x) {
    int32_t sum[3] = {0, 0, 0};
    for (int k = 0; k < span; ++k)
      for (int c = 0; c < 3; ++c) sum[c] += w[k] * rows[k][4 * x + c];
    out[x] = Settle(sum[2]) << 16 | Settle(sum[1]) << 8 | Settle(sum[0]);
  }
}

uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

float Channel(uint32_t word, int c) { return static_cast<float>((word >> (16 - 8 * c)) & 255u); }
uint32_t Word(float r, float g, float b) { return uint32_t{ToByte(r)} << 16 | uint32_t{ToByte(g)} << 8 | ToByte(b); }

}  // namespace

ptc::Image Orient(ptc::Image s, int orientation) {
  if (orientation < 2 || orientation > 8) return s;
  const bool swap = orientation >= 5;
  const int W = s.width(), H = s.height();
  ptc::Image o(swap ? H : W, swap ? W : H, ptc::Image::Unfilled{});
  const uint32_t* from = s.pixels();
  uint32_t* to = o.pixels();
  for (int y = 0; y < o.height(); ++y) {
    for (int x = 0; x < o.width(); ++x) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2:
          sx = W - 1 - x;
          break;  // mirrored
        case 3:
          sx = W - 1 - x, sy = H - 1 - y;
          break;  // turned half round
        case 4:
          sy = H - 1 - y;
          break;  // mirrored upside down
        case 5:
          sx = y, sy = x;
          break;  // transposed
        case 6:
          sx = y, sy = H - 1 - x;
          break;  // stored a quarter turn anticlockwise
        case 7:
          sx = W - 1 - y, sy = H - 1 - x;
          break;  // transverse
        default:
          sx = W - 1 - y, sy = x;
          break;  // 8: stored a quarter turn clockwise
      }
      to[static_cast<size_t>(y) * o.width() + x] = from[static_cast<size_t>(sy) * W + sx];
    }
  }
  return o;
}

ptc::Image Resample(const ptc::Image& s, double x, double y, double w, double h, int width, int height) {
  if (s.width() <= 0 || s.height() <= 0 || width <= 0 || height <= 0) return ptc::Image(0, 0);
  const Taps across = MakeTaps(s.width(), x, w, width), down = MakeTaps(s.height(), y, h, height);
  // Only the source rows the pass down reads are resampled across, each once, into a ring
  // of as many rows as one output row reads plus the widest step between two output rows:
  // the pass down reads rows in order, so a few rows are held, not the whole picture.
  const size_t rowSamples = static_cast<size_t>(width) * 4;
  int step = 1;
  for (size_t j = 1; j < down.start.size(); ++j) step = std::max(step, down.start[j] - down.start[j - 1]);
  const int ring = down.span + step;
  std::vector<int16_t> middle(static_cast<size_t>(ring) * rowSamples);
  auto slot = [&](int sy) { return middle.data() + static_cast<size_t>(sy % ring) * rowSamples; };
  int next = down.start.front();  // the first source row not yet resampled across
  ptc::Image out(width, height, ptc::Image::Unfilled{});
  std::vector<const int16_t*> rows(static_cast<size_t>(down.span));
  for (int j = 0; j < height; ++j) {
    const int first = down.start[static_cast<size_t>(j)];
    next = std::max(next, first);
    for (; next < first + down.span; ++next)
      ResampleRow(s.pixels() + static_cast<size_t>(next) * s.width(), across, slot(next), width);
    for (int k = 0; k < down.span; ++k) rows[static_cast<size_t>(k)] = slot(first + k);
    ResampleColumnRow(rows.data(), &down.weight[static_cast<size_t>(j) * static_cast<size_t>(down.span)],
                      down.pairs.data() + static_cast<size_t>(j) * static_cast<size_t>(down.span / 2), down.span,
                      out.pixels() + static_cast<size_t>(j) * width, width);
  }
  return out;
}

struct StreamResampler::State {
  Taps across, down;
  int width, height, ring;
  std::vector<int16_t> middle;
  std::vector<const int16_t*> rows;
  ptc::Image out;  // the output, or its one row when the rows go to a sink
  int next = 0;    // the first output row not yet written
  StreamResampler::RowSink sink;
  void* context;
  int16_t* Slot(int sy) {
    return middle.data() + static_cast<size_t>(sy % ring) * static_cast<size_t>(width) * 4;
  }
};

StreamResampler::StreamResampler(int sourceWidth, int sourceHeight, int width, int height, RowSink sink,
                                 void* context)
    : state_(std::make_unique<State>(State{MakeTaps(sourceWidth, 0, sourceWidth, width),
                                           MakeTaps(sourceHeight, 0, sourceHeight, height), width, height, 0,
                                           {}, {}, ptc::Image(width, sink ? 1 : height, ptc::Image::Unfilled{}),
                                           0, sink, context})) {
  State& s = *state_;
  // Rows come in order and each output row is written once the last row it reads is in, so
  // the rows an unwritten output row reads are among the last span + 1.
  s.ring = s.down.span + 1;
  s.middle.resize(static_cast<size_t>(s.ring) * static_cast<size_t>(width) * 4);
  s.rows.resize(static_cast<size_t>(s.down.span));
}

StreamResampler::~StreamResampler() = default;

void StreamResampler::Push(int sy, const uint32_t* row) {
  State& s = *state_;
  if (s.next >= s.height || sy < s.down.start[static_cast<size_t>(s.next)]) return;  // a row no output reads
  ResampleRow(row, s.across, s.Slot(sy), s.width);
  for (; s.next < s.height; ++s.next) {
    const int first = s.down.start[static_cast<size_t>(s.next)];
    if (first + s.down.span - 1 > sy) break;
    for (int k = 0; k < s.down.span; ++k) s.rows[static_cast<size_t>(k)] = s.Slot(first + k);
    ResampleColumnRow(s.rows.data(), &s.down.weight[static_cast<size_t>(s.next) * static_cast<size_t>(s.down.span)],
                      s.down.pairs.data() + static_cast<size_t>(s.next) * static_cast<size_t>(s.down.span / 2),
                      s.down.span, s.out.pixels() + (s.sink ? 0 : static_cast<size_t>(s.next) * s.width), s.width);
    if (s.sink) s.sink(s.next, s.out.pixels(), s.context);
  }
}

bool StreamResampler::Done() const { return state_->next >= state_->height; }

ptc::Image StreamResampler::Take() { return std::move(state_->out); }

void Sharpen(ptc::Image& p, double amount) {
  if (amount <= 0 || p.width() < 3 || p.height() < 3) return;
  const int W = p.width(), H = p.height();
  const std::vector<uint32_t> s(p.pixels(), p.pixels() + static_cast<size_t>(W) * H);
  auto at = [&](int x, int y, int c) { return Channel(s[static_cast<size_t>(y) * W + x], c); };
  const float k = static_cast<float>(amount);
  for (int y = 0; y < H; ++y) {
    const int y0 = std::max(y - 1, 0), y1 = std::min(y + 1, H - 1);
    for (int x = 0; x < W; ++x) {
      const int x0 = std::max(x - 1, 0), x1 = std::min(x + 1, W - 1);
      float out[3];
      for (int c = 0; c < 3; ++c) {
        float blur = (at(x0, y0, c) + 2 * at(x, y0, c) + at(x1, y0, c) + 2 * at(x0, y, c) + 4 * at(x, y, c) +
                      2 * at(x1, y, c) + at(x0, y1, c) + 2 * at(x, y1, c) + at(x1, y1, c)) /
                     16.0f;
        float v = at(x, y, c);
        out[c] = v + k * (v - blur);
      }
      p.pixels()[static_cast<size_t>(y) * W + x] = Word(out[0], out[1], out[2]);
    }
  }
}
