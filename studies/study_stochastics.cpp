// Stochastic %K and %D: the price's place in its window's range, smoothed,
// and its moving average.  Past their warm-up the kernels go four bars at
// a time (studies/study_record.h), eight where the processor has 512-bit
// registers.
#include <algorithm>

#include "studies/study_internal.h"

namespace {

// The %K running value.
struct stoch_run {
  double s;  // smoothed %K
};

struct stoch_state {
  int32_t index;
  int32_t pad;
  stoch_run k;
  ma_run r;  // %D average over the %K series
};

// %K parameters: smoothing factor 2/c and the first slot with a value.
struct stoch_params {
  int n;
  int price_type;
  int median;  // p1 negative: median of the last three prices
  double f;    // 2 / c
  int first;
};

}  // namespace

static stoch_params stoch_setup(const StudyDef *s) {
  stoch_params sp;
  double p1 = std::isfinite(s->p1) ? s->p1 : 0;
  double c = std::fabs(p1) + 1;
  if (c < 2) c = 2;
  int ip = study_param_int(std::fabs(p1));
  sp.n = study_period(s);
  sp.price_type = s->price_type;
  sp.median = p1 < 0;
  sp.f = 2 / c;
  sp.first = (ip > 1 ? ip : 1) + sp.n - 2;
  return sp;
}

STUDY_INLINE static inline double median3(double a, double b, double c) {
  if (a > b) std::swap(a, b);
  if (b > c) std::swap(b, c);
  return a > b ? a : b;
}

// The price a %K measures at bar i: the price, or the median of the last
// three.
template <class P>
STUDY_INLINE static inline double stoch_price(const P &price, int i, const stoch_params &sp) {
  double v = price(i);
  if (sp.median && i >= 2) v = median3(price(i - 2), price(i - 1), v);
  return v;
}

#if defined(__x86_64__) || defined(__i386__)
typedef float stoch_v16f __attribute__((vector_size(64)));
typedef int stoch_v16si __attribute__((vector_size(64)));

// Each group of four's lanes of a pair of groups moved up by one and two,
// zeros in, as STUDY_V4_SHIFT1 and STUDY_V4_SHIFT2 do to each group.
#define STOCH_V8_SHIFT1(v) __builtin_shufflevector((v), study_v8d{}, 8, 0, 1, 2, 8, 4, 5, 6)
#define STOCH_V8_SHIFT2(v) __builtin_shufflevector((v), study_v8d{}, 8, 8, 0, 1, 8, 8, 4, 5)

// study_store4 of two groups at once.
[[gnu::always_inline]] STUDY_512 static inline void stoch_store8(float *out, const study_v8d &v) {
  study_v8f f = __builtin_convertvector(v, study_v8f);
  const study_v8si exp = {0x7f800000, 0x7f800000, 0x7f800000, 0x7f800000,
                          0x7f800000, 0x7f800000, 0x7f800000, 0x7f800000};
  const study_v8si missing = (study_v8si)(study_v8f{} + (float)MISSING_VALUE);
  study_v8si finite = ((study_v8si)f & exp) != exp;
  f = (study_v8f)(((study_v8si)f & finite) | (missing & ~finite));
  memcpy(out, &f, sizeof f);
}

// The price type of a price_at.
template <class P>
struct price_code;
template <int PT>
struct price_code<price_at<PT>> {
  static constexpr int value = PT;
};

