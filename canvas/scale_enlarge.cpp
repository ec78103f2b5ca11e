// The scaled area copy's enlarging path, which presents every full-screen frame: each
// source row is interpolated horizontally once into a ring of two cached rows, and each
// destination row blends the two it lies between. The per-column and per-row indices and
// weights are kept between calls of the same sizes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "canvas/scale_paths.h"

// QV_SCALE_PORTABLE builds the plain C++ path on any machine, so tests can check it too.
#if defined(__SSE2__) && !defined(QV_SCALE_PORTABLE)
#define QV_SCALE_SSE2 1
#include <emmintrin.h>
#endif

namespace ptc {
namespace {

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
    uint32_t w = static_cast<uint32_t>((frac * kLerpOne + d) / unit);  // rounded
    if (w == kLerpOne) {  // so close to the next source index that it is that one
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
  Lanes first, second;  // per column, the weights of its two source pixels in their three colour lanes
  Lanes line[2];        // cached rows, four lanes a pixel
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
    const __m128i both = _mm_unpacklo_epi32(pair0, pair1);  // a0 a1 b0 b1
    const __m128i a = _mm_unpacklo_epi8(half, both);        // 256 * a + 128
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
  if (x < inner) {  // the last inner column alone, at an even position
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
  auto blend = [&](int n) {  // two pixels from lane n, still 256 times too large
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
  for (; x < dw; x += 2) {  // one or two pixels; the cached rows end on an even pixel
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

}  // namespace

void Enlarge(const uint32_t* src, size_t srcPitch, int sw, int sh, uint32_t* dst, size_t dstPitch, int dw, int dh) {
  thread_local EnlargePlan plan;
  if (plan.sw != sw || plan.sh != sh || plan.dw != dw || plan.dh != dh) {
    plan.cols = MakeLerp(sw, dw);
    plan.rows = MakeLerp(sh, dh);
    const size_t lanes = (size_t(dw) + 1) / 2 * 8;
    plan.first.assign(lanes);
    plan.second.assign(lanes);
    for (int x = 0; x < plan.cols.inner; ++x)
      for (int c = 0; c < 3; ++c) {  // the fourth lane keeps zero weights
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

}  // namespace ptc
