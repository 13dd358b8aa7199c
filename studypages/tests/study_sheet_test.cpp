// The "Studies" sheet driven as a user drives it, by control id, on a chart
// of a few hundred bars; every check looks at the chart's live studies.
// The fixture names a parameter "slots", which Qt takes as a keyword.
#include "platform/testing/fixture.h"
#include "settings/settings.h"
#include "data/chart_flags.h"
#include "studies/studylib_host.h"
#include "studies/tests/study_fixture.h"
#include "qtplatform/controls.h"
#include "qtplatform/services_qt.h"
#include "qtplatform/test_harness.h"
#include "studypages/bitmapcombo.h"
#include "studypages/psstudiesdlg.h"

#include <QAbstractItemView>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace {

// Gives the sheet a document whose redraw requests are counted and whose base chart is whatever a
// test puts in `base`. With `base` left null, DoModal skips its base-chart rewrite. With a chart
// set, DoModal replaces that chart's studies with copies of the sheet's list when the run ends.
struct FakeDoc : KvStudyDocument {
  int redraws = 0;
  chart_rec* base = nullptr;
  void UpdateAllViews() override { redraws++; }
  chart_rec* GetBaseChart() override { return base; }
};

// A chart of 300 bars that the sheet may hold a reference to.
struct SheetChart : test_chart {
  SheetChart() : test_chart(320) {
    // The test's own hold on the chart. DoModal takes a second one under the chart lock, and
    // `free_chart_data` at the end of the run is expected to give it back.
    // MenuCommandsAddTheirStudyAtOk checks this by finding 1 again after each run.
    rec.references = 1;
    for (int i = 0; i < 300; i++) {
      // Closes follow a slow sine wave on a rising drift. For example, i = 0 gives close 100, open
      // 99.5, high 101, low 99 and volume 1000. i = 9 gives a close of about 100 + 8.41 + 0.45 =
      // 108.86 and a volume of 1333.
      float c = 100.0f + 10.0f * std::sin(i / 9.0f) + i * 0.05f;
      add(c - 0.5f, c + 1.0f, c - 1.0f, c, 1000 + (i * 37) % 500);
    }
  }
  // Creates a study on the live chart directly, without the sheet: the template's defaults at
  // `period` on the close price, pane group `pane_group`, width 1, stored name "*". Returns the
  // live record, so a test can change its fields or keep its id before running the sheet.
  StudyDef* add_study(int type, int period, int pane_group = 1) {
    StudyDef t = study_template(type, period, PRICE_CLOSE);
    CPPCommon::getDefStudyGroup(type);
    t.pane_group = (uint32_t)pane_group;
    t.line_width = 1;
    snprintf(t.name, sizeof t.name, "*");
    return create_study(chart(), &t);
  }
  // The live studies in chain order, so checks can compare position as well as type and id once
  // the sheet has closed.
  std::vector<StudyDef*> studies() {
    std::vector<StudyDef*> v;
    for (StudyDef* s = rec.studies; s; s = s->next) v.push_back(s);
    return v;
  }
};

// Each test gets a fresh `chart_` and `doc_`. `services_`, inherited from TempRootTest, records
// every message box the sheet shows, and tests read its `boxes`.
class StudySheet : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    kv_test_app();
  }
  // Runs the sheet at a start page; drive() acts as the user while it is up.
  int run(int start, int preselect, const std::function<void(CPSStudiesDlg&)>& drive) {
    // `chart`, `doc` and `preselect_type` must be set before DoModal, because DoModal copies the
    // chart's studies and hands the links to the pages as it starts.
    CPSStudiesDlg dlg(start);
    dlg.chart = chart_.chart();
    dlg.doc = &doc_;
    dlg.preselect_type = preselect;
    // The callback runs once the sheet is modal. `drive` must close the sheet itself (IDOK or
    // IDCANCEL) for DoModal to return, and that return value is the result of `run`.
    kv_when_modal([&](QWidget*) { drive(dlg); });
    return dlg.DoModal();
  }
  // The active page: control ids are the page's own.
  static QWidget* P(CPSStudiesDlg& d) { return d.GetActivePage(); }
  static KvComboBox* combo(QWidget* w, int id) {
    // Null when the id names a control that is not a KvComboBox.
    return dynamic_cast<KvComboBox*>(kv_find_control(w, id));
  }
  static QString text(QWidget* w, int id) {
    // Tries a line edit, then any button, then a label. Any other kind of control gives an empty
    // string.
    QWidget* c = kv_find_control(w, id);
    if (auto* e = qobject_cast<QLineEdit*>(c)) return e->text();
    if (auto* b = qobject_cast<QAbstractButton*>(c)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(c)) return l->text();
    return QString();
  }
  static bool checked(QWidget* w, int id) {
    // False both for an unchecked button and for an id that is no button at all.
    auto* b = qobject_cast<QAbstractButton*>(kv_find_control(w, id));
    return b && b->isChecked();
  }
  SheetChart chart_;
  FakeDoc doc_;
};

}  // namespace

// ---- menu commands and family pages ---------------------------------------------

