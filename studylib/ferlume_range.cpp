// Ferlume1 studies of the bars' ranges: Ultimate Oscillator, Chaikin
// Volatility, Average True Range, Keltner Channel, Parabolic SAR, Highest
// High and Lowest Low.
#include "studies/study_block16.h"
#include "studylib/ferlume.h"

#include <vector>

void ferlume_average(float *out, const float *in, int start, int first_valid, int count, int method,
                     int n) {
  if (start >= count) return;
  if (method < MA_SIMPLE || method > MA_TRIANGULAR || n < 1) {
    study_fill_missing(out, start, count);
    return;
  }
  // The engine's window averages take every input of the window as it is,
  // so they start where the window holds valid inputs only (the
  // triangular one spans 2m - 1 inputs, m = (n + 2) / 2).
  int first_out = first_valid + (method == MA_TRIANGULAR ? 2 * ((n + 2) / 2) - 1 : n) - 1;
  study_fill_missing(out, start, first_out < count ? first_out : count);
  int from = start > first_out ? start : first_out;
  if (from < count) g_callbacks->study_moving_average(out, in, from, first_valid, count, method, n);
}

// ---- Lanes of bars ---------------------------------------------------------------

namespace {
// f.operator()<V>(j, e) over the bars from i to end (end - i a multiple of
// 4; i goes on to end) in blocks of 256 bars, V the vectors of eight
// doubles in the 512-bit compilation (a block's last four bars four to a
// vector) and of four elsewhere; in a function of its own (study_body)
// that leaves a live update's few bars their registers.
template <int W, class F>
[[gnu::always_inline]] inline void range_blocks(int &i, int end, const F &f) {
  auto blocks = [&](int) STUDY_INLINE {
    for (int e, e8; i < end; i = e) {
      e = std::min(i + 256, end);
      e8 = W == 2 ? i + ((e - i) & ~7) : i;
      if constexpr (W == 2) f.template operator()<study_v8d>(i, e8);
      f.template operator()<study_v4d>(e8, e);
    }
  };
  study_body<W>(blocks, 0);
}

// Runs of bars taken L = 4 or 8 to a vector (eight in the 512-bit
// kernels; two in the portable compilation's SAR lanes): the vectors of L
// doubles and of floats; L floats from p as doubles.
typedef float ferlume_v2f __attribute__((vector_size(8)));
template <int L>
struct lanes_of {
  typedef std::conditional_t<L == 8, study_v8d, std::conditional_t<L == 2, study_v2d, study_v4d>> V;
  typedef std::conditional_t<L == 8, study_v8f, std::conditional_t<L == 2, ferlume_v2f, study_v4f>>
      F;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <class V>
[[gnu::always_inline]] inline void ferlume_floats(const float *p, V &v) {
  typename lanes_of<sizeof(V) / sizeof(double)>::F f;
  memcpy(&f, p, sizeof f);
  if constexpr (sizeof(V) == sizeof(study_v8d))
    v = FERLUME_FLOAT8(f);
  else
    v = __builtin_convertvector(f, study_v4d);
}
#pragma GCC diagnostic pop
// study_store4 of the four or eight lanes into out[0 .. L - 1].
template <class V>
[[gnu::always_inline]] inline void ferlume_store(float *out, const V &v) {
  if constexpr (sizeof(V) == sizeof(study_v8d))
    study_store8(out, v);
  else
    study_store4(out, v, 4);
}

// Running values over each group of four lanes of u, s_j = c s_{j-1} + u_j
// as study_decay4 makes them (c = 1: running sums, study_prefix4), the
// value carried in `carry` brought into the first group by its powers, the
// first's last into the second, ..; carry goes on as the last lane's.  The
// carried value is made from lane 3 (and 7) again by itself, the same
// operations, so that it waits on one multiplication and addition a group
// rather than on the vector's.
template <class V>
[[gnu::always_inline]] inline void ferlume_decay(V &u, double &carry, const study_decay4 &d) {
  const double last = d.pw[3];
  V pw, in;
  for (int l = 0; l < (int)(sizeof(V) / sizeof(double)); l++) pw[l] = d.pw[l & 3];
  if constexpr (sizeof(V) == sizeof(study_v8d)) {
    u += d.c * STUDY_V8_SHIFT1(u);
    u += d.cc * STUDY_V8_SHIFT2(u);
    double mid = u[3] + last * carry;
    in = study_v8d{carry, carry, carry, carry, mid, mid, mid, mid};
    carry = u[7] + last * mid;
  } else {
    u += d.c * STUDY_V4_SHUFFLE1(u);
    u += d.cc * STUDY_V4_SHUFFLE2(u);
    in = study_v4d{carry, carry, carry, carry};
    carry = u[3] + last * carry;
  }
  u += pw * in;
}
}  // namespace

// ---- Ultimate Oscillator -------------------------------------------------------

namespace {
// Before the first stretch (below) and for windows longer than
// UOSC_REACH, the window sums are running sums: each bar adds the value
// that enters a window less the one that leaves it.  From the first
// stretch on, bar `from`, the chart goes in stretches of `seg` bars (at
// least eight times the windows' reach), each with running totals of its
// own from the rows before its first bar that its windows reach back to:
// a window's sum is the total at its last bar less the total at the bar
// before its first.  The stretches are independent of each other, so
// that a long run takes several side by side, one to a vector lane, each
// lane adding bar after bar in the order of the bar-by-bar code; the
// totals stay within a stretch's reach, far from the size where their
// rounding would show in a float.
struct uosc_state {
  int32_t index;
  // the window sums of the short, medium and long windows; within a
  // stretch, the totals at the bars before the windows' first
  double bp[3], tr[3];
  double total_bp, total_tr;  // within a stretch, at the last bar
};

// The shortest stretch, and the longest windows taken in stretches (their
// rows take up to 1.2 MB).
enum { UOSC_SEGMENT = 520, UOSC_REACH = 1024 };

// The oscillator of the three window sums of the buying pressures and
// true ranges: (4 bp0 / tr0 + 2 bp1 / tr1 + bp2 / tr2) * 100 / 7 over the
// common denominator tr0 tr1 tr2, one division instead of three (a
// division costs several times the products that replace it).  The same
// operations for a number, four lanes and eight: the values agree bit for
// bit whichever path makes them.  A window without a range has an empty
// product and so no value, as each of its quotients had.
template <class V>
[[gnu::always_inline]] inline void uosc_value(V &v, const V &bp0, const V &bp1, const V &bp2,
                                              const V &tr0, const V &tr1, const V &tr2) {
  V t12 = tr1 * tr2;
  V num = 4 * bp0 * t12 + 2 * bp1 * (tr0 * tr2) + bp2 * (tr0 * tr1);
  v = num / (tr0 * t12) * (100.0 / 7);
}

// Stretches side by side: lane l holds the stretch from bar s_l = a + l
// seg, its row t bar s_l + t.  The rows run from -pad, where the windows
// of the stretch's first bar begin, and hold the running totals of the
// buying pressures (rb) and true ranges (rt) from there.

// Stretches from bar a, N to a vector (four, or eight in the 512-bit
// compilation): n whole ones, then, with `part` (a multiple of 8) rows,
// one cut short, whose totals after its last row (and those w back) go
// to `last`.  A row's buying pressures and true ranges
// as ferlume_buying_pressure and ferlume_true_range make them, the close
// before a lane's row its row before; the values of N rows from their
// totals, each lane's as floats into out from its own bar on.  rows: room
// for the rows of both values.
template <int N>
[[gnu::always_inline]] inline void uosc_stretches(const chart_bar *b, int a, int seg, int n,
                                                  int part, const int *windows, int pad,
                                                  double *rows, float *out, uosc_state &last) {
  typedef typename lanes_of<N>::V V;
  typedef typename lanes_of<N>::F F;
  // (a copy of its own, which the stores to the rows cannot change: the
  // rows' addresses are not made again at every row)
  const int w[3] = {windows[0], windows[1], windows[2]};
  const int len = pad + seg, end = n ? seg : part;
  double *rb = rows, *rt = rows + (size_t)len * N;
  // the row of bar t of each lane (t >= -pad)
  auto row = [&](double *p, int t) STUDY_INLINE { return p + (size_t)(t + pad) * N; };
  // each lane's first bar; lanes without a stretch repeat the first
  int s[N];
  for (int l = 0; l < N; l++) s[l] = a + (l < n || (l == n && part) ? l : 0) * seg;
  V cp, tb = {}, tt = {};
  for (int l = 0; l < N; l++) cp[l] = b[s[l] - pad - 1].close;
  for (int r = -pad; r < end; r += N) {
    if (n < N && r == part) s[n] = a;  // past the short stretch's bars
    for (int l = 0; l < N; l++)
      for (int q = 2 * N; q < 3 * N; q += 2) __builtin_prefetch(b + s[l] + r + q);
    for (int t = r; t < r + N; t++) {
      V h, lo, c, tr;
      ferlume_hlc_at([&](int l) STUDY_INLINE { return b + s[l] + t; }, h, lo, c);
      range_true(tr, h, lo, cp);
      tb += c - (lo < cp ? lo : cp);
      tt += tr;
      cp = c;
      memcpy(row(rb, t), &tb, sizeof tb);
      memcpy(row(rt, t), &tt, sizeof tt);
    }
    if (r < 0) continue;
    F f[N];
#pragma GCC unroll 8
    for (int j = 0; j < N; j++) {
      V nb, nt, sum[6];
      memcpy(&nb, row(rb, r + j), sizeof nb);
      memcpy(&nt, row(rt, r + j), sizeof nt);
#pragma GCC unroll 3
      for (int k = 0; k < 3; k++) {
        V ob, ot;
        memcpy(&ob, row(rb, r + j - w[k]), sizeof ob);
        memcpy(&ot, row(rt, r + j - w[k]), sizeof ot);
        sum[k] = nb - ob;
        sum[3 + k] = nt - ot;
      }
      V v;
      uosc_value(v, sum[0], sum[1], sum[2], sum[3], sum[4], sum[5]);
      f[j] = __builtin_convertvector(v, F);
      ferlume_finite(f[j]);
    }
    if constexpr (N == 8)
      study_transpose8(f);
    else
      study_transpose4(f);
    // (the short stretch's lane past its bars, and lanes without a
    // stretch, are not stored)
    for (int l = 0; l < n + (r < part); l++) memcpy(out + a + l * seg + r, &f[l], sizeof f[l]);
  }
  if (!part) return;
  // the short stretch's lane n: its totals after its last row, and w back
  last.total_bp = row(rb, part - 1)[n];
  last.total_tr = row(rt, part - 1)[n];
  for (int k = 0; k < 3; k++) {
    last.bp[k] = row(rb, part - 1 - w[k])[n];
    last.tr[k] = row(rt, part - 1 - w[k])[n];
  }
}

template <int W>
STUDY_INLINE inline int uosc(chart_rec *chart, StudyDef *s, int restart) {
  int count = ferlume_bar_count(chart, s);
  uosc_state st;
  int w[3] = {study_cap(s->period), study_param_int(s->p1), study_param_int(s->p2)};
  int start = study_start(s, restart, 0, count, w[0] >= 1 && w[1] >= 1 && w[2] >= 1, 1, &st);
  if (start < 0) return 1;
  float *out = study_series(s, 0);
  // Every window needs the close before its first bar: the first value is
  // at the longest window, whichever parameter holds it.
  int first = w[0] > w[1] ? w[0] : w[1];
  if (w[2] > first) first = w[2];
  const chart_bar *b = chart ? chart->bars : nullptr;
  const bool stretched = first <= UOSC_REACH;
  // rows before a stretch: its first bar's windows reach back to the bar
  // before their first; the first stretch starts where they and the close
  // before them are all bars of the chart
  const int pad = (first + 7) & ~7, from = pad + 8;
  const int seg = stretched ? std::max((int)UOSC_SEGMENT, 8 * pad + 8) : 0;
  // the first stretch from bar i on (none: past every bar)
  auto next_from = [&](int i) {
    if (!stretched) return count;
    return i <= from ? from : from + (i - from + seg - 1) / seg * seg;
  };
  // bar i, the first of a stretch where `afresh`
  auto step = [&](int i, uosc_state &st, bool afresh) STUDY_INLINE {
    if (i == 0) {
      out[i] = MISSING_VALUE;
      return;
    }
    double bp = ferlume_buying_pressure(b, i), tr = ferlume_true_range(b, i);
    double sb[3], stt[3];
    if (stretched && i >= from) {
      if (afresh) {
        st.total_bp = st.total_tr = 0;
        for (int j = i - pad; j <= i; j++) {
          st.total_bp += ferlume_buying_pressure(b, j);
          st.total_tr += ferlume_true_range(b, j);
          for (int k = 0; k < 3; k++)
            if (j == i - w[k]) {
              st.bp[k] = st.total_bp;
              st.tr[k] = st.total_tr;
            }
        }
      } else {
        st.total_bp += bp;
        st.total_tr += tr;
        for (int k = 0; k < 3; k++) {
          st.bp[k] += ferlume_buying_pressure(b, i - w[k]);
          st.tr[k] += ferlume_true_range(b, i - w[k]);
        }
      }
      for (int k = 0; k < 3; k++) {
        sb[k] = st.total_bp - st.bp[k];
        stt[k] = st.total_tr - st.tr[k];
      }
    } else {
      // the bar entering a window and the one leaving it, together: one
      // addition to wait on from bar to bar
      for (int k = 0; k < 3; k++) {
        double ob = 0, ot = 0;
        if (i - w[k] >= 1) {
          ob = ferlume_buying_pressure(b, i - w[k]);
          ot = ferlume_true_range(b, i - w[k]);
        }
        sb[k] = st.bp[k] += bp - ob;
        stt[k] = st.tr[k] += tr - ot;
      }
    }
    double v;
    uosc_value(v, sb[0], sb[1], sb[2], stt[0], stt[1], stt[2]);
    out[i] = i < first ? MISSING_VALUE : study_out(v);
  };
  std::vector<double> rows;
  uosc_state run = st;
  for (int i = start, next = next_from(start); i < count;) {
    // the stretches before the last bar side by side, the last of them
    // cut to a multiple of 8 bars; the totals go on from that one's
    if (W > 0 && i == next && count - 1 - i >= 8) {
      constexpr int lanes = W == 2 ? 8 : 4;
      const int left = count - 1 - i;
      const int n = std::min(lanes, left / seg);
      const int part = n < lanes ? (left - n * seg) & ~7 : 0;
      if (rows.empty()) rows.resize((size_t)2 * (pad + seg) * lanes);
      uosc_state last = run;
      // (a function of their own: inlined, they slowed a live update's few
      // bars a tenth)
      auto stretches = [&](int) STUDY_INLINE {
        uosc_stretches<lanes>(b, i, seg, n, part, w, pad, rows.data(), out, last);
      };
      study_body<W>(stretches, 0);
      i += n * seg + part;
      next = next_from(i);
      if (part) run = last;
      continue;
    }
    if (i == count - 1) study_save_state_at(s, run, i);
    step(i, run, i == next);
    if (i == next) next += seg;
    i++;
  }
  return 1;
}
}  // namespace

FERLUME_WIDTHS(calcUOSC, uosc<W>(chart, s, restart))

// ---- Chaikin Volatility ----------------------------------------------------------

namespace {
struct cvi_state {
  int32_t index;
  double ema;  // smoothed high - low
};

// A long run's averages of the ranges and oscillator for bars i .. end - 1
// (end - i a multiple of L, the lanes of V): the operations of cvi's
// groups of four lane by lane, the average carried from group to group
// (carry: before the bars, then after them) by ferlume_decay.  First the
// run's averages, then the oscillator from the averages stored (its loads
// wait on no store just made).
template <class V>
[[gnu::always_inline]] inline void cvi_lanes(const chart_bar *b, int i, int end, int n, double k,
                                             const study_decay4 &decay, double &carry, float *ema,
                                             float *out) {
  constexpr int L = sizeof(V) / sizeof(double);
  // (carried in a local: through the reference, each vector's decay is
  // loaded again after the store that might be to it)
  double run = carry;
  for (int j = i; j < end; j += L) {
    V h, l, c;
    ferlume_hlc_at([&](int k) STUDY_INLINE { return b + j + k; }, h, l, c);
    V u = k * (h - l);
    ferlume_decay(u, run, decay);
    ferlume_store(ema + j, u);
  }
  carry = run;
  // the averages missing where either is: their floats' bits compared (a
  // comparison of 512-bit vectors of doubles in a function compiled for no
  // registers of its own g++ makes lane by lane)
  typedef typename lanes_of<L>::F F;
  typedef decltype(F{} == F{}) FI;
  const F missing = F{} + MISSING_VALUE;
  for (int j = i; j < end; j += L) {
    F fc, fp;
    memcpy(&fc, ema + j, sizeof fc);
    memcpy(&fp, ema + j - n, sizeof fp);
    const FI gone = ((FI)fc == (FI)missing) | ((FI)fp == (FI)missing);
    V cur, prev;
    ferlume_floats(ema + j, cur);
    ferlume_floats(ema + j - n, prev);
    F f = __builtin_convertvector((cur - prev) / prev * 100, F);
    ferlume_finite(f);
    f = (F)(((FI)f & ~gone) | ((FI)missing & gone));
    memcpy(out + j, &f, sizeof f);
  }
}

// The bars from the first whose oscillator can have a value go in groups
// of four (study_run4): the average of the ranges as study_decay4, the
// oscillator's divisions four to a vector from the averages as stored.
template <int W>
STUDY_INLINE inline int cvi(chart_rec *chart, StudyDef *s, int restart) {
  int count = ferlume_bar_count(chart, s);
  cvi_state st;
  int n = study_cap(s->period);
  int start = study_start(s, restart, 0, count, n >= 1, 2, &st);
  if (start < 0) return 1;
  float *out = study_series(s, 0), *ema = study_series(s, 1);
  double k = 2.0 / (n + 1);
  const study_decay4 decay(1 - k);
  const chart_bar *b = chart ? chart->bars : nullptr;
  auto step = [&](int i, cvi_state &st) STUDY_INLINE {
    double range = (double)b[i].high - b[i].low;
    st.ema = i == 0 ? range : k * range + (1 - k) * st.ema;
    ema[i] = i < n - 1 ? MISSING_VALUE : study_out(st.ema);
    if (i < 2 * n - 1 || ema[i] == MISSING_VALUE || ema[i - n] == MISSING_VALUE)
      out[i] = MISSING_VALUE;
    else
      out[i] = study_out(((double)ema[i] - ema[i - n]) / ema[i - n] * 100);
  };
  // every bar from `from` on is past both warm-ups
  const int from = (2 * n + 3) & ~3;
  auto group = [&](int i, int m, cvi_state &st) STUDY_INLINE {
    study_v4d u;
    study_gather4(
        u, [&](int j) STUDY_INLINE -> double { return k * ((double)b[j].high - b[j].low); }, i, m);
    decay.run(u, st.ema);
    study_store4(ema + i, u, m, &u);
    study_v4d cur = u, prev;
    study_gather4(prev, [&](int j) STUDY_INLINE -> double { return ema[j]; }, i - n, m);
    const study_v4d missing = {MISSING_VALUE, MISSING_VALUE, MISSING_VALUE, MISSING_VALUE};
    study_v4i keep = (cur != missing) & (prev != missing);
    study_store4_if(out + i, (cur - prev) / prev * 100, keep, m);
  };
  // A long run: the warm-up bar by bar, then the groups but the last (the
  // one before which the state is saved, study_run4's) in blocks of
  // cvi_lanes (range_blocks).
  start = study_first4(start, from);
  if (count - from > 64) {
    for (; start < from; start++) step(start, st);
    const int groups_end = start + (count - 1 - start) / 4 * 4;
    double carry = st.ema;
    if (start < groups_end)
      range_blocks<W>(start, groups_end, [&]<class V>(int j, int e) STUDY_INLINE {
        cvi_lanes<V>(b, j, e, n, k, decay, carry, ema, out);
      });
    st.ema = carry;
  }
  study_run4(s, start, count, from, st, step, group);
  return 1;
}
}  // namespace

FERLUME_WIDTHS(calcCVI, cvi<W>(chart, s, restart))

// ---- Average True Range ------------------------------------------------------------

namespace {
// A long run's true ranges (range_true) into tr for bars i .. end - 1
// (end - i a multiple of L, the lanes of V), then their simple averages
// over n from the ranges stored (no load waits on a store just made): the
// window sums as running sums (ferlume_decay) of the ranges that enter
// less those that leave.  sum: the window's sum carried in and out; any:
// set where a range is missing.
template <class V>
[[gnu::always_inline]] inline void atr_lanes(const chart_bar *b, float *tr, int i, int end, int n,
                                             double inv, float *out, double &sum, bool &any) {
  constexpr int L = sizeof(V) / sizeof(double);
  for (int j = i; j < end; j += L) {
    V h, l, c, r;
    ferlume_hlc_at([&](int k) STUDY_INLINE { return b + j + k; }, h, l, c);
    V cp = c;
    lanes_shift_in(cp, b[j - 1].close);
    range_true(r, h, l, cp);
    ferlume_store(tr + j, r);
  }
  const V missing = V{} + MISSING_VALUE;
  decltype(missing == missing) gone = {};
  for (int j = i; j < end; j += L) {
    V v, d;
    ferlume_floats(tr + j, v);
    ferlume_floats(tr + j - n, d);
    d = v - d;
    gone |= v == missing;
    ferlume_decay(d, sum, study_decay4(1));
    ferlume_store(out + j, d * inv);
  }
  for (int k = 0; k < L; k++) any |= gone[k] != 0;
}

// The true ranges, and their average by the engine.  A whole chart's
// simple average goes with its ranges (atr_lanes, then the last group the
// same way): the sums are the engine's, in another order.  A range that
// is missing (prices that are no numbers) leaves the average to the
// engine.
template <int W>
STUDY_INLINE inline int atr(chart_rec *chart, StudyDef *s, int restart) {
  int count = ferlume_bar_count(chart, s);
  study_state_base st;
  int start = study_start(s, restart, 0, count, true, 2, &st);
  float *out = study_series(s, 0), *tr = study_series(s, 1);
  const chart_bar *b = chart ? chart->bars : nullptr;
  const int n = study_cap(s->period), method = s->method;
  // the first group: the range leaving its first bar's window is a bar's
  const int g0 = (n + 4) & ~3;
  int i = start;
  if (i == 0 && method == MA_SIMPLE && n >= 4 && count - g0 >= 64) {
    tr[0] = MISSING_VALUE;
    bool bad = false;
    for (i = 1; i < g0; i++) {
      tr[i] = study_out(ferlume_true_range(b, i));
      bad |= tr[i] == MISSING_VALUE;
    }
    ferlume_average(out, tr, 0, 1, g0, MA_SIMPLE, n);
    double sum = 0;
    for (int j = g0 - n; j < g0; j++) sum += tr[j];
    const double inv = 1.0 / n;
    range_blocks<W>(i, i + (count - 1 - i) / 4 * 4, [&]<class V>(int j, int e) STUDY_INLINE {
      atr_lanes<V>(b, tr, j, e, n, inv, out, sum, bad);
    });
    // the last group, which the chart may cut short: its lanes from m on
    // repeat the last bar and are neither stored nor tested
    const int m = count - i;
    study_v4d r, drop, h, l, cp;
    ferlume_hlc_at([&](int k) STUDY_INLINE { return b + i + std::min(k, m - 1); }, h, l, cp);
    study_shift_in4(cp, b[i - 1].close);
    range_true(r, h, l, cp);
    study_store4(tr + i, r, m, &r);
    ferlume_floats(tr + i - n, drop);
    const study_v4i gone = r == study_v4d{} + MISSING_VALUE;
    for (int k = 0; k < m; k++) bad |= gone[k] != 0;
    study_v4d d = r - drop;
    ferlume_decay(d, sum, study_decay4(1));
    study_store4(out + i, d * inv, m);
    if (bad) ferlume_average(out, tr, 0, 1, count, method, n);
    study_finish(s, st, count);
    return 1;
  }
  for (; i < count; i++) tr[i] = i == 0 ? MISSING_VALUE : study_out(ferlume_true_range(b, i));
  study_finish(s, st, count);
  ferlume_average(out, tr, start, 1, count, method, n);
  return 1;
}
}  // namespace

FERLUME_WIDTHS(calcATR, atr<W>(chart, s, restart))

// ---- Keltner Channel ------------------------------------------------------------------

namespace {
struct kch_state {
  int32_t index;
  int32_t ma_id, atr_id;  // the sources the values were made from
};
}  // namespace

// The average and the average true range are studies of the same chart,
// found (or created) through the engine.
int calcKCH(chart_rec *chart, StudyDef *s, int restart) {
  int count = ferlume_bar_count(chart, s);
  kch_state st;
  int start = study_begin(s, restart, 0, count, &st);
  float *out = study_series(s, 0);
  if (count == 0) return 1;
  static const int ma_types[4] = {STUDY_SMA, STUDY_EMA, STUDY_WMA, STUDY_TMA};
  int ma_type = s->method >= 0 && s->method <= 3 ? ma_types[s->method] : STUDY_SMA;
  StudyDef *ma = g_callbacks->find_or_create_study(chart, ma_type, s->period, s->price_type, 1.0);
  StudyDef *atr = g_callbacks->find_or_create_study(chart, STUDY_LIBRARY, "ferlume1", 2, s->period,
                                                    0, s->method, 0.0, 0.0, 0.0, 0.0);
  if (!ma || !atr || !ma->outputs || !atr->outputs) {
    study_fill_missing(out, 0, count);
    study_save_state(s, kch_state{});
    return 1;
  }
  // Other sources than last time: every value is made again.
  if (start > 0 && (st.ma_id != ma->id || st.atr_id != atr->id)) start = 0;
  // A source listed after the channel is computed after it: bring it up
  // to date first.
  for (StudyDef *src : {ma, atr})
    for (const StudyDef *p = s->next; p; p = p->next)
      if (p == src) {
        if (src->compute) src->compute(chart, src, 0);
        break;
      }
  study_save_state(s, kch_state{count - 1, ma->id, atr->id});
  for (int i = start; i < count; i++) {
    float m = i < ma->output_len ? ma->outputs[i] : MISSING_VALUE;
    float a = i < atr->output_len ? atr->outputs[i] : MISSING_VALUE;
    out[i] = study_is_missing(m) || study_is_missing(a) ? MISSING_VALUE : study_out(m + a * s->p1);
  }
  return 1;
}

// ---- Parabolic SAR -----------------------------------------------------------------------

namespace {
// A run of the stop: its side (1 long, -1 short), the stop, the run's
// extreme and the factor, in lanes of V (one number bar by bar).
template <class V>
struct sar_run {
  V dir, stop, extreme, af;
};

struct sar_state {
  int32_t index;
  sar_run<double> run;
};

// The run's first bar (the chart's third, or a lane's first) after the
// bar before it (ph, pl): a long run from the two bars' extremes.
template <class V>
STUDY_INLINE inline void sar_begin(sar_run<V> &r, const V &hi, const V &lo, const V &ph,
                                   const V &pl, const V &a0) {
  r.dir = V{} + 1;
  r.stop = pl < lo ? pl : lo;
  r.extreme = ph > hi ? ph : hi;
  r.af = a0;
}

// One bar of the run of high hi and low lo after one of ph and pl:
// its stop into t.  The long run's stop and the short run's are
// both made, each held where the bars reach it; then the choices of the
// run's side, each a comparison of operands picked by the side: a new
// extreme (hi > extreme long, extreme > lo short) and a turn (stop > lo
// long, hi > stop short).  Choices, not branches: the same operations for
// a number and for lanes, so that the lanes' values are the bar by bar
// ones bit for bit.  side: the run's side where known (1 or -1; 0 from
// r.dir), so that a number's step makes only that side's choices.
template <int side = 0, class V>
STUDY_INLINE inline void sar_step(sar_run<V> &r, const V &hi, const V &lo, const V &ph, const V &pl,
                                  const V &a0, const V &inc, const V &af_max, V &t) {
  const V zero = {}, s = r.stop, d = side ? V{} + side : r.dir;
  V tl = s + r.af * (ph - s), ts = s - r.af * (s - pl);
  V lmin = lo > pl ? pl : lo, hmax = ph > hi ? ph : hi;
  tl = tl > lmin ? s : tl;
  ts = hmax > ts ? s : ts;
  t = d > zero ? tl : ts;
  V xa = d > zero ? hi : r.extreme, xb = d > zero ? r.extreme : lo;
  V a = xa > xb ? r.af + inc : r.af;
  a = a > af_max ? af_max : a;
  V x = xa > xb ? (d > zero ? hi : lo) : r.extreme;
  V ta = d > zero ? t : hi, tb = d > zero ? lo : t;
  r.stop = ta > tb ? x : t;
  r.extreme = ta > tb ? t : x;
  r.af = ta > tb ? a0 : a;
  r.dir = ta > tb ? -d : d;
}

// One bar of the stop (i >= 2) from its state.
STUDY_INLINE inline double sar_bar(const chart_bar *b, int i, sar_state &st, double a0, double inc,
                                   double af_max) {
  double hi = b[i].high, lo = b[i].low, ph = b[i - 1].high, pl = b[i - 1].low;
  if (i == 2) sar_begin(st.run, hi, lo, ph, pl, a0);
  double t;
  // (a branch on the side, which a run keeps for many bars)
  if (st.run.dir > 0)
    sar_step<1>(st.run, hi, lo, ph, pl, a0, inc, af_max, t);
  else
    sar_step<-1>(st.run, hi, lo, ph, pl, a0, inc, af_max, t);
  return t;
}

// Long charts go a block of chunks at a time, sixteen chunks side by side
// in vector lanes.  Each lane starts a run SAR_LEAD bars before its chunk
// from a made-up state (a long run begun there, as on the chart's third
// bar) and takes every bar with the operations of sar_bar, the choices as
// masks; a run's state forgets where it began at its turns, so that by
// the chunk the lane is most often in the true run's state.  The true
// state is then carried from chunk to chunk: where it equals the lane's
// at one of the chunk's marks (every SAR_MARK bars), bit for bit, the
// lane's values from there on are the true run's; before that mark, or
// through the whole chunk where none is equal, sar_bar makes the bars one
// by one.  The values are sar_bar's whichever way.
enum { SAR_LANES = 16, SAR_CHUNK = 496, SAR_LEAD = 64, SAR_MARK = 8 };
enum { SAR_MARKS = SAR_CHUNK / SAR_MARK + 1 };

// The lanes' states at a mark of their chunks.
typedef sar_run<double[SAR_LANES]> sar_marks;

// The lanes of one block from bar `from` (its first chunk's first bar),
// chunks of len bars: the stops as floats into t_out[k][lane] for the
// chunks' bars k, the states at the marks into mk.  N lanes to a vector.
template <int N>
STUDY_INLINE inline void sar_lanes(const chart_bar *b, int from, int len, double a0, double inc,
                                   double af_max, float (*t_out)[SAR_LANES], sar_marks *mk) {
  typedef typename lanes_of<N>::V V;
  typedef typename lanes_of<N>::F VF;
  enum { G = SAR_LANES / N };
  const V vinc = V{} + inc, vmax = V{} + af_max, va0 = V{} + a0;
  sar_run<V> run[G];
  V ph[G], pl[G];
  const chart_bar *p = b + from - SAR_LEAD;  // lane 0's first bar
  // the high and low of bar k of each lane of group g into hi and lo
  auto bars = [&](int g, int k, V &hi, V &lo) STUDY_INLINE {
    for (int l = 0; l < N; l++) {
      const chart_bar *q = p + (g * N + l) * len + SAR_LEAD + k;
      hi[l] = q->high;
      lo[l] = q->low;
    }
  };
#pragma GCC unroll 8
  for (int g = 0; g < G; g++) {
    V hi, lo;
    bars(g, -SAR_LEAD, hi, lo);
    bars(g, -SAR_LEAD - 1, ph[g], pl[g]);
    sar_begin(run[g], hi, lo, ph[g], pl[g], va0);
  }
  auto mark = [&](int m) STUDY_INLINE {
#pragma GCC unroll 8
    for (int g = 0; g < G; g++) {
      memcpy(&mk[m].dir[g * N], &run[g].dir, sizeof(V));
      memcpy(&mk[m].stop[g * N], &run[g].stop, sizeof(V));
      memcpy(&mk[m].extreme[g * N], &run[g].extreme, sizeof(V));
      memcpy(&mk[m].af[g * N], &run[g].af, sizeof(V));
    }
  };
  // Bar k of every lane's chunk (k < 0: before it), its stop into t_out
  // when `keep`.
  auto step = [&](int k, bool keep) STUDY_INLINE {
#pragma GCC unroll 8
    for (int g = 0; g < G; g++) {
      V hi, lo;
      bars(g, k, hi, lo);
      V t;
      sar_step(run[g], hi, lo, ph[g], pl[g], va0, vinc, vmax, t);
      ph[g] = hi;
      pl[g] = lo;
      if (keep) *(VF *)&t_out[k][g * N] = __builtin_convertvector(t, VF);
    }
  };
  for (int k = -SAR_LEAD; k < 0; k++) step(k, false);
  const int marks = len / SAR_MARK;
  for (int m = 0; m < marks; m++) {
    mark(m);
    for (int k = m * SAR_MARK; k < (m + 1) * SAR_MARK; k++) step(k, true);
  }
  mark(marks);
}

// Whether the run's state is lane l's at a mark, bit for bit.
inline bool sar_meets(const sar_run<double> &r, const sar_marks &mk, int l) {
  const double x[4] = {r.dir, r.stop, r.extreme, r.af};
  const double y[4] = {mk.dir[l], mk.stop[l], mk.extreme[l], mk.af[l]};
  return memcmp(x, y, sizeof x) == 0;
}

// The lanes' stops t[k][lane] into their chunks' bars, out[lane * len + k]
// (len a multiple of 8), eight bars of eight lanes at a time turned
// across, where a value not finite as a float is missing (study_out).
STUDY_INLINE inline void sar_store(float *out, int len, const float (*t)[SAR_LANES]) {
  study_v8f r[8];
  for (int k = 0; k < len; k += 8)
    for (int l = 0; l < SAR_LANES; l += 8) {
      for (int c = 0; c < 8; c++) memcpy(&r[c], &t[k + c][l], sizeof r[c]);
      study_transpose8(r);
      for (int c = 0; c < 8; c++) {
        ferlume_finite(r[c]);
        memcpy(out + (l + c) * len + k, &r[c], sizeof r[c]);
      }
    }
}

// Bars i .. up to end - 1 of the run in st (i >= SAR_LEAD + 2, where
// lane 0's lead begins past the chart's first bars) by blocks of lanes;
// returns the first bar it left, st the state before it.
template <int N>
STUDY_INLINE inline int sar_blocks(const chart_bar *b, float *out, int i, int end, sar_state &st,
                                   double a0, double inc, double af_max) {
  alignas(64) float t[SAR_CHUNK][SAR_LANES];
  alignas(64) sar_marks mk[SAR_MARKS];
  for (int len; end - i >= SAR_LANES * 2 * SAR_LEAD; i += SAR_LANES * len) {
    // a multiple of the rows a transposition takes (sar_store)
    len = std::min((int)SAR_CHUNK, (end - i) / SAR_LANES / 16 * 16);
    const int marks = len / SAR_MARK;
    sar_lanes<N>(b, i, len, a0, inc, af_max, t, mk);
    sar_store(out + i, len, t);
    for (int l = 0; l < SAR_LANES; l++) {
      int j = i + l * len, m = 0;
      for (; m < marks && !sar_meets(st.run, mk[m], l); m++)
        for (int e = j + SAR_MARK; j < e; j++)
          out[j] = study_out(sar_bar(b, j, st, a0, inc, af_max));
      if (m < marks)
        st.run = {mk[marks].dir[l], mk[marks].stop[l], mk[marks].extreme[l], mk[marks].af[l]};
    }
  }
  return i;
}

// The stop follows its run and turns when the prices cross it: bar by
// bar by sar_bar, a long chart's bars in blocks of lanes (sar_blocks),
// eight, four or (portable) two to a vector.
template <int W>
STUDY_INLINE inline int sar(chart_rec *chart, StudyDef *s, int restart) {
  int count = ferlume_bar_count(chart, s);
  sar_state st;
  int start = study_start(s, restart, 0, count, true, 1, &st);
  float *out = study_series(s, 0);
  double a0 = s->p1, inc = s->p2, af_max = s->p3;
  const chart_bar *b = chart ? chart->bars : nullptr;
  auto step = [&](int i, sar_state &st) STUDY_INLINE {
    out[i] = i < 2 ? MISSING_VALUE : study_out(sar_bar(b, i, st, a0, inc, af_max));
  };
  int i = start;
  for (; i < SAR_LEAD + 2 && i < count - 1; i++) step(i, st);
  if (count - 1 - i >= SAR_LANES * 2 * SAR_LEAD) {
    // (out of line: the blocks' buffers stay off the stack of a call that
    // takes a few bars)
    auto blocks = [&](int) STUDY_INLINE {
      i = sar_blocks<W == 2 ? 8 : W == 1 ? 4 : 2>(b, out, i, count - 1, st, a0, inc, af_max);
    };
    study_body<W>(blocks, 0);
  }
  study_steps_to(s, i, count, count, st, step);
  return 1;
}
}  // namespace

FERLUME_WIDTHS(calcSAR, sar<W>(chart, s, restart))

// ---- Highest High and Lowest Low -------------------------------------------------------

namespace {
struct extreme_state {
  int32_t index;
  int32_t window;  // first slot the last call wrote a value to
};

// The extreme of the last n bars goes to each of those bars; the slots
// before them are missing, also those a shorter chart's window wrote
// before.
int extreme_line(chart_rec *chart, StudyDef *s, int restart, bool highest) {
  int count = ferlume_bar_count(chart, s);
  extreme_state st;
  int start = study_begin(s, restart, 0, count, &st);
  float *out = study_series(s, 0);
  int n = study_cap(s->period);
  if (n < 1 || n >= count) {
    // No window fits: every bar is missing, also those an earlier period
    // or a longer chart wrote a line to, which would otherwise stay drawn.
    study_fill_missing(out, 0, count);
    study_save_state(s, extreme_state{});
    return 1;
  }
  int window = count - n;
  int clear_from = start == 0 || st.window < 0 || st.window > window ? 0 : st.window;
  study_fill_missing(out, clear_from, window);
  const chart_bar *b = chart->bars;
  double v = highest ? (double)MISSING_VALUE : 9e30;
  for (int i = window; i < count; i++) {
    double x = highest ? b[i].high : b[i].low;
    if (highest ? x > v : x < v) v = x;
  }
  for (int i = window; i < count; i++) out[i] = study_out(v);
  study_save_state(s, extreme_state{count - 1, window});
  return 1;
}
}  // namespace

int calcHH(chart_rec *chart, StudyDef *s, int restart) {
  return extreme_line(chart, s, restart, true);
}
int calcLL(chart_rec *chart, StudyDef *s, int restart) {
  return extreme_line(chart, s, restart, false);
}
