// The passes that VHF and the variable average share over a block of bars
// (field_window_block): each window's summed changes, taken with its
// extremes L bars at a time in the pass that makes the bars' values.
#pragma once

#include <cmath>
#include <utility>

#include "studies/study_block16.h"
#include "studies/study_internal.h"

namespace {

// The running sums of the windows' changes (study_path4) of bars j ..
// j + L - 1 of a block with prices px (field_window_block::price(0)), the
// sum carried in ds; L bars (4 or 8, V the vector of their doubles) to a
// vector, each half of eight a group of four of its own: every lane goes
// through study_path4's operations whatever L.  (Vectors go by reference:
// one returned would change the calling convention.)
template <class V, class VI, int L>
STUDY_INLINE inline void path_sums_at(const float *px, int n, int j, double &ds, V &sum) {
  const VI abs = VI{} + 0x7fffffffffffffffLL;
  V p, pp, o, oo;
  study_widen<V, L>(px + j, p);
  study_widen<V, L>(px + j - 1, pp);
  study_widen<V, L>(px + j - n, o);
  study_widen<V, L>(px + j - n - 1, oo);
  sum = (V)((VI)(p - pp) & abs) - (V)((VI)(o - oo) & abs);
  if constexpr (L == 4) {
    study_prefix4(sum);
    double last = sum[3] + ds;
    sum += ds;
    ds = last;
  } else {
    const V zero = {};
    sum += __builtin_shufflevector(sum, zero, 8, 0, 1, 2, 8, 4, 5, 6);
    sum += __builtin_shufflevector(sum, zero, 8, 8, 0, 1, 8, 8, 4, 5);
    double s1 = sum[3] + ds, s2 = sum[7] + s1;
    sum += V{ds, ds, ds, ds, s1, s1, s1, s1};
    ds = s2;
  }
}

// |highest - lowest| of bars j .. j + L - 1's windows (field_window_block
// extremes from bar 0 on, hl).
template <class V, class VI, int L>
STUDY_INLINE inline void window_range_at(const float *hl, int j, V &range) {
  V hi, lo;
  study_window_hl<V, L>(hl + 2 * j, hi, lo);
  range = (V)((VI)(hi - lo) & (VI{} + 0x7fffffffffffffffLL));
}

typedef float study_v2f __attribute__((vector_size(8)));
typedef float study_v16f __attribute__((vector_size(64)));

// v with its lanes moved up by S, the lanes below S from the vector before
// (prev's top S lanes): lane t of a stream of vectors from S lanes back.
template <int S, class V, size_t... I>
STUDY_INLINE inline void stream_back(const V &v, const V &prev, V &out, std::index_sequence<I...>) {
  constexpr int F = sizeof...(I);
  out = __builtin_shufflevector(v, prev, ((int)I < S ? (int)(2 * F - S + I) : (int)(I - S))...);
}

// Doubling L of a stream of spans (q = 2): v, the spans of 2^L bars
// ending at its bars, becomes those of 2^(L + 1), the vector before kept
// in prev[L].
template <int L, class V, class Seq>
STUDY_INLINE inline void window_doubling(V &v, V *prev, Seq lanes) {
  V b;
  stream_back<(2 << L)>(v, prev[L], b, lanes);
  prev[L] = v;
  v = v > b ? v : b;
}

// The first LV doublings of study_window_max (q = 2: spans of 2, 4, ..
// 2^LV bars) as the pairs of a highest and a negated lowest are made from
// the prices (hl[2k] = px[k + 2], hl[2k + 1] = -px[k + 2] for k < w, and
// on to a whole vector past it), F floats to a vector: each doubling takes
// the span before from the vector itself and the one before it in a
// register, where the passes over the array would load and store every
// entry again for each.  LV at most log2 F (a shift of a whole vector).
template <int LV, int F>
STUDY_INLINE inline void window_pairs(const float *px, float *hl, int w) {
  typedef std::conditional_t<F == 4, study_v4f, std::conditional_t<F == 8, study_v8f, study_v16f>> V;
  typedef std::conditional_t<F == 4, study_v2f, std::conditional_t<F == 8, study_v4f, study_v8f>> H;
  constexpr auto lanes = std::make_index_sequence<F>();
  const V low = V{} - HUGE_VALF;
  V prev[LV > 0 ? LV : 1];
  for (int l = 0; l < (LV > 0 ? LV : 1); l++) prev[l] = low;
  for (int k = 0; k < w; k += F / 2) {
    H h;
    memcpy(&h, px + k + 2, sizeof h);
    H g = -h;
    V v;
    if constexpr (F == 4)
      v = __builtin_shufflevector(h, g, 0, 2, 1, 3);
    else if constexpr (F == 8)
      v = __builtin_shufflevector(h, g, 0, 4, 1, 5, 2, 6, 3, 7);
    else
      v = __builtin_shufflevector(h, g, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    if constexpr (LV > 0) window_doubling<0>(v, prev, lanes);
    if constexpr (LV > 1) window_doubling<1>(v, prev, lanes);
    if constexpr (LV > 2) window_doubling<2>(v, prev, lanes);
    if constexpr (LV > 3) window_doubling<3>(v, prev, lanes);
    memcpy(hl + 2 * k, &v, sizeof v);
  }
}

// field_window_block::fill with the window's first doublings taken as the
// pairs are made (window_pairs), the rest as study_window_max's passes;
// VB the bytes of the vectors (32: 256-bit, 64: 512-bit, 16: the portable
// compilation).  The same prices and extremes, exactly (the highest of the
// same values whatever the order).
template <int VB, class X>
STUDY_INLINE inline void path_block_fill(field_window_block &fb, const X &x, int i, int e) {
  constexpr int F = VB / 4;
  const int n = fb.n, len4 = (e - i + 3) & ~3, base = i - n - 1, w = e - i + n - 1;
  float *px = fb.px, *hl = fb.hl;
  for (int k = 0; k < e - base; k++) px[k] = (float)x(base + k);
  // zeros on to the groups' end, and to the last vector window_pairs reads
  const int pad = std::max(len4 + n + 1, ((w + F / 2 - 1) & -(F / 2)) + 2);
  for (int k = e - base; k < pad; k++) px[k] = 0;
  int p = 1, lv = 0;
  for (; 2 * p <= n && 2 * p <= F; p *= 2) lv++;
  switch (lv) {
    case 0:
      window_pairs<0, F>(px, hl, w);
      break;
    case 1:
      window_pairs<1, F>(px, hl, w);
      break;
    case 2:
      window_pairs<2, F>(px, hl, w);
      break;
    case 3:
      if constexpr (F >= 8) window_pairs<3, F>(px, hl, w);
      break;
    default:
      if constexpr (F >= 16) window_pairs<4, F>(px, hl, w);
      break;
  }
  for (; 2 * p <= n; p *= 2) study_max_shift<float, VB>(hl, 2 * p, 2 * (2 * p - 1), 2 * w);
  if (p < n) study_max_shift<float, VB>(hl, 2 * (n - p), 2 * (n - 1), 2 * w);
  for (int k = w; k < len4 + n - 1; k++) hl[2 * k] = hl[2 * k + 1] = 0;
}

#if defined(__x86_64__) || defined(__i386__)
template <class X>
[[gnu::noinline]] STUDY_512 void path_block_fill_512(field_window_block &fb, const X &x, int i,
                                                     int e) {
  path_block_fill<64>(fb, x, i, e);
}
#endif

}  // namespace
