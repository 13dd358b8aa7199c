// The chart document through its window: typed symbols, expressions with
// added and removed symbols, titles, queued reloads and their completions,
// and the bounds of symbol words and added-symbol slots.
#include "chartwin/chartdoc.h"

#include "platform/messages.h"
#include "platform/testing/wait.h"
#include "platform/window.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/chartload.h"
#include "data/importfmt.h"
#include "studies/study.h"
#include "studies/study_types.h"
#include "appstate/chartstore.h"
#include "appstate/pagefile.h"
#include "qtplatform/wnd.h"
#include "chartwin/chartview.h"
#include "shell/app.h"
#include "shell/mainfrm.h"
#include "shell/testing/chartwin_fixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Walks the chart's study list through each `next` link and counts the entries; a null chart
// counts as zero.
int study_count(const chart_rec* c) {
  int n = 0;
  for (const StudyDef* s = c ? c->studies : nullptr; s; s = s->next) n++;
  return n;
}

// Adds nothing to `ChartWinTest`, so each test gets that fixture's window, price files and
// recorded services.
class ChartDocTest : public ChartWinTest {};

TEST_F(ChartDocTest, TypedSymbolLoadsTheStoredFileAndNamesTheWindow) {
  write_price_file("INTC", TU_DAILY, wave_bars(120), "Sample Chips Inc");
  CKvChartDoc* doc = new_chart();
  ASSERT_TRUE(doc);
  CKvChartView* view = view_of(doc);
  // With `false` the typed letters stay on the view's line, where they show in upper case; nothing
  // loads yet.
  type_symbol(view, "intc", false);
  EXPECT_EQ(view->TypedText(), QStringLiteral("INTC"));
  // An empty entry with `true` finishes the line already typed, so INTC is loaded from the file
  // written above.
  type_symbol(view, "", true);
  ASSERT_TRUE(doc->m_chart);
  EXPECT_STREQ(doc->Settings().symbol, "INTC");
  EXPECT_EQ(doc->GetBarCount(), 120);
  EXPECT_EQ(doc->GetTitle(), QStringLiteral("INTC: (day)  Sample Chips Inc"));
  EXPECT_EQ(doc->m_chart->owner_window, view->GetSafeHwnd());
  EXPECT_TRUE(view->TypedText().isEmpty());
  // The "Loading Data for" text goes once the chart is in.
  EXPECT_TRUE(theApp->MainFrame()->GetPaneText(0).isEmpty());
  // The newest bars are shown, the scroll bar at its end.
  EXPECT_TRUE(view->m_view_flags & VF_AT_NEWEST);
  // The last shown bar is index 119: the newest of 120 bars counted from 0.
  EXPECT_EQ(doc->Settings().m_nLast, 119);

  // A digit on an empty line is a time span, not a symbol: "5" asks this
  // chart for five minutes.
  type_symbol(view, "5", false);
  EXPECT_TRUE(view->TypedText().isEmpty());
  // The span change is posted, so posted messages are run before the unit is checked.
  kv_flush_posted();
  EXPECT_EQ(doc->Settings().time_unit, 5);
  // After a letter the digit is typed.
  type_symbol(view, "a5\t", false);
  EXPECT_EQ(view->TypedText(), QStringLiteral("A5"));  // a tab types nothing
  // Escape drops the pending "A5" without loading it.
  view->OnEscape();
  EXPECT_TRUE(view->TypedText().isEmpty());
}

TEST_F(ChartDocTest, NewDocumentRefusesOptionalKindsTheQuoteSourceDoesNotServe) {
  // The fixture's live-quote source serves no optional kind.
  const struct {
    int kind;
    bool opens;
  } cases[] = {{KIND_CHART, true},       {KIND_QUOTES, true},  {KIND_TIME_SALES, false},
               {KIND_ORDER_BOOK, false}, {KIND_LEVEL2, false}, {KIND_MARKET_PULSE, false}};
  for (const auto& c : cases) {
    // Each case writes its kind into the bits of `g_pref_flags` under 0x7C0, shifted left six,
    // before the document is built, so `OnNewDocument` sees that kind in the preferences.
    g_pref_flags = (g_pref_flags & ~0x7C0u) | ((uint32_t)c.kind << 6);
    CKvChartDoc doc(c.kind);
    EXPECT_EQ(doc.OnNewDocument(), c.opens) << "kind " << c.kind;
  }
  g_pref_flags &= ~0x7E0u;
}

