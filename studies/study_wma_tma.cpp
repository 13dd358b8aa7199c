// The weighted and triangular averages' blocks in 512-bit registers: two
// groups of four bars to a register, each lane going through the
// operations of price_ma's four-bar groups (study_averages.cpp) in the
// same order, the window sums carried from the first group to the second
// and on to the next pair with the same additions as the groups' carried
// sums make, so that every compilation gives the same values.  The prices
// come from the bar records eight at a time, shuffled out of four 512-bit
// loads rather than read one by one.
#include "studies/study_wma_tma.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "studies/study_block16.h"
#include "studies/study_internal.h"

#if defined(__x86_64__) || defined(__i386__)

namespace {


// Each group of four's lanes moved up by one and by two, zeros in, as
// STUDY_V4_SHIFT1 and STUDY_V4_SHIFT2 do to a group: one permutation with
// the zeroed lanes masked, no register of zeros to copy.
[[gnu::always_inline]] STUDY_512 inline study_v8d wt_shift1(const study_v8d &v) {
  return (study_v8d)_mm512_maskz_permutexvar_pd(0xee, _mm512_setr_epi64(0, 0, 1, 2, 4, 4, 5, 6),
                                                (__m512d)v);
}
[[gnu::always_inline]] STUDY_512 inline study_v8d wt_shift2(const study_v8d &v) {
  return (study_v8d)_mm512_maskz_permutexvar_pd(0xcc, _mm512_setr_epi64(0, 0, 0, 1, 4, 4, 4, 5),
                                                (__m512d)v);
}

// study_prefix4 of both groups.
[[gnu::always_inline]] STUDY_512 inline void wt_prefix(study_v8d &d) {
  d += wt_shift1(d);
  d += wt_shift2(d);
}

// Lane L of v in every lane.
template <int L>
[[gnu::always_inline]] STUDY_512 inline study_v8d wt_lane(const study_v8d &v) {
  return __builtin_shufflevector(v, v, L, L, L, L, L, L, L, L);
}

// The running sums carried from group to group: every lane of `all` holds
// the sum before the pair; `at` makes it the sum before each lane's group,
// the sum plus the first group's total in the second group's lanes (the
// same addition the first group makes to its carried sum; the first
// group's lanes add 0).  The sum after the pair is lane 7 of the group's
// own running sums with at's added (the second group's total added to
// the sum before it, as the group's carried sum takes it), which the
// kernels make anyway: `next` takes it from there, with no addition of
// its own.
struct wt_carry {
  study_v8d all;
  STUDY_512 STUDY_INLINE study_v8d at(const study_v8d &d) const {
    return all + (study_v8d)_mm512_maskz_permutexvar_pd(0xf0, _mm512_set1_epi64(3), (__m512d)d);
  }
  // s: d + at(d) of the pair's running sums d
  STUDY_512 STUDY_INLINE void next(const study_v8d &s) { all = wt_lane<7>(s); }
};


template <int Q>
[[gnu::always_inline]] STUDY_512 inline void wt_fill(const chart_bar *b, int len, double *w) {
  static_assert(sizeof(chart_bar) == 32, "two bar records to a 512-bit register");
  int k = 0;
  for (; k + 8 <= len; k += 8) {
    study_v16f z0, z1, z2, z3;
    memcpy(&z0, b + k, sizeof z0);
    memcpy(&z1, b + k + 2, sizeof z1);
    memcpy(&z2, b + k + 4, sizeof z2);
    memcpy(&z3, b + k + 6, sizeof z3);
    // bars 0-3's prices into lanes 0-3 from the first two loads, bars
    // 4-7's into lanes 4-7 from the other two, the halves joined by a
    // blend and widened by one conversion
    const __m512i lo = _mm512_setr_epi32(Q, Q + 8, Q + 16, Q + 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0),
                  hi = _mm512_setr_epi32(0, 0, 0, 0, Q, Q + 8, Q + 16, Q + 24, 0, 0, 0, 0, 0, 0,
                                         0, 0);
    study_v16f p = (study_v16f)_mm512_mask_blend_ps(
        0xf0, _mm512_permutex2var_ps((__m512)z0, lo, (__m512)z1),
        _mm512_permutex2var_ps((__m512)z2, hi, (__m512)z3));
    study_v8f p8 = __builtin_shufflevector(p, p, 0, 1, 2, 3, 4, 5, 6, 7);
    study_v8d pd = (study_v8d)_mm512_maskz_cvtps_pd(0xff, (__m256)p8);
    memcpy(w + k, &pd, sizeof pd);
  }
  for (; k < len; k++) w[k] = (&b[k].open)[Q];
}

}  // namespace

STUDY_512 void wma_tma_fill_512(const chart_bar *b, int q, int len, double *w) {
  switch (q) {
    case 0:
      wt_fill<0>(b, len, w);
      break;
    case 1:
      wt_fill<1>(b, len, w);
      break;
    case 2:
      wt_fill<2>(b, len, w);
      break;
    default:
      wt_fill<3>(b, len, w);
      break;
  }
}

// The kernels below run each pair of groups in stages a pair apart: the
// prices' differences and their running sums over the group (nothing
// carried) two pairs on, the first carried sums one pair on, the last
// carried sum and the values for this pair, the conversion and the store
// for the one before.  Each instruction then finds its inputs made an
// iteration earlier: the processor's window holds more pairs than when
// each waits on its own pair's whole chain, which is several times an
// iteration's length.

