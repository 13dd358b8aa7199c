// The numeric core that study libraries reach through the callback table:
// bar values by price code, moving averages over float series, regression.
#include "platform/locks.h"
#include "data/tests/status_capture.h"
#include "studies/tests/study_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

// bar_price_value gets only &b, and the true-range results (3.5 here, 5.5 once bars[0].close is 6)
// show that it reads the previous close from the bar just before b in memory. That is why b is
// bars[1] and not a lone bar. Among the other codes, 5 gives (4 + 0.5) / 2 = 2.25 and 7 gives (4 +
// 0.5 + 2 + 2) / 4.
TEST(StudyCore, BarValueByPriceCode) {
  chart_bar bars[2] = {};
  bars[0].close = 3;
  chart_bar &b = bars[1];
  b.open = 1;
  b.high = 4;
  b.low = 0.5f;
  b.close = 2;
  b.volume = 10;
  b.extra = 30;
  const struct {
    int code;
    double want;
  } cases[] = {
      {1, 1},       {2, 4},       {3, 0.5}, {4, 2},   {5, 2.25}, {6, 6.5 / 3},
      {7, 8.5 / 4}, {8, 6.5 / 3},                                 // no price in the extra word
      {9, 10},      {10, 30},     {11, 3},  {12, 30}, {14, 3.5},  // high - low beats high - 3 and 3
                                                                  // - low
      {13, 0},      {15, 0},      {0, 0},   {99, 0},
  };
  for (auto &c : cases) EXPECT_DOUBLE_EQ(bar_price_value(&b, c.code), c.want) << "code " << c.code;

  bars[0].close = 6;  // gap down: previous close - low is the largest
  EXPECT_DOUBLE_EQ(bar_price_value(&b, PRICE_TRUE_RANGE), 5.5);

  b.volume = 0;  // no volume: no ratio
  EXPECT_EQ(bar_price_value(&b, PRICE_OI_PER_VOLUME), 0);
}

// With the flag bit set and vwap between low and high, the vwap itself comes back. At 4.5, above
// the high of 4, or with the flag cleared, the result is 3, which is (high + low + close) / 3 = (4
// + 1 + 4) / 3.
TEST(StudyCore, VolumeWeightedPriceOnlyInsideTheBar) {
  chart_bar b = {};
  b.high = 4;
  b.low = 1;
  b.close = 4;
  b.flags = 0x1000000;
  b.vwap = 2.5f;
  EXPECT_DOUBLE_EQ(bar_price_value(&b, PRICE_VWAP), 2.5);
  b.vwap = 4.5f;
  EXPECT_DOUBLE_EQ(bar_price_value(&b, PRICE_VWAP), 3);
  b.vwap = 2.5f;
  b.flags = 0;
  EXPECT_DOUBLE_EQ(bar_price_value(&b, PRICE_VWAP), 3);
}

TEST(StudyCore, SourceValue) {
  test_chart c(8);
  c.add(5, 7, 4, 6);
  for (int i = 1; i < 6; i++) c.add(6, 9, 8, 8.5f);
  StudyDef t = study_template(STUDY_SMA, 2, 4, 0, 0, 1);
  test_study ts(t, 8, compute_moving_average);
  // A third argument of 1 computes from the first bar, so the SMA outputs exist before PRICE_STUDY
  // reads them.
  compute_moving_average(c.chart(), ts.s, 1);
  kv_lock guard(g_chart_lock);
  // The first bar has no previous close, so its true range is just high - low, 7 - 4 = 3.
  EXPECT_DOUBLE_EQ(study_source_value(c.chart(), ts.s, 0, PRICE_TRUE_RANGE), 3);
  // The high - low of 9 - 8 = 1 beats 9 - 8.5 and 8.5 - 8, taken against the previous close.
  EXPECT_DOUBLE_EQ(study_source_value(c.chart(), ts.s, 5, PRICE_TRUE_RANGE), 1);
  EXPECT_DOUBLE_EQ(study_source_value(c.chart(), ts.s, 1, PRICE_TRUE_RANGE),
                   3);  // 9 - previous close 6
  EXPECT_DOUBLE_EQ(study_source_value(c.chart(), ts.s, 3, PRICE_STUDY), 8.5);
  // With period 2, slot 0 has no average yet, so the study source reads as missing.
  EXPECT_TRUE(study_is_missing(study_source_value(c.chart(), ts.s, 0, PRICE_STUDY)));
  EXPECT_DOUBLE_EQ(study_source_value(c.chart(), ts.s, 2, PRICE_HIGH), 9);
}

TEST(StudyCore, MovingAverageOfASeries) {
  const float in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  float out[8];
  const struct {
    int method, period, start;
    float want[8];
  } cases[] = {
      {MA_SIMPLE, 3, 2, {0, 0, 2, 3, 4, 5, 6, 7}},
      {MA_SIMPLE, 3, 5, {0, 0, 0, 0, 0, 5, 6, 7}},  // later start: window sums built from before it
      {MA_WEIGHTED, 3, 2, {0, 0, 14 / 6.f, 20 / 6.f, 26 / 6.f, 32 / 6.f, 38 / 6.f, 44 / 6.f}},
      {MA_TRIANGULAR, 4, 4, {0, 0, 0, 0, 3, 4, 5, 6}},
      {MA_EXPONENTIAL, 3, 3, {0, 0, 2.25f, 3.125f, 4.0625f, 5.03125f, 6.015625f, 7.0078125f}},
  };
  for (auto &c : cases) {
    for (float &o : out) o = 0;
    // The exponential case starts at in[0] with weight 2 / (3 + 1) = 0.5, giving 1, 1.5, 2.25,
    // 3.125, whatever start is. Its first period - 1 slots are set missing, which is why the check
    // below splits by method.
    EXPECT_EQ(study_moving_average(out, in, c.start, 0, 8, c.method, c.period), 1);
    for (int i = 0; i < 8; i++) {
      if (c.method == MA_EXPONENTIAL && i < c.period - 1)
        EXPECT_TRUE(study_is_missing(out[i])) << i;
      else if (c.method != MA_EXPONENTIAL && i < c.start)
        EXPECT_EQ(out[i], 0) << "method " << c.method << " slot " << i << " written before start";
      else
        EXPECT_FLOAT_EQ(out[i], c.want[i]) << "method " << c.method << " slot " << i;
    }
  }
}

