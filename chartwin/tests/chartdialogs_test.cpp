// Edit Stock Prices and Chart Info opened from a real chart window and
// driven by control id: edits reach the chart and its price file once per
// OK, bad numbers and failed writes change nothing.
#include "platform/files.h"
#include "platform/locks.h"
#include "data/chart.h"
#include "data/chart_flags.h"
#include "data/chartsettings.h"
#include "data/pricefmt.h"
#include "data/spread.h"
#include "quotes/mqt.h"
#include "studies/study.h"
#include "broker/orddef.h"
#include "appstate/chartstore.h"
#include "qtplatform/dialog.h"
#include "qtplatform/test_harness.h"
#include "res/commands.h"
#include "chartwin/chartdoc.h"
#include "chartwin/chartinfodlg.h"
#include "chartwin/chartview.h"
#include "chartwin/editpricesdlg.h"
#include "chartwin/favoritesdlg.h"
#include "chartwin/spreadsetupdlg.h"
#include "chartwin/tradeview.h"
#include "shell/app.h"
#include "shell/mainfrm.h"
#include "shell/testing/chartwin_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

// These are the bar flag bits handed to open_daily_chart when value_bits is true; the second test
// opens bars without them.
constexpr uint32_t kPriceFlags = 0x1E0000;

class ChartDialogsTest : public ChartWinTest {
 protected:
  // Opens a daily INTC chart with the given number of bars and returns its view.
  CKvChartView* open_chart(int bars, bool value_bits = true) {
    return view_of(open_daily_chart("INTC", bars, value_bits ? kPriceFlags : 0));
  }
  // Selects exactly one row, the one showing bar index. A bar that is not listed fails the
  // assertion, which returns from this helper only.
  static void select_bar(QWidget* dlg, int index) {
    auto* d = static_cast<CEditPricesDlg*>(dlg);
    QTreeWidget* list = d->List();
    list->clearSelection();
    int row = d->RowOfBar(index);
    ASSERT_GE(row, 0);
    list->topLevelItem(row)->setSelected(true);
  }
  std::string price_file() const { return data_file("DATA/INTC.dyd"); }
};

