// Volume studies, the net-volume placeholder and the trading-system series.
#ifndef STUDY_W
#include "platform/clock.h"
#include "data/chart_flags.h"
#include "studies/study_block16.h"
#include "studies/study_internal.h"

namespace {

struct sum_state {
  int32_t index;
  int32_t pad;
  double a, b;
};

struct chaikin_state {
  int32_t index;
  int32_t pad;
  double ad, fast, slow;
};

// Intraday relative volume: the live update keeps, for the last bar it
// computed, the summed volume of the earlier days at that bar's time of
// day, so that a quote that changes that bar again needs no search back
// through the days (the earlier days' bars do not change under it).
struct irv_state {
  int32_t index;
  int32_t last;       // bar of the kept sum (above 0), else none
  int32_t last_time;  // its time
  int32_t pad;
  double last_sum;  // same_time_volume_sum of that bar
};

struct acc_state {
  int32_t index;
  int32_t cursor;      // bar of an earlier day at the same time of day
  int32_t days;        // days seen
  int32_t day;         // day number of the previous bar
  int32_t day_start;   // first bar of the previous bar's day
  int32_t prev_start;  // first bar of the day before it
};

}  // namespace

int compute_nothing(chart_rec *, StudyDef *s, int) {
  study_bind_outputs(s);
  return 1;
}

// Carries the last value forward while the chart's window is recomputing.
int compute_keep_previous(chart_rec *chart, StudyDef *s, int) {
  study_bind_outputs(s);
  int count = study_bar_count(chart, s);
  if (count < 2 || !(chart->header.flags & CHART_RECALC)) return 1;
  float *out = study_series(s, 0);
  if ((s->type & 0xFFFF) == STUDY_TRADE_SIGNALS) {
    uint32_t w;
    memcpy(&w, &out[count - 2], 4);
    w &= 0x3FFFFF;
    memcpy(&out[count - 1], &w, 4);
  } else {
    out[count - 1] = out[count - 2];
  }
  return 1;
}

// v with its lanes that are not finite doubles (infinities, NaN) 0.
[[gnu::always_inline]] static inline void finite_or_zero4(study_v4d &v) {
  const study_v4i exp = {0x7ff0000000000000LL, 0x7ff0000000000000LL, 0x7ff0000000000000LL,
                         0x7ff0000000000000LL};
  v = (study_v4d)((study_v4i)v & (((study_v4i)v & exp) != exp));
}

// Fields of bars i .. i + m - 1 as doubles, lanes from m on 0.  A field's
// four values are loaded one by one (the loads and conversions take fewer
// cycles than loading the bars' rows and turning them over with shuffles);
// a group cut short reads its bars one by one, never past them.
struct bars4 {
  study_v4d high, low, close, volume, extra;
};

[[gnu::always_inline]] static inline void load_bars4(const chart_bar *b, int i, int m, bars4 &f) {
  if (m == 4) {
    const chart_bar *p = b + i;
    f.high = study_v4d{p[0].high, p[1].high, p[2].high, p[3].high};
    f.low = study_v4d{p[0].low, p[1].low, p[2].low, p[3].low};
    f.close = study_v4d{p[0].close, p[1].close, p[2].close, p[3].close};
    f.volume = study_v4d{(double)p[0].volume, (double)p[1].volume, (double)p[2].volume,
                         (double)p[3].volume};
    f.extra =
        study_v4d{(double)p[0].extra, (double)p[1].extra, (double)p[2].extra, (double)p[3].extra};
    return;
  }
  f.high = f.low = f.close = f.volume = f.extra = study_v4d{0, 0, 0, 0};
  for (int j = 0; j < m; j++) {
    f.high[j] = b[i + j].high;
    f.low[j] = b[i + j].low;
    f.close[j] = b[i + j].close;
    f.volume[j] = b[i + j].volume;
    f.extra[j] = b[i + j].extra;
  }
}

// Money flow of bars i .. i + m - 1, lanes from m on 0 (one bar alone
// with m = 1, the same operations).  A bar whose high equals its low adds
// nothing: it gives no finite quotient (x / 0 is infinite or NaN, and
// stays so times the volume), and the test for a finite value alone makes
// it 0.
[[gnu::always_inline]] static inline void ad_contribution4(const chart_bar *b, int i, int m,
                                                           study_v4d &c) {
  bars4 f;
  load_bars4(b, i, m, f);
  c = ((f.close - f.low) - (f.high - f.close)) / (f.high - f.low) * f.volume;
  finite_or_zero4(c);
}

// d += s and s = d[3] (d the group's running sums, s the sum before it),
// s taken as d[3] + s on its own: the chain from group to group is one
// addition, the lanes are made beside it.  The same values as d += s.
[[gnu::always_inline]] static inline void carry_sum4(study_v4d &d, double &s) {
  double s0 = s;
  s = d[3] + s0;
  d += s0;
}

// Window sums of a group of four bars into d: d their values less those
// of the bars leaving the window, f their own values, s the sum before the
// group (the window less its oldest bar), then after it.
[[gnu::always_inline]] static inline void window_sum4(study_v4d &d, const study_v4d &f, double &s) {
  study_prefix4(d);
  double s0 = s;
  s += d[3];
  d = STUDY_V4_SHIFT1(d) + s0 + f;
}

