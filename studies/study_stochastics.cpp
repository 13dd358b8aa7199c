// Stochastic %K and %D: the price's place in its window's range, smoothed,
// and its moving average.  Past their warm-up the kernels go four bars at
// a time (studies/study_record.h), eight where the processor has 512-bit
// registers.
#ifndef STUDY_W
#include <algorithm>

#include "studies/study_internal.h"
#include "studies/study_stochastics_512.h"

namespace {

struct stoch_state {
  int32_t index;
  int32_t pad;
  stoch_run k;
  ma_run r;  // %D average over the %K series
};

// %K parameters: smoothing factor 2/c and the first slot with a value.
struct stoch_params {
  int n;
  int price_type;
  int median;  // p1 negative: median of the last three prices
  double f;    // 2 / c
  int first;
};

}  // namespace

static stoch_params stoch_setup(const StudyDef *s) {
  stoch_params sp;
  double p1 = std::isfinite(s->p1) ? s->p1 : 0;
  double c = std::fabs(p1) + 1;
  if (c < 2) c = 2;
  int ip = study_param_int(std::fabs(p1));
  sp.n = study_period(s);
  sp.price_type = s->price_type;
  sp.median = p1 < 0;
  sp.f = 2 / c;
  sp.first = (ip > 1 ? ip : 1) + sp.n - 2;
  return sp;
}

// The smoothing of a group of four (study_decay4::run) with its inputs in
// u; `second`: the second group of its pair, whose value carried on is
// (u3' + c^4 u3) + c^8 s0, u3' its own fourth bar's part.
STUDY_INLINE static inline void stoch_smooth4(const study_decay4 &d, double c8, study_v4d &u,
                                              stoch_run &k, bool second) {
  u += d.c * STUDY_V4_SHIFT1(u);
  u += d.cc * STUDY_V4_SHIFT2(u);
  const double own = u[3];
  u += d.pw * k.s;
  if (second) {
    k.s = (own + d.pw[3] * k.u3) + c8 * k.s0;
  } else {
    k.s0 = k.s;
    k.u3 = own;
    k.s = u[3];
  }
}

STUDY_INLINE static inline double median3(double a, double b, double c) {
  if (a > b) std::swap(a, b);
  if (b > c) std::swap(b, c);
  return a > b ? a : b;
}

// The price a %K measures at bar i: the price, or the median of the last
// three.
STUDY_INLINE static inline double stoch_price(const price_at<0> &price, int i,
                                              const stoch_params &sp) {
  double v = price(i);
  if (sp.median && i >= 2) v = median3(price(i - 2), price(i - 1), v);
  return v;
}

#define STUDY_TARGET_INCLUDE "studies/study_stochastics.cpp"
#include "studies/study_targets.h"

int compute_stochastic_k(chart_rec *chart, StudyDef *s, int restart) {
  return STUDY_WIDTH_KERNEL(stochastic_of<false>)(chart, s, restart);
}

int compute_stochastic_d(chart_rec *chart, StudyDef *s, int restart) {
  return STUDY_WIDTH_KERNEL(stochastic_of<true>)(chart, s, restart);
}

