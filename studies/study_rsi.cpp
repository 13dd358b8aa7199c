// RSI: the window's gains against its gains and losses, sixteen bars to a
// block (studies/study_block16.h).
#ifndef STUDY_W
#include <algorithm>

#include "studies/study_block16.h"
#include "studies/study_block16_512.h"
#include "studies/study_internal.h"

namespace {

struct rsi_state {
  int32_t index;
  int32_t pad;
  double up, down;
};

}  // namespace

#if defined(__x86_64__) || defined(__i386__)
// The blocks' kernel below for np pairs of blocks from bar i in 512-bit
// registers (studies/study_block16_512.h), the price the float at place Q
// of the bar records: the same operations lane by lane, so the same
// values.
template <int Q>
[[gnu::noinline]] STUDY_512 static void rsi_pairs_512(const chart_bar *bars, int i, int np, int n,
                                                      int count, rsi_state &st, float *out) {
  study_v8d up = study_v8d{} + st.up, down = study_v8d{} + st.down;
  const study_v8d zero = {}, fifty = study_v8d{} + 50;
  // the changes of all the pairs, then their running sums, then the
  // divisions, as the blocks do: the pairs' chains overlap
  pair16 u[CHUNK / 2], w[CHUNK / 2];
  for (int q = 0; q < np; q++) {
    const int at = i + 32 * q;
    pair_prefetch(bars, at, count);
    pair16 p, o;
    pair_gather(bars + at, Q, p);
    pair_gather(bars + at - n, Q, o);
    const study_v8d prev = study_v8d{} + (double)(&bars[at - 1].open)[Q],
                    prev_o = study_v8d{} + (double)(&bars[at - n - 1].open)[Q];
    for (int j = 0; j < 4; j++) {
      // the bars one before row j's: row 0's from row 3 a lane on
      study_v8d pp = p[(j + 3) & 3], oo = o[(j + 3) & 3];
      if (j == 0) {
        pp = __builtin_shufflevector(pp, prev, 8, 0, 1, 2, 3, 4, 5, 6);
        oo = __builtin_shufflevector(oo, prev_o, 8, 0, 1, 2, 3, 4, 5, 6);
      }
      study_v8d d = p[j] - pp, dv = o[j] - oo;
      study_v8d ad = (study_v8d)((study_v8i)d & 0x7fffffffffffffffLL),
                ao = (study_v8d)((study_v8i)dv & 0x7fffffffffffffffLL);
      // the loss as the gain less the change: the same value as half of
      // |d| - d (one is d or 0, the other 0 or -d, exactly)
      study_v8d gain = 0.5 * (ad + d), gain_o = 0.5 * (ao + dv);
      u[q][j] = gain - gain_o;
      w[q][j] = (gain - d) - (gain_o - dv);
    }
  }
  for (int q = 0; q < np; q++) {
    pair_sum16(u[q], up);
    pair_sum16(w[q], down);
  }
  for (int q = 0; q < np; q++) {
    for (int j = 0; j < 4; j++) {
      // below 0 clamped to 0 (max takes its second operand for a NaN and
      // for two zeros, so that those stay as they are)
      __m512d uu = _mm512_maskz_max_pd(0xff, (__m512d)zero, (__m512d)u[q][j]),
              ww = _mm512_maskz_max_pd(0xff, (__m512d)zero, (__m512d)w[q][j]);
      __m512d sum = _mm512_add_pd(uu, ww);
      __mmask8 moved = _mm512_cmp_pd_mask(sum, (__m512d)zero, _CMP_GT_OQ);
      u[q][j] = (study_v8d)_mm512_mask_div_pd((__m512d)fifty, moved,
                                              _mm512_mul_pd(_mm512_set1_pd(100), uu), sum);
    }
    pair_store(out + i + 32 * q, u[q]);
  }
  st.up = up[0];
  st.down = down[0];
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
      // a chunk's blocks: the changes entering and leaving each window,
      // their running sums over each block (sum16), the divisions four to
      // an instruction
      [&](int i, int nb, int mlast, rsi_state &st) STUDY_INLINE {
#if defined(__x86_64__) || defined(__i386__)
        if (pairs) {
          const int np = pair16_count(nb, mlast);
          if (np) {
            switch (price.pt - PRICE_OPEN) {
              case 0:
                rsi_pairs_512<0>(chart->bars, i, np, n, count, st, out);
                break;
              case 1:
                rsi_pairs_512<1>(chart->bars, i, np, n, count, st, out);
                break;
              case 2:
                rsi_pairs_512<2>(chart->bars, i, np, n, count, st, out);
                break;
              default:
                rsi_pairs_512<3>(chart->bars, i, np, n, count, st, out);
                break;
            }
            i += 32 * np;
            nb -= 2 * np;
            if (!nb) return;
          }
        }
#endif
        block16 up[CHUNK], down[CHUNK];
        for (int k = 0; k < nb; k++) {
          // the bars two chunks on asked for meanwhile, as for MACD
          study_prefetch_bars<2>(chart->bars, i + 32 * CHUNK + 16 * k, 16, count);
          int at = i + 16 * k, m = k == nb - 1 ? mlast : 16;
          block16 p, o;
          gather16(p, price, at, m);
          gather16(o, price, at - n, m);
          for (int j = 0; j < 4; j++) {
            // the bars one before row j's
            study_v4d pp = p[(j + 3) & 3], oo = o[(j + 3) & 3];
            if (j == 0) {
              study_shift_in4(pp, price(at - 1));
              study_shift_in4(oo, price(at - n - 1));
            }
            study_v4d d = p[j] - pp, ad = STUDY_V4_ABS(d), dv = o[j] - oo, ao = STUDY_V4_ABS(dv);
            up[k][j] = 0.5 * (ad + d) - 0.5 * (ao + dv);
            down[k][j] = 0.5 * (ad - d) - 0.5 * (ao - dv);
          }
        }
        for (int k = 0; k < nb; k++) {
          sum16(up[k], st.up);
          sum16(down[k], st.down);
        }
        const study_v4d zero = {0, 0, 0, 0}, fifty = {50, 50, 50, 50};
        for (int k = 0; k < nb; k++) {
          block16 v;
          for (int j = 0; j < 4; j++) {
            study_v4d u = up[k][j], w = down[k][j];
            u = (study_v4d)((study_v4i)u & ~(u < zero));
            w = (study_v4d)((study_v4i)w & ~(w < zero));
            study_v4i moved = u + w > zero;
            study_v4d r = 100 * u / (u + w);
            v[j] = (study_v4d)(((study_v4i)r & moved) | ((study_v4i)fifty & ~moved));
          }
          store16(out + i + 16 * k, v, k == nb - 1 ? mlast : 16);
        }
      });
  return 1;
}

}  // namespace STUDY_NS
#endif
