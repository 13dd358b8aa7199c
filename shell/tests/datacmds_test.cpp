// The Data menu's source command and File/Import of a started program:
// what each does after its dialog's OK.
#include "settings/settings.h"
#include "data/chart.h"
#include "data/importfmt.h"
#include "qtplatform/test_harness.h"
#include "qtplatform/wnd.h"
#include "res/commands.h"
#include "winbase/windowdoc.h"
#include "shell/app.h"
#include "shell/datasrcdlg.h"
#include "shell/importdlg.h"
#include "shell/mainfrm.h"
#include "shell/statusmsg.h"
#include "shell/testing/shell_fixture.h"

#include <QLineEdit>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using DataCmds = ShellTest;

TEST_F(DataCmds, NewLiveSourceMakesTheWindowKindsItServes) {
  write_quote_config(0);
  // A second live source that serves time and sales and level 2.
  write_data("CONFIG/srcdata.cfg",
             "HISTORIC_DAILY 1\n  daily daily.cfg\n"
             "HISTORIC_WEEKLY 1\n  weekly weekly.cfg\n"
             "HISTORIC_MONTHLY 1\n  monthly monthly.cfg\n"
             "MULTIQUOTE 2\n  live live.cfg\n  depth depth.cfg\n");
  write_data("CONFIG/depth.cfg", "router_capabilities 0x22\nexchange_times 9:30 16:00\n");
  CKvChartApp* app = start();
  EXPECT_EQ(app->DocTemplate(KIND_TIME_SALES), nullptr);
  kv_when_modal([](QWidget* w) {
    kv_choose(w, IDC_SRC_QUOTE, 1);
    kv_click(w, IDOK);
  });
  EXPECT_TRUE(app->MainFrame()->RouteCommand(ID_DATA_SOURCES));
  EXPECT_EQ(g_settings.MultiQuoteSource, 1);
  EXPECT_NE(app->DocTemplate(KIND_TIME_SALES), nullptr);
  EXPECT_NE(app->DocTemplate(KIND_LEVEL2), nullptr);
  EXPECT_EQ(app->DocTemplate(KIND_ORDER_BOOK), nullptr);
}

TEST_F(DataCmds, FileImportKeepsTheDialogsSettingsForTheImport) {
  write_quote_config(0);
  write_data("CONFIG/import.cfg",
             "VERSION 1\nMetastock Date,Open,High,Low,Close\nCSV Date,Close\n");
  write_data("IMPORT/ibm.csv", "20260105,10\n");
  free_import_cfg();  // read once per process: this test's file
  CKvChartApp* app = start();
  services_.dialog_answers.push_back(data_file("IMPORT/ibm.csv"));
  kv_when_modal([](QWidget* w) {
    kv_type(w, IDC_IMP_SYMBOL, QStringLiteral("IBM"));
    kv_choose(w, IDC_IMP_FORMAT, 1);
    kv_click(w, IDC_IMP_DAILY + 1);
    kv_click(w, IDOK);
  });
  EXPECT_TRUE(app->MainFrame()->RouteCommand(ID_FILE_IMPORT));
  EXPECT_STREQ(app->m_import_symbol, "IBM");
  EXPECT_STREQ(app->m_import_format, "CSV");
  EXPECT_STREQ(app->m_import_description, "Date,Close");
  EXPECT_EQ(app->m_import_time_span, 1);
  EXPECT_EQ(app->AppFlags() & APP_IMPORT_FOLDER, 0u);
  free_import_cfg();
}

// File/Import reads the chosen file with the dialog's format into the
// symbol's price file of the chosen span and shows it in a chart; the
// symbol starts from the file's name.  A heading and two bad lines are
// left out and reported with the file and the first one's line.
TEST_F(DataCmds, FileImportWritesThePriceFileAndOpensItsChart) {
  write_quote_config(0);
  write_data("CONFIG/import.cfg",
             "Format \"Fields of each line\"\n"
             "\"Date,Open,High,Low,Close,Volume\" Date,Open,High,Low,Close,Volume\n");
  write_data("IMPORT/acme.csv",
             "Date,Open,High,Low,Close,Volume\n"
             "11/02/2026,10.00,10.50,9.80,10.20,1000\n"
             "11/03/2026,10.20,10.80,10.10,10.70,1200\n"
             "oops\n"
             "11/04/2026,10.70,11.00,10.40,10.50,900\n"
             "Total,,,,,3100\n");
  free_import_cfg();
  CKvChartApp* app = start();
  services_.dialog_answers.push_back(data_file("IMPORT/acme.csv"));
  kv_when_modal([](QWidget* w) {
    EXPECT_EQ(static_cast<QLineEdit*>(kv_find_control(w, IDC_IMP_SYMBOL))->text(),
              QStringLiteral("ACME"));
    kv_click(w, IDOK);
  });
  EXPECT_TRUE(app->MainFrame()->RouteCommand(ID_FILE_IMPORT));
  std::vector<CKvWindowDoc*> charts = kv_window_docs(KIND_CHART);
  ASSERT_EQ(charts.size(), 1u);
  ASSERT_NE(charts[0]->ChartRecord(), nullptr);
  EXPECT_EQ(charts[0]->ChartRecord()->header.bar_count, 3);
  EXPECT_STREQ(charts[0]->Settings().symbol, "ACME");
  std::string price = read_all(data_file("DATA/ACME.dyd"));
  ASSERT_GE(price.size(), 116u);
  int32_t head[3];
  memcpy(head, price.data() + 104, sizeof head);
  EXPECT_EQ(head[0], 3);
  EXPECT_EQ(head[1], 20261102);
  EXPECT_EQ(head[2], 20261104);
  kv_flush_posted();
  std::string said;
  CStatusMsgList* list = app->StatusMsgDlg()->List();
  for (int i = 0; i < list->GetCount(); i++) said += list->GetText(i).toStdString();
  EXPECT_NE(
      said.find("3 bad lines left out (the first at line 1): " + data_file("IMPORT/acme.csv")),
      std::string::npos)
      << said;
  free_import_cfg();
}

// A file of which no line is a bar is refused with its name, and no empty
// chart window is left open behind the message.
TEST_F(DataCmds, FileImportOfNothingReadableOpensNoWindow) {
  write_quote_config(0);
  write_data("CONFIG/import.cfg",
             "Format \"Fields of each line\"\n"
             "\"Date,Open,High,Low,Close,Volume\" Date,Open,High,Low,Close,Volume\n");
  write_data("IMPORT/zqgb.csv", "garbage\nmore garbage\n");
  free_import_cfg();
  CKvChartApp* app = start();
  services_.dialog_answers.push_back(data_file("IMPORT/zqgb.csv"));
  kv_when_modal([](QWidget* w) { kv_click(w, IDOK); });
  EXPECT_TRUE(app->MainFrame()->RouteCommand(ID_FILE_IMPORT));
  kv_flush_posted();
  EXPECT_TRUE(kv_window_docs(KIND_CHART).empty());
  std::string said;
  CStatusMsgList* list = app->StatusMsgDlg()->List();
  for (int i = 0; i < list->GetCount(); i++) said += list->GetText(i).toStdString();
  EXPECT_NE(said.find("zqgb.csv"), std::string::npos) << said;
  free_import_cfg();
}

}  // namespace
