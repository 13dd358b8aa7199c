// Ferlume1 internals: the compute functions of the 18 studies and the
// helpers they share.  The library reaches the program only through the
// callback table handed to putCallbacks; every working value of a study
// lives in its study record.
//
// Every compute function is a kernel run by the study driver of
// studies/study_record.h (inline, shared with the program's built-in
// studies), which keeps a live update's values those of a computation from
// the first bar.
#pragma once

#include "data/chart.h"
#include "data/studyapi.h"
#include "studies/study_block16.h"
#include "studies/study_price.h"
#include "studies/study_record.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// The engine's functions, set once by putCallbacks.
extern StudyCallbackTable *g_callbacks;

int calcUOSC(chart_rec *chart, StudyDef *s, int restart);
int calcCVI(chart_rec *chart, StudyDef *s, int restart);
int calcATR(chart_rec *chart, StudyDef *s, int restart);
int calcTSI(chart_rec *chart, StudyDef *s, int restart);
int calcTSIsl(chart_rec *chart, StudyDef *s, int restart);
int calcTSF(chart_rec *chart, StudyDef *s, int restart);
int calcTSFB(chart_rec *chart, StudyDef *s, int restart);
int calcTSFD(chart_rec *chart, StudyDef *s, int restart);
int calcTEF(chart_rec *chart, StudyDef *s, int restart);
int calcKCH(chart_rec *chart, StudyDef *s, int restart);
int calcSAR(chart_rec *chart, StudyDef *s, int restart);
int calcPlusDI(chart_rec *chart, StudyDef *s, int restart);
int calcMinusDI(chart_rec *chart, StudyDef *s, int restart);
int calcADX(chart_rec *chart, StudyDef *s, int restart);
int calcMMA(chart_rec *chart, StudyDef *s, int restart);
int calcMOM(chart_rec *chart, StudyDef *s, int restart);
int calcHH(chart_rec *chart, StudyDef *s, int restart);
int calcLL(chart_rec *chart, StudyDef *s, int restart);

// Bars a compute function may read and write; none before the callbacks
// are known.
inline int ferlume_bar_count(const chart_rec *chart, const StudyDef *s) {
  return g_callbacks ? study_bar_count(chart, s) : 0;
}

// The true ranges of bars whose highs, lows and closes before them are h,
// l and cp, for a number or lane by lane: the same operations either way.
// Without branches: on real prices which extreme wins is a coin toss.
template <class V>
[[gnu::always_inline]] inline void range_true(V &r, const V &h, const V &l, const V &cp) {
  V up = h - cp, down = cp - l;
  r = h - l;
  r = up > r ? up : r;
  r = down > r ? down : r;
}

// True range and buying pressure of bar i (i >= 1) against the close
// before it.
inline double ferlume_true_range(const chart_bar *b, int i) {
  double r;
  range_true<double>(r, b[i].high, b[i].low, b[i - 1].close);
  return r;
}

inline double ferlume_buying_pressure(const chart_bar *b, int i) {
  double cp = b[i - 1].close, tl = b[i].low < cp ? (double)b[i].low : cp;
  return b[i].close - tl;
}

// Eight floats as doubles, in one instruction where the 512-bit kernels
// run (g++ makes two halves and a join of a generic conversion; clang
// makes one instruction of it).  A macro: the kernels' helpers are
// compiled for no registers of their own, and inlined into the kernel of
// each width (FERLUME_WIDTHS), where a function for 512-bit registers
// could not be.
#if defined(__clang__) || !(defined(__x86_64__) || defined(__i386__))
#define FERLUME_FLOAT8(f) __builtin_convertvector((f), study_v8d)
#else
#define FERLUME_FLOAT8(f)                                                          \
  ((study_v8d)__builtin_ia32_cvtps2pd512_mask((f), study_v8d{}, (unsigned char)-1, \
                                              4 /* the current rounding */))
#endif

// The high, low and close of four or eight bar records as doubles, lane k
// from bar(k): each lane's record as four floats, turned across the lanes
// (eight: lanes k and k + 4 to a vector, then each half turned).
template <class At>
[[gnu::always_inline]] inline void ferlume_hlc_at(const At &bar, study_v4d &h, study_v4d &l,
                                                  study_v4d &c) {
  study_v4f q[4];
  for (int k = 0; k < 4; k++) memcpy(&q[k], &bar(k)->open, sizeof q[k]);
  // (block_hlc's selections: study_transpose4's made a long run of CVI a
  // tenth slower)
  records_hlc(q, h, l, c);
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <class At>
[[gnu::always_inline]] inline void ferlume_hlc_at(const At &bar, study_v8d &h, study_v8d &l,
                                                  study_v8d &c) {
  study_v8f x[4];
  for (int k = 0; k < 4; k++) {
    study_v4f lo4, hi4;
    memcpy(&lo4, &bar(k)->open, sizeof lo4);
    memcpy(&hi4, &bar(k + 4)->open, sizeof hi4);
    x[k] = __builtin_shufflevector(lo4, hi4, 0, 1, 2, 3, 4, 5, 6, 7);
  }
  study_v8f t0 = __builtin_shufflevector(x[0], x[1], 0, 8, 1, 9, 4, 12, 5, 13);
  study_v8f t1 = __builtin_shufflevector(x[0], x[1], 2, 10, 3, 11, 6, 14, 7, 15);
  study_v8f t2 = __builtin_shufflevector(x[2], x[3], 0, 8, 1, 9, 4, 12, 5, 13);
  study_v8f t3 = __builtin_shufflevector(x[2], x[3], 2, 10, 3, 11, 6, 14, 7, 15);
  h = FERLUME_FLOAT8(__builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15));
  l = FERLUME_FLOAT8(__builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13));
  c = FERLUME_FLOAT8(__builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15));
}
#pragma GCC diagnostic pop