TEST_F(StudySheet, MenuCommandsAddTheirStudyAtOk) {
  // One case per menu command: start page, preselected type, expected pane group, period and
  // price. A price of 0 means the price is not checked. Each case runs on its own chart, so
  // exactly one study should come of it.
  struct Case {
    int page, type, group, period, price;
  } cases[] = {
      {STUDY_PAGE_RSI, STUDY_RSI, 8, 14, PRICE_CLOSE},
      {STUDY_PAGE_OTHER, STUDY_CHAIKIN, 16, 0, 0},
      {STUDY_PAGE_OTHER, STUDY_AD_LINE, 16, 0, 0},
      {STUDY_PAGE_VOLUME, STUDY_OBV, 16, 20, 0},
  };
  for (const Case& c : cases) {
    SheetChart chart;
    CPSStudiesDlg dlg(c.page);
    dlg.chart = chart.chart();
    dlg.doc = &doc_;
    dlg.preselect_type = c.type;
    kv_when_modal([&](QWidget*) {
      if (c.type == STUDY_CHAIKIN) {
        // Only in the Chaikin case: the page opens with control 1124 already checked, so
        // preselect_type picks the control without any click.
        EXPECT_TRUE(checked(P(dlg), 1124));
      }
      // OK with nothing typed adds the preselected type with its default values.
      kv_click(&dlg, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    auto v = chart.studies();
    // The type is printed in hex if the count is wrong.
    ASSERT_EQ(v.size(), 1u) << std::hex << c.type;
    EXPECT_EQ(v[0]->type, c.type);
    EXPECT_EQ(v[0]->pane_group, (uint32_t)c.group);
    EXPECT_EQ(v[0]->period, c.period);
    if (c.price) {
      EXPECT_EQ(v[0]->price_type, c.price);
    }
    // A created study has a positive id. A default record still carries -1 (see
    // DefaultsAndGroupsOfTypes).
    EXPECT_GT(v[0]->id, 0);
    EXPECT_EQ(chart.chart()->references, 1);  // the sheet's hold is given back
  }
  // `doc_` belongs to the fixture, so the count adds up over all four runs: at least one redraw
  // per added study.
  EXPECT_GE(doc_.redraws, 4);
}

TEST_F(StudySheet, TypeRadioWithAnExistingStudyReDefaultsOnlyTheNewRecord) {
  // An existing %K with period 12, p1 3 and pane group 8. Combo 1024 then holds two items: the
  // new-study record at 0 and this %K at 1.
  StudyDef* k = chart_.add_study(STUDY_STOCH_K, 12, 8);
  k->p1 = 3;
  int id = k->id;
  run(STUDY_PAGE_STOCHASTIC, 0, [&](CPSStudiesDlg& d) {
    ASSERT_EQ(combo(P(d), 1024)->GetCount(), 2);
    kv_choose(P(d), 1024, 1);
    EXPECT_EQ(text(P(d), 1101), "12");
    kv_click(P(d), 1107);  // %D: re-defaults the new-study record only
    EXPECT_TRUE(checked(P(d), 1106));
    EXPECT_EQ(text(P(d), 1101), "12");
    // Item 0's data is the new-study record itself. Its type changed to %D, while the shown study
    // kept its period.
    auto* fresh = reinterpret_cast<StudyDef*>(combo(P(d), 1024)->GetItemData(0));
    EXPECT_EQ(fresh->type, STUDY_STOCH_D);
    // OK applies the shown study, item 1, so the re-defaulted new record is not added. The %K
    // keeps its type, id and period.
    kv_click(&d, IDOK);
  });
  auto v = chart_.studies();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0]->type, STUDY_STOCH_K);
  EXPECT_EQ(v[0]->id, id);
  EXPECT_EQ(v[0]->period, 12);
}

TEST_F(StudySheet, SimpleAverageChangedToVariableIsMadeAnewInItsPlace) {
  chart_.add_study(STUDY_EMA, 10);
  int sma = chart_.add_study(STUDY_SMA, 50)->id;
  chart_.add_study(STUDY_RSI, 14, 8);
  run(STUDY_PAGE_MOVAVG, 0, [&](CPSStudiesDlg& d) {
    // Item 2 is the SMA, which sits between the EMA and the RSI on the chart.
    kv_choose(P(d), 1024, 2);  // new, EMA, SMA
    EXPECT_TRUE(checked(P(d), 1023));
    kv_click(P(d), 1029);  // Variable: no re-default, read at the apply
    kv_click(&d, IDOK);
  });
  auto v = chart_.studies();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0]->type, STUDY_EMA);
  EXPECT_EQ(v[1]->type, STUDY_VMA);  // same place in the list
  // A new id shows that the study was created afresh, not retyped in place. It still sits at index
  // 1 and keeps the period 50 that the SMA had.
  EXPECT_NE(v[1]->id, sma);
  EXPECT_EQ(v[1]->period, 50);
  EXPECT_EQ(study_output_count(v[1]), 2);
  // The remade study carries series for every bar plus the chart's spare slots. Bar 299, the last
  // bar, already has a value computed.
  EXPECT_EQ(v[1]->output_len, chart_.rec.header.bar_count + chart_.rec.spare);
  EXPECT_FALSE(study_is_missing(study_series(v[1], 0)[299]));
  EXPECT_EQ(v[2]->type, STUDY_RSI);
}

