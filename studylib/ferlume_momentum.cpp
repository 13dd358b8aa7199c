// Ferlume1 momentum studies: True Strength Index and its signal line,
// Trend Efficiency, the directional indicators with ADX, and Momentum.
#include "studies/study_block16.h"
#include "studylib/ferlume.h"

#include <utility>

// ---- Blocks of thirty-two bars ------------------------------------------------------

// The momentum kernels take the bars past their warm-up (windows full,
// smoothings seeded, values shown) thirty-two at a time: two sixteen-bar
// blocks (studies/study_block16.h) side by side, four vectors of eight
// doubles, vector j holding bars j, 4 + j, .., 28 + j.  Each lane runs its
// own four bars, the eight runs are chained in three doubling steps
// (decay32: the same formulas, the sums taken in another order), so that
// one 512-bit register holds the work of two 256-bit ones, and the
// divisions go eight to an instruction.  (g++ notes how eight-lane
// vectors are passed to functions compiled without 512-bit registers; the
// helpers below and the kernels' lambdas are inlined into their kernels
// and pass none.)
#pragma GCC diagnostic ignored "-Wpsabi"
namespace {
// Eight doubles: one 512-bit vector in the 512-bit compilation (W = 2),
// two of four in the narrower ones, whose registers would not hold an
// eight-lane vector (g++ would keep it in memory).  Every operation is
// taken lane by lane in the same order: the values are the same bit for
// bit.
template <int W>
struct mom_lanes {
  enum { N = W == 2 ? 1 : 2 };
  typedef typename std::conditional<W == 2, study_v8d, study_v4d>::type piece;
  piece p[N];
  mom_lanes() = default;
  // d in every lane
  [[gnu::always_inline]] mom_lanes(double d) {
    for (int k = 0; k < N; k++) p[k] = piece{} + d;
  }
  // f(k) for each piece k
  template <class F>
  [[gnu::always_inline]] static mom_lanes each(const F &f) {
    mom_lanes r;
    for (int k = 0; k < N; k++) r.p[k] = f(k);
    return r;
  }
#define MOM_LANES_OP(op)                                                                   \
  [[gnu::always_inline]] friend mom_lanes operator op(const mom_lanes &x, const mom_lanes &y) { \
    return each([&](int k) STUDY_INLINE { return x.p[k] op y.p[k]; });                     \
  }                                                                                        \
  [[gnu::always_inline]] friend mom_lanes operator op(const mom_lanes &x, double y) {       \
    return each([&](int k) STUDY_INLINE { return x.p[k] op y; });                          \
  }                                                                                        \
  [[gnu::always_inline]] friend mom_lanes operator op(double x, const mom_lanes &y) {       \
    return each([&](int k) STUDY_INLINE { return x op y.p[k]; });                          \
  }                                                                                        \
  template <class Y>                                                                       \
  [[gnu::always_inline]] friend mom_lanes &operator op##=(mom_lanes &x, const Y &y) {      \
    return x = x op y;                                                                     \
  }
  MOM_LANES_OP(+)
  MOM_LANES_OP(-)
  MOM_LANES_OP(*)
  MOM_LANES_OP(/)
#undef MOM_LANES_OP
};

// x * k + y in each lane, rounded once: the smoothings' steps.  One
// instruction where the registers are 256 or 512 bits wide (both
// compilations have the fused form), the same rounding lane by lane
// (std::fma) in the plain one, so that all three agree bit for bit.
#if defined(__x86_64__) || defined(__i386__)
// (the fused forms' built-ins are known to g++ from the first function
// compiled for their instructions on)
[[maybe_unused]] __attribute__((target("avx2,fma"))) inline void mom_fused() {}
#endif
template <int W>
[[gnu::always_inline]] inline mom_lanes<W> mom_madd(const mom_lanes<W> &x, const mom_lanes<W> &k,
                                                    const mom_lanes<W> &y) {
  mom_lanes<W> r;
  // (under clang the lanes' std::fma below, inlined into the 256- and
  // 512-bit kernels, becomes their fused instructions: its built-ins are
  // refused outside functions compiled for them)
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__clang__)
  if constexpr (W == 2) {
    r.p[0] = __builtin_ia32_vfmaddpd512_mask(x.p[0], k.p[0], y.p[0], (unsigned char)-1,
                                             4 /* the current rounding */);
    return r;
  } else if constexpr (W == 1) {
    for (int q = 0; q < 2; q++) r.p[q] = __builtin_ia32_vfmaddpd256(x.p[q], k.p[q], y.p[q]);
    return r;
  }