TEST_F(ChartDocTest, SymbolWordsOf32CharactersAreRefusedAnd31Load) {
  std::string s31(31, 'Q'), s32(32, 'Q');
  write_price_file(s31.c_str(), TU_DAILY, wave_bars(30));
  CKvChartDoc* doc = new_chart();
  CKvChartView* view = view_of(doc);
  // 32 characters do not fit the symbol field (a 32-byte array, see the title test), so the word
  // is refused and a message box is recorded.
  type_symbol(view, s32.c_str());
  EXPECT_FALSE(doc->m_chart);
  ASSERT_FALSE(services_.boxes.empty());
  EXPECT_EQ(services_.boxes.back().text, "Invalid Symbol");
  // An expression's word meets the same field.
  EXPECT_EQ(doc->ChangeSymbol((s31 + " +" + s32).c_str(), nullptr, 0, CHANGE_TYPED), 0);
  EXPECT_FALSE(doc->m_chart);
  type_symbol(view, s31.c_str());
  ASSERT_TRUE(doc->m_chart);
  EXPECT_EQ(std::string(doc->Settings().symbol), s31);
}

TEST_F(ChartDocTest, AddedAndRemovedSymbolsKeepTheirStudiesAndSlots) {
  for (const char* s : {"IBM", "MSFT"}) write_price_file(s, TU_DAILY, wave_bars(60));
  CKvChartDoc* doc = new_chart();
  ASSERT_TRUE(doc->ChangeSymbol("IBM", nullptr, 0, CHANGE_TYPED));
  // Attaches one study to IBM's chart, so the move of studies to a new main symbol can be counted
  // below.
  ASSERT_TRUE(find_or_create_study(doc->m_chart, 0x80001, 20, 4, 1.0));
  ASSERT_TRUE(doc->ChangeSymbol("+ MSFT", nullptr, 0, CHANGE_TYPED));
  EXPECT_EQ(doc->ExtraCount(), 1);
  // Added symbols follow the main one as " +SYM"; in the title they are joined with no spaces.
  EXPECT_EQ(doc->JoinSymbols(), QStringLiteral("IBM +MSFT"));
  EXPECT_TRUE(doc->GetTitle().startsWith(QStringLiteral("IBM+MSFT: (day)")));
  // Removing the main symbol makes the first added one the main symbol,
  // with the studies.
  ASSERT_TRUE(doc->ChangeSymbol("- IBM", nullptr, 0, CHANGE_TYPED));
  EXPECT_STREQ(doc->Settings().symbol, "MSFT");
  EXPECT_EQ(doc->ExtraCount(), 0);
  // The single study went with the main symbol to MSFT.
  EXPECT_EQ(study_count(doc->m_chart), 1);
  // A symbol that is not there is reported and changes nothing.
  ASSERT_TRUE(doc->ChangeSymbol("- AAPL", nullptr, 0, CHANGE_TYPED));
  EXPECT_STREQ(doc->Settings().symbol, "MSFT");
  EXPECT_EQ(app_->MainFrame()->GetPaneText(0), QStringLiteral("Symbol AAPL not in chart"));

  // Twenty added symbols fit; the twenty-first is refused.
  for (int i = 0; i < 21; i++) {
    std::string sym = "S" + std::to_string(i);
    write_price_file(sym.c_str(), TU_DAILY, wave_bars(10));
    EXPECT_EQ(doc->ChangeSymbol(("+ " + sym).c_str(), nullptr, 0, CHANGE_TYPED), i < 20 ? 1 : 0)
        << i;
  }
  EXPECT_EQ(doc->ExtraCount(), CHART_EXTRA_MAX);
  // The slot past the last usable one stays empty after the refused symbol.
  EXPECT_EQ(doc->m_extra_charts[CHART_EXTRA_MAX], nullptr);
  EXPECT_EQ(app_->MainFrame()->GetPaneText(0),
            QStringLiteral("No room for another symbol in the chart: S20"));
  char field[32];
  // "MSFT +S0 +S1 … +S19" needs 4 + 10×4 + 10×5 = 94 characters, so it cannot fit 31 plus the
  // terminator and 0 comes back.
  EXPECT_EQ(doc->JoinSymbolsBounded(field), 0);  // far longer than 31 characters
}

