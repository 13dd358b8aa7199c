// The passes that VHF and the variable average share over a block of bars
// (field_window_block): each window's summed changes, taken with its
// extremes L bars at a time in the pass that makes the bars' values.
#pragma once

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

}  // namespace