#endif
  for (int q = 0; q < mom_lanes<W>::N; q++)
    for (int l = 0; l < (int)(sizeof r.p[q] / sizeof(double)); l++)
      r.p[q][l] = std::fma(x.p[q][l], k.p[q][l], y.p[q][l]);
  return r;
}
// Lane 7.
template <int W>
[[gnu::always_inline]] inline double mom_last(const mom_lanes<W> &v) {
  return v.p[mom_lanes<W>::N - 1][W == 2 ? 7 : 3];
}

// |v| of each lane.
template <int W>
[[gnu::always_inline]] inline mom_lanes<W> mom_abs(const mom_lanes<W> &v) {
  return mom_lanes<W>::each([&](int k) STUDY_INLINE {
    return (typename mom_lanes<W>::piece)((decltype(v.p[k] < v.p[k]))v.p[k] & 0x7fffffffffffffffLL);
  });
}

// x where it exceeds y, raised to 0 (a directional move), for a number or
// lane by lane: the same operations either way, without branches (on real
// prices which move wins is a coin toss).
template <class V>
[[gnu::always_inline]] inline void mom_move(V &r, const V &x, const V &y) {
  const V zero = {};
  r = x > y ? x : zero;
  r = zero > r ? zero : r;
}
// In each lane: x / y, 0 where y is 0 (a value without range or
// movement).
template <int W>
[[gnu::always_inline]] inline mom_lanes<W> mom_ratio(const mom_lanes<W> &x, const mom_lanes<W> &y) {
  const typename mom_lanes<W>::piece zero = {};
  mom_lanes<W> r = x / y;
  for (int k = 0; k < mom_lanes<W>::N; k++) r.p[k] = y.p[k] != zero ? r.p[k] : zero;
  return r;
}
// r = v with its lanes moved up by k (1, 2 or 4), lanes 0 .. k - 1 from
// `in`: each lane takes only from the lanes before it.  (Lane L of a piece
// of four takes from the piece before it or from `in`.)
template <int W, int k>
[[gnu::always_inline]] inline void mom_up(mom_lanes<W> &r, const mom_lanes<W> &v, double in) {
  const typename mom_lanes<W>::piece f = mom_lanes<W>(in).p[0], p0 = v.p[0];
  [&]<size_t... L>(std::index_sequence<L...>) STUDY_INLINE {
    if constexpr (W == 2) {
      r.p[0] = __builtin_shufflevector(p0, f, ((int)L < k ? 8 + (int)L : (int)L - k)...);
    } else {
      r.p[1] = __builtin_shufflevector(p0, v.p[1], (4 + (int)L - k)...);
      r.p[0] = __builtin_shufflevector(p0, f, ((int)L < k ? 4 + (int)L : (int)L - k)...);
    }
  }(std::make_index_sequence<W == 2 ? 8 : 4>());
}

// Blocks of thirty-two bars: vector j, lane l holds bar 4l + j.
template <int W>
using block32 = mom_lanes<W>[4];

// decay16 over thirty-two bars: the runs' ends chained across the eight
// lanes (study_decay4 with one doubling step more).  SUM: sum16's running
// sum (c = 1) the same way, additions in the place of the multiplications
// and additions.
template <int W, bool SUM = false>
struct decay32 {
  double c, c2, c3;  // within a run
  double r, r2, r4;  // from run to run: c^4, c^8, c^16
  mom_lanes<W> pw;   // c^4 .. c^32
  explicit decay32(double c_) : c(c_), c2(c_ * c_), c3(c2 * c_), r(c2 * c2), r2(r * r), r4(r2 * r2) {
    const double p[8] = {r, r2, r2 * r, r4, r4 * r, r4 * r2, r4 * (r2 * r), r4 * r4};
    pw = 0.0;
    for (int l = 0; l < 8; l++) pw.p[l / (8 / mom_lanes<W>::N)][l % (8 / mom_lanes<W>::N)] = p[l];
  }
  // x * k + y, or x + y for the running sum
  template <class K>
  [[gnu::always_inline]] static mom_lanes<W> madd(const mom_lanes<W> &x, const K &k,
                                                   const mom_lanes<W> &y) {
    if constexpr (SUM)
      return x + y;
    else
      return mom_madd<W>(x, k, y);
  }
  // u: the block's inputs, then its values; s: the value before the
  // block, then its last bar's.
  [[gnu::always_inline]] void run(block32<W> &u, double &s) const {
    ferlume_piece<W>([&]() STUDY_INLINE {
      u[1] = madd(u[0], c, u[1]);
      u[2] = madd(u[1], c, u[2]);
      u[3] = madd(u[2], c, u[3]);
      const double before = s;
      mom_lanes<W> t;
      mom_up<W, 1>(t, u[3], 0);
      u[3] = madd(t, r, u[3]);
      mom_up<W, 2>(t, u[3], 0);
      u[3] = madd(t, r2, u[3]);
      mom_up<W, 4>(t, u[3], 0);
      u[3] = madd(t, r4, u[3]);
      if constexpr (SUM)
        u[3] += before;
      else
        u[3] = mom_madd<W>(pw, before, u[3]);
      t = u[3];
      mom_up<W, 1>(t, t, before);  // the value before each run
      u[0] = madd(t, c, u[0]);
      u[1] = madd(t, c2, u[1]);
      u[2] = madd(t, c3, u[2]);
      s = mom_last(u[3]);  // (last: a store that might be to c or r)
    });
  }
};

