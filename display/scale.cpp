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
// Enlarging on both axes (or enlarging one and keeping the other) has its own path, since
// it presents every full-screen frame: each source row is interpolated horizontally once
// into a ring of two cached rows, and each destination row blends the two it lies
// between. The per-column and per-row indices and weights are kept between calls of the
// same sizes.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "display/display.h"

// QV_SCALE_PORTABLE builds the plain C++ path on any machine, so tests can check it too.
#if defined(__SSE2__) && !defined(QV_SCALE_PORTABLE)
#define QV_SCALE_SSE2 1
#include <emmintrin.h>
#endif

namespace ptc {
namespace {

// The row sums treat each word as four bytes, blue first.
static_assert(std::endian::native == std::endian::little);

constexpr int kWeightBits = 14;
constexpr int kOne = 1 << kWeightBits;
constexpr int kRowFraction = 7;                         // fraction bits of the vertical sums
constexpr int kRowShift = kWeightBits - kRowFraction;   // 8-bit values times weights -> row
constexpr int kOutShift = kWeightBits + kRowFraction;   // row values times weights -> 8 bits

struct Taps {
  std::vector<int> first;       // first source index of each destination index
  std::vector<int> pairs;       // number of tap pairs it reads
  std::vector<int> offset;      // where its pairs start in `weights`
  std::vector<uint32_t> weights;  // per pair: first weight | second weight << 16
  std::vector<int> index;       // per pair: source index of the first tap (rows only)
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
      int j1 = static_cast<int>((hi + d - 1) / d);   // exclusive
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
      const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));   // pixels j, j+1
      const __m128i mixed = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));      // b0 b1 g0 g1 ...
      acc = _mm_add_epi32(acc, _mm_madd_epi16(mixed, _mm_set1_epi32(static_cast<int>(w[k]))));
    }
    return _mm_srai_epi32(acc, kOutShift);
  };
  const __m128i colour = _mm_set1_epi32(0x00ffffff);
  int x = 0;
  for (; x + 2 <= dw; x += 2) {   // two pixels share the packing and the store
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

// ---- enlarging ------------------------------------------------------------------------
//
// Weights are 16-bit fractions of 65536 and every product is an unsigned 16-bit high
// multiply (one SSE2 instruction for eight lanes): a cached row holds each byte b as
// b * 256 + 128 carried through the horizontal weights, the destination row is the
// high byte of the vertical blend of two cached rows, and the 128 makes that a rounding.
// The fourth byte of every pixel gets zero weights, so it comes out zero with no mask.
// The plain C++ path does the same arithmetic and gives the same bytes.

constexpr uint32_t kLerpOne = 1u << 16;

// One axis of an enlargement: destination i lies between source index[i] and index[i]+1,
// the second weighted weight[i] / 65536. Indices never fall; from `inner` on they are the
// last source index, whose partner would lie past the edge, with weight zero.
struct Lerp {
  std::vector<int> index;
  std::vector<uint16_t> weight;
  int inner = 0;
};

Lerp MakeLerp(int s, int d) {
  Lerp lerp;
  lerp.index.resize(d);
  lerp.weight.resize(d);
  lerp.inner = d;
  const int64_t unit = 2 * int64_t(d);
  for (int i = 0; i < d; ++i) {
    // Centre of destination i in source coordinates, times 2d: (2i+1)*s - d; edges clamp.
    const int64_t pos = int64_t(2 * i + 1) * s - d;
    int j = pos <= 0 ? 0 : static_cast<int>(pos / unit);
    const int64_t frac = pos <= 0 ? 0 : pos - j * unit;
    uint32_t w = static_cast<uint32_t>((frac * kLerpOne + d) / unit);   // rounded
    if (w == kLerpOne) {   // so close to the next source index that it is that one
      ++j;
      w = 0;
    }
    if (j >= s - 1) {
      j = s - 1;
      w = 0;
      lerp.inner = std::min(lerp.inner, i);
    }
    lerp.index[i] = j;
    lerp.weight[i] = static_cast<uint16_t>(w);
  }
  return lerp;
}

// The first source's weight, 65536 - w; a whole one is stored as 65535 to fit 16 bits,
// which lowers that value by at most 1/256 of a level.
uint16_t FirstWeight(uint16_t w) { return static_cast<uint16_t>(w ? kLerpOne - w : kLerpOne - 1); }

// 16-bit lanes on a 16-byte boundary, so that two pixels (eight lanes) load as one
// aligned SSE2 operand.
class Lanes {
 public:
  void assign(size_t n) {
    data_.reset(static_cast<uint16_t*>(::operator new[](n * sizeof(uint16_t), std::align_val_t(16))));
    std::fill_n(data_.get(), n, uint16_t(0));
  }
  uint16_t* data() { return data_.get(); }
  const uint16_t* data() const { return data_.get(); }

 private:
  struct Free {
    void operator()(uint16_t* p) const { ::operator delete[](p, std::align_val_t(16)); }
  };
  std::unique_ptr<uint16_t[], Free> data_;
};

// What one size pair needs, kept for the next call of the same sizes (every presented
// frame is one), and the ring of two horizontally interpolated source rows. All lane
// arrays have room for dw rounded up to even pixels.
struct EnlargePlan {
  int sw = 0, sh = 0, dw = 0, dh = 0;
  Lerp cols, rows;
  Lanes first, second;   // per column, the weights of its two source pixels in their three colour lanes
  Lanes line[2];         // cached rows, four lanes a pixel
  int lineRow[2] = {-1, -1};
};

// Source row `src` interpolated across to dw pixels of four lanes.
void Across(const uint32_t* src, const EnlargePlan& plan, uint16_t* out) {
  const int* index = plan.cols.index.data();
  const uint16_t* w0 = plan.first.data();
  const uint16_t* w1 = plan.second.data();
  const int inner = plan.cols.inner, dw = plan.dw;
  int x = 0;
#if defined(QV_SCALE_SSE2)
  const __m128i half = _mm_set1_epi8(char(0x80));
  // Two pixels at a time, each reading its two neighbouring source pixels as one 64-bit word.
  auto two = [&](__m128i pair0, __m128i pair1, int at) {
    const __m128i both = _mm_unpacklo_epi32(pair0, pair1);    // a0 a1 b0 b1
    const __m128i a = _mm_unpacklo_epi8(half, both);          // 256 * a + 128
    const __m128i b = _mm_unpackhi_epi8(half, both);
    const __m128i wa = _mm_load_si128(reinterpret_cast<const __m128i*>(w0 + size_t(at) * 4));
    const __m128i wb = _mm_load_si128(reinterpret_cast<const __m128i*>(w1 + size_t(at) * 4));
    return _mm_add_epi16(_mm_mulhi_epu16(a, wa), _mm_mulhi_epu16(b, wb));
  };
  auto pair = [&](int at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + index[at])); };
  for (; x + 4 <= inner; x += 4) {
    _mm_store_si128(reinterpret_cast<__m128i*>(out + size_t(x) * 4), two(pair(x), pair(x + 1), x));
    _mm_store_si128(reinterpret_cast<__m128i*>(out + size_t(x) * 4 + 8), two(pair(x + 2), pair(x + 3), x + 2));
  }
  for (; x + 2 <= inner; x += 2)
    _mm_store_si128(reinterpret_cast<__m128i*>(out + size_t(x) * 4), two(pair(x), pair(x + 1), x));
  if (x < inner) {   // the last inner column alone, at an even position
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + size_t(x) * 4), two(pair(x), pair(x), x));
    ++x;
  }
