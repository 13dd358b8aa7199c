// Dialogs with numeric control ids, data exchange, the window system's
// control rules and property sheets.
#include "platform/testing/fixture.h"
#include "qtplatform/controls.h"
#include "qtplatform/propsheet.h"
#include "qtplatform/services_qt.h"
#include "qtplatform/test_harness.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test gets the fixture's recording services, whose services_.boxes collects message boxes,
// and the one application object, which must exist before any widget is made.
class Dialogs : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    kv_test_app();
  }
};

// A dialog with a period (integer), a width (integer 1 to 10), a name and a
// price choice of three radios.
struct PeriodDlg : KvDialog {
  // Start values written into the controls on initialisation: price 1 checks the second radio,
  // 1019, as radios count from 0 in group order, and shown 1 checks the box.
  int period = 14, width = 1, price = 1, shown = 1;
  QString name = QStringLiteral("RSI");
  int helped = 0;
  PeriodDlg() : KvDialog(151) {
    auto* lay = new QVBoxLayout(this);
    // AddControl returns the control it registers under the id, so it goes straight into the
    // layout and is later found by GetDlgItem and the test drivers.
    lay->addWidget(AddControl(1015, new QLineEdit));
    lay->addWidget(AddControl(1217, new QLineEdit));
    lay->addWidget(AddControl(1024, new QLineEdit));
    lay->addWidget(AddControl(1017, new QRadioButton(QStringLiteral("Open"))));
    lay->addWidget(AddControl(1019, new QRadioButton(QStringLiteral("High"))));
    lay->addWidget(AddControl(1020, new QRadioButton(QStringLiteral("Low"))));
    lay->addWidget(AddControl(1227, new QCheckBox(QStringLiteral("Show"))));
    lay->addWidget(AddControl(IDOK, new QPushButton(QStringLiteral("OK"))));
    lay->addWidget(AddControl(IDCANCEL, new QPushButton(QStringLiteral("Cancel"))));
    // Grouping lets DDX_Radio read the index of the checked radio: 1020 checked gives 2.
    AddRadioGroup({1017, 1019, 1020});
  }
  void DoDataExchange(KvDataExchange& dx) override {
    // Order matters: the first failing entry stops the exchange, so a bad period or width leaves
    // name unread.
    DDX_Text(dx, 1015, period);
    DDX_Text(dx, 1217, width);
    DDV_MinMaxInt(dx, width, 1, 10);
    DDX_Text(dx, 1024, name);
    DDX_Radio(dx, 1017, price);
    DDX_Check(dx, 1227, shown);
  }
};

TEST_F(Dialogs, ControlsAreFoundByIdAndExchangeTheirValues) {
  PeriodDlg dlg;
  // Initialising without showing writes the members into the controls.
  dlg.EnsureInitialized();
  EXPECT_EQ(dlg.Item<QLineEdit>(1015)->text(), QStringLiteral("14"));
  EXPECT_TRUE(dlg.Item<QRadioButton>(1019)->isChecked());
  EXPECT_EQ(kv_control_id(dlg.GetDlgItem(1020)), 1020);
  EXPECT_EQ(dlg.GetDlgItem(4242), nullptr);

  // Surrounding spaces are accepted, as kv_parse_int accepts them below.
  ASSERT_TRUE(kv_type(&dlg, 1015, QStringLiteral(" 21 ")));
  ASSERT_TRUE(kv_type(&dlg, 1024, QStringLiteral("Mine")));
  ASSERT_TRUE(kv_click(&dlg, 1020));
  ASSERT_TRUE(kv_set_check(&dlg, 1227, false));
  ASSERT_TRUE(dlg.UpdateData(true));
  EXPECT_EQ(dlg.period, 21);
  EXPECT_EQ(dlg.name, QStringLiteral("Mine"));
  EXPECT_EQ(dlg.price, 2);  // radios count in group order
  EXPECT_EQ(dlg.shown, 0);
  EXPECT_TRUE(services_.boxes.empty());
}

