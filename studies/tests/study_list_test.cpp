// A chart's study list: create, find equal, find-or-create by type with its
// names and refusals, delete, copy and transfer, recompute with attached
// orders, pane counting, growth of the series.
#include "data/chart_flags.h"
#include "data/tests/status_capture.h"
#include "studies/tests/study_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns a simple-average template over closes with the given period. Two templates built from
// different periods are not equal, and the list tests below rely on that to append a second study.
StudyDef sma(int period) {
  return study_template(STUDY_SMA, period, PRICE_CLOSE, 0, 0, 1);
}

// Follows the next links from the chart's list head and counts the records. An empty list gives 0.
int list_length(const chart_rec *c) {
  int n = 0;
  for (StudyDef *s = c->studies; s; s = s->next) n++;
  return n;
}

}  // namespace

TEST(StudyList, CreateComputesAndAppends) {
  // The chart has 20 slots. create_study sizes every series to the slot count, not to the bar
  // count.
  test_chart c(20);
  for (int i = 0; i < 5; i++) c.add_close((float)i);
  StudyDef t = sma(2);
  StudyDef *s = create_study(c.chart(), &t);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(c.rec.studies, s);
  EXPECT_EQ(s->output_len, 20);  // 5 bars and 15 spare slots
  // The series sits right after the record, in the same allocation as the record.
  EXPECT_EQ(s->outputs, reinterpret_cast<float *>(s + 1));
  EXPECT_EQ(s->compute, &compute_moving_average);
  EXPECT_TRUE(study_is_missing(s->outputs[0]));
  // Bar 0 has no second close, so it is missing. Bar 4 averages closes 3 and 4, giving (3 + 4) / 2
  // = 3.5.
  EXPECT_FLOAT_EQ(s->outputs[4], 3.5f);
  for (int i = 5; i < 20; i++) EXPECT_TRUE(study_is_missing(s->outputs[i])) << i;

  // equal: refused silently, list unchanged; another period: appended
  StatusCapture cap;
  // Creating a study equal to one already on the chart returns nullptr and leaves the list as it
  // was.
  EXPECT_EQ(create_study(c.chart(), &t), nullptr);
  EXPECT_TRUE(cap.take().empty());
  StudyDef t3 = sma(3);
  StudyDef *s3 = create_study(c.chart(), &t3);
  ASSERT_NE(s3, nullptr);
  EXPECT_EQ(s->next, s3);
  // Each appended study takes the next id after the last one.
  EXPECT_EQ(s3->id, s->id + 1);
  EXPECT_EQ(list_length(c.chart()), 2);
}

TEST(StudyList, EmptyChartGivesSpareSlotsOfMissingValues) {
  test_chart c(6);
  // This stochastic template has two series. Both are checked, even though no bar was ever added.
  StudyDef t = study_template(STUDY_STOCH_D, 5, 4, 0, 1, 3);
  StudyDef *s = create_study(c.chart(), &t);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->output_len, 6);
  for (int k = 0; k < 2; k++)
    for (int i = 0; i < 6; i++) EXPECT_TRUE(study_is_missing(study_series(s, k)[i]));
}

// A layout read back may carry any output count: a built-in type keeps the
// series its computation writes.
TEST(StudyList, BuiltInTypesKeepTheirSeriesCount) {
  test_chart c(20);
  for (int i = 0; i < 12; i++) c.add(10.f + i, 12.f + i, 9.f + i, 11.f + i, 100 + i);
  const int types[] = {STUDY_STOCH_D, STUDY_VMA, STUDY_REL_VOLUME, STUDY_SMA};
  for (int type : types) {
    StudyDef t = study_template(type, 3, 4, 0, 1, 3);
    // Forces a count of 1, as a stored layout might carry. create_study puts back 2 for the first
    // three types and keeps 1 for the simple average.
    t.output_count = 1;
    StudyDef *s = create_study(c.chart(), &t);
    ASSERT_NE(s, nullptr) << std::hex << type;
    EXPECT_EQ(study_output_count(s), type == STUDY_SMA ? 1 : 2) << std::hex << type;
  }
  // Growing and then recomputing runs over the series counts that the records now hold.
  ASSERT_EQ(resize_chart_studies(c.chart(), 24), 1);
  recalc_studies(c.chart(), 1);
}

