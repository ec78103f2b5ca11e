// The scaled area copy: a separable filter with per-axis weight tables.
//
// Each axis gets a table of taps: for every destination index, the first source index
// it reads, how many it reads and their weights, in 1/16384 units summing to exactly
// 16384. Shrinking uses exact area coverage (destination pixel i covers the source
// interval [i*s/d, (i+1)*s/d), every source pixel weighted by the length it shares with
// it); enlarging uses bilinear weights at pixel centres; an equal axis uses one tap.
// Taps come in pairs (an odd count gets a zero-weight partner) so that two of them are
// applied with one 16-bit multiply-add.
//
// Work is per destination row: the vertical taps are summed over whole source rows, byte
// lane by byte lane, into a row of 16-bit values with 7 fraction bits; then the
// horizontal taps are applied to that row. No division happens per pixel.
//
// Enlarging on both axes (or enlarging one and keeping the other) has its own path, in
// scale_enlarge.cpp, since it presents every full-screen frame.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/scale_paths.h"

// QV_SCALE_PORTABLE builds the plain C++ path on any machine, so tests can check it too.
#if defined(__SSE2__) && !defined(QV_SCALE_PORTABLE)
#define QV_SCALE_SSE2 1
#include <emmintrin.h>
#endif

namespace ptc {
namespace {

// The row sums treat each word as four bytes, blue first.
static_assert(std::endian::native == std::endian::little);

// From this many destination pixels on, a shrink is shared with a second thread.
constexpr int64_t kHelperPixels = 1 << 20;

constexpr int kWeightBits = 14;
constexpr int kOne = 1 << kWeightBits;
constexpr int kRowFraction = 7;                        // fraction bits of the vertical sums
constexpr int kRowShift = kWeightBits - kRowFraction;  // 8-bit values times weights -> row
constexpr int kOutShift = kWeightBits + kRowFraction;  // row values times weights -> 8 bits

struct Taps {
  std::vector<int> first;         // first source index of each destination index
  std::vector<int> pairs;         // number of tap pairs it reads
  std::vector<int> offset;        // where its pairs start in `weights`
  std::vector<uint32_t> weights;  // per pair: first weight | second weight << 16
  std::vector<int> index;         // per pair: source index of the first tap (rows only)
};

// Fixed-point weights from integer shares, share[k] / total: each is the difference of
// the rounded running sums, so every weight is within one unit of exact, none is
// negative, and together they are exactly kOne however many taps there are.
void PushTaps(Taps& taps, int first, const int64_t* share, int n, int64_t total, int last) {
  std::vector<int> w(n + 1, 0);
  int64_t running = 0;
  int previous = 0;
  for (int k = 0; k < n; ++k) {
    running += share[k];
    const int rounded = static_cast<int>((running * kOne + total / 2) / total);
    w[k] = rounded - previous;
    previous = rounded;
  }
  for (int k = 0; k < n; k += 2) {
    taps.weights.push_back(uint32_t(w[k]) | uint32_t(w[k + 1]) << 16);
    taps.index.push_back(std::min(first + k, last));
  }
}

Taps MakeTaps(int s, int d) {
  Taps taps;
  taps.first.resize(d);
  taps.pairs.resize(d);
  taps.offset.resize(d);
  std::vector<int64_t> share;
  for (int i = 0; i < d; ++i) {
    taps.offset[i] = static_cast<int>(taps.weights.size());
    int first = i, n = 1;
    share.assign(1, 1);
    int64_t total = 1;
    if (s > d) {
      // In units of 1/d source pixels: destination i covers [i*s, (i+1)*s), source j
      // covers [j*d, (j+1)*d).
      int64_t lo = int64_t(i) * s, hi = lo + s;
      int j0 = static_cast<int>(lo / d);
      int j1 = static_cast<int>((hi + d - 1) / d);  // exclusive
      share.clear();
      for (int j = j0; j < j1; ++j)
        share.push_back(std::min<int64_t>(hi, int64_t(j + 1) * d) - std::max<int64_t>(lo, int64_t(j) * d));
      first = j0;
      n = j1 - j0;
      total = s;
    } else if (s < d) {
      // Centre of destination i in source coordinates, times 2d: (2i+1)*s - d.
      int64_t pos = int64_t(2 * i + 1) * s - d, unit = 2 * int64_t(d);
      int j = pos <= 0 ? 0 : static_cast<int>(pos / unit);
      int64_t frac = pos <= 0 ? 0 : pos - j * unit;
      if (j >= s - 1 || frac == 0) {
        first = std::min(j, s - 1);
      } else {
        share = {unit - frac, frac};
        first = j;
        n = 2;
        total = unit;
      }
    }
    taps.first[i] = first;
    taps.pairs[i] = (n + 1) / 2;
    PushTaps(taps, first, share.data(), n, total, s - 1);
  }
  return taps;
}

// One destination row's vertical sums: row[n] = sum over taps of weight * byte n of the
// tap's source row, with kRowFraction fraction bits.
void SumRows(const uint32_t* src, size_t srcPitch, const Taps& rows, int y, int sw, int16_t* row) {
  const int pairs = rows.pairs[y];
  const uint32_t* w = rows.weights.data() + rows.offset[y];
  const int* index = rows.index.data() + rows.offset[y];
  const size_t lanes = size_t(sw) * 4;
  size_t n = 0;
#if defined(QV_SCALE_SSE2)
  const __m128i zero = _mm_setzero_si128();
  const __m128i round = _mm_set1_epi32(1 << (kRowShift - 1));
  for (; n + 16 <= lanes; n += 16) {
    __m128i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
    for (int k = 0; k < pairs; ++k) {
      // A zero-weight partner reads the first row again rather than a row past the end.
      const int second = (w[k] >> 16) ? index[k] + 1 : index[k];
      const auto* a = reinterpret_cast<const uint8_t*>(src + size_t(index[k]) * srcPitch) + n;
      const auto* b = reinterpret_cast<const uint8_t*>(src + size_t(second) * srcPitch) + n;
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
      const __m128i weight = _mm_set1_epi32(static_cast<int>(w[k]));
      const __m128i alo = _mm_unpacklo_epi8(va, zero), ahi = _mm_unpackhi_epi8(va, zero);
      const __m128i blo = _mm_unpacklo_epi8(vb, zero), bhi = _mm_unpackhi_epi8(vb, zero);
      acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi16(alo, blo), weight));
      acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi16(alo, blo), weight));
      acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi16(ahi, bhi), weight));
      acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi16(ahi, bhi), weight));
    }
    acc0 = _mm_srai_epi32(_mm_add_epi32(acc0, round), kRowShift);
    acc1 = _mm_srai_epi32(_mm_add_epi32(acc1, round), kRowShift);
    acc2 = _mm_srai_epi32(_mm_add_epi32(acc2, round), kRowShift);
    acc3 = _mm_srai_epi32(_mm_add_epi32(acc3, round), kRowShift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + n), _mm_packs_epi32(acc0, acc1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + n + 8), _mm_packs_epi32(acc2, acc3));
  }
