// MACD and its signal line: the fast and slow exponential averages and
// the signal line over their difference, sixteen bars to a block
// (studies/study_block16.h).
#ifndef STUDY_W
#include <algorithm>

#include "studies/study_block16.h"
#include "studies/study_block16_512.h"
#include "studies/study_internal.h"

namespace {

struct macd_state {
  int32_t index;
  int32_t pad;
  double fast, slow, signal;
};

}  // namespace

#if defined(__x86_64__) || defined(__i386__)
// The blocks' kernel below for np pairs of blocks from bar i in 512-bit
// registers (studies/study_block16_512.h), the price the float at place q
// of the bar records: the same operations lane by lane, so the same
// values.
template <bool SIGNAL>
[[gnu::noinline]] STUDY_512 static void macd_pairs_512(const chart_bar *bars, int q0, int i, int np,
                                                       int count, double a, double b, double c,
                                                       const decay16 &fast_d, const decay16 &slow_d,
                                                       const decay16 &signal_d, macd_state &st,
                                                       float *out) {
  const pair_decay16 fast(fast_d), slow(slow_d), signal(signal_d);
  study_v8d sf = study_v8d{} + st.fast, ss = study_v8d{} + st.slow, sg = study_v8d{} + st.signal;
  // each smoothing over all the pairs in turn, as the blocks do, so that
  // neighbouring pairs' chains overlap
  pair16 f[CHUNK / 2], w[CHUNK / 2];
  for (int q = 0; q < np; q++) {
    pair_prefetch(bars, i + 32 * q, count);
    pair16 p;
    pair_gather(bars + i + 32 * q, q0, p);
    for (int j = 0; j < 4; j++) {
      f[q][j] = a * p[j];
      w[q][j] = b * p[j];
    }
  }
  for (int q = 0; q < np; q++) {
    fast.run(f[q], sf);
    slow.run(w[q], ss);
    for (int j = 0; j < 4; j++) {
      f[q][j] -= w[q][j];
      if constexpr (SIGNAL) f[q][j] *= c;
    }
  }
  if constexpr (SIGNAL)
    for (int q = 0; q < np; q++) signal.run(f[q], sg);
  for (int q = 0; q < np; q++) pair_store(out + i + 32 * q, f[q]);
  st.fast = sf[0];
  st.slow = ss[0];
  if constexpr (SIGNAL) st.signal = sg[0];
}
#endif

#define STUDY_TARGET_INCLUDE "studies/study_macd.cpp"
#include "studies/study_targets.h"

int compute_macd(chart_rec *chart, StudyDef *s, int restart) {
  static const study_kernel_fn k[2][STUDY_PRICE_KINDS] = STUDY_PRICE_TABLE(macd_line);
  return study_kernel(k, s)(chart, s, restart);
}

int compute_macd_signal(chart_rec *chart, StudyDef *s, int restart) {
  static const study_kernel_fn k[2][STUDY_PRICE_KINDS] = STUDY_PRICE_TABLE(macd_signal);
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
  const decay16 fast(1 - a), slow(1 - b), signal(1 - c);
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
      // a chunk's blocks: each smoothing over all of them in turn, so
      // that neighbouring blocks' chains overlap
      [&](int i, int nb, int mlast, macd_state &st) STUDY_INLINE {
#if defined(__x86_64__) || defined(__i386__)
        if (pairs) {
          const int np = pair16_count(nb, mlast);
          if (np) {
            macd_pairs_512<SIGNAL>(chart->bars, price.pt - PRICE_OPEN, i, np, count, a, b, c, fast,
                                   slow, signal, st, out);
            i += 32 * np;
            nb -= 2 * np;
            if (!nb) return;
          }
        }
#endif
        block16 f[CHUNK], w[CHUNK];
        for (int k = 0; k < nb; k++) {
          // the bars two chunks on asked for meanwhile, a block's with
          // each block (rows take every fourth bar, which a long chart's
          // prefetching does not follow; a chunk's worth asked for at
          // once waits for room to ask)
          study_prefetch_bars<2>(chart->bars, i + 32 * CHUNK + 16 * k, 16, count);
          block16 p;
          gather16(p, price, i + 16 * k, k == nb - 1 ? mlast : 16);
          for (int j = 0; j < 4; j++) {
            f[k][j] = a * p[j];
            w[k][j] = b * p[j];
          }
        }
        for (int k = 0; k < nb; k++) {
          fast.run(f[k], st.fast);
          slow.run(w[k], st.slow);
          for (int j = 0; j < 4; j++) {
            f[k][j] -= w[k][j];
            if constexpr (SIGNAL) f[k][j] *= c;
          }
        }
        if constexpr (SIGNAL)
          for (int k = 0; k < nb; k++) signal.run(f[k], st.signal);
        for (int k = 0; k < nb; k++) store16(out + i + 16 * k, f[k], k == nb - 1 ? mlast : 16);
      });
  return 1;
}

template <class X>
int macd_line(chart_rec *chart, StudyDef *s, int restart) {
  return macd<X, false>(chart, s, restart);
}

template <class X>
int macd_signal(chart_rec *chart, StudyDef *s, int restart) {
  return macd<X, true>(chart, s, restart);
}

}  // namespace STUDY_NS
#endif