// sum16 over thirty-two bars.
template <int W>
[[gnu::always_inline]] inline void sum32(block32<W> &u, double &s) {
  decay32<W, true>(1).run(u, s);
}

// Rows j of a block: the bars' prices i + 4l + j (block_hlc, sixteen bars
// at a time), lanes of the bars from m on 0.
template <int W>
[[gnu::always_inline]] inline void block32_hlc(const chart_bar *b, int i, int j, int m,
                                               mom_lanes<W> &h, mom_lanes<W> &l, mom_lanes<W> &c) {
  if constexpr (W == 2) {
    // a whole block's row: the eight bars' records turned across the lanes
    if (m == 32) {
      ferlume_hlc_at([&](int k) STUDY_INLINE { return b + i + 4 * k + j; }, h.p[0], l.p[0],
                     c.p[0]);
      return;
    }
    study_v4d hp[2], lp[2], cp[2];
    for (int k = 0; k < 2; k++)
      block_hlc(b, i + 16 * k, j, std::clamp(m - 16 * k, 0, 16), hp[k], lp[k], cp[k]);
    h.p[0] = __builtin_shufflevector(hp[0], hp[1], 0, 1, 2, 3, 4, 5, 6, 7);
    l.p[0] = __builtin_shufflevector(lp[0], lp[1], 0, 1, 2, 3, 4, 5, 6, 7);
    c.p[0] = __builtin_shufflevector(cp[0], cp[1], 0, 1, 2, 3, 4, 5, 6, 7);
  } else {
    for (int k = 0; k < 2; k++)
      block_hlc(b, i + 16 * k, j, std::clamp(m - 16 * k, 0, 16), h.p[k], l.p[k], c.p[k]);
  }
}

// The closes of a block, rows j as block32_hlc's: a whole block in the
// 512-bit compilation as a pair of sixteen-bar blocks (gather16 of
// studies/study_block16.h, whose rows are laid out as a block's).
template <int W>
[[gnu::always_inline]] inline void block32_close(const chart_bar *b, int i, int m,
                                                    block32<W> &c) {
  ferlume_piece<W>([&]() STUDY_INLINE {
    if constexpr (W == 2) {
      if (m == 32) {
        std::conditional_t<W == 2, pair16, block16> p;
        gather16(p, price_at<PRICE_FIELD>{b, PRICE_CLOSE}, i, 32);
        for (int j = 0; j < 4; j++) c[j].p[0] = p[j];
        return;
      }
    }
    for (int j = 0; j < 4; j++) {
      mom_lanes<W> h, l;
      block32_hlc<W>(b, i, j, m, h, l, c[j]);
    }
  });
}

// study_out of a block's values (vector j, lane l: bar 4l + j) into
// out[0 .. m - 1], in the bars' order: as a pair of sixteen-bar blocks
// (store16) in the 512-bit compilation, sixteen bars at a time
// (block_store) in the others.
template <int W>
[[gnu::always_inline]] inline void block32_store(float *out, const block32<W> &v, int m) {
  ferlume_piece<W>([&]() STUDY_INLINE {
    if constexpr (W == 2) {
      // (a type that depends on W: a pair's operations are compiled only
      // for the 512-bit registers)
      std::conditional_t<W == 2, pair16, block16> p;
      for (int j = 0; j < 4; j++) p[j] = v[j].p[0];
      float f[32];
      store16(m == 32 ? out : f, p, 32);
      for (int q = 0; m < 32 && q < m; q++) out[q] = f[q];
    } else {
      for (int k = 0; k < 2 && 16 * k < m; k++) {
        block16 half = {v[0].p[k], v[1].p[k], v[2].p[k], v[3].p[k]};
        block_store(out + 16 * k, half, std::min(m - 16 * k, 16));
      }
    }
  });
}