// Each edit is checked in the list first, then in the chart after OK, then in the price file,
// which must come from a single write.
TEST_F(ChartDialogsTest, EditPricesModifiesAndDeletesWithOneWriteAndRefusesBadNumbers) {
  CKvChartView* v = open_chart(50);
  ASSERT_TRUE(v);
  CKvChartDoc* doc = v->GetDocument();
  chart_bar before_bar = doc->m_chart->bars[45];
  bool seen = false;
  kv_when_modal([&](QWidget* w) {
    seen = true;
    auto* d = static_cast<CEditPricesDlg*>(w);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Edit Prices for INTC [50 pts]"));
    // Newest first; nothing can be changed before a row is chosen.
    EXPECT_EQ(d->List()->topLevelItem(0)->data(0, Qt::UserRole).toInt(), 49);
    // Modify and Add stay disabled until a row is chosen. The time field is off because the bars
    // are daily.
    EXPECT_FALSE(d->GetDlgItem(IDC_PRICES_MODIFY)->isEnabled());
    EXPECT_FALSE(d->GetDlgItem(IDC_PRICES_ADD)->isEnabled());
    EXPECT_FALSE(d->GetDlgItem(IDC_PRICES_TIME)->isEnabled());  // daily bars
    select_bar(w, 49);
    EXPECT_TRUE(d->GetDlgItem(IDC_PRICES_DELETE)->isEnabled());
    kv_click(w, IDC_PRICES_DELETE);
    // The deleted bar leaves the list at once, though the chart still has 50 bars until OK.
    EXPECT_EQ(d->RowOfBar(49), -1);

    select_bar(w, 45);
    EXPECT_TRUE(d->GetDlgItem(IDC_PRICES_MODIFY)->isEnabled());
    char buf[64];
    // The Open field shows the selected bar's open with two decimals.
    EXPECT_EQ(d->GetDlgItemText(IDC_PRICES_OPEN),
              QLatin1String(format_price(before_bar.open, buf, 2, 0)));
    // A word where a number belongs is refused and changes nothing.
    kv_type(w, IDC_PRICES_CLOSE, QStringLiteral("30"));
    // "abc" in High raises exactly one box and keeps the typed close out of the row.
    kv_type(w, IDC_PRICES_HIGH, QStringLiteral("abc"));
    size_t boxes = services_.boxes.size();
    kv_click(w, IDC_PRICES_MODIFY);
    ASSERT_EQ(services_.boxes.size(), boxes + 1);
    EXPECT_EQ(services_.boxes.back().text, "Please enter a number.");
    EXPECT_NE(d->List()->topLevelItem(d->RowOfBar(45))->text(4), QStringLiteral("30.00"));
    kv_type(w, IDC_PRICES_VOLUME, QStringLiteral("12x"));
    kv_type(w, IDC_PRICES_HIGH, QStringLiteral("25"));
    kv_click(w, IDC_PRICES_MODIFY);
    EXPECT_EQ(services_.boxes.back().text, "Please enter an integer.");
    // A high below the close becomes the close.
    kv_type(w, IDC_PRICES_VOLUME, QStringLiteral("1,234"));
    // "1,234" is accepted as 1234. High 25 is below the new close of 30, so the row's high becomes
    // 30 as well.
    kv_click(w, IDC_PRICES_MODIFY);
    QTreeWidgetItem* row = d->List()->topLevelItem(d->RowOfBar(45));
    EXPECT_EQ(row->text(2), QStringLiteral("30.00"));
    EXPECT_EQ(row->text(4), QStringLiteral("30.00"));
    // The High field shows the high the row now holds.
    EXPECT_EQ(d->GetDlgItemText(IDC_PRICES_HIGH), QStringLiteral("30.00"));
    // Each value stands under its heading: the same alignment, and the
    // last column (Open Int, "n/a" here) no wider than given.
    QTreeWidget* list = d->List();
    // Every column's horizontal alignment must match its header's.
    for (int c = 0; c < list->columnCount(); c++)
      EXPECT_EQ(list->headerItem()->textAlignment(c) & Qt::AlignHorizontal_Mask,
                row->textAlignment(c) & Qt::AlignHorizontal_Mask)
          << c;
    int last = list->columnCount() - 1;
    EXPECT_EQ(row->text(last), QStringLiteral("n/a"));
    EXPECT_LE(list->columnWidth(last), 100);
    // Nothing reached the chart before OK.
    EXPECT_EQ(doc->m_chart->bars[45].close, before_bar.close);
    // Before OK the chart itself still has all 50 bars and the old close.
    EXPECT_EQ(doc->m_chart->header.bar_count, 50);
    kv_click(w, IDOK);
  });
  ASSERT_TRUE(v->OnCmdMsg(ID_EDIT_PRICES));
  ASSERT_TRUE(seen);
  {
    kv_lock guard(g_chart_lock);
    chart_rec* c = doc->m_chart;
    EXPECT_EQ(c->header.bar_count, 49);
    EXPECT_FLOAT_EQ(c->bars[45].close, 30.0f);
    EXPECT_FLOAT_EQ(c->bars[45].high, 30.0f);
    EXPECT_EQ(c->bars[45].volume, 1234);
    EXPECT_TRUE(c->bars[45].flags & 0x4000);
    EXPECT_FALSE(c->bars[45].flags & 0x80000000u);
    EXPECT_FALSE(c->header.flags & CHART_EDITING);
  }
  // The file holds both edits; no temporary file was left.
  std::string image = read_all(price_file());
  // The file has a 256-byte header and 32 bytes per bar, so 49 bars give 1824 bytes. The bar count
  // sits at byte 104, and bar 45's high at 256 + 45*32 + 4 = 1700.
  ASSERT_EQ(image.size(), 256u + 49 * 32);
  int32_t count;
  float high;
  memcpy(&count, &image[104], 4);
  memcpy(&high, &image[256 + 45 * 32 + 4], 4);
  EXPECT_EQ(count, 49);
  EXPECT_FLOAT_EQ(high, 30.0f);
  // Exactly one file matches INTC* in DATA: the write left no temporary file beside it.
  std::vector<kv_dir_entry> left;
  kv_list_dir((data_file("DATA") + "/INTC*").c_str(), &left, nullptr);
  EXPECT_EQ(left.size(), 1u);
}

