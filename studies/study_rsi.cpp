// RSI: the window's gains against its gains and losses, sixteen bars to a
// block (studies/study_block16.h).
#include <algorithm>

#include "studies/study_block16.h"
#include "studies/study_internal.h"

namespace {

struct rsi_state {
  int32_t index;
  int32_t pad;
  double up, down;
};

}  // namespace

// RSI: the window's summed gains and losses, 100 up / (up + down), 50 for
// a window without any change.
template <int>
STUDY_INLINE static inline int rsi(chart_rec *chart, StudyDef *s, int restart) {
  int count = study_bar_count(chart, s);
  int n = study_period(s);
  rsi_state st;
  int start = study_start(s, restart, n, count, n >= 1, 1, &st);
  if (start < 0) return 1;
  float *out = study_series(s, 0);
  with_price_type(chart->bars, s->price_type, [&](auto price) STUDY_INLINE {
    run16(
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
  });
  return 1;
}

STUDY_TWO_WAYS(rsi, (chart_rec * chart, StudyDef *s, int restart), (chart, s, restart))

int compute_rsi(chart_rec *chart, StudyDef *s, int restart) {
  return rsi_either(chart, s, restart);
}
