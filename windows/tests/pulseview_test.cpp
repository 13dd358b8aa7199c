// The market pulse window in a started application, its scans answered by
// a fake relay's statistics text pages over a real socket: rows, sorting,
// rescans on added columns, the settings dialog, the page layout and the
// picture.
#include "windows/pulseview.h"

#include "platform/locks.h"
#include "platform/sync.h"
#include "settings/settings.h"
#include "data/chartthreads.h"
#include "data/lefield.h"
#include "quotes/qrclient.h"
#include "quotes/qrecord.h"
#include "quotes/relayhist.h"
#include "quotes/spigot.h"
#include "quotes/tests/fake_relay.h"
#include "appstate/pagefile.h"
#include "qtplatform/color.h"
#include "qtplatform/docview.h"
#include "qtplatform/frames.h"
#include "qtplatform/test_harness.h"
#include "winbase/windowdoc.h"
#include "windows/marketviews.h"
#include "windows/pulsesettingsdlg.h"
#include "shell/app.h"
#include "shell/testing/relay_fixture.h"
#include "shell/testing/shell_fixture.h"
#include "shell/testing/window_helpers.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Handed to the relay fixture's constructor and used nowhere else in this file.
const char kRelayName[] = "KvRelayP";

// One symbol's figures, in the order stats_page prints them on its line.
struct Line {
  const char* symbol;
  float last, change, third;
  int volume, prev_volume;
  float high, low, year_high, year_low;
  int hour, minute;
};

// A statistics page: three header lines, then one 80-column line a symbol.
std::string stats_page(const std::vector<Line>& lines) {
  // The page starts as spaces only, so header lines, unused symbol lines and the gaps between
  // fields stay blank; with an empty list the whole page is blank.
  std::string page(MARKET_STATS_PAGE - 1, ' ');
  for (size_t i = 0; i < lines.size(); i++) {
    const Line& l = lines[i];
    char text[128];
    // With figures of the usual widths the fields add up to 78 characters: four 6-wide fields, a
    // space and two 8-wide volumes, a space and 3, three 6-wide prices each after a space, one
    // more 6-wide price, then a space and the 5-character time. n is that count, so only those
    // characters are overwritten. 999 fills the 3-wide field after the volumes on every line.
    int n = snprintf(text, sizeof text,
                     "%-6s%6.2f%6.2f%6.2f %8d%8d %3d %6.2f %6.2f %6.2f%6.2f %02d:%02d", l.symbol,
                     l.last, l.change, l.third, l.volume, l.prev_volume, 999, l.high, l.low,
                     l.year_high, l.year_low, l.hour, l.minute);
    // Line i goes to row MARKET_STATS_FIRST_LINE + i of the MARKET_STATS_LINE-wide grid; replacing
    // n characters with n keeps the page length unchanged, so later lines keep their offsets.
    page.replace((MARKET_STATS_FIRST_LINE + i) * MARKET_STATS_LINE, size_t(n), text);
  }
  return page;
}

// The relay's answer to a text page, in blocks as the relay sends them.
FakeRelay::answer page_answer(const std::string& text) {
  FakeRelay::answer a;
  // The first block is the QR_TEXT_PAGE byte, a zero byte and the text's full length as a
  // little-endian 16-bit value, followed by up to 1020 characters, so it is at most 1024 bytes.
  // The rest follows in raw blocks of up to 1024 bytes: a 2500-character page goes out as 1024,
  // 1024 and 456 bytes.
  std::vector<uint8_t> first = {QR_TEXT_PAGE, 0, 0, 0};
  put_le16(&first[2], (uint16_t)text.size());
  size_t head = std::min<size_t>(text.size(), 1020);
  first.insert(first.end(), text.begin(), text.begin() + long(head));
  a.packets.push_back(first);
  for (size_t at = head; at < text.size(); at += 1024)
    a.packets.emplace_back(text.begin() + long(at),
                           text.begin() + long(std::min(text.size(), at + 1024)));
  return a;
}

