// Stochastic %K and %D: the price's place in its window's range, smoothed,
// and its moving average.  Past their warm-up the kernels go four bars at
// a time (studies/study_record.h), eight where the processor has 512-bit
// registers.
#ifndef STUDY_W
#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "studies/study_internal.h"

namespace {

// The %K running value.  Its groups of four go in pairs from the first
// group on: the value carried past a pair is made from the value before
// it, not from the value between its groups, so that the chain of
// dependent operations from pair to pair is one multiplication and one
// addition long.
struct stoch_run {
  double s;   // smoothed %K
  double s0;  // within a pair: the smoothed %K before it
  double u3;  // within a pair: its first group's fourth bar's own part
};

// The most bars of a block (stoch_block_args::m).
constexpr int kStochBlock512 = 1024;

// One block's arguments, in one record so that the caller passes none on
// its stack.
struct stoch_block_args {
  const chart_bar *b;  // the first bar of the block's first window
  int len;             // bars from b to the block's end
  int ahead;           // bars from b to the chart's end: read ahead no further
  int n;               // the window
  int m;               // the block's bars made here, a multiple of 8, kStochBlock512 at most
  int price_type;      // a bar field (PRICE_OPEN .. PRICE_CLOSE)
  float *bhl;          // room for 2 (len + 8) floats: a high and a negated low to a bar
  double *bp;          // room for len + 8 prices
  double f;            // the smoothing factor, 1 for none
  const study_decay4 *dec;
  stoch_run *k;  // the %K's running value before the block, then after its m bars
  float *out;    // the block's first %K slot
  int at;        // %K slots before out (the %D's window reads back into them)
  int dn;        // the simple %D's window, 0 for no %D here
  double *sum;   // the %D's window sum (ma_run::a) before the block, then after
  float *d_out;  // the block's first %D slot
};

struct stoch_state {
  int32_t index;
  int32_t pad;
  stoch_run k;
  ma_run r;  // %D average over the %K series
};

}  // namespace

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

// The raw %K of a vector of bars from their prices and window extremes,
// lane by lane the same operations at any width (50 where none moved).
template <class V>
STUDY_INLINE static inline void stoch_raw(V &k, const V &v, const V &h, const V &l) {
  const auto moved = h != l;
  k = (v - l) / (h - l) * 100;
  k = (V)(((decltype(moved))k & moved) | ((decltype(moved))(V{} + 50) & ~moved));
}

STUDY_INLINE static inline double median3(double a, double b, double c) {
  if (a > b) std::swap(a, b);
  if (b > c) std::swap(b, c);
  return a > b ? a : b;
}

