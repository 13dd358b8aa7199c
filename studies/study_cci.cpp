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
// of V) from the window's prices w (from the first bar of bar 0's window;
// bar j's price is w[j + n - 1]): (price - mean) / (0.015 * mean
// deviation), missing where the window never moved.  Each bar's window is
// summed in the pass (the same loads feed its sum and then its
// deviations), so that no running sum chains bar to bar and a bar's value
// depends on its window alone.  Bar j + 1's window is bar j's a bar later,
// so one load of w feeds L bars and neighbouring bars' passes overlap
// instead of waiting on each other.  Each bar's sums are taken in two
// interleaved sums (even and odd k); they differ from one sum by double
// rounding only.  Every width makes the same operations for each bar.
template <class V, class VI>
[[gnu::always_inline]] static inline void cci_pass(const double *w, int m, int n, double scale,
                                                   double *cci) {
  constexpr int L = sizeof(V) / sizeof(double);
  const V zero = {}, sc = zero + scale, missing = zero + (double)MISSING_VALUE,
          nv = zero + (double)n;
  const VI mask = (VI){} + 0x7fffffffffffffffLL;
  for (int j = 0; j < m; j += 2 * L) {
    V m0, m1, p0, p1, s00 = zero, s01 = zero, s10 = zero, s11 = zero;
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
    m0 = (s00 + s10) / nv;
    m1 = (s01 + s11) / nv;
    memcpy(&p0, w + j + n - 1, sizeof p0);
    memcpy(&p1, w + j + n - 1 + L, sizeof p1);
    s00 = s01 = s10 = s11 = zero;
    // acc += |mean - w|
    auto add = [&](V &acc, const V &mv, int u, int k) {
      V v;
      memcpy(&v, w + j + u + k, sizeof v);
      acc += (V)((VI)(mv - v) & mask);
    };
    k = 0;
    for (; k + 2 <= n; k += 2) {
      add(s00, m0, 0, k);
      add(s01, m1, L, k);
      add(s10, m0, 0, k + 1);
      add(s11, m1, L, k + 1);
    }
    if (k < n) {
      add(s00, m0, 0, k);
      add(s01, m1, L, k);
    }
    // (p - mean) / (0.015 * sum / n)
    V sum0 = s00 + s10, sum1 = s01 + s11;
    VI has0 = sum0 > zero, has1 = sum1 > zero;
    V c0 = (p0 - m0) * sc / sum0, c1 = (p1 - m1) * sc / sum1;
    c0 = (V)(((VI)c0 & has0) | ((VI)missing & ~has0));
    c1 = (V)(((VI)c1 & has1) | ((VI)missing & ~has1));
    memcpy(cci + j, &c0, sizeof c0);
    memcpy(cci + j + L, &c1, sizeof c1);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen bars to a group in 512-bit registers: half the instructions per
// window element.
[[gnu::noinline]] STUDY_512 static void cci_pass_512(const double *w, int m, int n, double scale,
                                                     double *cci) {
  cci_pass<study_v8d, study_v8i>(w, m, n, scale, cci);
}

#endif

// The same, two bars to a register: for the few bars of a live update, and
// for processors without 256-bit registers (where the vectors above would
// be split through memory).
[[gnu::noinline]] static void cci_pass_pairs(const double *w, int m, int n, double scale,
                                             double *cci) {
  for (int j = 0; j < m; j += 2) {
    const double *p = w + j;
    study_v2d s0 = {0, 0}, s1 = {0, 0};
    int k = 0;
    for (; k + 2 <= n; k += 2) {
      s0 += study_v2_load(p + k);
      s1 += study_v2_load(p + k + 1);
    }
    if (k < n) s0 += study_v2_load(p + k);
    study_v2d mv = (s0 + s1) / study_v2_splat(n);
    s0 = s1 = study_v2d{0, 0};
    k = 0;
    for (; k + 2 <= n; k += 2) {
      s0 += study_v2_abs(mv - study_v2_load(p + k));
      s1 += study_v2_abs(mv - study_v2_load(p + k + 1));
    }
    if (k < n) s0 += study_v2_abs(mv - study_v2_load(p + k));
    study_v2d sum = s0 + s1, pv = study_v2_load(p + n - 1);
    study_v2d c = (pv - mv) * study_v2_splat(scale) / sum;
    for (int u = 0; u < 2; u++) cci[j + u] = sum[u] > 0 ? c[u] : MISSING_VALUE;
  }
}

// The mean moves with every window, so the mean deviation measures every
// price of the window again: the pass is the formula's own cost.  Bars
// are taken in blocks: each price is made once per block (the typical
// price is a sum and a division, four to an instruction in the wide
// compilation), then eight or sixteen bars at a time share each load for
// their window sums and deviations (cci_pass), and the values go out four
// to an instruction.  A bar's value depends on its window alone: a live
// update computes the last bar again from its window (its block is that
// bar; nothing more is allocated).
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
  // one block of memory for the two buffers, on the stack when small
  size_t total = (size_t)BP + n + 16 + (size_t)BP;
  double small[256];
  std::vector<double> buf(total > 256 ? total : 0);
  double *w = total > 256 ? buf.data() : small, *cci = w + BP + n + 16;
  const double scale = n / 0.015;
#if defined(__x86_64__) || defined(__i386__)
  const bool has512 = W && study_has_512();
#else
  const bool has512 = false;
#endif
  with_price_type(chart->bars, s->price_type, [&](auto price) STUDY_INLINE {
    for (int blk = first; blk < count; blk += B) {
      int m = count - blk < B ? count - blk : B, mp = (m + 15) & ~15;
      int w0 = blk - n + 1, k = 0;
      // the next block's bars on their way while this one's passes run
      study_prefetch_bars(chart->bars, blk + B, m, count);
      for (; k + 4 <= m + n - 1; k += 4) {
        study_v4d v;
        study_gather4(v, price, w0 + k, 4);
        memcpy(w + k, &v, sizeof v);
      }
      for (; k < m + n - 1; k++) w[k] = price(w0 + k);
      // the groups' unused lanes see zeros
      for (k = m + n - 1; k < mp + n - 1; k++) w[k] = 0;
      // whole groups in the widest registers, the rest (a live update's
      // bar or two) two at a time
      int done = 0;
#if defined(__x86_64__) || defined(__i386__)
      if (has512 && m >= 16) {
        done = m & ~15;
        cci_pass_512(w, done, n, scale, cci);
      }
#endif
      if (W && m - done >= 8) {
        int m8 = (m - done) & ~7;
        cci_pass<study_v4d, study_v4i>(w + done, m8, n, scale, cci + done);
        done += m8;
      }
      if (done < m) cci_pass_pairs(w + done, m - done, n, scale, cci + done);
      for (k = 0; k + 4 <= m; k += 4) {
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