#else
namespace STUDY_NS {

// The %D of bars j .. e - i - 1 of the block at bar i from the %K series as
// written, by the average of method M, in groups of four (ma_group).
template <int M, class X>
[[gnu::noinline]] static void stoch_d_groups(ma_run &r, int dn, const study_decay4 &decay,
                                             const X &x, int first, int i, int j, int e,
                                             float *d_out) {
  for (; j < e - i; j += 4) {
    int m = e - i - j < 4 ? e - i - j : 4;
    study_v4d d;
    ma_group<M>(r, dn, decay, x, i + j - first, m, d);
    study_store4(d_out + i + j, d, m);
  }
}

// %K (with D, series 2) and its average by the study's method over p2
// (series 1): bar by bar through the warm-up, then blocks of bars in
// groups of four, each group's %K first, then its %D from the %K series as
// written.  A block's highs and lows are taken into an array in one pass
// over the bars, its windows' extremes made there, its prices into another
// (study_prices), then read four bars at a time.  The bars before the
// groups take window_extremes (a scan on a live update).  Where the
// processor has 512-bit registers a block's bar fields, window extremes,
// %K and simple %D go eight bars to a register in a few passes over the
// block (stoch_block_512, in a file of its own) with the same operations
// lane by lane.  The %D's passes are a function for each average method
// (stoch_d_groups).
template <bool D, bool WIDE512>
static int stochastic(chart_rec *chart, StudyDef *s, int restart) {
  int count = study_bar_count(chart, s);
  stoch_params sp = stoch_setup(s);
  const int n = sp.n, first = sp.first;
  int dn = D ? study_param_int(s->p2) : 1, method = s->method;
  bool d_ok = D && dn >= 1 && method >= MA_SIMPLE && method <= MA_TRIANGULAR;
  stoch_state st;
  int start = study_start(s, restart, n, count, n >= 1, D ? 2 : 1, &st);
  if (start < 0 || start >= count) return 1;
  float *k_out = study_series(s, D ? 1 : 0), *d_out = D ? study_series(s, 0) : nullptr;
  const chart_bar *bars = chart->bars;
  const price_at<0> price{bars, sp.price_type};
  const bool is_field = sp.price_type >= PRICE_OPEN && sp.price_type <= PRICE_CLOSE;
  // the groups start past the %K's seed at n - 1, the slots it leaves
  // missing and the median's first bars; the %D's past its window's
  // filling (ma_group)
  int from = std::max(std::max(n, first), 2);
  if (d_ok) from = std::max(from, first + dn + 2);
  from = (from + 3) & ~3;
  const double f = sp.f;
  const study_decay4 k_decay(1 - f), d_decay(1 - 2.0 / (dn + 1));
  const double k_c8 = k_decay.pw[3] * k_decay.pw[3];
  auto high = [bars](int j) { return (double)bars[j].high; };
  auto low = [bars](int j) { return (double)bars[j].low; };
  window_extremes<decltype(high), decltype(low)> w(
      high, low, n, std::max(study_first4(start, from), n - 1), count);
  auto x = [k_out, first](int j) { return (double)k_out[first + j]; };
  // a block's bars and the windows' first bars before them: each bar's
  // high and negated low, then their windows' highest (study_window_max;
  // window_extremes::steps into hs and ls for windows too long for it),
  // from bar n - 1 on; prices.  The highs and lows are the bars' floats:
  // their extremes are taken as floats, eight to a 256-bit vector.  The
  // 512-bit blocks are longer: each starts its windows' pass on the bars
  // before it again (stoch_block_512), a cost per block.
  constexpr int kBlock = WIDE512 ? kStochBlock512 : 256, kMax = 256;
  const bool in_block = n <= kMax;
  alignas(64) float bhl[2 * (kBlock + kMax + 8)];
  alignas(64) double bp[kBlock + kMax + 8], hs[kBlock], ls[kBlock];
  auto step = [&](int i, stoch_state &st) STUDY_INLINE {
    if (D) d_out[i] = MISSING_VALUE;
    if (i < n - 1) {
      k_out[i] = MISSING_VALUE;
      return;
    }
    w.step(i);
    double v = stoch_price(price, i, sp);
    double raw = w.hi != w.lo ? (v - w.lo) / (w.hi - w.lo) * 100 : 50;
    // without smoothing (f = 1) the value is the raw one
    st.k.s = i == n - 1 || f == 1 ? raw : (1 - f) * st.k.s + f * raw;
    k_out[i] = i < first ? MISSING_VALUE : study_out(st.k.s);
    if (d_ok && i >= first) {
      double d = ma_step(st.r, method, dn, x, i - first);
      d_out[i] = i < dn + first || study_is_missing(d) ? MISSING_VALUE : study_out(d);
    }
  };
  // bars i .. e - 1, i a multiple of 4, e too but for the chart's last
  // group; the lanes past e see zeros
  auto block = [&](int i, int e, stoch_state &st) STUDY_INLINE {
    const int len4 = (e - i + 3) & ~3;
    float *hl = bhl + 2 * (n - 1);  // bar i's
    double *px = bp;                // bar i's price
    stoch_state r = st;
    // made in 512-bit registers: the block's highs, lows and prices
    // (wide512), the %K of its first `done` bars
    bool wide512 = false;
    int done = 0;
    [[maybe_unused]] int d_done = 0;  // the %D's, where stoch_block_512 makes it
    // (its pairs of groups are the %K's: it starts on a pair's first)
    if (WIDE512 && is_field && e - i >= 8 && in_block && !sp.median && ((i - from) & 4) == 0) {
      const int base = i - n + 1;
      wide512 = true;
      done = (e - i) & ~7;
      px = bp + (n - 1);
      // the simple %D goes with it
      const bool fuse_d = D && d_ok && method == MA_SIMPLE;
      const stoch_block_args args = {
          bars + base, e - base,        count - base, n,
          done,        sp.price_type,   bhl,          bp,
          f,           &k_decay,        &r.k,         k_out + i,
          i,           fuse_d ? dn : 0, &r.r.a,       fuse_d ? d_out + i : nullptr};
      stoch_block_512(args);
      if (fuse_d) d_done = done;
    }
    if (!wide512) {
      if (in_block) {
        const int base = i - n + 1, len = e - base;
        for (int k = 0; k < len; k++) {
          bhl[2 * k] = bars[base + k].high;
          bhl[2 * k + 1] = -bars[base + k].low;
        }
        study_window_max(bhl, 2, n, len);
      } else {
        hl = bhl;
        w.steps(i, e - i, hs, ls);
        for (int j = 0; j < e - i; j++) {
          hl[2 * j] = (float)hs[j];
          hl[2 * j + 1] = -(float)ls[j];
        }
      }
      if (sp.median) {
        // the median of each bar's price and the two before (i >= 2)
        study_prices(bars, sp.price_type, i - 2, e, bp);
        for (int j = 0; j < e - i; j++) bp[j] = median3(bp[j], bp[j + 1], bp[j + 2]);
      } else {
        study_prices(bars, sp.price_type, i, e, bp);
      }
    }
    for (int j = e - i; j < len4; j++) hl[2 * j] = hl[2 * j + 1] = 0;
    for (int j = e - i; j < len4; j++) px[j] = 0;
    // the group of four bars from j of the block, m of them the chart's
    auto group = [&](int j, int m, stoch_state &st) STUDY_INLINE {
      const study_v4d fifty = {50, 50, 50, 50};
      study_v4d v, h4, l4;
      memcpy(&v, px + j, sizeof v);
      study_window_hl4(hl + 2 * j, h4, l4);
      study_v4i moved = h4 != l4;
      study_v4d k = (v - l4) / (h4 - l4) * 100;
      k = (study_v4d)(((study_v4i)k & moved) | ((study_v4i)fifty & ~moved));
      if (f != 1) {
        k *= f;
        stoch_smooth4(k_decay, k_c8, k, st.k, ((i + j - from) & 4) != 0);
      } else {
        st.k.s = k[3];
      }
      study_store4(k_out + i + j, k, m);
      if constexpr (D) {
        if (!d_ok) study_store4_if(d_out + i + j, k, study_v4i{0, 0, 0, 0}, m);
      }
    };
    // whole groups with the state in locals, then a last one cut short;
    // the %D (but for the bars stoch_block_512 made it of) in a pass of
    // its own over the %K as written, so that its reads of the %K do
    // not wait for the stores just made
    int j = done;
    for (; j + 4 <= e - i; j += 4) group(j, 4, r);
    if (j < e - i) group(j, e - i - j, r);
    if constexpr (D) {
      if (!d_ok) {
        for (j = 0; j < done; j += 4)
          study_store4_if(d_out + i + j, study_v4d{}, study_v4i{0, 0, 0, 0}, 4);
      } else {
        j = d_done;
        if (WIDE512 && method == MA_SIMPLE && j == 0 && e - i >= 8) {
          j = (e - i) & ~7;
          stoch_d_simple_512(k_out + i, j, dn, r.r.a, d_out + i);
        }
        with_ma_method(method, [&](auto m) {
          stoch_d_groups<decltype(m)::value>(r.r, dn, d_decay, x, first, i, j, e, d_out);
        });
      }
    }
    st = r;
  };
  study_run_blocks(s, start, count, from, kBlock, st, step, block);
  return 1;
}

// The 512-bit blocks for a computation from the first bar only: a live
// update's group goes without them, whose presence costs its entry more
// than they would save it.
template <bool D>
int stochastic_of(chart_rec *chart, StudyDef *s, int restart) {
  if (STUDY_W && restart && study_has_512()) return stochastic<D, STUDY_W != 0>(chart, s, restart);
  return stochastic<D, false>(chart, s, restart);
}

}  // namespace STUDY_NS
#endif