// Bars built from quotes carry no value bits: their prices are listed, and
// a high typed below the body still becomes the body's top.
TEST_F(ChartDialogsTest, EditPricesListsAndKeepsThePricesOfBarsWithoutValueBits) {
  // Bars opened without the value bits still list their own prices. A high of top - 1 is raised to
  // the top of the body, the larger of open and close, while open and low keep their values.
  CKvChartView* v = open_chart(20, false);
  ASSERT_TRUE(v);
  CKvChartDoc* doc = v->GetDocument();
  chart_bar b = doc->m_chart->bars[10];
  ASSERT_FALSE(b.flags & kPriceFlags & ~0x100000u);
  float top = std::max(b.open, b.close);
  kv_when_modal([&](QWidget* w) {
    auto* d = static_cast<CEditPricesDlg*>(w);
    select_bar(w, 10);
    char buf[64];
    QTreeWidgetItem* row = d->List()->topLevelItem(d->RowOfBar(10));
    EXPECT_EQ(row->text(1), QLatin1String(format_price(b.open, buf, 2, 0)));
    EXPECT_EQ(row->text(2), QLatin1String(format_price(b.high, buf, 2, 0)));
    EXPECT_EQ(row->text(3), QLatin1String(format_price(b.low, buf, 2, 0)));
    EXPECT_EQ(d->GetDlgItemText(IDC_PRICES_OPEN), QLatin1String(format_price(b.open, buf, 2, 0)));
    kv_type(w, IDC_PRICES_HIGH, QString::number(top - 1, 'f', 2));
    kv_click(w, IDC_PRICES_MODIFY);
    kv_click(w, IDOK);
  });
  ASSERT_TRUE(v->OnCmdMsg(ID_EDIT_PRICES));
  kv_lock guard(g_chart_lock);
  EXPECT_FLOAT_EQ(doc->m_chart->bars[10].high, top);
  EXPECT_FLOAT_EQ(doc->m_chart->bars[10].open, b.open);
  EXPECT_FLOAT_EQ(doc->m_chart->bars[10].low, b.low);
}

// Cancel after a delete must leave both the chart and the file untouched. A write that the system
// stops halfway must be reported and must leave the old file in place.
TEST_F(ChartDialogsTest, EditPricesCancelChangesNothingAndAFailedWriteKeepsTheOldFile) {
  CKvChartView* v = open_chart(50);
  ASSERT_TRUE(v);
  CKvChartDoc* doc = v->GetDocument();
  std::string before = read_all(price_file());
  kv_when_modal([&](QWidget* w) {
    select_bar(w, 10);
    kv_click(w, IDC_PRICES_DELETE);
    kv_click(w, IDCANCEL);
  });
  v->OnCmdMsg(ID_EDIT_PRICES);
  EXPECT_EQ(doc->m_chart->header.bar_count, 50);
  EXPECT_EQ(read_all(price_file()), before);

  // The file system refuses to grow a file past 1000 bytes: the write
  // stops halfway, is reported, and the old file stays.
  kv_when_modal([&](QWidget* w) {
    select_bar(w, 10);
    kv_click(w, IDC_PRICES_DELETE);
    // The new file needs 1824 bytes, so a 1000-byte file-size limit cuts the write short. SIGXFSZ
    // is ignored so the write fails with an error instead of ending the process; both the limit
    // and the handler are restored right after OK.
    struct rlimit old_limit, small;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    small = old_limit;
    small.rlim_cur = 1000;
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    kv_click(w, IDOK);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
  });
  v->OnCmdMsg(ID_EDIT_PRICES);
  ASSERT_FALSE(services_.boxes.empty());
  EXPECT_EQ(services_.boxes.back().text, "Unable to write the price file of INTC");
  EXPECT_EQ(read_all(price_file()), before);
}

