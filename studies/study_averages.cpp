// Moving averages (the deviation studies are in study_deviation.cpp, the
// variable moving average in study_vma.cpp).
#ifndef STUDY_W
#include <algorithm>
#include <vector>

#include "studies/study_block16.h"
#include "studies/study_block_prices.h"
#include "studies/study_internal.h"
#include "studies/study_wma_tma.h"

namespace {

struct ma_state {
  int32_t index;
  int32_t pad;
  ma_run r;
};

}  // namespace

#define STUDY_TARGET_INCLUDE "studies/study_averages.cpp"
#include "studies/study_targets.h"

// The kernels of each method, by width and price kind.
static const study_kernel_fn ma_kernels[4][2][STUDY_PRICE_KINDS] = {
    STUDY_PRICE_TABLE_OF(price_ma, MA_SIMPLE), STUDY_PRICE_TABLE_OF(price_ma, MA_EXPONENTIAL),
    STUDY_PRICE_TABLE_OF(price_ma, MA_WEIGHTED), STUDY_PRICE_TABLE_OF(price_ma, MA_TRIANGULAR)};

static int run_price_ma(chart_rec *chart, StudyDef *s, int restart, int method) {
  return study_kernel(ma_kernels[method], s)(chart, s, restart);
}

int compute_moving_average(chart_rec *chart, StudyDef *s, int restart) {
  int method = (s->type & STUDY_NUMBER_MASK) - (STUDY_SMA & STUDY_NUMBER_MASK);
  return run_price_ma(chart, s, restart, method);
}

int compute_avg_volume(chart_rec *chart, StudyDef *s, int restart) {
  s->p2 = 1.0;
  s->price_type = PRICE_VOLUME;
  if (s->method < MA_SIMPLE || s->method > MA_TRIANGULAR) return 1;
  return run_price_ma(chart, s, restart, s->method);
}

int compute_avg_net_volume(chart_rec *chart, StudyDef *s, int restart) {
  s->p2 = 1.0;
  s->price_type = PRICE_OPEN_INT;
  if (s->method < MA_SIMPLE || s->method > MA_TRIANGULAR) return 1;
  return run_price_ma(chart, s, restart, s->method);
}

#else
namespace STUDY_NS {

// group(j, m) for the groups of four from j of a block's m bars, m = 4 but
// for a last group that the chart cuts short (taken apart, so that the
// others' stores are whole vectors).
template <class Group>
inline void avg_groups(int j, int m, Group group) {
  for (; m - j >= 4; j += 4) group(j, 4);
  if (j < m) group(j, m - j);
}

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
    // the prices of bars i - hist .. e - 1 into px (a bar field eight
    // records at a time in 512-bit registers where the processor has
    // them: the same doubles)
    const bool wide512 = STUDY_W && study_has_512();
    auto fill = [&](int i, int e) STUDY_INLINE {
      if constexpr (M == MA_WEIGHTED)
        px.fill(x, i, e, {0, n}, wide512);
      else
        px.fill(x, i, e, {0, h, 2 * h}, wide512);
    };
    auto block = [&](int i, int e, ma_state &st) STUDY_INLINE {
      // (the prices first: a value live across the call would be kept
      // in memory through the loop)
      fill(i, e);
      const double *w = px.w + px.hist;
      // the block's pairs of groups in 512-bit registers where the
      // processor has them (the same values), the rest as below
      int j0 = 0;
#if defined(__x86_64__) || defined(__i386__)
      if (wide512 && e - i >= 8) {
        j0 = (e - i) & ~7;
        if constexpr (M == MA_WEIGHTED)
          wma_groups_512(w, j0, n, mult, st.r, out + i, bars + e, count - e);
        else
          tma_groups_512(w, j0, h, mult, st.r, out + i, bars + e, count - e);
        if (j0 == e - i) return;
      }
#endif
      const study_v4d zero = {0, 0, 0, 0};
      study_v4d ca = zero + st.r.a, cb = zero + st.r.b, cc = zero + st.r.c;
      if constexpr (M == MA_WEIGHTED) {
        const double inv = 2.0 / ((double)n * (n + 1));
        avg_groups(j0, e - i, [&](int j, int mm) STUDY_INLINE {
          // a: plain sum of the previous window, b: its weighted sum
          // (the next block's bar records asked for meanwhile: on long
          // charts its fill waits on memory otherwise)
          study_prefetch_bars(bars, e + j, 4, count);
          study_v4d v, drop;
          memcpy(&v, w + j, sizeof v);
          memcpy(&drop, w + j - n, sizeof drop);
          study_v4d d = v - drop;
          study_prefix4(d);
          study_v4d f = v * (double)n - (STUDY_V4_SHIFT1(d) + ca);
          study_prefix4(f);
          study_v4d r = f + cb;
          ca += __builtin_shufflevector(d, d, 3, 3, 3, 3);
          cb += __builtin_shufflevector(f, f, 3, 3, 3, 3);
          r = r * inv;
          r *= mult;
          study_store4(out + i + j, r, mm);
        });
      } else {
        const double inv = 1.0 / ((double)h * h);
        avg_groups(j0, e - i, [&](int j, int mm) STUDY_INLINE {
          // a: sum of the last h inputs, b: of the h before them, c: of
          // the last h sums a - b (the next block's bar records asked
          // for meanwhile, as above)
          study_prefetch_bars(bars, e + j, 4, count);
          study_v4d v, lag, lag2;
          memcpy(&v, w + j, sizeof v);
          memcpy(&lag, w + j - h, sizeof lag);
          memcpy(&lag2, w + j - 2 * h, sizeof lag2);
          study_v4d da = v - lag, db = lag - lag2;
          study_prefix4(da);
          study_prefix4(db);
          study_v4d dc = (da + ca) - (db + cb);
          ca += __builtin_shufflevector(da, da, 3, 3, 3, 3);
          cb += __builtin_shufflevector(db, db, 3, 3, 3, 3);
          study_prefix4(dc);
          study_v4d r = dc + cc;
          cc += __builtin_shufflevector(dc, dc, 3, 3, 3, 3);
          r = r * inv;
          r *= mult;
          study_store4(out + i + j, r, mm);
        });
      }
      st.r.a = ca[0];
      st.r.b = cb[0];
      st.r.c = cc[0];
    };
    // (a short run, such as a live update, takes its few groups as
    // below: the same values, without setting up a block)
    if (count - start > 64) {
      study_run_blocks(s, start, count, from, STUDY_PRICE_BLOCK, st, step, block);
      return 1;
    }
  }
  study_run4<M == MA_SIMPLE>(s, start, count, from, st, step, [&](int j, int k, ma_state &st) STUDY_INLINE {
    study_v4d v;
    ma_group<M>(st.r, n, decay, x, j, k, v);
    v *= mult;
    study_store4(out + j, v, k);
  });
  return 1;
}

}  // namespace STUDY_NS
#endif
