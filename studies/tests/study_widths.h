// Charts and checks for the tests that hold the kernels' compilations for
// wider registers against the portable one (study_widths_test.cpp, and
// Ferlume1's in studylib/tests/widths).
#pragma once

#include "studies/study_record.h"
#include "studies/tests/study_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

inline constexpr int kWidthsBarsPerDay = 40;

// A chart to compute on: bars 5 minutes apart, kWidthsBarsPerDay a day.
struct chart_shape {
  const char *what;
  int bars;
  bool flat;  // stretches of bars with one price and no volume
};

// Shorter than most warm-ups, a few groups of four with a cut-off one, a
// few of the kernels' blocks with a part block, and a chart of flat
// stretches (ranges of zero, windows without change or volume).
inline const chart_shape kShapes[] = {
    {"3 bars", 3, false},
    {"45 bars", 45, false},
    {"2600 bars", 2605, false},
    {"700 bars with flat stretches", 703, true},
};

inline void fill_shape(test_chart &c, const chart_shape &sh, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> step(-1.0f, 1.0f);
  std::uniform_int_distribution<int> vol(0, 5000);
  float price = 100;
  for (int i = 0; i < sh.bars; i++) {
    const int day = i / kWidthsBarsPerDay, slot = i % kWidthsBarsPerDay;
    const int time = (20000 + day) * 86400 + 34200 + slot * 300;
    if (sh.flat && (i / 50) % 3 == 1) {
      c.add(price, price, price, price, 0, time).extra = 0;
      continue;
    }
    float open = price;
    if (i % 17 != 5) price += step(rng);
    float hi = std::max(open, price) + (i % 13 == 0 ? 0 : std::fabs(step(rng)));
    float lo = std::min(open, price) - (i % 13 == 0 ? 0 : std::fabs(step(rng)));
    c.add(open, hi, lo, price, vol(rng), time).extra = vol(rng) - 2500;
  }
}

// The register cap for the scope, the process's own again after it.
struct register_cap {
  int was = study_register_cap();
  explicit register_cap(int bits) { study_set_register_cap(bits); }
  ~register_cap() { study_set_register_cap(was); }
};

// Slots whose floats differ in any bit, the first few reported.
inline int differences(const std::vector<float> &got, const std::vector<float> &want, int slots,
                const char *how) {
  int diffs = 0;
  for (size_t i = 0; i < want.size(); i++) {
    if (memcmp(&got[i], &want[i], sizeof(float)) == 0) continue;
    if (diffs++ < 3)
      ADD_FAILURE() << how << ": series " << i / slots << " slot " << i % slots << ": "
                    << got[i] << " != " << want[i] << " (portable)";
  }
  return diffs;
}

inline bool processor_has(int bits) {
  return bits == 256 ? study_cpu_has_256() : study_cpu_has_512();
}

// Every series of a study over the chart, computed from the first bar.
inline std::vector<float> widths_full(const StudyDef &t, StudyComputeFn fn, test_chart &c) {
  const int slots = (int)c.storage.size();
  test_study st(t, slots, fn);
  fn(c.chart(), st.s, 1);
  return std::vector<float>(st.s->outputs, st.s->outputs + (size_t)slots * study_output_count(&t));
}

// The same, the last bars coming one to three at a time, each first with
// another close: the kernels' runs from a saved state.
inline std::vector<float> widths_live(const StudyDef &t, StudyComputeFn fn,
                                      const test_chart &full) {
  const int slots = (int)full.storage.size(), bars = full.count();
  test_chart live(slots, 5);
  int n = bars > 40 ? bars - 40 : 1;
  for (int i = 0; i < n; i++) live.add(0, 0, 0, 0) = full.storage[i];
  test_study st(t, slots, fn);
  fn(live.chart(), st.s, 1);
  std::mt19937 rng(5);
  while (n < bars) {
    int step = std::min(1 + (int)(rng() % 3), bars - n);
    for (int k = 0; k < step; k++) live.add(0, 0, 0, 0) = full.storage[n + k];
    n += step;
    live.storage[n - 1].close += 0.25f;
    fn(live.chart(), st.s, 0);
    live.storage[n - 1].close = full.storage[n - 1].close;
    fn(live.chart(), st.s, 0);
  }
  return std::vector<float>(st.s->outputs, st.s->outputs + (size_t)slots * study_output_count(&t));
}

// The study over the chart with the registers capped at `bits` gives the
// portable compilation's values bit for bit, from the first bar and bar
// by bar (each against the same way in the portable compilation: a study
// whose moving average comes from the engine's float slots may differ
// from one way to the other, as study_incremental_test.cpp allows).
inline void expect_widths_agree(const StudyDef &t, StudyComputeFn fn, test_chart &c, int bits) {
  const int slots = (int)c.storage.size();
  std::vector<float> full, live;
  {
    register_cap cap(128);
    full = widths_full(t, fn, c);
    live = widths_live(t, fn, c);
  }
  register_cap cap(bits);
  EXPECT_EQ(differences(widths_full(t, fn, c), full, slots, "from the first bar"), 0);
  EXPECT_EQ(differences(widths_live(t, fn, c), live, slots, "bar by bar"), 0);
}