// Each test gets a started application whose relay answers text-page requests from a fixed table
// and records every page name asked, so tests can count scans.
class PulseWindow : public RelayWindowsTest {
 protected:
  PulseWindow() : RelayWindowsTest(kRelayName) {}
  void SetUp() override {
    RelayWindowsTest::SetUp();
    // Requests other than a text page get an empty answer. The page name is read as a
    // NUL-terminated string from byte 2 of the request.
    relay_.respond = [this](const std::vector<uint8_t>& req) {
      if (req[0] != QR_REQ_TEXT_PAGE) return FakeRelay::answer{};
      std::string page((const char*)&req[2]);
      pages_.push_back(page);
      // NYSE "Most Active" (page 101) and "Gap Up Price" (page 110).
      if (page == "101")
        return page_answer(stats_page({
            {"IBM", 123.50f, 1.25f, 1.02f, 1234500, 900000, 124.0f, 122.0f, 150.0f, 100.0f, 10, 30},
            {"MSFT", 50.00f, -0.50f, -0.99f, 800000, 1000000, 51.0f, 49.0f, 60.0f, 40.0f, 9, 45},
            {"AAPL", 180.25f, 2.00f, 1.12f, 2000000, 1500000, 181.0f, 178.0f, 199.0f, 120.0f, 11,
             5},
            {"TINY", 0.50f, 0.01f, 2.0f, 5000000, 5000000, 0.6f, 0.4f, 1.0f, 0.1f, 9, 31},
        }));
      if (page == "110")
        return page_answer(stats_page({
            {"NVDA", 90.00f, 1.0f, 3.5f, 3000000, 1000000, 91.0f, 88.0f, 120.0f, 40.0f, 9, 30},
        }));
      // Any other page is answered with a page of no symbols, so scans of other pages add no rows.
      return page_answer(stats_page({}));
    };
    // The relay starts only after respond is set, so its first request already finds the table.
    start_with_relay(0x40 | QR_CAP_QUOTES, false);
  }
  void TearDown() override {
    // Each pulse window's scan must finish first, so no answer is still due when the base teardown
    // runs.
    for (CKvWindowDoc* d : kv_window_docs(KIND_MARKET_PULSE))
      if (auto* v = dynamic_cast<CKvMktPulseView*>(d->GetFirstView()))
        kv_wait_until([&] { return !v->Scanning(); });
    RelayWindowsTest::TearDown();
  }
  CKvMktPulseView* open() {
    auto* v = dynamic_cast<CKvMktPulseView*>(open_new_window(app_, KIND_MARKET_PULSE));
    show_normal(v, 820, 220);
    return v;
  }
  // Update starts the scan; the result is whether kv_wait_until saw it end, so a scan that never
  // ends fails the ASSERT wrapping the call.
  bool scan(CKvMktPulseView* v) {
    v->Update();
    return kv_wait_until([&] { return !v->Scanning(); });
  }
  // relay_.mu is held because the respond callback pushes to pages_ while tests read its size.
  size_t pages_asked() {
    std::lock_guard<std::mutex> g(relay_.mu);
    return pages_.size();
  }
  // Cells are looked up by column id through FindColumnPos, so the helper still works after
  // columns are moved or added; row is the row as displayed, after any sort.
  static QString text(CKvMktPulseView* v, int row, int id) {
    CListViewEx* l = v->ListView();
    return l->GetItemText(row, l->FindColumnPos(id));
  }
  std::vector<std::string> pages_;  // under relay_.mu
};