// ---- Eight bars to a vector ------------------------------------------------
// On processors with 512-bit registers the long runs take their full groups
// of four two at a time, eight bars to a vector: each half of a vector
// goes through the operations of a group of four (the running sums within
// the half, the sum carried in from the group before), so that the values
// are those of the four-bar groups bit for bit.  A group's fields are taken
// from the bars' rows as they stand in memory, four loads and a few
// permutations for eight bars.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// Words A, B, C, D (as in chart_bar: 1 high, 2 low, 3 close, 4 volume,
// 5 extra) of the eight bars from p, as they stand (floats, or whole
// numbers by their bits).  S > 2: the pairs of bars at p, p + S, p + 2S,
// p + 3S instead, in that order.
template <int A, int B, int C, int D, int S = 2>
[[gnu::always_inline]] STUDY_512 static inline void load_words8(const chart_bar *p, study_v8f &a,
                                                                study_v8f &b, study_v8f &c,
                                                                study_v8f &d) {
  study_v16f z0, z1, z2, z3;
  memcpy(&z0, p, sizeof z0);
  memcpy(&z1, p + S, sizeof z1);
  memcpy(&z2, p + 2 * S, sizeof z2);
  memcpy(&z3, p + 3 * S, sizeof z3);
  study_v16f t0 =
      __builtin_shufflevector(z0, z1, A, A + 8, A + 16, A + 24, B, B + 8, B + 16, B + 24, C, C + 8,
                              C + 16, C + 24, D, D + 8, D + 16, D + 24);
  study_v16f t1 =
      __builtin_shufflevector(z2, z3, A, A + 8, A + 16, A + 24, B, B + 8, B + 16, B + 24, C, C + 8,
                              C + 16, C + 24, D, D + 8, D + 16, D + 24);
  study_v16f ab =
      __builtin_shufflevector(t0, t1, 0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
  study_v16f cd =
      __builtin_shufflevector(t0, t1, 8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30, 31);
  a = __builtin_shufflevector(ab, ab, 0, 1, 2, 3, 4, 5, 6, 7);
  b = __builtin_shufflevector(ab, ab, 8, 9, 10, 11, 12, 13, 14, 15);
  c = __builtin_shufflevector(cd, cd, 0, 1, 2, 3, 4, 5, 6, 7);
  d = __builtin_shufflevector(cd, cd, 8, 9, 10, 11, 12, 13, 14, 15);
}

// Whole numbers by their bits as doubles (one instruction, as
// study_widen8 for floats: g++ makes two halves of a generic conversion).
[[gnu::always_inline]] STUDY_512 static inline void vol_whole8(const study_v8f &f, study_v8d &d) {
  d = (study_v8d)_mm512_maskz_cvtepi32_pd((__mmask8)-1, (__m256i)f);
}

// High, low, close and volume of the eight bars from p as doubles.
struct bars8 {
  study_v8d high, low, close, volume;
};

template <int S = 2>
[[gnu::always_inline]] STUDY_512 static inline void load_bars8(const chart_bar *p, bars8 &f) {
  study_v8f h, l, c, v;
  load_words8<1, 2, 3, 4, S>(p, h, l, c, v);
  f.high = study_widen8(h);
  f.low = study_widen8(l);
  f.close = study_widen8(c);
  vol_whole8(v, f.volume);
}

// finite_or_zero4 of eight lanes, as one fix-up of each value's class
// (NaN and infinities to +0, the rest kept as they are, -0 too).
[[gnu::always_inline]] STUDY_512 static inline void finite_or_zero8(study_v8d &v) {
  // response by class, four bits each from the lowest: quiet NaN,
  // signalling NaN, zero, one, -inf, +inf, negative, positive; 8 is +0,
  // 1 the value itself
  const __m512i table = _mm512_set1_epi64(0x11881188);
  v = (study_v8d)_mm512_fixupimm_pd((__m512d)v, (__m512d)v, table, 0);
}

// The sums carried into each half: s before the first, the first half's
// last running sum added to it before the second (carry_sum4 twice); s
// becomes the second half's carried on.  s is held in every lane, so that
// the sums are made lane by lane without moving them out of the vector
// and back (the same additions).
[[gnu::always_inline]] STUDY_512 static inline study_v8d vol_carry8(const study_v8d &d,
                                                                    study_v8d &s) {
  study_v8d s1 = __builtin_shufflevector(d, d, 3, 3, 3, 3, 3, 3, 3, 3) + s;
  study_v8d c = (study_v8d)_mm512_mask_blend_pd((__mmask8)0xF0, (__m512d)s, (__m512d)s1);
  s = __builtin_shufflevector(d, d, 7, 7, 7, 7, 7, 7, 7, 7) + s1;
  return c;
}

// The eight-bar kernels take their bars a block at a time: first what
// each bar needs without the sums carried from bar to bar (fields, terms,
// divisions, the running sums within each half) into the block, then the
// carried sums, so that the chain from vector to vector waits on nothing
// else.  Bars to a block (a multiple of 8).
enum { VOL_BLOCK = 128 };

// On long charts the bars' records come from memory: the kernels that read
// each bar once ask for them this many bars before they read them.
enum { VOL_AHEAD = 64 };

// study_store4_if of eight lanes.
[[gnu::always_inline]] STUDY_512 static inline void vol_store8_if(float *out, const study_v8d &v,
                                                                  const study_v8i &keep) {
  const study_v8d missing = study_v8d{} + MISSING_VALUE;
  study_store8(out, (study_v8d)(((study_v8i)v & keep) | ((study_v8i)missing & ~keep)));
}
#endif

#ifdef STUDY_512
// Window sums of whole numbers over bars [i, e), eight bars to a vector,
// and their ratios: NET, net_volume_ratio's (the extra word's sum over
// the volume's, x 100, into out; sa and sb the sums before the bars, then
// after); else rel_volume's (volume * scale over the volume's sum into
// raw, and into out where `direct`; sb the sum, sa left as it is).  The
// bars are asked for ahead of their reads, none from count on.
template <bool NET>
[[gnu::noinline]] STUDY_512 static void window_ratio_512(const chart_bar *bars, float *raw,
                                                         float *out, int i, int e, int n,
                                                         double scale, bool direct, double &sa,
                                                         double &sb, int count) {
  constexpr int X = NET ? 5 : 4;  // the extra word, or the volume again
  study_v8d ra = study_v8d{} + sa, rb = study_v8d{} + sb;
  study_v8d bx[VOL_BLOCK / 8], bv[VOL_BLOCK / 8], bda[VOL_BLOCK / 8], bdb[VOL_BLOCK / 8];
  for (int m; i < e; i += m) {
    m = e - i < VOL_BLOCK ? e - i : VOL_BLOCK;
    for (int j = 0; j < m; j += 8) {
      if constexpr (!NET) study_prefetch_bars(bars, i + j + 2 * VOL_AHEAD, 8, count);
      study_v8f fv, fe, gv, ge;
      load_words8<4, X, 4, X>(bars + i + j, fv, fe, fv, fe);
      load_words8<4, X, 4, X>(bars + i + j - n + 1, gv, ge, gv, ge);
      study_v8d fx, fvol, gx, gvol;
      vol_whole8(fv, fvol);
      vol_whole8(gv, gvol);
      study_v8d db = fvol - gvol;
      study_prefix4(db);
      bv[j / 8] = fvol;
      bdb[j / 8] = db;
      if constexpr (NET) {
        vol_whole8(fe, fx);
        vol_whole8(ge, gx);
        study_v8d da = fx - gx;
        study_prefix4(da);
        bx[j / 8] = fx;
        bda[j / 8] = da;
      }
    }
    for (int j = 0; j < m; j += 8) {
      study_v8d db = bdb[j / 8], f = bv[j / 8];
      study_v8d b = (STUDY_V8_SHIFT1(db) + vol_carry8(db, rb)) + f;
      if constexpr (NET) {
        study_v8d da = bda[j / 8];
        study_v8d a = (STUDY_V8_SHIFT1(da) + vol_carry8(da, ra)) + bx[j / 8];
        study_v8d r = a / b * 100;
        vol_store8_if(out + i + j, r, b != study_v8d{});
      } else {
        study_v8d r = f * scale / b;
        study_v8i keep = b > study_v8d{};
        vol_store8_if(raw + i + j, r, keep);
        if (direct) vol_store8_if(out + i + j, r, keep);
      }
    }
  }
  sa = ra[0];
  sb = rb[0];
}
#endif

// The two sums of contributions over a window (run_contribution_sum): the
// volume signed by the close's change, and the volume times the close's
// relative change (a bar after a zero close adds nothing).
enum { TERM_OBV, TERM_PVT };

// The contributions of bars k .. k + m - 1 to the sum K, lanes from m on 0.
template <int K>
[[gnu::always_inline]] static inline void term4(const chart_bar *b, int k, int m, study_v4d &v) {
  bars4 f;
  load_bars4(b, k, m, f);
  study_v4d pc = f.close;  // closes of bars k - 1 .. k + 2
  study_shift_in4(pc, b[k - 1].close);
  if constexpr (K == TERM_OBV) {
    study_v4i up = f.close > pc, down = f.close < pc;
    v = (study_v4d)((study_v4i)f.volume & up) - (study_v4d)((study_v4i)f.volume & down);
  } else {
    const study_v4d zero = {0, 0, 0, 0};
    v = (f.close - pc) / pc * f.volume;
    finite_or_zero4(v);
    v = (study_v4d)((study_v4i)v & (pc != zero));
  }
}

#ifdef STUDY_512
// term4 of the eight bars from p.
template <int K>
[[gnu::always_inline]] STUDY_512 static inline void term8(const chart_bar *p, study_v8d &v) {
  bars8 f;
  load_bars8(p, f);
  study_v8d pc =
      __builtin_shufflevector(f.close, study_v8d{} + (double)p[-1].close, 8, 0, 1, 2, 3, 4, 5, 6);
  if constexpr (K == TERM_OBV) {
    study_v8i up = f.close > pc, down = f.close < pc;
    v = (study_v8d)((study_v8i)f.volume & up) - (study_v8d)((study_v8i)f.volume & down);
  } else {
    v = (f.close - pc) / pc * f.volume;
    finite_or_zero8(v);
    v = (study_v8d)((study_v8i)v & (pc != study_v8d{}));
  }
}

// run_contribution_sum's groups over bars [i, e), eight bars to a vector;
// the ring as there (mask 0: none), s the sum before them, then after.
template <int K>
[[gnu::noinline]] STUDY_512 static void contribution_sum_512(const chart_bar *bars, float *out,
                                                             int i, int e, int n, double *r,
                                                             int mask, double &s) {
  study_v8d run = study_v8d{} + s;
  study_v8d bv[VOL_BLOCK / 8], bd[VOL_BLOCK / 8];
  for (int m; i < e; i += m) {
    m = e - i < VOL_BLOCK ? e - i : VOL_BLOCK;
    for (int j = 0; j < m; j += 8) {
      int k = i + j;
      study_v8d v, drop;
      term8<K>(bars + k, v);
      if (mask) {
        study_v4d lo = __builtin_shufflevector(v, v, 0, 1, 2, 3);
        study_v4d hi = __builtin_shufflevector(v, v, 4, 5, 6, 7);
        int p = k & mask, q = (k + 4) & mask;
        memcpy(r + p, &lo, sizeof lo);
        memcpy(r + p + mask + 1, &lo, sizeof lo);
        memcpy(r + q, &hi, sizeof hi);
        memcpy(r + q + mask + 1, &hi, sizeof hi);
        memcpy(&drop, r + ((k - n + 1) & mask), sizeof drop);
      } else {
        term8<K>(bars + k - n + 1, drop);
      }
      study_v8d d = v - drop;
      study_prefix4(d);
      bv[j / 8] = v;
      bd[j / 8] = d;
    }
    for (int j = 0; j < m; j += 8) {
      study_v8d d = bd[j / 8];
      study_store8(out + i + j, (STUDY_V8_SHIFT1(d) + vol_carry8(d, run)) + bv[j / 8]);
    }
  }
  s = run[0];
}
#endif

#ifdef STUDY_512
// ad_contribution4 of the eight bars from p (S as in load_words8).
template <int S = 2>
[[gnu::always_inline]] STUDY_512 static inline void ad_contribution8(const chart_bar *p,
                                                                     study_v8d &c) {
  bars8 f;
  load_bars8<S>(p, f);
  c = ((f.close - f.low) - (f.high - f.close)) / (f.high - f.low) * f.volume;
  finite_or_zero8(c);
}

// The line's groups over bars [i, e), eight bars to a vector; s the sum
// before them, then after.
[[gnu::noinline]] STUDY_512 static void ad_line_512(const chart_bar *bars, float *out, int i, int e,
                                                    double &s) {
  study_v8d run = study_v8d{} + s;
  study_v8d blk[VOL_BLOCK / 8];
  for (int m; i < e; i += m) {
    m = e - i < VOL_BLOCK ? e - i : VOL_BLOCK;
    for (int j = 0; j < m; j += 8) {
      ad_contribution8(bars + i + j, blk[j / 8]);
      study_prefix4(blk[j / 8]);
    }
    for (int j = 0; j < m; j += 8) {
      study_v8d c = blk[j / 8];
      c += vol_carry8(c, run);
      study_store8(out + i + j, c);
    }
  }
  s = run[0];
}
#endif

// Weights of the Chaikin oscillator over a group of four bars, lane j
// (bar j of the group): mj[m] of contribution m (0 from lane j + 1 on), wa
// of the line before the group, wf and ws of the fast and slow averages
// before it; carry[m] gives contribution m's weight in {line, fast, slow}
// after the group, ca the weight of the line before it there, cw that of
// the two averages themselves.  Worked out once: a live update needs them
// too.
struct chaikin_weights {
  study_v4d mj[4], carry[4], wa, wf, ws, ca, cw;
  chaikin_weights(double k2, double k9) {
    // ad_l's weight in fast_j: 0.5 * 0.5^(j - l), ef[j - l]; in slow_j:
    // k2 k9^(j - l), es[j - l]
    double ef[4] = {0.5}, es[4] = {k2}, df[4][4] = {}, ds[4][4] = {};
    for (int d = 1; d < 4; d++) {
      ef[d] = ef[d - 1] * 0.5;
      es[d] = es[d - 1] * k9;
    }
    double pf = 1, ps = 1;
    for (int j = 0; j < 4; j++) {
      pf *= 0.5;
      ps *= k9;
      wf[j] = pf;
      ws[j] = ps;
      // contribution m enters ad_l for l >= m; the line before the group
      // enters all of them, as contribution 0 does
      for (int m = 0; m <= j; m++) {
        for (int l = m; l <= j; l++) {
          df[j][m] += ef[j - l];
          ds[j][m] += es[j - l];
        }
      }
      wa[j] = df[j][0] - ds[j][0];
    }
    for (int m = 0; m < 4; m++) {
      for (int j = 0; j < 4; j++) mj[m][j] = df[j][m] - ds[j][m];
      carry[m] = study_v4d{1, df[3][m], ds[3][m], 0};
    }
    ca = study_v4d{0, df[3][0], ds[3][0], 0};
    cw = study_v4d{0, wf[3], ws[3], 0};
  }
};

#ifdef STUDY_512
// The oscillator's values of 32 bars, o[j] lane g that of bar 4g + j, as
// floats in bar order at out (vol_store8's missing value for any that is
// not finite as a float).
[[gnu::always_inline]] STUDY_512 static inline void chaikin_store32(float *out,
                                                                    const study_v8d *o) {
  study_v8f f0 = __builtin_convertvector(o[0], study_v8f);
  study_v8f f1 = __builtin_convertvector(o[1], study_v8f);
  study_v8f f2 = __builtin_convertvector(o[2], study_v8f);
  study_v8f f3 = __builtin_convertvector(o[3], study_v8f);
  study_v16f z01 =
      __builtin_shufflevector(f0, f1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  study_v16f z23 =
      __builtin_shufflevector(f2, f3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  study_v16f lo =
      __builtin_shufflevector(z01, z23, 0, 8, 16, 24, 1, 9, 17, 25, 2, 10, 18, 26, 3, 11, 19, 27);
  study_v16f hi =
      __builtin_shufflevector(z01, z23, 4, 12, 20, 28, 5, 13, 21, 29, 6, 14, 22, 30, 7, 15, 23, 31);
  const __m512 missing = _mm512_set1_ps(MISSING_VALUE);
  const __m512i exp = _mm512_set1_epi32(0x7f800000);
  __mmask16 bad_lo = _mm512_cmpeq_epi32_mask(_mm512_and_si512((__m512i)lo, exp), exp);
  __mmask16 bad_hi = _mm512_cmpeq_epi32_mask(_mm512_and_si512((__m512i)hi, exp), exp);
  _mm512_storeu_ps(out, _mm512_mask_blend_ps(bad_lo, (__m512)lo, missing));
  _mm512_storeu_ps(out + 16, _mm512_mask_blend_ps(bad_hi, (__m512)hi, missing));
}

// The Chaikin oscillator's groups over bars [i, e) (e - i a multiple of
// 32), eight groups to a vector, lane g group g: the weightings of each
// group (chaikin_weights) are the same sums, term for term, as the
// four-bar form's, with each bar of the group in a vector of its own so
// that no contribution is broadcast.  A block's three carried values come
// from a scalar chain over its groups, kept per group for the values that
// read them.  ad, fast, slow: before the groups, then after.
[[gnu::noinline]] STUDY_512 static void chaikin_512(const chart_bar *bars, float *out, int i, int e,
                                                    const chaikin_weights &w, double &ad,
                                                    double &fast, double &slow) {
  double a0 = ad;
  // A tile goes through five steps, each an iteration after the one
  // before: its bars' contributions and weightings; the line before each
  // group (a0 + c[0], a chain of additions alone); the averages' parts
  // that do not wait on the averages (c[1] + ca[1] a0, c[2] + ca[2] a0, a
  // vector each); the two averages' chains, between the next tiles' reads
  // and divisions so that they run beside them; the values.  What a step
  // reads was stored an iteration or more before.  Eight tiles' slots, by
  // t & 7.
  // The two averages go side by side, fast in the low lane and slow in
  // the high one of fs and of their parts xs.
  alignas(64) double c0[8][8], c1[8][8], c2[8][8], av[8][8];
  alignas(64) study_v2d xs[8][8], fs[8][8];
  study_v2d fs0 = {fast, slow};
  const study_v2d cw = {w.cw[1], w.cw[2]};
  study_v8d bo[8][4];
  const int tiles = (e - i) / 32;
  auto contribution = [&](int t, int q, study_v8d &v) STUDY_512 STUDY_INLINE {
    study_prefetch_bars(bars, i + 32 * t + 8 * q + VOL_AHEAD, 8, e);
    // pairs of bars four apart (weigh)
    ad_contribution8<4>(bars + i + 32 * t + 2 * (q & 1) + 16 * (q >> 1), v);
  };
  auto weigh = [&](int t, const study_v8d *v) STUDY_512 STUDY_INLINE {
    const int u = t & 7;
    // the bars as four vectors by bar of the group, lane g of d[m] that
    // of bar 4g + m: v[0] holds bars 0, 1, 4, 5, ..., 12, 13 of the 32,
    // v[1] the same from bar 2, v[2] from bar 16 and v[3] from bar 18
    const study_v8d d[4] = {__builtin_shufflevector(v[0], v[2], 0, 2, 4, 6, 8, 10, 12, 14),
                            __builtin_shufflevector(v[0], v[2], 1, 3, 5, 7, 9, 11, 13, 15),
                            __builtin_shufflevector(v[1], v[3], 0, 2, 4, 6, 8, 10, 12, 14),
                            __builtin_shufflevector(v[1], v[3], 1, 3, 5, 7, 9, 11, 13, 15)};
    const study_v4d *k = w.carry, *mj = w.mj;
    // carry[m][0] is 1: 1 * x is x
    *(study_v8d *)c0[u] = (d[0] + d[1]) + (d[2] + d[3]);
    *(study_v8d *)c1[u] = (k[0][1] * d[0] + k[1][1] * d[1]) + (k[2][1] * d[2] + k[3][1] * d[3]);
    *(study_v8d *)c2[u] = (k[0][2] * d[0] + k[1][2] * d[1]) + (k[2][2] * d[2] + k[3][2] * d[3]);
    // bar j takes nothing of the bars after it (mj[m][j] is 0 for m > j):
    // those terms, left out, change at most the sign of a zero bo, and the
    // value bo + ((wa a + wf f) - ws s) keeps no such sign: the second
    // part is never -0 (the line and averages start at +0 and a sum is -0
    // only of two -0s), and -0 + x is +0 + x for any x but -0
    bo[u][0] = mj[0][0] * d[0];
    bo[u][1] = mj[0][1] * d[0] + mj[1][1] * d[1];
    bo[u][2] = (mj[0][2] * d[0] + mj[1][2] * d[1]) + mj[2][2] * d[2];
    bo[u][3] = (mj[0][3] * d[0] + mj[1][3] * d[1]) + (mj[2][3] * d[2] + mj[3][3] * d[3]);
  };
  // as in the four-bar form: c += ca * a0, the line has no weight of its
  // own there (ca[0] is 0, the line is finite), so a0 + c[0]
  auto line = [&](int t) STUDY_512 STUDY_INLINE {
    const int u = t & 7;
    for (int g = 0; g < 8; g++) {
      av[u][g] = a0;
      a0 += c0[u][g];
    }
  };
  auto parts = [&](int t) STUDY_512 STUDY_INLINE {
    const int u = t & 7;
    study_v8d A = *(const study_v8d *)av[u];
    study_v8d x1 = *(const study_v8d *)c1[u] + w.ca[1] * A;
    study_v8d x2 = *(const study_v8d *)c2[u] + w.ca[2] * A;
    *(study_v8d *)&xs[u][0] = __builtin_shufflevector(x1, x2, 0, 8, 1, 9, 2, 10, 3, 11);
    *(study_v8d *)&xs[u][4] = __builtin_shufflevector(x1, x2, 4, 12, 5, 13, 6, 14, 7, 15);
  };
  auto average = [&](int t, int g) STUDY_512 STUDY_INLINE {
    const int u = t & 7;
    fs[u][g] = fs0;
    fs0 = cw * fs0 + xs[u][g];
  };
  auto values = [&](int t) STUDY_512 STUDY_INLINE {
    const int r = t & 7;
    study_v8d A = *(const study_v8d *)av[r];
    study_v8d p = *(const study_v8d *)&fs[r][0], q = *(const study_v8d *)&fs[r][4];
    study_v8d F = __builtin_shufflevector(p, q, 0, 2, 4, 6, 8, 10, 12, 14);
    study_v8d S = __builtin_shufflevector(p, q, 1, 3, 5, 7, 9, 11, 13, 15);
    study_v8d o[4];
    for (int j = 0; j < 4; j++) o[j] = bo[r][j] + ((w.wa[j] * A + w.wf[j] * F) - w.ws[j] * S);
    chaikin_store32(out + i + 32 * t, o);
  };
  // iteration t: tile t read and weighed, the line of tile t - 1, the
  // parts of tile t - 2, the averages of tile t - 3, the values of t - 4
  auto iteration = [&](int t, auto all) STUDY_512 STUDY_INLINE {
    auto in = [&](int k) STUDY_INLINE { return all || (k >= 0 && k < tiles); };
    study_v8d v[4] = {};  // (read only where in(t): set for the compiler)
#pragma GCC unroll 4
    for (int q = 0; q < 4; q++) {
      if (in(t)) contribution(t, q, v[q]);
      if (in(t - 3)) {
        average(t - 3, 2 * q);
        average(t - 3, 2 * q + 1);
      }
    }
    if (in(t)) weigh(t, v);
    if (in(t - 1)) line(t - 1);
    if (in(t - 2)) parts(t - 2);
    if (in(t - 4)) values(t - 4);
  };
  int t = 0;
  for (; t < 4 && t < tiles + 4; t++) iteration(t, std::false_type{});
  for (; t < tiles; t++) iteration(t, std::true_type{});
  for (; t < tiles + 4; t++) iteration(t, std::false_type{});
  ad = a0;
  fast = fs0[0];
  slow = fs0[1];
}
#endif

#ifdef STUDY_512
// smooth_series's means of bars [from, to) (from >= p - 1) eight bars to a
// vector, as far as whole vectors go; returns the first bar not smoothed.
[[gnu::noinline]] STUDY_512 static int smooth_series_512(const float *raw, float *out, int from,
                                                         int to, int p) {
  double inv_p = 1.0 / p;
  const study_v8d limit = study_v8d{} + MISSING_LIMIT;
  int i = from;
  for (; to - i >= 8; i += 8) {
    study_v8d sum = {};
    study_v8i missing = {};
    for (const float *r = raw + i - p + 1; r <= raw + i; r++) {
      study_v8f x;
      study_v8d d;
      memcpy(&x, r, sizeof x);
      d = study_widen8(x);
      missing |= d < limit;
      sum += d;
    }
    sum *= inv_p;
    vol_store8_if(out + i, sum, ~missing);
  }
  return i;
}
#endif

// Replaces series 1 from bar `from` on by the mean of the last p values of
// series 2 (p = integer part of p1, when above 1), four bars to a vector:
// each lane sums its p values in bar order, and is missing where any of
// them is; with eight, eight bars to a vector as far as whole vectors go.
// The reciprocal of p is made once: a division per bar would cost more
// than the sum.
STUDY_INLINE static inline void smooth_series(StudyDef *s, int from, int count, bool eight) {
  int p = study_param_int(s->p1);
  if (p <= 1) return;
  float *out = study_series(s, 0), *raw = study_series(s, 1);
  if (from < p - 1) from = p - 1;
#ifdef STUDY_512
  if (eight && count - from >= 8) from = smooth_series_512(raw, out, from, count, p);
#endif
  double inv_p = 1.0 / p;
  const study_v4d limit = {MISSING_LIMIT, MISSING_LIMIT, MISSING_LIMIT, MISSING_LIMIT};
  for (int i = from; i < count; i += 4) {
    const int m = count - i < 4 ? count - i : 4;
    study_v4d sum = {0, 0, 0, 0};
    study_v4i missing = {0, 0, 0, 0};
    for (const float *r = raw + i - p + 1; r <= raw + i; r++) {
      study_v4d d;
      if (m == 4) {
        study_v4f x;
        memcpy(&x, r, sizeof x);
        d = __builtin_convertvector(x, study_v4d);
      } else {
        study_gather4(
            d, [&](int j) { return (double)r[j]; }, 0, m);
      }
      missing |= d < limit;
      sum += d;
    }
    sum *= inv_p;
    study_store4_if(out + i, sum, ~missing, m);
  }
}

// Last bar in [0, hi) whose time is below t, or -1 (bars are sorted).
// Searched backwards from hi in doubling steps, so that the cost grows
// with the distance (a day's bars), not with the chart's length.
static int last_bar_before(const chart_bar *bars, int hi, int t) {
  int r = hi, step = 1;  // bars [r, hi) are at or after t
  while (r - step >= 0 && bars[r - step].time >= t) {
    r -= step;
    step *= 2;
  }
  // the last one before t is at r - step or after it (or there is none)
  const chart_bar *first = bars + std::max(r - step + 1, 0);
  auto before = [](const chart_bar &b, int t) { return b.time < t; };
  return (int)(std::lower_bound(first, bars + r, t, before) - bars) - 1;
}

// The summed volume of the n bars of earlier days at bar i's time of day,
// or -1 when fewer than n exist.  Volumes are whole numbers: their double
// sums are exact in any order.
static double same_time_volume_sum(const chart_bar *bars, int i, int n) {
  int tod = kv_time_of_day(bars[i].time);
  int hi = i;  // search bars before this index
  int day_start = bars[i].time - tod;
  int found = 0;
  double sum = 0;
  while (found < n && hi > 0) {
    int j = last_bar_before(bars, hi, day_start);  // last bar of an earlier day
    if (j < 0) break;
    int d_start = bars[j].time - kv_time_of_day(bars[j].time);
    int k = last_bar_before(bars, j + 1, d_start + tod + 1);
    if (k >= 0 && bars[k].time == d_start + tod) {
      sum += bars[k].volume;
      found++;
    }
    hi = j + 1;
    day_start = d_start;
  }
  return found < n ? -1 : sum;
}

#ifdef STUDY_512
// A day laid out as the days before it, in one pass over its bars (read
// once, eight to a vector) as far as whole vectors go: wrong set where bar k
// does not stand at base + tod[k], its sum the day before's with the
// previous day's volume added and the oldest day's dropped into next, and
// its ratio into raw and out.  The two days' volumes come from rows of a
// ring of the last days' volumes (add, and drop, which takes the day's own
// volumes in their place), so that only the day's own records are read.
// sum is left as it was, so that a day found not laid out can be taken bar
// by bar after all.  Returns the bars done.
[[gnu::noinline]] STUDY_512 static int laid_out_day_512(const chart_bar *b, int64_t base,
                                                        const int32_t *tod, int len,
                                                        const int32_t *add, int32_t *drop,
                                                        const double *sum, double *next,
                                                        double scale, float *raw, float *out,
                                                        int ahead, int &wrong) {
  const __m512i b8 = _mm512_set1_epi64(base);
  __mmask8 bad = 0;
  int k = 0;
  for (; len - k >= 8; k += 8) {
    study_prefetch_bars(b, k + VOL_AHEAD, 8, ahead);
    study_v8f v, t, a, d;
    load_words8<4, 7, 4, 7>(b + k, v, t, v, t);
    memcpy(&a, add + k, sizeof a);
    memcpy(&d, drop + k, sizeof d);
    memcpy(drop + k, &v, sizeof v);
    __m256i want;
    memcpy(&want, tod + k, sizeof want);
    __m512i dt = _mm512_sub_epi64(_mm512_maskz_cvtepi32_epi64((__mmask8)-1, (__m256i)t), b8);
    bad |= _mm512_cmpneq_epi64_mask(dt, _mm512_maskz_cvtepi32_epi64((__mmask8)-1, want));
    study_v8d av, dv, f, sv;
    vol_whole8(a, av);
    vol_whole8(d, dv);
    vol_whole8(v, f);
    memcpy(&sv, sum + k, sizeof sv);
    sv += av - dv;
    memcpy(next + k, &sv, sizeof sv);
    study_v8d r = f * (scale / sv);
    study_v8i keep = sv > study_v8d{};
    vol_store8_if(raw + k, r, keep);
    vol_store8_if(out + k, r, keep);
  }
  wrong |= bad != 0;
  return k;
}
#endif

// emit(first, m, sums) with sums[k] the sum same_time_volume_sum gives for
// bar first + k, for the bars of [from, count) in runs (a day, or up to
// 1024 bars), then unemit(i) for the bars up to the last one whose sum it cannot give
// (fewer than n earlier days; their sums[k] are 0), in one pass over the
// bars in order.  Each time of day that occurs has a slot: the last n
// earlier days' volumes at it (a ring) and their sum, and the current
// day's bar, which joins the ring once a later day reaches that time (a
// day repeating a time keeps its last bar).  Times of day are taken
// against the first second of the bar's day, the division by the day's
// length made only when the day changes; days laid out as the days before
// them skip the slots (below).  Returns 0 when the rings would take more
// memory than the chart (times of day scattered over many days): the
// caller then searches bar by bar.  Inlined into its caller, so that the
// runs are made for the registers at hand.
//
// A day laid out as the days before it goes to emit_day(j, base, tod, len,
// add, drop, sums, next): it checks the day's times against base + tod
// and returns whether they stood (if not, the day is taken bar by bar),
// makes next from sums with the volumes of add (the day before) and drop
// (n + 1 days before, replaced by the day's own), and hands on the day's
// bars from `from`.
template <class Emit, class EmitDay, class Unemit>
STUDY_INLINE static inline int same_time_means(const chart_bar *bars, int from, int count, int n,
                                               Emit emit, EmitDay emit_day, Unemit unemit) {
  if (count <= 0) return 1;
  struct slot_state {
    int32_t days;      // earlier days seen
    int32_t day_time;  // the current day's bar: its time (set with the slot)
    int32_t day_volume;
    int32_t at;   // the ring's oldest entry (days % n, kept without a division)
    int64_t sum;  // of the ring (entries not yet written are 0)
  };
  std::vector<int32_t> slot_of(KV_SECONDS_PER_DAY, -1);
  std::vector<slot_state> st;
  std::vector<int32_t> ring;
  size_t limit = (size_t)count + 4096;
  int last_short = from - 1;
  enum { RUN = 1024 };
  double sums[RUN];
  int run_first = from, run_len = 0;
  // bar j, at time of day tod, into its slot's ring; the slot, or null
  // when the rings would take more memory than the chart
  auto take = [&](int j, int32_t tod) STUDY_INLINE -> slot_state * {
    int32_t &q_index = slot_of[tod];
    if (q_index < 0) {
      if ((st.size() + 1) * (size_t)n > limit) return nullptr;
      q_index = (int32_t)st.size();
      st.push_back(slot_state{0, bars[j].time, bars[j].volume, 0, 0});
      ring.resize(ring.size() + (size_t)n);
    }
    slot_state &q = st[q_index];
    if (q.day_time != bars[j].time) {
      int32_t *r = &ring[(size_t)q_index * n];
      q.sum += (int64_t)q.day_volume - r[q.at];
      r[q.at] = q.day_volume;
      q.days++;
      q.at = q.at + 1 == n ? 0 : q.at + 1;
    }
    q.day_time = bars[j].time;
    q.day_volume = bars[j].volume;
    return &q;
  };
  // Days laid out as the days before them (the same times of day, one bar
  // at each, in the same order) go without the slots: with L bars a day,
  // bar k of such a day has the earlier days' bars at k - L, k - 2L, ...,
  // so once n + 1 such days have passed, a day's sums are the day before's
  // with one day's volumes added and one day's dropped, a whole day in one
  // pass.  A day that breaks the layout first brings the slots of its
  // times up to date from the last n + 1 days (their rings in day order).
  std::vector<int32_t> layout, day_tods;  // times of day of a day's bars
  std::vector<double> day_sum, day_next;
  // the volumes of the last n + 1 days laid out as `layout`, a day to a
  // row, row ring_at the oldest (standing while run_days > 0)
  std::vector<int32_t> day_volumes;
  int ring_at = 0;
  int same_days = 0;  // days, up to the last one, laid out as `layout`
  int run_days = 0;   // of them, days taken whole since the slots were last brought up to date
  int run_start = 0;  // first bar of the last day taken whole
  auto flush = [&] {
    emit(run_first, run_len, (const double *)sums);
    run_first += run_len;
    run_len = 0;
  };
  auto bring_up_to_date = [&] {
    int len = (int)layout.size();
    for (int k = 0; k < len; k++) {
      slot_state &q = st[slot_of[layout[k]]];
      int32_t *r = &ring[(size_t)slot_of[layout[k]] * n];
      int64_t sum = 0;
      for (int a = 0; a < n; a++) {
        int32_t v = bars[run_start - (n - a) * len + k].volume;
        r[a] = v;
        sum += v;
      }
      q.sum = sum;
      q.at = 0;
      q.days += run_days;
      q.day_time = bars[run_start + k].time;
      q.day_volume = bars[run_start + k].volume;
    }
    run_days = 0;
  };
  int j = 0;
  while (j < count) {
    int64_t base = kv_day_number(bars[j].time) * KV_SECONDS_PER_DAY;
    int len = (int)layout.size();
    if (same_days > n && count - j >= len &&
        (j + len == count || bars[j + len].time < base ||
         bars[j + len].time - base >= KV_SECONDS_PER_DAY)) {
      if (run_days == 0) {
        // the ring from the bars, and the sums of the day before (whole
        // numbers as doubles: exact)
        day_volumes.resize((size_t)(n + 1) * len);
        day_sum.assign(len, 0.0);
        for (int d = 0; d <= n; d++) {
          for (int k = 0; k < len; k++) {
            int32_t v = bars[j - (n + 1 - d) * len + k].volume;
            day_volumes[(size_t)d * len + k] = v;
            if (d < n) day_sum[k] += v;
          }
        }
        ring_at = 0;
      }
      day_next.resize(len);
      int32_t *oldest = day_volumes.data() + (size_t)ring_at * len;
      const int32_t *last = day_volumes.data() + (size_t)(ring_at == 0 ? n : ring_at - 1) * len;
      if (emit_day(j, base, (const int32_t *)layout.data(), len, last, oldest,
                   (const double *)day_sum.data(), day_next.data())) {
        ring_at = ring_at == n ? 0 : ring_at + 1;
        day_sum.swap(day_next);
        if (run_len > 0) flush();
        run_first = std::max(run_first, j + len);
        run_days++;
        same_days++;
        run_start = j;
        j += len;
        continue;
      }
    }
    if (run_days > 0) bring_up_to_date();
    // the day bar by bar through the slots
    day_tods.clear();
    bool rising = true;
    int32_t last_tod = -1;
    for (; j < count; j++) {
      int64_t t = bars[j].time;
      if (t < base || t - base >= KV_SECONDS_PER_DAY) break;
      int32_t tod = (int32_t)(t - base);
      const slot_state *q = take(j, tod);
      if (!q) {
        // the times of day scattered over many days: none of this pass's
        // values stand
        for (int k = from; k < run_first; k++) unemit(k);
        return 0;
      }
      rising = rising && tod > last_tod;
      last_tod = tod;
      day_tods.push_back(tod);
      if (j < from) continue;
      bool few = q->days < n;
      last_short = few ? j : last_short;
      sums[run_len++] = few ? 0.0 : (double)q->sum;
      if (run_len == RUN) flush();
    }
    if (!rising) {
      layout.clear();
      same_days = 0;
    } else if (day_tods == layout) {
      same_days++;
    } else {
      layout.swap(day_tods);
      same_days = 1;
    }
  }
  if (run_len > 0) flush();
  for (int j = from; j <= last_short; j++) unemit(j);
  return 1;
}

static bool intraday_chart(const chart_rec *chart) {
  return chart && is_intraday_unit(chart->header.time_unit);
}

#ifdef STUDY_512
// intraday_acc_volume's pass over a day laid out as the day before it,
// eight bars to a vector as far as whole vectors go: bars b[k] against the
// day before's p[k] (times apart by shift, and rising when `rising`), the
// day's running sums from `run` on into acc, their smoothings with a
// against the day before's (pbase) into smooth and the ratios (where
// `counted`) into ratio.  *bad: the times do not fit; *over: a sum left
// +-2^24.  The day's bars are asked for ahead of their reads, up to the
// `ahead` bars from b that the chart holds (a long chart's come from
// memory).  Returns the bars done: all of them where the chart holds
// whole vectors' records past the day.
[[gnu::noinline]] STUDY_512 static int acc_day_512(const chart_bar *b, const chart_bar *p, int len,
                                                   int64_t shift, bool rising, double a,
                                                   bool counted, const float *pbase, float *acc,
                                                   float *smooth, float *ratio, double &run,
                                                   bool *bad, bool *over, int ahead) {
  const study_v8d zero = {}, lim = zero + 16777216.0, wa = zero + a, wb = zero + (1 - a);
  const study_v8d missing = zero + MISSING_LIMIT;
  const study_v8i cnt = study_v8i{} + (counted ? -1LL : 0LL);
  const __m512i sh = _mm512_set1_epi64(shift);
  __mmask8 wrong = 0;
  study_v8i out_of = {};
  __m512i last = _mm512_set1_epi64((int64_t)b[0].time - 1);
  study_v8d r = study_v8d{} + run;
  study_v8d bx[VOL_BLOCK / 8];
  // the vector of bars k .. k + 7: x their running sums within each
  // half, the sum r carried in (then on), the day before's smoothing at pb
  auto group = [&](study_v8d x, int k) STUDY_512 STUDY_INLINE {
    study_v8f pf;
    memcpy(&pf, pbase + k, sizeof pf);
    study_v8d pb = study_widen8(pf);
    x += vol_carry8(x, r);
    out_of |= (x > lim) | (x < -lim);
    study_v8i has = pb >= missing;
    study_v8d w = wa * x + wb * pb;
    w = (study_v8d)(((study_v8i)w & has) | ((study_v8i)x & ~has));
    study_v8d q = x / pb * 100;
    *(study_v8f_at *)(acc + k) = __builtin_convertvector(x, study_v8f);
    *(study_v8f_at *)(smooth + k) = __builtin_convertvector(w, study_v8f);
    vol_store8_if(ratio + k, q, cnt & (pb > study_v8d{}));
  };
  // the times of the eight bars from k checked in the lanes of `keep`,
  // their volumes into x
  auto check = [&](int k, __mmask8 keep, study_v8d &x) STUDY_512 STUDY_INLINE {
    study_v8f t, v, pt;
    load_words8<7, 4, 7, 4>(b + k, t, v, t, v);
    load_words8<7, 7, 7, 7>(p + k, pt, pt, pt, pt);
    __m512i tl = _mm512_maskz_cvtepi32_epi64((__mmask8)-1, (__m256i)t);
    __m512i pl = _mm512_maskz_cvtepi32_epi64((__mmask8)-1, (__m256i)pt);
    wrong |= _mm512_mask_cmpneq_epi64_mask(keep, _mm512_sub_epi64(tl, pl), sh);
    if (rising) {
      // each time against the one before it
      __m512i before = _mm512_maskz_alignr_epi64((__mmask8)-1, tl, last, 7);
      wrong |= _mm512_mask_cmple_epi64_mask(keep, tl, before);
      last = tl;
    }
    vol_whole8(v, x);
  };
  int k = 0;
  for (int m = 0; len - k >= 8; k += m) {
    m = (len - k) & ~7;
    m = m < VOL_BLOCK ? m : VOL_BLOCK;
    for (int j = 0; j < m; j += 8) {
      study_prefetch_bars(b, k + j + 2 * VOL_AHEAD, 8, ahead);
      check(k + j, (__mmask8)-1, bx[j / 8]);
      study_prefix4(bx[j / 8]);
    }
    for (int j = 0; j < m; j += 8) {
      group(bx[j / 8], k + j);
    }
  }
  // the last m bars as one vector cut short, where the chart holds the
  // records of a whole one: the lanes after them check nothing and add 0,
  // and what they write the bars after the day (taken after it) write again
  if (const int m = len - k; m > 0 && k + 8 <= ahead) {
    const __mmask8 keep = (__mmask8)((1u << m) - 1);
    study_v8d x;
    check(k, keep, x);
    x = (study_v8d)_mm512_maskz_mov_pd(keep, (__m512d)x);
    study_prefix4(x);
    group(x, k);
    k = len;
  }
  run = r[0];
  *bad = wrong != 0;
  *over = _mm512_test_epi64_mask((__m512i)out_of, (__m512i)out_of) != 0;
  return k;
}

#endif

#define STUDY_TARGET_INCLUDE "studies/study_volume.cpp"
#include "studies/study_targets.h"

#define VOLUME_COMPUTE(name, kernel)                               \
  int compute_##name(chart_rec *chart, StudyDef *s, int restart) { \
    return STUDY_WIDTH_KERNEL(kernel)(chart, s, restart);          \
  }
VOLUME_COMPUTE(net_volume_ratio, volume_ratio<true>)
VOLUME_COMPUTE(obv, run_contribution_sum<TERM_OBV>)
VOLUME_COMPUTE(pvt, run_contribution_sum<TERM_PVT>)
VOLUME_COMPUTE(ad_line, ad_line)
VOLUME_COMPUTE(chaikin, chaikin)
VOLUME_COMPUTE(rel_volume, volume_ratio<false>)
VOLUME_COMPUTE(intraday_rel_volume, intraday_rel_volume)
VOLUME_COMPUTE(intraday_acc_volume, intraday_acc_volume)
#undef VOLUME_COMPUTE

#else
namespace STUDY_NS {

// study_run4 with its full groups before the one that holds the last bar
// handed, as many as make whole pairs, to pairs(i, e, st) (bars [i, e),
// e - i a multiple of 8) with 512-bit registers.
template <class S, class Step, class Group, class Pairs>
STUDY_INLINE static inline void run4_pairs(StudyDef *s, int start, int count, int from, const S &st,
                                           Step step, Group group, Pairs pairs) {
  const bool eight = STUDY_W && study_has_512();
  auto block = [&](int i, int e, S &run) STUDY_INLINE {
    // the group that holds the last bar (a live update's) first
    if (e - i <= 4) return group(i, e - i, run);
    if (eight && e - i >= 8) {
      const int p = i + ((e - i) & ~7);
      pairs(i, p, run);
      i = p;
    }
    for (; i < e; i += 4) group(i, 4, run);
  };
  study_run_groups<4>(s, start, count, from, count, st, step, block);
}

// Window sum of the contributions term4<K> of bars k >= 1; first value at
// slot n.  Bar by bar until the window is past bar 0 (term4 of one bar),
// then four bars at a time, the window sums as running sums over the
// group.  A long run
// keeps the contributions of the window's bars in a ring (each twice, so
// that eight neighbours are always one load) and takes the bar leaving the
// window from it; a short one makes that bar's contribution again.  The
// values are the same either way, and with 512-bit registers (the groups
// two at a time, K the sum).
template <int K>
int run_contribution_sum(chart_rec *chart, StudyDef *s, int restart) {
  int count = study_bar_count(chart, s);
  int n = study_period(s);
  sum_state st;
  int start = study_start(s, restart, n, count, n >= 1, 1, &st);
  if (start < 0) return 1;
  float *out = study_series(s, 0);
  const chart_bar *bars = chart->bars;
  const int from = (n + 3) & ~3;
  std::vector<double> ring;
  int mask = 0;
  if (count - start > 256 && n <= 4096) {
    int r = 8;
    while (r < n + 8) r *= 2;
    ring.resize(2 * (size_t)r);
    mask = r - 1;
  }
  // c(k) alone
  auto contribution = [&](int k) STUDY_INLINE {
    study_v4d v;
    term4<K>(bars, k, 1, v);
    return v[0];
  };
  bool filled = false;
  // the window's bars before the first group into the ring
  auto fill = [&](int i) STUDY_INLINE {
    double *r = ring.data();
    for (int k = i - n + 1; k < i; k += 4) {
      study_v4d w;
      term4<K>(bars, k, i - k < 4 ? i - k : 4, w);
      for (int l = 0; l < 4 && k + l < i; l++)
        r[(k + l) & mask] = r[((k + l) & mask) + mask + 1] = w[l];
    }
    filled = true;
  };
  run4_pairs(
      s, start, count, from, st,
      [&](int i, sum_state &st) STUDY_INLINE {
        if (i >= 1) st.a += contribution(i);
        if (i < n) {
          out[i] = MISSING_VALUE;
          return;
        }
        out[i] = study_out(st.a);
        st.a -= contribution(i - n + 1);
      },
      [&](int i, int m, sum_state &st) STUDY_INLINE {
        study_v4d v, drop;
        term4<K>(bars, i, m, v);
        if (mask && m == 4) {
          double *r = ring.data();
          if (!filled) fill(i);
          int p = i & mask;
          memcpy(r + p, &v, sizeof v);
          memcpy(r + p + mask + 1, &v, sizeof v);
          memcpy(&drop, r + ((i - n + 1) & mask), sizeof drop);
        } else {
          term4<K>(bars, i - n + 1, m, drop);
        }
        study_v4d d = v - drop;
        window_sum4(d, v, st.a);
        study_store4(out + i, d, m);
      },
      [&](int i, int e, sum_state &st) STUDY_INLINE {
#ifdef STUDY_512
        if (mask && !filled) fill(i);
        contribution_sum_512<K>(bars, out, i, e, n, ring.data(), mask, st.a);
#endif
      });
  return 1;
}

// The line is a running sum: four bars at a time, the group's own part in
// two doubling steps and the sum carried in from the groups before.
int ad_line(chart_rec *chart, StudyDef *s, int restart) {
  int count = study_bar_count(chart, s);
  sum_state st;
  int start = study_start(s, restart, 0, count, true, 1, &st);
  float *out = study_series(s, 0);
  const chart_bar *bars = chart ? chart->bars : nullptr;
  run4_pairs(
      s, start, count, 0, st, [&](int, sum_state &) {},  // (`from` is 0: no bar goes alone)
      [&](int i, int m, sum_state &st) STUDY_INLINE {
        study_v4d c;
        ad_contribution4(bars, i, m, c);
        study_prefix4(c);
        carry_sum4(c, st.a);
        study_store4(out + i, c, m);
      },
      [&](int i, int e, sum_state &st) STUDY_INLINE {
#ifdef STUDY_512
        ad_line_512(bars, out, i, e, st.a);
#endif
      });
  return 1;
}

// The line as in ad_line and its two exponential averages, bar by bar
// through the first values, then four bars at a time.  Over a group each
// bar's oscillator value is a fixed weighting of the group's contributions
// and of the line and the two averages before it (the fast average
// (fast + ad) / 2 is 0.5 fast + 0.5 ad): the weights are worked out once, so
// that a group takes each contribution to all four bars by one broadcast
// and no running sums; the three values carried to the next group are
// weightings of the same broadcasts.
int chaikin(chart_rec *chart, StudyDef *s, int restart) {
  int count = study_bar_count(chart, s);
  chaikin_state st;
  int start = study_start(s, restart || count < 10, 0, count, true, 1, &st);
  float *out = study_series(s, 0);
  const chart_bar *bars = chart ? chart->bars : nullptr;
  // 2/11 and 9/11 as factors: the chain from bar to bar has no division
  const double k2 = 2.0 / 11, k9 = 9.0 / 11;
  static const chaikin_weights w(k2, k9);
  auto group = [&](int i, int m, chaikin_state &st) STUDY_INLINE {
    study_v4d d;
    ad_contribution4(bars, i, m, d);
    study_v4d d0 = __builtin_shufflevector(d, d, 0, 0, 0, 0);
    study_v4d d1 = __builtin_shufflevector(d, d, 1, 1, 1, 1);
    study_v4d d2 = __builtin_shufflevector(d, d, 2, 2, 2, 2);
    study_v4d d3 = __builtin_shufflevector(d, d, 3, 3, 3, 3);
    study_v4d o = (w.mj[0] * d0 + w.mj[1] * d1) + (w.mj[2] * d2 + w.mj[3] * d3);
    study_v4d c = (w.carry[0] * d0 + w.carry[1] * d1) + (w.carry[2] * d2 + w.carry[3] * d3);
    double a0 = st.ad, f0 = st.fast, s0 = st.slow;
    o += (w.wa * a0 + w.wf * f0) - w.ws * s0;
    c += w.ca * a0;
    st.ad = a0 + c[0];
    st.fast = w.cw[1] * f0 + c[1];
    st.slow = w.cw[2] * s0 + c[2];
    study_store4(out + i, o, m);
  };
  run4_pairs(
      s, start, count, 12, st,
      [&](int i, chaikin_state &st) STUDY_INLINE {
        study_v4d c;
        ad_contribution4(bars, i, 1, c);
        st.ad += c[0];
        st.fast = (st.fast + st.ad) * 0.5;
        st.slow = st.ad * k2 + st.slow * k9;
        out[i] = i < 9 ? MISSING_VALUE : study_out(st.fast - st.slow);
      },
      group,
      [&](int i, int e, chaikin_state &st) STUDY_INLINE {
        // the kernel takes 32 bars at a time, the groups left over go one
        // by one
        int e32 = i + ((e - i) & ~31);
#ifdef STUDY_512
        if (e32 > i) chaikin_512(bars, out, i, e32, w, st.ad, st.fast, st.slow);
#endif
        for (i = e32; i < e; i += 4) group(i, 4, st);
      });
  return 1;
}

// Window sums of the volume, and with NET of the extra word: bar by bar
// until the window is full, then four bars at a time (whole numbers: the
// running sums over a group are exact), the ratios four to a division.
// NET: net_volume_ratio, the extra word's sum over the volume's, x 100.
// Else rel_volume, volume / (sum / n) * 100 as volume * (100 n) / sum, into
// series 2, and into series 1 as it is or smoothed (smooth_series).
template <bool NET>
int volume_ratio(chart_rec *chart, StudyDef *s, int restart) {
  int count = study_bar_count(chart, s);
  int n = study_period(s);
  sum_state st;  // a the extra word's sum, b the volume's
  int start = study_start(s, restart, n, count, n >= 1, NET ? 1 : 2, &st);
  if (start < 0) return 1;
  float *out = study_series(s, 0), *raw = NET ? out : study_series(s, 1);
  const chart_bar *bars = chart->bars;
  const double scale = 100.0 * n;
  const int from = (n + 2) & ~3;
  const int p = NET ? 0 : study_param_int(s->p1);
  const bool smoothed = p > 1;
  int smoothed_to = study_first4(start, from);  // bars below it smoothed
  const bool eight = STUDY_W && study_has_512();
  // smooth_series from smoothed_to up to bar `to`
  auto smooth = [&](int to) STUDY_INLINE {
    smooth_series(s, smoothed_to, to, eight);
    smoothed_to = to;
  };
  run4_pairs(
      s, start, count, from, st,
      [&](int i, sum_state &st) STUDY_INLINE {
        if (NET) st.a += bars[i].extra;
        st.b += bars[i].volume;
        if (i < n - 1) {
          out[i] = raw[i] = MISSING_VALUE;
          return;
        }
        if (NET)
          out[i] = st.b != 0 ? study_out(st.a / st.b * 100) : MISSING_VALUE;
        else
          out[i] = raw[i] = st.b > 0 ? study_out(bars[i].volume * scale / st.b) : MISSING_VALUE;
        if (NET) st.a -= bars[i - n + 1].extra;
        st.b -= bars[i - n + 1].volume;
      },
      [&](int i, int m, sum_state &st) STUDY_INLINE {
        bars4 f, g;
        load_bars4(bars, i, m, f);
        load_bars4(bars, i - n + 1, m, g);
        const study_v4d zero = {0, 0, 0, 0};
        study_v4d a = f.extra - g.extra, b = f.volume - g.volume;
        if (NET) window_sum4(a, f.extra, st.a);
        window_sum4(b, f.volume, st.b);
        study_v4d r = NET ? a / b * 100 : f.volume * scale / b;
        study_v4i keep = NET ? b != zero : b > zero;
        study_store4_if(raw + i, r, keep, m);
        if (NET) return;
        // the smoothing writes series 1 from bar p - 1 on
        if (!smoothed || i < p - 1) study_store4_if(out + i, r, keep, m);
        // a long run smooths its bars a block behind the groups, while
        // their raw values are at hand
        if (smoothed && i - smoothed_to >= 512) smooth(i - 256);
      },
      [&](int i, int e, sum_state &st) STUDY_INLINE {
#ifdef STUDY_512
        // a block at a time, each smoothed while its raw values are at hand
        for (int b; i < e; i = b) {
          b = smoothed && e - i > 256 ? i + 256 : e;
          window_ratio_512<NET>(bars, raw, out, i, b, n, scale, !smoothed || i < p - 1, st.a, st.b,
                                count);
          if (smoothed) smooth(b);
        }
#endif
      });
  // the smoothing from the first bar the run wrote (a group may begin
  // before start) on
  if (smoothed) smooth(count);
  return 1;
}

int intraday_rel_volume(chart_rec *chart, StudyDef *s, int restart) {
  const bool eight = STUDY_W && study_has_512();
  int count = study_bar_count(chart, s);
  study_bind_outputs(s);
  float *out = study_series(s, 0), *raw = study_series(s, 1);
  irv_state st;
  study_load_state(s, &st);
  int n = study_period(s);
  // A fresh run writes every bar it computes: the slots before are filled
  // here only when nothing will be computed.
  bool fresh = restart || !intraday_chart(chart) || n < 1 || st.index < 0 || st.index >= count;
  if (fresh) {
    int computed = n >= 1 && count > 0 && intraday_chart(chart) ? count : 0;
    study_fill_missing(out, computed, s->output_len);
    study_fill_missing(raw, computed, s->output_len);
    st = irv_state{};
    st.last = -1;
  }
  if (!intraday_chart(chart)) {
    study_save_state(s, st);
    return 0;
  }
  int from = st.index;
  if (n >= 1 && from < count) {
    // A long run takes its sums from one pass through the bars by time
    // of day; a live update searches back for its few bars.  Both give
    // the same sums (whole numbers, exact).  volume / (sum / n) * 100 is
    // taken as volume * (100 n / sum); a long run makes them four bars to
    // a division.
    const double scale = 100.0 * n;
    auto emit = [&](int i, double sum) {
      raw[i] = out[i] = sum > 0 ? study_out(chart->bars[i].volume * (scale / sum)) : MISSING_VALUE;
    };
    auto unemit = [&](int i) { raw[i] = out[i] = MISSING_VALUE; };
    // the long run's steps made only where it is taken: a live update
    // keeps its registers for its own
    bool search = count - from <= 64;
    if (!search) {
      auto emit_run = [&](int first, int m, const double *sums) {
        const study_v4d zero = {0, 0, 0, 0};
        int k = 0;
        for (; m - k >= 4; k += 4) {
          bars4 f;
          study_v4d sum;
          load_bars4(chart->bars, first + k, 4, f);
          memcpy(&sum, sums + k, sizeof sum);
          study_v4d r = f.volume * (scale / sum);
          study_v4i keep = sum > zero;
          study_store4_if(raw + first + k, r, keep, 4);
          study_store4_if(out + first + k, r, keep, 4);
        }
        for (; k < m; k++) emit(first + k, sums[k]);
      };
      // with eight a day wholly handed on goes in one pass (its bars made
      // missing again where its times do not stand)
      auto emit_day = [&](int first, int64_t base, const int32_t *tod, int len, const int32_t *add,
                          int32_t *drop, const double *sums, double *next) {
        const chart_bar *b = chart->bars + first;
        int k0 = 0, bad = 0;
        const bool pass = eight && first >= from;
#ifdef STUDY_512
        if (pass)
          k0 = laid_out_day_512(b, base, tod, len, add, drop, sums, next, scale, raw + first,
                                out + first, count - first, bad);
#endif
        for (int k = k0; k < len; k++) bad |= b[k].time - base != tod[k];
        if (bad) {
          for (int k = 0; pass && k < len; k++) unemit(first + k);
          return false;
        }
        for (int k = k0; k < len; k++) {
          next[k] = sums[k] + ((double)add[k] - (double)drop[k]);
          drop[k] = b[k].volume;
        }
        int k = std::max(k0, from - first);
        if (k < len) emit_run(first + k, len - k, next + k);
        return true;
      };
      search = !same_time_means(chart->bars, from, count, n, emit_run, emit_day, unemit);
    }
    if (search) {
      if (fresh) {
        study_fill_missing(out, from, count);
        study_fill_missing(raw, from, count);
      }
      for (int i = count - 1; i >= from; i--) {
        double sum;
        if (i == st.last && i > 0 && chart->bars[i].time == st.last_time) {
          sum = st.last_sum;
        } else {
          sum = same_time_volume_sum(chart->bars, i, n);
          if (i == count - 1) {
            st.last = i;
            st.last_time = chart->bars[i].time;
            st.last_sum = sum;
          }
        }
        // a bar without enough earlier days has no value, also where an
        // earlier update of the bar had one (it stood at another time)
        if (sum < 0) {
          unemit(i);
          break;
        }
        emit(i, sum);
      }
    }
    smooth_series(s, from, count, eight);
  }
  study_save_state_at(s, st, count > 0 ? count - 1 : 0);
  return 1;
}

// Series 2 the day's volume so far; series 3 its smoothing across days at
// the same time of day; series 1 today against the typical day, x 100.
//
// The day's volume so far is carried from bar to bar as a double holding
// the float value written (study_out of the sum with the bar's volume):
// while the sum stays within 2^24 it is a whole number the float holds
// exactly, so the rounding is skipped and the chain from bar to bar is one
// addition.  Times of day are taken against the first second of the bar's
// day (and of the day before), the division by the day's length made only
// when the day changes.  The ratios are made in a second pass four to a
// division: the first leaves series 1 the base of each bar that has one.
int intraday_acc_volume(chart_rec *chart, StudyDef *s, int restart) {
  const bool eight = STUDY_W && study_has_512();
  int count = study_bar_count(chart, s);
  int n = study_period(s);
  acc_state st;
  bool usable = intraday_chart(chart) && count > 1;
  int start = study_start(s, restart || !usable, n, usable && n >= 1 ? count : s->output_len,
                          usable && n >= 1, 3, &st);
  if (start < 0) return usable ? 1 : 0;
  float *ratio = study_series(s, 0), *acc = study_series(s, 1), *smooth = study_series(s, 2);
  const chart_bar *bars = chart->bars;
  double a = 2.0 / (n + 1);
  const double exact = 16777216.0;  // 2^24
  double sum = start > 0 ? acc[start - 1] : 0;
  std::vector<int32_t> vol;  // a whole day's volumes (below)
  int whole = -1;            // first bar of the last day taken whole
  // first seconds of the previous bar's day and of the day before it
  int64_t day_base = (int64_t)st.day * KV_SECONDS_PER_DAY;
  int64_t prev_base = start > 0 && st.prev_start >= 0
                          ? kv_day_number(bars[st.prev_start].time) * KV_SECONDS_PER_DAY
                          : 0;
  auto step = [&](int i, acc_state &st) STUDY_INLINE {
    int64_t t = bars[i].time;
    double v = (double)bars[i].volume;
    double next;
    if (i == 0 || t < day_base || t - day_base >= KV_SECONDS_PER_DAY) {
      int64_t day = kv_day_number(t);
      prev_base = day_base;
      day_base = day * KV_SECONDS_PER_DAY;
      st.days++;
      st.prev_start = i == 0 ? -1 : st.day_start;
      st.day_start = i;
      st.day = (int)day;
      st.cursor = st.prev_start;
      next = v;
    } else {
      next = sum + v;
    }
    if (__builtin_expect(next >= -exact && next <= exact, 1))
      sum = next;
    else
      sum = study_out(next);
    int tod = (int)(t - day_base);
    acc[i] = (float)sum;
    if (st.prev_start < 0) {
      smooth[i] = (float)sum;
      ratio[i] = MISSING_VALUE;
      return;
    }
    int cursor_tod = (int)(bars[st.cursor].time - prev_base);
    while (st.cursor + 1 < st.day_start) {
      int u = (int)(bars[st.cursor + 1].time - prev_base);
      if (u > tod) break;
      st.cursor++;
      cursor_tod = u;
    }
    double base = smooth[st.cursor];
    if (cursor_tod == tod && !study_is_missing(base))
      smooth[i] = study_out(a * sum + (1 - a) * base);
    else
      smooth[i] = (float)sum;
    ratio[i] = st.days > n && base > 0 ? (float)base : MISSING_VALUE;
  };
  // A day laid out as the day before it (the same times of day, one bar
  // at each, rising) pairs its bar k with the day before's bar k: the
  // day goes in one pass, four bars to a vector, the day's running sums
  // as sums over each group (whole numbers: exact in any order).  It is
  // taken bar by bar when a running sum leaves +-2^24 (its float would
  // round) and when it holds the last bar (whose state is saved).
  // Returns the day's bars, or 0.
  auto whole_day = [&](int i, acc_state &st) STUDY_INLINE -> int {
    int64_t t0 = bars[i].time;
    if (t0 >= day_base && t0 - day_base < KV_SECONDS_PER_DAY) return 0;
    int ps = st.day_start, len = i - ps;
    if (st.days < 1 || len <= 0 || count - 1 - i <= len) return 0;
    int64_t base = kv_day_number(t0) * KV_SECONDS_PER_DAY;
    int64_t after = bars[i + len].time;
    if (after >= base && after - base < KV_SECONDS_PER_DAY) return 0;
    // the times of day against the day before's (a fixed difference of
    // the times), rising; the volumes into the block
    const chart_bar *b = bars + i, *p = bars + ps;
    const int64_t shift = base - day_base;
    if (vol.size() < (size_t)len + 4) vol.resize((size_t)len + 4);
    int32_t *vb = vol.data();
    int bad = 0, k0 = 0;
    double run = 0;
    bool over8 = false;
    const float *pbase = smooth + ps;
#ifdef STUDY_512
    if (eight) {
      bool wrong;
      k0 = acc_day_512(b, p, len, shift, ps != whole, a, st.days + 1 > n, pbase, acc + i,
                       smooth + i, ratio + i, run, &wrong, &over8, count - i);
      if (wrong) return 0;
    }
#endif
    // where the day before was taken whole its times rose, and so do these
    const bool rose = ps == whole;
    int64_t last = (int64_t)b[k0 > 0 ? k0 - 1 : 0].time - (k0 > 0 ? 0 : 1);
    for (int k = k0; k < len; k++) {
      int64_t t = b[k].time;
      bad |= (t - p[k].time != shift) | (!rose & (t <= last));
      last = t;
      vb[k] = b[k].volume;
    }
    if (bad) return 0;
    const study_v4d zero = {0, 0, 0, 0}, lim = zero + exact, wa = zero + a, wb = zero + (1 - a);
    const study_v4d missing = zero + MISSING_LIMIT;
    const study_v4i counted = (study_v4i{0, 0, 0, 0} + (st.days + 1 > n ? -1LL : 0LL));
    study_v4i over = {0, 0, 0, 0};
    auto group = [&](int k, int m) STUDY_INLINE {
      study_v4d v, pb;
      if (m == 4) {
        study_v4si vi;
        study_v4f pf;
        memcpy(&vi, vb + k, sizeof vi);
        memcpy(&pf, pbase + k, sizeof pf);
        v = __builtin_convertvector(vi, study_v4d);
        pb = __builtin_convertvector(pf, study_v4d);
      } else {
        study_gather4(
            v, [&](int j) { return (double)vb[j]; }, k, m);
        study_gather4(
            pb, [&](int j) { return (double)pbase[j]; }, k, m);
      }
      study_prefix4(v);
      carry_sum4(v, run);
      over |= (v > lim) | (v < -lim);
      // the sums and their smoothings are finite (sums within 2^24, bases
      // floats): stored as they are
      study_v4i has = pb >= missing;
      study_v4d w = wa * v + wb * pb;
      w = (study_v4d)(((study_v4i)w & has) | ((study_v4i)v & ~has));
      study_v4f vf = __builtin_convertvector(v, study_v4f),
                wf = __builtin_convertvector(w, study_v4f);
      if (m == 4) {
        *(study_v4f_at *)(acc + i + k) = vf;
        *(study_v4f_at *)(smooth + i + k) = wf;
      } else {
        for (int l = 0; l < m; l++) {
          acc[i + k + l] = vf[l];
          smooth[i + k + l] = wf[l];
        }
      }
      // the ratio as the pass after the bars makes it from the base
      study_v4d r = v / pb * 100;
      study_store4_if(ratio + i + k, r, counted & (pb > zero), m);
    };
    int k = k0;
    for (; len - k >= 4; k += 4) group(k, 4);
    if (k < len) group(k, len - k);
    if (over8) return 0;
    for (int l = 0; l < 4; l++)
      if (over[l]) return 0;
    st.days++;
    st.prev_start = ps;
    st.day_start = i;
    st.day = (int)(base / KV_SECONDS_PER_DAY);
    st.cursor = i - 1;
    whole = i;
    prev_base = day_base;
    day_base = base;
    sum = run;
    return len;
  };
  // ratio = sum / base * 100 where a bar by bar stretch left a base
  auto ratios = [&](int i, int end) STUDY_INLINE {
    const study_v4d zero = {0, 0, 0, 0};
    for (; end - i >= 4; i += 4) {
      study_v4f b4, s4;
      memcpy(&b4, ratio + i, sizeof b4);
      memcpy(&s4, acc + i, sizeof s4);
      study_v4d b = __builtin_convertvector(b4, study_v4d);
      study_v4d r = __builtin_convertvector(s4, study_v4d) / b * 100;
      study_store4_if(ratio + i, r, b > zero, 4);
    }
    for (; i < end; i++)
      ratio[i] = ratio[i] > 0 ? study_out((double)acc[i] / ratio[i] * 100) : MISSING_VALUE;
  };
  int stretch = start;  // first bar taken bar by bar since the last whole day
  for (int i = start; i < count;) {
    if (i > 0) {
      int len = whole_day(i, st);
      if (len > 0) {
        ratios(stretch, i);
        i += len;
        stretch = i;
        continue;
      }
    }
    if (i == count - 1) {
      st.index = i;
      study_save_state(s, st);
    }
    step(i, st);
    i++;
  }
  ratios(stretch, count);
  return 1;
}

}  // namespace STUDY_NS
#endif