TEST(StudyList, DailyLinesAreOnePerChart) {
  test_chart c(4);
  // The second template differs in every parameter.
  StudyDef a = study_template(STUDY_PIVOT), b = study_template(STUDY_PIVOT, 9, 2, 1, 5);
  ASSERT_NE(create_study(c.chart(), &a), nullptr);
  // Pivot lines are refused by type alone, so a second one never joins the list.
  EXPECT_EQ(create_study(c.chart(), &b), nullptr);
  // Asking by type returns the pivot that already stands rather than a new one.
  EXPECT_EQ(find_or_create_study(c.chart(), STUDY_PIVOT), c.rec.studies);
  // a template marked unique is never equal
  StudyDef u = sma(4);
  u.state = STUDY_STATE_UNIQUE;
  ASSERT_NE(create_study(c.chart(), &u), nullptr);
  // Creating twice from the same unique template appends two records.
  ASSERT_NE(create_study(c.chart(), &u), nullptr);
}

TEST(StudyList, RefusalsAreReported) {
  test_chart c(4);
  StatusCapture cap;
  // A null chart with a null template is refused and reported, not dereferenced.
  EXPECT_EQ(create_study(nullptr, nullptr), nullptr);
  EXPECT_TRUE(cap.saw("null ptr argument"));
  // No compute function is known for this type, so create_study refuses it.
  StudyDef t = study_template(0x4711);
  EXPECT_EQ(create_study(c.chart(), &t), nullptr);
  EXPECT_TRUE(cap.saw("No calculate function for study"));
  // A band of period 1 is refused, because a standard deviation needs at least two prices.
  EXPECT_EQ(find_or_create_study(c.chart(), STUDY_BB_UPPER, 1, 4, 2.0), nullptr);
  EXPECT_TRUE(cap.saw("can't compute std. deviation for period < 2"));
  // find_or_create_study does not offer these two types. Both are refused with the same message.
  EXPECT_EQ(find_or_create_study(c.chart(), STUDY_AVG_VOLUME, 20), nullptr);
  EXPECT_EQ(find_or_create_study(c.chart(), STUDY_PREV_CLOSE), nullptr);
  EXPECT_TRUE(cap.saw("Unknown study type"));
  // No binder is installed, so no library study can be found for this name.
  EXPECT_EQ(
      find_or_create_study(c.chart(), STUDY_LIBRARY, "ferlume1", 2, 14, 0, 0, 0.0, 0.0, 0.0, 0.0),
      nullptr);
  EXPECT_TRUE(cap.saw("Unknown external study"));
  // None of the refusals left a record on the chart.
  EXPECT_EQ(c.rec.studies, nullptr);
}