TEST_F(PulseWindow, ScanListsTheTableAndHeaderClicksSortIt) {
  CKvMktPulseView* v = open();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->ListView()->GetItemCount(), 0);  // nothing until Update
  EXPECT_EQ(v->ListView()->ColumnCount(), 12);
  // No header is cut: "%Prv Volume" and "News Time" need more than their
  // table widths in the header's font.
  {
    QHeaderView* h = v->ListView()->horizontalHeader();
    for (int c = 0; c < v->ListView()->ColumnCount(); c++) {
      QString title = h->model()->headerData(c, Qt::Horizontal).toString();
      // Both header margins come off the section width; elidedText returns the title unchanged
      // only if it fits in what is left.
      const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
      EXPECT_EQ(h->fontMetrics().elidedText(title, Qt::ElideRight, h->sectionSize(c) - 2 * margin),
                title);
      // A section may be wider than its table width, never narrower.
      EXPECT_GE(h->sectionSize(c), v->ListView()->FindDef(v->ListView()->Column(c).id)->width);
    }
  }
  // The defaults: scan_mask 1 asks for the first scan only, which the relay answers with page 101.
  EXPECT_EQ(v->Settings().scan_mask, 1u);
  EXPECT_EQ(v->Settings().min_volume, 100000);
  ASSERT_TRUE(scan(v));
  CListViewEx* list = v->ListView();
  // Of page 101's four symbols, TINY's last of 0.50 is under the default minimum price of 1.00
  // that the dialog test shows; the other three trade at least 800,000, above the 100,000 minimum
  // volume.
  ASSERT_EQ(list->GetItemCount(), 3);  // the one under the price filter left out
  EXPECT_EQ(text(v, 0, 0), QStringLiteral("IBM"));
  EXPECT_EQ(text(v, 0, 5), QStringLiteral("123.50"));
  // Column 8 shows the line's third figure, 1.02, with one decimal.
  EXPECT_EQ(text(v, 0, 8), QStringLiteral("1.0"));
  EXPECT_EQ(text(v, 0, 9), QStringLiteral("1,234,500"));
  // The page gives hours and minutes only; seconds show as 00.
  EXPECT_EQ(text(v, 0, 1), QStringLiteral("10:30:00"));
  EXPECT_EQ(text(v, 1, 7), QStringLiteral("-0.50"));
  // Row colours go by displayed row: odd row 1 is green 0xC4FDD0, row 0 white.
  EXPECT_EQ(list->Cells(1)[0].background, 0xC4FDD0u);  // odd rows green
  EXPECT_EQ(list->Cells(0)[0].background, 0xFFFFFFu);

  // Three clicks on "Last": ascending, descending, ascending; the row
  // colours follow the new positions.
  const int last = list->FindColumnPos(5);
  // Last prices 123.50, 50.00 and 180.25 sort ascending to MSFT, IBM, AAPL.
  list->SortByColumn(last);
  EXPECT_EQ(text(v, 0, 0), QStringLiteral("MSFT"));
  EXPECT_EQ(text(v, 2, 0), QStringLiteral("AAPL"));
  list->SortByColumn(last);
  EXPECT_EQ(text(v, 0, 0), QStringLiteral("AAPL"));
  EXPECT_EQ(text(v, 2, 0), QStringLiteral("MSFT"));
  list->SortByColumn(last);
  EXPECT_EQ(text(v, 0, 0), QStringLiteral("MSFT"));
  // After the third click the order is MSFT, IBM, AAPL again; colours follow the new positions, so
  // IBM at row 1 is green.
  EXPECT_EQ(list->Cells(1)[0].background, 0xC4FDD0u);
  EXPECT_EQ(list->Cells(2)[0].background, 0xFFFFFFu);
  // "News Time" has no order of its own.
  list->SortByColumn(list->FindColumnPos(1));
  EXPECT_EQ(text(v, 0, 0), QStringLiteral("MSFT"));
  EXPECT_EQ(text(v, 2, 0), QStringLiteral("AAPL"));

  // Adding "Gap" scans again; removing it does not.
  const size_t asked = pages_asked();
  // Adding column 19 costs exactly one more page request; the wait lets that scan finish before
  // the count is checked.
  EXPECT_EQ(v->ToggleColumn(19), 1);
  ASSERT_TRUE(kv_wait_until([&] { return !v->Scanning(); }));
  EXPECT_EQ(pages_asked(), asked + 1);
  EXPECT_FALSE(text(v, 0, 19).isEmpty());
  // ToggleColumn returns 1 for a removal too; the rows and the other columns stay as they were.
  EXPECT_EQ(v->ToggleColumn(19), 1);
  EXPECT_FALSE(v->Scanning());
  EXPECT_EQ(pages_asked(), asked + 1);
  EXPECT_EQ(list->ColumnCount(), 12);
  EXPECT_EQ(list->GetItemCount(), 3);
}

