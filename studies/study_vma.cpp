// The variable moving average: an exponential average whose factor follows
// the window's efficiency ratio (VHF's range over path), with the ratio as
// its second series.
#include <algorithm>

#include "studies/study_path_block.h"

namespace {

struct vma_state {
  int32_t index;
  int32_t pad;
  double s;     // smoothed value
  double dsum;  // sum of |price change| over the window
};

}  // namespace

// One vector of a block's bars from j (field_window_block), L bars (4 or
// 8, V the vector of their doubles), the first of vma_pass's two passes:
// the windows' running sums of changes (study_path4, ds carried: a double,
// or for eight in the 512-bit pass its broadcast, path_sums_at8), their
// efficiency ratios into er_out, each bar's factor on the value before
// (c = 1 - a) and its own term (u = a p), and study_vary4's steps within
// each group of four, into cb and ub.  Each lane goes through the
// operations of study_path4 and study_vary4 whatever L (a vector of eight
// is two groups of four side by side, the second chained from the
// first's last lane), so that every width gives the same values.
template <class V, class VI, int L, bool WHOLE, class D>
STUDY_INLINE static inline void vma_factors_at(const path_block &fb, int j, int m, double a0,
                                               D &ds, float *er_out, double *cb, double *ub) {
  const V zero = {}, one = zero + 1, plain = zero + a0;
  V sum, p, er;
  if constexpr (std::is_same_v<D, V>)
    path_sums_at8(fb, j, ds, sum);
  else
    path_sums_at<V, L>(fb, j, ds, sum);
  study_widen<V, L>(fb.price(0) + j, p);
  window_range_at<V, VI, L>(fb, j, er);
  er /= sum;
  // a window that never moved has no ratio and the plain factor: the
  // ratio and the sum both above 0 taken as their lower above 0 (a NaN
  // in either makes the lower NaN), one comparison to a select
  V a = a0 * er, low = sum < er ? sum : er;
  a = low > zero ? a : plain;
  V c = one - a, u = a * p;
  path_store_ratio<V, L>(er_out + j, er, WHOLE || m - j >= L ? L : m - j);
  // study_vary4's steps within each group of four
  if constexpr (L == 4) {
    u += c * STUDY_V4_SHIFT1(u);
    c *= __builtin_shufflevector(c, one, 4, 0, 1, 2);
    u += c * STUDY_V4_SHIFT2(u);
    c *= __builtin_shufflevector(c, one, 4, 5, 0, 1);
  } else {
    u += c * __builtin_shufflevector(u, zero, 8, 0, 1, 2, 8, 4, 5, 6);
    c *= __builtin_shufflevector(c, one, 8, 0, 1, 2, 8, 4, 5, 6);
    u += c * __builtin_shufflevector(u, zero, 8, 8, 0, 1, 8, 8, 4, 5);
    c *= __builtin_shufflevector(c, one, 8, 8, 0, 1, 8, 8, 4, 5);
  }
  memcpy(cb + j, &c, sizeof c);
  memcpy(ub + j, &u, sizeof u);
}

// The second pass over the vector of bars from j: study_vary4's last step,
// lane 3's value made by itself from s (carried from group to group), and
// the average times mult into out.
template <class V, int L, bool WHOLE>
STUDY_INLINE static inline void vma_values_at(int j, int m, double mult, double &s, float *out,
                                              const double *cb, const double *ub) {
  V c, u;
  memcpy(&c, cb + j, sizeof c);
  memcpy(&u, ub + j, sizeof u);
  // the groups' last lanes read again as scalars of their own: a load
  // apiece, where taking them from the vectors costs a shuffle each on
  // the vector units
  const double *cl = cb + j + 3, *ul = ub + j + 3;
  asm("" : "+r"(cl), "+r"(ul));
  if constexpr (L == 4) {
    double last = ul[0] + cl[0] * s;
    u += c * s;
    s = last;
  } else {
    double s1 = ul[0] + cl[0] * s, s2 = ul[4] + cl[4] * s1;
    u += c * V{s, s, s, s, s1, s1, s1, s1};
    s = s2;
  }
  // times 1 is the same value: no multiplication for the plain average
  if (mult != 1) u *= mult;
  study_store_lanes<V, L>(out + j, u, WHOLE || m - j >= L ? L : m - j);
}

