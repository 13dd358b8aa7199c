// The variable moving average: an exponential average whose factor follows
// the window's efficiency ratio (VHF's range over path), with the ratio as
// its second series.
#ifndef STUDY_W
#include "studies/study_path_block.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace {

struct vma_state {
  int32_t index;
  int32_t pad;
  double s;     // smoothed value
  double dsum;  // sum of |price change| over the window
  // within a stretch (vma_stretches_512): the value before its first
  // bar, the average from there as q + p * s0, and the running totals of
  // the changes at the bar and n bars before it
  double s0, q, p, total, total_back;
};

// The shortest stretch in bars.
enum { VMA_SEGMENT = 520 };

}  // namespace

// Bar i bar by bar, the same operations whatever the path: the window's
// summed changes (before `from` a running sum; from there, within a
// stretch of the 512-bit path (variable_ma), the running total less the
// total n bars back, taken afresh over pad bars at the stretch's first
// bar), its extremes (ext), the ratio, the factor and the average (before
// `from` a recurrence, from there q + p s0 of the stretch).
template <class X, class E>
STUDY_INLINE static inline void vma_step(const X &x, E &ext, vma_state &st, int i, int n, int from,
                                         int pad, bool afresh, double a0, double mult, float *out,
                                         float *er_out) {
  auto change = [&](int i) STUDY_INLINE { return std::fabs(x(i) - x(i - 1)); };
  double p = x(i), sum;
  ext.step(i);
  if (i < from) {
    if (i >= 1) st.dsum += change(i);
    if (i - n >= 1) st.dsum -= change(i - n);
    sum = st.dsum;
  } else {
    if (afresh) {
      st.total = 0;
      for (int j = i - pad; j <= i; j++) {
        st.total += change(j);
        if (j == i - n) st.total_back = st.total;
      }
      st.s0 = st.s;
      st.q = 0;
      st.p = 1;
    } else {
      st.total += change(i);
      st.total_back += change(i - n);
    }
    sum = st.total - st.total_back;
  }
  double er = MISSING_VALUE, a = a0;
  if (i >= n && sum > 0) {
    er = std::fabs(ext.hi - ext.lo) / sum;
    if (er > 0) a *= er;
  }
  if (i < from) {
    st.s = i == 0 ? p : a * p + (1 - a) * st.s;
  } else {
    double c = 1 - a;
    st.q = a * p + c * st.q;
    st.p = c * st.p;
    st.s = st.q + st.p * st.s0;
  }
  out[i] = i < n ? MISSING_VALUE : study_out(st.s * mult);
  er_out[i] = i < n || study_is_missing(er) ? MISSING_VALUE : study_out(er);
}

// Four bars' factors on the value before (c = 1 - a) and own terms
// (u = a p) from their prices, windows' summed changes and ratios.  A
// window that never moved has no ratio and the plain factor: the ratio
// and the sum both above 0 taken as their lower above 0 (a NaN in either
// makes the lower NaN), one comparison to a select.
STUDY_INLINE static inline void vma_factors4(const study_v4d &p, const study_v4d &sum,
                                             const study_v4d &er, double a0, study_v4d &c,
                                             study_v4d &u) {
  const study_v4d zero = {}, low = sum < er ? sum : er, a = low > zero ? a0 * er : zero + a0;
  c = (zero + 1) - a;
  u = a * p;
}

