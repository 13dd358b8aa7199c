// Ferlume1 internals: the compute functions of the 18 studies and the
// helpers they share.  The library reaches the program only through the
// callback table handed to putCallbacks; every working value of a study
// lives in its study record.
//
// Every compute function is a kernel run by the study driver of
// studies/study_record.h (inline, shared with the program's built-in
// studies): it saves its state just before it computes the last bar, so
// that the next call computes that bar again from the state it had before
// it.  A last bar changed by a live quote thus gives what a computation
// from the first bar gives.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "data/chart.h"
#include "studies/study_price.h"
#include "studies/study_record.h"
#include "studies/studyapi.h"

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

// True range and buying pressure of bar i (i >= 1) against the close
// before it.
// Both without branches: on real prices which extreme wins is a coin toss.
inline double ferlume_true_range(const chart_bar *b, int i) {
  double cp = b[i - 1].close, r = (double)b[i].high - b[i].low;
  double up = b[i].high - cp, down = cp - b[i].low;
  r = up > r ? up : r;
  return down > r ? down : r;
}

inline double ferlume_buying_pressure(const chart_bar *b, int i) {
  double cp = b[i - 1].close, tl = b[i].low < cp ? (double)b[i].low : cp;
  return b[i].close - tl;
}

// The high, low and close of bars i .. i + m - 1 (m <= 4) as doubles, lanes
// from m on 0: a full group as four loads of a bar's prices and a
// transpose (the values are the floats' own, exact as doubles).
[[gnu::always_inline]] inline void ferlume_hlc4(const chart_bar *b, int i, int m, study_v4d &h,
                                                study_v4d &l, study_v4d &c) {
  study_v4f fh, fl, fc;
  if (m == 4) {
    study_v4f r[4];
    for (int k = 0; k < 4; k++) memcpy(&r[k], &b[i + k].open, sizeof r[k]);
    study_v4f t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);  // o0 o1 h0 h1
    study_v4f t1 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);  // l0 l1 c0 c1
    study_v4f t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
    study_v4f t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
    fh = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    fl = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    fc = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
  } else {
    fh = fl = fc = study_v4f{0, 0, 0, 0};
    for (int k = 0; k < m; k++) {
      fh[k] = b[i + k].high;
      fl[k] = b[i + k].low;
      fc[k] = b[i + k].close;
    }
  }
  h = __builtin_convertvector(fh, study_v4d);
  l = __builtin_convertvector(fl, study_v4d);
  c = __builtin_convertvector(fc, study_v4d);
}


// Eight floats as doubles, in one instruction where the 512-bit kernels
// run (g++ makes two halves and a join of a generic conversion; clang
// makes one instruction of it).  A macro, not a function: the kernels
// compiled for every width inline their readers into the 512-bit one,
// and a function for 512-bit registers would not be inlined into them.
#if defined(__clang__) || !(defined(__x86_64__) || defined(__i386__))
#define FERLUME_FLOAT8(f) __builtin_convertvector((f), study_v8d)
#else
#define FERLUME_FLOAT8(f)                                                          \
  ((study_v8d)__builtin_ia32_cvtps2pd512_mask((f), study_v8d{}, (unsigned char)-1, \
                                              4 /* the current rounding */))
#endif

#if defined(__x86_64__) || defined(__i386__)
// Eight bars to a 512-bit vector, for the kernels' third compilation
// (STUDY_512) where the processor has such registers (study_has_512).

// The high, low and close of bars i .. i + 7 as doubles: their records
// as four vectors of sixteen floats, two selections from each half and
// two from those.
[[gnu::always_inline]] STUDY_512 inline void ferlume_hlc8(const chart_bar *b, int i, study_v8d &h,
                                                          study_v8d &l, study_v8d &c) {
  study_v16f z[4];
  for (int k = 0; k < 4; k++) memcpy(&z[k], b + i + 2 * k, sizeof z[k]);
  // bars 0-3 and 4-7: highs, lows, closes, then four unused
  study_v16f lo =
      __builtin_shufflevector(z[0], z[1], 1, 9, 17, 25, 2, 10, 18, 26, 3, 11, 19, 27, 0, 0, 0, 0);
  study_v16f hi =
      __builtin_shufflevector(z[2], z[3], 1, 9, 17, 25, 2, 10, 18, 26, 3, 11, 19, 27, 0, 0, 0, 0);
  study_v16f hl =
      __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
  study_v8f fc = __builtin_shufflevector(lo, hi, 8, 9, 10, 11, 24, 25, 26, 27);
  h = FERLUME_FLOAT8(__builtin_shufflevector(hl, hl, 0, 1, 2, 3, 4, 5, 6, 7));
  l = FERLUME_FLOAT8(__builtin_shufflevector(hl, hl, 8, 9, 10, 11, 12, 13, 14, 15));
  c = FERLUME_FLOAT8(fc);
}

