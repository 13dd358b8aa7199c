// The kernels' lanes: the vector types of two, four, eight and sixteen
// values and the operations on them that the built-in studies and the
// study plug-in share (shifts of lanes, running sums over a group, stores
// with missing values, transposes).  Inline only, over the shared study
// header: a library that includes it links nothing of the program.
#pragma once

#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "studies/study_price.h"
#include "data/studyapi.h"

// Two doubles in one SSE register, for the passes over a whole window that
// a bar's value needs: two neighbouring bars share a register, bar j + 1's
// window being bar j's a bar later.
typedef double study_v2d __attribute__((vector_size(16)));
typedef long long study_v2i __attribute__((vector_size(16)));

// Four doubles in one vector, for the passes that take four or eight
// neighbouring bars at a time: a window pass where one load feeds several
// bars, or a block's divisions and roots, four bars to an instruction.
// Their kernels are compiled for each register width
// (studies/study_targets.h) with the same operations in the same order (a
// fused operation by the library's fma in the portable code), so that
// every width gives the same values bit for bit.  Functions over study_v4d
// take pointers or references only (a vector passed by value would change
// the calling convention).
typedef double study_v4d __attribute__((vector_size(32)));
typedef long long study_v4i __attribute__((vector_size(32)));

// Eight doubles in one 512-bit register, for the kernels that have a
// third compilation for such registers (STUDY_512): it runs where the
// processor has them and the registers are not capped (study_has_512),
// and makes the same operations as the narrower ones.  Eight and sixteen
// floats, their integer lanes, and eight floats at any float's address.
typedef double study_v8d __attribute__((vector_size(64)));
typedef long long study_v8i __attribute__((vector_size(64)));
typedef float study_v8f __attribute__((vector_size(32)));
typedef int study_v8si __attribute__((vector_size(32)));
typedef float study_v8f_at __attribute__((vector_size(32), aligned(4)));
typedef float study_v16f __attribute__((vector_size(64)));
typedef int study_v16si __attribute__((vector_size(64)));

// ---- Four bars at a time ---------------------------------------------------
// Recurrences that carry a value from bar to bar (exponential averages,
// Wilder's smoothing) cost a multiplication and an addition of waiting per
// bar when taken one bar at a time.  Long runs take them four bars to a
// vector: the group's own part in two doubling steps, then the value
// carried in from the bar before the group, so that the chain from group to
// group is one multiplication and one addition for four bars.  The values
// differ from the bar-by-bar evaluation of the same formula by a few units
// in the last place of a double (the sums are taken in another order), far
// below a float output's resolution.
//
// The groups sit at multiples of 4 whatever the run (study_run4): the group
// that holds the last bar is computed again from the state saved before
// it, so that a live update gives what a computation from the first bar
// gives, bit for bit.
typedef float study_v4f __attribute__((vector_size(16)));
typedef int study_v4si __attribute__((vector_size(16)));
// Four floats at any float's address: a store as floats (a memcpy would
// be a store of bytes, which could change any value the loop keeps, so
// that the loop would read them all again after it).
typedef float study_v4f_at __attribute__((vector_size(16), aligned(4)));

// {0, v0, v1, v2} and {0, 0, v0, v1}: each lane takes only from the lanes
// before it, so a group's lanes never depend on the bars after them.  Made
// lane by lane: without 256-bit registers a shuffle of the whole vector
// goes through memory a lane at a time, and the loads of its halves wait
// on those stores.  The running sums and decays below take the shuffles
// (SHUFFLE1, SHUFFLE2): there both compilations keep those in registers,
// where the lanes are sometimes put together one by one with 256-bit
// registers too.
#define STUDY_V4_SHIFT1(v) (study_v4d{0, (v)[0], (v)[1], (v)[2]})
#define STUDY_V4_SHIFT2(v) (study_v4d{0, 0, (v)[0], (v)[1]})
#define STUDY_V4_SHUFFLE1(v) __builtin_shufflevector((v), study_v4d{}, 4, 0, 1, 2)
#define STUDY_V4_SHUFFLE2(v) __builtin_shufflevector((v), study_v4d{}, 4, 5, 0, 1)
// Each group of four of eight lanes moved up by one and by two, zeros in:
// STUDY_V4_SHIFT1 and STUDY_V4_SHIFT2 of each half, for two groups side by
// side in one 512-bit register.
#define STUDY_V8_SHIFT1(v) __builtin_shufflevector((v), study_v8d{}, 8, 0, 1, 2, 8, 4, 5, 6)
#define STUDY_V8_SHIFT2(v) __builtin_shufflevector((v), study_v8d{}, 8, 8, 0, 1, 8, 8, 4, 5)