TEST(StudyList, FindOrCreateNamesAndFields) {
  test_chart c(40);
  for (int i = 0; i < 30; i++) c.add_close(10.f + (i % 7));
  // The arguments after the type differ from type to type. Each row pairs a record with the name
  // it must carry.
  const struct {
    StudyDef *s;
    const char *name;
  } cases[] = {
      {find_or_create_study(c.chart(), STUDY_SMA, 20, 4, 1.0), "_Simple MA(20)"},
      {find_or_create_study(c.chart(), STUDY_EMA, 9, 4, 1.0), "_Exponental MA(9)"},
      {find_or_create_study(c.chart(), STUDY_TMA, 9, 4, 1.0), "_Triangular MA(9)"},
      {find_or_create_study(c.chart(), STUDY_STDDEV, 20, 4, 1.0), "_StdDev(20)"},
      {find_or_create_study(c.chart(), STUDY_BB_UPPER, 20, 4, 2.0), "Upper Bollinger Band(20,2.0)"},
      {find_or_create_study(c.chart(), STUDY_BB_MID, 20, 4, 0.0), "Bollinger Band Midline(20)"},
      {find_or_create_study(c.chart(), STUDY_BB_LOWER, 20, 4, -2.0),
       "Lower Bollinger Band(20,-2.0)"},
      {find_or_create_study(c.chart(), STUDY_BB_PERCENT, 20, 4, 2.0, 3),
       "Bollinger Band %B(20,2.0,3)"},
      {find_or_create_study(c.chart(), STUDY_BB_WIDTH, 20, 4, 2.0), "Bollinger Band Width(20,2.0)"},
      {find_or_create_study(c.chart(), STUDY_MACD, 12, 26.0, 4), "_MACD(12,26)"},
      {find_or_create_study(c.chart(), STUDY_MACD_SIGNAL, 12, 26.0, 4, 9.0), "_MACDSL(12,26,9)"},
      {find_or_create_study(c.chart(), STUDY_TRADE_SIGNALS), "_Trade signals"},
      {find_or_create_study(c.chart(), STUDY_ORDER_PRICE), "_Order Price"},
      {find_or_create_study(c.chart(), STUDY_EQUITY), "_Equity"},
  };
  for (auto &cs : cases) {
    ASSERT_NE(cs.s, nullptr) << cs.name;
    EXPECT_STREQ(cs.s->name, cs.name);
    // Trade signals get yellow and equity gets green. Every other type here gets grey.
    EXPECT_EQ(cs.s->color, cs.s->type == STUDY_TRADE_SIGNALS ? 0xFFFF00u
                           : cs.s->type == STUDY_EQUITY      ? 0x00FF00u
                                                             : 0x808080u);
  }
  StudyDef *lower = cases[6].s;
  // Comparing 3 bytes checks the terminator too, so the abbreviation is exactly "BB".
  EXPECT_EQ(memcmp(lower->abbrev, "BB", 3), 0);
  // For the lower band, p1 holds 1.0 and p2 holds the multiplier passed in, -2.0.
  EXPECT_EQ(lower->p1, 1.0);
  EXPECT_EQ(lower->p2, -2.0);
  // The %B call's last argument, 3, lands in p1.
  EXPECT_EQ(cases[7].s->p1, 3.0);
  // The signal line keeps the slow period 26 in p2 and the signal period 9 in p3.
  EXPECT_EQ(cases[10].s->p2, 26.0);
  EXPECT_EQ(cases[10].s->p3, 9.0);
  // Trade signals go to pane group 4 and equity to group 32.
  EXPECT_EQ(cases[11].s->pane_group, 4u);
  EXPECT_EQ(cases[13].s->pane_group, 32u);

  // the same arguments give the same record
  EXPECT_EQ(find_or_create_study(c.chart(), STUDY_SMA, 20, 4, 1.0), cases[0].s);
  EXPECT_EQ(find_or_create_study(c.chart(), STUDY_MACD, 12, 26.0, 4), cases[9].s);
  // For STOCH_D the arguments run period 5, 1.0, p2 3.0, method 1, price_type 4. The checks below
  // confirm where each one lands.
  StudyDef *k = find_or_create_study(c.chart(), STUDY_STOCH_D, 5, 1.0, 3.0, 1, 4);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->period, 5);
  EXPECT_EQ(k->p2, 3.0);
  EXPECT_EQ(k->method, 1);
  EXPECT_EQ(k->price_type, 4);
}

TEST(StudyList, HiddenStudiesCountNoPane) {
  test_chart c(8);
  // The hidden bit ORed into the type is stripped from the record's type and shows up as a state
  // bit instead.
  StudyDef *hidden = find_or_create_study(c.chart(), STUDY_CREATE_HIDDEN | STUDY_SMA, 3, 4, 1.0);
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(hidden->type, STUDY_SMA);
  EXPECT_TRUE(hidden->state & STUDY_STATE_HIDDEN);
  // The hidden study is placed in group 1, which is inside the mask below. It still adds no pane.
  hidden->pane_group = 1;
  EXPECT_EQ(count_study_panes(c.chart(), 0x3F), 2);  // price and volume panes only
  StudyDef *rsi = find_or_create_study(c.chart(), STUDY_RSI, 14, 4);
  StudyDef *k = find_or_create_study(c.chart(), STUDY_STOCH_K, 10, 1.0, 4);
  StudyDef *macd = find_or_create_study(c.chart(), STUDY_MACD, 12, 26.0, 4);
  rsi->pane_group = k->pane_group = 8;  // slot 3, shared
  macd->pane_group = 4;                 // slot 2
  // RSI and K share group 8, so that group counts as one pane.
  EXPECT_EQ(count_study_panes(c.chart(), 8), 1);
  // MACD's group 4 adds a second pane.
  EXPECT_EQ(count_study_panes(c.chart(), 4 | 8), 2);
  // Bit 1 adds one more pane even though its only study is hidden, giving 3.
  EXPECT_EQ(count_study_panes(c.chart(), 1 | 4 | 8), 3);
  // No study sits in group 16, so the count is 0.
  EXPECT_EQ(count_study_panes(c.chart(), 16), 0);
}