// Running sums of two groups of four bars (the halves of d): the
// operations of the four-bar groups, study_prefix4 within each half and
// then the sum carried in (c) before the first and the first's last
// after it.  d: the terms, then the sums; c: then the second half's last
// sum.
// With c a number, lanes 3 and 7's additions are made again from the
// groups' own running sums to carry it on: its chain is two additions (no
// move out of a vector), for a kernel that waits on one sum.  With c held
// in every lane, fewer operations: for a kernel with several sums side by
// side, which waits on its operations rather than on a chain.
[[gnu::always_inline]] STUDY_512 inline void ferlume_sum8(study_v8d &d, double &c) {
  const study_v8d zero = {};
  d += __builtin_shufflevector(d, zero, 8, 0, 1, 2, 8, 4, 5, 6);
  d += __builtin_shufflevector(d, zero, 8, 8, 0, 1, 8, 8, 4, 5);
  double mid = d[3] + c;
  study_v8d in = {c, c, c, c, mid, mid, mid, mid};
  c = d[7] + mid;
  d += in;
}

// The moves within the halves as selections whose lanes from none are 0
// by a mask, and the carried sums merged into c's lanes by one: each a
// single instruction on its own registers (a selection from a vector of
// zeros or of c would first copy it into the register it writes).  The
// same additions of the same values: the sums are the same bit for bit.
[[gnu::always_inline]] STUDY_512 inline void ferlume_sum8(study_v8d &d, study_v8d &c) {
  d += (study_v8d)_mm512_maskz_permutexvar_pd(0xee, _mm512_setr_epi64(0, 0, 1, 2, 4, 4, 5, 6),
                                              (__m512d)d);
  d += (study_v8d)_mm512_maskz_permutexvar_pd(0xcc, _mm512_setr_epi64(0, 0, 0, 1, 4, 4, 4, 5),
                                              (__m512d)d);
  study_v8d first = d + c;  // lanes 0-3: the first group's sums
  d += (study_v8d)_mm512_mask_permutexvar_pd((__m512d)c, 0xf0, _mm512_set1_epi64(3),
                                             (__m512d)first);
  c = __builtin_shufflevector(d, d, 7, 7, 7, 7, 7, 7, 7, 7);
}

#endif

// v when keep holds, else 0, without a branch: for choices that follow
// the prices (a coin toss to the branch predictor).
inline double ferlume_keep_if(bool keep, double v) {
  uint64_t u;
  memcpy(&u, &v, sizeof u);
  u &= -(uint64_t)keep;
  memcpy(&v, &u, sizeof v);
  return v;
}

// a when pick holds, else b, without a branch.
inline double ferlume_select(bool pick, double a, double b) {
  uint64_t ua, ub, m = -(uint64_t)pick;
  memcpy(&ua, &a, sizeof ua);
  memcpy(&ub, &b, sizeof ub);
  ua = (ua & m) | (ub & ~m);
  memcpy(&a, &ua, sizeof a);
  return a;
}

// Window of a moving average of the engine: the triangular one spans
// 2m - 1 inputs, m = (n + 2) / 2.
inline int ferlume_ma_window(int method, int n) {
  return method == MA_TRIANGULAR ? 2 * ((n + 2) / 2) - 1 : n;
}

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
  // cost more than the rest of the line).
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
  // Slope and the line's value at x = 0 of a full window (one value has no
  // slope: the line is flat through it).
  double slope(const regression_run &r) const { return (r.sxy - mean_x * r.sy) * inv_den; }
  double intercept(const regression_run &r, double b) const {
    return (r.sy - b * sx) * inv_n + r.shift;
  }
};
