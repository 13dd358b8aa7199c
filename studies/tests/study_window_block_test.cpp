// VHF and the variable average take a window's extremes and summed changes
// a block of bars at a time, the extremes as spans doubled first in
// registers and then in passes over the block, as many of each as the
// window's length asks: every length from one bar to the longest the
// blocks take must give the formula's values, over blocks that begin and
// end anywhere in a window.
#include "studies/study_types.h"
#include "studies/tests/study_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// hi - lo over the n prices ending at i against the n changes summed over
// them, NaN where the window never moved; the variable average's value
// from it (the formula bar by bar in doubles).
struct window_ref {
  std::vector<double> ratio, average;
  window_ref(const std::vector<double> &x, int n, double mult)
      : ratio(x.size(), NAN), average(x.size(), NAN) {
    double s = x[0];
    for (size_t i = 1; i < x.size(); i++) {
      double a = 2.0 / (n + 1);
      if ((int)i >= n) {
        double hi = x[i], lo = x[i], moves = 0;
        for (int k = 0; k < n; k++) {
          hi = std::max(hi, x[i - k]);
          lo = std::min(lo, x[i - k]);
          moves += std::fabs(x[i - k] - x[i - k - 1]);
        }
        if (moves > 0) ratio[i] = (hi - lo) / moves;
        if (ratio[i] > 0) a *= ratio[i];
      }
      s = a * x[i] + (1 - a) * s;
      if ((int)i >= n) average[i] = s * mult;
    }
  }
};

}  // namespace

// Window lengths on each side of every doubling kept in registers (one to
// 32 bars) and of the longest window the blocks take (256), over a chart
// of calm, lively and flat stretches: each value within one unit in the
// last place of its float of the formula's, plus 1e-12 of the level of
// the values it is made from (1 for a ratio, the prices for the average;
// the running sums are taken four bars at a time, in another order), and
// missing exactly where the formula has none.
TEST(StudyWindowBlocks, EveryWindowLengthGivesTheFormula) {
  const int count = 3000;
  test_chart c(count);
  const long_walk w = fill_long_walk(c, count, 23, 700, {0.5f, 40, 0});
  const std::vector<double> &close = w.close, &high = w.high;
  struct row {
    int type, series;
    double level;
  };
  const row rows[] = {{STUDY_VHF, 0, 1}, {STUDY_VMA, 1, 1}, {STUDY_VMA, 0, 4000}};
  for (int n : {1, 2, 3, 4, 5, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 255, 256}) {
    for (int pt : {PRICE_CLOSE, PRICE_HIGH}) {
      window_ref ref(pt == PRICE_CLOSE ? close : high, n, 1);
      for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << std::hex << r.type << std::dec << " series "
                                        << r.series << " period " << n << " price " << pt);
        StudyDef t = study_template(r.type, n, pt, 0, 0, 1);
        StudyComputeFn fn = study_compute_for_type(r.type);
        test_study ts(t, count, fn);
        fn(c.chart(), ts.s, 1);
        const std::vector<double> &want =
            r.type == STUDY_VMA && r.series == 0 ? ref.average : ref.ratio;
        for (int i = 0; i < count; i++) {
          float got = ts.at(i, r.series);
          if (std::isnan(want[i])) {
            ASSERT_TRUE(study_is_missing(got)) << "slot " << i << ": " << got;
            continue;
          }
          float f = (float)want[i];
          double ulp = std::nextafter(std::fabs(f), INFINITY) - std::fabs(f);
          ASSERT_LE(std::fabs(got - want[i]), ulp + r.level * 1e-12)
              << "slot " << i << ": " << got << " vs " << want[i];
        }
      }
    }
  }
}

// A chart's values stay as they were when bars follow it.  The blocks end
// wherever the chart does: the one before the group with the last bar
// may be short (under sixteen bars) or end four bars past a multiple of
// eight, after one or two whole blocks, and each block's average goes on
// from the value the block before it left.  Every value over the shorter
// chart must be the longer chart's, bit for bit.
TEST(StudyWindowBlocks, ValuesStayAsBarsFollow) {
  const int count = 1300;
  test_chart c(count);
  fill_long_walk(c, count, 29, 300, {0.5f, 20});
  // a window of 50 starts its blocks at bar 52, of 9 at bar 12: the block
  // before the last group 4, 12, 20 or 28 bars past one or two whole ones
  const struct {
    int n;
    std::vector<int> lengths;
  } windows[] = {{50, {569, 577, 585, 596, 1081, 1089, 1097}},
                 {9, {529, 537, 545, 556, 1041, 1049, 1057}}};
  for (int type : {STUDY_VMA, STUDY_VHF})
    for (const auto &w : windows) {
      StudyDef t = study_template(type, w.n, PRICE_CLOSE, 0, 0, 1);
      StudyComputeFn fn = study_compute_for_type(type);
      test_study whole(t, count, fn);
      fn(c.chart(), whole.s, 1);
      for (int len : w.lengths) {
        SCOPED_TRACE(testing::Message() << "type " << std::hex << type << std::dec << " period "
                                        << w.n << " bars " << len);
        c.rec.header.bar_count = len;
        test_study part(t, count, fn);
        fn(c.chart(), part.s, 1);
        c.rec.header.bar_count = count;
        for (int k = 0; k < study_output_count(&t); k++)
          for (int i = 0; i < len; i++) {
            float a = part.at(i, k), b = whole.at(i, k);
            ASSERT_EQ(memcmp(&a, &b, sizeof a), 0)
                << "series " << k << " slot " << i << ": " << a << " vs " << b;
          }
      }
    }
}
