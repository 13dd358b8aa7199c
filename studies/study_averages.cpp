// Moving averages and the variable moving average (the deviation studies
// are in study_deviation.cpp).
#include <algorithm>
#include <vector>

#include "studies/study_block16.h"
#include "studies/study_internal.h"
#include "studies/study_wma_tma.h"

namespace {

struct ma_state {
  int32_t index;
  int32_t pad;
  ma_run r;
};

struct vma_state {
  int32_t index;
  int32_t pad;
  double s;     // smoothed value
  double dsum;  // sum of |price change| over the window
};

}  // namespace

// Bars a block kernel takes in one block (a multiple of 8).
#define AVG_BLOCK 512

// The prices a block of bars reads, each taken from the bar records once:
// w[k] is the price of bar i - hist + k for the block from bar i, with 8
// zeros after the block's last bar.  A block that follows the one before
// moves that block's last hist prices to the front instead of reading
// them again; a short run that follows none (a live update) reads only
// the bars `taps` back from its own (each tap 0 .. hist).  Windows longer
// than the buffer on the stack take one from the heap, but only when the
// chart is longer than the window: blocks start past a full window, so a
// window as long as the chart (a period of millions) never reaches them
// and must not cost a buffer of its length.
struct avg_prices {
  static constexpr int kHist = 512;
  int hist, next = -1, len = 0;
  double *w;
  std::vector<double> heap;
  alignas(64) double local[kHist + AVG_BLOCK + 16];
  avg_prices(int hist_, int count) : hist(hist_) {
    w = local;
    if (hist > kHist && hist < count) {
      heap.resize((size_t)hist + AVG_BLOCK + 16);
      w = heap.data();
    }
  }
  template <class X, int T>
  STUDY_INLINE void fill(const X &x, int i, int e, const int (&taps)[T]) {
    int m = e - i, k = 0;
    if (i != next && hist > T * m) {
      // the lanes past each tap's bars 0 too (then the bars, where taps
      // lie close)
      for (int t : taps)
        for (int j = m; j < m + 8; j++) w[hist - t + j] = 0;
      for (int t : taps)
        for (int j = 0; j < m; j++) w[hist - t + j] = x(i - t + j);
      next = -1;
    } else {
      if (i == next) {
        memmove(w, w + len - hist, sizeof(double) * hist);
        k = hist;
      }
      for (; k < hist + m; k++) w[k] = x(i - hist + k);
      next = e;
      len = hist + m;
    }
    for (int j = 0; j < 8; j++) w[hist + m + j] = 0;
  }
};

// group(j, m) for the groups of four from j of a block's m bars, m = 4 but
// for a last group that the chart cuts short (taken apart, so that the
// others' stores are whole vectors).
template <class Group>
STUDY_INLINE inline void avg_groups(int j, int m, Group group) {
  for (; m - j >= 4; j += 4) group(j, 4);
  if (j < m) group(j, m - j);
}

// Moving average of the price by method, times mult, into series 1: bar
// by bar through the warm-up, then four bars at a time (ma_group).
template <int W>
STUDY_INLINE static inline int price_ma(chart_rec *chart, StudyDef *s, int restart, int method,
                                        int price_type, double mult) {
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
  avg_prices px(method == MA_WEIGHTED ? n : method == MA_TRIANGULAR ? 2 * ((n + 2) / 2) : 0, count);
  with_price_type(bars, price_type, [&](auto x) STUDY_INLINE {
    with_ma_method(method, [&](auto m) STUDY_INLINE {
      constexpr int M = decltype(m)::value;
      // the groups start past the first value and, for the exponential
      // average, its seed at bar 0; for the window averages past the
      // window's filling (ma_step_full)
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
        // the prices of bars i - hist .. e - 1 into px: a bar field eight
        // bars at a time from 512-bit loads of the records where the
        // processor has them (the same doubles), else px.fill's
        auto fill = [&](int i, int e) STUDY_INLINE {
#if defined(__x86_64__) || defined(__i386__)
          if constexpr (std::decay_t<decltype(x)>::is_field) {
            if (W && e - i >= 8 && study_has_512()) {
              int m = e - i, k = 0;
              if (i == px.next) {
                memmove(px.w, px.w + px.len - px.hist, sizeof(double) * px.hist);
                k = px.hist;
              }
              wma_tma_fill_512(bars + i - px.hist + k, x.pt - PRICE_OPEN, px.hist + m - k,
                               px.w + k);
              px.next = e;
              px.len = px.hist + m;
              for (int j = 0; j < 8; j++) px.w[px.hist + m + j] = 0;
              return;
            }
          }
#endif
          if constexpr (M == MA_WEIGHTED)
            px.fill(x, i, e, {0, n});
          else
            px.fill(x, i, e, {0, h, 2 * h});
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
          if (W && e - i >= 8 && study_has_512()) {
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
          study_run_blocks(s, start, count, from, AVG_BLOCK, st, step, block);
          return;
        }
      }
      study_run4(s, start, count, from, st, step, [&](int j, int k, ma_state &st) STUDY_INLINE {
        study_v4d v;
        ma_group<M>(st.r, n, decay, x, j, k, v);
        v *= mult;
        study_store4(out + j, v, k);
      });
    });
  });
  return 1;
}

STUDY_TWO_WAYS(price_ma,
               (chart_rec * chart, StudyDef *s, int restart, int method, int price_type,
                double mult),
               (chart, s, restart, method, price_type, mult))

static int run_price_ma(chart_rec *chart, StudyDef *s, int restart, int method, int price_type,
                        double mult) {
  return price_ma_either(chart, s, restart, method, price_type, mult);
}

