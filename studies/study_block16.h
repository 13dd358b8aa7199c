// Kernels sixteen bars at a time, inline only over the study driver: for
// the built-in oscillators and the study library's momentum and
// regression studies alike.
#pragma once

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "data/chart.h"
#include "studies/study_record.h"

namespace {

// Recurrences s_j = c s_{j-1} + u_j and running sums over blocks of
// sixteen bars held as four vectors, the lanes across the block's four
// runs of four bars: vector j holds bars j, 4 + j, 8 + j and 12 + j, so
// that four lanes run side by side with plain vector operations, chained
// once a block.  Each lane runs its own
// four bars from zero with plain multiplications and additions, the ends
// of the four runs are chained (c^4 from run to run), and the runs'
// values take the chained value before them times c^(j + 1).  A bar takes
// only from the bars before it (never from lanes after its own), so a
// block the chart cuts short gives its bars what a full one gives.  The
// values differ from the bar-by-bar evaluation by a few units in the last
// place of a double (the sums are taken in another order).
//
// Two blocks go to a 512-bit register (pair16): row j of a pair holds the
// first block's row j in lanes 0-3 and the second's in lanes 4-7, every
// lane through the operations that a block makes for its bar, in the same
// order, and the value carried from the first block to the second takes
// the same additions and multiplications as when the blocks go one after
// another: so a kernel over pairs gives the 256-bit and plain
// compilations' values bit for bit.  The operations below are templates
// over the row's vector V (study_v4d: a block, study_v8d: a pair); the
// value carried from block to block is a double for blocks, in every lane
// of a vector for pairs (block_carry).
typedef study_v4d block16[4];
typedef study_v8d pair16[4];

template <class V>
using block_carry = std::conditional_t<sizeof(V) == sizeof(study_v4d), double, V>;

// A carried value from a double, and back.
template <class C>
STUDY_INLINE inline void block_carry_in(C &v, double x) {
  if constexpr (std::is_same_v<C, double>)
    v = x;
  else
    v = C{} + x;
}
template <class C>
STUDY_INLINE inline void block_carry_out(double &x, const C &v) {
  if constexpr (std::is_same_v<C, double>)
    x = v;
  else
    x = v[0];
}

// Each run of four lanes: u_l += c u_{l-1}, then += cc u_{l-2}, so that
// row 3 holds each run's own running value (MUL false: c = cc = 1, the
// running sums).  W, here and below, the compilation's width: the
// portable one (0) puts a block's lanes together from halves
// (study_lanes4), where its shuffles and broadcasts would go through
// memory a lane at a time and wait there (study_num4).
template <bool MUL, int W = 1, class V, class C>
STUDY_INLINE inline void runs_prefix(V &u, const C &c, const C &cc) {
  V a, b;
  study_shuffle1<W>(a, u);
  u += MUL ? c * a : a;
  study_shuffle2<W>(b, u);
  u += MUL ? cc * b : b;
}

// The value before each run of a block's (a pair's) rows, `before`, from
// the value before it, s, and row 3's runs' own values, u3; s becomes the
// value after it (the run's value carried on times k, or plainly with MUL
// false).
template <bool MUL, int W = 1, class V>
STUDY_INLINE inline void runs_before(const V &u3, block_carry<V> &s, const block_carry<V> &k,
                                     V &before) {
  if constexpr (W == 0) {
    before = study_num4<W>(s).v;
    s = u3[3] + (MUL ? k * s : s);
  } else if constexpr (sizeof(V) == sizeof(study_v4d)) {
    before = V{s, s, s, s};
    s = u3[3] + (MUL ? k * s : s);
  } else {
    // the value before the second block: the first block's last
    const V s1 = __builtin_shufflevector(u3, u3, 3, 3, 3, 3, 3, 3, 3, 3) + (MUL ? k * s : s);
    before = __builtin_shufflevector(s, s1, 0, 1, 2, 3, 12, 13, 14, 15);
    s = __builtin_shufflevector(u3, u3, 7, 7, 7, 7, 7, 7, 7, 7) + (MUL ? k * s1 : s1);
  }
}

// Each run's lanes moved up by one, its value before put first: the values
// of the bars one before a row's.
template <int W = 1, class V>
STUDY_INLINE inline void runs_shift_in(V &t, const V &u3, const V &before) {
  if constexpr (W == 0)
    study_lanes4(t, before[0], u3[0], u3[1], u3[2]);
  else if constexpr (sizeof(V) == sizeof(study_v4d))
    t = __builtin_shufflevector(u3, before, 4, 0, 1, 2);
  else
    t = __builtin_shufflevector(u3, before, 8, 0, 1, 2, 12, 4, 5, 6);
}

// A row's lanes moved up by one, x put first: for row 0, the bars one
// before its own (the other rows' are the row before).
template <int W = 1, class V>
STUDY_INLINE inline void lanes_shift_in(V &v, double x) {
  if constexpr (W == 0)
    study_lanes4(v, x, v[0], v[1], v[2]);
  else if constexpr (sizeof(V) == sizeof(study_v4d))
    study_shift_in4(v, x);
  else
    v = __builtin_shufflevector(v, V{} + x, 8, 0, 1, 2, 3, 4, 5, 6);
}

// s_j = c s_{j-1} + u_j over a block's (a pair's) rows u: its inputs, then
// its values; s the value before it, then after it.
template <class V, int W = 1>
struct decay16 {
  typedef block_carry<V> C;
  C c16;  // c^16 from run to run
  // c, c^4 and c^8 within runs (study_num4)
  typename study_num4<W, C>::type c, c4, c8;
  V pw4;    // c^4, c^8, c^12, c^16 in each run's lanes
  V pw[3];  // c, c^2, c^3 in every lane
  explicit decay16(double c_) {
    const double r = c_ * c_ * (c_ * c_), rr = r * r, c2 = c_ * c_;
    C k;
    block_carry_in(k, c_);
    c = study_num4<W, C>(k).v;
    block_carry_in(k, r);
    c4 = study_num4<W, C>(k).v;
    block_carry_in(k, rr);
    c8 = study_num4<W, C>(k).v;
    block_carry_in(c16, rr * rr);
    if constexpr (W == 0) {
      study_lanes4(pw4, r, rr, rr * r, rr * rr);
      pw[0] = study_num4<W>(c_).v;
      pw[1] = study_num4<W>(c2).v;
    } else {
      for (int l = 0; l < (int)(sizeof(V) / sizeof(double)); l += 4) {
        const double p[4] = {r, rr, rr * r, rr * rr};
        for (int t = 0; t < 4; t++) pw4[l + t] = p[t];
      }
      pw[0] = V{} + c_;
      pw[1] = V{} + c2;
    }
    pw[2] = pw[1] * c_;
  }
  STUDY_INLINE void run(V (&u)[4], C &s) const {
    u[1] += c * u[0];
    u[2] += c * u[1];
    u[3] += c * u[2];
    runs_prefix<true, W>(u[3], c4, c8);
    V before, t;
    runs_before<true, W>(u[3], s, c16, before);
    u[3] += pw4 * before;
    runs_shift_in<W>(t, u[3], before);
    u[0] += pw[0] * t;
    u[1] += pw[1] * t;
    u[2] += pw[2] * t;
  }
};

// The running sum s_j = s_{j-1} + u_j the same way (c = 1, no
// multiplications).
template <int W = 1, class V>
STUDY_INLINE inline void sum16(V (&u)[4], block_carry<V> &s) {
  u[1] += u[0];
  u[2] += u[1];
  u[3] += u[2];
  runs_prefix<false, W>(u[3], s, s);
  V before, t;
  runs_before<false, W>(u[3], s, s, before);
  u[3] += before;
  runs_shift_in<W>(t, u[3], before);
  u[0] += t;
  u[1] += t;
  u[2] += t;
}

// Rows of a block from a price: v[j] lane l = x(i + 4l + j), lanes of
// the bars from m on 0.
template <int W = 1, class X>
[[gnu::always_inline]] inline void block_gather(block16 &v, const X &x, int i, int m) {
  for (int j = 0; j < 4; j++) {
    if (m == 16 && W == 0) {
      study_lanes4(v[j], x(i + j), x(i + 4 + j), x(i + 8 + j), x(i + 12 + j));
    } else if (m == 16) {
      v[j] = study_v4d{x(i + j), x(i + 4 + j), x(i + 8 + j), x(i + 12 + j)};
    } else {
      v[j] = study_v4d{0, 0, 0, 0};
      for (int l = 0; 4 * l + j < m; l++) v[j][l] = x(i + 4 * l + j);
    }
  }
}

// Asks for bars from .. from + m - 1 below count ahead of their use, a
// cache line at a time: on long charts the processor's own prefetching
// leaves a block's reads waiting on memory, so a kernel asks for the
// records a chunk before it reads them (none past the chart's end: asking
// for memory that is not there costs a walk of the page tables).
static_assert(sizeof(chart_bar) <= 64, "a cache line holds a bar record");
// LOCALITY 2 asks for them into the second-level cache only (__builtin_prefetch's
// locality), for kernels whose requests otherwise wait for room.
template <int LOCALITY = 3>
[[gnu::always_inline]] inline void study_prefetch_bars(const chart_bar *bars, int from, int m,
                                                       int count) {
  if (m > count - from) m = count - from;
  for (int t = 0; t < m; t += 64 / (int)sizeof(chart_bar))
    __builtin_prefetch(bars + from + t, 0, LOCALITY);
}

// The highs, lows and closes of four bars as doubles, from their records'
// prices as they stand in memory (open, high, low, close).
[[gnu::always_inline]] inline void records_hlc(const study_v4f (&r)[4], study_v4d &h, study_v4d &l,
                                               study_v4d &c) {
  study_v4f t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);  // o0 o1 h0 h1
  study_v4f t1 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);  // l0 l1 c0 c1
  study_v4f t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
  study_v4f t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
  h = __builtin_convertvector(__builtin_shufflevector(t0, t2, 2, 3, 6, 7), study_v4d);
  l = __builtin_convertvector(__builtin_shufflevector(t1, t3, 0, 1, 4, 5), study_v4d);
  c = __builtin_convertvector(__builtin_shufflevector(t1, t3, 2, 3, 6, 7), study_v4d);
}