// Bars 0 .. m - 1 of a block in two passes.  The first, four bars at a
// time: the windows' running sums of changes (study_path4, ds carried),
// their efficiency ratios into er_out, the factors (vma_factors4) and
// study_vary4's steps within the group into cb and ub.  The second:
// study_vary4's last step, lane 3's value made by itself from s (carried
// from group to group), and the average times mult into out.  A bar's way
// from its prices through the division to its factors is long: in the
// pass with the carried value, few bars' ways fit in the processor's
// window at once, and the pass waits on them; apart, the first pass has
// no carried value but the sums' one addition and the second only the
// recurrence's multiplication and addition.  The next block's bar records
// (next_bars, next_count of them) are asked for meanwhile (prefetch_next).
STUDY_INLINE static inline void vma_pass(const path_block &fb, int m, double a0, double mult,
                                         double &dsum, double &sv, float *out, float *er_out,
                                         double *cb, double *ub, const chart_bar *next_bars,
                                         int next_count) {
  const study_v4d one = {1, 1, 1, 1};
  double ds = dsum;
  for (int j = 0; j < m; j += 4) {
    prefetch_next<4>(next_bars, j, next_count);
    study_v4d sum, p, er, c, u;
    path_sums_at<study_v4d, 4>(fb, j, ds, sum);
    study_widen<study_v4d, 4>(fb.px + fb.n + 1 + j, p);
    window_range_at<study_v4d, study_v4i, 4>(fb, j, er);
    er /= sum;
    vma_factors4(p, sum, er, a0, c, u);
    path_store_ratio<study_v4d, 4>(er_out + j, er, m - j >= 4 ? 4 : m - j);
    u += c * STUDY_V4_SHIFT1(u);
    c *= __builtin_shufflevector(c, one, 4, 0, 1, 2);
    u += c * STUDY_V4_SHIFT2(u);
    c *= __builtin_shufflevector(c, one, 4, 5, 0, 1);
    memcpy(cb + j, &c, sizeof c);
    memcpy(ub + j, &u, sizeof u);
  }
  dsum = ds;
  double s = sv;
  for (int j = 0; j < m; j += 4) {
    study_v4d c, u;
    memcpy(&c, cb + j, sizeof c);
    memcpy(&u, ub + j, sizeof u);
    // the group's last lanes read again as scalars of their own: a load
    // apiece, where taking them from the vector costs a shuffle each
    const double *cl = cb + j + 3, *ul = ub + j + 3;
    asm("" : "+r"(cl), "+r"(ul));
    double last = ul[0] + cl[0] * s;
    u += c * s;
    s = last;
    // times 1 is the same value: no multiplication for the plain average
    if (mult != 1) u *= mult;
    study_store4(out + j, u, m - j >= 4 ? 4 : m - j);
  }
  sv = s;
}

#if defined(__x86_64__) || defined(__i386__)
// Rows r .. r + 7 of eight lanes (f[j] row r + j) turned across and
// stored as each lane's own floats from bar a + l seg + r, lanes below
// `lanes` only.
STUDY_INLINE static inline void vma_store_rows(study_v8f *f, float *out, int a, int seg, int r,
                                               int lanes) {
  study_transpose8(f);
  for (int l = 0; l < lanes; l++) memcpy(out + a + l * seg + r, &f[l], sizeof f[l]);
}

