// Ferlume1 regression studies: Time Series Forecast, its band and its
// deviation, and the Modified Moving Average.  The window's regression line
// comes from running sums (regression_sums), so the line costs the same
// per bar whatever the period; the band and the deviation measure each
// bar of the window against the line, which moves with every window.
#include "studies/study_block16.h"
#include "studylib/ferlume.h"

namespace {
struct tsf_state {
  int32_t index;
  regression_run reg;
};

enum { TSF_LINE, TSF_BAND, TSF_DEVIATION };

// Sum of d * d over the window of each bar j = 0 .. m - 1, d = |line -
// mid| + half at x = 1 .. n, the line a[j] + x b[j]; mids and halves run
// from the first bar of bar 0's window.  The bars go G vectors V of L
// lanes at a time (VI: V's integers), those of a last group past m with
// inputs of zeros; each bar's sum is taken in two interleaved sums (even
// and odd x), added at the end, so that a bar's lane goes through the same
// operations whatever the vectors.  (Named vectors: as arrays, the group's
// line and sums were kept in memory, a fifth slower.)
template <class V, class VI, int G>
[[gnu::always_inline]] inline void band_squares(const double *mids, const double *halves,
                                                const double *la, const double *ls, int m, int n,
                                                double *sq) {
  constexpr int L = sizeof(V) / sizeof(double);
  const V one = V{} + 1;
  const VI mask = VI{} + 0x7fffffffffffffffLL;
  for (int j = 0; j < m; j += G * L) {
    V a0, a1, b0, b1, x = one, d0, d1, d2, d3;
    // d of the bars from lane u of the group at window place k (x = k + 1);
    // the vectors go by reference (by value they would change the calling
    // convention between the compilations)
    auto dev = [&](V &d, int u, int k, const V &a, const V &b) STUDY_INLINE {
      V mv, hv;
      memcpy(&mv, mids + j + u + k, sizeof mv);
      memcpy(&hv, halves + j + u + k, sizeof hv);
      V e = a + x * b - mv;
      d = (V)((VI)e & mask) + hv;
    };
    V s00 = {}, s01 = {}, s10 = {}, s11 = {};
    memcpy(&a0, la + j, sizeof a0);
    memcpy(&a1, la + j + L, sizeof a1);
    memcpy(&b0, ls + j, sizeof b0);
    memcpy(&b1, ls + j + L, sizeof b1);
    int k = 0;
    for (; k + 2 <= n; k += 2) {
      dev(d0, 0, k, a0, b0);
      if constexpr (G == 2) dev(d1, L, k, a1, b1);
      x += one;
      dev(d2, 0, k + 1, a0, b0);
      if constexpr (G == 2) dev(d3, L, k + 1, a1, b1);
      x += one;
      s00 += d0 * d0;
      s10 += d2 * d2;
      if constexpr (G == 2) s01 += d1 * d1, s11 += d3 * d3;
    }
    if (k < n) {
      dev(d0, 0, k, a0, b0);
      if constexpr (G == 2) dev(d1, L, k, a1, b1);
      s00 += d0 * d0;
      if constexpr (G == 2) s01 += d1 * d1;
    }
    V t0 = s00 + s10, t1 = s01 + s11;
    memcpy(sq + j, &t0, sizeof t0);
    if constexpr (G == 2) memcpy(sq + j + L, &t1, sizeof t1);
  }
}

// The window sums of nb blocks of sixteen bars from bar i (the last mlast
// bars long), every window full: sy[k] each bar's window's sum, sxy[k]
// each bar's window's sum of x y less sy (the sums between bars), taken
// as running sums over the blocks (sum16; the sums are the same, taken in
// another order).  Between bars the sums hold the window less its oldest
// value: at bar i, sxy gains n v(i) and sy v(i); then sxy loses sy and sy
// loses v(i - n + 1).  reg goes on to the last bar's.
template <class P>
STUDY_INLINE inline void window_sums16(const chart_bar *b, const P &price, int i, int nb, int mlast,
                                       int n, int count, regression_run &reg, block16 *sy,
                                       block16 *sxy) {
  const double shift = reg.shift, nd = n;
  // sy after each bar (less its oldest value), then the full window's
  for (int k = 0; k < nb; k++) {
    int at = i + 16 * k, m = k == nb - 1 ? mlast : 16;
    block16 v, dq;
    study_prefetch_bars(b, at + 16 * CHUNK, 16, count);
    block_gather(v, price, at, m);
    block_gather(dq, price, at - n + 1, m);
    for (int j = 0; j < 4; j++) {
      v[j] -= shift;
      dq[j] -= shift;
      sy[k][j] = v[j] - dq[j];
      sxy[k][j] = nd * v[j];
    }
    sum16(sy[k], reg.sy);
    for (int j = 0; j < 4; j++) {
      sy[k][j] += dq[j];
      sxy[k][j] -= sy[k][j];
    }
  }
  // sxy after each bar (less the window's sy)
  for (int k = 0; k < nb; k++) sum16(sxy[k], reg.sxy);
}

// The band and the deviation measure each bar's farther extreme from the
// line: max(|line - high|, |line - low|) = |line - mid| + half, with mid
// the middle of the bar's range and half its half-width.  The line moves
// with every window, so every bar of the window is measured again: the
// pass is the formula's own cost.  The lines come from the window sums of
// blocks of sixteen bars (window_sums16: the same sums, so the same lines)
// but for the warm-up and the last few bars, which go bar by bar; then
// eight bars at a time share each load (bar j + 1's window is bar j's a
// bar later) and neighbouring bars' passes overlap instead of waiting on
// each other (band_squares).
template <int W>
STUDY_INLINE inline int tsf(chart_rec *chart, StudyDef *s, int restart, int kind) {
  int count = ferlume_bar_count(chart, s);
  tsf_state st;
  int n = study_cap(s->period);
  int start = study_start(s, restart, 0, count, n >= 1, 1, &st);
  if (start < 0) return 1;
  float *out = study_series(s, 0);
  const chart_bar *b = chart ? chart->bars : nullptr;
  const regression_sums rs(n);
  // The line alone: bar by bar through the warm-up, then sixteen bars at a
  // time (window_sums16).
  if (kind == TSF_LINE) {
    // The line's end a + n b with b = (sxy - sx sy / n) / (sxx - sx sx / n)
    // and a = (sy - b sx) / n, x = 1 .. n: (6 sxy / (n + 1) - 2 sy) / n, two
    // multiplications a bar (one value: the line is flat through it, and
    // 3 sxy - 2 sy is that value)
    const double kxy = 6.0 / ((double)n * (n + 1)), ky = 2.0 / n;
    // (every price kind inlined here but where split: a live update takes
    // one block, which a function of its own for each kind made a third
    // slower)
    with_price_type<FERLUME_BODY(W)>(b, s->price_type, [&](const auto &price) STUDY_INLINE {
      auto step = [&](int i, tsf_state &st) STUDY_INLINE {
        rs.add(st.reg, price, i);
        if (i < n - 1) {
          out[i] = MISSING_VALUE;
          return;
        }
        out[i] = study_out(kxy * st.reg.sxy - ky * st.reg.sy + st.reg.shift);
        rs.drop(st.reg, price, i);
      };
      // the blocks' windows are full and the shift is known
      auto blocks = [&](int i, int nb, int mlast, tsf_state &st) STUDY_INLINE {
        const double shift = st.reg.shift;
        block16 sy[CHUNK], sxy[CHUNK];
        window_sums16(b, price, i, nb, mlast, n, count, st.reg, sy, sxy);
        for (int k = 0; k < nb; k++) {
          block16 line;
          for (int j = 0; j < 4; j++) {
            study_v4d y = sy[k][j], xy = sxy[k][j] + y;
            line[j] = kxy * xy - ky * y + shift;
          }
          block_store(out + i + 16 * k, line, k == nb - 1 ? mlast : 16);
        }
      };
      run16(s, start, count, (n + 15) & ~15, st, step, blocks);
    });
    return 1;
  }
  const double band = s->p1;
  // the lines of up to a chunk of blocks' bars (or of the warm-up's, or
  // of the last few bars) and their windows' mids and halves, in one block
  // of memory, on the stack when small.  Bars after start go in blocks
  // only when more than sixteen of them are left (a live update's go bar
  // by bar), and a window longer than the chart is never measured.
  const int held = count - start > 16 ? 16 * CHUNK : 16;
  const size_t wn = (size_t)std::min(n, count);
  const size_t total = 2 * ((size_t)held + 8 + wn) + 3 * ((size_t)held + 8);
  double small[2048];
  std::vector<double> buf(total > 2048 ? total : 0);
  double *mids = total > 2048 ? buf.data() : small, *halves = mids + held + 8 + wn,
         *la = halves + held + 8 + wn, *ls = la + held + 8, *sq = ls + held + 8;
  // the values of bars blk .. blk + m - 1 from their lines in la and ls
  auto flush = [&](int blk, int m) STUDY_INLINE {
    const int mp = (m + 7) & ~7;
    const chart_bar *r = b + blk - n + 1;
    const int len = m + n - 1;
    int k = 0;
    for (; k + 4 <= len; k += 4) {  // four records at a time, turned across
      study_v4d h, l, c;
      ferlume_hlc_at([&](int t) STUDY_INLINE { return r + k + t; }, h, l, c);
      study_v4d mid = 0.5 * (h + l), half = 0.5 * STUDY_V4_ABS(h - l);
      memcpy(mids + k, &mid, sizeof mid);
      memcpy(halves + k, &half, sizeof half);
    }
    for (; k < len; k++) {
      mids[k] = 0.5 * ((double)r[k].high + r[k].low);
      halves[k] = 0.5 * std::fabs((double)r[k].high - r[k].low);
    }
    // the group's unused lanes see zeros
    for (k = len; k < mp + n - 1; k++) mids[k] = halves[k] = 0;
    for (int j = m; j < mp; j++) la[j] = ls[j] = 0;
    // whole groups of eight in the wide registers (sixteen in the 512-bit
    // ones), the rest (a live update's bar or two) two to a register; in
    // a function of its own (inlined, its sums spill to the stack)
    const int m8 = W ? m & ~7 : 0, m16 = W == 2 ? m & ~15 : 0;
    auto squares = [&](int) STUDY_INLINE {
      if constexpr (W == 2)
        band_squares<study_v8d, study_v8i, 2>(mids, halves, la, ls, m16, n, sq);
      band_squares<study_v4d, study_v4i, 2>(mids + m16, halves + m16, la + m16, ls + m16,
                                            m8 - m16, n, sq + m16);
      band_squares<study_v2d, study_v2i, 1>(mids + m8, halves + m8, la + m8, ls + m8, m - m8, n,
                                            sq + m8);
    };
    study_body<W>(squares, 0);
    for (int j = 0; j < m; j++) {
      double rms = std::sqrt(sq[j] * rs.inv_n);
      double line = la[j] + n * ls[j];
      out[blk + j] = study_out(kind == TSF_DEVIATION ? rms : line + rms * band);
    }
  };
  // the bars from `from` on in chunks of blocks of sixteen whole bars,
  // but for the last few bars (and a live update's), taken bar by bar as
  // the warm-up is: their lines wait in la and ls from bar pend on
  const int from = (n + 15) & ~15;
  int pend = -1;
  auto flush_pending = [&](int i) STUDY_INLINE {
    if (pend >= 0) flush(pend, i - pend);
    pend = -1;
  };
  // the bars taken one at a time read their prices by the kind at each
  // (price_at<0>), a chunk's lines in a function of their own for each kind
  const price_at<0> price{b, s->price_type};
  auto step = [&](int i, tsf_state &st) STUDY_INLINE {
    rs.add(st.reg, price, i);
    if (i < n - 1) {
      out[i] = MISSING_VALUE;
      return;
    }
    if (pend < 0) pend = i;
    double slope = (st.reg.sxy - rs.mean_x * st.reg.sy) * rs.inv_den;
    la[i - pend] = (st.reg.sy - slope * rs.sx) * rs.inv_n + st.reg.shift;
    ls[i - pend] = slope;
    rs.drop(st.reg, price, i);
  };
  int i = study_steps_to(s, start, from, count, st, step);
  flush_pending(i);
  for (int nb; count - i > 16; i += 16 * nb) {
    nb = std::min((int)CHUNK, (count - i - 1) / 16);
    with_price_type<W>(b, s->price_type, [&](const auto &price) STUDY_INLINE {
      const double shift = st.reg.shift;
      block16 sy[CHUNK], sxy[CHUNK];
      window_sums16(b, price, i, nb, 16, n, count, st.reg, sy, sxy);
      // each bar's slope and intercept (as the bars' one by one), in the
      // bars' order
      for (int k = 0; k < nb; k++) {
        block16 a, slope;
        for (int j = 0; j < 4; j++) {
          study_v4d y = sy[k][j], xy = sxy[k][j] + y;
          slope[j] = (xy - rs.mean_x * y) * rs.inv_den;
          a[j] = (y - slope[j] * rs.sx) * rs.inv_n + shift;
        }
        // vector j lane l is bar 4 l + j: turned across, vector l holds
        // bars 4 l .. 4 l + 3
        study_transpose4(a);
        study_transpose4(slope);
        memcpy(la + 16 * k, a, sizeof a);
        memcpy(ls + 16 * k, slope, sizeof slope);
      }
    });
    flush(i, 16 * nb);
  }
  // (a step waits for its line's value: at most sixteen bars)
  study_steps_to(s, i, count, count, st, step);
  flush_pending(count);
  return 1;
}
}  // namespace

FERLUME_WIDTHS2(calcTSF, tsf<W>(chart, s, restart, TSF_LINE))
FERLUME_WIDTHS(calcTSFB, tsf<W>(chart, s, restart, TSF_BAND))
FERLUME_WIDTHS(calcTSFD, tsf<W>(chart, s, restart, TSF_DEVIATION))

// The Modified Moving Average, the simple average plus a weighted
// correction,
//   sum / n + 6 / (n (n + 1)) * sum over k of (n - 2k - 1) / 2 * p(i - k),
// gives each price of the window the weight the regression line's end
// gives it, (4n - 2 - 6k) / (n (n + 1)) for p(i - k): it is the forecast
// line, and is computed as the line.
int calcMMA(chart_rec *chart, StudyDef *s, int restart) {
  return calcTSF(chart, s, restart);
}