#else
  for (; x < inner; ++x) {
    const uint32_t p = src[index[x]], q = src[index[x] + 1];
    for (int c = 0; c < 4; ++c) {
      const uint32_t a = (p >> (8 * c) & 0xff) << 8 | 0x80, b = (q >> (8 * c) & 0xff) << 8 | 0x80;
      const size_t n = size_t(x) * 4 + c;
      out[n] = static_cast<uint16_t>((a * w0[n] >> 16) + (b * w1[n] >> 16));
    }
  }
#endif
  // Past the last source column: that column itself.
  for (; x < dw; ++x) {
    const uint32_t p = src[index[x]];
    for (int c = 0; c < 4; ++c)
      out[size_t(x) * 4 + c] = c < 3 ? static_cast<uint16_t>((p >> (8 * c) & 0xff) << 8 | 0x80) : 0;
  }
}

// One destination row: cached rows a and b blended with b weighted w / 65536, to bytes.
void Down(const uint16_t* a, const uint16_t* b, uint16_t w, int dw, uint32_t* out) {
  int x = 0;
#if defined(QV_SCALE_SSE2)
  const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(FirstWeight(w)));
  const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(w));
  auto load = [](const uint16_t* p, int n) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p + n)); };
  auto blend = [&](int n) {   // two pixels from lane n, still 256 times too large
    if (w == 0) return load(a, n);
    return _mm_add_epi16(_mm_mulhi_epu16(load(a, n), wa), _mm_mulhi_epu16(load(b, n), wb));
  };
  auto four = [&](int at) {
    const __m128i lo = _mm_srli_epi16(blend(at * 4), 8), hi = _mm_srli_epi16(blend(at * 4 + 8), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(lo, hi));
  };
  if (w == 0) {
    for (; x + 4 <= dw; x += 4) four(x);
  } else {
    for (; x + 8 <= dw; x += 8) {
      four(x);
      four(x + 4);
    }
    for (; x + 4 <= dw; x += 4) four(x);
  }
  for (; x < dw; x += 2) {   // one or two pixels; the cached rows end on an even pixel
    const __m128i two = _mm_srli_epi16(blend(x * 4), 8);
    const __m128i packed = _mm_packus_epi16(two, two);
    if (x + 2 <= dw) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), packed);
    } else {
      out[x] = static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
    }
  }
