// Standard deviation, Bollinger bands, %B and bandwidth: the window's mean
// and population deviation of the price, and from them each study's value.
#include <cstddef>
#include <vector>

#include "studies/study_block16.h"
#include "studies/study_block_prices.h"
#include "studies/study_internal.h"

namespace {

struct dev_state {
  int32_t index;
  int32_t smoothing;  // %B: the smoothed value exists
  double ssum, ssq;   // sums of (price - shift) and its square over the
                      // window of the bar before `index`
  double shift;       // first price, keeps the squares small
  double smooth;      // %B: smoothed value
};

// What a deviation study makes of a window's price, mean and deviation.
enum dev_kind { DEV_SD, DEV_BAND, DEV_PERCENT_B, DEV_WIDTH };

// A group: eight bars at a multiple of 8, one to a lane.  Every
// compilation takes the groups with the same operations lane by lane (the
// 512-bit one in one register, the others in two or four), so that every
// width gives the same values, and a group's lanes never take from the
// lanes after them, so that a group the chart cuts short gives its bars
// what a whole one gives.
typedef study_v8d dev_v;
typedef study_v8i dev_vi;
typedef float dev_v8f __attribute__((vector_size(32)));
typedef int dev_v8si __attribute__((vector_size(32)));
typedef float dev_v8f_at __attribute__((vector_size(32), aligned(4)));

// v's lanes moved up by 1, 2 or 4, lanes of `in` into the lanes left; and
// lane 7 in every lane, what a group carries to the next.  (Macros: a
// function returning a group by value would change the calling
// convention of the compilations without 512-bit registers.)
#define DEV_UP1(v, in) __builtin_shufflevector((v), (in), 8, 0, 1, 2, 3, 4, 5, 6)
#define DEV_UP2(v, in) __builtin_shufflevector((v), (in), 8, 9, 0, 1, 2, 3, 4, 5)
#define DEV_UP4(v, in) __builtin_shufflevector((v), (in), 8, 9, 10, 11, 0, 1, 2, 3)
#define DEV_LAST(v) __builtin_shufflevector((v), (v), 7, 7, 7, 7, 7, 7, 7, 7)

// Running sums over a group: d_i becomes d_0 + .. + d_i (three doubling
// steps).
STUDY_INLINE inline void dev_prefix8(dev_v &d) {
  const dev_v zero = {};
  d += DEV_UP1(d, zero);
  d += DEV_UP2(d, zero);
  d += DEV_UP4(d, zero);
}

// %B's smoothing s_j = f_j s_{j-1} + u_j over a group, f_j the factor 1 - c
// on a new %B (u_j = c %B), 1 where a bar has none (u_j = 0) and 0 on the
// first %B of all (u_j the %B itself): the group's own part in three
// doubling steps, u += f (u moved up 2^k) with f multiplied along by itself
// moved up (ones in), then the value carried in times f.  step[k] holds
// the factors of step k where every bar has its %B, made by those same
// multiplications, so that a group taken with them (dev_smooth_all) gives
// what the general one (dev_smooth_any) gives.
struct dev_decay8 {
  dev_v step[4];
  explicit dev_decay8(double a) {
    const dev_v one = dev_v{} + 1;
    step[0] = dev_v{} + a;
    step[1] = step[0] * DEV_UP1(step[0], one);
    step[2] = step[1] * DEV_UP2(step[1], one);
    step[3] = step[2] * DEV_UP4(step[2], one);
  }
};

// The smoothed values of a group whose bars all have their %B (x the
// %B / 100, c100 the factor on it), the smoothing carried in and out in
// every lane of sm: the group's own part (dev_smooth_own), then the value
// carried in (dev_smooth_carry).
STUDY_INLINE inline void dev_smooth_own(dev_v &u, const dev_v &x, double c100,
                                        const dev_decay8 &z) {
  const dev_v zero = {};
  u = x * c100;
  u += z.step[0] * DEV_UP1(u, zero);
  u += z.step[1] * DEV_UP2(u, zero);
  u += z.step[2] * DEV_UP4(u, zero);
}

STUDY_INLINE inline void dev_smooth_carry(dev_v &r, const dev_v &u, const dev_decay8 &z,
                                          dev_v &sm) {
  r = u + z.step[3] * sm;
  sm = DEV_LAST(r);
}

STUDY_INLINE inline void dev_smooth_all(dev_v &r, const dev_v &x, double c100,
                                        const dev_decay8 &z, dev_v &sm) {
  dev_v u;
  dev_smooth_own(u, x, c100, z);
  dev_smooth_carry(r, u, z, sm);
}

// The same for any group: keep the bars with a %B; `smoothing` whether
// the smoothed value exists, set by the group's first %B; the bars without
// one missing.
STUDY_INLINE inline void dev_smooth_any(dev_v &r, const dev_v &x, const dev_vi &keep, double a,
                                        double c100, dev_v &sm, int &smoothing) {
  const dev_v zero = {}, one = zero + 1;
  dev_v f, u;
  for (int l = 0; l < 8; l++) {
    if (!keep[l]) {
      f[l] = 1;
      u[l] = 0;
    } else if (!smoothing) {
      f[l] = 0;
      u[l] = x[l] * 100;
      smoothing = 1;
    } else {
      f[l] = a;
      u[l] = x[l] * c100;
    }
  }
  u += f * DEV_UP1(u, zero);
  f *= DEV_UP1(f, one);
  u += f * DEV_UP2(u, zero);
  f *= DEV_UP2(f, one);
  u += f * DEV_UP4(u, zero);
  f *= DEV_UP4(f, one);
  r = u + f * sm;
  sm = DEV_LAST(r);
  const dev_v missing = zero + (double)MISSING_VALUE;
  r = (dev_v)(((dev_vi)r & keep) | ((dev_vi)missing & ~keep));
}

// study_out of a group's lanes into out[0 .. 7].
STUDY_INLINE inline void dev_store(float *out, const dev_v &v) {
  dev_v8f f = __builtin_convertvector(v, dev_v8f);
  const dev_v8si exp = dev_v8si{} + 0x7f800000;
  const dev_v8f missing = dev_v8f{} + MISSING_VALUE;
  dev_v8si finite = ((dev_v8si)f & exp) != exp;
  f = (dev_v8f)(((dev_v8si)f & finite) | ((dev_v8si)missing & ~finite));
  *(dev_v8f_at *)out = f;
}

// The same into out[0 .. m - 1] (m < 8).
STUDY_INLINE inline void dev_store_part(float *out, const dev_v &v, int m) {
  float f[8];
  dev_store(f, v);
  for (int l = 0; l < m; l++) out[l] = f[l];
}

// A block's pass: its m prices (px[j] bar j's, with 8 zeros after the last
// bar) and those n bars before them (q[j], leaving the window at bar j),
// its outputs, and the bar records of the next block to ask for meanwhile
// (on long charts that block's fill waits on memory otherwise).
struct dev_pass {
  const double *px, *q;
  float *out;
  double shift, inv_n, k, width;  // width: 2 k 100, the bandwidth's factor
  bool smoothed;                  // %B smoothed
  double a, c100;                 // its factors: 1 - c on the value carried, 100 c on a new %B
  const chart_bar *bars;
  int ahead, count;  // the next block's first bar, the chart's bars
};

// What goes from group to group: the window sums of the bar before the
// group and %B's smoothing.
struct dev_carry {
  double ssum, ssq, smooth;
  int smoothing;
};

// The groups of a block's m bars (the last group cut short where m is not
// a multiple of 8): the window sums as running sums of what enters less
// what leaves, the roots and divisions, %B's smoothing and the stores in
// one pass.  ANY: %B's groups each as dev_smooth_any takes it; otherwise
// every group as dev_smooth_all, the smoothing having started: returns
// false when a bar had no %B (a band of width 0), the block's values then
// to be made again with ANY.
//
// The pass goes in seven stages a group apart: a group's prices and the
// running sums over it; the sums carried in, the mean and the variance;
// the root; what the value takes from it; the division; %B's smoothing
// over the group itself; the value carried in and the store.  A group's
// whole chain is several times an iteration's work: taken in one piece,
// the processor's window would hold too few groups to keep its units
// busy.
template <int K, bool ANY>
STUDY_INLINE inline bool dev_groups(const dev_pass &a, int m, dev_carry &cr) {
  const dev_v zero = {};
  const double shift = a.shift, inv_n = a.inv_n, k = a.k, width = a.width, c100 = a.c100;
  const double *px = a.px, *qx = a.q;
  float *out = a.out;
  const chart_bar *bars = a.bars;
  const int ahead = a.ahead, count = a.count;
  const bool smoothed = K == DEV_PERCENT_B && a.smoothed;
  const dev_decay8 z(a.a);
  // the sums and the smoothing carried in, in every lane
  dev_v c1 = zero + cr.ssum, c2 = zero + cr.ssq, sm = zero + cr.smooth;
  int smoothing = cr.smoothing;
  // the least band width of the groups taken as dev_smooth_all
  dev_v wmin = zero + HUGE_VAL;
  // what goes from stage to stage: the price (p1, p2, p3) and the running
  // sums over the group (e1, e2); the mean less the shift (md, md3) and
  // the variance; the deviation; a dividend and a divisor (the value
  // itself in num where there is no division); the value (%B smoothed:
  // the %B / 100) and the band's width (w4, w5); the value before the
  // smoothing carried in
  dev_v p1 = zero, e1 = zero, e2 = zero, p2 = zero, md = zero, var = zero, sd = zero, md3 = zero,
        p3 = zero, num = zero, den = zero, r4 = zero, w4 = zero, r5 = zero, w5 = zero;
  auto sums = [&](int j) STUDY_INLINE {
    study_prefetch_bars(bars, ahead + j, 8, count);
    dev_v q;
    memcpy(&p1, px + j, sizeof p1);
    memcpy(&q, qx + j, sizeof q);
    dev_v d = p1 - shift, dq = q - shift;
    e1 = d - dq;
    e2 = e1 * (d + dq);
    dev_prefix8(e1);
    dev_prefix8(e2);
  };
  auto carry = [&]() STUDY_INLINE {
    dev_v s1 = e1 + c1, s2 = e2 + c2;
    c1 = DEV_LAST(s1);
    c2 = DEV_LAST(s2);
    p2 = p1;
    md = s1 * inv_n;
    var = s2 * inv_n - md * md;
  };
  auto root = [&]() STUDY_INLINE {
    for (int l = 0; l < 8; l++) sd[l] = std::sqrt(var[l]);
    sd = (dev_v)((dev_vi)sd & (dev_vi)(var > zero));
    md3 = md;
    p3 = p2;
  };
  auto band = [&]() STUDY_INLINE {
    const dev_v &md = md3, &p2 = p3;
    if constexpr (K == DEV_SD) {
      num = sd;
    } else if constexpr (K == DEV_BAND) {
      num = (md + shift) + k * sd;
    } else if constexpr (K == DEV_WIDTH) {
      // the band's width, 2 k sd, over the mean (a mean of 0 gives no
      // finite value: missing)
      num = sd * width;
      den = md + shift;
    } else {
      dev_v mean = md + shift, ks = k * sd, upper = mean + ks, lower = mean - ks;
      num = p2 - lower;
      den = upper - lower;
    }
  };
  auto value = [&]() STUDY_INLINE {
    if constexpr (K == DEV_SD || K == DEV_BAND) {
      r4 = num;
    } else {
      r4 = num / den;
      w4 = den;
      // %B unsmoothed: a band of width 0 gives no finite value: missing
      if (K == DEV_PERCENT_B && !smoothed) r4 *= 100;
    }
  };
  // (mm of the group's bars on the chart)
  auto own = [&](int mm) STUDY_INLINE {
    r5 = r4;
    w5 = w4;
    if constexpr (K == DEV_PERCENT_B && !ANY) {
      if (smoothed) {
        // (w is never below 0; NaN leaves wmin as it is, as it keeps
        // its bar)
        dev_v w = w4;
        if (mm < 8) {
          // (the lanes past the chart by a comparison, not lane by lane
          // through memory)
          const dev_vi lane = {0, 1, 2, 3, 4, 5, 6, 7};
          w = lane < mm ? w : zero + HUGE_VAL;
        }
        wmin = w < wmin ? w : wmin;
        dev_smooth_own(r5, r4, c100, z);
      }
    }
  };
  auto finish = [&](int j, int mm) STUDY_INLINE {
    dev_v r = r5;
    if constexpr (K == DEV_PERCENT_B) {
      if (smoothed) {
        if constexpr (ANY) {
          dev_vi keep = (dev_vi)(w5 != zero);
          long long every = smoothing ? -1 : 0;
          for (int l = 0; l < mm; l++) every &= keep[l];
          if (every)
            dev_smooth_all(r, r5, c100, z, sm);
          else
            dev_smooth_any(r, r5, keep, a.a, c100, sm, smoothing);
        } else {
          dev_smooth_carry(r, r5, z, sm);
        }
      }
    }
    if (mm == 8)
      dev_store(out + j, r);
    else
      dev_store_part(out + j, r, mm);
  };
  // step t: each stage on its group, t - 6 .. t (those of them that are
  // on the block); `whole`: all seven, of whole groups
  const int groups = (m + 7) / 8;
  auto tick = [&](int t, bool whole) STUDY_INLINE {
    auto on = [&](int g) STUDY_INLINE { return whole || (g >= 0 && g < groups); };
    auto bars_of = [&](int g) STUDY_INLINE { return whole || m - 8 * g >= 8 ? 8 : m - 8 * g; };
    if (on(t - 6)) finish(8 * (t - 6), bars_of(t - 6));
    if (on(t - 5)) own(bars_of(t - 5));
    if (on(t - 4)) value();
    if (on(t - 3)) band();
    if (on(t - 2)) root();
    if (on(t - 1)) carry();
    if (on(t)) sums(8 * t);
  };
  if (groups == 1) {
    // a live update's group: the stages one after another
    sums(0);
    carry();
    root();
    band();
    value();
    own(m);
    finish(0, m);
  } else {
    int t = 0;
    for (; t < 6; t++) tick(t, false);
    for (; t < groups; t++) tick(t, true);
    for (; t < groups + 6; t++) tick(t, false);
  }
  cr.ssum = c1[0];
  cr.ssq = c2[0];
  cr.smooth = sm[0];
  cr.smoothing = smoothing;
  if constexpr (!ANY) {
    for (int l = 0; l < 8; l++)
      if (!(wmin[l] != 0)) return false;
  }
  return true;
}

// A block's groups: %B smoothed, once it has started, first as though
// every bar had its %B, again bar by bar where one had none.
template <int K>
STUDY_INLINE inline void dev_block(const dev_pass &a, int m, dev_carry &cr) {
  if (K == DEV_PERCENT_B && a.smoothed) {
    // (a block of one group, a live update's, takes the general pass at
    // once: its check of the bars costs less than the least width's)
    dev_carry in = cr;
    if (m <= 8 || !cr.smoothing || !dev_groups<K, false>(a, m, cr)) {
      cr = in;
      dev_groups<K, true>(a, m, cr);
    }
    return;
  }
  dev_groups<K, false>(a, m, cr);
}

#if defined(__x86_64__) || defined(__i386__)
// A group to an instruction where the processor has 512-bit registers.
template <int K>
[[gnu::noinline]] STUDY_512 void dev_block_512(const dev_pass &a, int m, dev_carry &cr) {
  dev_block<K>(a, m, cr);
}
#endif

template <int K>
[[gnu::noinline]] STUDY_WIDE void dev_block_wide(const dev_pass &a, int m, dev_carry &cr) {
  dev_block<K>(a, m, cr);
}

template <int K>
[[gnu::noinline]] void dev_block_plain(const dev_pass &a, int m, dev_carry &cr) {
  dev_block<K>(a, m, cr);
}

// study_run_blocks with groups of eight: the bars before `from` (a
// multiple of 8) one at a time with step(i, st), then block(i, e, st) over
// bars i .. e - 1 (i a multiple of 8, e - i at most len, e a multiple of 8
// but for the chart's last group) up to the group that holds the last bar,
// the state saved, and that group by itself.
template <class S, class Step, class Block>
STUDY_INLINE inline void dev_run_blocks(StudyDef *s, int start, int count, int from, int len,
                                        S &st, Step &step, Block &block) {
  S run = st;
  int i = study_steps_to(s, start >= from ? start & ~7 : start, from, count, run, step);
  if (i < count) {
    const int last = (count - 1) & ~7;
    for (int e; i < last; i = e) {
      e = last - i > len ? i + len : last;
      block(i, e, run);
    }
    // (the index stored by itself after the state: a copy of the state
    // just after a store to its index would wait for that store)
    const int32_t index = count - 1;
    study_save_state(s, run);
    memcpy(s->work + offsetof(S, index), &index, sizeof index);
    run.index = index;
    block(last, count, run);
  }
  st = run;
}

}  // namespace