// A block's highs, negated lows and prices (the bar field PT) in
// 512-bit registers, eight bars to a pass, for bars 0 .. len - 1 of b:
// hl takes a high and a negated low to a bar, p the prices as doubles.
template <int PT>
[[gnu::always_inline]] STUDY_512 static inline void stoch_fill_512(const chart_bar *b, int len,
                                                                   float *hl, double *p) {
  constexpr int q = PT - PRICE_OPEN;  // the price's float in a record
  static_assert(sizeof(chart_bar) == 32, "two bar records to a 512-bit register");
  const stoch_v16si neg = {0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN,
                           0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN};
  int k = 0;
  for (; k + 8 <= len; k += 8) {
    stoch_v16f z0, z1, z2, z3;
    memcpy(&z0, b + k, sizeof z0);
    memcpy(&z1, b + k + 2, sizeof z1);
    memcpy(&z2, b + k + 4, sizeof z2);
    memcpy(&z3, b + k + 6, sizeof z3);
    study_v8f a = __builtin_shufflevector(z0, z1, 1, 2, 9, 10, 17, 18, 25, 26);
    study_v8f c = __builtin_shufflevector(z2, z3, 1, 2, 9, 10, 17, 18, 25, 26);
    stoch_v16f h =
        __builtin_shufflevector(a, c, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    h = (stoch_v16f)((stoch_v16si)h ^ neg);
    memcpy(hl + 2 * k, &h, sizeof h);
    study_v4f pa = __builtin_shufflevector(z0, z1, q, q + 8, q + 16, q + 24);
    study_v4f pc = __builtin_shufflevector(z2, z3, q, q + 8, q + 16, q + 24);
    study_v8d pd =
        __builtin_convertvector(__builtin_shufflevector(pa, pc, 0, 1, 2, 3, 4, 5, 6, 7), study_v8d);
    memcpy(p + k, &pd, sizeof pd);
  }
  for (; k < len; k++) {
    hl[2 * k] = b[k].high;
    hl[2 * k + 1] = -b[k].low;
    p[k] = bar_value(b + k, PT);
  }
}

// The %K of bars 0 .. m - 1 of a block (m a multiple of 8) from its
// prices and window extremes (hl: a high and a negated low to a bar), two
// groups of four to a 512-bit register with the groups' own operations
// lane by lane; the smoothing's value s carried from group to group as a
// scalar, the same multiplication and addition as the group's last lane.
[[gnu::always_inline]] STUDY_512 static inline void stoch_k_512(const double *bp, const float *hl,
                                                                int m, double f,
                                                                const study_decay4 &dec, double &sk,
                                                                float *out) {
  double s = sk;
  const study_v8d fifty = study_v8d{} + 50;
  const study_v8d pw = {dec.pw[0], dec.pw[1], dec.pw[2], dec.pw[3],
                        dec.pw[0], dec.pw[1], dec.pw[2], dec.pw[3]};
  for (int j = 0; j < m; j += 8) {
    study_v8d v, h, l;
    stoch_v16f x;
    memcpy(&v, bp + j, sizeof v);
    memcpy(&x, hl + 2 * j, sizeof x);
    h = __builtin_convertvector(__builtin_shufflevector(x, x, 0, 2, 4, 6, 8, 10, 12, 14),
                                study_v8d);
    l = -__builtin_convertvector(__builtin_shufflevector(x, x, 1, 3, 5, 7, 9, 11, 13, 15),
                                 study_v8d);
    study_v8i moved = h != l;
    study_v8d k = (v - l) / (h - l) * 100;
    k = (study_v8d)(((study_v8i)k & moved) | ((study_v8i)fifty & ~moved));
    if (f != 1) {
      k *= f;
      k += dec.c * STOCH_V8_SHIFT1(k);
      k += dec.cc * STOCH_V8_SHIFT2(k);
      double s1 = k[3] + dec.pw[3] * s, s2 = k[7] + dec.pw[3] * s1;
      k += pw * study_v8d{s, s, s, s, s1, s1, s1, s1};
      s = s2;
    } else {
      s = k[7];
    }
    stoch_store8(out + j, k);
  }
  sk = s;
}

// The simple average of the %D over bars 0 .. m - 1 of a block (m a
// multiple of 8; k: their %K as written, the window's first bars before
// them), two groups of four to a register with ma_group's operations
// lane by lane; the window sum a carried as a scalar.
[[gnu::noinline]] STUDY_512 static void stoch_d_simple_512(const float *k, int m, int dn,
                                                           double &sum, float *out) {
  double a = sum;
  for (int j = 0; j < m; j += 8) {
    study_v8f x, y;
    memcpy(&x, k + j, sizeof x);
    memcpy(&y, k + j - dn + 1, sizeof y);
    study_v8d v = __builtin_convertvector(x, study_v8d),
              d = v - __builtin_convertvector(y, study_v8d);
    d += STOCH_V8_SHIFT1(d);
    d += STOCH_V8_SHIFT2(d);
    double a1 = a + d[3];
    v += STOCH_V8_SHIFT1(d) + study_v8d{a, a, a, a, a1, a1, a1, a1};
    a = a1 + d[7];
    v *= 1.0 / dn;
    stoch_store8(out + j, v);
  }
  sum = a;
}

// A block's highs, lows and prices, their windows' extremes and the %K of
// its first m bars (a multiple of 8) in 512-bit registers: bar fields
// from b on (the first window's first bar), len of them, into bhl and bp
// as the wide and plain compilations make them.  The arguments in one
// record, so that the caller passes none on its stack.
struct stoch_block_args {
  const chart_bar *b;
  int len, n, m;
  float *bhl;
  double *bp;
  double f;
  const study_decay4 *dec;
  double *s;
  float *out;
};

template <int PT>
[[gnu::noinline]] STUDY_512 static void stoch_block_512(const stoch_block_args &a) {
  stoch_fill_512<PT>(a.b, a.len, a.bhl, a.bp);
  study_window_max<float, 64>(a.bhl, 2, a.n, a.len);
  stoch_k_512(a.bp + (a.n - 1), a.bhl + 2 * (a.n - 1), a.m, a.f, *a.dec, *a.s, a.out);
}
#endif

// %K (with D, series 2) and its average by the study's method over p2
// (series 1): bar by bar through the warm-up, then blocks of bars in
// groups of four, each group's %K first, then its %D from the %K series as
// written.  A block's highs and lows are taken into an array in one pass
// over the bars, its windows' extremes made there, then read four bars at
// a time with the prices.  The bars before the groups take
// window_extremes (a scan on a live update).  Where the processor has
// 512-bit registers a block's bar fields, window extremes, %K and simple
// %D go eight bars to a register (stoch_block_512, stoch_d_simple_512)
// with the same operations lane by lane.
template <int W, bool D, bool WIDE512>
STUDY_INLINE static inline int stochastic(chart_rec *chart, StudyDef *s, int restart) {
  int count = study_bar_count(chart, s);
  stoch_params sp = stoch_setup(s);
  const int n = sp.n, first = sp.first;
  int dn = D ? study_param_int(s->p2) : 1, method = s->method;
  bool d_ok = D && dn >= 1 && method >= MA_SIMPLE && method <= MA_TRIANGULAR;
  stoch_state st;
  int start = study_start(s, restart, n, count, n >= 1, D ? 2 : 1, &st);
  if (start < 0 || start >= count) return 1;
  float *k_out = study_series(s, D ? 1 : 0), *d_out = D ? study_series(s, 0) : nullptr;
  const chart_bar *bars = chart->bars;
  // the groups start past the %K's seed at n - 1, the slots it leaves
  // missing and the median's first bars; the %D's past its window's
  // filling (ma_group)
  int from = std::max(std::max(n, first), 2);
  if (d_ok) from = std::max(from, first + dn + 2);
  from = (from + 3) & ~3;
  const double f = sp.f;
  const study_decay4 k_decay(1 - f), d_decay(1 - 2.0 / (dn + 1));
  auto high = [bars](int j) STUDY_INLINE { return (double)bars[j].high; };
  auto low = [bars](int j) STUDY_INLINE { return (double)bars[j].low; };
  window_extremes<decltype(high), decltype(low)> w(
      high, low, n, std::max(study_first4(start, from), n - 1), count);
  auto x = [k_out, first](int j) STUDY_INLINE { return (double)k_out[first + j]; };
  // a block's bars and the windows' first bars before them: each bar's
  // high and negated low, then their windows' highest (study_window_max;
  // window_extremes::steps into hs and ls for windows too long for it),
  // from bar n - 1 on; prices.  The highs and lows are the bars' floats:
  // their extremes are taken as floats, eight to a 256-bit vector.
  constexpr int kBlock = 256, kMax = 256;
  const bool in_block = n <= kMax;
  alignas(64) float bhl[2 * (kBlock + kMax + 8)];
  alignas(64) double bp[kBlock + kMax + 8], hs[kBlock], ls[kBlock];
  auto body = [&](auto price, auto mc) STUDY_INLINE {
    constexpr int M = decltype(mc)::value;
    auto step = [&](int i, stoch_state &st) STUDY_INLINE {
      if (D) d_out[i] = MISSING_VALUE;
      if (i < n - 1) {
        k_out[i] = MISSING_VALUE;
        return;
      }
      w.step(i);
      double v = stoch_price(price, i, sp);
      double raw = w.hi != w.lo ? (v - w.lo) / (w.hi - w.lo) * 100 : 50;
      // without smoothing (f = 1) the value is the raw one
      st.k.s = i == n - 1 || f == 1 ? raw : (1 - f) * st.k.s + f * raw;
      k_out[i] = i < first ? MISSING_VALUE : study_out(st.k.s);
      if (d_ok && i >= first) {
        double d = ma_step_m<M>(st.r, dn, x, i - first);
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
      // made in 512-bit registers: the block's highs, lows and prices
      // (wide512), the %K of its first `done` bars
      bool wide512 = false;
      int done = 0;
#if defined(__x86_64__) || defined(__i386__)
      using price_t = decltype(price);
      if constexpr (WIDE512 && price_t::is_field) {
        if (e - i >= 8 && in_block && !sp.median) {
          const int base = i - n + 1;
          wide512 = true;
          done = (e - i) & ~7;
          px = bp + (n - 1);
          const stoch_block_args args = {bars + base, e - base, n,        done,   bhl,
                                         bp,          f,        &k_decay, &r.k.s, k_out + i};
          stoch_block_512<price_code<price_t>::value>(args);
        }
      }
#endif
      if (!wide512) {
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
        if (sp.median) {
          for (int j = 0; j < e - i; j++) bp[j] = stoch_price(price, i + j, sp);
        } else {
          for (int j = 0; j < e - i; j++) bp[j] = price(i + j);
        }
      }
      for (int j = e - i; j < len4; j++) hl[2 * j] = hl[2 * j + 1] = 0;
      for (int j = e - i; j < len4; j++) px[j] = 0;
      // the group of four bars from j of the block, m of them the chart's
      auto group = [&](int j, int m, stoch_state &st) STUDY_INLINE {
        const study_v4d fifty = {50, 50, 50, 50};
        study_v4d v, h4, l4;
        memcpy(&v, px + j, sizeof v);
        study_window_hl4(hl + 2 * j, h4, l4);
        study_v4i moved = h4 != l4;
        study_v4d k = (v - l4) / (h4 - l4) * 100;
        k = (study_v4d)(((study_v4i)k & moved) | ((study_v4i)fifty & ~moved));
        if (f != 1) {
          k *= f;
          k_decay.run(k, st.k.s);
        } else {
          st.k.s = k[3];
        }
        study_store4(k_out + i + j, k, m);
        if constexpr (D) {
          if (!d_ok) study_store4_if(d_out + i + j, k, study_v4i{0, 0, 0, 0}, m);
        }
      };
      // whole groups with the state in locals, then a last one cut short;
      // the %D in a pass of its own over the %K as written, so that its
      // reads of the %K do not wait for the stores just made
      int j = done;
      for (; j + 4 <= e - i; j += 4) group(j, 4, r);
      if (j < e - i) group(j, e - i - j, r);
      if constexpr (D) {
        if (!d_ok) {
          for (j = 0; j < done; j += 4)
            study_store4_if(d_out + i + j, study_v4d{}, study_v4i{0, 0, 0, 0}, 4);
        } else {
          j = 0;
#if defined(__x86_64__) || defined(__i386__)
          if constexpr (WIDE512 && M == MA_SIMPLE) {
            if (e - i >= 8) {
              j = (e - i) & ~7;
              stoch_d_simple_512(k_out + i, j, dn, r.r.a, d_out + i);
            }
          }
#endif
          for (; j < e - i; j += 4) {
            int m = e - i - j < 4 ? e - i - j : 4;
            study_v4d d;
            ma_group<M>(r.r, dn, d_decay, x, i + j - first, m, d);
            study_store4(d_out + i + j, d, m);
          }
        }
      }
      st = r;
    };
    study_run_blocks(s, start, count, from, kBlock, st, step, block);
  };
  with_price_type(bars, sp.price_type, [&](auto price) STUDY_INLINE {
    if constexpr (D)
      with_ma_method(d_ok ? method : MA_SIMPLE, [&](auto mc) STUDY_INLINE { body(price, mc); });
    else
      body(price, std::integral_constant<int, MA_SIMPLE>());
  });
  return 1;
}

// The 512-bit blocks for a computation from the first bar only: a live
// update's group goes without them, whose presence costs its entry more
// than they would save it.
template <int W>
STUDY_INLINE static inline int stochastic_k(chart_rec *chart, StudyDef *s, int restart) {
  if (W && restart && study_has_512()) return stochastic<W, false, W != 0>(chart, s, restart);
  return stochastic<W, false, false>(chart, s, restart);
}
template <int W>
STUDY_INLINE static inline int stochastic_d(chart_rec *chart, StudyDef *s, int restart) {
  if (W && restart && study_has_512()) return stochastic<W, true, W != 0>(chart, s, restart);
  return stochastic<W, true, false>(chart, s, restart);
}
STUDY_TWO_WAYS(stochastic_k, (chart_rec * chart, StudyDef *s, int restart), (chart, s, restart))
STUDY_TWO_WAYS(stochastic_d, (chart_rec * chart, StudyDef *s, int restart), (chart, s, restart))

int compute_stochastic_k(chart_rec *chart, StudyDef *s, int restart) {
  return stochastic_k_either(chart, s, restart);
}

int compute_stochastic_d(chart_rec *chart, StudyDef *s, int restart) {
  return stochastic_d_either(chart, s, restart);
}