// Stretches from bar a, eight to a 512-bit vector: lane l the stretch
// from bar a + l seg, its row t that bar plus t.  nl whole stretches,
// then, with `part` rows (a multiple of 8), one cut short; lanes without
// a stretch repeat the first.  Rows run from -pad (pad >= n), where the
// running total of the changes starts, and each lane goes row after row
// through the operations of the bar-by-bar code (vma_stretch_step):
//  - the price, its change from the price before, the total;
//  - the window's extremes as the larger of the highest from the window's
//    first row to the end of its span of n rows (spans from row -pad) and
//    the highest from the start of the last row's span to it (exact: the
//    same prices whatever the order);
//  - the ratio over the total less the total n rows back, the factor a,
//    and the average from the stretch's first bar as q + p s0: q = a x +
//    (1 - a) q from 0 and p = (1 - a) p from 1, s0 the value before the
//    stretch.
// The lanes' s0 follow from one to the next, s_in the first's, and then
// each row's values take one multiplication and addition.  Returns the
// value at the last bar taken; the short stretch's state after its last
// row goes to `last`'s s0, q, p and totals.
// rows: room for 8 (pad + seg + 1) floats times 3 and 8 (pad + seg)
// doubles times 3.
template <int FIELD>
[[gnu::noinline]] STUDY_512 static double vma_stretches_512(const chart_bar *b, int a, int seg,
                                                            int nl, int part, int n, int pad,
                                                            double a0, double mult, double s_in,
                                                            double *rows, float *out, float *er_out,
                                                            vma_state &last, int count) {
  const int end = nl ? seg : part, len = pad + end;
  double *tot = rows, *qr = rows + (size_t)8 * len, *pr = qr + (size_t)8 * len;
  float *px = (float *)(pr + (size_t)8 * len), *sh = px + (size_t)8 * len,
        *sl = sh + (size_t)8 * len;
  const study_v8d zero = {}, one = zero + 1, plain = zero + a0;
  const study_v8i absm = study_v8i{} + 0x7fffffffffffffffLL;
  // each lane's prices from row -pad - 1 on as a column of its own, read
  // from its records in order (lanes past the stretches' bars take 0),
  // then turned across eight rows at a time
  float *cols = sl + (size_t)8 * len;
  const int cl = len + 8;
  for (int l = 0; l < 8; l++) {
    const int have = l < nl ? len + 1 : l == nl ? pad + part + 1 : 0;
    const chart_bar *from = b + a + (ptrdiff_t)l * seg - pad - 1;
    float *col = cols + (size_t)l * cl;
    int j = 0;
    // eight records from four loads, their prices picked by permutes
    for (; j + 8 <= have; j += 8) {
      // records ahead asked for: a lane's records are a short run, which
      // the processor's own prefetch takes too long to follow
      for (int q = 0; q < 8; q += 2) __builtin_prefetch(from + j + 64 + q);
      study_v8f f;
      study_field8<FIELD>(from + j, f);
      memcpy(col + j, &f, sizeof f);
    }
    for (; j < have; j++) memcpy(col + j, (const float *)(from + j) + FIELD, sizeof(float));
    for (; j < cl; j++) col[j] = 0;
  }
  study_v8f pp;
  for (int l = 0; l < 8; l++) pp[l] = cols[(size_t)l * cl];
  study_v8d ppd = study_widen8(pp), t = zero;
  // the prices, their changes and the running totals
  for (int r = -pad; r < end; r += 8) {
    study_v8f f[8];
    for (int l = 0; l < 8; l++) memcpy(&f[l], cols + (size_t)l * cl + r + pad + 1, sizeof f[l]);
    study_transpose8(f);
    for (int j = 0; j < 8; j++) {
      memcpy(px + (size_t)(r + j + pad) * 8, &f[j], sizeof f[j]);
      study_v8d pd = study_widen8(f[j]);
      t += (study_v8d)((study_v8i)(pd - ppd) & absm);
      ppd = pd;
      memcpy(tot + (size_t)(r + j + pad) * 8, &t, sizeof t);
    }
  }
  // the highest and lowest from each row to the end of its span, span by
  // span from the last (cut at the last row)
  for (int s0 = -pad + (end - 1 + pad) / n * n; s0 >= -pad; s0 -= n) {
    const int e = std::min(s0 + n - 1, end - 1);
    study_v8f mx, mn;
    memcpy(&mx, px + (size_t)(e + pad) * 8, sizeof mx);
    mn = mx;
    memcpy(sh + (size_t)(e + pad) * 8, &mx, sizeof mx);
    memcpy(sl + (size_t)(e + pad) * 8, &mn, sizeof mn);
    for (int r = e - 1; r >= s0; r--) {
      study_v8f p;
      memcpy(&p, px + (size_t)(r + pad) * 8, sizeof p);
      mx = p > mx ? p : mx;
      mn = p < mn ? p : mn;
      memcpy(sh + (size_t)(r + pad) * 8, &mx, sizeof mx);
      memcpy(sl + (size_t)(r + pad) * 8, &mn, sizeof mn);
    }
  }
  // the ratios, factors and the lanes' q and p
  {
    study_v8f mx = {}, mn = {}, f[8];
    study_v8d q = zero, pv = one;
    auto prefix = [&](int r, int k, study_v8f &p) STUDY_INLINE {
      memcpy(&p, px + (size_t)(r + pad) * 8, sizeof p);
      if (k == 0) {
        mx = mn = p;
      } else {
        mx = p > mx ? p : mx;
        mn = p < mn ? p : mn;
      }
    };
    int k = 0;
    for (int r = -pad; r < 0; r++, k = k == n - 1 ? 0 : k + 1) {
      study_v8f p;
      prefix(r, k, p);
    }
    for (int r0 = 0; r0 < end; r0 += 8) {
      // the next stretches' records asked for into the second-level
      // cache, eight a row: their columns are then read without waiting
      if (a + 8 * seg + 8 * r0 + 64 <= count)
        for (int q = 0; q < 64; q += 2)
          __builtin_prefetch(b + a + 8 * seg + 8 * r0 - pad + q, 0, 2);
#pragma GCC unroll 8
      for (int j = 0; j < 8; j++, k = k == n - 1 ? 0 : k + 1) {
        const int r = r0 + j;
        study_v8f p, h, l;
        prefix(r, k, p);
        memcpy(&h, sh + (size_t)(r - n + 1 + pad) * 8, sizeof h);
        memcpy(&l, sl + (size_t)(r - n + 1 + pad) * 8, sizeof l);
        h = h > mx ? h : mx;
        l = l < mn ? l : mn;
        study_v8d hd = study_widen8(h), ld = study_widen8(l);
        // the highest at or above the lowest: their difference is its own
        // magnitude (a NaN's sign aside, which no later step looks at)
        study_v8d range = hd - ld, tn, tb;
        memcpy(&tn, tot + (size_t)(r + pad) * 8, sizeof tn);
        memcpy(&tb, tot + (size_t)(r - n + pad) * 8, sizeof tb);
        study_v8d sum = tn - tb, er = range / sum;
        // a window that never moved has no ratio and the plain factor
        study_v8d fa = a0 * er, low = sum < er ? sum : er;
        fa = low > zero ? fa : plain;
        study_v8d c = one - fa, u = fa * study_widen8(p);
        q = u + c * q;
        pv = c * pv;
        memcpy(qr + (size_t)r * 8, &q, sizeof q);
        memcpy(pr + (size_t)r * 8, &pv, sizeof pv);
        study_store8_512((float *)&f[j], er);
      }
      vma_store_rows(f, er_out, a, seg, r0, nl + (r0 < part));
    }
  }
  // each stretch's value before it from the one before
  alignas(64) double s0[8] = {};
  double s = s_in;
  for (int l = 0; l < nl; l++) {
    s0[l] = s;
    s = qr[(size_t)(seg - 1) * 8 + l] + pr[(size_t)(seg - 1) * 8 + l] * s;
  }
  if (part) {
    s0[nl] = s;
    const size_t e = (size_t)(part - 1) * 8 + nl;
    last.s0 = s;
    last.q = qr[e];
    last.p = pr[e];
    last.total = tot[e + (size_t)pad * 8];
    last.total_back = tot[e + (size_t)(pad - n) * 8];
    s = last.q + last.p * s;
  }
  study_v8d sv;
  memcpy(&sv, s0, sizeof sv);
  for (int r = 0; r < end; r += 8) {
    study_v8f f[8];
    for (int j = 0; j < 8; j++) {
      study_v8d q, pv;
      memcpy(&q, qr + (size_t)(r + j) * 8, sizeof q);
      memcpy(&pv, pr + (size_t)(r + j) * 8, sizeof pv);
      study_v8d v = q + pv * sv;
      // times 1 is the same value: no multiplication for the plain average
      if (mult != 1) v *= mult;
      study_store8_512((float *)&f[j], v);
    }
    vma_store_rows(f, out, a, seg, r, nl + (r < part));
  }
  return s;
}