// Rows j of a block: the bars' prices i + 4l + j, lanes of the bars from
// m on 0.
[[gnu::always_inline]] inline void block_hlc(const chart_bar *b, int i, int j, int m, study_v4d &h,
                                             study_v4d &l, study_v4d &c) {
  study_v4f r[4];
  for (int k = 0; k < 4; k++) {
    if (4 * k + j < m)
      memcpy(&r[k], &b[i + 4 * k + j].open, sizeof r[k]);
    else
      r[k] = study_v4f{0, 0, 0, 0};
  }
  records_hlc(r, h, l, c);
}

// study_out of a block's values (vector j, lane l: bar 4l + j) into
// out[0 .. m - 1], in the bars' order.
[[gnu::always_inline]] inline void block_store(float *out, const block16 &v, int m) {
  study_v4f f[4];
  for (int j = 0; j < 4; j++) study_floats4(v[j], f[j]);
  study_v4f t0 = __builtin_shufflevector(f[0], f[1], 0, 4, 1, 5);
  study_v4f t1 = __builtin_shufflevector(f[0], f[1], 2, 6, 3, 7);
  study_v4f t2 = __builtin_shufflevector(f[2], f[3], 0, 4, 1, 5);
  study_v4f t3 = __builtin_shufflevector(f[2], f[3], 2, 6, 3, 7);
  study_v4f r[4] = {
      __builtin_shufflevector(t0, t2, 0, 1, 4, 5), __builtin_shufflevector(t0, t2, 2, 3, 6, 7),
      __builtin_shufflevector(t1, t3, 0, 1, 4, 5), __builtin_shufflevector(t1, t3, 2, 3, 6, 7)};
  if (m == 16) {
    for (int k = 0; k < 4; k++) *(study_v4f_at *)(out + 4 * k) = r[k];
    return;
  }
  for (int q = 0; q < m; q++) out[q] = r[q >> 2][q & 3];
}