// A running system holds the chart's studies: a type change is refused
// with a message (after the sheet let go of the chart lock), the study
// stays the same record and goes on computing; other edits still apply.
TEST_F(StudySheet, ATypeChangeWhileASystemTradesIsRefused) {
  StudyDef* sma = chart_.add_study(STUDY_SMA, 50);
  int id = sma->id;
  // The running flag is set on the live chart before the run; the sheet reads it while OK applies.
  chart_.rec.header.flags |= CHART_SYSTEM_RUNNING;
  run(STUDY_PAGE_MOVAVG, 0, [&](CPSStudiesDlg& d) {
    kv_choose(P(d), 1024, 1);  // the SMA
    kv_click(P(d), 1029);      // Variable
    kv_click(&d, IDOK);
  });
  // Exactly one box: the refusal shows once for the one changed study.
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].text,
            "Stop Live or simulated trading before changing a study's type\n");
  auto v = chart_.studies();
  ASSERT_EQ(v.size(), 1u);
  // The same pointer, so the record was neither deleted nor recreated.
  EXPECT_EQ(v[0], sma);
  EXPECT_EQ(v[0]->id, id);
  EXPECT_EQ(v[0]->type, STUDY_SMA);
  EXPECT_FALSE(study_is_missing(study_series(v[0], 0)[299]));
  // Puts back the flag this test set, so the chart leaves the test as it came.
  chart_.rec.header.flags &= ~CHART_SYSTEM_RUNNING;
}

TEST_F(StudySheet, ATypeChangeThatEqualsAnotherStudyKeepsTheOldStudy) {
  SheetChart base;
  // With a base chart set, DoModal rewrites it at the end. This shows what the sheet's list holds
  // after the refusal.
  doc_.base = base.chart();
  int sma = chart_.add_study(STUDY_SMA, 50)->id;
  chart_.add_study(STUDY_VMA, 50);
  run(STUDY_PAGE_MOVAVG, 0, [&](CPSStudiesDlg& d) {
    kv_choose(P(d), 1024, 1);  // the SMA
    // A VMA(50) already exists, so the SMA's change would duplicate it. The SMA keeps its type and
    // id.
    kv_click(P(d), 1029);      // Variable: equal to the study beside it
    kv_click(&d, IDOK);
  });
  auto v = chart_.studies();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]->type, STUDY_SMA);
  EXPECT_EQ(v[0]->id, sma);
  std::vector<int> base_types;
  for (StudyDef* s = base.chart()->studies; s; s = s->next) base_types.push_back(s->type);
  // The base gets SMA then VMA, the sheet's list in chart order with the refused type left
  // unchanged.
  EXPECT_EQ(base_types, (std::vector<int>{STUDY_SMA, STUDY_VMA}));
}

TEST_F(StudySheet, ChoosingAnotherStudyDropsUnappliedEdits) {
  chart_.add_study(STUDY_SMA, 50);
  chart_.add_study(STUDY_EMA, 20);
  run(STUDY_PAGE_MOVAVG, 0, [&](CPSStudiesDlg& d) {
    kv_choose(P(d), 1024, 1);
    // Typed into the SMA's period field but not applied before another study is chosen.
    kv_type(P(d), 1015, "33");
    kv_choose(P(d), 1024, 2);
    // The field now shows the EMA's stored period. The 33 is gone and the SMA keeps 50 after OK.
    EXPECT_EQ(text(P(d), 1015), "20");
    kv_click(&d, IDOK);
  });
  auto v = chart_.studies();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]->period, 50);
  EXPECT_EQ(v[1]->period, 20);
}

TEST_F(StudySheet, FieldsThatBelongToOneTypeOnly) {
  // MACD signal period and Stochastic %D period are read for their type only;
  // the % B period follows C's prefixes; a new standard-deviation average
  // goes to the oscillator pane.
  run(STUDY_PAGE_MACD, 0, [&](CPSStudiesDlg& d) {
    // 1099 feeds MACD's p2. 1100's 7 is not read for plain MACD, so p3 stays 0.
    kv_type(P(d), 1099, "30");
    kv_type(P(d), 1100, "7");
    d.SetActivePage(STUDY_PAGE_STOCHASTIC);
    // Typed on the Stochastic page, but not read for %K, so p2 stays 0.
    kv_type(P(d), 1095, "5");
    d.SetActivePage(STUDY_PAGE_BOLBAND);
    kv_click(P(d), 1218);
    // "010" with a leading zero is read as octal, which gives p1 = 8.
    kv_type(P(d), 1757, "010");
    d.SetActivePage(STUDY_PAGE_MOVAVG);
    kv_click(P(d), 1538);
    kv_click(&d, IDOK);
  });
  auto v = chart_.studies();
  // Studies are added in page order, not in the order the pages were visited: MACD was edited
  // first yet comes third.
  ASSERT_EQ(v.size(), 4u);  // in sheet order: average, band, MACD, stochastic
  EXPECT_EQ(v[0]->type, STUDY_STDDEV);
  EXPECT_EQ(v[0]->pane_group, 8u);
  EXPECT_EQ(v[1]->type, STUDY_BB_PERCENT);
  EXPECT_EQ(v[1]->p1, 8.0);
  EXPECT_EQ(v[1]->pane_group, 4u);
  EXPECT_EQ(v[2]->type, STUDY_MACD);
  EXPECT_EQ(v[2]->p2, 30.0);
  EXPECT_EQ(v[2]->p3, 0.0);
  EXPECT_EQ(v[3]->type, STUDY_STOCH_K);
  EXPECT_EQ(v[3]->p2, 0.0);
}

TEST_F(StudySheet, RsiWidthElevenIsRefusedAndNothingIsApplied) {
  run(STUDY_PAGE_RSI, 0, [&](CPSStudiesDlg& d) {
    // 11 is one past the width range, which runs from 1 to 10.
    kv_type(P(d), 1217, "11");
    kv_click(&d, IDOK);
    // A refused OK leaves the sheet open; only Cancel ends the run, and Cancel adds nothing.
    EXPECT_TRUE(d.isVisible());
    kv_click(&d, IDCANCEL);
  });
  EXPECT_TRUE(chart_.studies().empty());
  ASSERT_FALSE(services_.boxes.empty());
  EXPECT_EQ(services_.boxes.back().text, "Please enter an integer between 1 and 10.");
}

