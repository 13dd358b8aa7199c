// The stochastics' blocks in 512-bit registers (study_stochastics_512.h):
// two groups of four bars to a register, each with the group's own
// operations lane by lane, the values carried from pair to pair of groups
// (in every lane of a register) with the same operations as the groups'
// (stoch_smooth4 in study_stochastics.cpp, ma_group).
#include "studies/study_stochastics_512.h"

#include <algorithm>
#include <cstring>

#include "studies/study_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

// Eight floats as doubles in one conversion (the compiler's own
// conversion of the vector goes by halves).
[[gnu::always_inline]] STUDY_512 inline study_v8d stoch_widen8(const study_v8f &x) {
  return (study_v8d)_mm512_maskz_cvtps_pd(0xff, (__m256)x);
}

// A lane of v in every lane.
#define STOCH_V8_LANE(v, l) __builtin_shufflevector((v), (v), l, l, l, l, l, l, l, l)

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
// their records at b: the eight highs in lanes 0-7 of x and the eight
// negated lows in lanes 8-15 (stoch_onepass_512: fewer moves of lanes to
// load them, and none to take the halves apart).
template <int PT>
[[gnu::always_inline]] STUDY_512 inline void stoch_chunk_split(const chart_bar *b, study_v16f &x,
                                                               study_v8d &p) {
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
  p = stoch_widen8(__builtin_shufflevector(t0, t1, 8, 9, 10, 11, 24, 25, 26, 27));
}

// The same with a high and a negated low to a bar in x.
template <int PT>
[[gnu::always_inline]] STUDY_512 inline void stoch_chunk(const chart_bar *b, study_v16f &x,
                                                         study_v8d &p) {
  stoch_chunk_split<PT>(b, x, p);
  x = __builtin_shufflevector(x, x, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
}

// A block's highs, negated lows and prices (the bar field PT) eight bars
// to a pass, for bars 0 .. len - 1 of b: hl takes a high and a negated low
// to a bar, p the prices as doubles.  Bars up to `ahead` are asked for
// kAhead bars before they are read.
template <int PT>
[[gnu::always_inline]] STUDY_512 inline void stoch_fill_512(const chart_bar *b, int len, int ahead,
                                                            float *hl, double *p) {
  int k = 0;
  for (; k + 8 <= len; k += 8) {
    if (k + kAhead + 8 <= ahead) {
      for (int t = 0; t < 8; t += 2) __builtin_prefetch(b + k + kAhead + t);
    }
    study_v16f h;
    study_v8d pd;
    stoch_chunk<PT>(b + k, h, pd);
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
  study_v8d v = stoch_widen8(x), d = v - stoch_widen8(y);
  d += STUDY_V8_SHIFT1(d);
  d += STUDY_V8_SHIFT2(d);
  const study_v8d a1 = a + STOCH_V8_LANE(d, 3);
  v += STUDY_V8_SHIFT1(d) + stoch_halves(a, a1);
  a = a1 + STOCH_V8_LANE(d, 7);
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
  const study_v8d fifty = study_v8d{} + 50;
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
    study_v8d v, h, l;
    src(j, v, h, l);
    study_v8i moved = h != l;
    study_v8d k = (v - l) / (h - l) * 100;
    k = (study_v8d)(((study_v8i)k & moved) | ((study_v8i)fifty & ~moved));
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
    // the value before them (stoch_smooth4 in study_stochastics.cpp)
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
template <int S>
[[gnu::always_inline]] STUDY_512 inline study_v16f stoch_back(const study_v16f &prev,
                                                              const study_v16f &cur) {
  static_assert(S == 1 || S == 2 || S == 4 || S == 8, "a span's half");
  if constexpr (S == 8)
    return prev;
  else if constexpr (S == 4)
    return __builtin_shufflevector(prev, cur, 4, 5, 6, 7, 16, 17, 18, 19, 12, 13, 14, 15, 24, 25,
                                   26, 27);
  else if constexpr (S == 2)
    return __builtin_shufflevector(prev, cur, 6, 7, 16, 17, 18, 19, 20, 21, 14, 15, 24, 25, 26, 27,
                                   28, 29);
  else
    return __builtin_shufflevector(prev, cur, 7, 16, 17, 18, 19, 20, 21, 22, 15, 24, 25, 26, 27, 28,
                                   29, 30);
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
      stoch_chunk_split<PT>(from + c, y, v);
      stoch_window_512<P>(y, prev, last, pick);
    }
  }
  // the windows' extremes and the prices into the block's arrays, then
  // the %K from them
  float *const hl = a.bhl;
  double *const bp = a.bp;
  const int m = a.m;
  for (int j = 0; j < m; j += 8) {
    if (j + kAhead + 8 <= ahead) {
      for (int t = 0; t < 8; t += 2) __builtin_prefetch(r + j + kAhead + t);
    }
    study_v16f x;
    study_v8d v;
    stoch_chunk_split<PT>(r + j, x, v);
    stoch_window_512<P>(x, prev, last, pick);
    memcpy(hl + 2 * j, &x, sizeof x);
    memcpy(bp + j, &v, sizeof v);
  }
  stoch_k_512<SMOOTH>(
      a, [&](int j, study_v8d &v, study_v8d &h, study_v8d &l) STUDY_INLINE STUDY_512 {
        study_v16f x;
        memcpy(&x, hl + 2 * j, sizeof x);
        memcpy(&v, bp + j, sizeof v);
        h = stoch_widen8(__builtin_shufflevector(x, x, 0, 1, 2, 3, 4, 5, 6, 7));
        l = -stoch_widen8(__builtin_shufflevector(x, x, 8, 9, 10, 11, 12, 13, 14, 15));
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
    h = stoch_widen8(__builtin_shufflevector(x, x, 0, 2, 4, 6, 8, 10, 12, 14));
    l = -stoch_widen8(__builtin_shufflevector(x, x, 1, 3, 5, 7, 9, 11, 13, 15));
  };
  if (a.f != 1)
    stoch_k_512<true>(a, src);
  else
    stoch_k_512<false>(a, src);
}

}  // namespace

void stoch_block_512(const stoch_block_args &a) {
  with_field(a.price_type, [&](auto q) { stoch_block_pt<PRICE_OPEN + decltype(q)::value>(a); });
}

STUDY_512 void stoch_d_simple_512(const float *k, int m, int dn, double &sum, float *out) {
  study_v8d a = study_v8d{} + sum;
  const double inv = 1.0 / dn;
  for (int j = 0; j < m; j += 8) stoch_d8_512(k + j, dn, inv, a, out + j);
  sum = a[0];
}

#else

void stoch_block_512(const stoch_block_args &) {}
void stoch_d_simple_512(const float *, int, int, double &, float *) {}

#endif
