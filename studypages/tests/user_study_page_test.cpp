// The External Studies page against real study libraries in a temporary
// FERLUMES folder: the built Ferlume1 and stand-ins that report version 8
// or lack an export, each loaded with dlopen.
#include "platform/testing/fixture.h"
#include "settings/datadirs.h"
#include "settings/settings.h"
#include "studies/studylib_host.h"
#include "studies/tests/study_fixture.h"
#include "qtplatform/controls.h"
#include "qtplatform/test_harness.h"
#include "studypages/psstudiesdlg.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A document whose view update does nothing, so the dialog can be handed a document with no views
// to redraw.
struct NoDoc : KvStudyDocument {
  void UpdateAllViews() override {}
};

// Each test gets a fresh temporary root holding a FERLUMES folder that the study host is pointed
// at, plus a 300-bar chart for added studies to compute on.
class UserStudyPage : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    kv_test_app();
    // Unloads any libraries an earlier test left loaded, so each test sees only the libraries it
    // installs.
    clear_study_dlls();
    folder_ = root_.file("FERLUMES");
    fs::create_directories(folder_);
    // The study host looks for libraries in g_study_lib_dir; snprintf keeps the copy within the
    // buffer.
    snprintf(g_study_lib_dir, sizeof g_study_lib_dir, "%s", folder_.c_str());
    chart_.rec.references = 1;
    // The bars vary with i modulo 7, 5 and 11, so no series is flat; with 300 bars, output index
    // 299 is the last bar.
    for (int i = 0; i < 300; i++) chart_.add(100 + i % 7, 103 + i % 5, 97, 100 + i % 11, 1000 + i);
  }
  void TearDown() override {
    clear_study_dlls();
    // Both directory strings are emptied so later tests find none of this test's folders;
    // g_program_dir is set only by the test that lists the program's own libraries.
    g_study_lib_dir[0] = 0;
    g_program_dir[0] = 0;
    TempRootTest::TearDown();
  }
  // Copies a built library from the build tree's bin/<from_dir> into the FERLUMES folder under the
  // same name.
  void install(const char* from_dir, const char* name) {
    fs::copy_file(std::string(KV_BINARY_DIR "/bin/") + from_dir + "/" + name + ".so",
                  folder_ + "/" + name + ".so");
  }
  // The working library plus three that fail in different ways, giving five Library items once the
  // none item is counted.
  void install_all() {
    install("Ferlumes", "Ferlume1");
    install("FerlumeFakes", "fake_v8");
    install("FerlumeFakes", "fake_noparams");
    install("FerlumeFakes", "fake_nocallbacks");
  }
  // Builds the dialog on its External Studies page, bound to the test chart and document;
  // kv_when_modal runs drive on the active page once the dialog is showing, and every drive here
  // ends by clicking IDOK or IDCANCEL to close it.
  int run(const std::function<void(QWidget*, CPSStudiesDlg&)>& drive) {
    CPSStudiesDlg dlg(STUDY_PAGE_EXTERNAL);
    dlg.chart = chart_.chart();
    dlg.doc = &doc_;
    kv_when_modal([&](QWidget*) { drive(dlg.GetActivePage(), dlg); });
    return dlg.DoModal();
  }
  // Null when the control with that id is not a KvComboBox.
  static KvComboBox* combo(QWidget* w, int id) {
    return dynamic_cast<KvComboBox*>(kv_find_control(w, id));
  }
  // One helper reads both edit fields and labels; any other control gives an empty string.
  static QString text(QWidget* w, int id) {
    QWidget* c = kv_find_control(w, id);
    if (auto* e = qobject_cast<QLineEdit*>(c)) return e->text();
    if (auto* l = qobject_cast<QLabel*>(c)) return l->text();
    return QString();
  }
  static bool enabled(QWidget* w, int id) { return kv_find_control(w, id)->isEnabled(); }
  // The Library combo's item of a library.
  static int library_item(QWidget* page, const char* name) {
    // Returns -1 when no item carries the name; item 0 is always the none item.
    KvComboBox* c = combo(page, 1454);
    for (int i = 0; i < c->GetCount(); i++)
      if (c->GetLBText(i) == name) return i;
    return -1;
  }

  std::string folder_;
  test_chart chart_{320};
  NoDoc doc_;
};

}  // namespace