TEST_F(ChartDocTest, TitlesNameEachKindOfUnit) {
  CKvChartDoc* doc = new_chart();
  // Sets the symbol straight into the settings; no file is loaded, so only the title text is
  // tested.
  snprintf(doc->Settings().symbol, 32, "IBM");
  struct {
    int unit, base;
    const char* title;
  } cases[] = {
      {TU_TICK_BASE - 500, TU_TICK_BASE - 100, "IBM(500/100 tick) "},
      {TU_VOLUME_BASE - 2000, TU_VOLUME_BASE - 1000, "IBM(2000/1000 vol)  "},
      {5, 0, "IBM(5m)  "},
      {-15, 0, "IBM(15s)  "},
      {TU_DAILY, 0, "IBM: (day)  "},
      {TU_3DAY, 0, "IBM: (3day)  "},
      {TU_WEEKLY, 0, "IBM: (week)  "},
      {TU_MONTHLY, 0, "IBM: (mon)  "},
  };
  // Tick and volume units are stored below their base, and the title shows base − unit:
  // `TU_TICK_BASE` − 500 over `TU_TICK_BASE` − 100 reads "500/100 tick". A negative unit is
  // seconds, so −15 reads "15s".
  for (auto& c : cases) {
    doc->Settings().time_unit = c.unit;
    doc->Settings().base_unit = c.base;
    EXPECT_STREQ(doc->GetTitleText(), c.title) << c.unit;
  }
  doc->Settings().time_unit = 5;
  doc->Settings().chart_type = 10;
  // With chart type 10 the type's name sits between the unit and the trailing space, in place of
  // the second space.
  EXPECT_STREQ(doc->GetTitleText(), "IBM(5m) Heikin-Ashi ");
}

TEST_F(ChartDocTest, QueuedReloadArrivesAsCompletionAndOtherSymbolsAreReleased) {
  write_price_file("INTC", TU_DAILY, wave_bars(80));
  write_price_file("AMD", TU_DAILY, wave_bars(40));
  CKvChartDoc* doc = new_chart();
  CKvChartView* view = view_of(doc);
  // A reload asks the import source again: here it has nothing new.
  auto web_import = g_chart_load_hooks.web_import;
  // A captureless lambda returning null stands in for the import source, so the reload finds
  // nothing new and the stored bars are used again.
  g_chart_load_hooks.web_import = [](int, const char*, int, int, uint32_t, const char*,
                                     const char*) -> chart_rec* { return nullptr; };
  ASSERT_TRUE(doc->ChangeSymbol("INTC", nullptr, 0, CHANGE_TYPED));
  StudyDef* ma = find_or_create_study(doc->m_chart, 0x80001, 20, 4, 1.0);
  ASSERT_TRUE(ma);
  double sum = 0;
  // Closes of bars 21 through 40 are the twenty bars ending at bar 40, so their mean must equal
  // the study's output at 40.
  for (int i = 21; i <= 40; i++) sum += doc->m_chart->bars[i].close;
  EXPECT_NEAR(ma->outputs[40], sum / 20, 1e-3);
  // The reload only marks the chart as updating; the flag clears when the completion arrives,
  // which is pumped for below.
  ASSERT_TRUE(doc->OnCmdMsg(ID_DATA_RELOAD));
  EXPECT_TRUE(doc->Settings().display_flags & CS_SHOW_UPDATING);
  ASSERT_TRUE(
      kv_pump_until([&] { return !(doc->Settings().display_flags & CS_SHOW_UPDATING); }, 20000));
  ASSERT_TRUE(doc->m_chart);
  EXPECT_EQ(doc->GetBarCount(), 80);
  EXPECT_EQ(study_count(doc->m_chart), 1);  // the studies moved to the reloaded chart

  // A completion for a symbol the window no longer shows is released.
  chart_rec* other = get_chart_data("AMD", TU_DAILY, 0, 0, 0, nullptr, nullptr, 1);
  ASSERT_TRUE(other);
  // A second request for the same symbol and unit returns the same record with its reference count
  // raised to 2.
  chart_rec* again = get_chart_data("AMD", TU_DAILY, 0, 0, 0, nullptr, nullptr, 1);
  ASSERT_EQ(again, other);
  EXPECT_EQ(other->references, 2);
  // The completion carries AMD's record to INTC's view; the view drops one reference, 2 to 1, and
  // keeps showing INTC.
  ASSERT_TRUE(view->PostMessage(WM_GET_CHART_COMPLETE, reinterpret_cast<kv_wparam>(other), 0));
  kv_flush_posted();
  EXPECT_EQ(other->references, 1);
  EXPECT_STREQ(doc->Settings().symbol, "INTC");
  // Releases the test's own remaining reference to AMD's record.
  free_chart_data(other);
  g_chart_load_hooks.web_import = web_import;
}

