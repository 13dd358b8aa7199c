// Moving averages (the deviation studies are in study_deviation.cpp, the
// variable moving average in study_vma.cpp).
#ifndef STUDY_W
#include "studies/study_block16.h"
#include "studies/study_block_prices.h"
#include "studies/study_internal.h"

#include <algorithm>
#include <vector>

namespace {

struct ma_state {
  int32_t index;
  int32_t pad;
  ma_run r;
};

}  // namespace

// The weighted (M MA_WEIGHTED) or triangular average of bars j .. m - 1
// of a block from their prices w[0 ..] (the window's before them at
// w[-2 n ..]), times mult, into out, r's sums carried in and out; n the
// window or, triangular, the half-window.  Four bars to a group, one
// group to a study_v4d or two to a study_v8d, each lane through the
// group's operations (group_prefix, studies/study_lanes.h), so that every width gives the same
// values.  The bar records from ahead on (ahead_len of them) are asked for
// meanwhile: on long charts the next block's fill waits on memory
// otherwise.  W the compilation's width: the vectors' stages go side by
// side (STAGED, below), but in the portable one each vector's one after
// the other (too few registers for them side by side), with the lanes put
// together from halves (the group operations' W).
template <class V, int M, int W = 1>
STUDY_INLINE inline void ma_groups(const double *w, int j, int m, int n, double mult, ma_run &r,
                                   float *out, const chart_bar *ahead, int ahead_len) {
  constexpr int L = sizeof(V) / sizeof(double);
  const double inv = M == MA_WEIGHTED ? 2.0 / ((double)n * (n + 1)) : 1.0 / ((double)n * n);
  // weighted: a the plain sum of the previous window, b its weighted sum;
  // triangular: a the sum of the last n inputs, b of the n before them, c
  // of the last n sums a - b
  constexpr bool STAGED = W != 0;
  V ca = V{} + r.a, cb = V{} + r.b, cc = V{} + r.c, &last = M == MA_WEIGHTED ? cb : cc;
  // The first stage of the vector at bar k: the prices x and their
  // differences y from those n back, summed over each group (weighted), or
  // the differences entering (x) and leaving (y) the half-windows, summed
  // over each group (triangular); no carried sum.
  auto first = [&](int k, V &x, V &y) STUDY_INLINE {
    V v, lag;
    memcpy(&v, w + k, sizeof v);
    memcpy(&lag, w + k - n, sizeof lag);
    if constexpr (M == MA_WEIGHTED) {
      x = v;
      y = v - lag;
    } else {
      V lag2;
      memcpy(&lag2, w + k - 2 * n, sizeof lag2);
      x = v - lag;
      y = lag - lag2;
      group_prefix<W>(x);
    }
    group_prefix<W>(y);
  };
  // The second: the running sums f that the last carried sum makes the
  // values of, a (and b) carried.
  auto second = [&](const V &x, const V &y, V &f) STUDY_INLINE {
    V a, s;
    group_carry(a, ca, M == MA_WEIGHTED ? y : x);
    if constexpr (M == MA_WEIGHTED) {
      group_shift1<W>(s, y);
      f = x * (double)n - (s + a);
      group_last<W>(ca, y + a);
    } else {
      group_carry(s, cb, y);
      const V sa = x + a, sb = y + s;
      f = sa - sb;
      group_last<W>(ca, sa);
      group_last<W>(cb, sb);
    }
    group_prefix<W>(f);
  };
  // The third: the values, from f and the last carried sum.
  auto third = [&](int j, const V &f) STUDY_INLINE {
    V a, res;
    group_carry(a, last, f);
    res = f + a;
    group_last<W>(last, res);
    res = res * inv;
    res *= mult;
    group_store(out + j, res, m - j);
  };
  // Staged, each vector's stages a vector apart (the first two vectors on,
  // the second one on): each instruction finds its inputs made an
  // iteration earlier, and the processor's window holds more vectors than
  // when each waits on its own whole chain, several times an iteration's
  // length.  (The second and third stages carry sums of their own, so
  // either order gives the same values.)
  if (j >= m) return;
  V x, y, f;
  if (!STAGED) {
    for (; j < m; j += L) {
      study_prefetch_bars(ahead, j, L, ahead_len);
      first(j, x, y);
      second(x, y, f);
      third(j, f);
    }
  } else {
    first(j, x, y);
    second(x, y, f);
    if (j + L < m) first(j + L, x, y);
    for (; j < m; j += L) {
      study_prefetch_bars(ahead, j, L, ahead_len);
      const V xn = x, yn = y;
      if (j + 2 * L < m) first(j + 2 * L, x, y);
      third(j, f);
      if (j + L < m) second(xn, yn, f);
    }
  }
  r.a = ca[0];
  r.b = cb[0];
  r.c = cc[0];
}

#if defined(__x86_64__) || defined(__i386__)
// ma_groups in 512-bit registers, m a multiple of 8.
template <int M>
[[gnu::noinline]] STUDY_512 static void ma_groups_512(const double *w, int m, int n, double mult,
                                                      ma_run &r, float *out, const chart_bar *ahead,
                                                      int ahead_len) {
  ma_groups<study_v8d, M>(w, 0, m, n, mult, r, out, ahead, ahead_len);
}
#endif

#define STUDY_TARGET_INCLUDE "studies/study_averages.cpp"
#include "studies/study_targets.h"