TEST_F(UserStudyPage, AnEmptyFolderListsNoLibrary) {
  run([&](QWidget* page, CPSStudiesDlg& d) {
    // With no libraries installed, only "---None Selected---" is listed.
    ASSERT_EQ(combo(page, 1454)->GetCount(), 1);
    EXPECT_EQ(combo(page, 1454)->GetLBText(0), "---None Selected---");
    kv_click(&d, IDOK);
  });
  // OK with nothing chosen adds no study to the chart.
  EXPECT_EQ(chart_.rec.studies, nullptr);
}

// The libraries the installation brings (Ferlumes beside the program) are
// listed after the user's own; a name in both folders is listed once.
TEST_F(UserStudyPage, TheProgramsOwnLibrariesAreListedAfterTheUsersOnce) {
  install("FerlumeFakes", "fake_v8");
  install("Ferlumes", "Ferlume1");
  // Ferlume1 is now in both folders and fake_v8 only in the user's, so Ferlume1 must appear once,
  // after fake_v8.
  snprintf(g_program_dir, sizeof g_program_dir, "%s", KV_BINARY_DIR "/bin");
  run([&](QWidget* page, CPSStudiesDlg& d) {
    KvComboBox* libs = combo(page, 1454);
    ASSERT_EQ(libs->GetCount(), 3);
    EXPECT_EQ(libs->GetLBText(1), "fake_v8");
    EXPECT_EQ(libs->GetLBText(2), "Ferlume1");
    kv_click(&d, IDOK);
  });
  // Emptying the user's folder leaves only the program's copy, so the second run shows studies
  // loading from beside the program.
  fs::remove(folder_ + "/Ferlume1.so");
  fs::remove(folder_ + "/fake_v8.so");
  run([&](QWidget* page, CPSStudiesDlg& d) {
    KvComboBox* libs = combo(page, 1454);
    ASSERT_EQ(libs->GetCount(), 2);
    EXPECT_EQ(libs->GetLBText(1), "Ferlume1");
    kv_choose(page, 1454, 1);
    EXPECT_GT(combo(page, 1471)->GetCount(), 1);  // its studies, loaded from beside the program
    kv_click(&d, IDOK);
  });
}

TEST_F(UserStudyPage, LibrariesThatCannotBeUsedAreReportedAndListNoStudies) {
  install_all();
  struct Case {
    const char* lib;
    const char* message;
  } cases[] = {
      {"fake_v8", "UserStudy DLL Version = 8, Korvane Version = 7\n"},
      {"fake_noparams", "getParamValues() not defined"},
      {"fake_nocallbacks", "m_putCallbacks() not defined"},
  };
  run([&](QWidget* page, CPSStudiesDlg& d) {
    // Sorted without regard to case, shown without the suffix.
    KvComboBox* libs = combo(page, 1454);
    // Four libraries plus the none item. "fake_nocallbacks" at item 1 ahead of "Ferlume1" at item
    // 4 shows that case is ignored, because a case-sensitive order would put the capital F first.
    ASSERT_EQ(libs->GetCount(), 5);
    EXPECT_EQ(libs->GetLBText(1), "fake_nocallbacks");
    EXPECT_EQ(libs->GetLBText(4), "Ferlume1");
    for (const Case& c : cases) {
      // Cleared before each choice, so exactly one message box is counted per refused library.
      services_.boxes.clear();
      kv_choose(page, 1454, library_item(page, c.lib));
      ASSERT_EQ(services_.boxes.size(), 1u) << c.lib;
      EXPECT_EQ(services_.boxes[0].text, c.message);
      EXPECT_EQ(combo(page, 1471)->GetCount(), 0) << c.lib;
      // After each refused library, field 1217 still reads "1".
      EXPECT_EQ(text(page, 1217), "1");
    }
    kv_click(&d, IDCANCEL);
  });
}

