// Standard deviation, Bollinger bands, %B and bandwidth: the window's mean
// and population deviation of the price, and from them each study's value.
#ifndef STUDY_W
#include <cstddef>
#include <type_traits>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "studies/study_block16.h"
#include "studies/study_block_prices.h"
#include "studies/study_internal.h"

namespace {

struct dev_state {
  int32_t index;
  int32_t smoothing;  // %B: the smoothed value exists
  double ssum, ssq;   // sums of (price - shift) and its square over the
                      // window of the bar before `index` (the 4-bar
                      // groups' pass: less its oldest price)
  double shift;       // first price, keeps the squares small
  double smooth;      // %B: smoothed value
};

// What a deviation study makes of a window's price, mean and deviation.
enum dev_kind { DEV_SD, DEV_BAND, DEV_PERCENT_B, DEV_WIDTH };

// A window of n prices' squared deviations from their mean, summed and
// times n: n s2 - s1 s1 from the sums of (price - shift), s1, and of their
// squares, s2, made as (n s2 - t) - e, t the product s1 s1 rounded and e
// its rounding error, each by one fused multiply-subtract.  Where the
// prices are floats of like size the sums, e and n s2 - t are exact, and
// so is the result, however far the prices have gone from the shift: the
// mean square less the squared mean would keep only the digits that those
// two large, nearly equal terms do not share.  The deviation is then the
// root of it over n.
STUDY_INLINE inline double dev_spread(double s1, double s2, double n) {
  const double t = s1 * s1;
  return __builtin_fma(n, s2, -t) - __builtin_fma(s1, s1, -t);
}

// A study's value v of a bar from its price, mean and n times its
// deviation (the root of dev_spread), of one bar or of a group's lanes
// (%B before its smoothing); its divisor in div, 1 where there is none: a
// divisor of 0 gives no value.  (Into v: a vector returned by value would
// change the calling convention of the narrower compilations.)
template <int K, class T>
STUDY_INLINE inline void dev_value(T &v, T &div, const T &p, const T &mean, const T &sd, double kn,
                                   double inv_n) {
  div = T{} + 1;
  if constexpr (K == DEV_SD) {
    v = sd * inv_n;
  } else if constexpr (K == DEV_BAND) {
    v = mean + kn * sd;
  } else if constexpr (K == DEV_WIDTH) {
    div = mean;
    v = ((mean + kn * sd) - (mean - kn * sd)) / mean * 100;
  } else {
    T upper = mean + kn * sd, lower = mean - kn * sd;
    div = upper - lower;
    v = (p - lower) / (upper - lower) * 100;
  }
}

// A block's pass: its m prices (px[j] bar j's, with 8 zeros after the last
// bar) and those leaving the windows (q[j]: n bars before px[j] in the
// groups of eight, n - 1 in those of four), its outputs, and the bar
// records of the next block to ask for meanwhile (on long charts that
// block's fill waits on memory otherwise).
struct dev_pass {
  const double *px, *q;
  float *out;
  double shift, n, inv_n;
  double kn, width;   // k / n, times the root of dev_spread; 2 k 100 / n, the bandwidth's
  bool smoothed;      // %B smoothed
  double c, a, c100;  // its factors: c on a new %B, 1 - c on the value carried, 100 c
  const chart_bar *bars;
  int ahead, count;           // the next block's first bar, the chart's bars
  const study_decay4 *decay;  // groups of four, %B smoothed: c's powers,
  double *val, *ok;           // the block's raw values and which bars have one
};

#if defined(__x86_64__) || defined(__i386__)
// A group of the 512-bit pass: eight bars at a multiple of 8, one to a
// lane.  A group's lanes never take from the lanes after them, so that a
// group the chart cuts short gives its bars what a whole one gives.
typedef study_v8d dev_v;
typedef study_v8i dev_vi;

// v's lanes moved up by 1, 2 or 4, lanes of `in` into the lanes left.
// (Macros: a function returning a group by value would change the calling
// convention of the compilations without 512-bit registers.)
#define DEV_UP1(v, in) __builtin_shufflevector((v), (in), 8, 0, 1, 2, 3, 4, 5, 6)
#define DEV_UP2(v, in) __builtin_shufflevector((v), (in), 8, 9, 0, 1, 2, 3, 4, 5)
#define DEV_UP4(v, in) __builtin_shufflevector((v), (in), 8, 9, 10, 11, 0, 1, 2, 3)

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
// multiplications, so that a group taken with them (dev_groups) gives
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

// The smoothed values of any group (x the %B / 100): keep the bars with a
// %B; `smoothing` whether the smoothed value exists, set by the group's
// first %B; the bars without one missing; sm the smoothing carried in and
// out in every lane.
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
  sm = STUDY_V8_LANE(r, 7);
  const dev_v missing = zero + (double)MISSING_VALUE;
  r = (dev_v)(((dev_vi)r & keep) | ((dev_vi)missing & ~keep));
}