// A number field that the study reads and that holds no number in its
// range keeps the sheet open on the message; nothing is added.
TEST_F(StudySheet, NumberFieldsRefuseWhatIsNoNumberInTheirRange) {
  // Cases give the start page, a radio to click first (0 for none) so the field belongs to the
  // chosen type, the field id, the text typed and the expected message. Empty text and "1e3" count
  // as no integer.
  const char* kInt = "Please enter an integer.";
  const char* kNum = "Please enter a number.";
  const char* kPeriod = "Please enter an integer between 1 and 32767.";
  struct Case {
    int page, radio, id;
    const char* text;
    const char* message;
  } cases[] = {
      {STUDY_PAGE_MOVAVG, 0, 1015, "abc", kInt},
      {STUDY_PAGE_MOVAVG, 0, 1015, "0", kPeriod},
      {STUDY_PAGE_MOVAVG, 0, 1016, "zz", kNum},
      {STUDY_PAGE_MOVAVG, 0, 1217, "", kInt},
      {STUDY_PAGE_BOLBAND, 0, 1757, "9x", "Please enter an integer between 0 and 32767."},
      {STUDY_PAGE_MACD, 1115, 1100, "q", kNum},
      {STUDY_PAGE_STOCHASTIC, 0, 1093, "slow", kNum},
      {STUDY_PAGE_RSI, 0, 1015, "0", kPeriod},
      {STUDY_PAGE_CCI, 0, 1015, "1e3", kInt},
      {STUDY_PAGE_VHF, 0, 1015, "", kInt},
      {STUDY_PAGE_VOLUME, 1225, 1035, "two", kNum},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so `back()` is the message this case caused.
    services_.boxes.clear();
    run(c.page, 0, [&](CPSStudiesDlg& d) {
      if (c.radio) kv_click(P(d), c.radio);
      kv_type(P(d), c.id, c.text);
      kv_click(&d, IDOK);
      EXPECT_TRUE(d.isVisible()) << c.id << " " << c.text;
      kv_click(&d, IDCANCEL);
    });
    // The same fixture chart serves every case; an empty list shows no case added anything.
    EXPECT_TRUE(chart_.studies().empty()) << c.id << " " << c.text;
    ASSERT_FALSE(services_.boxes.empty()) << c.id << " " << c.text;
    EXPECT_EQ(services_.boxes.back().text, c.message) << c.id << " " << c.text;
  }
}

// The help page each family page's Help button opens names what that page
// shows: every label, group and choice of the page is in its text.
TEST_F(StudySheet, HelpPagesNameTheFieldsOfTheirPage) {
  const struct {
    int page;
    const char* file;
  } pages[] = {
      {STUDY_PAGE_MOVAVG, "StdMA.htm"}, {STUDY_PAGE_BOLBAND, "StdBol.htm"},
      {STUDY_PAGE_MACD, "StdMACD.htm"}, {STUDY_PAGE_STOCHASTIC, "StdStoch.htm"},
      {STUDY_PAGE_RSI, "StdRSI.htm"},   {STUDY_PAGE_CCI, "StdCCI.htm"},
      {STUDY_PAGE_VHF, "StdVHF.htm"},   {STUDY_PAGE_VOLUME, "StdVol.htm"},
  };
  for (const auto& pg : pages) {
    SCOPED_TRACE(pg.file);
    // The page's help file is read from the source tree's defaults.
    QFile file(QStringLiteral(KV_SOURCE_DIR "/res/defaults/HELP/") + QString::fromLatin1(pg.file));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString help =
        QString::fromUtf8(file.readAll()).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    QStringList names;
    run(pg.page, 0, [&](CPSStudiesDlg& d) {
      QWidget* w = P(d);
      // Label texts, group titles and radio texts are collected while the page is up; they are
      // checked after the run.
      for (QLabel* l : w->findChildren<QLabel*>()) names << l->text();
      for (QGroupBox* g : w->findChildren<QGroupBox*>()) names << g->title();
      for (QRadioButton* r : w->findChildren<QRadioButton*>()) names << r->text();
      kv_click(&d, IDCANCEL);
    });
    for (QString n : names) {
      // The mnemonic `&` and a trailing colon are dropped first, so "&Period:" is looked up as
      // "Period".
      n.remove('&').remove(QRegularExpression(QStringLiteral(":$")));
      // The frame around the number fields is no field.
      if (!n.isEmpty() && n != "Parameters")
        EXPECT_TRUE(help.contains(n, Qt::CaseInsensitive)) << n.toStdString();
    }
  }
}

// ---- Selected Studies ------------------------------------------------------------

TEST_F(StudySheet, ATypedNameBecomesTheStudysName) {
  run(STUDY_PAGE_MOVAVG, 0, [&](CPSStudiesDlg& d) {
    // Text typed into combo 1024's edit field, with no item chosen, names the new-study record.
    // Its type stays the page default, SMA.
    kv_type(P(d), 1024, "My average");
    kv_click(&d, IDOK);
  });
  ASSERT_EQ(chart_.studies().size(), 1u);
  EXPECT_STREQ(chart_.studies()[0]->name, "My average");
  EXPECT_EQ(chart_.studies()[0]->type, STUDY_SMA);
}