#endif
  for (; n < lanes; ++n) {
    uint32_t acc = 0;
    for (int k = 0; k < pairs; ++k) {
      const int a = index[k];
      const uint32_t wa = w[k] & 0xffff, wb = w[k] >> 16;
      acc += wa * reinterpret_cast<const uint8_t*>(src + size_t(a) * srcPitch)[n];
      if (wb) acc += wb * reinterpret_cast<const uint8_t*>(src + size_t(a + 1) * srcPitch)[n];
    }
    row[n] = static_cast<int16_t>((acc + (1u << (kRowShift - 1))) >> kRowShift);
  }
}

// One destination row from the vertical sums: each pixel is its horizontal taps' sum.
// `row` holds one spare zeroed pixel past the end for a zero-weight partner tap.
void SumColumns(const int16_t* row, const Taps& cols, int dw, uint32_t* out) {
#if defined(QV_SCALE_SSE2)
  // Blue, green, red and the spare byte of pixel x as four 32-bit sums, scaled to 8 bits.
  auto sum = [&](int x) {
    const uint32_t* w = cols.weights.data() + cols.offset[x];
    const int16_t* p = row + size_t(cols.first[x]) * 4;
    __m128i acc = _mm_set1_epi32(1 << (kOutShift - 1));
    for (int k = 0; k < cols.pairs[x]; ++k, p += 8) {
      const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));  // pixels j, j+1
      const __m128i mixed = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));     // b0 b1 g0 g1 ...
      acc = _mm_add_epi32(acc, _mm_madd_epi16(mixed, _mm_set1_epi32(static_cast<int>(w[k]))));
    }
    return _mm_srai_epi32(acc, kOutShift);
  };
  const __m128i colour = _mm_set1_epi32(0x00ffffff);
  int x = 0;
  for (; x + 2 <= dw; x += 2) {  // two pixels share the packing and the store
    __m128i both = _mm_packs_epi32(sum(x), sum(x + 1));
    both = _mm_and_si128(_mm_packus_epi16(both, both), colour);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), both);
  }
  if (x < dw) {
    __m128i one = _mm_packs_epi32(sum(x), sum(x));
    out[x] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(one, one))) & 0xffffffu;
  }