TEST(StudyCore, MovingAverageSkipsLeadingMissingInputs) {
  const float in[6] = {MISSING_VALUE, MISSING_VALUE, 2, 4, 6, 8};
  float out[6] = {};
  // The fourth argument, 2, marks the first valid input. The average is seeded with in[2] = 2, and
  // out stays missing through slot 3.
  EXPECT_EQ(study_moving_average(out, in, 0, 2, 6, MA_EXPONENTIAL, 3), 1);
  EXPECT_TRUE(study_is_missing(out[0]));
  EXPECT_TRUE(study_is_missing(out[1]));
  EXPECT_TRUE(study_is_missing(out[2]));
  EXPECT_TRUE(study_is_missing(out[3]));
  EXPECT_FLOAT_EQ(out[4], 4.5f);  // 2, then 3, then 4.5
  EXPECT_FLOAT_EQ(out[5], 6.25f);
}

// Window averages started right after the missing lead-in (as a library
// smoothing its own first values does) stay exact further on: the missing
// values never pass through the running sums.
TEST(StudyCore, WindowAveragesStartAtTheFirstValidInput) {
  float in[40];
  // The first three inputs are missing, and the rest cycle through 100..106, so the window sums
  // keep changing.
  for (int i = 0; i < 40; i++) in[i] = i < 3 ? MISSING_VALUE : 100.0f + (i % 7);
  for (int method : {MA_SIMPLE, MA_WEIGHTED, MA_TRIANGULAR}) {
    SCOPED_TRACE(method);
    float whole[40], tail[40];
    EXPECT_EQ(study_moving_average(whole, in + 3, 0, 0, 37, method, 4), 1);
    // Start and first valid input are both 3 over all 40 slots, so tail[i] must equal whole[i -
    // 3], which was computed on the array shifted past the missing inputs.
    EXPECT_EQ(study_moving_average(tail, in, 3, 3, 40, method, 4), 1);
    for (int i = 3; i < 40; i++) {
      if (study_is_missing(whole[i - 3]))
        EXPECT_TRUE(study_is_missing(tail[i])) << i;
      else
        EXPECT_FLOAT_EQ(tail[i], whole[i - 3]) << i;
    }
  }
}

TEST(StudyCore, MovingAverageRefusesAnUnknownMethod) {
  StatusCapture cap;
  float in[4] = {1, 2, 3, 4}, out[4] = {7, 7, 7, 7};
  // A method of 4 is refused: the call returns 0 and reports it as a status message.
  EXPECT_EQ(study_moving_average(out, in, 0, 0, 4, 4, 2), 0);
  EXPECT_TRUE(cap.saw("Bad average method"));
  EXPECT_EQ(study_moving_average(out, in, 0, 0, 0, MA_SIMPLE, 2), 1);
  EXPECT_EQ(out[0], 7);  // count 0 writes nothing
}

TEST(StudyCore, RegressionLineAndChannel) {
  test_chart c(8);
  // closes on 2x + 1 for x = 1..5, each bar 1 above and 0.5 below its close
  for (int x = 1; x <= 5; x++) c.add(0, 2.f * x + 2, 2.f * x + 0.5f, 2.f * x + 1);
  double slope = 0;
  kv_lock guard(g_chart_lock);
  // The range is bars 0 to 4, both included. The intercept of 1 with slope 2 fits closes 3..11
  // only if x counts from 1 at the first bar of the range.
  double a = study_linear_regression(c.chart(), 0, 4, PRICE_CLOSE, &slope);
  EXPECT_NEAR(slope, 2, 1e-12);
  EXPECT_NEAR(a, 1, 1e-12);
  double mx = 0, rms = 0;
  a = study_regression_channel(c.chart(), 0, 4, PRICE_CLOSE, &slope, &mx, &rms);
  EXPECT_NEAR(a, 1, 1e-12);
  EXPECT_NEAR(mx, 1, 1e-12);
  EXPECT_NEAR(rms, 1, 1e-12);
  // one bar has no slope; the line runs flat through its price
  a = study_linear_regression(c.chart(), 2, 2, PRICE_CLOSE, &slope);
  EXPECT_EQ(slope, 0);
  EXPECT_DOUBLE_EQ(a, 7);
}

// Each slot of g_study_callbacks must point to its matching routine, since study libraries reach
// the core only through this table.
TEST(StudyCore, CallbackTableOrder) {
  EXPECT_EQ(g_study_callbacks.bar_price_value, &bar_price_value);
  EXPECT_EQ(g_study_callbacks.study_source_value, &study_source_value);
  EXPECT_EQ(g_study_callbacks.study_moving_average, &study_moving_average);
  EXPECT_EQ(g_study_callbacks.study_linear_regression, &study_linear_regression);
  EXPECT_EQ(g_study_callbacks.study_regression_channel, &study_regression_channel);
  EXPECT_EQ(g_study_callbacks.find_or_create_study, &find_or_create_study);
}