TEST_F(Dialogs, BadEntriesAreRefusedWithTheSystemTextsAndStopTheExchange) {
  struct Case {
    const char* period;
    const char* width;
    const char* message;
  };
  // The first three fail the period as not an integer; the last two parse but break the 1 to 10
  // range of DDV_MinMaxInt.
  const Case cases[] = {
      {"abc", "3", "Please enter an integer."},
      {"12x", "3", "Please enter an integer."},
      {"", "3", "Please enter an integer."},
      {"14", "11", "Please enter an integer between 1 and 10."},
      {"14", "0", "Please enter an integer between 1 and 10."},
  };
  for (const Case& c : cases) {
    services_.boxes.clear();
    PeriodDlg dlg;
    dlg.EnsureInitialized();
    kv_type(&dlg, 1015, QString::fromLatin1(c.period));
    kv_type(&dlg, 1217, QString::fromLatin1(c.width));
    kv_type(&dlg, 1024, QStringLiteral("Changed"));
    EXPECT_FALSE(dlg.UpdateData(true)) << c.period << " " << c.width;
    ASSERT_EQ(services_.boxes.size(), 1u);
    EXPECT_EQ(services_.boxes[0].text, c.message);
    EXPECT_EQ(dlg.name, QStringLiteral("RSI"));  // the exchange stopped before the name
    // OK keeps the dialog open.
    dlg.show();
    // Shown first so that isVisible can tell; OK reruns the same failing exchange.
    kv_click(&dlg, IDOK);
    EXPECT_TRUE(dlg.isVisible());
  }
}

