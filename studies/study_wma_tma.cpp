// The weighted and triangular averages' blocks in 512-bit registers: two
// groups of four bars to a register, each lane going through the
// operations of price_ma's four-bar groups (study_averages.cpp) in the
// same order, the window sums carried from the first group to the second
// and on to the next pair as scalars, the same additions as the groups'
// carried vectors make.  The prices come from the bar records eight at a
// time, shuffled out of four 512-bit loads rather than read one by one.
#include "studies/study_wma_tma.h"

#include "studies/study_block16.h"
#include "studies/study_internal.h"

#if defined(__x86_64__) || defined(__i386__)

namespace {

typedef float wt_v16f __attribute__((vector_size(64)));

// Each group of four's lanes moved up by one and by two, zeros in, as
// STUDY_V4_SHIFT1 and STUDY_V4_SHIFT2 do to a group.
#define WT_SHIFT1(v) __builtin_shufflevector((v), study_v8d{}, 8, 0, 1, 2, 8, 4, 5, 6)
#define WT_SHIFT2(v) __builtin_shufflevector((v), study_v8d{}, 8, 8, 0, 1, 8, 8, 4, 5)

// study_prefix4 of both groups.
[[gnu::always_inline]] STUDY_512 inline void wt_prefix(study_v8d &d) {
  d += WT_SHIFT1(d);
  d += WT_SHIFT2(d);
}

// The scalar x in the first group's lanes, x1 in the second's.
[[gnu::always_inline]] STUDY_512 inline study_v8d wt_pair(double x, double x1) {
  return study_v8d{x, x, x, x, x1, x1, x1, x1};
}

// study_store4 of both groups.
[[gnu::always_inline]] STUDY_512 inline void wt_store8(float *out, const study_v8d &v) {
  study_v8f f = __builtin_convertvector(v, study_v8f);
  const study_v8si exp = study_v8si{} + 0x7f800000;
  const study_v8si missing = (study_v8si)(study_v8f{} + (float)MISSING_VALUE);
  study_v8si finite = ((study_v8si)f & exp) != exp;
  f = (study_v8f)(((study_v8si)f & finite) | (missing & ~finite));
  memcpy(out, &f, sizeof f);
}

template <int Q>
[[gnu::always_inline]] STUDY_512 inline void wt_fill(const chart_bar *b, int len, double *w) {
  static_assert(sizeof(chart_bar) == 32, "two bar records to a 512-bit register");
  int k = 0;
  for (; k + 8 <= len; k += 8) {
    wt_v16f z0, z1, z2, z3;
    memcpy(&z0, b + k, sizeof z0);
    memcpy(&z1, b + k + 2, sizeof z1);
    memcpy(&z2, b + k + 4, sizeof z2);
    memcpy(&z3, b + k + 6, sizeof z3);
    study_v4f pa = __builtin_shufflevector(z0, z1, Q, Q + 8, Q + 16, Q + 24);
    study_v4f pc = __builtin_shufflevector(z2, z3, Q, Q + 8, Q + 16, Q + 24);
    study_v8d pd =
        __builtin_convertvector(__builtin_shufflevector(pa, pc, 0, 1, 2, 3, 4, 5, 6, 7), study_v8d);
    memcpy(w + k, &pd, sizeof pd);
  }
  for (; k < len; k++) w[k] = (&b[k].open)[Q];
}

}  // namespace

STUDY_512 void wma_tma_fill_512(const chart_bar *b, int q, int len, double *w) {
  switch (q) {
    case 0:
      wt_fill<0>(b, len, w);
      break;
    case 1:
      wt_fill<1>(b, len, w);
      break;
    case 2:
      wt_fill<2>(b, len, w);
      break;
    default:
      wt_fill<3>(b, len, w);
      break;
  }
}

STUDY_512 void wma_groups_512(const double *w, int m, int n, double mult, ma_run &r, float *out,
                              const chart_bar *ahead, int ahead_len) {
  const double inv = 2.0 / ((double)n * (n + 1));
  double a = r.a, b = r.b;
  for (int j = 0; j < m; j += 8) {
    study_prefetch_bars(ahead, j, 8, ahead_len);
    // a: plain sum of the previous window, b: its weighted sum
    study_v8d v, drop;
    memcpy(&v, w + j, sizeof v);
    memcpy(&drop, w + j - n, sizeof drop);
    study_v8d d = v - drop;
    wt_prefix(d);
    double a1 = a + d[3];
    study_v8d f = v * (double)n - (WT_SHIFT1(d) + wt_pair(a, a1));
    wt_prefix(f);
    double b1 = b + f[3];
    study_v8d res = f + wt_pair(b, b1);
    a = a1 + d[7];
    b = b1 + f[7];
    res = res * inv;
    res *= mult;
    wt_store8(out + j, res);
  }
  r.a = a;
  r.b = b;
}

STUDY_512 void tma_groups_512(const double *w, int m, int h, double mult, ma_run &r, float *out,
                              const chart_bar *ahead, int ahead_len) {
  const double inv = 1.0 / ((double)h * h);
  double a = r.a, b = r.b, c = r.c;
  for (int j = 0; j < m; j += 8) {
    study_prefetch_bars(ahead, j, 8, ahead_len);
    // a: sum of the last h inputs, b: of the h before them, c: of the
    // last h sums a - b
    study_v8d v, lag, lag2;
    memcpy(&v, w + j, sizeof v);
    memcpy(&lag, w + j - h, sizeof lag);
    memcpy(&lag2, w + j - 2 * h, sizeof lag2);
    study_v8d da = v - lag, db = lag - lag2;
    wt_prefix(da);
    wt_prefix(db);
    double a1 = a + da[3], b1 = b + db[3];
    study_v8d dc = (da + wt_pair(a, a1)) - (db + wt_pair(b, b1));
    a = a1 + da[7];
    b = b1 + db[7];
    wt_prefix(dc);
    double c1 = c + dc[3];
    study_v8d res = dc + wt_pair(c, c1);
    c = c1 + dc[7];
    res = res * inv;
    res *= mult;
    wt_store8(out + j, res);
  }
  r.a = a;
  r.b = b;
  r.c = c;
}

#endif