#endif

#define STUDY_TARGET_INCLUDE "studies/study_vma.cpp"
#include "studies/study_targets.h"

int compute_variable_ma(chart_rec *chart, StudyDef *s, int restart) {
  static const study_kernel_fn k[2][STUDY_PRICE_KINDS] = STUDY_PRICE_TABLE(variable_ma);
  return study_kernel(k, s)(chart, s, restart);
}

#else
namespace STUDY_NS {

// Series 1 the adaptive average, series 2 the efficiency ratio
// |highest - lowest| / sum |change| over the window.  Bar by bar through
// the warm-up, then four bars at a time: the summed changes as running
// sums over the group, the window's extremes and the prices a block
// ahead (where the price is a bar field and the window fits, a block of
// groups' prices, changes and extremes at once: path_block_fill, then
// two passes over them), the ratios four to a division and the average as a
// recurrence over the group with a factor of its own for each bar
// (study_vary4).  Where the processor has 512-bit registers, the price is
// a bar field and the window fits, stretches side by side
// (vma_stretches_512).
template <class X>
int variable_ma(chart_rec *chart, StudyDef *s, int restart) {
  int count = study_bar_count(chart, s);
  int n = study_period(s);
  vma_state st;
  int start = study_start(s, restart, n, count, n >= 1, 2, &st);
  if (start < 0) return 1;
  float *out = study_series(s, 0), *er_out = study_series(s, 1);
  const double a0 = 2.0 / (n + 1), mult = s->p2;
  const X x{chart->bars, s->price_type};
  const bool in_block = X::is_field && n <= field_window_block::kMax;
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (X::is_field) {
    if (STUDY_W && in_block && study_has_512()) {
      // The chart from bar `from` on (a multiple of 8 past the first
      // window's reach and the price before it) cut into stretches of seg
      // bars, whose values depend on their own bars and on the value
      // before the stretch alone (vma_stretches_512): eight side by side
      // where the chart has them, bar by bar otherwise, each bar through
      // the same operations either way, so that a computation that goes
      // on from the last bar gives what one from the first gives.  Before
      // `from` the window's sum is a running sum and the average a
      // recurrence.
      const int pad = (n + 7) & ~7, from = pad + 8, seg = std::max((int)VMA_SEGMENT, 4 * pad);
      auto next_from = [&](int i) {
        return i <= from ? from : from + (i - from + seg - 1) / seg * seg;
      };
      std::optional<window_extremes<X, X>> ext;
      // (left uncleared: every entry read is written first)
      std::unique_ptr<double[]> rows;
      vma_state run = st;
      for (int i = start, next = next_from(start); i < count;) {
        // the stretches before the last bar side by side, the last of them
        // cut to a multiple of 8 bars; the bars go on from that one's state
        if (i == next && count - 1 - i >= 8) {
          const int left = count - 1 - i, nl = std::min(8, left / seg);
          const int part = nl < 8 ? (left - nl * seg) & ~7 : 0;
          // three rows of doubles and three of floats
          if (!rows) rows.reset(new double[(size_t)8 * (pad + seg) * 5 + 64]);
          with_field(x.pt, [&](auto q) {
            run.s =
                vma_stretches_512<decltype(q)::value>(x.bars, i, seg, nl, part, n, pad, a0, mult,
                                                      run.s, rows.get(), out, er_out, run, count);
          });
          i += nl * seg + part;
          next = next_from(i);
          ext.reset();
          continue;
        }
        if (i == count - 1) study_save_state_at(s, run, i);
        if (!ext) ext.emplace(x, x, n, i, count);
        vma_step(x, *ext, run, i, n, from, pad, i == next, a0, mult, out, er_out);
        if (i == next) next += seg;
        i++;
      }
      return 1;
    }
  }
#endif
  const int from = (n + 1 + 3) & ~3;
  // the block path takes the extremes of the bars before `from` alone
  window_extremes<X, X> ext(x, x, n, study_first4(start, from),
                            in_block ? std::min(from, count) : count);
  auto step = [&](int i, vma_state &st) STUDY_INLINE {
    vma_step(x, ext, st, i, n, INT_MAX, 0, false, a0, mult, out, er_out);
  };
  if constexpr (X::is_field) {
    if (in_block) {
      // a function of its own: its block's arrays stay off the stack of
      // the other paths
      [&]() __attribute__((noinline)) {
        constexpr int kBlock = field_window_block::kBlock;
        path_block fb(n);
        alignas(64) double cb[kBlock + 8], ub[kBlock + 8];
        auto block = [&](int i, int e, vma_state &st) STUDY_INLINE {
          path_block_fill<STUDY_W ? 32 : 16>(fb, x, i, e);
          vma_pass(fb, e - i, a0, mult, st.dsum, st.s, out + i, er_out + i, cb, ub, x.bars + e,
                   count - e);
        };
        study_run_groups<4>(s, start, count, from, kBlock, st, step, block);
      }();
      return 1;
    }
  }
  extremes_ahead<decltype(ext)> ahead(ext, count);
  price_ahead<X> prices(x, n, count);
  study_run4(s, start, count, from, st, step, [&](int i, int m, vma_state &st) STUDY_INLINE {
    study_v4d p, pp, o, oo, hi, lo, sum, c, u;
    prices.ends(i, m, p, pp, o, oo);
    ahead.get(i, m, hi, lo);
    study_path4(sum, p, pp, o, oo, st.dsum);
    const study_v4d er = STUDY_V4_ABS(hi - lo) / sum;
    vma_factors4(p, sum, er, a0, c, u);
    study_vary4(c, u, st.s);
    u *= mult;
    study_store4(out + i, u, m);
    study_store4_if(er_out + i, er, sum > study_v4d{}, m);
  });
  return 1;
}

}  // namespace STUDY_NS
#endif