// A typed symbol is looked for in each import directory with the fields of
// a line of the format the directory names, not the text beside it in
// import.cfg's list of names and fields.
TEST_F(ChartDocTest, ImportDirectoriesReadTheFieldsOfTheirOwnFormat) {
  // Each quoted name in import.cfg is followed by its field list; format numbers count these lines
  // from 0 after the "Format" line.
  write_data("CONFIG/import.cfg",
             "Format yyyymmdd\n"
             "\"Close only\" Date,Close\n"
             "\"Semicolons\" Date;Open;High;Low;Close\n"
             "\"With time\" Date,Time,Open,High,Low,Close,Volume\n");
  // Drops any cached configuration so the file just written is read again.
  free_import_cfg();
  struct asked {
    std::string source, fields;
  };
  // Static so the captureless hook below, which must convert to a plain function pointer, can
  // still record into it.
  static std::vector<asked> calls;
  calls.clear();
  auto web_import = g_chart_load_hooks.web_import;
  g_chart_load_hooks.web_import = [](int, const char*, int, int, uint32_t, const char* source,
                                     const char* fields) -> chart_rec* {
    // Only calls that name a source file are kept; a null field list is recorded as "(none)".
    if (source) calls.push_back({source, fields ? fields : "(none)"});
    return nullptr;
  };
  ImportListHeader& list = g_chart_store.ImportList();
  list.file_enabled = 1;
  // Directories are added out of format order, so the expected calls show that each directory gets
  // its own format's fields; format 3 has no line in import.cfg.
  for (int format : {0, 2, 1, 3}) {  // 3: no such format
    ImportSource* s = CChartStore::NewImportSource();
    snprintf(s->dir, sizeof s->dir, "/prices/f%d", format);
    snprintf(s->pattern, sizeof s->pattern, "*.txt");
    s->format = (int16_t)format;
    ASSERT_TRUE(g_chart_store.AddImportSource(s));
  }
  CKvChartDoc* doc = new_chart();
  ASSERT_TRUE(doc);
  doc->ChangeSymbol("ACME", nullptr, 0, CHANGE_TYPED);
  g_chart_load_hooks.web_import = web_import;
  // Each directory is asked once, in the order it was added, with the symbol placed in its "*.txt"
  // pattern.
  ASSERT_EQ(calls.size(), 4u);
  const char* const want[4][2] = {
      {"/prices/f0/ACME.txt", "Date,Close"},
      {"/prices/f2/ACME.txt", "Date,Time,Open,High,Low,Close,Volume"},
      {"/prices/f1/ACME.txt", "Date;Open;High;Low;Close"},
      {"/prices/f3/ACME.txt", "(none)"},
  };
  for (size_t i = 0; i < calls.size(); i++) {
    EXPECT_EQ(calls[i].source, want[i][0]);
    EXPECT_EQ(calls[i].fields, want[i][1]) << calls[i].source;
  }
  // Empties the import list and the cached configuration so later tests start without these
  // directories.
  g_chart_store.FreeImportList();
  free_import_cfg();
}

