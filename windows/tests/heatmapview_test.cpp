// The SLFMap window in a started application: cells from a symbol list,
// typed and dropped symbols, exclude/hide/delete, the constraint, the
// symbol-list save and its picture.
#include "windows/heatmapview.h"

#include "platform/locks.h"
#include "settings/settings.h"
#include "data/chartthreads.h"
#include "data/statmsg.h"
#include "quotes/mqt.h"
#include "qtplatform/color.h"
#include "qtplatform/frames.h"
#include "qtplatform/menus.h"
#include "qtplatform/test_harness.h"
#include "res/commands.h"
#include "winbase/windowdoc.h"
#include "shell/alertsdlg.h"
#include "shell/app.h"
#include "shell/mainfrm.h"
#include "shell/statusmsg.h"
#include "shell/testing/shell_fixture.h"
#include "shell/testing/window_helpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

const int DAY = 20260105;

std::string status_messages() {
  std::string out;
  for (size_t i = 0; i < g_statmsg_cursor; i++) out += g_statmsg_ring[i] ? g_statmsg_ring[i] : '\n';
  return out;
}

class HeatMapWindow : public StartedAppTest {
 protected:
  void store(const char* symbol, float last, float prev_close) {
    mqt* r = create_multiquote_struct(symbol);
    ASSERT_TRUE(r);
    r->quote_date = DAY;
    r->quote_time = 36000;
    r->trade_time = 36001;
    r->prev_close = prev_close;
    r->last = last;
    r->last_size = 100;
    r->feed_flags =
        FEED_DATE | FEED_TIME | FEED_TRADE_TIME | FEED_LAST | FEED_LAST_SIZE | FEED_PREV_CLOSE;
    ASSERT_EQ(save_mqt_data(r, 3), 1);
  }
  CKvHeatMapView* open_map(const std::string& list) {
    auto* v = dynamic_cast<CKvHeatMapView*>(
        open_list_window(app_, "Lists.slf", list, ID_SLF_MAP, KIND_SLFMAP));
    show_normal(v, 640, 420);
    return v;
  }
  void type(QWidget* w, const QString& text) {
    for (QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(w, &press);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(w, &enter);
  }
};

TEST_F(HeatMapWindow, ListOfTwoHundredFiftyKeepsTwoHundredCells) {
  std::string list;
  for (int i = 0; i < 250; i++) list += "S" + std::to_string(i) + "\n";
  CKvHeatMapView* v = open_map(list);
  ASSERT_TRUE(v);
  EXPECT_EQ(200, v->CellCount());
  EXPECT_EQ(200, v->ShownCount());
  EXPECT_NE(std::string::npos, status_messages().find("Too many symbols for SLFMap, max 200"));
  EXPECT_TRUE(v->GetDocument()->GetTitle().endsWith(QStringLiteral(" - SLFMap")));
}

// A new map of a short list is fitted to the map: inside the frame's title
// bar and borders the view keeps the size the map prefers, never less.
// A short list's map shrinks to its cells, but never below the spectrum
// at full width (its labels apart) nor below its whole title.
TEST_F(HeatMapWindow, NewMapOfAShortListKeepsTheSizeItPrefersInsideItsFrame) {
  for (const char* list : {"IBM\n", "IBM\nMSFT\n", "IBM\nMSFT\nORCL\nINTC\nAAPL\n"}) {
    SCOPED_TRACE(list);
    auto* v = dynamic_cast<CKvHeatMapView*>(
        open_list_window(app_, "Lists.slf", list, ID_SLF_MAP, KIND_SLFMAP));
    ASSERT_TRUE(v && v->GetParentFrame());
    kv_pump_events(10);
    QImage scratch(1, 1, QImage::Format_RGB32);
    KvDC dc(&scratch);
    const KvSize want = v->Layout().PreferredSize(dc);
    EXPECT_GE(v->width(), want.cx);
    EXPECT_GE(v->height(), want.cy);
    EXPECT_GE(v->width(), HEATMAP_SPECTRUM_WIDTH);
    KvChildFrame* f = v->GetParentFrame();
    EXPECT_GE(f->width(), f->TitleWidth(f->windowTitle())) << f->windowTitle().toStdString();
    v->GetParentFrame()->close();
    kv_pump_events(10);
  }
}

// A symbol that no quote source moves (the test feed moves TEST only) shows
// its price file's day against the day before, listed or typed in, as in
// the list's Quotes window; a stored quote is never replaced.
TEST_F(HeatMapWindow, SymbolsNoSourceMovesShowTheirPriceFilesLastDay) {
  write_price_file("AAA", 390,
                   {{10.0f, 10.5f, 9.5f, 10.0f, 1000}, {10.0f, 11.5f, 9.8f, 11.0f, 900}});
  write_price_file("BBB", 390,
                   {{20.0f, 20.5f, 19.5f, 20.0f, 1000}, {20.0f, 20.2f, 18.0f, 18.0f, 900}});
  write_price_file("IBM", 390,
                   {{50.0f, 51.0f, 49.0f, 50.0f, 10}, {50.0f, 51.0f, 49.0f, 51.0f, 10}});
  store("IBM", 99, 100);
  CKvHeatMapView* v = open_map("AAA\nIBM\n");
  ASSERT_TRUE(v);
  type(v, QStringLiteral("bbb"));
  ASSERT_EQ(3, v->CellCount());
  v->repaint();
  const struct {
    const char* symbol;
    float prev_close, last, change;
  } cases[] = {{"AAA", 10, 11, 10}, {"IBM", 100, 99, -1}, {"BBB", 20, 18, -10}};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(cases[i].symbol);
    const HeatMapCell& c = v->Cells()[i];
    ASSERT_STREQ(c.symbol, cases[i].symbol);
    kv_lock hold(g_chart_lock);
    EXPECT_FLOAT_EQ(c.record->prev_close, cases[i].prev_close);
    EXPECT_FLOAT_EQ(c.record->last, cases[i].last);
    EXPECT_NEAR(c.values[HEATMAP_SLOT_PCT_PREV_CLOSE], cases[i].change, 1e-4);
  }
}