TEST_F(StudySheet, DeleteIsDisabledWhileASystemTradesOnTheChart) {
  chart_.add_study(STUDY_SMA, 50);
  chart_.rec.header.flags |= CHART_SYSTEM_RUNNING;
  run(STUDY_PAGE_SELECTED, 0, [&](CPSStudiesDlg& d) {
    // kv_click reports false: the button did not take the click.
    EXPECT_FALSE(kv_click(P(d), 1085));
    kv_click(&d, IDOK);
  });
  EXPECT_EQ(chart_.studies().size(), 1u);
}

TEST_F(StudySheet, HiddenStudiesAreMarkedAndLeftOffTheirFamilyPage) {
  chart_.add_study(STUDY_SMA, 50);
  run(STUDY_PAGE_SELECTED, 0, [&](CPSStudiesDlg& d) {
    auto* list = dynamic_cast<KvListBox*>(kv_find_control(P(d), 1068));
    // A visible study is listed by its composed name.
    EXPECT_EQ(list->GetText(0), "*Simple Moving Average(50)");
    kv_click(P(d), 1223);
    // The hide toggle rewrites the row with the `[HIDDEN]` prefix at once and relabels its own
    // button.
    EXPECT_EQ(list->GetText(0), "[HIDDEN]*Simple Moving Average(50)");
    EXPECT_EQ(text(P(d), 1223), "Show Study");
    kv_click(&d, IDOK);
  });
  ASSERT_EQ(chart_.studies().size(), 1u);
  EXPECT_TRUE(chart_.studies()[0]->state & STUDY_STATE_HIDDEN);
  run(STUDY_PAGE_MOVAVG, 0, [&](CPSStudiesDlg& d) {
    // Only the new-study record is listed; the hidden SMA is left off its family page.
    EXPECT_EQ(combo(P(d), 1024)->GetCount(), 1);
    kv_click(&d, IDCANCEL);
  });
}

TEST_F(StudySheet, DeletingTheFirstAndTheOnlyStudy) {
  chart_.add_study(STUDY_SMA, 50);
  int second = chart_.add_study(STUDY_EMA, 20)->id;
  int third = chart_.add_study(STUDY_RSI, 14, 8)->id;
  run(STUDY_PAGE_SELECTED, 0, [&](CPSStudiesDlg& d) {
    auto* list = dynamic_cast<KvListBox*>(kv_find_control(P(d), 1068));
    // Deletes row 0 of three.
    kv_choose(P(d), 1068, 0);
    kv_click(P(d), 1085);
    EXPECT_EQ(list->GetCount(), 2);
    // The selection stays at row 0, which now holds the second study, and the page's current
    // record follows it.
    EXPECT_EQ(list->GetCurSel(), 0);
    EXPECT_EQ(d.m_studies.current->id, second);
    kv_click(&d, IDOK);
  });
  auto v = chart_.studies();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]->id, second);
  EXPECT_EQ(v[1]->id, third);

  // The only study of a compressed chart: its base chart is emptied too.
  SheetChart one, base;
  one.add_study(STUDY_SMA, 50);
  base.add_study(STUDY_SMA, 50);
  doc_.base = base.chart();
  CPSStudiesDlg dlg(STUDY_PAGE_SELECTED);
  dlg.chart = one.chart();
  dlg.doc = &doc_;
  kv_when_modal([&](QWidget*) {
    kv_click(P(dlg), 1085);
    // Deleting the only study leaves no selection and no current record.
    EXPECT_EQ(dlg.m_studies.selection, -1);
    EXPECT_EQ(dlg.m_studies.current, nullptr);
    kv_click(&dlg, IDOK);
  });
  dlg.DoModal();
  // The chart had a study when the run began, so DoModal rewrites the base from the emptied list
  // and clears it too.
  EXPECT_EQ(one.chart()->studies, nullptr);
  EXPECT_EQ(base.chart()->studies, nullptr);
}

// A click on a study shows that study's own pane and line, and an edit
// goes to it alone (the list's current row changes before its selection).
TEST_F(StudySheet, ClickedStudyShowsAndTakesItsOwnAttributes) {
  StudyDef* sma = chart_.add_study(STUDY_SMA, 50);
  StudyDef* cci = chart_.add_study(STUDY_CCI, 14, 8);
  sma->color = 0x0000FF;
  cci->line_width = 3;
  cci->line_style = 6;
  cci->color = 0x00FF00;
  run(STUDY_PAGE_SELECTED, 0, [&](CPSStudiesDlg& d) {
    struct {
      int row, radio;
      const char* width;
    } rows[] = {{1, 1110, "3"}, {0, 1112, "1"}, {1, 1110, "3"}};
    for (auto& r : rows) {
      ASSERT_TRUE(kv_choose(P(d), 1068, r.row));
      EXPECT_TRUE(checked(P(d), r.radio)) << "row " << r.row;
      EXPECT_EQ(text(P(d), 1217), r.width) << "row " << r.row;
    }
    // Only the CCI's width changes. Its style and colour, and all of the SMA's values, stay as
    // they were.
    kv_type(P(d), 1217, "4");
    kv_click(&d, IDOK);
  });
  EXPECT_EQ(cci->line_width, 4);
  EXPECT_EQ(cci->line_style, 6);
  EXPECT_EQ(cci->color, 0x00FF00u);
  EXPECT_EQ(sma->line_width, 1);
  EXPECT_EQ(sma->color, 0x0000FFu);
}

