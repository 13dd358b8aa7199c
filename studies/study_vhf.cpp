// VHF: the window's range over the path of its changes, in blocks of
// bars with the window extremes in vector passes.
#ifndef STUDY_W
#include "studies/study_path_block.h"

#include <algorithm>

namespace {

struct vhf_state {
  int32_t index;
  int32_t pad;
  double dsum;
};

}  // namespace

// VHF of a block's bars j .. m - 1 (field_window_block) in one pass, L
// bars (4 or 8, V the vector of their doubles) to a vector: the windows'
// running sums of changes (dsum carried) and the values into out.  Each
// lane goes through the same operations whatever L.  The next block's bar
// records (next_bars, next_count of them) are asked for meanwhile
// (prefetch_next).  WHOLE: m - j a multiple of L, every store a whole
// vector.
template <class V, class VI, int L, bool WHOLE = false>
STUDY_INLINE static inline void vhf_pass(const path_block &fb, int j, int m, double &dsum,
                                         float *out, const chart_bar *next_bars, int next_count) {
  double ds = dsum;
  for (; j < m; j += L) {
    prefetch_next<L>(next_bars, j, next_count);
    V s, v;
    path_sums_at<V, L>(fb, j, ds, s);
    window_range_at<V, VI, L>(fb, j, v);
    v /= s;
    path_store_ratio<V, L>(out + j, v, WHOLE || m - j >= L ? L : m - j);
  }
  dsum = ds;
}

#if defined(__x86_64__) || defined(__i386__)
// The block's first m bars (a multiple of 8) eight to a vector.
[[gnu::noinline]] STUDY_512 static void vhf_block_512(const path_block &fb, int m, double &dsum,
                                                      float *out, const chart_bar *next_bars,
                                                      int next_count) {
  vhf_pass<study_v8d, study_v8i, 8, true>(fb, 0, m, dsum, out, next_bars, next_count);
}
#endif

#define STUDY_TARGET_INCLUDE "studies/study_vhf.cpp"
#include "studies/study_targets.h"

int compute_vhf(chart_rec *chart, StudyDef *s, int restart) {
  static const study_kernel_fn k[2][STUDY_PRICE_KINDS] = STUDY_PRICE_TABLE(vhf);
  return study_kernel(k, s)(chart, s, restart);
}

#else
namespace STUDY_NS {

// VHF: |highest - lowest| over the window against the summed size of its
// changes.  Bar by bar through the warm-up, then four bars at a time: where
// the price is a bar field and the window fits, a block of bars' prices
// and extremes at once (field_window_block), then their running sums and
// values in one pass in the widest registers at hand; else the extremes
// and the prices a block ahead.
template <class X>
int vhf(chart_rec *chart, StudyDef *s, int restart) {
  int count = study_bar_count(chart, s);
  int n = study_period(s);
  vhf_state st;
  int start = study_start(s, restart, n, count, n >= 1, 1, &st);
  if (start < 0) return 1;
  float *out = study_series(s, 0);
  const chart_bar *bars = chart->bars;
  const int from = (n + 1 + 3) & ~3;
  const X x{bars, s->price_type};
  constexpr bool field = X::is_field;
  const bool in_block = field && n <= field_window_block::kMax;
  // the block path takes the extremes of the bars before `from` alone
  window_extremes<X, X> w(x, x, n, std::max(study_first4(start, from), n),
                          in_block ? std::min(from, count) : count);
  auto step = [&](int i, vhf_state &st) STUDY_INLINE {
    if (i >= 1) st.dsum += std::fabs(x(i) - x(i - 1));
    if (i - n >= 1) st.dsum -= std::fabs(x(i - n) - x(i - n - 1));
    if (i < n) {
      out[i] = MISSING_VALUE;
      return;
    }
    w.step(i);
    out[i] = st.dsum > 0 ? study_out(std::fabs(w.hi - w.lo) / st.dsum) : MISSING_VALUE;
  };
  if constexpr (field) {
    if (in_block) {
      path_block fb(n);
      auto block = [&](int i, int e, vhf_state &st) STUDY_INLINE {
        int j = 0;
#if defined(__x86_64__) || defined(__i386__)
        if (STUDY_W && e - i >= 16 && study_has_512()) {
          path_block_fill_512(fb, x, i, e);
          j = (e - i) & ~7;
          vhf_block_512(fb, j, st.dsum, out + i, bars + e, count - e);
        }
#endif
        if (j == 0) path_block_fill<STUDY_W ? 32 : 16>(fb, x, i, e);
        vhf_pass<study_v4d, study_v4i, 4>(fb, j, e - i, st.dsum, out + i, bars + e, count - e);
      };
      study_run_groups<4>(s, start, count, from, field_window_block::kBlock, st, step, block);
      return 1;
    }
  }
  extremes_ahead<decltype(w)> ahead(w, count);
  price_ahead<X> prices(x, n, count);
  study_run4(s, start, count, from, st, step, [&](int i, int m, vhf_state &st) STUDY_INLINE {
    study_v4d p, pp, o, oo, hi, lo, sum;
    prices.ends(i, m, p, pp, o, oo);
    ahead.get(i, m, hi, lo);
    study_path4(sum, p, pp, o, oo, st.dsum);
    study_store4_if(out + i, STUDY_V4_ABS(hi - lo) / sum, sum > study_v4d{}, m);
  });
  return 1;
}

}  // namespace STUDY_NS
#endif