TEST_F(PulseWindow, SettingsDialogKeepsOtherBitsAndTakesTextAsNumbers) {
  PulseSettings s;
  s.scan_mask = 0x1 | 0x200 | 0x80000000u;  // a bit past the boxes stays
  s.market_mask = 0x1 | 0x100;
  s.time_frame = 1;
  CMktPulseSettingsDlg dlg(s);
  dlg.EnsureInitialized();
  // time_frame 1 checks the Yesterday button.
  EXPECT_TRUE(dlg.Item<QRadioButton>(IDC_PULSE_YESTERDAY)->isChecked());
  // s sets neither minimum, so the defaults show: price 1.00, volume 100000.
  EXPECT_EQ(dlg.GetDlgItemText(IDC_PULSE_MIN_PRICE), QStringLiteral("1.00"));
  EXPECT_EQ(dlg.GetDlgItemText(IDC_PULSE_MIN_VOLUME), QStringLiteral("100000"));
  // Scan box n stands for scan bit n: 0x200 is bit 9.
  EXPECT_TRUE(dlg.Item<QCheckBox>(IDC_PULSE_SCAN_FIRST + 9)->isChecked());
  dlg.Item<QCheckBox>(IDC_PULSE_SCAN_FIRST + 19)->setChecked(true);  // "Gap Down %"
  EXPECT_EQ(dlg.Item<QCheckBox>(IDC_PULSE_SCAN_FIRST + 19)->text(), QStringLiteral("Gap Down %"));
  dlg.Item<QCheckBox>(IDC_PULSE_MARKET_FIRST + 2)->setChecked(true);  // NASDAQ
  dlg.Item<QRadioButton>(IDC_PULSE_AFTER_MARKET)->setChecked(true);
  dlg.SetDlgItemText(IDC_PULSE_MIN_PRICE, QStringLiteral("abc"));
  dlg.SetDlgItemText(IDC_PULSE_MIN_VOLUME, QStringLiteral("250,000"));
  dlg.Item<QPushButton>(IDOK)->click();
  // Box 19 adds 1 << 19 = 0x80000; bits with no box, like 0x80000000, pass through unchanged.
  EXPECT_EQ(dlg.Settings().scan_mask, s.scan_mask | 0x80000);
  // Market box 2 adds 0x4 to the 0x1 | 0x100 already set.
  EXPECT_EQ(dlg.Settings().market_mask, 0x1u | 0x4 | 0x100);
  // The After Market button stores time_frame 2.
  EXPECT_EQ(dlg.Settings().time_frame, 2);
  // Text that is not a number becomes 0; the comma in "250,000" is dropped before the volume is
  // read.
  EXPECT_EQ(dlg.Settings().min_price, 0.0f);
  EXPECT_EQ(dlg.Settings().min_volume, 250000);
}

TEST_F(PulseWindow, ColumnsAndSettingsComeBackWithThePageLayoutWithoutAScan) {
  CKvMktPulseView* v = open();
  ASSERT_TRUE(v);
  PulseSettings p;
  p.scan_mask = 0x1 | 0x200;
  p.market_mask = 0x5;
  p.time_frame = 2;
  p.min_volume = 5000;
  p.min_price = 2.5f;
  v->SetSettings(p);
  CListViewEx* list = v->ListView();
  // The scan this starts must end before the layout is saved.
  EXPECT_EQ(v->ToggleColumn(20), 1);  // "%Gap" on: a scan
  ASSERT_TRUE(kv_wait_until([&] { return !v->Scanning(); }));
  EXPECT_EQ(v->ToggleColumn(37), 1);  // "Prv Volume" off
  // Column 9 moves to the leftmost visual position, so the saved order differs from the default.
  list->horizontalHeader()->moveSection(list->horizontalHeader()->visualIndex(list->ColumnIndex(9)),
                                        0);
  list->setColumnWidth(list->ColumnIndex(5), 91);
  std::vector<int> ids;
  // ids are taken in visual order, the order that must come back.
  for (int i : list->GetColumnOrder()) ids.push_back(list->ColumnId(i));

  page_list back{};
  // back receives the window's page entries; they are freed with page_list_free at the end.
  ASSERT_TRUE(window_through_page(static_cast<CKvWindowDoc*>(v->GetDocument()), &back));
  v->GetParentFrame()->close();
  kv_pump_events(10);
  // Counted after the close, so any request from the reopened window would show in the count.
  const size_t asked = pages_asked();
  ASSERT_TRUE(app_->OpenDescriptorWindow(back.head, 1, nullptr));
  std::vector<CKvWindowDoc*> docs = kv_window_docs(KIND_MARKET_PULSE);
  ASSERT_EQ(docs.size(), 1u);
  auto* w = dynamic_cast<CKvMktPulseView*>(docs[0]->GetFirstView());
  ASSERT_TRUE(w);
  // A window restored from a page gets columns and settings back but starts no scan and lists
  // nothing.
  EXPECT_FALSE(w->Scanning());
  EXPECT_EQ(pages_asked(), asked);
  EXPECT_EQ(w->ListView()->GetItemCount(), 0);
  std::vector<int> ids_back;
  for (int i : w->ListView()->GetColumnOrder()) ids_back.push_back(w->ListView()->ColumnId(i));
  EXPECT_EQ(ids_back, ids);
  EXPECT_EQ(w->ListView()->GetColumnWidth(w->ListView()->ColumnIndex(5)), 91);
  EXPECT_EQ(w->Settings().scan_mask, p.scan_mask);
  EXPECT_EQ(w->Settings().market_mask, p.market_mask);
  EXPECT_EQ(w->Settings().time_frame, 2);
  EXPECT_EQ(w->Settings().min_volume, 5000);
  EXPECT_FLOAT_EQ(w->Settings().min_price, 2.5f);
  page_list_free(&back);
}

