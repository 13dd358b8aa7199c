// CCI: the typical price against its window's mean, over the mean
// deviation, the windows summed in vector passes.
#ifndef STUDY_W
#include "studies/study_block16.h"
#include "studies/study_internal.h"

#include <algorithm>

// CCI of bars j = 0 .. m - 1 of a block (m a multiple of G L: groups of
// G vectors of L lanes of V, two vectors or one for the last few bars)
// from the window's prices w and the same prices times n, z (from the
// first bar of bar 0's window; bar j's price is w[j + n - 1]).  With S
// the window's sum, the mean is S / n and each deviation |S - n w| / n,
// so that (price - mean) / (0.015 * mean deviation) is
// (n price - S) * (n / 0.015) / D, D the sum of |S - n w| over the window.
// The n w of a window sum to n S, so that D = 2 (M - n S), M the sum of
// max(S, n w): two operations a price where |S - n w| takes three, the
// same D where the sums are exact (sums of a few floats in a double; else
// it differs by the roundings of n S, as the rounding of S already moves
// every |S - n w|).  One division a bar, none for the mean, and a window
// that never moved has M = n S exactly, D = 0: missing.  The window's sum
// takes its prices two by two in order, (w0 + w1) + (w2 + w3) + ..., the
// last price of an odd window alone, so that the lanes
// (cci_pass_lanes_512) make each pair's sum once for the windows sharing
// it; M is taken in two interleaved sums (even and odd k).  Each bar's
// window is summed in the pass, so that no running sum chains bar to bar
// and a bar's value depends on its window alone.  Bar j + 1's window is
// bar j's a bar later, so one load feeds L bars and neighbouring bars'
// passes overlap instead of waiting on each other.  Every width makes the
// same operations for each bar.  Meanwhile the records pf .. pf + pfn - 1
// (the next block's) are asked for into the second-level cache, a group's
// worth of bars with each group: the passes leave the memory idle, and
// the next block's prices then come from the cache.  (Asked for all at
// once before the block, the requests waited for room, longer than the
// reads themselves.)
template <class V, class VI, int G = 2>
[[gnu::always_inline]] static inline void cci_pass(const double *w, const double *z, int m, int n,
                                                   double scale, double *cci,
                                                   const chart_bar *pf = nullptr, int pfn = 0) {
  constexpr int L = sizeof(V) / sizeof(double);
  const V zero = {}, sc = zero + scale, nd = zero + n, missing = zero + (double)MISSING_VALUE;
  for (int j = 0; j < m; j += G * L) {
    study_prefetch_bars<2>(pf, j, G * L, pfn);
    // for the L bars from lane g L of the group: the window's sum S, and
    // the sums of max(S, n w) over its even and odd places
    V sum[G], even[G], odd[G];
    // w or z (from) at window place k for the L bars from lane u of the group
    // (vectors by reference: by value they would change the calling
    // convention between the compilations)
    auto at = [&](V &v, const double *from, int u, int k) {
      memcpy(&v, from + j + u + k, sizeof v);
    };
    // the window's sum: its prices two by two, the last price of an odd
    // window alone
    for (int g = 0; g < G; g++) sum[g] = even[g] = odd[g] = zero;
    int k = 0;
    for (; k + 2 <= n; k += 2) {
      for (int g = 0; g < G; g++) {
        V a, b;
        at(a, w, g * L, k);
        at(b, w, g * L, k + 1);
        sum[g] += a + b;
      }
    }
    if (k < n) {
      for (int g = 0; g < G; g++) {
        V a;
        at(a, w, g * L, k);
        sum[g] += a;
      }
    }
    // acc += max(S, n w)
    auto add = [&](V &acc, const V &t, int u, int k) {
      V v;
      at(v, z, u, k);
      acc += t > v ? t : v;
    };
    for (k = 0; k + 2 <= n; k += 2) {
      for (int g = 0; g < G; g++) add(even[g], sum[g], g * L, k);
      for (int g = 0; g < G; g++) add(odd[g], sum[g], g * L, k + 1);
    }
    if (k < n)
      for (int g = 0; g < G; g++) add(even[g], sum[g], g * L, k);
    // (n p - S) * (n / 0.015 / 2) / (D / 2)
    for (int g = 0; g < G; g++) {
      V p, d = even[g] + odd[g] - sum[g] * nd;
      at(p, z, g * L, n - 1);
      VI has = d > zero;
      V c = (p - sum[g]) * sc / d;
      c = (V)(((VI)c & has) | ((VI)missing & ~has));
      memcpy(cci + j + g * L, &c, sizeof c);
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
// e += v on the adding units or, as e + v * 1 (one rounding, the same
// sum), on the multiplying ones, which the passes would leave idle.
template <bool mul>
[[gnu::always_inline]] STUDY_512 static inline void cci_acc(__m512d &e, __m512d v) {
  e = mul ? _mm512_fmadd_pd(v, _mm512_set1_pd(1.0), e) : _mm512_add_pd(e, v);
}

// The 8 x 8 doubles r[0..7] turned about: r[q][s] to r[s][q].  (The
// zero-masked forms with every lane on are the plain instructions, without
// g++'s warning on the plain forms' undefined lanes.)
[[gnu::always_inline]] STUDY_512 static inline void cci_turn8(__m512d *r) {
  __m512d t[8], u[8];
  for (int q = 0; q < 8; q += 2) {
    t[q] = _mm512_maskz_unpacklo_pd(0xff, r[q], r[q + 1]);
    t[q + 1] = _mm512_maskz_unpackhi_pd(0xff, r[q], r[q + 1]);
  }
  for (int q = 0; q < 8; q += 4) {
    u[q] = _mm512_maskz_shuffle_f64x2(0xff, t[q], t[q + 2], 0x88);
    u[q + 1] = _mm512_maskz_shuffle_f64x2(0xff, t[q + 1], t[q + 3], 0x88);
    u[q + 2] = _mm512_maskz_shuffle_f64x2(0xff, t[q], t[q + 2], 0xdd);
    u[q + 3] = _mm512_maskz_shuffle_f64x2(0xff, t[q + 1], t[q + 3], 0xdd);
  }
  for (int q = 0; q < 4; q++) {
    r[q] = _mm512_maskz_shuffle_f64x2(0xff, u[q], u[q + 4], 0x88);
    r[q + 4] = _mm512_maskz_shuffle_f64x2(0xff, u[q], u[q + 4], 0xdd);
  }
}

// Place o of x (rows of lanes of prices) into the deviations' sums of the
// four rows a step takes: the rows of `on` (a bit a row), o's parity par.
// Row r of x + o is bar r's window place o - r, into its sum of that
// place's parity, max(S, n w) (S the row's t[r]): e[2 r] the even
// places', e[2 r + 1] the odd.  Its n w is made here, once for the four
// rows (the load goes with the multiplication), rather than stored and
// loaded again.
template <int on, int par>
[[gnu::always_inline]] STUDY_512 static inline void cci_place(const __m512d *x, int o, __m512d nd,
                                                              __m512d *e, const __m512d *t) {
  const __m512d v = _mm512_mul_pd(x[o], nd);
  // the maxima on the adding units, their sums on the multiplying ones
  for (int r = 0; r < 4; r++)
    if (on >> r & 1) cci_acc<true>(e[2 * r + ((par - r) & 1)], _mm512_maskz_max_pd(0xff, t[r], v));
}

// The bars 0 .. m - 1 (m a multiple of 64) as eight lanes of m / 8
// consecutive bars, lane s bars s m / 8 onwards, so that bar i of every
// lane is one register and bar i + 1's window the registers one later:
// every load is whole and aligned, and one load of n w feeds the four bars
// of each lane a step takes.  The window's prices are turned into lanes
// (tw), the values made for each bar i in cv and turned back into out as
// floats.  Each bar's operations are cci_pass's, in its order.
[[gnu::noinline]] STUDY_512 static void cci_pass_lanes_512(const double *w, int m, int n,
                                                           double scale, float *out, __m512d *tw,
                                                           __m512d *cv, const chart_bar *pf,
                                                           int pfn) {
  const int q = m / 8, rows = (q + n - 1 + 7) & ~7;
  const __m512d zero = _mm512_setzero_pd(), sc = _mm512_set1_pd(scale), nd = _mm512_set1_pd(n),
                missing = _mm512_set1_pd((double)MISSING_VALUE);
  for (int i = 0; i < rows; i += 8) {
    __m512d r[8];
    for (int l = 0; l < 8; l++) r[l] = _mm512_loadu_pd(w + l * q + i);
    cci_turn8(r);
    for (int l = 0; l < 8; l++) tw[i + l] = r[l];
  }
  __m512d e[8], t[4];
  for (int i = 0; i < q; i += 4) {
    study_prefetch_bars<2>(pf, 8 * i, 32, pfn);
    const __m512d *x = tw + i;
    // the four rows' window sums S: the sums of neighbouring prices two
    // places apart in order, the last price of an odd window alone, as
    // cci_pass.  Row r's k-th pair is row r + 2's (k - 2)-th: each pair's
    // sum is made once, for the two rows that take it.
    for (int r = 0; r < 4; r++) t[r] = _mm512_setzero_pd();
    __m512d x2 = x[2], p0 = _mm512_add_pd(x[0], x[1]), p1 = _mm512_add_pd(x[1], x2);
    int k = 0;
    for (; k + 2 <= n; k += 2) {
      const __m512d x3 = x[k + 3], x4 = x[k + 4];
      const __m512d p2 = _mm512_add_pd(x2, x3), p3 = _mm512_add_pd(x3, x4);
      // two rows on each kind of unit
      cci_acc<false>(t[0], p0);
      cci_acc<false>(t[1], p1);
      cci_acc<true>(t[2], p2);
      cci_acc<true>(t[3], p3);
      p0 = p2;
      p1 = p3;
      x2 = x4;
    }
    if (k < n)
      for (int r = 0; r < 4; r++) t[r] = _mm512_add_pd(t[r], x[r + k]);
    // their deviations' sums over their windows (n >= 4), each row's even
    // and odd places in order of place, as cci_pass takes them
    for (int l = 0; l < 8; l++) e[l] = _mm512_setzero_pd();
    cci_place<0x1, 0>(x, 0, nd, e, t);
    cci_place<0x3, 1>(x, 1, nd, e, t);
    cci_place<0x7, 0>(x, 2, nd, e, t);
    int o = 3;
    for (; o + 2 <= n; o += 2) {
      cci_place<0xf, 1>(x, o, nd, e, t);
      cci_place<0xf, 0>(x, o + 1, nd, e, t);
    }
    if (o < n) cci_place<0xf, 1>(x, o, nd, e, t);
    // places n .. n + 2: the last rows' last places
    if (n & 1) {
      cci_place<0xe, 1>(x, n, nd, e, t);
      cci_place<0xc, 0>(x, n + 1, nd, e, t);
      cci_place<0x8, 1>(x, n + 2, nd, e, t);
    } else {
      cci_place<0xe, 0>(x, n, nd, e, t);
      cci_place<0xc, 1>(x, n + 1, nd, e, t);
      cci_place<0x8, 0>(x, n + 2, nd, e, t);
    }
    for (int r = 0; r < 4; r++) {
      const __m512d d =
          _mm512_sub_pd(_mm512_add_pd(e[2 * r], e[2 * r + 1]), _mm512_mul_pd(t[r], nd));
      const __m512d c = _mm512_div_pd(
          _mm512_mul_pd(_mm512_sub_pd(_mm512_mul_pd(tw[i + r + n - 1], nd), t[r]), sc), d);
      cv[i + r] = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(d, zero, _CMP_GT_OQ), missing, c);
    }
  }
  for (int i = 0; i < q; i += 8) {
    __m512d r[8];
    for (int l = 0; l < 8; l++) r[l] = cv[i + l];
    cci_turn8(r);
    // as floats, those out of a float's range missing (study_out)
    const __m256i exp = _mm256_set1_epi32(0x7f800000);
    const __m256 fmissing = _mm256_set1_ps(MISSING_VALUE);
    for (int l = 0; l < 8; l++) {
      const __m256 f = _mm512_maskz_cvtpd_ps(0xff, r[l]);
      const __m256i bad = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_castps_si256(f), exp), exp);
      _mm256_storeu_ps(out + l * q + i, _mm256_blendv_ps(f, fmissing, _mm256_castsi256_ps(bad)));
    }
  }
}

