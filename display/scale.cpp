// The scaled area copy: a separable filter with per-axis weight tables.
//
// Each axis gets a table of taps: for every destination index, the first source index
// it reads, how many it reads and their weights, in 1/16384 units summing to exactly
// 16384. Shrinking uses exact area coverage (destination pixel i covers the source
// interval [i*s/d, (i+1)*s/d), every source pixel weighted by the length it shares with
// it); enlarging uses bilinear weights at pixel centres; an equal axis uses one tap.
//
// Work is per destination row: the vertical taps are summed over whole source rows
// (bytes of the 32-bit words, so the loop vectorises), then the horizontal taps are
// applied to that row. No division happens per pixel.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "display/display.h"

namespace ptc {
namespace {

// The row sums treat each word as four bytes, blue first.
static_assert(std::endian::native == std::endian::little);

constexpr int kWeightBits = 14;
constexpr int kOne = 1 << kWeightBits;
// The vertical sums (8-bit values times 14-bit weights) are kept with 8 fraction bits.
constexpr int kRowShift = kWeightBits - 8;

struct Taps {
  std::vector<int> first;     // first source index of each destination index
  std::vector<int> count;     // number of source indices it reads
  std::vector<int> offset;    // where its weights start in `weights`
  std::vector<uint32_t> weights;
};

// Exact fixed-point weights from integer shares: share[k] / total, rounded, with the
// rounding remainder given to the largest tap so the weights sum to exactly kOne.
void PushWeights(Taps& taps, const int64_t* share, int n, int64_t total) {
  int sum = 0, largest = 0;
  size_t base = taps.weights.size();
  for (int k = 0; k < n; ++k) {
    uint32_t w = static_cast<uint32_t>((share[k] * kOne + total / 2) / total);
    taps.weights.push_back(w);
    sum += static_cast<int>(w);
    if (share[k] > share[largest]) largest = k;
  }
  taps.weights[base + largest] += static_cast<uint32_t>(kOne - sum);
}

Taps MakeTaps(int s, int d) {
  Taps taps;
  taps.first.resize(d);
  taps.count.resize(d);
  taps.offset.resize(d);
  std::vector<int64_t> share;
  for (int i = 0; i < d; ++i) {
    taps.offset[i] = static_cast<int>(taps.weights.size());
    if (s == d) {
      taps.first[i] = i;
      taps.count[i] = 1;
      taps.weights.push_back(kOne);
    } else if (s > d) {
      // In units of 1/d source pixels: destination i covers [i*s, (i+1)*s), source j
      // covers [j*d, (j+1)*d).
      int64_t lo = int64_t(i) * s, hi = lo + s;
      int j0 = static_cast<int>(lo / d);
      int j1 = static_cast<int>((hi + d - 1) / d);   // exclusive
      share.clear();
      for (int j = j0; j < j1; ++j) {
        int64_t a = std::max<int64_t>(lo, int64_t(j) * d);
        int64_t b = std::min<int64_t>(hi, int64_t(j + 1) * d);
        share.push_back(b - a);
      }
      taps.first[i] = j0;
      taps.count[i] = j1 - j0;
      PushWeights(taps, share.data(), j1 - j0, s);
    } else {
      // Centre of destination i in source coordinates, times 2d: (2i+1)*s - d.
      int64_t pos = int64_t(2 * i + 1) * s - d;
      int64_t unit = 2 * int64_t(d);
      if (pos <= 0) {
        taps.first[i] = 0;
        taps.count[i] = 1;
        taps.weights.push_back(kOne);
        continue;
      }
      int j = static_cast<int>(pos / unit);
      int64_t frac = pos - j * unit;
      if (j >= s - 1 || frac == 0) {
        taps.first[i] = std::min(j, s - 1);
        taps.count[i] = 1;
        taps.weights.push_back(kOne);
        continue;
      }
      int64_t pair[2] = {unit - frac, frac};
      taps.first[i] = j;
      taps.count[i] = 2;
      PushWeights(taps, pair, 2, unit);
    }
  }
  return taps;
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

  const Taps rows = MakeTaps(sh, dh);
  const Taps cols = MakeTaps(sw, dw);
  const size_t lanes = size_t(sw) * 4;
  std::vector<uint32_t> sum(lanes);
  std::vector<uint16_t> row(lanes);

  for (int y = 0; y < dh; ++y) {
    uint32_t* out = dst + size_t(y) * dstPitch;
    // Vertical: weighted sum of the source rows this row covers, per byte lane.
    std::fill(sum.begin(), sum.end(), 0u);
    const uint32_t* wy = rows.weights.data() + rows.offset[y];
    for (int k = 0; k < rows.count[y]; ++k) {
      const auto* in = reinterpret_cast<const uint8_t*>(src + size_t(rows.first[y] + k) * srcPitch);
      const uint32_t w = wy[k];
      uint32_t* acc = sum.data();
      for (size_t n = 0; n < lanes; ++n) acc[n] += w * in[n];
    }
    for (size_t n = 0; n < lanes; ++n)
      row[n] = static_cast<uint16_t>((sum[n] + (1u << (kRowShift - 1))) >> kRowShift);

    // Horizontal: weighted sum of the columns each destination pixel covers.
    const uint16_t* r = row.data();
    for (int x = 0; x < dw; ++x) {
      const uint32_t* wx = cols.weights.data() + cols.offset[x];
      const uint16_t* p = r + size_t(cols.first[x]) * 4;
      uint32_t b = 0, g = 0, red = 0;
      for (int k = 0; k < cols.count[x]; ++k, p += 4) {
        b += wx[k] * p[0];
        g += wx[k] * p[1];
        red += wx[k] * p[2];
      }
      constexpr int shift = kWeightBits + 8;
      constexpr uint32_t half = 1u << (shift - 1);
      out[x] = (((red + half) >> shift) << 16) | (((g + half) >> shift) << 8) | ((b + half) >> shift);
    }
  }
}

}  // namespace ptc