// Bars j .. m - 1 of a block in two passes (vma_factors_at, then
// vma_values_at).  A bar's way from its prices through the division to its
// factors is long: in the pass with the carried value, few bars' ways fit
// in the processor's window at once, and the pass waits on them; apart,
// the first pass has no carried value but the sums' one addition and the
// second only the recurrence's multiplication and addition.  The next
// block's bar records (next_bars, next_count of them) are asked for
// meanwhile (prefetch_next).  WHOLE: m - j a multiple of L, every store a
// whole vector.
template <class V, class VI, int L, bool WHOLE = false>
STUDY_INLINE static inline void vma_pass(const path_block &fb, int j0, int m, double a0,
                                         double mult, double &dsum, double &sv, float *out,
                                         float *er_out, double *cb, double *ub,
                                         const chart_bar *next_bars, int next_count) {
  double ds = dsum;
  for (int j = j0; j < m; j += L) {
    prefetch_next<L>(next_bars, j, next_count);
    vma_factors_at<V, VI, L, WHOLE>(fb, j, m, a0, ds, er_out, cb, ub);
  }
  dsum = ds;
  double s = sv;
  for (int j = j0; j < m; j += L) vma_values_at<V, L, WHOLE>(j, m, mult, s, out, cb, ub);
  sv = s;
}

#if defined(__x86_64__) || defined(__i386__)
// The block's first m bars (a multiple of 8) eight to a vector: the first
// pass, and with it the second pass of the block before (pm bars of it,
// a multiple of 8, at pout from pcb and pub; none when pm is 0) one vector
// per vector, so that the carried value's waits fall among this block's
// independent work instead of in a pass of their own.  The block's own
// second pass is left to the next call or to vma_values_512.
[[gnu::noinline]] STUDY_512 static void vma_factors_512(
    const path_block &fb, int m, double a0, double mult, double &dsum, double &sv, float *er_out,
    double *cb, double *ub, int pm, float *pout, const double *pcb, const double *pub,
    const chart_bar *next_bars, int next_count) {
  study_v8d ds = study_v8d{} + dsum;
  double s = sv;
  int j = 0;
  for (; j < m; j += 8) {
    prefetch_next<8>(next_bars, j, next_count);
    vma_factors_at<study_v8d, study_v8i, 8, true>(fb, j, m, a0, ds, er_out, cb, ub);
    if (j < pm) vma_values_at<study_v8d, 8, true>(j, pm, mult, s, pout, pcb, pub);
  }
  for (; j < pm; j += 8) vma_values_at<study_v8d, 8, true>(j, pm, mult, s, pout, pcb, pub);
  dsum = ds[0];
  sv = s;
}

// The second pass alone over m bars (a multiple of 8).
[[gnu::noinline]] STUDY_512 static void vma_values_512(int m, double mult, double &sv, float *out,
                                                       const double *cb, const double *ub) {
  double s = sv;
  for (int j = 0; j < m; j += 8) vma_values_at<study_v8d, 8, true>(j, m, mult, s, out, cb, ub);
  sv = s;
}
#endif