#else
  const uint32_t wa = FirstWeight(w), wb = w;
  for (; x < dw; ++x) {
    uint32_t pixel = 0;
    for (int c = 0; c < 3; ++c) {
      const size_t n = size_t(x) * 4 + c;
      const uint32_t v = w ? (a[n] * wa >> 16) + (b[n] * wb >> 16) : a[n];
      pixel |= (v >> 8) << (8 * c);
    }
    out[x] = pixel;
  }
#endif
}

void Enlarge(const uint32_t* src, size_t srcPitch, int sw, int sh, uint32_t* dst, size_t dstPitch, int dw, int dh) {
  thread_local EnlargePlan plan;
  if (plan.sw != sw || plan.sh != sh || plan.dw != dw || plan.dh != dh) {
    plan.cols = MakeLerp(sw, dw);
    plan.rows = MakeLerp(sh, dh);
    const size_t lanes = (size_t(dw) + 1) / 2 * 8;
    plan.first.assign(lanes);
    plan.second.assign(lanes);
    for (int x = 0; x < plan.cols.inner; ++x)
      for (int c = 0; c < 3; ++c) {   // the fourth lane keeps zero weights
        plan.first.data()[size_t(x) * 4 + c] = FirstWeight(plan.cols.weight[x]);
        plan.second.data()[size_t(x) * 4 + c] = plan.cols.weight[x];
      }
    for (auto& line : plan.line) line.assign(lanes);
    plan.sw = sw, plan.sh = sh, plan.dw = dw, plan.dh = dh;
  }
  // The ring caches rows of this call's source only.
  plan.lineRow[0] = plan.lineRow[1] = -1;
  auto line = [&](int j) -> const uint16_t* {
    for (int k = 0; k < 2; ++k)
      if (plan.lineRow[k] == j) return plan.line[k].data();
    // Rows only move down, so the lower cached row is the one no longer needed.
    const int k = plan.lineRow[0] <= plan.lineRow[1] ? 0 : 1;
    Across(src + size_t(j) * srcPitch, plan, plan.line[k].data());
    plan.lineRow[k] = j;
    return plan.line[k].data();
  };
  for (int y = 0; y < dh; ++y) {
    const int j = plan.rows.index[y];
    const uint16_t w = plan.rows.weight[y];
    const uint16_t* a = line(j);
    const uint16_t* b = w ? line(j + 1) : a;
    Down(a, b, w, dw, dst + size_t(y) * dstPitch);
  }
}

}  // namespace

void ScaleCopy(const uint32_t* src, int srcPitch, int sw, int sh,
               uint32_t* dst, int dstPitch, int dw, int dh) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  if (sw == dw && sh == dh) {
    for (int y = 0; y < dh; ++y)
      std::memcpy(dst + size_t(y) * dstPitch, src + size_t(y) * srcPitch, size_t(dw) * 4);
    return;
  }
  if (sw <= dw && sh <= dh) {
    Enlarge(src, size_t(srcPitch), sw, sh, dst, size_t(dstPitch), dw, dh);
    return;
  }
  const Taps rows = MakeTaps(sh, dh);
  const Taps cols = MakeTaps(sw, dw);
  // One spare pixel: the zero-weight partner of a last column's tap reads it.
  std::vector<int16_t> row((size_t(sw) + 1) * 4, 0);
  for (int y = 0; y < dh; ++y) {
    SumRows(src, size_t(srcPitch), rows, y, sw, row.data());
    SumColumns(row.data(), cols, dw, dst + size_t(y) * dstPitch);
  }
}

}  // namespace ptc
