// RSI: the window's gains against its gains and losses, sixteen bars to a
// block (studies/study_block16.h).
#ifndef STUDY_W
#include "studies/study_block16.h"
#include "studies/study_internal.h"

#include <algorithm>

namespace {

struct rsi_state {
  int32_t index;
  int32_t pad;
  double up, down;
};

}  // namespace

// Below 0 clamped to 0 in place (a NaN and -0 stay as they are): for a
// pair, one maximum instruction.  By reference, so that no vector crosses
// a call between compilations for different registers.
STUDY_INLINE inline void rsi_floor0(study_v4d &v) {
  v = (study_v4d)((study_v4i)v & ~(v < study_v4d{}));
}
#if defined(__x86_64__) || defined(__i386__)
STUDY_512 inline void rsi_floor0(study_v8d &v) {
  v = (study_v8d)_mm512_max_pd(_mm512_setzero_pd(), (__m512d)v);
}
#endif

// A chunk's nb blocks from bar i, the last mlast bars long (V study_v4d),
// or its nb pairs of whole blocks (study_v8d: rsi_pairs_512): the changes
// entering and leaving each window, their running sums over each block
// (sum16), the divisions a row to an instruction.  The stages go over all
// the chunk's blocks in turn, so that the blocks' chains overlap.
template <class V, int W = 1, class X>
STUDY_INLINE inline void rsi_blocks(const X &price, int i, int nb, int mlast, int n, int count,
                                    rsi_state &st, float *out) {
  typedef long long VI __attribute__((vector_size(sizeof(V))));
  constexpr int B = sizeof(V) / 2;  // bars of a block (a pair)
  block_carry<V> up, down;
  block_carry_in(up, st.up);
  block_carry_in(down, st.down);
  V u[CHUNK * 16 / B][4], w[CHUNK * 16 / B][4];
  for (int k = 0; k < nb; k++) {
    const int at = i + B * k;
    prefetch16<V>(price.bars, at, count);
    V p[4], o[4];
    gather16<W>(p, price, at, k == nb - 1 ? mlast : B);
    gather16<W>(o, price, at - n, k == nb - 1 ? mlast : B);
    for (int j = 0; j < 4; j++) {
      // the bars one before row j's
      V pp = p[(j + 3) & 3], oo = o[(j + 3) & 3];
      if (j == 0) {
        lanes_shift_in<W>(pp, price(at - 1));
        lanes_shift_in<W>(oo, price(at - n - 1));
      }
      const V d = p[j] - pp, dv = o[j] - oo;
      const V ad = (V)((VI)d & 0x7fffffffffffffffLL), ao = (V)((VI)dv & 0x7fffffffffffffffLL);
      // the loss as the gain less the change: the same value as half of
      // |d| - d (one is d or 0, the other 0 or -d, exactly)
      const V gain = 0.5 * (ad + d), gain_o = 0.5 * (ao + dv);
      u[k][j] = gain - gain_o;
      w[k][j] = (gain - d) - (gain_o - dv);
    }
  }
  for (int k = 0; k < nb; k++) {
    sum16<W>(u[k], up);
    sum16<W>(w[k], down);
  }
  const V zero = {}, fifty = zero + 50;
  for (int k = 0; k < nb; k++) {
    for (int j = 0; j < 4; j++) {
      V uu = u[k][j], ww = w[k][j];
      rsi_floor0(uu);
      rsi_floor0(ww);
      const V sum = uu + ww;
      u[k][j] = sum > zero ? 100 * uu / sum : fifty;
    }
    store16(out + i + B * k, u[k], k == nb - 1 ? mlast : B);
  }
  block_carry_out(st.up, up);
  block_carry_out(st.down, down);
}

#if defined(__x86_64__) || defined(__i386__)
// rsi_blocks over pairs of blocks in 512-bit registers: the same
// operations lane by lane, so the same values.
[[gnu::noinline, gnu::flatten]] STUDY_512 static void rsi_pairs_512(
    const price_at<PRICE_FIELD> &price, int i, int np, int n, int count, rsi_state &st,
    float *out) {
  rsi_blocks<study_v8d>(price, i, np, 32, n, count, st, out);
}
#endif

#define STUDY_TARGET_INCLUDE "studies/study_rsi.cpp"
#include "studies/study_targets.h"

int compute_rsi(chart_rec *chart, StudyDef *s, int restart) {
  static const study_kernel_fn k[2][STUDY_PRICE_KINDS] = STUDY_PRICE_TABLE(rsi);
  return study_kernel(k, s)(chart, s, restart);
}

#else
namespace STUDY_NS {

// RSI: the window's summed gains and losses, 100 up / (up + down), 50 for
// a window without any change.  A computation from the first bar takes a
// chunk's pairs of whole blocks in 512-bit registers where the processor
// has them and the price is a bar field (rsi_pairs_512).
template <class X>
int rsi(chart_rec *chart, StudyDef *s, int restart) {
  int count = study_bar_count(chart, s);
  int n = study_period(s);
  rsi_state st;
  int start = study_start(s, restart, n, count, n >= 1, 1, &st);
  if (start < 0) return 1;
  float *out = study_series(s, 0);
  const X price{chart->bars, s->price_type};
  [[maybe_unused]] const bool pairs = X::is_field && STUDY_W && restart && study_has_512();
  run_blocks<16, CHUNK>(
      s, start, count, (n + 1 + 15) & ~15, st,
      [&](int i, rsi_state &st) STUDY_INLINE {
        double p = price(i);
        double d = i >= 1 ? p - price(i - 1) : 0;
        // gain and loss without a branch on the direction (exact: halves of 2d)
        double ad = std::fabs(d), gain = 0.5 * (ad + d), loss = 0.5 * (ad - d);
        if (i < n) {
          st.up += gain;
          st.down += loss;
          out[i] = MISSING_VALUE;
          return;
        }
        // the change entering the window and the one leaving it, together
        double d_out = i - n >= 1 ? price(i - n) - price(i - n - 1) : 0;
        double ao = std::fabs(d_out);
        st.up += gain - 0.5 * (ao + d_out);
        st.down += loss - 0.5 * (ao - d_out);
        double up = std::max(st.up, 0.0), down = std::max(st.down, 0.0);
        // 100 - 100 / (average gain / average loss + 1); a window without
        // any change is neutral
        double v = up + down > 0 ? 100 * up / (up + down) : 50;
        out[i] = study_out(v);
      },
      // a chunk's blocks: its pairs of whole blocks in 512-bit registers
      // where it takes them, the rest as blocks
      [&](int i, int nb, int mlast, rsi_state &st) STUDY_INLINE {
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (X::is_field) {
          const int at = i, np = pair16_take(pairs, i, nb, mlast);
          if (np) rsi_pairs_512(price, at, np, n, count, st, out);
          if (!nb) return;
        }
#endif
        rsi_blocks<study_v4d, STUDY_W>(price, i, nb, mlast, n, count, st, out);
      });
  return 1;
}

}  // namespace STUDY_NS
#endif