// The blocks in 512-bit registers (study_has_512), compiled once per bar
// field: two groups of four bars to a register, each with the group's own
// operations lane by lane, the values carried from pair to pair of groups
// (in every lane of a register) with stoch_smooth4's and ma_group's
// operations, so that the values are the narrower compilations' bit for bit.
#if defined(__x86_64__) || defined(__i386__)
namespace {

// Lanes 0-3 of a, 4-7 of b: the values carried into each group of a pair.
[[gnu::always_inline]] STUDY_512 inline study_v8d stoch_halves(const study_v8d &a,
                                                               const study_v8d &b) {
  return (study_v8d)_mm512_mask_blend_pd((__mmask8)0xf0, (__m512d)a, (__m512d)b);
}

// Bars ahead of the one read that a block's first pass asks for: on long
// charts the processor's own prefetching leaves the reads waiting on
// memory.  The pass does little else with them, so it asks for them well
// ahead.
constexpr int kAhead = 256;

// Bars by which a block's %D follows its %K (stoch_k_512).
constexpr int kDLag = 32;

// Eight bars' highs and negated lows and prices (the bar field PT), from
// their records at b + j: the eight highs in lanes 0-7 of x and the eight
// negated lows in lanes 8-15 (stoch_onepass_512: fewer moves of lanes to
// load them, and none to take the halves apart).  Bars up to `ahead` from
// b are asked for kAhead bars before they are read.
template <int PT>
[[gnu::always_inline]] STUDY_512 inline void stoch_chunk_split(const chart_bar *b, int j, int ahead,
                                                               study_v16f &x, study_v8d &p) {
  if (j + kAhead + 8 <= ahead)
    for (int t = 0; t < 8; t += 2) __builtin_prefetch(b + j + kAhead + t);
  b += j;
  constexpr int q = PT - PRICE_OPEN;  // the price's float in a record
  const study_v16si neg = {0,         0,         0,         0,         0,         0,
                           0,         0,         INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN,
                           INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
  study_v16f z0, z1, z2, z3;
  memcpy(&z0, b, sizeof z0);
  memcpy(&z1, b + 2, sizeof z1);
  memcpy(&z2, b + 4, sizeof z2);
  memcpy(&z3, b + 6, sizeof z3);
  // four bars' highs, lows and prices: lanes 0-3, 4-7 and 8-11
  study_v16f t0 = __builtin_shufflevector(z0, z1, 1, 9, 17, 25, 2, 10, 18, 26, q, q + 8, q + 16,
                                          q + 24, 0, 0, 0, 0);
  study_v16f t1 = __builtin_shufflevector(z2, z3, 1, 9, 17, 25, 2, 10, 18, 26, q, q + 8, q + 16,
                                          q + 24, 0, 0, 0, 0);
  x = __builtin_shufflevector(t0, t1, 0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
  x = (study_v16f)((study_v16si)x ^ neg);
  p = study_widen8(__builtin_shufflevector(t0, t1, 8, 9, 10, 11, 24, 25, 26, 27));
}

// A block's highs, negated lows and prices (the bar field PT) eight bars
// to a pass, for bars 0 .. len - 1 of b: hl takes a high and a negated low
// to a bar, p the prices as doubles.
template <int PT>
[[gnu::always_inline]] STUDY_512 inline void stoch_fill_512(const chart_bar *b, int len, int ahead,
                                                            float *hl, double *p) {
  int k = 0;
  for (; k + 8 <= len; k += 8) {
    study_v16f h;
    study_v8d pd;
    stoch_chunk_split<PT>(b, k, ahead, h, pd);
    // a high and a negated low to a bar
    h = __builtin_shufflevector(h, h, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    memcpy(hl + 2 * k, &h, sizeof h);
    memcpy(p + k, &pd, sizeof pd);
  }
  for (; k < len; k++) {
    hl[2 * k] = b[k].high;
    hl[2 * k + 1] = -b[k].low;
    p[k] = bar_value(b + k, PT);
  }
}

// The simple %D of eight bars from their %K as written at k (the window's
// first bars before it), with ma_group's operations lane by lane; the
// window sum carried in every lane of a, inv 1.0 / dn.
[[gnu::always_inline]] STUDY_512 inline void stoch_d8_512(const float *k, int dn, double inv,
                                                          study_v8d &a, float *out) {
  study_v8f x, y;
  memcpy(&x, k, sizeof x);
  memcpy(&y, k - dn + 1, sizeof y);
  study_v8d v = study_widen8(x), d = v - study_widen8(y);
  study_prefix4(d);
  const study_v8d a1 = a + STUDY_V8_LANE(d, 3);
  v += STUDY_V8_SHIFT1(d) + stoch_halves(a, a1);
  a = a1 + STUDY_V8_LANE(d, 7);
  v *= inv;
  study_store8_512(out, v);
}

// The %K of a block's first m bars from their prices and window extremes
// (src(j, v, h, l): bars j .. j + 7's prices, and the highest highs and
// lowest lows of their windows), smoothed where SMOOTH.  Smoothed, in two
// passes over the block: each eight bars' own part (the division, the
// groups' own smoothing) into an array, then the part carried from the
// bars before (the smoothed value) and the stores.  One pass would hold
// each eight bars' whole chain of operations in flight, from the loads to
// the stores, and so fewer bars at a time; each pass's chain is short.
template <bool SMOOTH, class Src>
[[gnu::always_inline]] STUDY_512 inline void stoch_k_512(const stoch_block_args &a, Src src) {
  // the arguments in locals: the stores, as bytes, could be any of them
  double s = a.k->s;
  const double f = a.f;
  const int m = a.m;
  float *const out = a.out;
  const study_decay4 &dec = *a.dec;
  const double c = dec.c, cc = dec.cc, c4 = dec.pw[3];
  const study_v8d pw = {dec.pw[0], dec.pw[1], dec.pw[2], dec.pw[3],
                        dec.pw[0], dec.pw[1], dec.pw[2], dec.pw[3]};
  // the simple %D (dn >= 1) of the eight bars kDLag before those just
  // stored, in the same loop: its window sum's additions wait on each
  // other as the smoothed value's do, and side by side the two chains
  // wait at once; the lag keeps its reads off the stores still pending
  const int dn = a.dn;
  float *const d_out = a.d_out;
  study_v8d dsum = study_v8d{} + (dn >= 1 ? *a.sum : 0);
  const double dinv = 1.0 / dn;
  // the next block's records past those its first pass asks for at its
  // start, asked for into the second-level cache meanwhile: this pass
  // reads no records, and without it the memory would sit idle here
  const chart_bar *const next = a.b + (a.n - 1) + m + kAhead;
  const int next_count = a.ahead - (a.n - 1) - m - kAhead;
  auto next_at = [&](int j) STUDY_INLINE {
    if (j + 8 <= next_count)
      for (int t = 0; t < 8; t += 2) __builtin_prefetch(next + j + t, 0, 2);
  };
  auto d_at = [&](int j) STUDY_INLINE STUDY_512 {
    if (dn >= 1 && j >= kDLag) stoch_d8_512(out + j - kDLag, dn, dinv, dsum, d_out + j - kDLag);
  };
  auto own = [&](int j) STUDY_INLINE STUDY_512 {
    study_v8d v, h, l, k;
    src(j, v, h, l);
    stoch_raw(k, v, h, l);
    if constexpr (SMOOTH) {
      k *= f;
      k += c * STUDY_V8_SHIFT1(k);
      k += cc * STUDY_V8_SHIFT2(k);
    }
    return k;
  };
  if constexpr (SMOOTH) {
    alignas(64) double kb[kStochBlock512];
    for (int j = 0; j < m; j += 8) {
      next_at(j);
      const study_v8d k = own(j);
      memcpy(kb + j, &k, sizeof k);
    }
    // eight bars a pair of groups: the value carried past them made from
    // the value before them (stoch_smooth4)
    // The values carried are kept in every lane, the groups' fourth bars'
    // parts read from the array into every lane, so that the two groups'
    // values are put together by a blend and no lanes are moved.
    const study_v8d c4v = study_v8d{} + c4, c8v = c4v * c4;
    study_v8d sv = study_v8d{} + s, s0v = study_v8d{} + a.k->s0;
    for (int j = 0; j < m; j += 8) {
      study_v8d k;
      memcpy(&k, kb + j, sizeof k);
      const study_v8d k3 = (study_v8d)_mm512_set1_pd(kb[j + 3]),
                      k7 = (study_v8d)_mm512_set1_pd(kb[j + 7]);
      const study_v8d s1 = k3 + c4v * sv, s2 = (k7 + c4v * k3) + c8v * sv;
      s0v = sv;
      k += pw * stoch_halves(sv, s1);
      sv = s2;
      study_store8_512(out + j, k);
      d_at(j);
    }
    s = sv[0];
    a.k->s0 = s0v[0];
    if (m >= 8) a.k->u3 = kb[m - 5];
  } else {
    for (int j = 0; j < m; j += 8) {
      next_at(j);
      const study_v8d k = own(j);
      s = k[7];
      study_store8_512(out + j, k);
      d_at(j);
    }
  }
  a.k->s = s;
  if (dn >= 1) {
    for (int j = std::max(0, m - kDLag); j < m; j += 8)
      stoch_d8_512(out + j, dn, dinv, dsum, d_out + j);
    *a.sum = dsum[0];
  }
}

// Lanes of the eight bars S bars before those of cur (highs in lanes
// 0-7, negated lows in 8-15), the bars before cur's from prev's.
template <int S, size_t... T>
[[gnu::always_inline]] STUDY_512 inline study_v16f stoch_back(const study_v16f &prev,
                                                              const study_v16f &cur,
                                                              std::index_sequence<T...> = {}) {
  static_assert(S == 1 || S == 2 || S == 4 || S == 8, "a span's half");
  if constexpr (sizeof...(T) == 0)
    return stoch_back<S>(prev, cur, std::make_index_sequence<16>());
  else
    return __builtin_shufflevector(prev, cur, (T % 8 >= S ? 16 + T - S : T + 8 - S)...);
}

// study_window_max's passes over eight bars at a time for windows of up to
// sixteen bars (P, the longest span of 2, 4, .. bars within the window),
// the entries of the bars before taken from the passes' values of the eight
// bars before (prev[k]: the span of 2^k bars): the same comparisons of the
// same values, each entry the highest over its own window.  y: the bars'
// highs and negated lows, then their windows' highest; pick, where the
// window is longer than P: stoch_back's lanes for n - P bars.
template <int P>
[[gnu::always_inline]] STUDY_512 inline void stoch_window_512(study_v16f &y, study_v16f *prev,
                                                              bool last, const study_v16si &pick) {
  auto pass = [&](study_v16f &p, const study_v16f &back) STUDY_INLINE STUDY_512 {
    p = y;
    y = y > back ? y : back;
  };
  if constexpr (P >= 2) pass(prev[0], stoch_back<1>(prev[0], y));
  if constexpr (P >= 4) pass(prev[1], stoch_back<2>(prev[1], y));
  if constexpr (P >= 8) pass(prev[2], stoch_back<4>(prev[2], y));
  if constexpr (P >= 16) pass(prev[3], stoch_back<8>(prev[3], y));
  constexpr int k = P >= 16 ? 4 : P >= 8 ? 3 : P >= 4 ? 2 : P >= 2 ? 1 : 0;
  if (last) {
    study_v16f back = (study_v16f)_mm512_permutex2var_ps((__m512)prev[k], (__m512i)pick, (__m512)y);
    prev[k] = y;
    y = y > back ? y : back;
  }
}

// A block's %K for windows of up to sixteen bars: each eight bars' records
// read, their windows' extremes made from those of the eight before
// (stoch_window_512) into the block's arrays, in a pass of its own (see
// stoch_k_512), then their %K from the arrays.  The window's passes start
// on the sixteen bars before the block (zeros for bars before the chart's
// first; no window of the block's bars reaches them).
template <int PT, int P, bool SMOOTH>
STUDY_512 void stoch_onepass_512(const stoch_block_args &a) {
  const int n = a.n;
  const chart_bar *r = a.b + (n - 1);   // the block's first bar
  const int ahead = a.ahead - (n - 1);  // bars from r to the chart's end
  const bool last = n > P;
  study_v16si pick = {};
  for (int t = 0, back = n - P; t < 16; t++) {
    const int u = t % 8;
    pick[t] = u >= back ? 16 + t - back : t - back + 8;
  }
  study_v16f prev[5] = {};
  {
    // the records themselves unless the chart starts within them
    chart_bar pre[16];
    const chart_bar *from = r - 16;
    if (a.at < 16) {
      memset(pre, 0, sizeof pre);
      memcpy(pre + 16 - a.at, r - a.at, a.at * sizeof(chart_bar));
      from = pre;
    }
    for (int c = 0; c < 16; c += 8) {
      study_v16f y;
      study_v8d v;
      stoch_chunk_split<PT>(from, c, 0, y, v);
      stoch_window_512<P>(y, prev, last, pick);
    }
  }
  // the windows' extremes and the prices into the block's arrays, then
  // the %K from them
  float *const hl = a.bhl;
  double *const bp = a.bp;
  const int m = a.m;
  for (int j = 0; j < m; j += 8) {
    study_v16f x;
    study_v8d v;
    stoch_chunk_split<PT>(r, j, ahead, x, v);
    stoch_window_512<P>(x, prev, last, pick);
    memcpy(hl + 2 * j, &x, sizeof x);
    memcpy(bp + j, &v, sizeof v);
  }
  stoch_k_512<SMOOTH>(
      a, [&](int j, study_v8d &v, study_v8d &h, study_v8d &l) STUDY_INLINE STUDY_512 {
        study_v16f x;
        memcpy(&x, hl + 2 * j, sizeof x);
        memcpy(&v, bp + j, sizeof v);
        h = study_widen8(__builtin_shufflevector(x, x, 0, 1, 2, 3, 4, 5, 6, 7));
        l = -study_widen8(__builtin_shufflevector(x, x, 8, 9, 10, 11, 12, 13, 14, 15));
      });
}

// A block by stoch_onepass_512 where its window fits stoch_window_512 and the
// caller's groups after it need no arrays (all its bars made here), else
// its arrays first and then its %K.
template <int PT>
STUDY_512 void stoch_block_pt(const stoch_block_args &a) {
  if (a.n <= 16 && a.m == a.len - (a.n - 1)) {
    // by smoothing and the window's longest span P (2^k <= n)
    static constexpr void (*onepass[2][5])(const stoch_block_args &) = {
        {stoch_onepass_512<PT, 1, false>, stoch_onepass_512<PT, 2, false>,
         stoch_onepass_512<PT, 4, false>, stoch_onepass_512<PT, 8, false>,
         stoch_onepass_512<PT, 16, false>},
        {stoch_onepass_512<PT, 1, true>, stoch_onepass_512<PT, 2, true>,
         stoch_onepass_512<PT, 4, true>, stoch_onepass_512<PT, 8, true>,
         stoch_onepass_512<PT, 16, true>}};
    onepass[a.f != 1][31 - __builtin_clz(a.n)](a);
    return;
  }
  stoch_fill_512<PT>(a.b, a.len, a.ahead, a.bhl, a.bp);
  study_window_max<float, 64>(a.bhl, 2, a.n, a.len);
  const double *bp = a.bp + (a.n - 1);
  const float *hl = a.bhl + 2 * (a.n - 1);
  auto src = [bp, hl](int j, study_v8d &v, study_v8d &h, study_v8d &l) STUDY_INLINE STUDY_512 {
    study_v16f x;
    memcpy(&v, bp + j, sizeof v);
    memcpy(&x, hl + 2 * j, sizeof x);
    h = study_widen8(__builtin_shufflevector(x, x, 0, 2, 4, 6, 8, 10, 12, 14));
    l = -study_widen8(__builtin_shufflevector(x, x, 1, 3, 5, 7, 9, 11, 13, 15));
  };
  if (a.f != 1)
    stoch_k_512<true>(a, src);
  else
    stoch_k_512<false>(a, src);
}

}  // namespace

// The block's highs, lows and prices into bhl and bp, their windows'
// extremes, then the %K of its first m bars into out (and with dn the
// simple %D of the same bars into d_out), from bar n - 1 of b on.
[[gnu::noinline]] static void stoch_block_512(const stoch_block_args &a) {
  with_field(a.price_type, [&](auto q) { stoch_block_pt<PRICE_OPEN + decltype(q)::value>(a); });
}

#else
static void stoch_block_512(const stoch_block_args &) {}
#endif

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
    ma_group<M, STUDY_W>(r, dn, decay, x, i + j - first, m, d);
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
// block (stoch_block_512) with the same operations lane by lane.  The
// %D's passes are a function for each average method (stoch_d_groups).
template <bool D, bool WIDE512>
static int stochastic(chart_rec *chart, StudyDef *s, int restart) {
  int count = study_bar_count(chart, s);
  // the %K's smoothing factor 2 / c over c = |p1| + 1 bars (2 at least),
  // its first slot with a value; p1 negative: the price the median of the
  // last three
  const double p1 = std::isfinite(s->p1) ? s->p1 : 0, f = 2 / std::max(std::fabs(p1) + 1, 2.0);
  const int n = study_period(s), first = std::max(study_param_int(std::fabs(p1)), 1) + n - 2;
  const int price_type = s->price_type;
  const bool median = p1 < 0;
  int dn = D ? study_param_int(s->p2) : 1, method = s->method;
  bool d_ok = D && dn >= 1 && method >= MA_SIMPLE && method <= MA_TRIANGULAR;
  stoch_state st;
  int start = study_start(s, restart, n, count, n >= 1, D ? 2 : 1, &st);
  if (start < 0 || start >= count) return 1;
  float *k_out = study_series(s, D ? 1 : 0), *d_out = D ? study_series(s, 0) : nullptr;
  const chart_bar *bars = chart->bars;
  const price_at<0> price{bars, price_type};
  const bool is_field = price_type >= PRICE_OPEN && price_type <= PRICE_CLOSE;
  // the groups start past the %K's seed at n - 1, the slots it leaves
  // missing and the median's first bars; the %D's past its window's
  // filling (ma_group)
  int from = std::max(std::max(n, first), 2);
  if (d_ok) from = std::max(from, first + dn + 2);
  from = (from + 3) & ~3;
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
    double v = price(i);
    if (median && i >= 2) v = median3(price(i - 2), price(i - 1), v);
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
    // made in 512-bit registers: the block's highs, lows and prices (where
    // done is not 0), the %K of its first `done` bars
    int done = 0;
    [[maybe_unused]] int d_done = 0;  // the %D's, where stoch_block_512 makes it
    // (its pairs of groups are the %K's: it starts on a pair's first)
    if (WIDE512 && is_field && e - i >= 8 && in_block && !median && ((i - from) & 4) == 0) {
      const int base = i - n + 1;
      done = (e - i) & ~7;
      px = bp + (n - 1);
      // the simple %D goes with it
      const bool fuse_d = D && d_ok && method == MA_SIMPLE;
      const stoch_block_args args = {
          bars + base, e - base,        count - base, n,
          done,        price_type,   bhl,          bp,
          f,           &k_decay,        &r.k,         k_out + i,
          i,           fuse_d ? dn : 0, &r.r.a,       fuse_d ? d_out + i : nullptr};
      stoch_block_512(args);
      if (fuse_d) d_done = done;
    }
    if (done == 0) {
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
      if (median) {
        // the median of each bar's price and the two before (i >= 2)
        study_prices(bars, price_type, i - 2, e, bp);
        for (int j = 0; j < e - i; j++) bp[j] = median3(bp[j], bp[j + 1], bp[j + 2]);
      } else {
        study_prices(bars, price_type, i, e, bp);
      }
    }
    for (int j = e - i; j < len4; j++) hl[2 * j] = hl[2 * j + 1] = px[j] = 0;
    // the group of four bars from j of the block, m of them the chart's
    auto group = [&](int j, int m, stoch_state &st) STUDY_INLINE {
      study_v4d v, h4, l4, k;
      memcpy(&v, px + j, sizeof v);
      study_window_hl4(hl + 2 * j, h4, l4);
      stoch_raw(k, v, h4, l4);
      if (f != 1) {
        k *= f;
        stoch_smooth4(k_decay, k_c8, k, st.k, ((i + j - from) & 4) != 0);
      } else {
        st.k.s = k[3];
      }
      study_store4(k_out + i + j, k, m);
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
        std::fill(d_out + i, d_out + e, MISSING_VALUE);
      } else {
        j = d_done;
        with_ma_method(method, [&](auto m) {
          stoch_d_groups<decltype(m)::value>(r.r, dn, d_decay, x, first, i, j, e, d_out);
        });
      }
    }
    st = r;
  };
  study_run_groups<4>(s, start, count, from, kBlock, st, step, block);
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