TEST(StudyList, DeleteUnlinks) {
  test_chart c(8);
  StudyDef *a = find_or_create_study(c.chart(), STUDY_SMA, 3, 4, 1.0);
  StudyDef *b = find_or_create_study(c.chart(), STUDY_SMA, 4, 4, 1.0);
  StudyDef *d = find_or_create_study(c.chart(), STUDY_SMA, 5, 4, 1.0);
  // Deleting the middle record links its neighbours: a now points at d.
  EXPECT_EQ(delete_study(c.chart(), b), 1);
  EXPECT_EQ(a->next, d);
  StudyDef stray = sma(9);
  // A record that is not in the list is refused with 0, and the list keeps its two studies.
  EXPECT_EQ(delete_study(c.chart(), &stray), 0);
  EXPECT_EQ(list_length(c.chart()), 2);
}

// An equal study already on the destination counts as copied: the studies
// after it still arrive.
TEST(StudyList, CopyGoesOnPastEqualStudies) {
  // Both charts get the same ten closes, so the copied studies compute over equal bars.
  test_chart src(16), dst(16);
  for (int i = 0; i < 10; i++) {
    src.add_close((float)i);
    dst.add_close((float)i);
  }
  find_or_create_study(src.chart(), STUDY_SMA, 3, 4, 1.0);
  find_or_create_study(src.chart(), STUDY_RSI, 4, 4);
  find_or_create_study(src.chart(), STUDY_MACD, 2, 5.0, 4);
  find_or_create_study(dst.chart(), STUDY_SMA, 3, 4, 1.0);
  // The SMA already on dst counts as copied rather than failing the copy.
  EXPECT_EQ(copy_studies(dst.chart(), src.chart()), 1);
  ASSERT_EQ(list_length(dst.chart()), 3);
  // RSI and MACD follow the existing SMA in their source order.
  EXPECT_EQ(dst.rec.studies->next->type, STUDY_RSI);
  EXPECT_EQ(dst.rec.studies->next->next->type, STUDY_MACD);
  // Copying a chart onto itself still reports success.
  EXPECT_EQ(copy_studies(dst.chart(), dst.chart()), 1);
  // A null destination gives 0.
  EXPECT_EQ(copy_studies(nullptr, src.chart()), 0);
}

TEST(StudyList, TransferReleasesTheOldChart) {
  chart_rec *old_chart = alloc_chart_rec();
  ASSERT_NE(old_chart, nullptr);
  // The old chart has an owner and two studies but no bars.
  old_chart->owner_window = 77;
  ASSERT_NE(find_or_create_study(old_chart, STUDY_EMA, 5, 4, 1.0), nullptr);
  ASSERT_NE(find_or_create_study(old_chart, STUDY_CCI, 5, 6), nullptr);
  test_chart fresh(16);
  for (int i = 0; i < 8; i++) fresh.add_close((float)i);
  EXPECT_EQ(transfer_studies(fresh.chart(), old_chart), 1);  // old chart freed (sanitizers watch)
  ASSERT_EQ(list_length(fresh.chart()), 2);
  // computed again over the new chart's bars and slots
  test_chart ref(16);
  for (int i = 0; i < 8; i++) ref.add_close((float)i);
  StudyDef *want = find_or_create_study(ref.chart(), STUDY_EMA, 5, 4, 1.0);
  // The moved EMA is sized to the fresh chart's 16 slots.
  EXPECT_EQ(fresh.rec.studies->output_len, 16);
  // Bar 7 matches an EMA created directly on equal bars, so the value was computed over the new
  // chart rather than carried over.
  EXPECT_EQ(fresh.rec.studies->outputs[7], want->outputs[7]);
  EXPECT_FALSE(study_is_missing(fresh.rec.studies->outputs[7]));
}