// r[j][l] becomes r[l][j]: eight vectors of eight lanes (any lane type),
// or four of four; for runs of bars side by side, one run to a lane.
template <class T>
[[gnu::always_inline]] inline void study_transpose8(T *r) {
  T a[8], c[8];
  for (int p = 0; p < 4; p++) {
    a[2 * p] = __builtin_shufflevector(r[2 * p], r[2 * p + 1], 0, 8, 2, 10, 4, 12, 6, 14);
    a[2 * p + 1] = __builtin_shufflevector(r[2 * p], r[2 * p + 1], 1, 9, 3, 11, 5, 13, 7, 15);
  }
  for (int h = 0; h < 8; h += 4)
    for (int p = 0; p < 2; p++) {
      c[h + p] = __builtin_shufflevector(a[h + p], a[h + p + 2], 0, 1, 8, 9, 4, 5, 12, 13);
      c[h + p + 2] = __builtin_shufflevector(a[h + p], a[h + p + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    }
  for (int j = 0; j < 4; j++) {
    r[j] = __builtin_shufflevector(c[j], c[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    r[j + 4] = __builtin_shufflevector(c[j], c[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

template <class T>
[[gnu::always_inline]] inline void study_transpose4(T *r) {
  T a0 = __builtin_shufflevector(r[0], r[1], 0, 4, 2, 6);
  T a1 = __builtin_shufflevector(r[0], r[1], 1, 5, 3, 7);
  T a2 = __builtin_shufflevector(r[2], r[3], 0, 4, 2, 6);
  T a3 = __builtin_shufflevector(r[2], r[3], 1, 5, 3, 7);
  r[0] = __builtin_shufflevector(a0, a2, 0, 1, 4, 5);
  r[1] = __builtin_shufflevector(a1, a3, 0, 1, 4, 5);
  r[2] = __builtin_shufflevector(a0, a2, 2, 3, 6, 7);
  r[3] = __builtin_shufflevector(a1, a3, 2, 3, 6, 7);
}

// v = x(i) .. x(i + m - 1) of a group, lanes from m on 0 (never reads past
// the bars a run may read).
template <class X>
[[gnu::always_inline]] inline void study_gather4(study_v4d &v, const X &x, int i, int m) {
  if (m == 4) {
    v = study_v4d{x(i), x(i + 1), x(i + 2), x(i + 3)};
    return;
  }
  v = study_v4d{0, 0, 0, 0};
  for (int j = 0; j < m; j++) v[j] = x(i + j);
}

// The four lanes as floats, a value not finite as a float missing
// (study_out); study_store4 stores them into out[0 .. m - 1], with
// `stored` as doubles there too (lanes from m on as if stored), for a
// kernel that reads its own outputs again: it takes them from the
// registers.
[[gnu::always_inline]] inline void study_floats4(const study_v4d &v, study_v4f &f) {
  const study_v4si exp = {0x7f800000, 0x7f800000, 0x7f800000, 0x7f800000};
  const study_v4f missing = {MISSING_VALUE, MISSING_VALUE, MISSING_VALUE, MISSING_VALUE};
  f = __builtin_convertvector(v, study_v4f);
  study_v4si finite = ((study_v4si)f & exp) != exp;
  f = (study_v4f)(((study_v4si)f & finite) | ((study_v4si)missing & ~finite));
}
[[gnu::always_inline]] inline void study_store4(float *out, const study_v4d &v, int m,
                                                study_v4d *stored = nullptr) {
  study_v4f f;
  study_floats4(v, f);
  if (stored) *stored = __builtin_convertvector(f, study_v4d);
  if (m == 4) {
    *(study_v4f_at *)out = f;
    return;
  }
  for (int j = 0; j < m; j++) out[j] = f[j];
}

// The same with the lanes where keep is clear missing.
[[gnu::always_inline]] inline void study_store4_if(float *out, const study_v4d &v,
                                                   const study_v4i &keep, int m) {
  const study_v4d missing = {MISSING_VALUE, MISSING_VALUE, MISSING_VALUE, MISSING_VALUE};
  study_v4d w = (study_v4d)(((study_v4i)v & keep) | ((study_v4i)missing & ~keep));
  study_store4(out, w, m);
}

// |v| of each lane.
#define STUDY_V4_ABS(v)                                                             \
  ((study_v4d)((study_v4i)(v)&study_v4i{0x7fffffffffffffffLL, 0x7fffffffffffffffLL, \
                                        0x7fffffffffffffffLL, 0x7fffffffffffffffLL}))

// Four numbers into a group's lanes from two halves (study_num4).
[[gnu::always_inline]] inline void study_lanes4(study_v4d &r, double a, double b, double c,
                                                double d) {
  const study_v2d lo = {a, b}, hi = {c, d};
  memcpy(&r, &lo, sizeof lo);
  memcpy(reinterpret_cast<char *>(&r) + sizeof lo, &hi, sizeof hi);
}

// r = STUDY_V4_SHUFFLE1(v) and STUDY_V4_SHUFFLE2(v) in the compilation of
// width W: in the portable one (W 0) from halves, as study_num4's lanes;
// of each group of a study_v8d, STUDY_V8_SHIFT1 and STUDY_V8_SHIFT2.
template <int W = 1, class V>
[[gnu::always_inline]] inline void study_shuffle1(V &r, const V &v) {
  if constexpr (sizeof(V) == sizeof(study_v8d))
    r = STUDY_V8_SHIFT1(v);
  else if constexpr (W == 0)
    study_lanes4(r, 0, v[0], v[1], v[2]);
  else
    r = STUDY_V4_SHUFFLE1(v);
}
template <int W = 1, class V>
[[gnu::always_inline]] inline void study_shuffle2(V &r, const V &v) {
  if constexpr (sizeof(V) == sizeof(study_v8d))
    r = STUDY_V8_SHIFT2(v);
  else if constexpr (W == 0)
    study_lanes4(r, 0, 0, v[0], v[1]);
  else
    r = STUDY_V4_SHUFFLE2(v);
}

// Running sums over a group (of each group of a study_v8d): d_i becomes
// d_0 + .. + d_i (two doubling steps); the sum carried in from the groups
// before is added by the caller.
template <int W = 1, class V>
[[gnu::always_inline]] inline void study_prefix4(V &d) {
  V t;
  study_shuffle1<W>(t, d);
  d += t;
  study_shuffle2<W>(t, d);
  d += t;
}

// v with lane 0 from `in` and lanes 1-3 from v's lanes 0-2: the values of
// the bars one before a group's.
[[gnu::always_inline]] inline void study_shift_in4(study_v4d &v, double in) {
  v = __builtin_shufflevector(v, study_v4d{in, in, in, in}, 4, 0, 1, 2);
}

// The path length of each window: |x(j) - x(j - 1)| summed over its n bars,
// as a running sum carried in dsum (the sum before the group, then lane
// 3's).  Lane 3's sum is made by itself from dsum, the same addition, so
// that the sum carried from group to group waits on one addition alone
// rather than on the vector's and a lane moved out of it.
[[gnu::always_inline]] inline void study_path4(study_v4d &sum, const study_v4d &p,
                                               const study_v4d &pp, const study_v4d &o,
                                               const study_v4d &oo, double &dsum) {
  sum = STUDY_V4_ABS(p - pp) - STUDY_V4_ABS(o - oo);
  study_prefix4(sum);
  double last = sum[3] + dsum;
  sum += dsum;
  dsum = last;
}

// A number for the operations with a group's lanes in the compilation of
// width W, study_num4<W>(x).v: the number itself, but in the portable
// compilation (W 0) a double in every lane, put together from two halves
// (study_lanes4).  There g++ keeps a number broadcast for a loop on the
// stack, stored a lane at a time and loaded a half at a time, each load
// waiting for both of its stores to reach the cache (at every live
// update); halves are stored and loaded whole.  (A member, not a
// function's result: a vector returned would change the calling
// convention between the compilations.)
template <int W, class N = double>
struct study_num4 {
  static constexpr bool lanes = W == 0 && std::is_same_v<N, double>;
  typedef std::conditional_t<lanes, study_v4d, N> type;
  type v;
  [[gnu::always_inline]] explicit study_num4(const N &x) {
    if constexpr (lanes)
      study_lanes4(v, x, x, x, x);
    else
      v = x;
  }
};

// s_i = c s_{i-1} + u_i over a group: the exponential average with
// u = k x and c = 1 - k, Wilder's smoothing with u = x / n and c = 1 - 1 / n.
struct study_decay4 {
  double c, cc;  // c, c^2
  study_v4d pw;  // c, c^2, c^3, c^4
  explicit study_decay4(double c_) : c(c_), cc(c_ * c_) { pw = study_v4d{c, cc, cc * c, cc * cc}; }
  // u: the group's inputs, then its values; s: the value before the group,
  // then lane 3's.
  template <int W = 1>
  [[gnu::always_inline]] void run(study_v4d &u, double &s) const {
    u += study_num4<W>(c).v * STUDY_V4_SHUFFLE1(u);
    u += study_num4<W>(cc).v * STUDY_V4_SHUFFLE2(u);
    u += pw * study_num4<W>(s).v;
    s = u[3];
  }
};

// s_i = c_i s_{i-1} + u_i with a coefficient of its own for each bar (an
// adaptive average): the same doubling steps, the coefficients multiplied
// along.  u: the inputs, then the values; c is used up.
// Lane 3's value is made by itself from s, the same operations, so that the
// value carried from group to group waits on one multiplication and one
// addition alone.
[[gnu::always_inline]] inline void study_vary4(study_v4d &c, study_v4d &u, double &s) {
  const study_v4d one = {1, 1, 1, 1};
  u += c * STUDY_V4_SHIFT1(u);
  c *= __builtin_shufflevector(c, one, 4, 0, 1, 2);
  u += c * STUDY_V4_SHIFT2(u);
  c *= __builtin_shufflevector(c, one, 4, 5, 0, 1);
  double last = u[3] + c[3] * s;
  u += c * s;
  s = last;
}

// study_store4 of eight lanes into out[0 .. 7].
[[gnu::always_inline]] inline void study_store8(float *out, const study_v8d &v) {
  study_v8f f = __builtin_convertvector(v, study_v8f);
  const study_v8si exp = study_v8si{} + 0x7f800000;
  f = ((study_v8si)f & exp) != exp ? f : study_v8f{} + MISSING_VALUE;
  *(study_v8f_at *)out = f;
}

// The same into out[0 .. m - 1] (m < 8).
[[gnu::always_inline]] inline void study_store8_part(float *out, const study_v8d &v, int m) {
  float f[8];
  study_store8(f, v);
  for (int l = 0; l < m; l++) out[l] = f[l];
}

// Lanes as groups of four bars, one group to a study_v4d or two side by
// side to a study_v8d, the same operations on each group either way: s
// the groups of v moved up by one (study_shuffle1), d its own running sums
// (study_prefix4) ...
template <int W = 1, class V>
[[gnu::always_inline]] inline void group_shift1(V &s, const V &v) {
  study_shuffle1<W>(s, v);
}
template <int W = 1, class V>
[[gnu::always_inline]] inline void group_prefix(V &d) {
  study_prefix4<W>(d);
}

// ... a, a sum carried in every lane of c from group to group as each
// group takes it: the first group's as it stands, the second's with the
// first group's total (lane 3 of its running sums d) added, as a group's
// own carried sum takes it ...
[[gnu::always_inline]] inline void group_carry(study_v4d &a, const study_v4d &c,
                                               const study_v4d &) {
  a = c;
}
[[gnu::always_inline]] inline void group_carry(study_v8d &a, const study_v8d &c,
                                               const study_v8d &d) {
  a = c + __builtin_shufflevector(d, study_v8d{}, 8, 8, 8, 8, 3, 3, 3, 3);
}

// ... c the sum after the vector's last group: the last lane of s (a
// group's running sums with its carried sum added) in every lane (made
// lane by lane, as the shifts above) ...
template <int W = 1>
[[gnu::always_inline]] inline void group_last(study_v4d &c, const study_v4d &s) {
  if constexpr (W == 0)
    study_lanes4(c, s[3], s[3], s[3], s[3]);
  else
    c = study_v4d{s[3], s[3], s[3], s[3]};
}
template <int W = 1>
[[gnu::always_inline]] inline void group_last(study_v8d &c, const study_v8d &s) {
  c = __builtin_shufflevector(s, s, 7, 7, 7, 7, 7, 7, 7, 7);
}

// ... and v as floats into out[0 .. m - 1] (study_store4, study_store8).
[[gnu::always_inline]] inline void group_store(float *out, const study_v4d &v, int m) {
  study_store4(out, v, m < 4 ? m : 4);
}

#if defined(__x86_64__) || defined(__i386__)
// v as floats, a value not finite as a float missing (study_store8), in
// 512-bit registers as one masked conversion: a double rounds to a finite
// float exactly when its magnitude is below the halfway point between the
// largest float and 2^128 (the halfway point itself rounds to the even
// 2^128), and NaN compares false.
[[gnu::always_inline]] STUDY_512 inline void study_floats8_512(const study_v8d &v, study_v8f &f) {
  const study_v8i abs = study_v8i{} + 0x7fffffffffffffffLL;
  const study_v8d top = study_v8d{} + 0x1.ffffffp+127;
  __mmask8 finite = _mm512_cmp_pd_mask((__m512d)((study_v8i)v & abs), (__m512d)top, _CMP_LT_OQ);
  const study_v8f missing = study_v8f{} + (float)MISSING_VALUE;
  f = (study_v8f)_mm512_mask_cvtpd_ps((__m256)missing, finite, (__m512d)v);
}

// study_store8 in 512-bit registers.
[[gnu::always_inline]] STUDY_512 inline void study_store8_512(float *out, const study_v8d &v) {
  study_v8f f;
  study_floats8_512(v, f);
  memcpy(out, &f, sizeof f);
}

// The floats at place Q (0 open .. 3 close) of the eight bar records
// from b on: two records to a 512-bit load, bars 0-3's floats picked from
// the first two loads and bars 4-7's from the other two, the halves
// joined by a blend.
template <int Q>
[[gnu::always_inline]] STUDY_512 inline void study_field8(const chart_bar *b, study_v8f &f) {
  static_assert(sizeof(chart_bar) == 32, "two bar records to a 512-bit register");
  __m512 z0, z1, z2, z3;
  memcpy(&z0, b, sizeof z0);
  memcpy(&z1, b + 2, sizeof z1);
  memcpy(&z2, b + 4, sizeof z2);
  memcpy(&z3, b + 6, sizeof z3);
  const __m512i lo =
                    _mm512_setr_epi32(Q, Q + 8, Q + 16, Q + 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                hi =
                    _mm512_setr_epi32(0, 0, 0, 0, Q, Q + 8, Q + 16, Q + 24, 0, 0, 0, 0, 0, 0, 0, 0);
  const study_v16f p = (study_v16f)_mm512_mask_blend_ps(0xf0, _mm512_permutex2var_ps(z0, lo, z1),
                                                        _mm512_permutex2var_ps(z2, hi, z3));
  f = __builtin_shufflevector(p, p, 0, 1, 2, 3, 4, 5, 6, 7);
}

// group_store of eight lanes, in 512-bit registers (study_store8_512).
STUDY_512 inline void group_store(float *out, const study_v8d &v, int) {
  study_store8_512(out, v);
}
#endif

// Lane l of eight in every lane (a macro: a function returning a vector by
// value would change the calling convention without 512-bit registers).
#define STUDY_V8_LANE(v, l) __builtin_shufflevector((v), (v), l, l, l, l, l, l, l, l)

#if defined(__x86_64__) || defined(__i386__)
// Eight floats as doubles in one conversion (the zero-masked form with
// every lane on: the compiler's own conversion of the vector goes by
// halves, and the plain intrinsic draws a warning on its undefined lanes).
[[gnu::always_inline]] STUDY_512 inline study_v8d study_widen8(const study_v8f &f) {
  return (study_v8d)_mm512_maskz_cvtps_pd(0xff, (__m256)f);
}
#endif