// Window mean and population deviation of the price, and from them by
// kind: the deviation; mean + k sd; %B, smoothed over p1 when p1 is above
// 1; the bandwidth.  Bar by bar through the warm-up, then blocks: the
// block's prices taken from the bar records once (block_prices), then one
// pass over its groups of eight (dev_groups) in the widest registers at
// hand.  W: the kernel's compilation (study_record.h).
template <int W, int K>
STUDY_INLINE static inline int deviation(chart_rec *chart, StudyDef *s, int restart, double k,
                                         double p1) {
  int count = study_bar_count(chart, s);
  int n = study_period(s);
  dev_state st;
  int start = study_start(s, restart, n, count, n >= 2, 1, &st);
  if (start < 0) return 1;
  float *out = study_series(s, 0);
  const chart_bar *bars = chart->bars;
  const double inv_n = 1.0 / n, c = 2.0 / (p1 + 1);
  const bool smoothed = K == DEV_PERCENT_B && p1 > 1;
  // the value of one bar from its price, mean and deviation
  auto value = [&](double p, double mean, double sd, dev_state &st) STUDY_INLINE -> float {
    if constexpr (K == DEV_SD) {
      return study_out(sd);
    } else if constexpr (K == DEV_BAND) {
      return study_out(mean + k * sd);
    } else if constexpr (K == DEV_WIDTH) {
      if (mean == 0) return MISSING_VALUE;
      return study_out(((mean + k * sd) - (mean - k * sd)) / mean * 100);
    } else {
      double upper = mean + k * sd, lower = mean - k * sd;
      if (!(upper - lower != 0)) return MISSING_VALUE;
      double b = (p - lower) / (upper - lower) * 100;
      if (!smoothed) return study_out(b);
      if (!st.smoothing) {
        st.smooth = b;
        st.smoothing = 1;
      } else {
        st.smooth = c * b + (1 - c) * st.smooth;
      }
      return study_out(st.smooth);
    }
  };
  // a block's prices with those of the n bars before it (the prices
  // leaving the windows)
  block_prices prices(n, count);
  with_price_type(bars, s->price_type, [&](auto price) STUDY_INLINE {
    auto step = [&](int i, dev_state &st) STUDY_INLINE {
      double p = price(i);
      if (i == 0) st.shift = p;
      double d = p - st.shift;
      double dq = i >= n ? price(i - n) - st.shift : 0.0;
      st.ssum += d - dq;
      st.ssq += d * d - dq * dq;
      if (i < n - 1) {
        out[i] = MISSING_VALUE;
        return;
      }
      double md = st.ssum * inv_n, mean = st.shift + md;
      double var = st.ssq * inv_n - md * md;
      double sd = var > 0 ? std::sqrt(var) : 0;
      out[i] = value(p, mean, sd, st);
    };
    // bars i .. e - 1, i a multiple of 8, e too but for the chart's last
    // group; the windows are full and the shift is known (past the
    // chart's last bar, prices 0: those lanes' values and the sums they
    // carry are not used)
    auto block = [&](int i, int e, dev_state &st) STUDY_INLINE {
      int m = e - i;
      prices.fill(price, i, e, {0, n}, W && study_has_512());
      dev_pass a = {prices.w + n, prices.w, out + i, st.shift, inv_n, k,    2 * k * 100,
                    smoothed,     1 - c,    100 * c, bars,     e,        count};
      dev_carry cr = {st.ssum, st.ssq, st.smooth, st.smoothing};
#if defined(__x86_64__) || defined(__i386__)
      if (W && study_has_512())
        dev_block_512<K>(a, m, cr);
      else
#endif
          if (W)
        dev_block_wide<K>(a, m, cr);
      else
        dev_block_plain<K>(a, m, cr);
      st.ssum = cr.ssum;
      st.ssq = cr.ssq;
      st.smooth = cr.smooth;
      st.smoothing = cr.smoothing;
    };
    // the bars before `from` one at a time, then blocks
    dev_run_blocks(s, start, count, (n + 7) & ~7, STUDY_PRICE_BLOCK, st, step, block);
  });
  return 1;
}