// Blocks of thirty-two bars (run_blocks), eight to a chunk; blocks(i,
// nb, m, st) of run_blocks as a piece of its own (ferlume_piece).
enum { CHUNK32 = 8 };
template <int W, class F>
STUDY_INLINE inline auto mom_chunks(F &f) {
  return [&f](int i, int nb, int m, auto &st) STUDY_INLINE {
    ferlume_piece<W>([&]() STUDY_INLINE {
      if constexpr (W == 1) {
        f(i, nb, m, st);  // (with a copy, the live updates a fifth slower)
        return;
      }
      auto run = st;  // (a local of the piece's own, kept in registers)
      f(i, nb, m, run);
      st = run;
    });
  };
}
}  // namespace

// ---- True Strength Index ----------------------------------------------------------

namespace {
// The smoothings kept divided by their weights (e1 and a1 by k1, e2 and
// a2 by k1 k2): x = v + (1 - k) x, with no multiplication of the input.
// The index is their ratio, in which the weights cancel.
struct tsi_state {
  int32_t index;
  double e1, a1;  // first smoothing of the change and of its size
  double e2, a2;  // second smoothing
  double signal;
};

template <int W, bool with_signal>
STUDY_INLINE inline int tsi_run(chart_rec *chart, StudyDef *s, int restart) {
  int count = ferlume_bar_count(chart, s);
  tsi_state st;
  int r = study_cap(s->period), sm = study_param_int(s->p1),
      q = with_signal ? study_param_int(s->p2) : 1;
  int start = study_start(s, restart, 0, count, r >= 1 && sm >= 1 && q >= 1, 1, &st);
  if (start < 0) return 1;
  float *out = study_series(s, 0);
  double k1 = 2.0 / (r + 1), k2 = 2.0 / (sm + 1), kq = 2.0 / (q + 1);
  int t0 = r + sm - 1;                        // first index value
  int first = with_signal ? t0 + q - 1 : t0;  // first output
  const chart_bar *b = chart ? chart->bars : nullptr;
  auto step = [&](int i, tsi_state &st) STUDY_INLINE {
    if (i == 0) {
      out[i] = MISSING_VALUE;
      return;
    }
    double m = (double)b[i].close - b[i - 1].close, am = std::fabs(m);
    // the seeds are the first values themselves: divided by the weights
    // (1 / k = (n + 1) / 2, exact)
    st.e1 = i == 1 ? m * ((r + 1) * 0.5) : m + (1 - k1) * st.e1;
    st.a1 = i == 1 ? am * ((r + 1) * 0.5) : am + (1 - k1) * st.a1;
    if (i >= r) {
      st.e2 = i == r ? st.e1 * ((sm + 1) * 0.5) : st.e1 + (1 - k2) * st.e2;
      st.a2 = i == r ? st.a1 * ((sm + 1) * 0.5) : st.a1 + (1 - k2) * st.a2;
    }
    // Prices that never moved have no strength either way.
    double tsi = st.a2 != 0 ? st.e2 / st.a2 * 100 : 0;
    if (with_signal && i >= t0) st.signal = i == t0 ? tsi : kq * tsi + (1 - kq) * st.signal;
    out[i] = i < first ? MISSING_VALUE : study_out(with_signal ? st.signal : tsi);
  };
  int from = (std::max(first, with_signal ? t0 + 1 : r + 1) + 31) & ~31;
  const decay32<W> d1(1 - k1), d2(1 - k2), dq(1 - kq);
  auto block = [&](int i, int nb, int mlast, tsi_state &st) STUDY_INLINE {
    block32<W> e[CHUNK32], a[CHUNK32];
    for (int k = 0; k < nb; k++) {
      int at = i + 32 * k, m = k == nb - 1 ? mlast : 32;
      study_prefetch_bars(b, at + 32 * CHUNK32, 32, count);
      block32<W> cl;
      block32_close<W>(b, at, m, cl);
      for (int j = 0; j < 4; j++) {
        mom_lanes<W> cq = cl[(j + 3) & 3];
        if (j == 0) mom_up<W, 1>(cq, cq, b[at - 1].close);
        e[k][j] = cl[j] - cq;
        a[k][j] = mom_abs(e[k][j]);
      }
    }
    for (int k = 0; k < nb; k++) {
      d1.run(e[k], st.e1);
      d1.run(a[k], st.a1);
    }
    for (int k = 0; k < nb; k++) {
      d2.run(e[k], st.e2);
      d2.run(a[k], st.a2);
    }
    for (int k = 0; k < nb; k++)
      for (int j = 0; j < 4; j++) {
        e[k][j] = mom_ratio(e[k][j], a[k][j]) * 100.0;
        if constexpr (with_signal) e[k][j] *= kq;
      }
    // the signal line and the stores in a pass of their own: they wait on
    // the divisions
    for (int k = 0; k < nb; k++) {
      if constexpr (with_signal) dq.run(e[k], st.signal);
      block32_store<W>(out + i + 32 * k, e[k], k == nb - 1 ? mlast : 32);
    }
  };
  run_blocks<32, CHUNK32>(s, start, count, from, st, step, mom_chunks<W>(block));
  return 1;
}
}  // namespace