TEST_F(HeatMapWindow, TypedAndDroppedSymbolsAreCheckedAndCellsReused) {
  CKvHeatMapView* v = open_map("IBM\nMSFT\n");
  ASSERT_TRUE(v);
  type(v, QStringLiteral("nvda"));
  ASSERT_EQ(3, v->CellCount());
  EXPECT_STREQ("NVDA", v->Cells()[2].record->symbol);
  EXPECT_TRUE(v->Typed().isEmpty());
  type(v, QStringLiteral("NVDA"));
  EXPECT_EQ(3, v->CellCount());
  v->DeleteSymbol("NVDA");
  EXPECT_EQ(2, v->ShownCount());
  type(v, QStringLiteral("nvda"));
  EXPECT_EQ(3, v->CellCount()) << "the deleted cell is taken again";
  EXPECT_EQ(3, v->ShownCount());
  EXPECT_EQ(0u, v->Cells()[2].flags);

  // A 32-character word is refused with a message; a 300-character drop
  // and blanks add nothing; the window keeps working.
  type(v, QString(32, QLatin1Char('X')));
  EXPECT_EQ(3, v->CellCount());
  EXPECT_FALSE(drop_text(v, QString(300, QLatin1Char('Y'))));
  EXPECT_FALSE(drop_text(v, QStringLiteral("   ")));
  EXPECT_TRUE(drop_text(v, QStringLiteral("  aapl ")));
  EXPECT_EQ(4, v->CellCount());
  EXPECT_STREQ("AAPL", v->Cells()[3].record->symbol);
  v->UpdateWindow();
}

TEST_F(HeatMapWindow, ExcludeKeepsThePlaceHideReflowsAndTheListSaves) {
  store("IBM", 110, 100);
  store("MSFT", 90, 100);
  CKvHeatMapView* v = open_map("IBM\nMSFT\nAAPL\nNVDA\nORCL\n");
  ASSERT_TRUE(v);
  v->UpdateWindow();
  CHeatMapLayout& l = v->Layout();
  EXPECT_EQ(2, l.columns);
  EXPECT_EQ(3, l.rows);
  KvRect msft = v->Cells()[1].cell;
  // A double click opens the symbol's alerts; the window the user kept
  // shows the symbol double-clicked next.
  auto double_click = [v](const KvRect& r) {
    QPointF at(r.left + 3, r.top + 3);
    QMouseEvent e(QEvent::MouseButtonDblClick, at, v->mapToGlobal(at), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(v, &e);
  };
  double_click(v->Cells()[0].cell);
  CAlertsDlg* alerts = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<CAlertsDlg*>(w); d && d->isVisible()) alerts = d;
  ASSERT_TRUE(alerts);
  EXPECT_EQ(QStringLiteral("IBM"), alerts->Symbol());
  QCheckBox* keep = alerts->findChild<QCheckBox*>();
  ASSERT_TRUE(keep);
  keep->click();
  ASSERT_EQ(alerts, app_->MainFrame()->AlertsDlg());
  double_click(msft);
  EXPECT_EQ(QStringLiteral("MSFT"), alerts->Symbol());
  delete alerts;
  v->ExcludeSymbol("MSFT");
  v->UpdateWindow();
  EXPECT_EQ(msft.left, v->Cells()[1].cell.left);
  EXPECT_EQ(RGB(255, 255, 255),
            kv_colorref_from_rgb(v->backing().pixel(msft.left + 3, msft.top + 3)));
  // The picture a trader sees: IBM up 10% in the spectrum's colour of its
  // step, MSFT excluded (white), the unquoted symbols in the step of 0.
  {
    QImage picture = v->grab().toImage();
    auto at = [&](int cell) {
      const KvRect& r = v->Cells()[cell].cell;
      return kv_colorref_from_rgb(picture.pixel(r.left + 3, r.top + 3));
    };
    ASSERT_GE(l.StepOf(10), 0);
    EXPECT_EQ(l.steps[l.StepOf(10)].color, at(0));
    EXPECT_NE(RGB(255, 255, 255), at(0));
    EXPECT_EQ(RGB(255, 255, 255), at(1));
    // The spectrum bar shows every step's colour.
    for (int i = 0; i < HEATMAP_STEPS; i++) {
      const KvRect& slot = l.steps[i].slot;
      SCOPED_TRACE(i);
      EXPECT_EQ(l.steps[CHeatMapLayout::StepInSlot(i)].color,
                kv_colorref_from_rgb(picture.pixel(slot.left + slot.Width() / 2, slot.top + 2)));
    }
    kv_grab_png(v->GetParentFrame(), QString::fromLatin1(KV_BINARY_DIR) + "/heatmap_window.png");
  }
  v->HideSymbol("AAPL");
  v->UpdateWindow();
  EXPECT_EQ(4, v->ShownCount());
  EXPECT_EQ(2, l.columns);
  EXPECT_EQ(2, l.rows);
  v->DeleteSymbol("ORCL");

  // Constraints: 0 rows and 32 columns are refused, 4 rows taken.
  EXPECT_EQ(0, v->SetConstraint(HEATMAP_ROWS_FIXED, 0, 0));
  EXPECT_EQ(0, v->SetConstraint(HEATMAP_COLUMNS_FIXED, 0, 32));
  EXPECT_EQ(1, v->SetConstraint(HEATMAP_ROWS_FIXED, 4, 0));
  v->UpdateWindow();
  EXPECT_EQ(4, l.rows);
  EXPECT_EQ(1, l.columns);
  auto* doc = static_cast<CKvWindowDoc*>(v->GetDocument());
  EXPECT_EQ(4u, (doc->Settings().flags >> MAP_ROWS_SHIFT) & MAP_FIELD_MASK);

  // Hidden cells are written, deleted ones not; by name.
  std::string path = data_file("Saved.slf");
  ASSERT_TRUE(doc->SaveSymbolList(QString::fromStdString(path)));
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_EQ("AAPL \r\nIBM \r\nMSFT \r\nNVDA \r\n", s.str());
}