// The weighted average's first stage for the pair at w: the prices v and
// their differences from those n bars back, summed over each group.
[[gnu::always_inline]] STUDY_512 inline void wma_diffs(const double *w, int n, study_v8d &v,
                                                       study_v8d &d) {
  study_v8d drop;
  memcpy(&v, w, sizeof v);
  memcpy(&drop, w - n, sizeof drop);
  d = v - drop;
  wt_prefix(d);
}

// The triangular average's: the differences that enter and leave the two
// half-windows, summed over each group.
[[gnu::always_inline]] STUDY_512 inline void tma_diffs(const double *w, int h, study_v8d &da,
                                                       study_v8d &db) {
  study_v8d v, lag, lag2;
  memcpy(&v, w, sizeof v);
  memcpy(&lag, w - h, sizeof lag);
  memcpy(&lag2, w - 2 * h, sizeof lag2);
  da = v - lag;
  db = lag - lag2;
  wt_prefix(da);
  wt_prefix(db);
}

// The weighted average's second stage: the running sum of n times the
// price less the plain window sum, over each group (a carried).
[[gnu::always_inline]] STUDY_512 inline void wma_f(const study_v8d &v, const study_v8d &d, int n,
                                                   wt_carry &a, study_v8d &f) {
  study_v8d at = a.at(d);
  f = v * (double)n - (wt_shift1(d) + at);
  wt_prefix(f);
  a.next(d + at);
}

// The triangular average's: the running sum of the half-windows'
// difference, over each group (a and b carried).
[[gnu::always_inline]] STUDY_512 inline void tma_dc(const study_v8d &da, const study_v8d &db,
                                                    wt_carry &a, wt_carry &b, study_v8d &dc) {
  study_v8d sa = da + a.at(da), sb = db + b.at(db);
  dc = sa - sb;
  a.next(sa);
  b.next(sb);
  wt_prefix(dc);
}

// res times inv and times mult (mult 1 leaves every value as it is), as
// floats into out.
[[gnu::always_inline]] STUDY_512 inline void wt_out(float *out, study_v8d res, double inv,
                                                    double mult) {
  res = res * inv;
  if (mult != 1) res *= mult;
  study_store8_512(out, res);
}

// A pair's first stage (two pairs on): two vectors.
struct wt_stage {
  study_v8d x, y;
};

// The pipeline both averages run: first(w, st) makes the first stage of
// the pair at w, second(st, f) the second from it (its carried sums), and
// the last carried sum `last` gives the values, times inv and mult.
template <class First, class Second>
[[gnu::always_inline]] STUDY_512 inline void wt_pipeline(const double *w, int m, double inv,
                                                         double mult, wt_carry &last, float *out,
                                                         const chart_bar *ahead, int ahead_len,
                                                         First first, Second second) {
  wt_stage st;
  study_v8d f, res = {};
  first(w, st);
  second(st, f);
  if (m > 8) first(w + 8, st);
  for (int j = 0; j < m; j += 8) {
    study_prefetch_bars(ahead, j, 8, ahead_len);
    wt_stage sn = st;
    if (j + 16 < m) first(w + j + 16, st);
    if (j) wt_out(out + j - 8, res, inv, mult);
    res = f + last.at(f);
    last.next(res);
    if (j + 8 < m) second(sn, f);
  }
  wt_out(out + m - 8, res, inv, mult);
}

STUDY_512 void wma_groups_512(const double *w, int m, int n, double mult, ma_run &r, float *out,
                              const chart_bar *ahead, int ahead_len) {
  // a: plain sum of the previous window, b: its weighted sum; the first
  // stage the prices and their differences, the second the weighted sum's
  // differences (a's stage), the values b's
  wt_carry a{study_v8d{} + r.a}, b{study_v8d{} + r.b};
  wt_pipeline(
      w, m, 2.0 / ((double)n * (n + 1)), mult, b, out, ahead, ahead_len,
      [n](const double *at, wt_stage &st)
          STUDY_512 STUDY_INLINE { wma_diffs(at, n, st.x, st.y); },
      [n, &a](const wt_stage &st, study_v8d &f)
          STUDY_512 STUDY_INLINE { wma_f(st.x, st.y, n, a, f); });
  r.a = a.all[0];
  r.b = b.all[0];
}

STUDY_512 void tma_groups_512(const double *w, int m, int h, double mult, ma_run &r, float *out,
                              const chart_bar *ahead, int ahead_len) {
  // a: sum of the last h inputs, b: of the h before them, c: of the last
  // h sums a - b; the first stage the differences entering and leaving
  // the half-windows, the second their running difference (a's and b's
  // stage), the values c's
  wt_carry a{study_v8d{} + r.a}, b{study_v8d{} + r.b}, c{study_v8d{} + r.c};
  wt_pipeline(
      w, m, 1.0 / ((double)h * h), mult, c, out, ahead, ahead_len,
      [h](const double *at, wt_stage &st)
          STUDY_512 STUDY_INLINE { tma_diffs(at, h, st.x, st.y); },
      [&a, &b](const wt_stage &st, study_v8d &dc)
          STUDY_512 STUDY_INLINE { tma_dc(st.x, st.y, a, b, dc); });
  r.a = a.all[0];
  r.b = b.all[0];
  r.c = c.all[0];
}

#endif