// study_out of float lanes: a value not finite as a float is missing.
template <class F>
[[gnu::always_inline]] inline void ferlume_finite(F &f) {
  typedef decltype(f < f) I;
  const I exp = I{} + 0x7f800000;
  f = ((I)f & exp) != exp ? f : F{} + MISSING_VALUE;
}

// f() as a piece of a kernel of width W: in a function of its own made
// for the width's registers (study_body) where the compilation is
// instrumented (the sanitizers), which takes minutes over a kernel
// inlined whole and seconds over its pieces; elsewhere inlined into the kernel (a call for
// each block of a momentum kernel measured near half as slow again).  The
// same operations either way.  FERLUME_BODY(W): the width for
// with_price_type, a function for each price kind where split.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FERLUME_SPLIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FERLUME_SPLIT 1
#endif
#endif
#ifdef FERLUME_SPLIT
#define FERLUME_BODY(W) W
#else
#define FERLUME_BODY(W) -1
#endif
template <int W, class F>
[[gnu::always_inline]] inline void ferlume_piece(const F &f) {
  auto g = [&f](int) STUDY_INLINE { f(); };
  study_body<FERLUME_BODY(W)>(g, 0);
}

// The kernels' compilations: W = 0 the portable code, 1 for 256-bit
// registers with fused multiply-add, 2 for 512-bit ones.  Each makes the
// same operations in the same order, so the values are the same bit for
// bit (the test of tests/widths holds them to it).  calc, the compute
// function of a kernel `call` (an expression of chart, s, restart and the
// width W): a function for each width, into which the kernel, a template
// over W, is inlined with its helpers (registers are a function's
// attribute, which a template cannot vary), and calc calling the widest
// the processor has within the register cap (study_set_register_cap),
// asked at each call.  FERLUME_WIDTHS2 for a kernel without a 512-bit
// compilation of its own.
#define FERLUME_WIDTH(calc, w, attr, call)                                             \
  [[maybe_unused]] attr static int calc##_##w(chart_rec *chart, StudyDef *s, int restart) { \
    constexpr int W = w;                                                               \
    return call;                                                                       \
  }
#define FERLUME_DISPATCH(calc, k1, k2)                                                 \
  int calc(chart_rec *chart, StudyDef *s, int restart) {                               \
    static int (*const k[3])(chart_rec *, StudyDef *, int) = {calc##_0, k1, k2};       \
    return k[study_has_512() ? 2 : study_wide() ? 1 : 0](chart, s, restart);           \
  }
#if defined(__x86_64__) || defined(__i386__)
#define FERLUME_WIDTHS_TO(calc, call, top) \
  FERLUME_WIDTH(calc, 0, , call)           \
  FERLUME_WIDTH(calc, 1, STUDY_WIDE, call) \
  FERLUME_DISPATCH(calc, calc##_1, calc##_##top)
#define FERLUME_WIDTHS(calc, call) \
  FERLUME_WIDTH(calc, 2, STUDY_512, call) FERLUME_WIDTHS_TO(calc, call, 2)
#define FERLUME_WIDTHS2(calc, call) FERLUME_WIDTHS_TO(calc, call, 1)
#else
#define FERLUME_WIDTHS(calc, call) \
  FERLUME_WIDTH(calc, 0, , call)   \
  FERLUME_DISPATCH(calc, calc##_0, calc##_0)
#define FERLUME_WIDTHS2 FERLUME_WIDTHS
#endif

// out[start..count-1] = the engine's moving average of in[] by method over
// n inputs, the first valid input at first_valid; slots before its first
// value are missing.  A bad method or period gives missing slots.
void ferlume_average(float *out, const float *in, int start, int first_valid, int count, int method,
                     int n);

// Running least-squares line over the last n values y(j), x = 1..n from
// the oldest to the newest: window sums kept as the window slides, so each
// bar costs the same whatever n.  The values are taken less the first one
// (shift), which keeps the sums small and their rounding far below a
// float's.
struct regression_run {
  double shift;
  double sy, sxy;  // of y - shift over the window
};

struct regression_sums {
  int n;
  double sx, sxx;
  // 1 / n, the window's mean x, and 1 / (sxx - sx * sx / n): made once, so
  // that a bar's line costs multiplications only (a division per bar would
  // cost more than the rest of the line).  The slope of a full window is
  // (sxy - mean_x sy) inv_den (one value has no slope: the line is flat
  // through it), the line's value at x = 0 (sy - slope sx) inv_n + shift.
  double inv_n, mean_x, inv_den;
  // sum of k * k, k = 1..n: exact up to periods far beyond any chart
  explicit regression_sums(int n_)
      : n(n_),
        sx(n_ * ((double)n_ + 1) / 2),
        sxx((double)n_ * ((double)n_ + 1) * (2.0 * n_ + 1) / 6),
        inv_n(n_ > 0 ? 1.0 / n_ : 0),
        mean_x(n_ > 0 ? sx / n_ : 0),
        inv_den(n_ > 1 ? 1.0 / (sxx - sx * sx / n_) : 0) {}
  // y(i) enters the window [i - n + 1, i] as its newest value.
  template <class Y>
  void add(regression_run &r, const Y &y, int i) const {
    if (i == 0) r.shift = y(0);
    double v = y(i) - r.shift;
    r.sxy += (double)(i < n - 1 ? i + 1 : n) * v;
    r.sy += v;
  }
  // After a full window's value: its oldest value y(i - n + 1) leaves and
  // the others move down one x.
  template <class Y>
  void drop(regression_run &r, const Y &y, int i) const {
    r.sxy -= r.sy;
    r.sy -= y(i - n + 1) - r.shift;
  }
};