FERLUME_WIDTHS(calcTSI, (tsi_run<W, false>(chart, s, restart)))
FERLUME_WIDTHS(calcTSIsl, (tsi_run<W, true>(chart, s, restart)))

// ---- Trend Efficiency -----------------------------------------------------------------

namespace {
struct tef_state {
  int32_t index;
  double smoothed;
  double range;        // window sum of high - low
  regression_run reg;  // of the closes
};

// Windows of up to TEF_SHORT + 1 bars take the bars leaving them from the
// values made for the bars (a chunk's rows reach back over the window).
enum { TEF_SHORT = 124, TEF_ROW = (TEF_SHORT + 3) / 4 + 8 * CHUNK32 + 1 };

// n times the slope of the window's regression line of the closes against
// its summed ranges, smoothed over k (over one bar the smoothing is the
// value itself, taken as it is).  A block's window sums are running sums
// over it (sum32).
template <int W>
STUDY_INLINE inline int tef(chart_rec *chart, StudyDef *s, int restart) {
  int count = ferlume_bar_count(chart, s);
  tef_state st;
  int n = study_cap(s->period), k = study_param_int(s->p1);
  if (k < 1) k = 1;
  int start = study_start(s, restart, 0, count, n >= 1, 1, &st);
  if (start < 0) return 1;
  float *out = study_series(s, 0);
  double f = 2.0 / (k + 1);
  bool absolute = s->p2 != 0;
  const chart_bar *b = chart ? chart->bars : nullptr;
  const regression_sums rs(n);
  // n times the slope (regression_sums) as a percentage of the range: its
  // constant factors made one
  const double scale = n * rs.inv_den * 100;
  auto close = [b](int j) STUDY_INLINE { return (double)b[j].close; };
  auto step = [&](int i, tef_state &st) STUDY_INLINE {
    st.range += (double)b[i].high - b[i].low;
    rs.add(st.reg, close, i);
    if (i < n - 1) {
      out[i] = MISSING_VALUE;
      return;
    }
    double t = (st.reg.sxy - rs.mean_x * st.reg.sy) * scale;
    if (absolute) t = std::fabs(t);
    // bars without a range measure no efficiency
    double e = st.range != 0 ? t / st.range : 0;
    st.smoothed = i == n - 1 || k == 1 ? e : f * e + (1 - f) * st.smoothed;
    out[i] = i < n + k - 2 ? MISSING_VALUE : study_out(st.smoothed);
    st.range -= (double)b[i - n + 1].high - b[i - n + 1].low;
    rs.drop(st.reg, close, i);
  };
  const decay32<W> smooth(1 - f);
  auto blocks = [&](int i, int nb, int mlast, tef_state &st) STUDY_INLINE {
    const double shift = st.reg.shift, nd = n;
    block32<W> range[CHUNK32], sy[CHUNK32], sxy[CHUNK32];
    // A block's window sums from its bars' ranges and closes (less the
    // shift) and those of the bars leaving the windows, as the bars are
    // read: the sums after each bar less the value that leaves, then the
    // full window's.  The values that leave are added back from registers
    // rather than kept in the chunk's arrays.
    auto sums = [&](int q, const block32<W> &rg, const block32<W> &v, const block32<W> &orange,
                    const block32<W> &ov) STUDY_INLINE {
      block32<W> &r = range[q], &y = sy[q], &xy = sxy[q];
      for (int j = 0; j < 4; j++) {
        r[j] = rg[j] - orange[j];
        y[j] = v[j] - ov[j];
        xy[j] = nd * v[j];
      }
      sum32<W>(r, st.range);
      sum32<W>(y, st.reg.sy);
      for (int j = 0; j < 4; j++) {
        r[j] += orange[j];
        y[j] += ov[j];
        xy[j] -= y[j];
      }
    };
    if (n - 1 <= TEF_SHORT && mlast == 32) {
      // A bar's range and close less the shift made once: kept by the
      // bar's place in its row (bar x in row x & 3 at (x - base) / 4), so
      // that a row of the bars leaving the windows, n - 1 bars back, is
      // eight neighbouring values of one row.  The bars before the chunk
      // that leave its windows first.
      alignas(64) double rows[2][4][TEF_ROW];
      const int base = (i - n + 1) & ~3;
      for (int x = i - n + 1; x < i; x++) {
        rows[0][x & 3][(x - base) >> 2] = (double)b[x].high - b[x].low;
        rows[1][x & 3][(x - base) >> 2] = (double)b[x].close - shift;
      }
      for (int q = 0; q < nb; q++) {
        int at = i + 32 * q;
        study_prefetch_bars(b, at + 32 * CHUNK32, 32, count);
        for (int j = 0; j < 4; j++) {
          mom_lanes<W> h, l, c, rg, v;
          block32_hlc<W>(b, at, j, 32, h, l, c);
          rg = h - l;
          v = c - shift;
          memcpy(&rows[0][j][(at - base) >> 2], &rg, sizeof rg);
          memcpy(&rows[1][j][(at - base) >> 2], &v, sizeof v);
        }
      }
      for (int q = 0; q < nb; q++) {
        int at = i + 32 * q;
        block32<W> rg, v, orange, ov;
        for (int j = 0; j < 4; j++) {
          int o = at + j - n + 1, r = o & 3, g = (o - base) >> 2, gc = (at - base) >> 2;
          memcpy(&rg[j], &rows[0][j][gc], sizeof rg[j]);
          memcpy(&v[j], &rows[1][j][gc], sizeof v[j]);
          memcpy(&orange[j], &rows[0][r][g], sizeof orange[j]);
          memcpy(&ov[j], &rows[1][r][g], sizeof ov[j]);
        }
        sums(q, rg, v, orange, ov);
      }
    } else {
      for (int q = 0; q < nb; q++) {
        int at = i + 32 * q, m = q == nb - 1 ? mlast : 32;
        study_prefetch_bars(b, at + 32 * CHUNK32, 32, count);
        block32<W> rg, v, orange, ov;
        for (int j = 0; j < 4; j++) {
          mom_lanes<W> h, l, c, oh, ol, oc;
          block32_hlc<W>(b, at, j, m, h, l, c);
          block32_hlc<W>(b, at - n + 1, j, m, oh, ol, oc);
          rg[j] = h - l;
          v[j] = c - shift;
          orange[j] = oh - ol;
          ov[j] = oc - shift;
        }
        sums(q, rg, v, orange, ov);
      }
    }
    // the full window's sum of x y, then the values (in the place of the
    // sums of y, each read before its value is written)
    for (int q = 0; q < nb; q++) {
      sum32<W>(sxy[q], st.reg.sxy);
      block32<W> &e = sy[q];
      for (int j = 0; j < 4; j++) {
        mom_lanes<W> y = sy[q][j], xy = sxy[q][j] + y;
        mom_lanes<W> t = (xy - rs.mean_x * y) * scale;
        if (absolute) t = mom_abs(t);
        e[j] = mom_ratio(t, range[q][j]);
        if (k > 1) e[j] *= f;
      }
    }
    // the smoothing in a pass of its own: it waits on the divisions
    for (int q = 0; q < nb; q++) {
      if (k > 1)
        smooth.run(sy[q], st.smoothed);
      else
        st.smoothed = mom_last(sy[q][3]);
      block32_store<W>(out + i + 32 * q, sy[q], q == nb - 1 ? mlast : 32);
    }
  };
  run_blocks<32, CHUNK32>(s, start, count, (std::max(n, n + k - 2) + 31) & ~31, st, step,
                          mom_chunks<W>(blocks));
  return 1;
}
}  // namespace