TEST_F(PulseWindow, PictureShowsTheScan) {
  CKvMktPulseView* v = open();
  ASSERT_TRUE(v);
  PulseSettings p;
  p.scan_mask = 0x1 | 0x200;  // active and gap up
  v->SetSettings(p);
  ASSERT_TRUE(scan(v));
  CListViewEx* list = v->ListView();
  // Pages 101 and 110 are both asked: three rows pass the filters from the first, and NVDA from
  // the second comes after them.
  ASSERT_EQ(list->GetItemCount(), 4);
  EXPECT_EQ(text(v, 3, 0), QStringLiteral("NVDA"));
  // Events are pumped so the rows are painted before the grab.
  kv_pump_events(20);
  QImage shot = list->viewport()->grab().toImage();
  // The whole frame is saved as a PNG in the binary directory for a person to look at; the pixel
  // checks use the viewport grab.
  kv_save_png(v->GetParentFrame()->grab().toImage(),
              QStringLiteral(KV_BINARY_DIR "/market_pulse_window.png"));
  // Sampling two pixels inside the Last column and each row keeps the sample off grid lines.
  int x = list->columnViewportPosition(list->ColumnIndex(5)) + 2;
  for (int r = 0; r < 4; r++)
    EXPECT_EQ(kv_colorref_from_rgb(shot.pixel(x, list->rowViewportPosition(r) + 2)),
              r % 2 ? 0xC4FDD0u : 0xFFFFFFu)
        << r;
}

TEST_F(PulseWindow, FrameSplitsIntoPanesThatScanWithTheWindowsSettings) {
  CKvMktPulseView* v = open();
  ASSERT_TRUE(v);
  auto* f = dynamic_cast<CKvMktPulseFrame*>(v->GetParentFrame());
  ASSERT_TRUE(f);
  const QString title = v->GetDocument()->GetTitle();
  PulseSettings p;
  p.scan_mask = 0x1 | 0x200;  // active and gap up
  v->SetSettings(p);
  ASSERT_TRUE(scan(v));
  ASSERT_EQ(v->ListView()->GetItemCount(), 4);

  // A new pane keeps the window's title and settings and, like a new
  // window, lists nothing until it scans.
  ASSERT_TRUE(f->SplitRow(90));
  auto* lower = dynamic_cast<CKvMktPulseView*>(f->GetPane(1, 0));
  ASSERT_TRUE(lower);
  // Both panes share one document, which holds the title and settings.
  EXPECT_EQ(lower->GetDocument(), v->GetDocument());
  EXPECT_EQ(v->GetDocument()->GetTitle(), title);
  EXPECT_EQ(lower->Settings().scan_mask, p.scan_mask);
  EXPECT_EQ(lower->ListView()->GetItemCount(), 0);
  ASSERT_TRUE(scan(lower));
  EXPECT_EQ(lower->ListView()->GetItemCount(), 4);
  // Settings changed in one pane are the window's: every pane scans with
  // them, and the page keeps them.
  p.scan_mask = 0x200;
  lower->SetSettings(p);
  EXPECT_EQ(v->Settings().scan_mask, 0x200u);
  ASSERT_TRUE(scan(v));
  EXPECT_EQ(v->ListView()->GetItemCount(), 1);
  // The descriptor saved for the page carries the scan mask in settings.pulse[0].
  WindowDescriptor* d = new_descriptor();
  static_cast<CKvWindowDoc*>(v->GetDocument())->FillWindowDescriptor(d);
  EXPECT_EQ(d->settings.pulse[0], 0x200);
  free_descriptor(d);

  // A pane closed while its scan runs, and then the frame with another
  // scan running: the answers find no window and are freed (ASan).
  const size_t asked = pages_asked();
  // The lower pane's scan starts and then its pane is deleted; v's scan starts and then the frame
  // closes, so two requests reach the relay with no view left to take their answers.
  lower->Update();
  ASSERT_TRUE(f->DeleteRow(1));
  EXPECT_EQ(f->GetViews().size(), 1u);
  v->Update();
  f->close();
  kv_pump_events(10);
  EXPECT_TRUE(kv_window_docs(KIND_MARKET_PULSE).empty());
  // Waits until both requests of this section have reached the relay.
  EXPECT_TRUE(kv_wait_until([&] { return pages_asked() == asked + 2; }));
}

}  // namespace