TEST_F(StudySheet, StyleAndWidthGoTogether) {
  chart_.add_study(STUDY_SMA, 50);
  kv_qt_services colors;
  // The colour dialog returns 0x123456 without showing; the old services are put back after the
  // run.
  colors.choose_color = [](QWidget*, COLORREF* c, COLORREF*) {
    *c = 0x123456;
    return 1;
  };
  kv_qt_services old = kv_qt_services_install(colors);
  run(STUDY_PAGE_SELECTED, 0, [&](CPSStudiesDlg& d) {
    // Choosing a style forces the width into the style's range; a width outside the current
    // style's range moves the style.
    kv_choose(P(d), 1026, 7);  // a wide style: width at least 2
    EXPECT_EQ(text(P(d), 1217), "2");
    kv_choose(P(d), 1026, 2);  // a thin one: width 1
    EXPECT_EQ(text(P(d), 1217), "1");
    kv_type(P(d), 1217, "3");  // a wide width turns the thin style wide
    EXPECT_EQ(combo(P(d), 1026)->GetCurSel(), 7);
    // Width 0 falls back to style 0 and is shown as 1.
    kv_type(P(d), 1217, "0");
    EXPECT_EQ(combo(P(d), 1026)->GetCurSel(), 0);
    EXPECT_EQ(text(P(d), 1217), "1");
    kv_choose(P(d), 1026, 6);
    // Width 4 with style 6 keeps style 6, as the final check on the record shows.
    kv_type(P(d), 1217, "4");
    kv_click(P(d), 1022);
    kv_click(&d, IDOK);
  });
  kv_qt_services_install(old);
  StudyDef* s = chart_.studies()[0];
  EXPECT_EQ(s->line_style, 6);
  EXPECT_EQ(s->line_width, 4);
  EXPECT_EQ(s->color, 0x123456u);
}

// A colour chosen on Selected Studies belongs to the study it was chosen
// for, whichever study is selected when OK is pressed.
TEST_F(StudySheet, AColourChosenForOneStudyReachesItAfterAnotherIsSelected) {
  StudyDef* sma = chart_.add_study(STUDY_SMA, 50);
  StudyDef* cci = chart_.add_study(STUDY_CCI, 14, 8);
  sma->color = 0x0000FF;
  cci->color = 0x00FF00;
  kv_qt_services colors;
  colors.choose_color = [](QWidget*, COLORREF* c, COLORREF*) {
    *c = 0x123456;
    return 1;
  };
  kv_qt_services old = kv_qt_services_install(colors);
  run(STUDY_PAGE_SELECTED, 0, [&](CPSStudiesDlg& d) {
    // The colour button is pressed while row 1, the CCI, is selected.
    ASSERT_TRUE(kv_choose(P(d), 1068, 1));
    kv_click(P(d), 1022);
    // Selecting the SMA before OK does not carry the chosen colour over to it.
    ASSERT_TRUE(kv_choose(P(d), 1068, 0));
    kv_click(&d, IDOK);
  });
  kv_qt_services_install(old);
  EXPECT_EQ(cci->color, 0x123456u);
  EXPECT_EQ(sma->color, 0x0000FFu);
}

TEST_F(StudySheet, ApplyNowThenCancelKeepsTheChangeAndRewritesTheBaseChart) {
  SheetChart base;
  // The base's CCI has no match on the chart; after the run the base holds exactly the sheet's
  // list.
  base.add_study(STUDY_CCI, 14, 8);  // stale: the base takes the sheet's list
  doc_.base = base.chart();
  chart_.add_study(STUDY_SMA, 50);
  run(STUDY_PAGE_RSI, 0, [&](CPSStudiesDlg& d) {
    EXPECT_TRUE(d.Item<QPushButton>(ID_APPLY_NOW)->isEnabled());
    // After Apply Now, Cancel reads "Close" and no longer undoes the applied change.
    kv_click(&d, ID_APPLY_NOW);
    EXPECT_EQ(d.Item<QPushButton>(IDCANCEL)->text(), "Close");
    kv_click(&d, IDCANCEL);
  });
  auto v = chart_.studies();
  ASSERT_EQ(v.size(), 2u);
  // The RSI added by the apply stays after Cancel, after the chart's SMA.
  EXPECT_EQ(v[1]->type, STUDY_RSI);
  std::vector<int> base_types;
  for (StudyDef* s = base.chart()->studies; s; s = s->next) base_types.push_back(s->type);
  EXPECT_EQ(base_types, (std::vector<int>{STUDY_SMA, STUDY_RSI}));

  // A chart that had no study and got none leaves its base chart alone.
  SheetChart empty;
  CPSStudiesDlg dlg(STUDY_PAGE_SELECTED);
  dlg.chart = empty.chart();
  dlg.doc = &doc_;
  kv_when_modal([&](QWidget*) { kv_click(&dlg, IDCANCEL); });
  // No study at the start and none at the end, so DoModal does not touch the shared base, which
  // keeps its two studies.
  dlg.DoModal();
  EXPECT_EQ(empty.chart()->studies, nullptr);
  int kept = 0;
  for (StudyDef* s = base.chart()->studies; s; s = s->next) kept++;
  EXPECT_EQ(kept, 2);
}

TEST_F(StudySheet, ARecordDeletedOnSelectedStudiesIsNotAppliedByItsFamilyPage) {
  chart_.add_study(STUDY_SMA, 50);
  chart_.add_study(STUDY_EMA, 20);
  run(STUDY_PAGE_MOVAVG, 0, [&](CPSStudiesDlg& d) {
    kv_choose(P(d), 1024, 1);  // the SMA, shown on its page
    // An unapplied edit on the SMA, still shown on the average page when that record is deleted.
    kv_type(P(d), 1015, "30");
    d.SetActivePage(STUDY_PAGE_SELECTED);
    kv_choose(P(d), 1068, 0);
    kv_click(P(d), 1085);
    // The deleted record is kept aside until the run ends, but the average page does not apply its
    // edit to it. Only the EMA remains.
    kv_click(&d, IDOK);  // Selected Studies applies first and drops the record
  });
  auto v = chart_.studies();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0]->type, STUDY_EMA);
}