#else
  for (int x = 0; x < dw; ++x) {
    const uint32_t* w = cols.weights.data() + cols.offset[x];
    const int16_t* p = row + size_t(cols.first[x]) * 4;
    int32_t b = 1 << (kOutShift - 1), g = b, r = b;
    for (int k = 0; k < cols.pairs[x]; ++k, p += 8) {
      const int32_t wa = static_cast<int32_t>(w[k] & 0xffff), wb = static_cast<int32_t>(w[k] >> 16);
      b += wa * p[0] + wb * p[4];
      g += wa * p[1] + wb * p[5];
      r += wa * p[2] + wb * p[6];
    }
    auto clamp = [](int32_t v) { return static_cast<uint32_t>(std::clamp(v >> kOutShift, 0, 255)); };
    out[x] = clamp(r) << 16 | clamp(g) << 8 | clamp(b);
  }
#endif
}

}  // namespace

void ScaleCopy(const uint32_t* src, int srcPitch, int sw, int sh, uint32_t* dst, int dstPitch, int dw, int dh) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  if (sw == dw && sh == dh) {
    for (int y = 0; y < dh; ++y) std::memcpy(dst + size_t(y) * dstPitch, src + size_t(y) * srcPitch, size_t(dw) * 4);
    return;
  }
  if (sw <= dw && sh <= dh) {
    Enlarge(src, size_t(srcPitch), sw, sh, dst, size_t(dstPitch), dw, dh);
    return;
  }
  const Taps rows = MakeTaps(sh, dh);
  const Taps cols = MakeTaps(sw, dw);
  // One spare pixel each: the zero-weight partner of a last column's tap reads it.
  std::vector<int16_t> upper((size_t(sw) + 1) * 4, 0), lower((size_t(sw) + 1) * 4, 0);
  const auto scaleRows = [&](int16_t* row, int from, int to) {
    for (int y = from; y < to; ++y) {
      SumRows(src, size_t(srcPitch), rows, y, sw, row);
      SumColumns(row, cols, dw, dst + size_t(y) * dstPitch);
    }
  };
  // A screen-sized shrink (a zoomed full view) takes two cores: each half of the rows is
  // its own work, and the result is the same pixels. Where no thread can be had (the web
  // build has one) it is done here, and not tried again.
  static std::atomic<bool> noHelper{false};
  if (int64_t(dw) * dh >= kHelperPixels && dh >= 2 && !noHelper.load(std::memory_order_relaxed)) {
    const int half = dh / 2;
    try {
      std::thread helper([&] { scaleRows(lower.data(), half, dh); });
      scaleRows(upper.data(), 0, half);
      helper.join();
      return;
    } catch (const std::system_error&) {
      noHelper.store(true, std::memory_order_relaxed);
    }
  }
  scaleRows(upper.data(), 0, dh);
}

}  // namespace ptc