FERLUME_WIDTHS(calcTEF, tef<W>(chart, s, restart))

// ---- Directional movement -------------------------------------------------------------

namespace {
// The smoothings kept divided by their weights (the moves and the range
// by 1 / n, the ADX by 1 / f): x = v + (1 - a) x, with no multiplication
// of the input.  The lines are ratios of the moves to the range, in which
// the weight cancels; the ADX is multiplied back as it is shown.
struct dmi_state {
  int32_t index;
  double plus_dm, minus_dm, tr;  // Wilder-smoothed
  double adx;                    // smoothed DX
};

enum { DMI_PLUS, DMI_MINUS, DMI_ADX };

// The line is chosen at compile time: each one smooths and divides only
// for itself.
template <int W, int which>
STUDY_INLINE inline int dmi(chart_rec *chart, StudyDef *s, int restart) {
  int count = ferlume_bar_count(chart, s);
  dmi_state st;
  int n = study_cap(s->period), f = which == DMI_ADX ? study_param_int(s->p1) : 1;
  int start = study_start(s, restart, 0, count, n >= 1 && f >= 1, 1, &st);
  if (start < 0) return 1;
  float *out = study_series(s, 0);
  double a = 1.0 / n, c = 1.0 / f, shown = 100 * c;  // the ADX's weight and percent
  int first = which == DMI_ADX ? f + n - 1 : n;
  // the groups start past the seeds (bar 1, and bar n for the ADX) and the
  // first value
  int from = (std::max(first, which == DMI_ADX ? n + 1 : 2) + 31) & ~31;
  const decay32<W> wilder(1 - a), smooth(1 - c);
  const chart_bar *b = chart ? chart->bars : nullptr;
  auto step = [&](int i, dmi_state &st) STUDY_INLINE {
    if (i == 0) {
      out[i] = MISSING_VALUE;
      return;
    }
    // the directional moves: the larger move counts if it is a rise, the
    // other is none (a move counts when it exceeds both the other and zero)
    double up = (double)b[i].high - b[i - 1].high, down = (double)b[i - 1].low - b[i].low;
    double pdm, mdm;
    mom_move(pdm, up, down);
    mom_move(mdm, down, up);
    double tr = ferlume_true_range(b, i);
    // the seeds are the first values themselves, divided by the weights
    if constexpr (which != DMI_MINUS) st.plus_dm = i == 1 ? pdm * n : pdm + (1 - a) * st.plus_dm;
    if constexpr (which != DMI_PLUS) st.minus_dm = i == 1 ? mdm * n : mdm + (1 - a) * st.minus_dm;
    st.tr = i == 1 ? tr * n : tr + (1 - a) * st.tr;
    double pdi = 0, mdi = 0, dx = 0;
    if (st.tr != 0) {
      if constexpr (which != DMI_MINUS) pdi = st.plus_dm / st.tr * 100;
      if constexpr (which != DMI_PLUS) mdi = st.minus_dm / st.tr * 100;
      if (which == DMI_ADX && pdi + mdi != 0) dx = std::fabs(pdi - mdi) / (pdi + mdi);
    }
    if (which == DMI_ADX && i >= n) st.adx = i == n ? dx * f : dx + (1 - c) * st.adx;
    double v = which == DMI_PLUS ? pdi : which == DMI_MINUS ? mdi : st.adx * shown;
    out[i] = i < first ? MISSING_VALUE : study_out(v);
  };
  auto block = [&](int i, int nb, int mlast, dmi_state &st) STUDY_INLINE {
    block32<W> tr[CHUNK32], pdm[CHUNK32], mdm[CHUNK32];
    for (int k = 0; k < nb; k++) {
      int at = i + 32 * k, m = k == nb - 1 ? mlast : 32;
      study_prefetch_bars(b, at + 32 * CHUNK32, 32, count);
      block32<W> h, l, cp;
      for (int j = 0; j < 4; j++) block32_hlc<W>(b, at, j, m, h[j], l[j], cp[j]);
      for (int j = 0; j < 4; j++) {
        // the bars before: the row before, or for the first row the last
        // row's lanes moved up with the bar before the block
        mom_lanes<W> hp = h[(j + 3) & 3], lp = l[(j + 3) & 3], cq = cp[(j + 3) & 3];
        if (j == 0) {
          mom_up<W, 1>(hp, hp, b[at - 1].high);
          mom_up<W, 1>(lp, lp, b[at - 1].low);
          mom_up<W, 1>(cq, cq, b[at - 1].close);
        }
        // the moves and the true range, as the bars' one by one: the ADX,
        // a ratio of the moves alone, has no use for the range
        mom_lanes<W> up = h[j] - hp, down = lp - l[j];
        for (int q = 0; q < mom_lanes<W>::N; q++) {
          if constexpr (which != DMI_ADX) range_true(tr[k][j].p[q], h[j].p[q], l[j].p[q], cq.p[q]);
          if constexpr (which != DMI_MINUS) mom_move(pdm[k][j].p[q], up.p[q], down.p[q]);
          if constexpr (which != DMI_PLUS) mom_move(mdm[k][j].p[q], down.p[q], up.p[q]);
        }
      }
    }
    // (the ADX's blocks leave the range's smoothing where it was: only the
    // bars before the blocks read it)
    for (int k = 0; k < nb; k++) {
      if constexpr (which != DMI_ADX) wilder.run(tr[k], st.tr);
      if constexpr (which != DMI_MINUS) wilder.run(pdm[k], st.plus_dm);
      if constexpr (which != DMI_PLUS) wilder.run(mdm[k], st.minus_dm);
    }
    for (int k = 0; k < nb; k++) {
      block32<W> &v = tr[k];
      for (int j = 0; j < 4; j++) {
        // the ADX: |+DI - -DI| / (+DI + -DI) with the common factor 100 /
        // tr taken out: one division instead of three, and no use for the
        // range.  No move exceeds its bar's true range (nor, the rounding
        // being monotonic, a smoothed move the smoothed range): a range of
        // 0 has moves of 0, whose sum's 0 / 0 is the value 0 of a bar
        // without range.
        if constexpr (which == DMI_ADX)
          v[j] = mom_ratio(mom_abs(pdm[k][j] - mdm[k][j]), pdm[k][j] + mdm[k][j]);
        else
          v[j] = mom_ratio(which == DMI_PLUS ? pdm[k][j] : mdm[k][j], tr[k][j]) * 100.0;
      }
    }
    // the ADX's smoothing and the stores in a pass of their own: they wait
    // on the divisions
    for (int k = 0; k < nb; k++) {
      if constexpr (which == DMI_ADX) {
        smooth.run(tr[k], st.adx);
        for (int j = 0; j < 4; j++) tr[k][j] *= shown;
      }
      block32_store<W>(out + i + 32 * k, tr[k], k == nb - 1 ? mlast : 32);
    }
  };
  run_blocks<32, CHUNK32>(s, start, count, from, st, step, mom_chunks<W>(block));
  return 1;
}

}  // namespace

