// CCI: the typical price against its window's mean, over the mean
// deviation, the windows summed in vector passes.
#include <algorithm>

#include "studies/study_block16.h"
#include "studies/study_internal.h"

namespace {

struct cci_state {
  int32_t index;
  int32_t pad;
  double sum;  // unused: each bar's window is summed again
};

}  // namespace

// CCI of bars j = 0 .. m - 1 of a block (m a multiple of 2L, L the lanes
// of V) from the window's prices w and the same prices times n, z (from
// the first bar of bar 0's window; bar j's price is w[j + n - 1]).  With
// S the window's sum, the mean is S / n and each deviation |S - n w| / n,
// so that (price - mean) / (0.015 * mean deviation) is
// (n price - S) * (n / 0.015) / D, D the sum of |S - n w| over the window:
// one division a bar, none for the mean, and a window that never moved
// has D = 0 exactly (S - n w is 0 for every price when the sum is exact),
// missing.  Each bar's window is summed in the pass (the same loads feed
// its sum and then its deviations), so that no running sum chains bar to
// bar and a bar's value depends on its window alone.  Bar j + 1's window
// is bar j's a bar later, so one load feeds L bars and neighbouring bars'
// passes overlap instead of waiting on each other.  Each bar's sums are
// taken in two interleaved sums (even and odd k); they differ from one sum
// by double rounding only.  Every width makes the same operations for each
// bar.  Meanwhile the records pf .. pf + pfn - 1 (the next block's) are
// asked for into the second-level cache, a group's worth of bars with each
// group: the passes leave the memory idle, and the next block's prices
// then come from the cache.  (Asked for all at once before the block, the
// requests waited for room, longer than the reads themselves.)
template <class V, class VI>
[[gnu::always_inline]] static inline void cci_pass(const double *w, const double *z, int m, int n,
                                                   double scale, double *cci,
                                                   const chart_bar *pf = nullptr, int pfn = 0) {
  constexpr int L = sizeof(V) / sizeof(double);
  const V zero = {}, sc = zero + scale, missing = zero + (double)MISSING_VALUE;
  const VI mask = (VI){} + 0x7fffffffffffffffLL;
  for (int j = 0; j < m; j += 2 * L) {
    for (int t = j; t < j + 2 * L && t < pfn; t += 64 / (int)sizeof(chart_bar))
      __builtin_prefetch(pf + t, 0, 2);
    V p0, p1, s00 = zero, s01 = zero, s10 = zero, s11 = zero;
    // acc += w for the L bars from lane u of the group at window place k
    // (vectors by reference: by value they would change the calling
    // convention between the compilations)
    auto sum = [&](V &acc, int u, int k) {
      V v;
      memcpy(&v, w + j + u + k, sizeof v);
      acc += v;
    };
    int k = 0;
    for (; k + 2 <= n; k += 2) {
      sum(s00, 0, k);
      sum(s01, L, k);
      sum(s10, 0, k + 1);
      sum(s11, L, k + 1);
    }
    if (k < n) {
      sum(s00, 0, k);
      sum(s01, L, k);
    }
    const V t0 = s00 + s10, t1 = s01 + s11;
    memcpy(&p0, z + j + n - 1, sizeof p0);
    memcpy(&p1, z + j + n - 1 + L, sizeof p1);
    s00 = s01 = s10 = s11 = zero;
    // acc += |S - n w|
    auto add = [&](V &acc, const V &t, int u, int k) {
      V v;
      memcpy(&v, z + j + u + k, sizeof v);
      acc += (V)((VI)(t - v) & mask);
    };
    k = 0;
    for (; k + 2 <= n; k += 2) {
      add(s00, t0, 0, k);
      add(s01, t1, L, k);
      add(s10, t0, 0, k + 1);
      add(s11, t1, L, k + 1);
    }
    if (k < n) {
      add(s00, t0, 0, k);
      add(s01, t1, L, k);
    }
    // (n p - S) * (n / 0.015) / D
    V d0 = s00 + s10, d1 = s01 + s11;
    VI has0 = d0 > zero, has1 = d1 > zero;
    V c0 = (p0 - t0) * sc / d0, c1 = (p1 - t1) * sc / d1;
    c0 = (V)(((VI)c0 & has0) | ((VI)missing & ~has0));
    c1 = (V)(((VI)c1 & has1) | ((VI)missing & ~has1));
    memcpy(cci + j, &c0, sizeof c0);
    memcpy(cci + j + L, &c1, sizeof c1);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen bars to a group in 512-bit registers: half the instructions per
// window element.
[[gnu::noinline]] STUDY_512 static void cci_pass_512(const double *w, const double *z, int m,
                                                     int n, double scale, double *cci,
                                                     const chart_bar *pf, int pfn) {
  cci_pass<study_v8d, study_v8i>(w, z, m, n, scale, cci, pf, pfn);
}

#endif

// The same, two bars to a register: for the few bars of a live update, and
// for processors without 256-bit registers (where the vectors above would
// be split through memory).
[[gnu::noinline]] static void cci_pass_pairs(const double *w, const double *z, int m, int n,
                                             double scale, double *cci) {
  for (int j = 0; j < m; j += 2) {
    study_v2d s0 = {0, 0}, s1 = {0, 0};
    int k = 0;
    for (; k + 2 <= n; k += 2) {
      s0 += study_v2_load(w + j + k);
      s1 += study_v2_load(w + j + k + 1);
    }
    if (k < n) s0 += study_v2_load(w + j + k);
    study_v2d t = s0 + s1;
    s0 = s1 = study_v2d{0, 0};
    k = 0;
    for (; k + 2 <= n; k += 2) {
      s0 += study_v2_abs(t - study_v2_load(z + j + k));
      s1 += study_v2_abs(t - study_v2_load(z + j + k + 1));
    }
    if (k < n) s0 += study_v2_abs(t - study_v2_load(z + j + k));
    study_v2d d = s0 + s1, pv = study_v2_load(z + j + n - 1);
    study_v2d c = (pv - t) * study_v2_splat(scale) / d;
    for (int u = 0; u < 2; u++) cci[j + u] = d[u] > 0 ? c[u] : MISSING_VALUE;
  }
}

// The prices of bars w0 .. w0 + len - 1 into w and n times each into z.
// The typical price goes as high + low + close, without its division by
// three: the CCI of three times the prices is the same, and the division
// would be the dearest operation of a bar.  The fields of four bars come
// as one load each and go across by shuffles.
template <class X>
STUDY_INLINE static inline void cci_prices(const chart_bar *bars, const X &price, int w0, int len,
                                           int n, double *w, double *z) {
  const double nd = n;
  int k = 0;
  if constexpr (std::is_same_v<X, price_at<PRICE_TYPICAL>>) {
    for (; k + 4 <= len; k += 4) {
      study_v4f r[4];
      for (int t = 0; t < 4; t++) memcpy(&r[t], &bars[w0 + k + t].open, sizeof r[t]);
      study_v4f t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);  // o0 o1 h0 h1
      study_v4f t1 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);  // l0 l1 c0 c1
      study_v4f t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
      study_v4f t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
      study_v4d h = __builtin_convertvector(__builtin_shufflevector(t0, t2, 2, 3, 6, 7), study_v4d);
      study_v4d l = __builtin_convertvector(__builtin_shufflevector(t1, t3, 0, 1, 4, 5), study_v4d);
      study_v4d c = __builtin_convertvector(__builtin_shufflevector(t1, t3, 2, 3, 6, 7), study_v4d);
      study_v4d v = h + l + c;
      memcpy(w + k, &v, sizeof v);
      v *= nd;
      memcpy(z + k, &v, sizeof v);
    }
    for (; k < len; k++) {
      const chart_bar &b = bars[w0 + k];
      w[k] = (double)b.high + b.low + b.close;
      z[k] = w[k] * nd;
    }
  } else {
    for (; k + 4 <= len; k += 4) {
      study_v4d v;
      study_gather4(v, price, w0 + k, 4);
      memcpy(w + k, &v, sizeof v);
      v *= nd;
      memcpy(z + k, &v, sizeof v);
    }
    for (; k < len; k++) {
      w[k] = price(w0 + k);
      z[k] = w[k] * nd;
    }
  }
}