TEST(StudyList, TransferKeepsTheOldChartWhenACopyFails) {
  test_chart old_chart(8), fresh(8);
  old_chart.rec.owner_window = 5;
  StudyDef t =
      study_template(0x18);  // its values come from outside: no function, nothing to create
  // This type is created even though it has no function.
  StudyDef *ext = create_study(old_chart.chart(), &t);
  ASSERT_NE(ext, nullptr);
  StudyDef bad = study_template(0x4711);
  bad.next = nullptr;
  // Appends by hand a second record whose type has no compute function, so copying it must fail.
  ext->next = (StudyDef *)calloc(1, sizeof(StudyDef));  // a record no table knows
  *ext->next = bad;
  // The transfer returns 0 and the old chart is not released. Instead it ends with these flag bits
  // set and its owner cleared.
  EXPECT_EQ(transfer_studies(fresh.chart(), old_chart.chart()), 0);
  EXPECT_EQ(old_chart.rec.header.flags & 0x6000u, 0x6000u);
  EXPECT_EQ(old_chart.rec.owner_window, 0u);
  // The first study had already arrived before the failure.
  EXPECT_EQ(list_length(fresh.chart()), 1);
}

namespace {
int g_reprice_calls;
int g_reprice_result;
// Counts every call it gets. It reports g_reprice_result only for the record attached to order 7,
// and 0 for any other.
int fake_reprice(chart_rec *, StudyDef *s) {
  g_reprice_calls++;
  return s->attached_order == 7 ? g_reprice_result : 0;
}
}  // namespace

TEST(StudyList, RecalcRepricesAttachedOrders) {
  test_chart c(8);
  for (int i = 0; i < 6; i++) c.add_close((float)i);
  StudyDef *a = find_or_create_study(c.chart(), STUDY_SMA, 2, 4, 1.0);
  find_or_create_study(c.chart(), STUDY_SMA, 3, 4, 1.0);
  a->attached_order = 7;
  // Installs the hook that recalc_studies calls for attached orders.
  g_reprice_study_order = fake_reprice;
  g_reprice_calls = 0;
  g_reprice_result = 1;
  c.rec.header.flags |= CHART_STUDIES_STALE;
  recalc_studies(c.chart(), 0);
  // Two studies stand, but only one record was handed to the hook.
  EXPECT_EQ(g_reprice_calls, 1);
  // With the hook reporting 1, the stale flag stays set after the recompute.
  EXPECT_TRUE(c.rec.header.flags & CHART_STUDIES_STALE);  // an order moved
  g_reprice_result = 0;
  // Once the hook reports 0, the stale flag is cleared.
  recalc_studies(c.chart(), 1);
  EXPECT_FALSE(c.rec.header.flags & CHART_STUDIES_STALE);
  // Resets the global so that later tests do not reach the fake.
  g_reprice_study_order = nullptr;
}

namespace {
// A stand-in library: its one study writes the bar index, and the binder
// gives every study of "ferlume1" that function.
int lib_compute_calls;
// Binds the series first, then writes each bar's index into series 0 and reports success.
int lib_compute(chart_rec *chart, StudyDef *s, int) {
  study_bind_outputs(s);
  lib_compute_calls++;
  for (int i = 0; i < chart->header.bar_count; i++) s->outputs[i] = (float)i;
  return 1;
}
int fake_bind(StudyDef *s) {
  // strcmp is case-sensitive, so only the lower-case name binds.
  if (strcmp(s->lib_name, "ferlume1") != 0) return 0;
  s->type = 0x4000280;
  s->output_count = 2;
  s->compute = lib_compute;
  // The name carries the record's lib_index.
  snprintf(s->name, sizeof s->name, "*Lib %d", s->lib_index);
  return 1;
}
}  // namespace