FERLUME_WIDTHS(calcPlusDI, (dmi<W, DMI_PLUS>(chart, s, restart)))
FERLUME_WIDTHS(calcMinusDI, (dmi<W, DMI_MINUS>(chart, s, restart)))
FERLUME_WIDTHS(calcADX, (dmi<W, DMI_ADX>(chart, s, restart)))

// ---- Momentum ----------------------------------------------------------------------------

// Output 2 is the change over n bars; output 1 its moving average over k,
// which starts with its own warm-up at the first change.  An average over
// one value is the value itself: it is copied.
int calcMOM(chart_rec *chart, StudyDef *s, int restart) {
  int count = ferlume_bar_count(chart, s);
  study_state_base st;
  int n = study_cap(s->period);
  int start = study_start(s, restart, 0, count, n >= 1, 2, &st);
  if (start < 0) return 1;
  float *out = study_series(s, 0), *mom = study_series(s, 1);
  const chart_bar *b = chart ? chart->bars : nullptr;
  int k = study_param_int(s->p1), method = s->method;
  bool copy = k == 1 && method >= MA_SIMPLE && method <= MA_TRIANGULAR;
  auto body = [&](auto price) {
    int i = start;
    for (; i < count && i < n; i++) mom[i] = out[i] = MISSING_VALUE;
    for (; i < count; i++) {
      float v = study_out(price(i) - price(i - n));
      mom[i] = v;
      if (copy) out[i] = v;
    }
  };
  // a bar's field at its place known to the loop (with_price_type's
  // field at a place read at each call made a live update a fifth slower)
  const int pt = s->price_type;
  if (pt >= PRICE_OPEN && pt <= PRICE_CLOSE)
    with_field(pt, [&](auto q) { body(price_at<PRICE_OPEN + decltype(q)::value>{b, pt}); });
  else
    with_price_type(b, pt, body);
  study_finish(s, st, count);
  if (!copy) ferlume_average(out, mom, start, n, count, method, k);
  return 1;
}