TEST_F(StudySheet, PictureOfSelectedStudiesWithTheStyleComboOpen) {
  chart_.add_study(STUDY_SMA, 50);
  chart_.add_study(STUDY_RSI, 14, 8)->state |= STUDY_STATE_HIDDEN;
  chart_.add_study(STUDY_MACD, 12, 4);
  QImage shot, popup;
  run(STUDY_PAGE_SELECTED, 0, [&](CPSStudiesDlg& d) {
    d.resize(640, 440);
    // Lets layout and painting settle before the grab.
    kv_pump_events(50);
    auto* style = combo(P(d), 1026);
    style->showPopup();
    kv_pump_events(50);
    shot = d.grab().toImage();
    // The open list is its own top-level window, so it is grabbed separately and painted over the
    // sheet at its mapped position.
    QWidget* list = style->view()->window();
    popup = list->grab().toImage();
    // The open list is a window of its own: laid over the sheet where it
    // shows, the picture is what the user sees.
    QPoint at = d.mapFromGlobal(list->mapToGlobal(QPoint(0, 0)));
    // ARGB32 so the popup's image can be painted onto the grab.
    QImage seen = shot.convertToFormat(QImage::Format_ARGB32);
    {
      QPainter p(&seen);
      p.drawImage(at, popup);
    }
    EXPECT_TRUE(kv_save_png(seen, KV_BINARY_DIR "/studies_sheet.png"));
    style->hidePopup();
    // Every family page, for a look at their layout.
    for (int page = STUDY_PAGE_MOVAVG; page <= STUDY_PAGE_EXTERNAL; page++) {
      // Each page from the average page to the external page is saved in its own picture.
      d.SetActivePage(page);
      kv_pump_events(20);
      kv_grab_png(&d, QStringLiteral(KV_BINARY_DIR "/studies_page_%1.png").arg(page));
    }
    kv_click(&d, IDCANCEL);
  });
  ASSERT_FALSE(shot.isNull());
  ASSERT_FALSE(popup.isNull());
  // Ten style pictures, each 14 pixels high, so the list is at least 140 pixels tall.
  EXPECT_GE(popup.height(), 10 * 14);  // ten pictures of 14 pixels
}

// ---- names ----------------------------------------------------------------------

TEST(StudyNames, DisplayNamesOfRecords) {
  StudyDef s{};
  // A record straight from setDefStudyValues shows its stored name "*". Once `state` is 0,
  // itemText composes the type's name and period, and the hidden bit adds the `[HIDDEN]` prefix.
  CPPCommon().setDefStudyValues(&s, STUDY_SMA, 1);
  EXPECT_EQ(CPPCommon::itemText(&s), "*");  // a default record shows its stored name
  s.state = 0;
  EXPECT_EQ(CPPCommon::itemText(&s), "*Simple Moving Average(50)");
  s.state = STUDY_STATE_HIDDEN;
  EXPECT_EQ(CPPCommon::itemText(&s), "[HIDDEN]*Simple Moving Average(50)");

  struct Case {
    int type, period;
    double p1, p2, p3;
    const char* name;
  } cases[] = {
      {STUDY_STOCH_D, 10, 1, 10, 0, "*Stochastic %D(10,1,10)"},
      {STUDY_BB_UPPER, 20, 1, 2, 0, "*Upper Bollinger Band(20,2.0)"},
      {STUDY_MACD_SIGNAL, 12, 0, 26.7, 9.2, "*MACD Signal Line(12,26,9)"},
      {STUDY_NET_VOLUME, 0, 0, 0, 0, "*Net Volume()"},
      {STUDY_DAY_HIGH, 0, 0, 0, 0, "*Days's High Price"},
      {0x12345, 0, 0, 0, 0, "Unknown Study"},
  };
  // makeName truncates the MACD periods (26.7 gives 26, 9.2 gives 9), shows the band width with
  // one decimal and puts no brackets after the day's high. A type it does not know gives "Unknown
  // Study".
  for (const Case& c : cases) {
    StudyDef r{};
    r.type = c.type;
    r.period = c.period;
    r.p1 = c.p1;
    r.p2 = c.p2;
    r.p3 = c.p3;
    EXPECT_EQ(CPPCommon::makeName(&r), c.name);
  }

  StudyDef lib{};
  lib.type = 0x4000280;
  snprintf(lib.name, sizeof lib.name, "Name");
  lib.period = 14;
  lib.p1 = 1.5;
  lib.p3 = 3;
  // For a library study, param_flags picks which of the period, p1 and p3 appear after the stored
  // name. The period prints as an integer and the parameters with two decimals.
  lib.param_flags = STUDY_SHOW_PERIOD;
  EXPECT_EQ(CPPCommon::makeName(&lib), "Name(14)");
  lib.param_flags = STUDY_SHOW_PERIOD | STUDY_SHOW_P1 | STUDY_SHOW_P3;
  EXPECT_EQ(CPPCommon::makeName(&lib), "Name(14,1.50,3.00)");
  lib.param_flags = STUDY_SHOW_P3;
  // The period is not shown, so the list starts with a comma and p1 is left out.
  EXPECT_EQ(CPPCommon::makeName(&lib), "Name(,3.00)");
}

