// Standard deviation, Bollinger bands, %B and bandwidth: the window's mean
// and population deviation of the price, and from them each study's value.
#include <vector>

#include "studies/study_block16.h"
#include "studies/study_block_prices.h"
#include "studies/study_internal.h"
#include "studies/study_wma_tma.h"

namespace {

struct dev_state {
  int32_t index;
  int32_t smoothing;  // %B: the smoothed value exists
  double ssum, ssq;   // window sums of (price - shift) and its square
  double shift;       // first price, keeps the squares small
  double smooth;      // %B: smoothed value
};

// What a deviation study makes of a window's price, mean and deviation.
enum dev_kind { DEV_SD, DEV_BAND, DEV_PERCENT_B, DEV_WIDTH };

// A block's pass: its m prices (px[j] bar j's, with 8 zeros after the last
// bar) and those leaving the windows (q[j], n - 1 bars before px[j]), its
// outputs, and the bar records of the next block to ask for meanwhile (on
// long charts that block's fill waits on memory otherwise).
struct dev_pass {
  const double *px, *q;
  float *out;
  double shift, inv_n, k;
  bool smoothed;  // %B smoothed: c the factor on a new %B
  double c;
  const study_decay4 *decay;
  double *val;  // %B smoothed: the block's raw values
  double *ok;   // and which bars have one (as integer lanes)
  const chart_bar *bars;
  int ahead, count;  // the next block's first bar, the chart's bars
};

// What goes from group to group: the window sums (of the window less its
// oldest price) and %B's smoothing.
struct dev_carry {
  double ssum, ssq, smooth;
  int smoothing;
};

// {0, v0, v1, v2} and {0, 0, v0, v1} in each run of four lanes: the running
// sums of study_prefix4 over every group of four bars of a vector.
template <class V, int L>
STUDY_INLINE inline void dev_prefix4(V &d) {
  const V zero = {};
  if constexpr (L == 4) {
    d += __builtin_shufflevector(d, zero, 4, 0, 1, 2);
    d += __builtin_shufflevector(d, zero, 4, 5, 0, 1);
  } else {
    d += __builtin_shufflevector(d, zero, 8, 0, 1, 2, 8, 4, 5, 6);
    d += __builtin_shufflevector(d, zero, 8, 9, 0, 1, 8, 9, 4, 5);
  }
}

// %B's smoothing: its factors, and what it carries from group to group
// (sm the smoothed value in every lane: the chain from group to group is a
// multiplication and an addition; smooth holds it between the general
// groups).
struct dev_smoothing {
  double c, dc, dcc;
  study_v4d pw, pw3;
  study_v4d sm;
  double smooth;
  int smoothing;
};

// The smoothing of one group of four bars at out (mm of them) and the
// stores: b the group's %B (missing where ok is clear).
STUDY_INLINE inline void dev_smooth4(float *out, int mm, const study_v4d &group,
                                     const study_v4i &ok, dev_smoothing &z) {
  study_v4d b = group;
  if (mm == 4 && z.smoothing && (ok[0] & ok[1] & ok[2] & ok[3])) {
    // every bar has its %B: the plain recurrence (the same values as the
    // general case below with all factors 1 - c), its carried value one
    // multiplication and one addition a group
    b *= z.c;
    b += z.dc * STUDY_V4_SHIFT1(b);
    b += z.dcc * STUDY_V4_SHIFT2(b);
    study_v4d next = __builtin_shufflevector(b, b, 3, 3, 3, 3) + z.pw3 * z.sm;
    b += z.pw * z.sm;
    z.sm = next;
    study_store4(out, b, 4);
    return;
  }
  z.smooth = z.sm[0];
  // a bar without a %B keeps the smoothing (factor 1, input 0); the first
  // %B of all starts it (factor 0)
  const study_v4d one = {1, 1, 1, 1};
  study_v4d f = (study_v4d)(((study_v4i)(one - z.c) & ok) | ((study_v4i)one & ~ok));
  study_v4d raw = b;
  b = (study_v4d)((study_v4i)(b * z.c) & ok);
  for (int l = 0; !z.smoothing && l < mm; l++)
    if (ok[l]) {
      f[l] = 0;
      b[l] = raw[l];
      z.smoothing = 1;
    }
  study_vary4(f, b, z.smooth);
  z.sm = study_v4d{0, 0, 0, 0} + z.smooth;
  study_store4_if(out, b, ok, mm);
}

// Bars from .. to - 1 of a block, L to a vector (V of L doubles, VI its
// integer lanes; from a multiple of L, to - from too but for the 4-lane
// pass's last group, which the chart may cut short): the window sums as
// running sums over each group of four, the roots and divisions and the
// stores in one pass, so that a bar's sums and value never go through
// memory between passes (%B's smoothing, a chain from group to group, goes
// after it, a pass of its own).  Each lane goes through the same
// operations whatever L (the sum carried into the second four of eight is
// the first four's, made the way the 4-lane pass makes it), so that every
// width gives the same values.
template <int K, class V, class VI, int L>
STUDY_INLINE inline void dev_groups(const dev_pass &a, int from, int to, dev_carry &cr) {
  const V zero = {}, missing = zero + (double)MISSING_VALUE;
  const study_v4d zero4 = {0, 0, 0, 0};
  const double shift = a.shift, inv_n = a.inv_n, k = a.k;
  const double *px = a.px, *qx = a.q;
  float *out = a.out;
  const bool smoothed = K == DEV_PERCENT_B && a.smoothed;
  dev_smoothing z = {};
  if (smoothed) {
    const study_decay4 &decay = *a.decay;
    z = {a.c, decay.c, decay.cc, decay.pw, zero4 + decay.pw[3], zero4 + cr.smooth, cr.smooth,
         cr.smoothing};
  }
  // the sums carried in, in every lane (the chain from group to group is
  // one addition, not an addition and a lane taken out)
  study_v4d c1 = zero4 + cr.ssum, c2 = zero4 + cr.ssq;
  // %B: whether every bar has one
  VI all = (VI)(zero == zero);
  for (int j = from; j < to; j += L) {
    study_prefetch_bars(a.bars, a.ahead + j, L, a.count);
    V p, q;
    memcpy(&p, px + j, sizeof p);
    memcpy(&q, qx + j, sizeof q);
    V d = p - shift, dq = q - shift;
    // the sums hold the window less its oldest price between bars: after
    // each bar, the running sums of what entered less what left
    V a1 = d - dq, a2 = d * d - dq * dq;
    dev_prefix4<V, L>(a1);
    dev_prefix4<V, L>(a2);
    V s1, s2;
    if constexpr (L == 4) {
      s1 = (a1 + c1) + dq;
      s2 = (a2 + c2) + dq * dq;
      c1 += __builtin_shufflevector(a1, a1, 3, 3, 3, 3);
      c2 += __builtin_shufflevector(a2, a2, 3, 3, 3, 3);
    } else {
      study_v4d h1 = c1 + __builtin_shufflevector(a1, a1, 3, 3, 3, 3),
                h2 = c2 + __builtin_shufflevector(a2, a2, 3, 3, 3, 3);
      V cc1 = __builtin_shufflevector(c1, h1, 0, 1, 2, 3, 4, 5, 6, 7),
        cc2 = __builtin_shufflevector(c2, h2, 0, 1, 2, 3, 4, 5, 6, 7);
      s1 = (a1 + cc1) + dq;
      s2 = (a2 + cc2) + dq * dq;
      c1 = h1 + __builtin_shufflevector(a1, a1, 7, 7, 7, 7);
      c2 = h2 + __builtin_shufflevector(a2, a2, 7, 7, 7, 7);
    }
    // the window's mean and deviation, and from them the value
    V md = s1 * inv_n, mean = md + shift;
    V var = s2 * inv_n - md * md, sd;
    for (int l = 0; l < L; l++) sd[l] = std::sqrt(var[l]);
    sd = (V)((VI)sd & (VI)(var > zero));
    VI keep = (VI)(zero == zero);
    V r;
    if constexpr (K == DEV_SD) {
      r = sd;
    } else if constexpr (K == DEV_BAND) {
      r = mean + k * sd;
    } else if constexpr (K == DEV_WIDTH) {
      r = ((mean + k * sd) - (mean - k * sd)) / mean * 100;
      keep = (VI)(mean != zero);
    } else {
      V upper = mean + k * sd, lower = mean - k * sd;
      keep = (VI)((upper - lower) != zero);
      r = (p - lower) / (upper - lower) * 100;
      all &= keep;
    }
    r = (V)(((VI)r & keep) | ((VI)missing & ~keep));
    int mm = to - j < L ? to - j : L;
    if (smoothed) {
      memcpy(a.val + j, &r, sizeof r);
      memcpy(a.ok + j, &keep, sizeof keep);
      continue;
    }
    if constexpr (L == 4) {
      study_store4(out + j, r, mm);
    } else {
      // (eight lanes are always whole)
      typedef float v8f __attribute__((vector_size(32)));
      typedef int v8si __attribute__((vector_size(32)));
      typedef float v8f_at __attribute__((vector_size(32), aligned(4)));
      v8f f = __builtin_convertvector(r, v8f);
      const v8si exp = (v8si){} + 0x7f800000;
      const v8f fmissing = (v8f){} + MISSING_VALUE;
      v8si finite = ((v8si)f & exp) != exp;
      f = (v8f)(((v8si)f & finite) | ((v8si)fmissing & ~finite));
      *(v8f_at *)(out + j) = f;
    }
  }
  cr.ssum = c1[0];
  cr.ssq = c2[0];
  if (smoothed) {
    // the smoothing a pass of its own: its chain from group to group would
    // hold back the roots and divisions of the groups after it
    long long every = -1;
    for (int l = 0; l < L; l++) every &= all[l];
    if (every && z.smoothing && (to - from) % 4 == 0) {
      // every group whole and every bar with its %B: dev_smooth4's plain
      // recurrence alone
      study_v4d sm = z.sm;
      for (int j = from; j < to; j += 4) {
        study_v4d b;
        memcpy(&b, a.val + j, sizeof b);
        b *= z.c;
        b += z.dc * STUDY_V4_SHIFT1(b);
        b += z.dcc * STUDY_V4_SHIFT2(b);
        study_v4d next = __builtin_shufflevector(b, b, 3, 3, 3, 3) + z.pw3 * sm;
        b += z.pw * sm;
        sm = next;
        study_store4(out + j, b, 4);
      }
      z.sm = sm;
      from = to;
    }
    for (int j = from; j < to; j += 4) {
      study_v4d b;
      study_v4i ok;
      memcpy(&b, a.val + j, sizeof b);
      memcpy(&ok, a.ok + j, sizeof ok);
      dev_smooth4(out + j, to - j < 4 ? to - j : 4, b, ok, z);
    }
    cr.smooth = z.sm[0];
    cr.smoothing = z.smoothing;
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Eight bars to an instruction: the roots and divisions cost the same per
// instruction whatever its width.
template <int K>
[[gnu::noinline]] STUDY_512 void dev_groups_512(const dev_pass &a, int to, dev_carry &cr) {
  dev_groups<K, study_v8d, study_v8i, 8>(a, 0, to, cr);
}
#endif

template <int K>
[[gnu::noinline]] STUDY_WIDE void dev_groups_wide(const dev_pass &a, int from, int to,
                                                  dev_carry &cr) {
  dev_groups<K, study_v4d, study_v4i, 4>(a, from, to, cr);
}

template <int K>
[[gnu::noinline]] void dev_groups_plain(const dev_pass &a, int from, int to, dev_carry &cr) {
  dev_groups<K, study_v4d, study_v4i, 4>(a, from, to, cr);
}

}  // namespace

// Window mean and population deviation of the price, and from them by
// kind: the deviation; mean + k sd; %B, smoothed over p1 when p1 is above
// 1; the bandwidth.  Bar by bar through the warm-up, then blocks: the
// block's prices taken from the bar records once (block_prices), then one
// pass over its groups (dev_groups), the widest registers at hand taking
// the whole groups of eight.  W: the kernel's compilation (study_record.h).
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
  const study_decay4 decay(1 - c);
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
  // a block's prices with those of the n - 1 bars before it (the prices
  // leaving the windows)
  block_prices prices(n - 1, count);
  // %B smoothed: a block's raw values and which bars have one (apart by
  // other than a multiple of 4 KB, which would make every load of one seem
  // to wait for the stores to the other)
  constexpr int stride = STUDY_PRICE_BLOCK + 24;
  alignas(64) double bval[2 * stride];
  double *bok = bval + stride;
  with_price_type(bars, s->price_type, [&](auto price) STUDY_INLINE {
    auto step = [&](int i, dev_state &st) STUDY_INLINE {
      double p = price(i);
      if (i == 0) st.shift = p;
      double d = p - st.shift;
      // the price leaving the window is read before the sums take this one
      double dq = i >= n - 1 ? price(i - n + 1) - st.shift : 0.0;
      st.ssum += d;
      st.ssq += d * d;
      if (i < n - 1) {
        out[i] = MISSING_VALUE;
        return;
      }
      double md = st.ssum * inv_n, mean = st.shift + md;
      double var = st.ssq * inv_n - md * md;
      double sd = var > 0 ? std::sqrt(var) : 0;
      out[i] = value(p, mean, sd, st);
      st.ssum -= dq;
      st.ssq -= dq * dq;
    };
    // bars i .. e - 1, i a multiple of 4, e too but for the chart's last
    // group; the groups' windows are full and the shift is known (past the
    // chart's last bar, prices 0 and prices leaving windows that may not
    // be: that group's carried sums are not used)
    auto block = [&](int i, int e, dev_state &st) STUDY_INLINE {
      int m = e - i;
      prices.fill(price, i, e, {0, n - 1}, W && study_has_512());
      dev_pass a = {prices.w + (n - 1), prices.w, out + i, st.shift, inv_n, k, smoothed, c, &decay,
                    bval, bok, bars, e, count};
      dev_carry cr = {st.ssum, st.ssq, st.smooth, st.smoothing};
      int j = 0;
#if defined(__x86_64__) || defined(__i386__)
      if (W && m >= 16 && study_has_512()) {
        j = m & ~7;
        dev_groups_512<K>(a, j, cr);
      }
#endif
      if (j < m) {
        if (W)
          dev_groups_wide<K>(a, j, m, cr);
        else
          dev_groups_plain<K>(a, j, m, cr);
      }
      st.ssum = cr.ssum;
      st.ssq = cr.ssq;
      st.smooth = cr.smooth;
      st.smoothing = cr.smoothing;
    };
    // the bars before `from` one at a time, then blocks
    study_run_blocks(s, start, count, (n + 3) & ~3, STUDY_PRICE_BLOCK, st, step, block);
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