// The typical prices (high + low + close, as cci_prices) of bars 0 .. k - 1
// into w, k the most whole eights in len: two records to a load, their
// fields gathered across four loads by two steps of permutes, eight to
// the conversion.  Returns k.
[[gnu::noinline]] STUDY_512 static int cci_typical_512(const chart_bar *bars, int len, double *w) {
  static_assert(sizeof(chart_bar) == 32 && offsetof(chart_bar, high) == 4 &&
                offsetof(chart_bar, low) == 8 && offsetof(chart_bar, close) == 12);
  // of two loads (bars 0-1, 2-3): h0-h3, l0-l3, c0-c3
  const __m512i fields = _mm512_setr_epi32(1, 9, 17, 25, 2, 10, 18, 26, 3, 11, 19, 27, 0, 0, 0, 0);
  // of two such: the eight highs, lows and closes
  const __m512i hh = _mm512_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m512i ll = _mm512_setr_epi32(4, 5, 6, 7, 20, 21, 22, 23, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m512i cc = _mm512_setr_epi32(8, 9, 10, 11, 24, 25, 26, 27, 0, 0, 0, 0, 0, 0, 0, 0);
  int k = 0;
  for (; k + 8 <= len; k += 8) {
    const float *b = &bars[k].open;
    const __m512 u0 = _mm512_permutex2var_ps(_mm512_loadu_ps(b), fields, _mm512_loadu_ps(b + 16));
    const __m512 u1 =
        _mm512_permutex2var_ps(_mm512_loadu_ps(b + 32), fields, _mm512_loadu_ps(b + 48));
    // the eight of a field (the permutation's first eight floats) as doubles
    auto field = [&](__m512i of) STUDY_INLINE STUDY_512 {
      const study_v16f f = (study_v16f)_mm512_permutex2var_ps(u0, of, u1);
      return study_widen8(__builtin_shufflevector(f, f, 0, 1, 2, 3, 4, 5, 6, 7));
    };
    const study_v8d v = field(hh) + field(ll) + field(cc);
    memcpy(w + k, &v, sizeof v);
  }
  return k;
}
#endif

// The prices of bars w0 .. w0 + len - 1 into w and n times each into z
// (from place zfrom on: the lanes make their own before it).  The typical
// price goes as high + low + close, without its division by three: the
// CCI of three times the prices is the same, and the division would be
// the dearest operation of a bar.  The fields of four bars come as one
// load each and go across by shuffles, or with `wide` eight bars at a time
// in 512-bit registers (cci_typical_512).
template <class X>
STUDY_INLINE static inline void cci_prices(const chart_bar *bars, const X &price, int w0, int len,
                                           int n, double *w, double *z, int zfrom, bool wide) {
  constexpr bool typical = std::is_same_v<X, price_at<PRICE_TYPICAL>>;
  const double nd = n;
  int k = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (typical && wide) {
    k = cci_typical_512(bars + w0, len, w);
    for (int j = zfrom; j < k; j++) z[j] = w[j] * nd;
  }
#endif
  for (; k + 4 <= len; k += 4) {
    study_v4d v;
    if constexpr (typical) {
      study_v4f r[4];
      for (int t = 0; t < 4; t++) memcpy(&r[t], &bars[w0 + k + t].open, sizeof r[t]);
      study_v4d h, l, c;
      records_hlc(r, h, l, c);
      v = h + l + c;
    } else {
      study_gather4(v, price, w0 + k, 4);
    }
    memcpy(w + k, &v, sizeof v);
    if (k + 4 <= zfrom) continue;
    v *= nd;
    memcpy(z + k, &v, sizeof v);
  }
  for (; k < len; k++) {
    const chart_bar &b = bars[w0 + k];
    w[k] = typical ? (double)b.high + b.low + b.close : price(w0 + k);
    z[k] = w[k] * nd;
  }
}

#define STUDY_TARGET_INCLUDE "studies/study_cci.cpp"
#include "studies/study_targets.h"

int compute_cci(chart_rec *chart, StudyDef *s, int restart) {
  static const study_kernel_fn k[2][STUDY_PRICE_KINDS] = STUDY_PRICE_TABLE(cci);
  return study_kernel(k, s)(chart, s, restart);
}

#else
namespace STUDY_NS {

// The mean moves with every window, so the mean deviation measures every
// price of the window again: the pass is the formula's own cost.  Bars
// are taken in blocks: each price is made once per block (cci_prices),
// then whole 64s of bars go in lanes (cci_pass_lanes_512) and the rest
// eight or four at a time share each load for their window sums and
// deviations (cci_pass), and the values go out four to an instruction.
// A bar's value depends on its window alone: a live update computes the
// last bar again from its window (its block is that bar; nothing more is
// allocated).
template <class X>
int cci(chart_rec *chart, StudyDef *s, int restart) {
  int count = study_bar_count(chart, s);
  int n = study_period(s);
  study_state_base st;  // the index alone: each bar's window is summed again
  int start = study_start(s, restart, n, count, n >= 1, 1, &st);
  if (start < 0) return 1;
  float *out = study_series(s, 0);
  for (int i = start; i < n - 1 && i < count; i++) out[i] = MISSING_VALUE;
  const int first = start > n - 1 ? start : n - 1;
  // (a window longer than the chart: no bar has a value, and the buffers
  // below, sized by the window, are not wanted)
  if (first >= count) {
    study_finish(s, st, count);
    return 1;
  }
  // blocks of 2048 bars: the lanes turn some n rows past each block's
  // bars, a smaller share of a longer block, and the buffers (some 80 KB)
  // stay in the second-level cache
  const int B = count - first < 2048 ? count - first : 2048;
  const int BP = (B + 15) & ~15;  // the block in whole groups of sixteen bars
  // one block of memory for the three buffers, on the stack when small
  size_t total = 2 * ((size_t)BP + n + 16) + (size_t)BP;
  const bool has512 = STUDY_W && study_has_512();
  // and, for blocks of 64 bars or more in 512-bit registers, the prices
  // and values in lanes (cci_pass_lanes_512), on a 64-byte boundary
  const size_t lane_rows = has512 && B >= 64 ? (size_t)B / 8 + n + 7 : 0;
  const size_t lanes_at = total + 8;
  if (lane_rows) total = lanes_at + 8 * (lane_rows + (size_t)B / 8);
  double small[256];
  std::vector<double> buf(total > 256 ? total : 0);
  double *w = total > 256 ? buf.data() : small, *z = w + BP + n + 16, *cci = z + BP + n + 16;
#if defined(__x86_64__) || defined(__i386__)
  __m512d *tw = lane_rows ? (__m512d *)(((uintptr_t)(w + lanes_at)) & ~(uintptr_t)63) : nullptr;
  __m512d *cv = tw + lane_rows;
#endif
  const double scale = n / 0.015 / 2;  // over half the deviations' sum
  const X price{chart->bars, s->price_type};
  for (int blk = first; blk < count; blk += B) {
    int m = count - blk < B ? count - blk : B, mp = (m + 15) & ~15;
    // the next block's records, asked for by the passes (cci_pass)
    const chart_bar *ahead = chart->bars + blk + m;
    const int n_ahead = std::min(B, count - blk - m);
    int w0 = blk - n + 1;
    // whole 64s of bars go in lanes (cci_pass_lanes_512), the rest in
    // groups of eight and the last few bars in groups of two; a live
    // update's few bars take their prices four at a time (eight at a time
    // made its call a tenth longer)
    const int lanes = has512 && m >= 64 && n >= 4 ? m & ~63 : 0;
    cci_prices(chart->bars, price, w0, m + n - 1, n, w, z, lanes, has512 && m >= 8);
    // the groups' unused lanes see zeros
    for (int k = m + n - 1; k < mp + n - 1; k++) w[k] = z[k] = 0;
    int done = lanes;
#if defined(__x86_64__) || defined(__i386__)
    if (lanes) cci_pass_lanes_512(w, lanes, n, scale, out + blk, tw, cv, ahead, n_ahead);
#endif
    if (STUDY_W && m - done >= 8) {
      int m8 = (m - done) & ~7;
      const int d = std::min(done, n_ahead);
      cci_pass<study_v4d, study_v4i>(w + done, z + done, m8, n, scale, cci + done, ahead + d,
                                     n_ahead - d);
      done += m8;
    }
    if (done < m)
      cci_pass<study_v2d, study_v2i, 1>(w + done, z + done, (m - done + 1) & ~1, n, scale,
                                        cci + done);
    // (the lanes' values went out as they were made)
    for (int k = lanes; k < m; k++) out[blk + k] = study_out(cci[k]);
  }
  study_finish(s, st, count);
  return 1;
}

}  // namespace STUDY_NS
#endif