// Series 1 the adaptive average, series 2 the efficiency ratio
// |highest - lowest| / sum |change| over the window.  Bar by bar through
// the warm-up, then four bars at a time: the summed changes as running
// sums over the group, the window's extremes a block ahead (where the
// price is a bar field and the window fits, a block of groups' prices,
// changes and extremes at once: path_block_fill, then vma_pass over
// them), the ratios four to a division and the average as a
// recurrence over the group with a factor of its own for each bar
// (study_vary4).
template <int W>
STUDY_INLINE static inline int variable_ma(chart_rec *chart, StudyDef *s, int restart) {
  int count = study_bar_count(chart, s);
  int n = study_period(s);
  vma_state st;
  int start = study_start(s, restart, n, count, n >= 1, 2, &st);
  if (start < 0) return 1;
  float *out = study_series(s, 0), *er_out = study_series(s, 1);
  const chart_bar *bars = chart->bars;
  const double a0 = 2.0 / (n + 1), mult = s->p2;
  const int from = (n + 1 + 3) & ~3;
  with_price_type(bars, s->price_type, [&](auto x) STUDY_INLINE {
    constexpr bool field = std::decay_t<decltype(x)>::is_field;
    const bool in_block = field && n <= field_window_block::kMax;
    // the block path takes the extremes of the bars before `from` alone
    window_extremes<decltype(x), decltype(x)> ext(x, x, n, study_first4(start, from),
                                                  in_block ? std::min(from, count) : count);
    auto step = [&](int i, vma_state &st) STUDY_INLINE {
      double p = x(i);
      if (i >= 1) st.dsum += std::fabs(p - x(i - 1));
      if (i - n >= 1) st.dsum -= std::fabs(x(i - n) - x(i - n - 1));
      ext.step(i);
      double er = MISSING_VALUE, a = a0;
      if (i >= n && st.dsum > 0) {
        er = std::fabs(ext.hi - ext.lo) / st.dsum;
        if (er > 0) a *= er;
      }
      st.s = i == 0 ? p : a * p + (1 - a) * st.s;
      out[i] = i < n ? MISSING_VALUE : study_out(st.s * mult);
      er_out[i] = i < n || study_is_missing(er) ? MISSING_VALUE : study_out(er);
    };
    auto values = [&](int i, int m, const study_v4d &p, const study_v4d &pp, const study_v4d &o,
                      const study_v4d &oo, const study_v4d &hi, const study_v4d &lo, vma_state &st)
                      STUDY_INLINE {
                        study_v4d sum;
                        study_path4(sum, p, pp, o, oo, st.dsum);
                        const study_v4d zero = {0, 0, 0, 0}, one = {1, 1, 1, 1};
                        study_v4i moved = sum > zero;
                        study_v4d er = STUDY_V4_ABS(hi - lo) / sum;
                        // a window that never moved has no ratio and the plain factor
                        study_v4d a = a0 * er;
                        a = (study_v4d)(((study_v4i)a & (er > zero) & moved) |
                                        ((study_v4i)(zero + a0) & ~((er > zero) & moved)));
                        study_v4d c = one - a, u = a * p;
                        study_vary4(c, u, st.s);
                        u *= mult;
                        study_store4(out + i, u, m);
                        study_store4_if(er_out + i, er, moved, m);
                      };
    if constexpr (field) {
      if (in_block) {
        path_block fb(n);
        constexpr int kLen = field_window_block::kBlock + 8;
        alignas(64) double cb[2][kLen], ub[2][kLen];
        // a block whose second pass waits for the next block's first
        // (pend bars from bar pend_at, factors in buffer 1 - cur); never
        // past the block before the group with the chart's last bar,
        // where the state is saved
        int pend = 0, pend_at = 0, cur = 0;
        const int last = (count - 1) & ~3;
        auto block = [&](int i, int e, vma_state &st) STUDY_INLINE {
          int j = 0;
#if defined(__x86_64__) || defined(__i386__)
          if (W && e - i >= 16 && study_has_512()) {
            path_block_fill_512(fb, x, i, e);
            j = (e - i) & ~7;
            vma_factors_512(fb, j, a0, mult, st.dsum, st.s, er_out + i, cb[cur], ub[cur], pend,
                            out + pend_at, cb[1 - cur], ub[1 - cur], bars + e, count - e);
            pend = 0;
            if (j == e - i && e < last) {
              pend = j;
              pend_at = i;
              cur = 1 - cur;
              return;
            }
            vma_values_512(j, mult, st.s, out + i, cb[cur], ub[cur]);
          } else if (pend) {
            vma_values_512(pend, mult, st.s, out + pend_at, cb[1 - cur], ub[1 - cur]);
            pend = 0;
          }
#endif
          if (j == 0) path_block_fill<W ? 32 : 16>(fb, x, i, e);
          vma_pass<study_v4d, study_v4i, 4>(fb, j, e - i, a0, mult, st.dsum, st.s, out + i,
                                            er_out + i, cb[cur], ub[cur], bars + e, count - e);
        };
        study_run_blocks(s, start, count, from, field_window_block::kBlock, st, step, block);
        return;
      }
    }
    extremes_ahead<decltype(ext)> ahead(ext, count);
    price_ahead<decltype(x)> prices(x, n, count);
    study_run4(s, start, count, from, st, step, [&](int i, int m, vma_state &st) STUDY_INLINE {
      study_v4d p, pp, o, oo, hi, lo;
      prices.ends(i, m, p, pp, o, oo);
      ahead.get(i, m, hi, lo);
      values(i, m, p, pp, o, oo, hi, lo, st);
    });
  });
  return 1;
}

STUDY_TWO_WAYS(variable_ma, (chart_rec * chart, StudyDef *s, int restart), (chart, s, restart))

int compute_variable_ma(chart_rec *chart, StudyDef *s, int restart) {
  return variable_ma_either(chart, s, restart);
}
