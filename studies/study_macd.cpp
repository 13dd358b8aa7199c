// MACD and its signal line: the fast and slow exponential averages and
// the signal line over their difference, sixteen bars to a block
// (studies/study_block16.h).
#ifndef STUDY_W
#include "studies/study_block16.h"
#include "studies/study_internal.h"

#include <algorithm>

namespace {

struct macd_state {
  int32_t index;
  int32_t pad;
  double fast, slow, signal;
};

}  // namespace

// The factors of the averages: a, b the fast and slow ones' on a price,
// c the signal line's on the line, and their smoothings (decay16).
template <class V, int W = 1>
struct macd_factors {
  typename study_num4<W>::type a, b, c;
  decay16<V, W> fast, slow, signal;
  macd_factors(double a_, double b_, double c_)
      : a(study_num4<W>(a_).v),
        b(study_num4<W>(b_).v),
        c(study_num4<W>(c_).v),
        fast(1 - a_),
        slow(1 - b_),
        signal(1 - c_) {}
};

// A chunk's nb blocks from bar i, the last mlast bars long (V study_v4d),
// or its nb pairs of whole blocks (study_v8d: macd_pairs_512): each
// smoothing over all of them in turn, so that neighbouring blocks' chains
// overlap.
template <class V, bool SIGNAL, class X, int W>
STUDY_INLINE inline void macd_blocks(const X &price, int i, int nb, int mlast, int count,
                                     const macd_factors<V, W> &k, macd_state &st, float *out) {
  constexpr int B = sizeof(V) / 2;  // bars of a block (a pair)
  block_carry<V> sf, ss, sg;
  block_carry_in(sf, st.fast);
  block_carry_in(ss, st.slow);
  block_carry_in(sg, st.signal);
  V f[CHUNK * 16 / B][4], w[CHUNK * 16 / B][4];
  for (int q = 0; q < nb; q++) {
    prefetch16<V>(price.bars, i + B * q, count);
    V p[4];
    gather16<W>(p, price, i + B * q, q == nb - 1 ? mlast : B);
    for (int j = 0; j < 4; j++) {
      f[q][j] = k.a * p[j];
      w[q][j] = k.b * p[j];
    }
  }
  for (int q = 0; q < nb; q++) {
    k.fast.run(f[q], sf);
    k.slow.run(w[q], ss);
    for (int j = 0; j < 4; j++) {
      f[q][j] -= w[q][j];
      if constexpr (SIGNAL) f[q][j] *= k.c;
    }
  }
  if constexpr (SIGNAL)
    for (int q = 0; q < nb; q++) k.signal.run(f[q], sg);
  for (int q = 0; q < nb; q++) store16(out + i + B * q, f[q], q == nb - 1 ? mlast : B);
  block_carry_out(st.fast, sf);
  block_carry_out(st.slow, ss);
  if constexpr (SIGNAL) block_carry_out(st.signal, sg);
}

#if defined(__x86_64__) || defined(__i386__)
// macd_blocks over pairs of blocks in 512-bit registers: the same
// operations lane by lane, so the same values.
template <bool SIGNAL>
[[gnu::noinline, gnu::flatten]] STUDY_512 static void macd_pairs_512(
    const price_at<PRICE_FIELD> &price, int i, int np, int count, double a, double b, double c,
    macd_state &st, float *out) {
  const macd_factors<study_v8d> k(a, b, c);
  macd_blocks<study_v8d, SIGNAL>(price, i, np, 32, count, k, st, out);
}
#endif

#define STUDY_TARGET_INCLUDE "studies/study_macd.cpp"
#include "studies/study_targets.h"

int compute_macd(chart_rec *chart, StudyDef *s, int restart) {
  static const study_kernel_fn k[2][STUDY_PRICE_KINDS] = STUDY_PRICE_TABLE(macd, false);
  return study_kernel(k, s)(chart, s, restart);
}

int compute_macd_signal(chart_rec *chart, StudyDef *s, int restart) {
  static const study_kernel_fn k[2][STUDY_PRICE_KINDS] = STUDY_PRICE_TABLE(macd, true);
  return study_kernel(k, s)(chart, s, restart);
}

#else
namespace STUDY_NS {

// MACD, and with SIGNAL its signal line: the fast and slow averages seed
// at bar 0, the signal line at slow_n - 1.  A computation from the first
// bar takes a chunk's pairs of whole blocks in 512-bit registers where
// the processor has them and the price is a bar field (macd_pairs_512).
template <class X, bool SIGNAL>
static int macd(chart_rec *chart, StudyDef *s, int restart) {
  int count = study_bar_count(chart, s);
  int n = study_period(s), slow_n = study_param_int(s->p2),
      sig_n = SIGNAL ? study_param_int(s->p3) : 1;
  macd_state st;
  int start = study_start(s, restart, slow_n, count, n >= 1 && slow_n >= 1 && sig_n >= 1, 1, &st);
  if (start < 0) return 1;
  float *out = study_series(s, 0);
  double a = 2.0 / (n + 1), b = 2.0 / (slow_n + 1), c = 2.0 / (sig_n + 1);
  const macd_factors<study_v4d, STUDY_W> k(a, b, c);
  int first = SIGNAL ? sig_n + slow_n - 2 : slow_n - 1;  // the first value
  // the blocks start past the seeds and the first value
  int from = (std::max(std::max(first, SIGNAL ? slow_n : 1), 1) + 15) & ~15;
  const X price{chart->bars, s->price_type};
  [[maybe_unused]] const bool pairs = X::is_field && STUDY_W && restart && study_has_512();
  run_blocks<16, CHUNK>(
      s, start, count, from, st,
      [&](int i, macd_state &st) STUDY_INLINE {
        double p = price(i);
        if (i == 0) {
          st.fast = st.slow = p;
        } else {
          st.fast = a * p + (1 - a) * st.fast;
          st.slow = b * p + (1 - b) * st.slow;
        }
        double m = st.fast - st.slow;
        if constexpr (SIGNAL) {
          if (i == slow_n - 1)
            st.signal = m;
          else if (i > slow_n - 1)
            st.signal = c * m + (1 - c) * st.signal;
          m = st.signal;
        }
        out[i] = i < first ? MISSING_VALUE : study_out(m);
      },
      // a chunk's blocks: its pairs of whole blocks in 512-bit registers
      // where it takes them, the rest as blocks
      [&](int i, int nb, int mlast, macd_state &st) STUDY_INLINE {
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (X::is_field) {
          const int at = i, np = pair16_take(pairs, i, nb, mlast);
          if (np) macd_pairs_512<SIGNAL>(price, at, np, count, a, b, c, st, out);
          if (!nb) return;
        }
#endif
        macd_blocks<study_v4d, SIGNAL>(price, i, nb, mlast, count, k, st, out);
      });
  return 1;
}

}  // namespace STUDY_NS
#endif