int compute_moving_average(chart_rec *chart, StudyDef *s, int restart) {
  int method = (s->type & STUDY_NUMBER_MASK) - (STUDY_SMA & STUDY_NUMBER_MASK);
  return run_price_ma(chart, s, restart, method, s->price_type, s->p2);
}

int compute_avg_volume(chart_rec *chart, StudyDef *s, int restart) {
  s->p2 = 1.0;
  s->price_type = PRICE_VOLUME;
  if (s->method < MA_SIMPLE || s->method > MA_TRIANGULAR) return 1;
  return run_price_ma(chart, s, restart, s->method, PRICE_VOLUME, 1.0);
}

int compute_avg_net_volume(chart_rec *chart, StudyDef *s, int restart) {
  s->p2 = 1.0;
  s->price_type = PRICE_OPEN_INT;
  if (s->method < MA_SIMPLE || s->method > MA_TRIANGULAR) return 1;
  return run_price_ma(chart, s, restart, s->method, PRICE_OPEN_INT, 1.0);
}

// The variable average's factors for m bars from their prices (px), their
// windows' extremes (hl, study_window_max's pairs) and running sums of
// changes: the efficiency ratios into er_out, and for the recurrence each
// bar's factor on the value before (c = 1 - a) and its own term (u = a p),
// L bars to a vector: each lane goes through the same operations whatever L.
template <class V, class VI, int L>
STUDY_INLINE static inline void vma_factors(const float *px, const float *hl, const double *sum,
                                            int m, double a0, double *c, double *u, float *er_out) {
  const V one = V{} + 1, plain = V{} + a0, missing = V{} + MISSING_VALUE;
  const VI abs = VI{} + 0x7fffffffffffffffLL;
  for (int j = 0; j < m; j += L) {
    V hi, lo, s;
    study_window_hl<V, L>(hl + 2 * j, hi, lo);
    memcpy(&s, sum + j, sizeof s);
    V er = (V)((VI)(hi - lo) & abs) / s;
    // a window that never moved has no ratio and the plain factor: the
    // ratio and the sum both above 0 taken as their lower above 0 (a NaN
    // in either makes the lower NaN), one comparison to a select, which
    // the compiler keeps whole in 512-bit registers (two selects it makes
    // lane by lane)
    V a = a0 * er, low = s < er ? s : er;
    a = low > V{} ? a : plain;
    V p;
    study_widen<V, L>(px + j, p);
    V cv = one - a, uv = a * p;
    memcpy(c + j, &cv, sizeof cv);
    memcpy(u + j, &uv, sizeof uv);
    er = s > V{} ? er : missing;
    study_store_lanes<V, L>(er_out + j, er, m - j < L ? m - j : L);
  }
}

// The average's values of m bars (v, as doubles) into out, L to a vector.
template <class V, int L>
STUDY_INLINE static inline void vma_out(const double *v, int m, float *out) {
  for (int j = 0; j < m; j += L) {
    V x;
    memcpy(&x, v + j, sizeof x);
    study_store_lanes<V, L>(out + j, x, m - j < L ? m - j : L);
  }
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::noinline]] STUDY_512 static void vma_out_512(const double *v, int m, float *out) {
  vma_out<study_v8d, 8>(v, m, out);
}

// The block's first m bars (a multiple of 8) eight to a vector: their
// running sums and factors.
[[gnu::noinline]] STUDY_512 static void vma_block_512(const field_window_block &fb, int m,
                                                      double *sum, double &dsum, double a0,
                                                      double *c, double *u, float *er_out) {
  fb.path_sums<study_v8d, 8>(0, m, sum, dsum);
  vma_factors<study_v8d, study_v8i, 8>(fb.price(0), fb.extremes(0), sum, m, a0, c, u, er_out);
}
#endif

// Series 1 the adaptive average, series 2 the efficiency ratio
// |highest - lowest| / sum |change| over the window.  Bar by bar through
// the warm-up, then four bars at a time: the summed changes as running
// sums over the group, the window's extremes a block ahead (where the
// price is a bar field and the window fits, a block of groups' prices and
// extremes at once: field_window_block), the ratios four to a division and
// the average as a recurrence over the group with a factor of its own for
// each bar (study_vary4).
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
        field_window_block fb(n);
        alignas(64) double sum[field_window_block::kBlock + 4], c[field_window_block::kBlock + 4],
            u[field_window_block::kBlock + 4];
        auto block = [&](int i, int e, vma_state &st) STUDY_INLINE {
          int j = 0;
#if defined(__x86_64__) || defined(__i386__)
          if (W && e - i >= 16 && study_has_512()) {
            fill_512(fb, x, i, e);
            j = (e - i) & ~7;
            vma_block_512(fb, j, sum, st.dsum, a0, c, u, er_out + i);
          }
#endif
          if (j == 0) fb.fill(x, i, e);
          fb.path_sums<study_v4d, 4>(j, e - i, sum, st.dsum);
          vma_factors<study_v4d, study_v4i, 4>(fb.price(j), fb.extremes(j), sum + j, e - i - j, a0,
                                               c + j, u + j, er_out + i + j);
          // the recurrence alone from bar to bar, its values into u, then
          // out as floats
          double sv = st.s;
          for (int k = 0; k < e - i; k += 4) {
            study_v4d ck, uk;
            memcpy(&ck, c + k, sizeof ck);
            memcpy(&uk, u + k, sizeof uk);
            study_vary4(ck, uk, sv);
            uk *= mult;
            memcpy(u + k, &uk, sizeof uk);
          }
          st.s = sv;
#if defined(__x86_64__) || defined(__i386__)
          if (j) vma_out_512(u, j, out + i);
#endif
          vma_out<study_v4d, 4>(u + j, e - i - j, out + i + j);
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