// File/Save SLFMap on a full disk: the user is told which file could not
// be written and why, the list file keeps what it held, no half-written
// file is left beside it, and the map keeps its edits for a later save.
TEST_F(HeatMapWindow, SaveOnAFullDiskNamesTheFileAndKeepsTheOldList) {
  auto* v = dynamic_cast<CKvHeatMapView*>(
      open_list_window(app_, "SLF/Lists.slf", "IBM\nMSFT\n", ID_SLF_MAP, KIND_SLFMAP));
  ASSERT_TRUE(v);
  show_normal(v, 640, 420);
  auto* doc = static_cast<CKvWindowDoc*>(v->GetDocument());
  type(v, QStringLiteral("nvda"));
  ASSERT_TRUE(doc->IsModified());
  ASSERT_EQ(app_->MainFrame()->GetActiveView(), v);
  std::string path = data_file("SLF/Lists.slf");
  {
    kv_full_disk full(4);
    ASSERT_TRUE(app_->MainFrame()->RouteCommand(ID_SAVE_SLFMAP));
    kv_flush_posted();
  }
  std::string said;
  CStatusMsgList* list = app_->StatusMsgDlg()->List();
  for (int i = 0; i < list->GetCount(); i++) said += list->GetText(i).toStdString() + "\n";
  EXPECT_NE(std::string::npos,
            said.find("Unable to write symbol file: " + path + " (the disk is full)"))
      << said;
  EXPECT_EQ("IBM\nMSFT\n", read_all(path));
  for (const auto& e : std::filesystem::directory_iterator(data_file("SLF")))
    EXPECT_EQ(e.path().extension(), ".slf") << e.path();
  EXPECT_TRUE(doc->IsModified());

  ASSERT_TRUE(app_->MainFrame()->RouteCommand(ID_SAVE_SLFMAP));
  kv_flush_posted();
  EXPECT_EQ("IBM \r\nMSFT \r\nNVDA \r\n", read_all(path));
  EXPECT_FALSE(doc->IsModified());
}

TEST_F(HeatMapWindow, NewDocumentStartsEmptyAndPopupSaysNoSymbol) {
  g_pref_flags |= 0x20;
  CKvHeatMapView* v = open_map("IBM\n");
  ASSERT_TRUE(v);
  EXPECT_EQ(0, v->CellCount());
  EXPECT_FALSE(v->GetDocument()->GetTitle().contains(QStringLiteral("Lists")));
  v->UpdateWindow();
  QMenu* menu = v->BuildPopupMenu(10, 10);
  EXPECT_EQ(QStringLiteral("No Symbol"), menu->actions().first()->text());
  QAction* sort = kv_find_action(menu, ID_MAP_SORT);
  ASSERT_TRUE(sort);
  EXPECT_FALSE(sort->isEnabled());
  delete menu;
  type(v, QStringLiteral("ibm"));
  EXPECT_EQ(1, v->CellCount());
}

}  // namespace