template <int W>
STUDY_INLINE static inline int deviation_kind(chart_rec *chart, StudyDef *s, int restart, int kind,
                                              double k, double p1) {
  switch (kind) {
    case DEV_SD:
      return deviation<W, DEV_SD>(chart, s, restart, k, p1);
    case DEV_BAND:
      return deviation<W, DEV_BAND>(chart, s, restart, k, p1);
    case DEV_PERCENT_B:
      return deviation<W, DEV_PERCENT_B>(chart, s, restart, k, p1);
    default:
      return deviation<W, DEV_WIDTH>(chart, s, restart, k, p1);
  }
}

STUDY_TWO_WAYS(deviation_kind,
               (chart_rec * chart, StudyDef *s, int restart, int kind, double k, double p1),
               (chart, s, restart, kind, k, p1))

int compute_std_dev(chart_rec *chart, StudyDef *s, int restart) {
  return deviation_kind_either(chart, s, restart, DEV_SD, 0, 0);
}

int compute_bollinger(chart_rec *chart, StudyDef *s, int restart) {
  return deviation_kind_either(chart, s, restart, DEV_BAND, s->p2, 0);
}

int compute_percent_b(chart_rec *chart, StudyDef *s, int restart) {
  return deviation_kind_either(chart, s, restart, DEV_PERCENT_B, std::fabs(s->p2), s->p1);
}

int compute_bandwidth(chart_rec *chart, StudyDef *s, int restart) {
  return deviation_kind_either(chart, s, restart, DEV_WIDTH, std::fabs(s->p2), 0);
}