TEST(StudyNames, DefaultsAndGroupsOfTypes) {
  CPPCommon c;
  // createDefStudy returns a new record that the caller deletes. Its id of -1 marks it as not
  // created on a chart.
  StudyDef* d = c.createDefStudy(STUDY_SUPPORT2, 1);
  EXPECT_EQ(d->line_style, 7);
  EXPECT_EQ(d->color, 0x0000FFu);
  EXPECT_EQ(d->line_width, 2);
  EXPECT_EQ(d->id, -1);
  delete d;
  d = c.createDefStudy(STUDY_CCI, 8);
  EXPECT_EQ(d->period, 14);
  EXPECT_EQ(d->price_type, PRICE_TYPICAL);
  EXPECT_EQ(d->color, default_study_color());
  delete d;
  // Pane groups by type: volume averages 2, net volume 4, oscillators such as the standard
  // deviation 8, Chaikin 16, price averages 1.
  EXPECT_EQ(CPPCommon::getDefStudyGroup(STUDY_AVG_VOLUME), 2);
  EXPECT_EQ(CPPCommon::getDefStudyGroup(STUDY_NET_VOLUME), 4);
  EXPECT_EQ(CPPCommon::getDefStudyGroup(STUDY_STDDEV), 8);
  EXPECT_EQ(CPPCommon::getDefStudyGroup(STUDY_CHAIKIN), 16);
  EXPECT_EQ(CPPCommon::getDefStudyGroup(STUDY_EMA), 1);
}

TEST_F(StudySheet, StudiesAnOrderMayBeAttachedTo) {
  chart_.add_study(STUDY_SMA, 50);
  chart_.add_study(STUDY_RSI, 14, 8);  // an oscillator
  chart_.add_study(STUDY_PREV_CLOSE, 0);
  chart_.add_study(STUDY_EMA, 10)->attached_order = 7;
  KvComboBox cb;
  // Of the four studies only the SMA is listed. The oscillator, the previous-close study and the
  // EMA that already carries order 7 are left out.
  CPPCommon().AddToCBAS(&cb, chart_.chart()->studies);
  ASSERT_EQ(cb.GetCount(), 1);
  EXPECT_EQ(cb.GetLBText(0), "*Simple Moving Average(50)");
}

TEST(StudyNames, MethodTraceLinesWithTheStudySwitch) {
  // The option flags are saved and put back, so turning on tracing here does not reach other
  // tests.
  uint32_t saved = g_option_flags;
  g_option_flags |= OPT_TRACE_STUDY;
  testing::internal::CaptureStderr();
  CPPCommon c;
  // An empty chain gives null.
  EXPECT_EQ(c.findStudy(nullptr, 5), nullptr);
  delete c.createDefStudy(STUDY_SMA, 1);
  std::string out = testing::internal::GetCapturedStderr();
  g_option_flags = saved;
  // `rfind` at position 0 checks that stderr starts with the two trace lines in call order.
  EXPECT_EQ(out.rfind("CPPCommon::findStudy(5)\nCPPCommon::createDefStudy()\n", 0), 0u) << out;
}

// ---- the line-style combo -----------------------------------------------------------

TEST_F(StudySheet, StyleComboShowsWindowColourWithoutSelectionAndPicturesOverHighlight) {
  CBitmapComboBox combo;
  QImage pictures[10];
  // Fills ten 80 by 14 pictures and ten items, and selects item 0.
  combo.LoadLineStyles(pictures);
  ASSERT_EQ(combo.GetCount(), 10);
  EXPECT_EQ(combo.GetCurSel(), 0);
  for (const QImage& p : pictures) {
    EXPECT_EQ(p.size(), QSize(80, 14));
  }
  combo.resize(140, 22);
  QColor base = combo.palette().color(QPalette::Base);
  QColor highlight = combo.palette().color(QPalette::Highlight);
  // Item area of the closed combo: inside the frame, left of the arrow.
  auto item_pixels = [&](const QImage& img) {
    std::vector<QColor> v;
    // The closed combo's item area: 3 pixels of frame removed on each side and 20 pixels at the
    // right for the arrow.
    for (int y = 3; y < img.height() - 3; y++)
      for (int x = 3; x < img.width() - 20; x++) v.push_back(img.pixelColor(x, y));
    return v;
  };
  auto all_base = [&](const std::vector<QColor>& v) {
    for (const QColor& c : v)
      if (c != base) return false;
    return true;
  };
  combo.SetCurSel(-1);
  // With no selection, the item area is painted entirely in the base colour.
  EXPECT_TRUE(all_base(item_pixels(combo.grab().toImage())));
  combo.SetCurSel(5);  // a wide solid line
  EXPECT_FALSE(all_base(item_pixels(combo.grab().toImage())));

  // Open: the chosen item's picture lies over the highlight, which shows
  // right of the 80 pixels of the picture.
  combo.show();
  combo.showPopup();
  kv_pump_events(20);
  QAbstractItemView* view = combo.view();
  QRect row = view->visualRect(view->model()->index(5, 0));
  // The row is wider than 84 pixels, so a pixel 2 inside its right edge lies past the 80-pixel
  // picture.
  ASSERT_GT(row.width(), 84);
  QImage open = view->viewport()->grab().toImage();
  // That pixel shows the highlight colour: the picture covers only its own 80 pixels of the
  // highlighted row.
  EXPECT_EQ(open.pixelColor(row.right() - 2, row.center().y()), highlight);
  combo.hidePopup();
}