// Small rules of the chart window, one row each: what the rule gives
// against what it must give.  (The Attach Order increment, the symbol
// index's overflow and the title after the Strategies dialog have theirs
// with their dialogs and tool.)
TEST_F(ChartDialogsTest, SmallRulesTable) {
  // Each row pairs what a rule gives with what it must give. The rows are computed inside the
  // array initializer, in order, so the lambdas with side effects run one after another.
  CKvChartView* v = open_chart(20);
  ASSERT_TRUE(v);
  CKvChartDoc* doc = v->GetDocument();
  mqt* fut = create_multiquote_struct("ESZ6");
  ASSERT_TRUE(fut);
  // Under the lock, the chart's record is swapped for the ESZ6 record with the given type and
  // root, and the Chart Info lines are built. The original record is restored and the "Symbol: "
  // line is returned. The symbol still reads INTC while the underlying comes from contract_root.
  auto underlying = [&](const char* sec_type, const char* root) {
    mqt* saved;
    {
      kv_lock guard(g_chart_lock);
      snprintf(fut->sec_type, sizeof fut->sec_type, "%s", sec_type);
      snprintf(fut->contract_root, sizeof fut->contract_root, "%s", root);
      saved = doc->m_chart->mqt;
      doc->m_chart->mqt = fut;
    }
    QStringList lines = CChartInfoDlg::BuildLines(&doc->Settings(), doc);
    {
      kv_lock guard(g_chart_lock);
      doc->m_chart->mqt = saved;
    }
    for (const QString& l : lines)
      if (l.startsWith(QLatin1String("Symbol: "))) return l.toStdString();
    return std::string();
  };
  // Sets CHART_EDITING, sends Draw/None and reports whether the flag was cleared.
  auto draw_none_clears = [&] {
    {
      kv_lock guard(g_chart_lock);
      doc->m_chart->header.flags |= CHART_EDITING;
    }
    v->OnCmdMsg(ID_DRAW_NONE);  // Draw/None
    kv_lock guard(g_chart_lock);
    return (doc->m_chart->header.flags & CHART_EDITING) ? std::string("set")
                                                        : std::string("cleared");
  };
  // Counts the outputs of a study definition whose only field set is its type.
  auto series = [](int type) {
    StudyDef t{};
    t.type = type;
    return std::to_string(study_output_count(&t));
  };
  // The position line of graphical trading, real trading or paper, with a
  // position of 2 at the average price `avg`.
  mqt* rec;
  {
    kv_lock guard(g_chart_lock);
    rec = doc->m_chart->mqt;
  }
  // The position rows below need the chart's live-quote record and its order definition.
  ASSERT_TRUE(rec);
  OrderDef* def = g_orddef_store.GetForSymbol(rec);
  ASSERT_TRUE(def);
  // Graphical trading must be on for GrTrade() to give the view whose PositionText is read.
  ASSERT_TRUE(v->OnCmdMsg(33213));  // Trading/Show Graphical Trading
  ASSERT_TRUE(v->GrTradeOn());
  // Puts a quantity of 2 in the real account position or the paper fields, depending on the mode,
  // and sets the display flags and divisor. The result is the position text. For example, real
  // 4.5025 in hundredths shows 450.25; 2000 divided by 8 shows 250.00; 2 divided by 4 then in
  // hundredths shows 50.00. Paper prices are shown as filled, whatever the flags.
  auto position_line = [&](int mode, uint32_t display, double divisor, double avg) {
    {
      kv_lock guard(g_chart_lock);
      def->flags = (def->flags & ~ORDDEF_MODE_MASK) | (uint32_t)mode;
      rec->tick_size = 0.01;
      rec->account_positions[0].quantity = mode == ORDDEF_MODE_REAL ? 2 : 0;
      rec->account_positions[0].avg_price = avg;
      rec->paper_quantity = mode == ORDDEF_MODE_REAL ? 0 : 2;
      rec->paper_avg_price = avg;
      rec->price_display = display;
      rec->price_divisor = divisor;
    }
    return v->GrTrade()->PositionText().toStdString();
  };
  const int real = ORDDEF_MODE_REAL, paper = ORDDEF_MODE_PAPER;
  struct row {
    const char* rule;
    std::string got, want;
  } rows[] = {
      {"one minute", CKvChartDoc::GetTimeUnitName(1), "1 minute(s)"},
      {"five minutes", CKvChartDoc::GetTimeUnitName(5), "5 minute(s)"},
      {"one tick", CKvChartDoc::GetTimeUnitName(TU_TICK_BASE - 1), "1 tick(s)"},
      {"ten ticks", CKvChartDoc::GetTimeUnitName(TU_TICK_BASE - 10), "10 tick(s)"},
      {"one second", CKvChartDoc::GetTimeUnitName(-1), "1 second(s)"},
      {"thirty seconds", CKvChartDoc::GetTimeUnitName(-30), "30 second(s)"},
      {"volume", CKvChartDoc::GetTimeUnitName(TU_VOLUME_BASE - 1000), "1000 volume"},
      {"weekly", CKvChartDoc::GetTimeUnitName(TU_WEEKLY), "weekly"},
      {"no unit", CKvChartDoc::GetTimeUnitName(TU_MQT), "unknown"},
      {"Draw/None", draw_none_clears(), "cleared"},
      // The bars' own word is drawn: net volume keeps no series.
      {"net volume series", series(STUDY_NET_VOLUME), "0"},
      {"future's underlying", underlying("FUT", "ES"), "Symbol: INTC, Underlying: ES"},
      {"option's underlying", underlying("OPT", "IBM"), "Symbol: INTC, Underlying: IBM"},
      {"stock's underlying", underlying("STK", "INTC"), "Symbol: INTC, Underlying: "},
      // The broker's average price in the record's quoted units.
      {"real average as given", position_line(real, 0, 0, 4.5), "2 @ 4.50"},
      {"real average in hundredths", position_line(real, MQT_PRICE_PERCENT, 0, 4.5025),
       "2 @ 450.25"},
      {"real average divided", position_line(real, MQT_PRICE_DIVIDE, 8, 2000), "2 @ 250.00"},
      {"real average, divisor 0", position_line(real, MQT_PRICE_DIVIDE, 0, 2000), "2 @ 2000.00"},
      {"real average, divisor unasked", position_line(real, 0, 8, 2000), "2 @ 2000.00"},
      {"real average divided, in hundredths",
       position_line(real, MQT_PRICE_DIVIDE | MQT_PRICE_PERCENT, 4, 2), "2 @ 50.00"},
      {"paper average as filled", position_line(paper, MQT_PRICE_DIVIDE | MQT_PRICE_PERCENT, 4, 4.5),
       "2 @ 4.50"},
  };
  // Each mismatch is reported with its rule's name.
  for (const row& r : rows) EXPECT_EQ(r.got, r.want) << r.rule;
  {
    // The record's position and display fields are cleared so that later tests see a flat position
    // in plain prices.
    kv_lock guard(g_chart_lock);
    rec->account_positions[0] = mqt_position{};
    rec->paper_quantity = rec->paper_avg_price = 0;
    rec->price_display = 0;
    rec->price_divisor = 0;
  }
  delete_multiquote(fut);
}

