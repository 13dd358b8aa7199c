// Two sixteen-bar blocks (studies/study_block16.h) to a 512-bit register:
// row j of a pair holds the first block's row j in lanes 0-3 and the
// second's in lanes 4-7, and every lane goes through the operations that
// block16's kernels make for its bar, in the same order; the value carried
// from the first block to the second takes the same additions and
// multiplications as when the blocks go one after another.  So a kernel
// over pairs gives the 256-bit and plain compilations' values bit for bit.
// Prices come from the bar records, two to a 512-bit load, shuffled into
// the rows rather than read one by one.  Inline only.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <type_traits>

#include "studies/study_block16.h"
#include "studies/study_internal.h"

namespace {

typedef study_v8d pair16[4];

// The whole pairs of blocks among a chunk's nb blocks, the last mlast
// bars long.
inline int pair16_count(int nb, int mlast) {
  return (mlast == 16 ? nb : nb - 1) / 2;
}

// The rows of the blocks at b and b + 16 (gather16 of both) from the
// float at place q of the bar records (0 open .. 3 close): rows j and
// j + 1 of both blocks as sixteen floats (row j's first block, its
// second, row j + 1's likewise), each pair of 512-bit loads giving two
// bars of each of the two rows: the loads of bars 8t + j (two records)
// and 8t + 4 + j.
[[gnu::always_inline]] STUDY_512 inline void pair_gather(const chart_bar *b, int q, pair16 &v) {
  static_assert(sizeof(chart_bar) == 32, "two bar records to a 512-bit register");
  const __m512i idx =
      _mm512_add_epi32(_mm512_setr_epi32(0, 16, 0, 16, 0, 16, 0, 16, 8, 24, 8, 24, 8, 24, 8, 24),
                       _mm512_set1_epi32(q));
  for (int j = 0; j < 4; j += 2) {
    study_v16si r = {};
    for (int t = 0; t < 4; t++) {
      __m512 z0, z1;
      memcpy(&z0, b + 8 * t + j, sizeof z0);
      memcpy(&z1, b + 8 * t + 4 + j, sizeof z1);
      r |= (study_v16si)_mm512_maskz_permutex2var_ps((__mmask16)(0x0303 << (2 * t)), z0, idx, z1);
    }
    study_v16f f = (study_v16f)r;
    study_v8f lo = __builtin_shufflevector(f, f, 0, 1, 2, 3, 4, 5, 6, 7),
              hi = __builtin_shufflevector(f, f, 8, 9, 10, 11, 12, 13, 14, 15);
    v[j] = (study_v8d)_mm512_maskz_cvtps_pd(0xff, (__m256)lo);
    v[j + 1] = (study_v8d)_mm512_maskz_cvtps_pd(0xff, (__m256)hi);
  }
}

// Asks for the 32 bars that a kernel's pair takes a few pairs after the
// one from bar `at` (study_prefetch_bars, without a test per line where
// they are all below count).  A chart that the last-level cache holds
// (up to PAIR_NEAR_BARS bars) has them asked for a chunk ahead into the
// first-level cache: its second-level cache is kept filled by the
// processor's own prefetching, and asking two chunks ahead into it only
// costs the requests.  A longer chart comes from memory: its bars are
// asked for two chunks ahead into the second-level cache.
enum { PAIR_NEAR_BARS = 1 << 18 };

template <int LOCALITY>
[[gnu::always_inline]] inline void pair_prefetch_from(const chart_bar *bars, int from, int count) {
  if (from + 32 > count) {
    study_prefetch_bars<LOCALITY>(bars, from, 32, count);
    return;
  }
  for (int t = 0; t < 32; t += 64 / (int)sizeof(chart_bar))
    __builtin_prefetch(bars + from + t, 0, LOCALITY);
}

[[gnu::always_inline]] inline void pair_prefetch(const chart_bar *bars, int at, int count) {
  if (count <= PAIR_NEAR_BARS)
    pair_prefetch_from<3>(bars, at + 16 * CHUNK, count);
  else
    pair_prefetch_from<2>(bars, at + 32 * CHUNK, count);
}

// Lane L of v in every lane.
template <int L>
[[gnu::always_inline]] STUDY_512 inline study_v8d pair_lane(const study_v8d &v) {
  return __builtin_shufflevector(v, v, L, L, L, L, L, L, L, L);
}

// Each half's lanes moved up by one with lane 0 and lane 4 of `in` put
// first (study_shift_in4 of each block).
[[gnu::always_inline]] STUDY_512 inline study_v8d pair_shift_in(const study_v8d &v,
                                                                const study_v8d &in) {
  return __builtin_shufflevector(v, in, 8, 0, 1, 2, 12, 4, 5, 6);
}

// Lanes 0-3 of a, 4-7 of b.
[[gnu::always_inline]] STUDY_512 inline study_v8d pair_halves(const study_v8d &a,
                                                              const study_v8d &b) {
  return __builtin_shufflevector(a, b, 0, 1, 2, 3, 12, 13, 14, 15);
}

// sum16 of both blocks; s, the running sum before the pair in every lane,
// becomes the sum after it.
[[gnu::always_inline]] STUDY_512 inline void pair_sum16(pair16 &u, study_v8d &s) {
  u[1] += u[0];
  u[2] += u[1];
  u[3] += u[2];
  u[3] += STUDY_V8_SHIFT1(u[3]);
  u[3] += STUDY_V8_SHIFT2(u[3]);
  // the sum before each block: s, then the first block's last
  study_v8d s1 = pair_lane<3>(u[3]) + s;
  study_v8d before = pair_halves(s, s1);
  s = pair_lane<7>(u[3]) + s1;
  u[3] += before;
  study_v8d t = pair_shift_in(u[3], before);
  u[0] += t;
  u[1] += t;
  u[2] += t;
}

// decay16's run of both blocks, its powers in every lane.
struct pair_decay16 {
  study_v8d c, c4, cc4, pw4, pw4_3, pw[3];
  STUDY_512 explicit pair_decay16(const decay16 &d) {
    c = study_v8d{} + d.c;
    c4 = study_v8d{} + d.runs.c;
    cc4 = study_v8d{} + d.runs.cc;
    pw4 = __builtin_shufflevector(d.runs.pw, d.runs.pw, 0, 1, 2, 3, 0, 1, 2, 3);
    pw4_3 = study_v8d{} + d.runs.pw[3];
    for (int j = 0; j < 3; j++)
      pw[j] = __builtin_shufflevector(d.pw[j], d.pw[j], 0, 1, 2, 3, 0, 1, 2, 3);
  }
  // s: the value before the pair in every lane, then the value after it
  [[gnu::always_inline]] STUDY_512 void run(pair16 &u, study_v8d &s) const {
    u[1] += c * u[0];
    u[2] += c * u[1];
    u[3] += c * u[2];
    u[3] += c4 * STUDY_V8_SHIFT1(u[3]);
    u[3] += cc4 * STUDY_V8_SHIFT2(u[3]);
    // the value before each block: s, then the first block's last
    study_v8d s1 = pair_lane<3>(u[3]) + pw4_3 * s;
    study_v8d before = pair_halves(s, s1);
    s = pair_lane<7>(u[3]) + pw4_3 * s1;
    u[3] += pw4 * before;
    study_v8d t = pair_shift_in(u[3], before);
    u[0] += pw[0] * t;
    u[1] += pw[1] * t;
    u[2] += pw[2] * t;
  }
};

// block_store of both blocks into out[0 .. 31].
[[gnu::always_inline]] STUDY_512 inline void pair_store(float *out, const pair16 &v) {
  // a double rounds to a finite float exactly when its magnitude is below
  // the halfway point between the largest float and 2^128 (which rounds
  // to the even 2^128); NaN compares false
  const study_v8i abs = study_v8i{} + 0x7fffffffffffffffLL;
  const study_v8d top = study_v8d{} + 0x1.ffffffp+127;
  const study_v8f missing = study_v8f{} + (float)MISSING_VALUE;
  study_v8f f[4];
  for (int j = 0; j < 4; j++) {
    __mmask8 finite =
        _mm512_cmp_pd_mask((__m512d)((study_v8i)v[j] & abs), (__m512d)top, _CMP_LT_OQ);
    f[j] = (study_v8f)_mm512_mask_cvtpd_ps((__m256)missing, finite, (__m512d)v[j]);
  }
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

}  // namespace

#endif