TEST(StudyList, KeltnerChannelCreatesItsSources) {
  test_chart c(16);
  for (int i = 0; i < 10; i++) c.add_close((float)i);
  StudyDef t = study_template(0x4000080, 20, 4, 1, 1.5);
  // The template itself names the library in upper case.
  strcpy(t.lib_name, "FERLUME1");
  t.lib_index = 9;
  t.compute = lib_compute;

  StatusCapture cap;
  // Without a binder the ATR cannot be made, so the channel is refused.
  EXPECT_EQ(create_study(c.chart(), &t), nullptr);  // no library host: no ATR
  EXPECT_TRUE(cap.saw("Can't create ATR for Keltner Channel"));

  g_bind_user_study = fake_bind;
  lib_compute_calls = 0;
  StudyDef *k = create_study(c.chart(), &t);
  g_bind_user_study = nullptr;
  ASSERT_NE(k, nullptr);
  // the exponential average (method 1) already stood from the first try,
  // then the library's average true range, then the channel itself
  StudyDef *ma = c.rec.studies;
  ASSERT_NE(ma, nullptr);
  EXPECT_EQ(ma->type, STUDY_EMA);
  EXPECT_EQ(ma->period, 20);
  EXPECT_EQ(ma->p2, 1.0);
  StudyDef *atr = ma->next;
  ASSERT_NE(atr, nullptr);
  // The ATR record is built with lib_index 2, price 0, method 1 and the lower-case library name,
  // which fake_bind accepts.
  EXPECT_EQ(atr->lib_index, 2);
  EXPECT_EQ(atr->price_type, 0);
  EXPECT_EQ(atr->method, 1);
  EXPECT_STREQ(atr->lib_name, "ferlume1");
  EXPECT_EQ(atr->output_count, 2);
  EXPECT_EQ(atr->next, k);
  // The compute ran twice, once for the ATR and once for the channel.
  EXPECT_EQ(lib_compute_calls, 2);
  // The channel's bar 9 holds 9, written by lib_compute.
  EXPECT_FLOAT_EQ(k->outputs[9], 9);
}

TEST(StudyList, GrowingKeepsValuesAndAddsMissingSlots) {
  test_chart c(64);
  for (int i = 0; i < 12; i++) c.add(1.f + i, 2.f + i, 0.5f + i, 1.5f + (i % 3));
  c.rec.spare = 0;  // the study gets exactly 12 slots
  // The study has two series, as the checks below use series 0 and 1.
  StudyDef *d = find_or_create_study(c.chart(), STUDY_STOCH_D, 3, 1.0, 2.0, 0, 4);
  StudyDef *sig = find_or_create_study(c.chart(), STUDY_TRADE_SIGNALS);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->output_len, 12);
  // Saves both series so they can be compared after growing.
  std::vector<float> k_before(study_series(d, 1), study_series(d, 1) + 12);
  std::vector<float> d_before(study_series(d, 0), study_series(d, 0) + 12);
  ASSERT_EQ(resize_chart_studies(c.chart(), 40), 1);
  // The records stay where they were (systems and orders hold them); the
  // series moved to a block of their own.
  EXPECT_EQ(c.rec.studies, d);
  EXPECT_EQ(d->next, sig);
  EXPECT_EQ(d->output_len, 40);
  // The series no longer follows the record. study_outputs_apart confirms that it lives in a block
  // of its own.
  EXPECT_NE(d->outputs, reinterpret_cast<float *>(d + 1));
  EXPECT_TRUE(study_outputs_apart(d));
  for (int i = 0; i < 12; i++) {
    EXPECT_EQ(study_series(d, 0)[i], d_before[i]);
    EXPECT_EQ(study_series(d, 1)[i], k_before[i]);
  }
  for (int i = 12; i < 40; i++) {
    EXPECT_TRUE(study_is_missing(study_series(d, 0)[i]));
    EXPECT_TRUE(study_is_missing(study_series(d, 1)[i]));
    uint32_t w;
    // Reads each slot's raw bits, because trade-signal outputs are words rather than floats.
    memcpy(&w, &sig->outputs[i], 4);
    EXPECT_EQ(w, 0u);  // trade-signal words start empty
  }
  // and the grown study goes on computing
  c.add(20, 21, 19, 20);
  recalc_studies(c.chart(), 0);
  EXPECT_FALSE(study_is_missing(study_series(d, 1)[12]));
  // Growing again, shrinking and growing once more keep record and values;
  // a copy of the record does not own the series (freed once, by the list).
  StudyDef copy = *d;
  // The by-value copy shares the pointer but is not counted as owning the series.
  EXPECT_FALSE(study_outputs_apart(&copy));
  std::vector<float> k13(study_series(d, 1), study_series(d, 1) + 13);
  ASSERT_EQ(resize_chart_studies(c.chart(), 100), 1);
  ASSERT_EQ(resize_chart_studies(c.chart(), 13), 1);
  // The shrink to 13 still covers every bar, so slots 0 to 12 survive. Slot 13 comes back missing.
  ASSERT_EQ(resize_chart_studies(c.chart(), 50), 1);
  EXPECT_EQ(c.rec.studies, d);
  for (int i = 0; i < 13; i++) EXPECT_EQ(study_series(d, 1)[i], k13[i]) << i;
  EXPECT_TRUE(study_is_missing(study_series(d, 1)[13]));
}