// One settings bit is set beforehand, and the Hide Volume line must report it as "y".
TEST_F(ChartDialogsTest, ChartInfoListsTheChartAndItsSwitches) {
  CKvChartView* v = open_chart(40);
  ASSERT_TRUE(v);
  ChartSettings& s = v->GetDocument()->Settings();
  s.flags |= 0x20000000;  // Hide Volume
  QStringList shown;
  kv_when_modal([&](QWidget* w) {
    auto* list = dynamic_cast<QListWidget*>(kv_find_control(w, IDC_CHART_INFO_LIST));
    ASSERT_TRUE(list);
    for (int i = 0; i < list->count(); i++) shown << list->item(i)->text();
    kv_click(w, IDOK);
  });
  ASSERT_TRUE(v->OnCmdMsg(ID_CHART_INFO));
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_TRUE(shown.contains(QStringLiteral("Symbol: INTC, Underlying: ")));
  EXPECT_TRUE(shown.contains(QStringLiteral("# of Data Points: 40, # of Chart Extensions: 0")));
  EXPECT_TRUE(shown.contains(QStringLiteral("Hide Volume: y, Hide Volume Studies: n")));
  EXPECT_TRUE(shown.contains(QStringLiteral("Flag Settings:")));
  // The list ends with the Limit Orders heading; the first two lines are the layout and chart
  // names.
  EXPECT_EQ(shown.back(), QStringLiteral("Limit Orders:"));
  bool range = false;
  for (const QString& l : shown)
    range |= l.startsWith(QLatin1String("Date Range: ")) && l.contains(QLatin1String("-00:00 to "));
  EXPECT_TRUE(range);
  EXPECT_TRUE(shown[0].startsWith(QLatin1String("Page Layout Name: ")));
  EXPECT_EQ(shown[1], QStringLiteral("Chart Name: *"));
}

}  // namespace