// The groups of a block's m bars (the last group cut short where m is not
// a multiple of 8): the window sums as running sums of what enters less
// what leaves, the roots and divisions, %B's smoothing and the stores in
// one pass, a group to an instruction where the processor has 512-bit
// registers.  %B smoothed: a group as one whose bars all have their %B
// (dev_decay8's factors) where they do and the smoothing has started,
// else as dev_smooth_any takes it.
//
// The pass goes in seven stages a group apart: a group's prices and the
// running sums over it; the sums carried in, the mean and the spread (dev_spread);
// the root; what the value takes from it; the division; %B's smoothing
// over the group itself; the value carried in and the store.  A group's
// whole chain is several times an iteration's work: taken in one piece,
// the processor's window would hold too few groups to keep its units
// busy.
template <int K>
[[gnu::noinline]] STUDY_512 void dev_groups(const dev_pass &a, int m, dev_state &st) {
  const dev_v zero = {};
  const double shift = a.shift, nn = a.n, inv_n = a.inv_n, kn = a.kn, width = a.width,
               c100 = a.c100;
  const double *px = a.px, *qx = a.q;
  float *out = a.out;
  const chart_bar *bars = a.bars;
  const int ahead = a.ahead, count = a.count;
  const bool smoothed = K == DEV_PERCENT_B && a.smoothed;
  const dev_decay8 z(a.a);
  // the sums and the smoothing carried in, in every lane
  dev_v c1 = zero + st.ssum, c2 = zero + st.ssq, sm = zero + st.smooth;
  int smoothing = st.smoothing;
  // what goes from stage to stage: the price (p1, p2, p3) and the running
  // sums over the group (e1, e2); the mean less the shift (md, md3) and
  // the spread (var); its root, n times the deviation (sd); a dividend and a divisor (the value
  // itself in num where there is no division); the value (%B smoothed:
  // the %B / 100) and the band's width (w4, w5); the value before the
  // smoothing carried in as though every bar had its %B (u5), and whether
  // they all have it (all5)
  dev_v p1 = zero, e1 = zero, e2 = zero, p2 = zero, md = zero, var = zero, sd = zero, md3 = zero,
        p3 = zero, num = zero, den = zero, r4 = zero, w4 = zero, r5 = zero, w5 = zero, u5 = zero;
  bool all5 = false;
  auto sums = [&](int j) STUDY_INLINE STUDY_512 {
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
  auto carry = [&]() STUDY_INLINE STUDY_512 {
    dev_v s1 = e1 + c1, s2 = e2 + c2;
    c1 = STUDY_V8_LANE(s1, 7);
    c2 = STUDY_V8_LANE(s2, 7);
    p2 = p1;
    md = s1 * inv_n;
    // dev_spread, each fused operation one instruction
    const __m512d t = _mm512_mul_pd((__m512d)s1, (__m512d)s1);
    var = (dev_v)_mm512_sub_pd(_mm512_fmsub_pd(_mm512_set1_pd(nn), (__m512d)s2, t),
                               _mm512_fmsub_pd((__m512d)s1, (__m512d)s1, t));
  };
  auto root = [&]() STUDY_INLINE STUDY_512 {
    for (int l = 0; l < 8; l++) sd[l] = std::sqrt(var[l]);
    sd = (dev_v)((dev_vi)sd & (dev_vi)(var > zero));
    md3 = md;
    p3 = p2;
  };
  auto band = [&]() STUDY_INLINE STUDY_512 {
    const dev_v &md = md3, &p2 = p3;
    if constexpr (K == DEV_SD) {
      num = sd * inv_n;
    } else if constexpr (K == DEV_BAND) {
      num = (md + shift) + kn * sd;
    } else if constexpr (K == DEV_WIDTH) {
      // the band's width, 2 k sd, over the mean (a mean of 0 gives no
      // finite value: missing)
      num = sd * width;
      den = md + shift;
    } else {
      dev_v mean = md + shift, ks = kn * sd, upper = mean + ks, lower = mean - ks;
      num = p2 - lower;
      den = upper - lower;
    }
  };
  auto value = [&]() STUDY_INLINE STUDY_512 {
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
  auto own = [&](int mm) STUDY_INLINE STUDY_512 {
    r5 = r4;
    w5 = w4;
    if constexpr (K == DEV_PERCENT_B) {
      if (smoothed) {
        // (a band of width 0 gives no %B; NaN keeps its bar)
        const __mmask8 has = _mm512_cmp_pd_mask((__m512d)w4, (__m512d)zero, _CMP_NEQ_UQ);
        all5 = (__mmask8)(has | 0xff << mm) == 0xff;
        u5 = r4 * c100;
        u5 += z.step[0] * DEV_UP1(u5, zero);
        u5 += z.step[1] * DEV_UP2(u5, zero);
        u5 += z.step[2] * DEV_UP4(u5, zero);
      }
    }
  };
  auto finish = [&](int j, int mm) STUDY_INLINE STUDY_512 {
    dev_v r = r5;
    if constexpr (K == DEV_PERCENT_B) {
      if (smoothed) {
        if (smoothing && all5) {
          r = u5 + z.step[3] * sm;
          sm = STUDY_V8_LANE(r, 7);
        } else {
          dev_smooth_any(r, r5, (dev_vi)(w5 != zero), a.a, c100, sm, smoothing);
        }
      }
    }
    if (mm == 8)
      study_store8(out + j, r);
    else
      study_store8_part(out + j, r, mm);
  };
  // step t: each stage on its group, t - 6 .. t (those of them that are
  // on the block); `whole`: all seven, of whole groups
  const int groups = (m + 7) / 8;
  auto tick = [&](int t, bool whole) STUDY_INLINE STUDY_512 {
    auto on = [&](int g) STUDY_INLINE STUDY_512 { return whole || (g >= 0 && g < groups); };
    auto bars_of = [&](int g)
                       STUDY_INLINE STUDY_512 { return whole || m - 8 * g >= 8 ? 8 : m - 8 * g; };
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
  st.ssum = c1[0];
  st.ssq = c2[0];
  st.smooth = sm[0];
  st.smoothing = smoothing;
}
#endif

}  // namespace

#define STUDY_TARGET_INCLUDE "studies/study_deviation.cpp"
#include "studies/study_targets.h"

// The kernels of kind K by register width and price kind.
template <int K>
static int compute_deviation(chart_rec *chart, StudyDef *s, int restart) {
  static const study_kernel_fn k[2][STUDY_PRICE_KINDS] = STUDY_PRICE_TABLE(deviation, K);
  return study_kernel(k, s)(chart, s, restart);
}

int compute_std_dev(chart_rec *chart, StudyDef *s, int restart) {
  return compute_deviation<DEV_SD>(chart, s, restart);
}

int compute_bollinger(chart_rec *chart, StudyDef *s, int restart) {
  return compute_deviation<DEV_BAND>(chart, s, restart);
}

int compute_percent_b(chart_rec *chart, StudyDef *s, int restart) {
  return compute_deviation<DEV_PERCENT_B>(chart, s, restart);
}

int compute_bandwidth(chart_rec *chart, StudyDef *s, int restart) {
  return compute_deviation<DEV_WIDTH>(chart, s, restart);
}

#else
namespace STUDY_NS {

// The narrower registers' pass, four bars to a group (a group of eight
// would go lane by lane through memory there): bars 0 .. to - 1 of a
// block (the last group cut short where to is not a multiple of 4), the
// window sums less the price leaving next as running sums over each group,
// the roots and divisions and the stores in one pass, so that a bar's sums
// and value never go through memory between passes (%B's smoothing, a
// chain from group to group, goes after it, a pass of its own).  A
// computation takes this pass or dev_groups from its first bar on (the
// registers at hand do not change under it); the two differ by a few
// units in the last place of a double.
template <int K>
[[gnu::noinline]] static void dev4_groups(const dev_pass &a, int to, dev_state &st) {
  typedef study_v4d V;
  typedef study_v4i VI;
  const V zero = {}, missing = zero + (double)MISSING_VALUE;
  const double shift = a.shift, nn = a.n, inv_n = a.inv_n, kn = a.kn;
  const double *px = a.px, *qx = a.q;
  float *out = a.out;
  const bool smoothed = K == DEV_PERCENT_B && a.smoothed;
  // the sums carried in, in every lane (the chain from group to group is
  // one addition, not an addition and a lane taken out)
  study_v4d c1 = zero + st.ssum, c2 = zero + st.ssq;
  for (int j = 0; j < to; j += 4) {
    study_prefetch_bars(a.bars, a.ahead + j, 4, a.count);
    V p, q;
    memcpy(&p, px + j, sizeof p);
    memcpy(&q, qx + j, sizeof q);
    V d = p - shift, dq = q - shift;
    // the sums hold the window less its oldest price between bars: after
    // each bar, the running sums of what entered less what left
    V a1 = d - dq, a2 = d * d - dq * dq;
    study_prefix4(a1);
    study_prefix4(a2);
    V s1 = (a1 + c1) + dq, s2 = (a2 + c2) + dq * dq;
    c1 += __builtin_shufflevector(a1, a1, 3, 3, 3, 3);
    c2 += __builtin_shufflevector(a2, a2, 3, 3, 3, 3);
    // the window's mean and deviation, and from them the value
    V md = s1 * inv_n, mean = md + shift;
    V var, sd;
#if STUDY_W && (defined(__x86_64__) || defined(__i386__))
    // (each fused operation one instruction)
    const __m256d t = _mm256_mul_pd((__m256d)s1, (__m256d)s1);
    var = (V)_mm256_sub_pd(_mm256_fmsub_pd(_mm256_set1_pd(nn), (__m256d)s2, t),
                           _mm256_fmsub_pd((__m256d)s1, (__m256d)s1, t));
#else
    for (int l = 0; l < 4; l++) var[l] = dev_spread(s1[l], s2[l], nn);
#endif
    for (int l = 0; l < 4; l++) sd[l] = std::sqrt(var[l]);
    sd = (V)((VI)sd & (VI)(var > zero));
    V r, div;
    dev_value<K>(r, div, p, mean, sd, kn, inv_n);
    VI keep = (VI)(div != zero);
    r = (V)(((VI)r & keep) | ((VI)missing & ~keep));
    int mm = to - j < 4 ? to - j : 4;
    if (smoothed) {
      memcpy(a.val + j, &r, sizeof r);
      memcpy(a.ok + j, &keep, sizeof keep);
      continue;
    }
    study_store4(out + j, r, mm);
  }
  st.ssum = c1[0];
  st.ssq = c2[0];
  if (smoothed) {
    // the smoothing a pass of its own: its chain from group to group would
    // hold back the roots and divisions of the groups after it; sm holds
    // the smoothed value in every lane (the chain from group to group is
    // a multiplication and an addition)
    const study_decay4 &z = *a.decay;
    const V one = zero + 1, pw3 = zero + z.pw[3];
    V sm = zero + st.smooth;
    int smoothing = st.smoothing;
    for (int j = 0; j < to; j += 4) {
      const int mm = to - j < 4 ? to - j : 4;
      V b;
      VI ok;
      memcpy(&b, a.val + j, sizeof b);
      memcpy(&ok, a.ok + j, sizeof ok);
      if (mm == 4 && smoothing && (ok[0] & ok[1] & ok[2] & ok[3])) {
        // a whole group whose bars all have their %B: the plain recurrence
        // (the same values as the general case with all factors 1 - c)
        b *= a.c;
        b += z.c * STUDY_V4_SHIFT1(b);
        b += z.cc * STUDY_V4_SHIFT2(b);
        const V next = __builtin_shufflevector(b, b, 3, 3, 3, 3) + pw3 * sm;
        b += z.pw * sm;
        sm = next;
        study_store4(out + j, b, 4);
        continue;
      }
      // a bar without a %B keeps the smoothing (factor 1, input 0); the
      // first %B of all starts it (factor 0)
      double smooth = sm[0];
      V f = (V)(((VI)(one - a.c) & ok) | ((VI)one & ~ok)), raw = b;
      b = (V)((VI)(b * a.c) & ok);
      for (int l = 0; !smoothing && l < mm; l++)
        if (ok[l]) {
          f[l] = 0;
          b[l] = raw[l];
          smoothing = 1;
        }
      study_vary4(f, b, smooth);
      sm = zero + smooth;
      study_store4_if(out + j, b, ok, mm);
    }
    st.smooth = sm[0];
    st.smoothing = smoothing;
  }
}

// Window mean and population deviation of the price, and from them by
// kind: the deviation; mean + k sd; %B, smoothed over p1 when p1 is above
// 1; the bandwidth.  Bar by bar through the warm-up, then blocks: the
// block's prices taken from the bar records once (block_prices), then one
// pass over its groups: of eight (dev_groups) where the processor has
// 512-bit registers, of four (dev4_groups) in the narrower ones.
template <class X, int K>
static int deviation(chart_rec *chart, StudyDef *s, int restart) {
  // k, and %B's smoothing p1
  const double k = K == DEV_BAND ? s->p2
                   : K == DEV_SD ? 0
                                 : std::fabs(s->p2),
               p1 = K == DEV_PERCENT_B ? s->p1 : 0;
  int count = study_bar_count(chart, s);
  int n = study_period(s);
  dev_state st;
  int start = study_start(s, restart, n, count, n >= 2, 1, &st);
  if (start < 0) return 1;
  float *out = study_series(s, 0);
  const chart_bar *bars = chart->bars;
  const double inv_n = 1.0 / n, kn = k * inv_n, c = 2.0 / (p1 + 1);
  const bool smoothed = K == DEV_PERCENT_B && p1 > 1;
  // the value of one bar from its window's sums (the window full)
  auto window_value = [&](double p, dev_state &st) STUDY_INLINE -> float {
    double mean = st.shift + st.ssum * inv_n, var = dev_spread(st.ssum, st.ssq, n), v, div;
    dev_value<K>(v, div, p, mean, var > 0 ? std::sqrt(var) : 0, kn, inv_n);
    if (!(div != 0)) return MISSING_VALUE;
    if (!smoothed) return study_out(v);
    // %B smoothed from its first value on
    st.smooth = st.smoothing ? c * v + (1 - c) * st.smooth : v;
    st.smoothing = 1;
    return study_out(st.smooth);
  };
  const X price{bars, s->price_type};
  // %B smoothed, groups of four: the powers of 1 - c; a block's raw values
  // and which bars have one (apart by other than a multiple of 4 KB, which
  // would make every load of one seem to wait for the stores to the other)
  const study_decay4 decay(1 - c);
  constexpr int stride = STUDY_PRICE_BLOCK + 24;
  alignas(64) double bval[2 * stride];
  double *bok = bval + stride;
  // A run in groups of G bars: of eight (dev_groups, the window sums
  // whole between bars, a block's prices with those of the n bars before
  // it, the prices leaving the windows) where the processor has 512-bit
  // registers, else of four (dev4_groups, the sums less the price leaving
  // next, the n - 1 bars before).
  auto run = [&](auto g) STUDY_INLINE {
    constexpr int G = decltype(g)::value;
    const int lag = G == 8 ? n : n - 1;
    block_prices prices(lag, count);
    auto step = [&](int i, dev_state &st) STUDY_INLINE {
      double p = price(i);
      if (i == 0) st.shift = p;
      double d = p - st.shift;
      // the price leaving the window is read before the sums take this one
      double dq = i >= lag ? price(i - lag) - st.shift : 0.0;
      st.ssum += G == 8 ? d - dq : d;
      st.ssq += G == 8 ? d * d - dq * dq : d * d;
      out[i] = i < n - 1 ? MISSING_VALUE : window_value(p, st);
      if (G == 4) {
        st.ssum -= dq;
        st.ssq -= dq * dq;
      }
    };
    // bars i .. e - 1, i a multiple of G, e too but for the chart's last
    // group; the groups' windows are full and the shift is known (past the
    // chart's last bar, prices 0 and prices leaving windows that may not
    // be: that group's carried sums are not used)
    auto block = [&](int i, int e, dev_state &st) STUDY_INLINE {
      prices.fill(price, i, e, {0, lag}, G == 8);
      const dev_pass a = {prices.w + lag, prices.w, out + i, st.shift, (double)n, inv_n, kn,
                          2 * k * 100 * inv_n, smoothed, c, 1 - c, 100 * c, bars, e, count,
                          &decay, bval, bok};
#if defined(__x86_64__) || defined(__i386__)
      if constexpr (G == 8) {
        dev_groups<K>(a, e - i, st);
        return;
      }
#endif
      dev4_groups<K>(a, e - i, st);
    };
    // the bars before `from` one at a time, then blocks
    study_run_groups<G>(s, start, count, (n + G - 1) & ~(G - 1), STUDY_PRICE_BLOCK, st, step, block);
  };
  if (STUDY_W && study_has_512())
    run(std::integral_constant<int, 8>());
  else
    run(std::integral_constant<int, 4>());
  return 1;
}

}  // namespace STUDY_NS
#endif