TEST_F(ChartDocTest, ReopenedFromItsDescriptorWithAddedSymbolsStudiesAndPanes) {
  for (const char* s : {"IBM", "MSFT", "ORCL"}) write_price_file(s, TU_DAILY, wave_bars(60));
  CKvChartDoc* doc = new_chart();
  CKvChartView* view = view_of(doc);
  // One typed expression sets IBM as the main symbol and adds MSFT and ORCL.
  ASSERT_TRUE(doc->ChangeSymbol("IBM + MSFT + ORCL", nullptr, 0, CHANGE_TYPED));
  ASSERT_TRUE(find_or_create_study(doc->m_chart, 0x80001, 20, 4, 1.0));
  ASSERT_TRUE(find_or_create_study(doc->m_chart, 0x4001D, 20, 4, 2.0));
  for (int i = 0; i < 3; i++) doc->Settings().pane_shown[i] = 1;
  doc->Settings().pane_content[1] = 0x4;
  doc->Settings().pane_content[2] = 0x2;
  // Panes are laid out before the splitters are moved, and recalculated after, so the split
  // positions are in the settings that are saved.
  view->UpdatePanes("test", UP_CALC | UP_SCBAR);
  view->Panes().MoveSplitters(0.55f, 0.8f, 0);
  view->UpdatePanes("test", UP_CALC);

  WindowDescriptor* d = new_descriptor();
  doc->FillWindowDescriptor(d);
  uint8_t image[WINDOW_DESCRIPTOR_SIZE];
  // The descriptor is flattened into a byte image that is decoded into a fresh descriptor below.
  encode_descriptor(d, image);
  EXPECT_EQ(d->study_count, 2);
  EXPECT_STREQ(d->extra, " +MSFT +ORCL");
  // The settings are copied now, so the reopened window can be compared against them.
  ChartSettings saved = doc->Settings();
  // The page file keeps its own copies of the studies.
  StudyDef* copies = nullptr;
  StudyDef** tail = &copies;
  // Copies each study node into its own block, keeping the list order through the `tail` pointer.
  for (StudyDef* s = d->studies; s; s = s->next) {
    auto* c = (StudyDef*)malloc(sizeof(StudyDef));
    *c = *s;
    c->next = nullptr;
    *tail = c;
    tail = &c->next;
  }
  // The descriptor's studies are released before the descriptor itself is freed.
  release_descriptor_studies(d);
  free_descriptor(d);

  WindowDescriptor* back = new_descriptor();
  decode_descriptor(image, back);
  // The decoded descriptor gets the copied studies.
  back->studies = copies;
  auto* reopened = dynamic_cast<CKvChartDoc*>(app_->OpenDescriptorWindow(back, 1, nullptr));
  ASSERT_TRUE(reopened);
  // Reopening builds a second document rather than returning the one still open.
  ASSERT_NE(reopened, doc);
  free_descriptor(back);
  ASSERT_TRUE(reopened->m_chart);
  EXPECT_STREQ(reopened->Settings().symbol, "IBM");
  EXPECT_EQ(reopened->ExtraCount(), 2);
  EXPECT_EQ(study_count(reopened->m_chart), 2);
  const ChartSettings& s = reopened->Settings();
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(s.pane_shown[i], saved.pane_shown[i]);
    EXPECT_EQ(s.pane_content[i], saved.pane_content[i]);
  }
  // Three split positions are saved.
  for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(s.splits[i], saved.splits[i]);
  EXPECT_EQ(s.time_unit, saved.time_unit);
  EXPECT_EQ(s.candle_size, saved.candle_size);
  EXPECT_EQ(s.chart_type, saved.chart_type);
}

}  // namespace