// The kernels of each method, by width and price kind.
static const study_kernel_fn ma_kernels[4][2][STUDY_PRICE_KINDS] = {
    STUDY_PRICE_TABLE(price_ma, MA_SIMPLE), STUDY_PRICE_TABLE(price_ma, MA_EXPONENTIAL),
    STUDY_PRICE_TABLE(price_ma, MA_WEIGHTED), STUDY_PRICE_TABLE(price_ma, MA_TRIANGULAR)};

int compute_moving_average(chart_rec *chart, StudyDef *s, int restart) {
  int method = (s->type & STUDY_NUMBER_MASK) - (STUDY_SMA & STUDY_NUMBER_MASK);
  return study_kernel(ma_kernels[method], s)(chart, s, restart);
}

// The average volume and net volume: a bar field's average by the study's
// method, times 1.
static int field_ma(chart_rec *chart, StudyDef *s, int restart, int price_type) {
  s->p2 = 1.0;
  s->price_type = price_type;
  if (s->method < MA_SIMPLE || s->method > MA_TRIANGULAR) return 1;
  return study_kernel(ma_kernels[s->method], s)(chart, s, restart);
}

int compute_avg_volume(chart_rec *chart, StudyDef *s, int restart) {
  return field_ma(chart, s, restart, PRICE_VOLUME);
}

int compute_avg_net_volume(chart_rec *chart, StudyDef *s, int restart) {
  return field_ma(chart, s, restart, PRICE_OPEN_INT);
}

#else
namespace STUDY_NS {

// Moving average of the price by method M, times p2, into series 1: bar
// by bar through the warm-up, then four bars at a time (ma_group).
template <class X, int M>
static int price_ma(chart_rec *chart, StudyDef *s, int restart) {
  const double mult = s->p2;
  int count = study_bar_count(chart, s);
  int n = study_period(s);
  ma_state st;
  int start = study_start(s, restart, n, count, n >= 1, 1, &st);
  if (start < 0) return 1;
  float *out = study_series(s, 0);
  const chart_bar *bars = chart->bars;
  const study_decay4 decay(1 - 2.0 / (n + 1));
  // the prices of the weighted and triangular averages' blocks, one buffer
  // for every price type and method (a frame with one for each would
  // make a live update pay for touching them all)
  block_prices px(M == MA_WEIGHTED ? n : M == MA_TRIANGULAR ? 2 * ((n + 2) / 2) : 0, count);
  const X x{bars, s->price_type};
  // the groups start past the first value and, for the exponential
  // average, its seed at bar 0; for the window averages past the
  // window's filling (ma_step_m's full steps)
  int from = M == MA_EXPONENTIAL ? ((n - 1 > 1 ? n - 1 : 1) + 3) & ~3 : (n + 2 + 3) & ~3;
  auto step = [&](int j, ma_state &st) STUDY_INLINE {
    double v = ma_step_m<M>(st.r, n, x, j);
    out[j] = study_is_missing(v) ? MISSING_VALUE : study_out(v * mult);
  };
  if constexpr (M == MA_WEIGHTED || M == MA_TRIANGULAR) {
    // ma_group's steps a block at a time over prices taken ahead
    // (vector loads, not prices gathered from the bar records), the
    // window sums carried in every lane (the chain from group to group
    // is one addition, not an addition and a lane taken out)
    const int h = (n + 2) / 2;
    const bool wide512 = STUDY_W && study_has_512();
    auto block = [&](int i, int e, ma_state &st) STUDY_INLINE {
      // the prices of bars i - hist .. e - 1 first (a value live across
      // the call would be kept in memory through the loop)
      if constexpr (M == MA_WEIGHTED)
        px.fill(x, i, e, {0, n}, wide512);
      else
        px.fill(x, i, e, {0, h, 2 * h}, wide512);
      const double *w = px.w + px.hist;
      // the block's pairs of groups in 512-bit registers where the
      // processor has them (the same values), the rest four to a group
      const int nw = M == MA_WEIGHTED ? n : h;
      int j0 = 0;
#if defined(__x86_64__) || defined(__i386__)
      if (wide512 && e - i >= 8) {
        j0 = (e - i) & ~7;
        ma_groups_512<M>(w, j0, nw, mult, st.r, out + i, bars + e, count - e);
      }
#endif
      ma_groups<study_v4d, M, STUDY_W>(w, j0, e - i, nw, mult, st.r, out + i, bars + e,
                                       count - e);
    };
    // (a short run, such as a live update, takes its few groups as
    // below: the same values, without setting up a block)
    if (count - start > 64) {
      study_run_groups<4>(s, start, count, from, STUDY_PRICE_BLOCK, st, step, block);
      return 1;
    }
  }
  auto group = [&](int j, int k, ma_state &st) STUDY_INLINE {
    // the simple average's groups are short enough to outrun the
    // processor's own prefetching on a long chart: its bars are asked
    // for 128 bars ahead (the window's oldest bar is still in the cache)
    if constexpr (M == MA_SIMPLE) study_prefetch_bars(bars, j + 128, 4, count);
    study_v4d v;
    ma_group<M, STUDY_W>(st.r, n, decay, x, j, k, v);
    v = v * study_num4<STUDY_W>(mult).v;
    study_store4(out + j, v, k);
  };
  study_run4<M == MA_SIMPLE>(s, start, count, from, st, step, group);
  return 1;
}

}  // namespace STUDY_NS
#endif