TEST(NumberEntries, OnlyPlainDecimalFormsAreNumbers) {
  struct IntCase {
    const char* text;
    bool ok;
    int value;
  };
  // An optional sign and surrounding spaces are accepted; 2147483648 is one past the int maximum
  // and is refused, as are hex, inner spaces and decimals.
  for (IntCase c : {IntCase{" 12 ", true, 12},
                    {"+5", true, 5},
                    {"-7", true, -7},
                    {"2147483647", true, 2147483647},
                    {"2147483648", false, 0},
                    {"0x10", false, 0},
                    {"1 2", false, 0},
                    {"3.0", false, 0}}) {
    int v = 0;
    EXPECT_EQ(kv_parse_int(QString::fromLatin1(c.text), &v), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(v, c.value) << c.text;
  }
  struct DoubleCase {
    const char* text;
    bool ok;
    double value;
  };
  // An exponent and a leading dot are accepted; NaN and infinity in any spelling, hex floats,
  // overflow such as 1e999, a decimal comma and empty text are refused.
  for (DoubleCase c : {DoubleCase{"3.5", true, 3.5},
                       {" -0.25", true, -0.25},
                       {"1e3", true, 1000},
                       {".5", true, 0.5},
                       {"nan", false, 0},
                       {"inf", false, 0},
                       {"-Infinity", false, 0},
                       {"0x1p3", false, 0},
                       {"1e999", false, 0},
                       {"3,5", false, 0},
                       {"", false, 0}}) {
    double v = 0;
    EXPECT_EQ(kv_parse_double(QString::fromLatin1(c.text), &v), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST_F(Dialogs, ModalDialogEndsWithItsButtonsCode) {
  PeriodDlg dlg;
  // Queued before DoModal, which blocks; inside its loop the callback types 30 and presses OK,
  // whose exchange puts 30 into period.
  kv_when_modal([](QWidget* w) {
    kv_type(w, 1015, QStringLiteral("30"));
    kv_click(w, IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.period, 30);

  PeriodDlg dlg2;
  // A second callback is queued, since kv_when_modal runs its callback only once.
  kv_when_modal([](QWidget* w) { kv_click(w, IDCANCEL); });
  EXPECT_EQ(dlg2.DoModal(), IDCANCEL);
}

TEST_F(Dialogs, EditableComboReportsNoSelectionOnceTheUserTypes) {
  QWidget holder;
  KvComboBox& combo = *new KvComboBox(true, &holder);
  combo.setObjectName(kv_control_name(1024));
  combo.AddString(QStringLiteral("*RSI"));
  combo.AddString(QStringLiteral("RSI(14)"));
  combo.SetItemData(1, 0xBEEF);
  combo.SetCurSel(1);
  EXPECT_EQ(combo.GetCurSel(), 1);
  EXPECT_EQ(combo.GetItemData(1), 0xBEEFu);
  // Typing replaces the chosen text, so the combo has no current item although the typed text is
  // kept.
  ASSERT_TRUE(kv_type(&holder, 1024, QStringLiteral("My RSI")));
  EXPECT_EQ(combo.GetCurSel(), CB_ERR);
  EXPECT_EQ(combo.GetWindowText(), QStringLiteral("My RSI"));
  // Choosing an item from the list selects again.
  ASSERT_TRUE(kv_choose(&holder, 1024, 0));
  EXPECT_EQ(combo.GetCurSel(), 0);

  KvComboBox list(false);  // a drop-list cannot be typed into
  list.AddString(QStringLiteral("a"));
  list.SetCurSel(0);
  EXPECT_EQ(list.GetCurSel(), 0);
  list.SetCurSel(-1);
  EXPECT_EQ(list.GetCurSel(), CB_ERR);
  // A search starting from -1 finds item 0 even though the case differs.
  EXPECT_EQ(list.FindStringExact(-1, QStringLiteral("A")), 0);
}

// A click on an item of the open list: the close-up is told after the item
// became the selection and activated was told, so its handlers read the
// new choice; a list closed with Escape tells its close-up from the event
// loop and keeps the selection.
TEST_F(Dialogs, CloseUpComesAfterTheChosenItemIsSelected) {
  // Each check runs for a drop-list and for an editable combo.
  for (bool editable : {false, true}) {
    QWidget holder;
    auto* combo = new KvComboBox(editable, &holder);
    combo->setObjectName(kv_control_name(1030));
    for (const char* t : {"MAF", "MACD", "RSI"}) combo->AddString(QString::fromLatin1(t));
    combo->SetCurSel(0);
    holder.show();
    std::vector<std::string> heard;
    // activated records the index, and closedUp records the current item and its text, so the
    // order in heard shows whether the selection was set before the close-up.
    QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), [&](int i) {
      heard.push_back("activated " + std::to_string(i));
    });
    QObject::connect(combo, &KvComboBox::closedUp, [&] {
      heard.push_back("closeup " + std::to_string(combo->GetCurSel()) + " " +
                      combo->GetLBText(combo->GetCurSel()).toStdString());
    });
    ASSERT_TRUE(kv_choose(&holder, 1030, 1)) << editable;
    EXPECT_EQ(heard, (std::vector<std::string>{"activated 1", "closeup 1 MACD"})) << editable;
    // A further 20 ms of events shows that no second close-up arrives late.
    kv_pump_events(20);  // nothing more arrives from the event loop
    EXPECT_EQ(heard.size(), 2u);

    heard.clear();
    // Escape closes the list, but the close-up comes from the event loop, hence the wait; the
    // selection stays on item 1 chosen above.
    combo->showPopup();
    ASSERT_TRUE(combo->view()->isVisible());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(combo->view(), &esc);
    ASSERT_TRUE(kv_wait_until([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, (std::vector<std::string>{"closeup 1 MACD"})) << editable;
  }
}

// A choice made on the closed combo (arrow keys, the wheel) is told as a close-up
// after activated, with the new item selected; a key that changes nothing,
// or one that opens the list, tells nothing until the list closes.
TEST_F(Dialogs, ChoiceOnTheClosedComboIsToldAsCloseUp) {
  // One step is a key press or a wheel notch, together with what must be heard after it.
  struct step {
    const char* what;
    Qt::Key key;  // Qt::Key_unknown: one wheel notch, up or down
    // 120 is one wheel notch in Qt's angle delta; positive turns up.
    int notch;
    std::vector<std::string> heard;
  };
  // The steps share one combo, each starting from the last one's selection: 0, down to 1, down to
  // 2, down stays at 2 and tells nothing, up to 1, wheel up to 0, wheel up stays at 0, wheel down
  // to 1, up to 0.
  const step steps[] = {
      {"down arrow", Qt::Key_Down, 0, {"activated 1", "closeup 1 MACD"}},
      {"down arrow", Qt::Key_Down, 0, {"activated 2", "closeup 2 RSI"}},
      {"down arrow at the last item", Qt::Key_Down, 0, {}},
      {"up arrow", Qt::Key_Up, 0, {"activated 1", "closeup 1 MACD"}},
      {"wheel up", Qt::Key_unknown, 120, {"activated 0", "closeup 0 MAF"}},
      {"wheel up at the first item", Qt::Key_unknown, 120, {}},
      {"wheel down", Qt::Key_unknown, -120, {"activated 1", "closeup 1 MACD"}},
      {"up arrow", Qt::Key_Up, 0, {"activated 0", "closeup 0 MAF"}},
  };
  for (bool editable : {false, true}) {
    QWidget holder;
    auto* combo = new KvComboBox(editable, &holder);
    for (const char* t : {"MAF", "MACD", "RSI"}) combo->AddString(QString::fromLatin1(t));
    combo->SetCurSel(0);
    holder.show();
    combo->setFocus();
    std::vector<std::string> heard;
    QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), [&](int i) {
      heard.push_back("activated " + std::to_string(i));
    });
    QObject::connect(combo, &KvComboBox::closedUp, [&] {
      heard.push_back("closeup " + std::to_string(combo->GetCurSel()) + " " +
                      combo->GetLBText(combo->GetCurSel()).toStdString());
    });
    for (const step& s : steps) {
      heard.clear();
      if (s.key == Qt::Key_unknown) {
        // The wheel turns over the combo's centre.
        QPointF at(combo->width() / 2.0, combo->height() / 2.0);
        QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, s.notch), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(combo, &wheel);
      } else {
        QKeyEvent key(QEvent::KeyPress, s.key, Qt::NoModifier);
        QCoreApplication::sendEvent(combo, &key);
      }
      // Events are pumped because a close-up may come from the event loop.
      kv_pump_events(20);
      EXPECT_EQ(heard, s.heard) << s.what << (editable ? " (editable)" : "");
    }

    // Alt+Down opens the list: the close-up is told when it closes.
    heard.clear();
    // The last step left item 0 selected, so the close-up on Escape reports 0 MAF.
    QKeyEvent open(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier);
    QCoreApplication::sendEvent(combo, &open);
    ASSERT_TRUE(combo->view()->isVisible()) << editable;
    EXPECT_TRUE(heard.empty()) << editable;
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(combo->view(), &esc);
    ASSERT_TRUE(kv_wait_until([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, (std::vector<std::string>{"closeup 0 MAF"})) << editable;
  }
}

// Code that fills a list and then asks for the selection, or deletes the
// selected item, must see no selection.
TEST_F(Dialogs, FillingSelectsNothingAndDeletingTheSelectedItemLeavesNoSelection) {
  KvComboBox droplist(false), dropdown(true);
  KvListBox list;
  // Text is typed before filling, to show that filling leaves it alone.
  dropdown.SetWindowText(QStringLiteral("typed"));
  for (const char* t : {"a", "b", "c"}) {
    droplist.AddString(QString::fromLatin1(t));
    dropdown.AddString(QString::fromLatin1(t));
    list.AddString(QString::fromLatin1(t));
  }
  EXPECT_EQ(droplist.GetCurSel(), CB_ERR);
  EXPECT_EQ(dropdown.GetCurSel(), CB_ERR);
  EXPECT_EQ(dropdown.GetWindowText(), QStringLiteral("typed"));
  EXPECT_EQ(list.GetCurSel(), LB_ERR);

  droplist.SetCurSel(1);
  dropdown.SetCurSel(1);
  list.SetCurSel(1);
  droplist.InsertString(0, QStringLiteral("z"));  // the selection stays with its item
  // b was at 1; inserting z at 0 moves it to 2.
  EXPECT_EQ(droplist.GetCurSel(), 2);
  droplist.DeleteString(2);
  dropdown.DeleteString(1);
  list.DeleteString(1);
  EXPECT_EQ(droplist.GetCurSel(), CB_ERR);
  EXPECT_EQ(dropdown.GetCurSel(), CB_ERR);
  EXPECT_EQ(dropdown.GetWindowText(), QStringLiteral("b"));  // the edit field keeps its text
  EXPECT_EQ(list.GetCurSel(), LB_ERR);
  // Deleting another item keeps the selection on its item.
  list.SetCurSel(1);
  // After b's deletion the list holds a and c; selecting 1 picks c, and deleting a moves c to 0.
  list.DeleteString(0);
  EXPECT_EQ(list.GetCurSel(), 0);
  EXPECT_EQ(list.GetText(0), QStringLiteral("c"));
}

TEST_F(Dialogs, SpinUpArrowGivesMinusOne) {
  KvSpinButton spin;
  std::vector<int> deltas;
  QObject::connect(&spin, &KvSpinButton::deltaPos, [&](int d) { deltas.push_back(d); });
  spin.upButton()->click();
  spin.downButton()->click();
  EXPECT_EQ(deltas, (std::vector<int>{-1, 1}));
}

// ---- property sheets -----------------------------------------------------------

std::vector<std::string> g_log;

// Logs each init, activation and apply into g_log, and owns one edit whose id is 1000 plus the
// page's id, e.g. 1219 for page 219, which the tests type into.
struct Page : KvPropertyPage {
  std::string tag;
  int value = 5;
  Page(unsigned id, const char* t) : KvPropertyPage(id, QString::fromLatin1(t)), tag(t) {
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(AddControl(int(1000 + id), new QLineEdit));
  }
  bool OnInitDialog() override {
    g_log.push_back("init " + tag);
    // The base call is kept so the page's own initialisation still runs.
    return KvPropertyPage::OnInitDialog();
  }
  bool OnSetActive() override {
    g_log.push_back("active " + tag);
    return true;
  }
  void DoDataExchange(KvDataExchange& dx) override {
    // GetResourceId gives the id passed in, so this is the edit made in the constructor.
    DDX_Text(dx, int(1000 + GetResourceId()), value);
  }
  bool OnApply() override {
    g_log.push_back("apply " + tag);
    return KvPropertyPage::OnApply();
  }
};

// Pages are added A, B, C, so their indices are 0, 1 and 2 while their ids are 219, 145 and 138.
struct Sheet {
  Page a{219, "A"}, b{145, "B"}, c{138, "C"};
  KvPropertySheet sheet{QStringLiteral("Studies"), nullptr, 0};
  Sheet() {
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    sheet.AddPage(&c);
  }
};

TEST_F(Dialogs, SheetBuildsPagesWhenShownAndAppliesOnlyThoseInOrder) {
  g_log.clear();
  Sheet s;
  std::vector<unsigned> helps;
  kv_set_help_handler([&](unsigned id) { helps.push_back(id); });
  kv_when_modal([&](QWidget*) {
    // Only visited pages are initialised: A on showing and C when chosen. B never is, so only A
    // and C are applied on OK, in page order.
    s.sheet.SetActivePage(2);
    s.sheet.SetActivePage(0);
    // Help sends the active page's id, which is 219 for A.
    kv_click(&s.sheet, ID_HELP);
    kv_click(&s.sheet, IDOK);
  });
  EXPECT_EQ(s.sheet.DoModal(), IDOK);
  // Cleared because the handler holds a reference to the local helps.
  kv_set_help_handler(nullptr);
  EXPECT_EQ(g_log, (std::vector<std::string>{"init A", "active A", "init C", "active C", "active A",
                                             "apply A", "apply C"}));
  EXPECT_EQ(helps, std::vector<unsigned>{219});  // the active page's number
}

TEST_F(Dialogs, EnterInAPageFieldIsTheSheetsOk) {
  g_log.clear();
  Sheet s;
  kv_when_modal([&](QWidget*) {
    QWidget* edit = kv_find_control(&s.sheet, 1219);
    ASSERT_TRUE(edit);
    // Focus is put on page A's edit so Return is taken as a user's key in that field.
    edit->setFocus();
    kv_type(&s.sheet, 1219, QStringLiteral("7"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &enter);
    // If Return did not close the sheet, Cancel ends it so DoModal still returns and the result
    // check fails instead of hanging.
    if (s.sheet.isVisible()) kv_click(&s.sheet, IDCANCEL);
  });
  EXPECT_EQ(s.sheet.DoModal(), IDOK);
  EXPECT_EQ(g_log, (std::vector<std::string>{"init A", "active A", "apply A"}));
  EXPECT_EQ(s.a.value, 7);
}

TEST_F(Dialogs, OkOnABadIntegerShowsTheMessageAndAppliesNothing) {
  g_log.clear();
  Sheet s;
  kv_when_modal([&](QWidget*) {
    // Page B, at index 1, owns the edit 1145.
    s.sheet.SetActivePage(1);
    kv_type(&s.sheet, 1145, QStringLiteral("x1"));
    kv_click(&s.sheet, IDOK);  // refused: stays open
    EXPECT_TRUE(s.sheet.isVisible());
    EXPECT_EQ(s.sheet.GetActiveIndex(), 1);
    kv_click(&s.sheet, IDCANCEL);
  });
  EXPECT_EQ(s.sheet.DoModal(), IDCANCEL);
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].text, "Please enter an integer.");
  // rfind at position 0 tests for a prefix: no entry may start with apply.
  for (const std::string& e : g_log) EXPECT_EQ(e.rfind("apply", 0), std::string::npos) << e;
}

TEST_F(Dialogs, ApplyNowFollowsTheModifiedMarkAndCancelReadsCloseAfterCancelToClose) {
  g_log.clear();
  Sheet s;
  kv_when_modal([&](QWidget*) {
    auto* apply = s.sheet.Item<QPushButton>(ID_APPLY_NOW);
    // Apply is enabled only while a page is marked modified.
    EXPECT_FALSE(apply->isEnabled());
    s.a.SetModified();
    EXPECT_TRUE(apply->isEnabled());
    kv_click(&s.sheet, ID_APPLY_NOW);
    EXPECT_FALSE(apply->isEnabled());  // applying clears the mark
    s.sheet.CancelToClose();
    EXPECT_EQ(s.sheet.Item<QPushButton>(IDCANCEL)->text(), QStringLiteral("Close"));
    // A page that refuses to be left keeps the sheet on it.
    kv_type(&s.sheet, 1219, QStringLiteral("bad"));
    // The bad entry in page A's field makes leaving that page fail.
    EXPECT_FALSE(s.sheet.SetActivePage(1));
    EXPECT_EQ(s.sheet.GetActiveIndex(), 0);
    kv_click(&s.sheet, IDCANCEL);
  });
  EXPECT_EQ(s.sheet.DoModal(), IDCANCEL);
  // Only the Apply click applied A; Cancel applies nothing.
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), std::string("apply A")), 1);
}

}  // namespace