TEST_F(UserStudyPage, ChoosingALibraryStudyAndOkAddsItToTheChart) {
  install_all();
  run([&](QWidget* page, CPSStudiesDlg& d) {
    kv_choose(page, 1454, library_item(page, "Ferlume1"));
    KvComboBox* studies = combo(page, 1471);
    // 19 items, counting the none item at 0.
    ASSERT_EQ(studies->GetCount(), 19);
    EXPECT_EQ(studies->GetLBText(1), "Ultimate Oscillator");
    // Average True Range takes a method and no price.
    kv_choose(page, 1471, 3);
    EXPECT_TRUE(enabled(page, 1023));
    EXPECT_FALSE(enabled(page, 1017));
    EXPECT_EQ(text(page, 1457), "");
    // Ultimate Oscillator: two whole-number parameters, neither price nor
    // method.
    kv_choose(page, 1471, 1);
    EXPECT_EQ(text(page, 1456), "Period");
    EXPECT_EQ(text(page, 1457), "Medium period");
    EXPECT_EQ(text(page, 1458), "Long period");
    EXPECT_EQ(text(page, 1447), "14");
    EXPECT_EQ(text(page, 1448), "28");
    EXPECT_EQ(text(page, 1449), "");
    EXPECT_FALSE(enabled(page, 1017));
    EXPECT_FALSE(enabled(page, 1023));
    // 1015 holds the period: the 9 typed here becomes s->period.
    kv_type(page, 1015, "9");
    kv_click(&d, IDOK);
  });
  StudyDef* s = chart_.rec.studies;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->next, nullptr);
  EXPECT_STREQ(s->name, "*Ultimate Oscillator");
  EXPECT_STREQ(s->lib_name, "Ferlume1");
  // The index is 0 although the study was combo item 1, because item 0 is the none item.
  EXPECT_EQ(s->lib_index, 0);
  EXPECT_EQ(s->period, 9);
  EXPECT_EQ(s->p1, 14.0);
  EXPECT_EQ(s->p2, 28.0);
  EXPECT_EQ(s->p3, 0.0);
  EXPECT_TRUE(s->type & STUDY_FAM_LIBRARY);
  // Index 299 is the last bar, so the study computed across the whole chart.
  EXPECT_FALSE(study_is_missing(study_series(s, 0)[299]));
  EXPECT_TRUE(CPPCommon::makeName(s).startsWith("*Ultimate Oscillator(9,"));

  // Shown again: its library and study are selected and its labels shown.
  run([&](QWidget* page, CPSStudiesDlg& d) {
    // Item 1 of the Name combo (1024) is the study just added.
    kv_choose(page, 1024, 1);
    EXPECT_EQ(combo(page, 1454)->GetCurSel(), library_item(page, "Ferlume1"));
    EXPECT_EQ(combo(page, 1471)->GetCurSel(), 1);
    EXPECT_EQ(text(page, 1457), "Medium period");
    EXPECT_EQ(text(page, 1015), "9");
    // "---None Selected---" clears the fields.
    kv_choose(page, 1471, 0);
    EXPECT_EQ(text(page, 1457), "");
    EXPECT_EQ(text(page, 1447), "");
    EXPECT_EQ(text(page, 1217), "1");
    kv_click(&d, IDCANCEL);
  });
}

TEST_F(UserStudyPage, AChosenStudySurvivesAVisitToAnotherPage) {
  install("Ferlumes", "Ferlume1");
  run([&](QWidget* page, CPSStudiesDlg& d) {
    kv_choose(page, 1454, library_item(page, "Ferlume1"));
    kv_choose(page, 1471, 1);
    kv_type(page, 1015, "9");
    // Leaving the page and returning must keep the typed period.
    d.SetActivePage(STUDY_PAGE_SELECTED);
    d.SetActivePage(STUDY_PAGE_EXTERNAL);
    EXPECT_EQ(text(d.GetActivePage(), 1015), "9");
    kv_click(&d, IDOK);
  });
  StudyDef* s = chart_.rec.studies;
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, "*Ultimate Oscillator");
  EXPECT_STREQ(s->lib_name, "Ferlume1");
  EXPECT_EQ(s->period, 9);
  EXPECT_EQ(s->p1, 14.0);
}