// Sixteen-bar blocks, sixteen to a chunk.
enum { CHUNK = 16 };

template <class S, class Step, class Blocks>
STUDY_INLINE inline void run16(StudyDef *s, int start, int count, int from, const S &st, Step step,
                               Blocks blocks) {
  run_blocks<16, CHUNK>(s, start, count, from, st, step, blocks);
}

// block_gather and block_store of a block the chart may cut short: a
// short one (a live update's) goes through a local array with the full
// blocks' code rather than a branch per bar (the same values).
template <int W = 1, class X>
STUDY_INLINE inline void gather16(block16 &v, const X &x, int i, int m) {
  if (m == 16) {
    block_gather<W>(v, x, i, 16);
    return;
  }
  // (zeros first, from a register the compiler does not know to hold
  // zeros: a cleared array is a string store, whose start costs more
  // than the block)
  double px[16];
  study_v2d zero = {};
  asm("" : "+x"(zero));
  for (int t = 0; t < 16; t += 2) memcpy(px + t, &zero, sizeof zero);
  for (int t = 0; t < m; t++) px[t] = x(i + t);
  block_gather<W>(
      v, [&](int t) STUDY_INLINE { return px[t - i]; }, i, 16);
}

STUDY_INLINE inline void store16(float *out, const block16 &v, int m) {
  if (m == 16) {
    block_store(out, v, 16);
    return;
  }
  // (whole runs of four, then the rest: a copy of m floats would be a
  // call to the library's)
  float f[16];
  block_store(f, v, 16);
  int q = 0;
  for (; q + 4 <= m; q += 4) memcpy(out + q, f + q, 4 * sizeof(float));
  for (; q < m; q++) out[q] = f[q];
}

// Asks for the bars that a kernel's block (pair) from bar `at` takes some
// chunks later.  Blocks: two chunks ahead into the second-level cache, a
// block's with each block (rows take every fourth bar, which a long
// chart's prefetching does not follow; a chunk's worth asked for at once
// waits for room to ask).  Pairs: a chart that the last-level cache holds
// (up to PAIR_NEAR_BARS bars) a chunk ahead into the first-level cache
// (its second-level cache is kept filled by the processor's own
// prefetching, and asking two chunks ahead into it only costs the
// requests); a longer one, from memory, two chunks ahead into the
// second-level cache.
enum { PAIR_NEAR_BARS = 1 << 18 };