// The mean moves with every window, so the mean deviation measures every
// price of the window again: the pass is the formula's own cost.  Bars
// are taken in blocks: each price is made once per block (cci_prices),
// then eight or sixteen bars at a time share each load for their window
// sums and deviations (cci_pass), and the values go out four to an
// instruction.  A bar's value depends on its window alone: a live update
// computes the last bar again from its window (its block is that bar;
// nothing more is allocated).
template <int W>
STUDY_INLINE static inline int cci(chart_rec *chart, StudyDef *s, int restart) {
  int count = study_bar_count(chart, s);
  int n = study_period(s);
  cci_state st;
  int start = study_start(s, restart, n, count, n >= 1, 1, &st);
  if (start < 0) return 1;
  float *out = study_series(s, 0);
  for (int i = start; i < n - 1 && i < count; i++) out[i] = MISSING_VALUE;
  const int first = start > n - 1 ? start : n - 1;
  if (first >= count) {
    study_finish(s, st, count);
    return 1;
  }
  const int B = count - first < 512 ? count - first : 512;
  const int BP = (B + 15) & ~15;  // the block in whole groups of sixteen bars
  // one block of memory for the three buffers, on the stack when small
  size_t total = 2 * ((size_t)BP + n + 16) + (size_t)BP;
  double small[256];
  std::vector<double> buf(total > 256 ? total : 0);
  double *w = total > 256 ? buf.data() : small, *z = w + BP + n + 16, *cci = z + BP + n + 16;
  const double scale = n / 0.015;
#if defined(__x86_64__) || defined(__i386__)
  const bool has512 = W && study_has_512();
#else
  const bool has512 = false;
#endif
  with_price_type(chart->bars, s->price_type, [&](auto price) STUDY_INLINE {
    for (int blk = first; blk < count; blk += B) {
      int m = count - blk < B ? count - blk : B, mp = (m + 15) & ~15;
      // the next block's records, asked for by the passes (cci_pass)
      const chart_bar *ahead = chart->bars + blk + m;
      const int n_ahead = std::min(B, count - blk - m);
      int w0 = blk - n + 1;
      cci_prices(chart->bars, price, w0, m + n - 1, n, w, z);
      // the groups' unused lanes see zeros
      for (int k = m + n - 1; k < mp + n - 1; k++) w[k] = z[k] = 0;
      // whole groups in the widest registers, the rest (a live update's
      // bar or two) two at a time
      int done = 0;
#if defined(__x86_64__) || defined(__i386__)
      if (has512 && m >= 16) {
        done = m & ~15;
        cci_pass_512(w, z, done, n, scale, cci, ahead, n_ahead);
      }
#endif
      if (W && m - done >= 8) {
        int m8 = (m - done) & ~7;
        const int d = std::min(done, n_ahead);
        cci_pass<study_v4d, study_v4i>(w + done, z + done, m8, n, scale, cci + done, ahead + d,
                                       n_ahead - d);
        done += m8;
      }
      if (done < m) cci_pass_pairs(w + done, z + done, m - done, n, scale, cci + done);
      int k = 0;
      for (; k + 4 <= m; k += 4) {
        study_v4d v;
        memcpy(&v, cci + k, sizeof v);
        study_store4(out + blk + k, v, 4);
      }
      for (; k < m; k++) out[blk + k] = study_out(cci[k]);
    }
  });
  study_finish(s, st, count);
  return 1;
}

STUDY_TWO_WAYS(cci, (chart_rec * chart, StudyDef *s, int restart), (chart, s, restart))

int compute_cci(chart_rec *chart, StudyDef *s, int restart) {
  // a live update's last bar or few go two at a time whatever the
  // processor: the plain compilation, which saves the wide one's entry
  // cost (the same values either way)
  cci_state st;
  study_load_state(s, &st);
  int count = study_bar_count(chart, s);
  if (!restart && st.index > 0 && st.index < count && count - st.index < 8)
    return cci_plain(chart, s, restart);
  return cci_either(chart, s, restart);
}