// After Apply Now the Name combo shows the study just added; choosing its
// new-study item again offers the chosen library study once more, so a
// second one with other parameters can be added.
TEST_F(UserStudyPage, TheNewStudyItemAfterAnApplyTakesTheChosenLibraryStudy) {
  install("Ferlumes", "Ferlume1");
  run([&](QWidget* page, CPSStudiesDlg& d) {
    kv_choose(page, 1454, library_item(page, "Ferlume1"));
    kv_choose(page, 1471, 1);
    kv_click(&d, ID_APPLY_NOW);
    // The new-study item plus the study just applied.
    ASSERT_EQ(combo(page, 1024)->GetCount(), 2);
    ASSERT_TRUE(kv_choose(page, 1024, 1));
    kv_type(page, 1015, "12");  // dropped: another item is chosen next
    ASSERT_TRUE(kv_choose(page, 1024, 0));
    EXPECT_EQ(combo(page, 1454)->GetCurSel(), library_item(page, "Ferlume1"));
    EXPECT_EQ(combo(page, 1471)->GetCurSel(), 1);
    EXPECT_EQ(text(page, 1457), "Medium period");
    // The applied study kept its default period of 7, because no period was typed before Apply
    // Now; choosing the new-study item offers those values again.
    EXPECT_EQ(text(page, 1015), "7");
    EXPECT_EQ(text(page, 1447), "14");
    kv_type(page, 1015, "10");
    kv_click(&d, IDOK);
  });
  std::vector<int> periods;
  for (StudyDef* s = chart_.rec.studies; s; s = s->next) {
    EXPECT_STREQ(s->lib_name, "Ferlume1");
    EXPECT_FALSE(study_is_missing(study_series(s, 0)[299])) << s->period;
    periods.push_back(s->period);
  }
  // The study applied with the default 7 comes first, then the one with the typed 10.
  EXPECT_EQ(periods, (std::vector<int>{7, 10}));
}

TEST_F(UserStudyPage, AStudyWhoseLibraryIsGoneShowsItsNameWithoutLabels) {
  install("Ferlumes", "Ferlume1");
  StudyDef t = study_template(0x4000280, 10);
  snprintf(t.lib_name, sizeof t.lib_name, "Gone");
  snprintf(t.name, sizeof t.name, "Kept name");
  t.param_flags = 0x110;
  t.compute = [](chart_rec*, StudyDef*, int) { return 1; };
  // This study is bound to "Gone", which is not installed; it is the chart's only study and so
  // becomes item 1 of the Name combo.
  ASSERT_NE(create_study(chart_.chart(), &t), nullptr);
  run([&](QWidget* page, CPSStudiesDlg& d) {
    // First bind Ferlume1, so that a stale binding would show its labels.
    kv_choose(page, 1454, library_item(page, "Ferlume1"));
    kv_choose(page, 1471, 1);
    ASSERT_EQ(combo(page, 1024)->GetCount(), 2);
    kv_choose(page, 1024, 1);
    EXPECT_EQ(combo(page, 1024)->GetLBText(1), "Kept name");
    // With its library absent, no library is selected, no studies are listed and the labels stay
    // empty; only the name and the period remain.
    EXPECT_EQ(combo(page, 1454)->GetCurSel(), 0);
    EXPECT_EQ(combo(page, 1471)->GetCount(), 0);
    EXPECT_EQ(text(page, 1457), "");
    EXPECT_EQ(text(page, 1015), "10");
    kv_click(&d, IDCANCEL);
  });
}