// A pair's 32 bars from `from` (study_prefetch_bars, without a test per
// line where they are all below count).
template <int LOCALITY>
STUDY_INLINE inline void pair_prefetch_from(const chart_bar *bars, int from, int count) {
  if (from + 32 > count) {
    study_prefetch_bars<LOCALITY>(bars, from, 32, count);
    return;
  }
  for (int t = 0; t < 32; t += 64 / (int)sizeof(chart_bar))
    __builtin_prefetch(bars + from + t, 0, LOCALITY);
}

template <class V>
STUDY_INLINE inline void prefetch16(const chart_bar *bars, int at, int count) {
  if constexpr (sizeof(V) == sizeof(study_v4d))
    study_prefetch_bars<2>(bars, at + 32 * CHUNK, 16, count);
  else if (count <= PAIR_NEAR_BARS)
    pair_prefetch_from<3>(bars, at + 16 * CHUNK, count);
  else
    pair_prefetch_from<2>(bars, at + 32 * CHUNK, count);
}

#if defined(__x86_64__) || defined(__i386__)
// The whole pairs of blocks among a chunk's nb blocks from bar i, the
// last mlast bars long, where `pairs` (none otherwise): i and nb are moved
// on past them.
inline int pair16_take(bool pairs, int &i, int &nb, int mlast) {
  const int np = pairs ? (mlast == 16 ? nb : nb - 1) / 2 : 0;
  i += 32 * np;
  nb -= 2 * np;
  return np;
}

// gather16 of a pair: the rows of the blocks at bar i and i + 16 from the
// bar field of x (a PRICE_FIELD price).  Rows j and j + 1 of both blocks
// as sixteen floats (row j's first block, its second, row j + 1's
// likewise), each pair of 512-bit loads giving two bars of each of the two
// rows: the loads of bars 8t + j (two records) and 8t + 4 + j, the field's
// floats picked by a permutation.  (Not forced inline, as the other pair
// operations: the pair kernels that take it are flattened, and a
// template's body takes no 512-bit operations inline.)
template <int W = 2, class X>
STUDY_512 inline void gather16(pair16 &v, const X &x, int i, int) {
  static_assert(sizeof(chart_bar) == 32, "two bar records to a 512-bit register");
  const chart_bar *b = x.bars + i;
  const __m512i idx =
      _mm512_add_epi32(_mm512_setr_epi32(0, 16, 0, 16, 0, 16, 0, 16, 8, 24, 8, 24, 8, 24, 8, 24),
                       _mm512_set1_epi32(x.pt - PRICE_OPEN));
  for (int j = 0; j < 4; j += 2) {
    study_v16si r = {};
    for (int t = 0; t < 4; t++) {
      __m512 z0, z1;
      memcpy(&z0, b + 8 * t + j, sizeof z0);
      memcpy(&z1, b + 8 * t + 4 + j, sizeof z1);
      r |= (study_v16si)_mm512_maskz_permutex2var_ps((__mmask16)(0x0303 << (2 * t)), z0, idx, z1);
    }
    study_v16f f = (study_v16f)r;
    v[j] = study_widen8(__builtin_shufflevector(f, f, 0, 1, 2, 3, 4, 5, 6, 7));
    v[j + 1] = study_widen8(__builtin_shufflevector(f, f, 8, 9, 10, 11, 12, 13, 14, 15));
  }
}

// store16 of a pair into out[0 .. 31].
STUDY_512 inline void store16(float *out, const pair16 &v, int) {
  study_v8f f[4];
  for (int j = 0; j < 4; j++) study_floats8_512(v[j], f[j]);
  // rows 0-1 and 2-3 side by side: row j, lane l in lane 8 (j & 1) + l
  study_v16f r01 = __builtin_shufflevector(f[0], f[1], 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                           14, 15),
             r23 = __builtin_shufflevector(f[2], f[3], 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                           14, 15);
  // bar 4l + j of the first block: row j lane l; of the second: lane 4 + l
  const __m512i ia = _mm512_setr_epi32(0, 8, 16, 24, 1, 9, 17, 25, 2, 10, 18, 26, 3, 11, 19, 27),
                ib = (__m512i)((study_v16si)ia + 4);
  study_v16f a = (study_v16f)_mm512_permutex2var_ps((__m512)r01, ia, (__m512)r23);
  study_v16f b = (study_v16f)_mm512_permutex2var_ps((__m512)r01, ib, (__m512)r23);
  memcpy(out, &a, sizeof a);
  memcpy(out + 16, &b, sizeof b);
}
#endif

}  // namespace
