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

// A chunk's bars at most, and the windows short enough that the changes
// leaving a chunk's windows come from the same pass as those entering.
enum { RSI_CHUNK_BARS = 16 * CHUNK, RSI_NEAR = 256 };

// Bar b's gain and loss into g[t] and l[t] for b = from + t, t < cnt, the
// bars from `count` on 0 (no bar is read past the chart): the prices into
// l first, as doubles one after another, then the changes four to a
// vector.  Gain and loss without a branch on the direction (exact: halves
// of 2d), from the bar one before each (from >= 1).
template <class X>
STUDY_INLINE static inline void rsi_changes(const X &price, int from, int cnt, int count,
                                            double *g, double *l) {
  int have = std::min(cnt, count - from);
  double *px = l;  // px[t]: bar from + t - 1, t <= cnt
  px[0] = price(from - 1);
  for (int t = 0; t < have; t++) px[t + 1] = price(from + t);
  for (int t = std::max(have, 0); t < cnt; t++) px[t + 1] = 0;
  // upwards, so that px is read before l overwrites it: l[t] takes px[t]
  // and px[t + 1], and a group's loads come before its stores
  int t = 0;
  for (; t + 4 <= cnt; t += 4) {
    study_v4d p, pp;
    memcpy(&p, px + t + 1, sizeof p);
    memcpy(&pp, px + t, sizeof pp);
    study_v4d d = p - pp, ad = STUDY_V4_ABS(d), up = 0.5 * (ad + d), down = 0.5 * (ad - d);
    memcpy(g + t, &up, sizeof up);
    memcpy(l + t, &down, sizeof down);
  }
  for (; t < cnt; t++) {
    double d = px[t + 1] - px[t], ad = std::fabs(d);
    g[t] = 0.5 * (ad + d);
    l[t] = 0.5 * (ad - d);
  }
}

// A block's sixteen values, in the bars' order at e, as a block16 (vector
// j lane r: bar 4r + j).
STUDY_INLINE static inline void rsi_block_of(block16 &v, const double *e) {
  study_v4d a0, a1, a2, a3;
  memcpy(&a0, e, sizeof a0);
  memcpy(&a1, e + 4, sizeof a1);
  memcpy(&a2, e + 8, sizeof a2);
  memcpy(&a3, e + 12, sizeof a3);
  study_v4d t0 = __builtin_shufflevector(a0, a1, 0, 4, 2, 6);
  study_v4d t1 = __builtin_shufflevector(a0, a1, 1, 5, 3, 7);
  study_v4d t2 = __builtin_shufflevector(a2, a3, 0, 4, 2, 6);
  study_v4d t3 = __builtin_shufflevector(a2, a3, 1, 5, 3, 7);
  v[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  v[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  v[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  v[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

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
        // a chunk's blocks: each bar's gain and loss made once, in the
        // bars' order (rsi_changes: a window no longer than RSI_NEAR takes
        // the changes leaving it from the same pass, n places back), the
        // changes entering and leaving each window against each other,
        // their running sums over each block (sum16), the divisions four
        // to an instruction
        [&](int i, int nb, int mlast, rsi_state &st) STUDY_INLINE {
          // the bars two chunks on asked for meanwhile, as for MACD
          for (int k = 0; k < nb; k++)
            study_prefetch_bars(chart->bars, i + 32 * CHUNK + 16 * k, 16, count);
          const int len = 16 * nb;
          alignas(64) double g[RSI_CHUNK_BARS + RSI_NEAR], l[RSI_CHUNK_BARS + RSI_NEAR + 1];
          const double *gi, *li, *go, *lo;  // bar i + t's, bar i + t - n's
          if (n <= RSI_NEAR) {
            rsi_changes(price, i - n, len + n, count, g, l);
            go = g, lo = l, gi = g + n, li = l + n;
          } else {
            rsi_changes(price, i, len, count, g, l);
            rsi_changes(price, i - n, len, count, g + RSI_CHUNK_BARS, l + RSI_CHUNK_BARS);
            gi = g, li = l, go = g + RSI_CHUNK_BARS, lo = l + RSI_CHUNK_BARS;
          }
          block16 up[CHUNK], down[CHUNK];
          for (int k = 0; k < nb; k++) {
            alignas(32) double eu[16], ed[16];
            for (int t = 0; t < 16; t += 4) {
              study_v4d a, b;
              memcpy(&a, gi + 16 * k + t, sizeof a);
              memcpy(&b, go + 16 * k + t, sizeof b);
              a -= b;
              memcpy(eu + t, &a, sizeof a);
              memcpy(&a, li + 16 * k + t, sizeof a);
              memcpy(&b, lo + 16 * k + t, sizeof b);
              a -= b;
              memcpy(ed + t, &a, sizeof a);
            }
            rsi_block_of(up[k], eu);
            rsi_block_of(down[k], ed);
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
