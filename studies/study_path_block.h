// VHF's passes over a block of bars (path_block): the block's prices,
// their changes and the windows' extremes made once (path_block_fill),
// then each window's summed changes and range taken L bars at a time in
// the pass that makes the bars' values.
#pragma once

#include "studies/study_internal.h"

#include <cmath>
#include <utility>

namespace {

// A block of groups' prices and their windows' extremes, for the kernels
// that take a window's path and its extremes where the price is a bar
// field: bars i - n - 1 .. e - 1 as floats (px), rows of their windows'
// extremes (hl), and each price's change from the one before as a double
// (change[k] = |px[k] - px[k - 1]|, k >= 1), made once a bar in the fill
// where the windows' sums would otherwise convert and subtract the prices
// at both ends of every window.  Windows of up to kMax bars.
struct field_window_block {
  static constexpr int kBlock = 512, kMax = 256;
  int n;
  alignas(64) float px[kBlock + kMax + 8];
  alignas(64) float hl[2 * (kBlock + kMax + 8)];
  alignas(64) double change[kBlock + kMax + 8];
  explicit field_window_block(int n_) : n(n_) {}
};
typedef field_window_block path_block;

// The running sums of the windows' changes (study_path4) of bars j ..
// j + L - 1 of a block, the sum carried in ds; L bars (4 or 8, V the
// vector of their doubles) to a vector, each half of eight a group of four
// of its own: every lane goes through study_path4's operations whatever
// L.
template <class V, int L>
STUDY_INLINE inline void path_sums_at(const path_block &pb, int j, double &ds, V &sum) {
  const double *ch = pb.change + pb.n + 1;  // bar j's change at ch[j]
  V in, out;
  memcpy(&in, ch + j, sizeof in);
  memcpy(&out, ch + j - pb.n, sizeof out);
  sum = in - out;
  if constexpr (L == 4) {
    study_prefix4(sum);
    double last = sum[3] + ds;
    sum += ds;
    ds = last;
  } else {
    study_prefix4(sum);
    double s1 = sum[3] + ds, s2 = sum[7] + s1;
    sum += V{ds, ds, ds, ds, s1, s1, s1, s1};
    ds = s2;
  }
}

// The windows' highest and lowest prices of a block's bars as two rows
// of floats in field_window_block's hl (entry k the window that ends at
// the block's price k + 2): the highest from hl on, the lowest
// kRow floats after.  Each row is read L bars to a vector without
// permutations, and its window passes take a vector's bars at a time.
constexpr int kRow = field_window_block::kBlock + field_window_block::kMax + 8;

// Asks for the records of the next block's bars j .. j + L - 1 where all
// of them lie below next_count (one test for the L; the few at the chart's
// end go without): a pass between two fills reads no bar records, and the
// next fill waits on memory otherwise.
template <int L>
STUDY_INLINE inline void prefetch_next(const chart_bar *next_bars, int j, int next_count) {
  if (j + L <= next_count)
    for (int t = 0; t < L; t += 64 / (int)sizeof(chart_bar)) __builtin_prefetch(next_bars + j + t);
}

// |highest - lowest| of bars j .. j + L - 1's windows (L 4 or 8, V the
// vector of their doubles) from the rows of path_block_fill.
template <class V, class VI, int L>
STUDY_INLINE inline void window_range_at(const path_block &fb, int j, V &range) {
  V hi, lo;
  const float *h = fb.hl + fb.n - 1 + j;
  study_widen<V, L>(h, hi);
  study_widen<V, L>(h + kRow, lo);
  range = (V)((VI)(hi - lo) & (VI{} + 0x7fffffffffffffffLL));
}

// The ratios er (range / sum) of L bars as floats into out[0 .. m - 1],
// missing where the window never moved (a sum at or below 0) or the float
// is not finite: every such ratio is NaN, infinite or at or below -0 (the
// range is at or above 0), so one unsigned comparison of the float's bits
// below those of infinity keeps exactly the ratios of a sum above 0 that
// study_out keeps.
template <class V, int L>
STUDY_INLINE inline void path_store_ratio(float *out, const V &er, int m) {
  typedef std::conditional_t<L == 4, study_v4f, study_v8f> F;
  typedef unsigned FU __attribute__((vector_size(sizeof(F))));
  F f = __builtin_convertvector(er, F);
  f = (FU)f < (FU{} + 0x7f800000u) ? f : F{} + MISSING_VALUE;
  if (m == L) {
    memcpy(out, &f, sizeof f);
    return;
  }
  for (int j = 0; j < m; j++) out[j] = f[j];
}

// Doubling L of two streams of spans: hi and lo, the highest and lowest
// of spans of 2^L bars ending at their bars, become those of 2^(L + 1),
// the vectors before kept in ph[L] and pl[L].  The spans before are the
// streams' lanes 2^L back: a vector's lanes moved up by 2^L, the lanes
// below from the vector before's top ones.
template <int L, class V, size_t... I>
STUDY_INLINE inline void window_doubling(V &hi, V &lo, V *ph, V *pl, std::index_sequence<I...>) {
  constexpr int F = sizeof...(I), S = 1 << L;
  V bh = __builtin_shufflevector(hi, ph[L], ((int)I < S ? (int)(2 * F - S + I) : (int)(I - S))...);
  V bl = __builtin_shufflevector(lo, pl[L], ((int)I < S ? (int)(2 * F - S + I) : (int)(I - S))...);
  ph[L] = hi;
  pl[L] = lo;
  hi = hi > bh ? hi : bh;
  lo = lo < bl ? lo : bl;
}

// The rows' first lv doublings (spans of 2, 4, .. 2^lv bars) from the
// prices px[k + 2], k < w (and on to a whole vector past it), F floats to
// a vector: each doubling takes the span before from the vector itself
// and the one before it in a register, where a pass over the rows would
// load and store every entry again for each.  lv at most log2 F + 1 (a
// shift of a whole vector); LV its value at compile time, counted up to it.
template <int F, int LV = 0>
STUDY_INLINE inline void window_rows(int lv, const float *px, float *hl, int w) {
  if constexpr ((1 << LV) <= F)
    if (lv > LV) return window_rows<F, LV + 1>(lv, px, hl, w);
  typedef std::conditional_t<F == 4, study_v4f, std::conditional_t<F == 8, study_v8f, study_v16f>>
      V;
  constexpr auto lanes = std::make_index_sequence<F>();
  constexpr int P = LV > 0 ? LV : 1;
  V ph[P], pl[P];
  for (int l = 0; l < P; l++) {
    ph[l] = V{} - HUGE_VALF;
    pl[l] = V{} + HUGE_VALF;
  }
  for (int k = 0; k < w; k += F) {
    V hi, lo;
    memcpy(&hi, px + k + 2, sizeof hi);
    lo = hi;
    auto doublings = [&]<size_t... D>(std::index_sequence<D...>) STUDY_INLINE {
      (window_doubling<D>(hi, lo, ph, pl, lanes), ...);
    };
    doublings(std::make_index_sequence<LV>());
    memcpy(hl + k, &hi, sizeof hi);
    memcpy(hl + kRow + k, &lo, sizeof lo);
  }
}

// A block's prices and changes from x, bars i .. e - 1 its groups, and
// the windows' extremes as two rows (kRow): their first doublings taken
// as the rows are made (window_rows), the rest by study_window_max; VB
// the bytes of the vectors (64: 512-bit, 32: 256-bit, 16: the portable
// compilation).  The same prices and extremes, exactly (the highest of
// the same values whatever the order).
template <int VB, class X>
STUDY_INLINE inline void path_block_fill(path_block &fb, const X &x, int i, int e) {
  constexpr int F = VB / 4;
  const int n = fb.n, len4 = (e - i + 3) & ~3, base = i - n - 1, w = e - i + n - 1;
  float *px = fb.px, *hl = fb.hl;
  for (int k = 0; k < e - base; k++) px[k] = (float)x(base + k);
  // zeros on to the groups' end, and to the last vector window_rows reads
  const int pad = std::max(len4 + n + 1, ((w + F - 1) & -F) + 2);
  for (int k = e - base; k < pad; k++) px[k] = 0;
  for (int k = 1; k < pad; k++) fb.change[k] = std::fabs((double)px[k] - (double)px[k - 1]);
  int p = 1, lv = 0;
  for (; 2 * p <= n && p <= F; p *= 2) lv++;
  window_rows<F>(lv, px, hl, w);
  study_window_max<float, VB, true>(hl, 1, n, w, p);
  study_window_max<float, VB, false>(hl + kRow, 1, n, w, p);
  for (int k = w; k < len4 + n - 1; k++) hl[k] = hl[kRow + k] = 0;
}

#if defined(__x86_64__) || defined(__i386__)
template <class X>
[[gnu::noinline]] STUDY_512 void path_block_fill_512(path_block &fb, const X &x, int i, int e) {
  path_block_fill<64>(fb, x, i, e);
}
#endif

}  // namespace