namespace {

// add_favorite creates a kind-1 descriptor with the given name and flags and inserts it into the
// chart store. items() reads the texts of a list or combo found by id.
class ChartAppDialogsTest : public ChartWinTest {
 protected:
  static FavoriteRecord* add_favorite(const char* name, uint8_t flags) {
    FavoriteRecord* f = new_descriptor();
    f->kind = 1;
    snprintf(f->settings.favorite_name, sizeof f->settings.favorite_name, "%s", name);
    f->flags = flags;
    g_chart_store.InsertFavorite(f);
    return f;
  }
  static QStringList items(QWidget* w, int id) {
    QStringList out;
    if (auto* l = dynamic_cast<QListWidget*>(kv_find_control(w, id)))
      for (int i = 0; i < l->count(); i++) out << l->item(i)->text();
    if (auto* c = dynamic_cast<QComboBox*>(kv_find_control(w, id)))
      for (int i = 0; i < c->count(); i++) out << c->itemText(i);
    return out;
  }
};

// Deleting or moving the default inside the dialog only marks the records. Cancel puts back every
// mark, and OK applies them without opening a chart.
TEST_F(ChartAppDialogsTest, FavoritesMarksDeletionsAndOneDefaultAndCancelPutsThemBack) {
  FavoriteRecord* a = add_favorite("alpha", DESC_DEFAULT);
  FavoriteRecord* b = add_favorite("beta", DESC_DEFAULT);  // a second default loses the bit
  FavoriteRecord* c = add_favorite("gamma", 0);
  ASSERT_TRUE(app_->m_favorites_dialog);
  // Cancel: the marks made in the dialog go.
  kv_when_modal([&](QWidget* w) {
    // The list tags the default favorite with "     [default]".
    QStringList shown = items(w, IDC_FAV_LIST);
    EXPECT_TRUE(shown.contains(QStringLiteral("alpha     [default]")));
    EXPECT_TRUE(shown.contains(QStringLiteral("beta")));
    size_t boxes = services_.boxes.size();
    // Delete with nothing selected raises exactly one box.
    kv_click(w, IDC_FAV_DELETE);  // nothing selected
    ASSERT_EQ(services_.boxes.size(), boxes + 1);
    EXPECT_EQ(services_.boxes.back().text, "No Favorite Chart selected");
    kv_choose(w, IDC_FAV_LIST, shown.indexOf(QStringLiteral("gamma")));
    kv_click(w, IDC_FAV_DELETE);
    EXPECT_FALSE(items(w, IDC_FAV_LIST).contains(QStringLiteral("gamma")));
    kv_click(w, IDCANCEL);
  });
  const WindowDescriptor* chosen = nullptr;
  // Cancel makes the dialog call return false, and gamma keeps flags 0.
  EXPECT_FALSE(app_->m_favorites_dialog(&chosen));
  EXPECT_EQ(c->flags, 0);
  EXPECT_EQ(b->flags, DESC_DEFAULT);
  // OK: beta becomes the default, gamma is marked, nothing is opened.
  kv_when_modal([&](QWidget* w) {
    // Each step that re-reads the list uses its new order before choosing by index.
    QStringList shown = items(w, IDC_FAV_LIST);
    // the Default box follows the clicked favorite
    auto is_default = [w] {
      return qobject_cast<QAbstractButton*>(kv_find_control(w, IDC_FAV_DEFAULT))->isChecked();
    };
    kv_choose(w, IDC_FAV_LIST, shown.indexOf(QStringLiteral("alpha     [default]")));
    EXPECT_TRUE(is_default());
    kv_choose(w, IDC_FAV_LIST, shown.indexOf(QStringLiteral("beta")));
    EXPECT_FALSE(is_default());
    // Ticking Default on beta moves the tag from alpha to beta.
    kv_click(w, IDC_FAV_DEFAULT);
    shown = items(w, IDC_FAV_LIST);
    EXPECT_TRUE(shown.contains(QStringLiteral("beta     [default]")));
    EXPECT_TRUE(shown.contains(QStringLiteral("alpha")));
    kv_choose(w, IDC_FAV_LIST, shown.indexOf(QStringLiteral("gamma")));
    kv_click(w, IDC_FAV_DELETE);
    kv_click(w, IDOK);
  });
  // chosen is preset to a so the test can see that OK overwrites it with nullptr when no chart is
  // opened.
  chosen = a;
  ASSERT_TRUE(app_->m_favorites_dialog(&chosen));
  EXPECT_EQ(chosen, nullptr);
  EXPECT_FALSE(a->flags & DESC_DEFAULT);
  EXPECT_TRUE(b->flags & DESC_DEFAULT);
  EXPECT_TRUE(c->flags & DESC_MARK_DELETE);
}

// The help page of the Help button names each of the dialog's choices.
TEST_F(ChartAppDialogsTest, FavoritesHelpPageNamesTheDialogsChoices) {
  QFile file(QStringLiteral(KV_SOURCE_DIR "/res/defaults/HELP/Favorite.htm"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QString help = QString::fromUtf8(file.readAll());
  CChartFavoritesDlg dlg;
  dlg.EnsureInitialized();
  QStringList names;
  for (QAbstractButton* b : dlg.findChildren<QAbstractButton*>()) names << b->text().remove('&');
  for (const QString& n : names)
    if (n != "OK" && n != "Cancel" && n != "Help") EXPECT_TRUE(help.contains(n)) << n.toStdString();
}

// Two definitions are written to a fresh config with the cache cleared first. The dialog opens on
// S~ONE, S~TWO's ratios come from Calculate and Apply, a delete of S~ONE is refused while its
// record exists, and OK saves a new spread typed in lower case.
TEST_F(ChartAppDialogsTest, SpreadSetupShowsCalculatesSavesAndKeepsASpreadInUse) {
  free_spread_cache();
  write_data("CONFIG/spreads.cfg", "S~ONE AAA BBB 1 -1\r\nS~TWO CCC DDD 2.5 -1\r\n");
  double r1 = 0, r2 = 0;
  kv_when_modal([&](QWidget* w) {
    EXPECT_EQ(items(w, IDC_SPREAD_NAME),
              (QStringList{QStringLiteral("S~ONE"), QStringLiteral("S~TWO")}));
    auto text = [w](int id) { return static_cast<KvDialog*>(w)->GetDlgItemText(id); };
    EXPECT_EQ(text(IDC_SPREAD_LONG), QStringLiteral("AAA"));
    // The first definition is shown on opening; its stored -1 reads as "-1.0000".
    EXPECT_EQ(text(IDC_SPREAD_SHORT_RATIO), QStringLiteral("-1.0000"));
    kv_choose(w, IDC_SPREAD_NAME, 1);
    EXPECT_EQ(text(IDC_SPREAD_LONG_RATIO), QStringLiteral("2.5000"));
    // Balanced ratios from prices and multipliers; a bad number is refused.
    kv_type(w, IDC_SPREAD_LONG_PRICE, QStringLiteral("50"));
    kv_type(w, IDC_SPREAD_LONG_MULT, QStringLiteral("1"));
    kv_type(w, IDC_SPREAD_SHORT_PRICE, QStringLiteral("x"));
    kv_type(w, IDC_SPREAD_SHORT_MULT, QStringLiteral("1"));
    // The short price "x" is refused, and the ratio shown for S~TWO stays 2.5000.
    kv_click(w, IDC_SPREAD_CALCULATE);
    EXPECT_EQ(services_.boxes.back().text, "Please enter a number.");
    EXPECT_EQ(text(IDC_SPREAD_LONG_RATIO), QStringLiteral("2.5000"));
    kv_type(w, IDC_SPREAD_SHORT_PRICE, QStringLiteral("25"));
    kv_click(w, IDC_SPREAD_CALCULATE);
    // The expected ratios come from the same function the dialog calls.
    ASSERT_TRUE(balance_spread_legs(50, 1, 25, 1, &r1, &r2));
    EXPECT_EQ(text(IDC_SPREAD_LONG_RATIO), QString::asprintf("%.4f", r1));
    EXPECT_EQ(text(IDC_SPREAD_SHORT_RATIO), QString::asprintf("%.4f", r2));
    // Apply saves S~TWO with the computed ratios while the dialog stays open.
    kv_click(w, IDC_SPREAD_APPLY);
    // A spread with a live record stays.
    {
      // A record named S~ONE makes that spread count as in use.
      kv_lock guard(g_chart_lock);
      create_multiquote_struct("S~ONE");
    }
    kv_choose(w, IDC_SPREAD_NAME, 0);
    kv_click(w, IDC_SPREAD_DELETE);
    EXPECT_EQ(services_.boxes.back().text,
              "Spread symbol currently in use, remove before deleting");
    // The refused delete leaves both names in the list.
    EXPECT_EQ(items(w, IDC_SPREAD_NAME).size(), 2);
    // A new one is saved by OK.
    kv_type(w, IDC_SPREAD_NAME, QStringLiteral("s~new"));
    kv_type(w, IDC_SPREAD_LONG, QStringLiteral("eee"));
    kv_type(w, IDC_SPREAD_SHORT, QStringLiteral("fff"));
    kv_type(w, IDC_SPREAD_LONG_RATIO, QStringLiteral("1"));
    kv_type(w, IDC_SPREAD_SHORT_RATIO, QStringLiteral("-2"));
    // OK saves the typed spread uppercased as S~NEW with leg EEE and closes the dialog.
    kv_click(w, IDOK);
  });
  // The dialog is opened through the main frame's command; the callback above runs while it is
  // modal.
  ASSERT_TRUE(app_->MainFrame()->RouteCommand(ID_SPREAD_SETUP));
  spread_def d{};
  ASSERT_TRUE(find_spread_definition("S~TWO", &d));
  EXPECT_NEAR(d.ratio1, r1, 1e-4);
  EXPECT_NEAR(d.ratio2, r2, 1e-4);
  ASSERT_TRUE(find_spread_definition("S~NEW", &d));
  EXPECT_STREQ(d.leg1, "EEE");
  EXPECT_EQ(d.ratio2, -2.0);
  // S~ONE survived the refused delete.
  EXPECT_TRUE(find_spread_definition("S~ONE", &d));
  // The cache and every record are freed so that later tests start empty.
  free_spread_cache();
  kv_lock guard(g_chart_lock);
  free_all_mqts();
}

}  // namespace
