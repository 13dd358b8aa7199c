// The price/volume distribution window.
#include "windows/pvdview.h"

#include "platform/locks.h"
#include "settings/settings.h"
#include "data/chartsettings.h"
#include "data/pricefmt.h"
#include "quotes/mqt.h"
#include "qtplatform/frames.h"
#include "qtplatform/menus.h"
#include "qtplatform/printing.h"
#include "qtplatform/textdrop.h"
#include "res/commands.h"
#include "winbase/appservices.h"
#include "winbase/chartcolordlg.h"
#include "winbase/windowdoc.h"
#include "windows/quotesview.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPrinter>

#include <algorithm>
#include <cstring>

namespace {
// VIEW_PRINTING is bit 3 of m_view_flags. SUBKIND_PL is the chart_type for which text drops are
// refused.
enum : uint32_t { VIEW_PRINTING = 0x8, SUBKIND_PL = 12 };
}

CKvPriceVolDistView::CKvPriceVolDistView() {
  // A drop returns 0 (refused) in the SUBKIND_PL sub-kind. Otherwise the panes repaint at once,
  // even when SetSymbol failed, and the frame is raised.
  kv_take_text_drops(this, [this](const QString& text) {
    ChartSettings* s = settings();
    if (s && s->chart_type == (int)SUBKIND_PL) return 0;
    int ok = SetSymbol(text);
    UpdatePanes(0, 0, 1, 1);
    if (KvChildFrame* f = GetParentFrame()) f->raise();
    return ok;
  });
  map_commands();
}

CKvPriceVolDistView::~CKvPriceVolDistView() {
  // The panes stop pointing at m_data before the record is released. m_record is cleared so no
  // later call uses it.
  m_panes.SetPVDData(nullptr);
  if (m_record) delete_multiquote(m_record);
  m_record = nullptr;
}

ChartSettings* CKvPriceVolDistView::settings() const {
  auto* doc = dynamic_cast<CKvWindowDoc*>(GetDocument());
  return doc ? &doc->Settings() : nullptr;
}

void CKvPriceVolDistView::OnInitialUpdate() {
  ChartSettings* s = settings();
  if (s) {
    s->window_kind = KIND_PRICE_VOL_DIST;
    // One pane: the distribution against the price axis.
    s->pane_shown[0] = 1;
    s->pane_content[0] = CONTENT_PRICE;
    for (int i = 1; i < 4; i++) s->pane_shown[i] = 0;
    int sub_kind = kv_app_services() ? kv_app_services()->SubKind() : 0;
    // A nonzero sub-kind from the app services replaces the stored chart_type; zero keeps it.
    if (sub_kind) s->chart_type = sub_kind;
    if (s->symbol[0]) SetSymbol(QString::fromLatin1(s->symbol));
  }
  // Without a symbol yet the title still names the window's kind.
  auto* doc = dynamic_cast<CKvWindowDoc*>(GetDocument());
  // Only when no record came from a stored symbol, since SetSymbol already set a title naming the
  // symbol.
  if (doc && !m_record && kv_app_services())
    doc->SetTitle(QString::fromLatin1(kv_app_services()->GetViewTitle(KIND_PRICE_VOL_DIST, "", 0)));
  // A new document's mark is for the view that sees it: this one.
  g_pref_flags &= ~PREF_NEW_WINDOW;
  m_panes.AttachWindow(s, &m_view_flags, this);
  // Recalculates and resizes the panes without invalidating the window.
  UpdatePanes(1, 1, 0, 0);
}

void CKvPriceVolDistView::OnUpdate(KvView*, intptr_t) {
  // Invalidates and recalculates but does not force an immediate repaint.
  UpdatePanes(1, 0, 1, 0);
}

// The record's histogram into the pane's own copy, read under the lock:
// the quote threads write it while the window paints.
void CKvPriceVolDistView::copy_record() {
  // Without a record, m_data keeps whatever it last held.
  if (!m_record) return;
  kv_lock lock(g_chart_lock);
  const mqt* r = m_record;
  snprintf(m_data.symbol, sizeof m_data.symbol, "%s", r->symbol);
  m_data.date = r->histogram_date;
  m_data.tick_size = r->tick_size;
  m_data.base_price = r->histogram_base;
  m_data.price_step = r->histogram_step;
  // The memcpy uses the pane array's byte size, so the two arrays must have the same number of
  // cells.
  static_assert((int)PVD_ROWS == (int)MQT_HISTOGRAM_CELLS);
  std::memcpy(m_data.volume, r->histogram, sizeof m_data.volume);
  m_data.low = r->low;
  m_data.high = r->high;
  m_data.last = r->last;
  m_data.time1 = r->trade_time;
  m_data.time2 = r->stored_time;
}

int CKvPriceVolDistView::SetSymbol(const QString& text) {
  QString sym = kv_symbol_from_drop(text).toUpper();
  // On an empty symbol or a failed lookup, the function returns 0 and the current record stays
  // shown.
  if (sym.isEmpty()) return 0;
  QByteArray b = sym.toLatin1();
  mqt* r = get_multiquote(b.constData());
  if (!r) return 0;
  // The old record is given back only after the new one was obtained.
  if (m_record) delete_multiquote(m_record);
  m_record = r;
  m_symbol = sym;
  // Kept in the settings so that saving and restoring the window brings the symbol back.
  if (ChartSettings* s = settings()) snprintf(s->symbol, sizeof s->symbol, "%s", b.constData());
  copy_record();
  m_panes.SetPVDData(&m_data);
  auto* doc = dynamic_cast<CKvWindowDoc*>(GetDocument());
  CKvAppServices* app = kv_app_services();
  if (doc && app)
    doc->SetTitle(QString::fromLatin1(app->GetViewTitle(KIND_PRICE_VOL_DIST, m_data.symbol, 0)));
  return 1;
}

void CKvPriceVolDistView::UpdatePanes(int recalc, int resize, int invalidate, int update_now) {
  ChartSettings* s = settings();
  if (!s) return;
  m_panes.AttachWindow(s, &m_view_flags, this);
  if (recalc || resize) {
    // While printing, m_client keeps the page rectangle that OnPrint set, instead of the screen's
    // client area.
    if (!(m_view_flags & VIEW_PRINTING)) m_client = GetClientRect();
    m_panes.CalcPaneRects(m_client, 1, 0);
  }
  if (invalidate) Invalidate(true);
  if (update_now) UpdateWindow();
}

bool CKvPriceVolDistView::OnEraseBkgnd(KvDC& dc) {
  ChartSettings* s = settings();
  // White is used when the view has no document settings.
  dc.FillSolidRect(GetClientRect(), s ? s->bg_color : RGB(255, 255, 255));
  return true;
}

void CKvPriceVolDistView::OnSize(int, int) {
  if (settings()) UpdatePanes(1, 1, 1, 0);
}

void CKvPriceVolDistView::OnDraw(KvDC& dc) {
  ChartSettings* s = settings();
  if (!s) return;
  // Copies the record again on every paint, so trades that arrived since the last paint show up.
  // Without a record, the panes get no distribution to draw.
  copy_record();
  m_panes.SetPVDData(m_record ? &m_data : nullptr);
  m_panes.AttachWindow(s, &m_view_flags, this);
  m_client = GetClientRect();
  m_panes.CalcPaneRects(m_client, 1, 0);
  m_panes.CalcLayouts(&dc);
  m_panes.Draw(&dc);
  if (m_record) m_panes.UpdatePVD(&dc);
  // The hint is drawn last, on top of the panes.
  draw_hint(dc, s);
}

QStringList CKvPriceVolDistView::EmptyHint() const {
  if (!m_record)
    return {QStringLiteral("No symbol: hold Shift and drag a chart"),
            QStringLiteral("or a horse race bar onto this window.")};
  // Any positive volume cell means there is something to show, so no hint.
  for (int32_t v : m_data.volume)
    if (v > 0) return {};
  return {QStringLiteral("No trades of %1 yet: the volume at each price").arg(m_symbol),
          QStringLiteral("grows as trades come in (quote collection, playback).")};
}

// What fills an empty window, in the middle of it.
void CKvPriceVolDistView::draw_hint(KvDC& dc, const ChartSettings* s) {
  const QStringList lines = EmptyHint();
  if (lines.isEmpty()) return;
  KvRect client = GetClientRect();
  int h = dc.GetTextExtent("X").cy + 2;
  // Centres the lines vertically. For example, with h=14, two lines and a client area 0 to 200, y
  // starts at 86 and the lines sit at 86 and 100.
  int y = (client.top + client.bottom) / 2 - h * (int)lines.size() / 2;
  // The old text colour and background mode are put back afterwards, so the device context leaves
  // unchanged.
  COLORREF old_text = dc.SetTextColor(s->text_color);
  int old_mode = dc.SetBkMode(TRANSPARENT);
  for (const QString& line : lines) {
    KvRect r(client.left, y, client.right, y + h);
    dc.DrawText(line, r, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    y += h;
  }
  dc.SetBkMode(old_mode);
  dc.SetTextColor(old_text);
}

QString CKvPriceVolDistView::VolumeText(int x, int y) {
  int volume = m_record ? m_panes.PointToPVDRow(x, y) : -1;
  // A negative value from PointToPVDRow means the point is on no row.
  if (volume < 0) return QStringLiteral("Volume");
  char buf[32];
  return QStringLiteral("Volume ") + QString::fromLatin1(format_volume(buf, volume, 0));
}

void CKvPriceVolDistView::OnPrint(KvDC& dc, const KvRect& printable, bool preview) {
  ChartSettings* s = settings();
  if (!s) return;
  // Every setting changed below comes from this copy, and the copy is written back at the end.
  ChartSettings saved = *s;
  KvRect saved_client = m_client;
  m_view_flags |= VIEW_PRINTING;
  // Only a black screen background is printed as white. Elements drawn in white turn black so they
  // stay visible.
  if (s->bg_color == 0) {
    s->bg_color = 0xFFFFFF;
    for (uint32_t* c : {&s->text_color, &s->text_color2, &s->axis_color, &s->grid_color,
                        &s->up_color, &s->down_color, &s->wick_color, &s->outline_color,
                        &s->up_volume_color, &s->down_volume_color, &s->study_color})
      if (*c == 0xFFFFFF) *c = 0;
  }
  // On a two-colour printer, outside preview, up candles print white and everything else black.
  if (dc.GetDeviceColors() == 2 && !preview) {
    s->up_color = 0xFFFFFF;
    s->down_color = s->wick_color = s->outline_color = 0;
  }
  // The window's shape, as large as fits the page less 100 pixels each way;
  // an empty window prints in the page's own proportions.
  KvRect area(printable.left + 50, printable.top + 50, printable.right - 50, printable.bottom - 50);
  // Fits the window's proportions into the area. With an area of 1000x800 and a 200x400 window,
  // h=2000 is too tall, so h=800 and w=400, then the result is centred.
  int sw = saved_client.Width(), sh = saved_client.Height();
  if (sw <= 0 || sh <= 0) sw = std::max(area.Width(), 1), sh = std::max(area.Height(), 1);
  int w = area.Width(), h = (int)((int64_t)w * sh / sw);
  if (h > area.Height()) h = area.Height(), w = (int)((int64_t)h * sw / sh);
  m_client = KvRect(area.left + (area.Width() - w) / 2, area.top + (area.Height() - h) / 2, 0, 0);
  m_client.right = m_client.left + w;
  m_client.bottom = m_client.top + h;
  // The candle size from the printed pixels per bar (at least one bar).
  int bars = std::max(saved.m_nNum, 1);
  // Pixels per bar, rounded. The largest candle size whose width (the low byte of
  // candle_def_for_size) fits in that spacing is chosen; if none fits, the size is 0.
  int spacing = (int)((double)w / bars + 0.5);
  int wide = (int)(candle_def_for_size(4, 0) & 0xFF), mid = (int)(candle_def_for_size(5, 0) & 0xFF),
      narrow = (int)(candle_def_for_size(1, 0) & 0xFF);
  s->candle_size = spacing >= wide ? 4 : spacing >= mid ? 5 : spacing >= narrow ? 1 : 0;
  copy_record();
  // VIEW_PRINTING is still set here, so UpdatePanes lays out in the page rectangle rather than the
  // screen's.
  UpdatePanes(1, 0, 0, 0);
  m_panes.CalcLayouts(&dc);
  m_panes.Draw(&dc);
  *s = saved;
  // With the settings back, the flag and client rectangle are restored and the panes are laid out
  // for the screen again.
  m_view_flags &= ~VIEW_PRINTING;
  m_client = saved_client;
  UpdatePanes(1, 0, 0, 0);
}

bool CKvPriceVolDistView::PrintTo(QPrinter& printer) {
  // One page, never a preview, so the two-colour rule applies to a two-colour printer.
  return kv_print_pages(printer, 1,
                        [&](KvDC& dc, const KvRect& page, int) { OnPrint(dc, page, false); });
}

void CKvPriceVolDistView::SaveWindowState(WindowDescriptor*) {
  ChartSettings* s = settings();
  KvChildFrame* f = GetParentFrame();
  if (!s) return;
  // The placement is saved only when the view has a frame; the symbol is saved either way.
  if (f) f->SavePlacement(s->normal_rect, &s->show_cmd);
  QByteArray b = m_symbol.toLatin1();
  snprintf(s->symbol, sizeof s->symbol, "%s", b.constData());
}

void CKvPriceVolDistView::RestoreWindowState(const WindowDescriptor*) {
  ChartSettings* s = settings();
  if (!s) return;
  if (KvChildFrame* f = GetParentFrame()) f->RestorePlacement(s->normal_rect, s->show_cmd);
  // A failed lookup leaves no record, and EmptyHint then asks for a symbol.
  if (s->symbol[0]) SetSymbol(QString::fromLatin1(s->symbol));
  UpdatePanes(1, 1, 1, 0);
}

void CKvPriceVolDistView::map_commands() {
  MapCommand(ID_SHOW_BIDASK_BAR, [this] {
    // Toggles the flag bit. The repaint below runs even without settings.
    if (ChartSettings* s = settings()) s->display_flags ^= CS_SHOW_BIDASK;
    UpdatePanes(1, 0, 1, 1);
  });
  MapUpdate(ID_SHOW_BIDASK_BAR, [this](KvCmdUI& ui) {
    ChartSettings* s = settings();
    ui.SetCheck(s && (s->display_flags & CS_SHOW_BIDASK));
  });
  MapCommand(ID_CHART_COLOR, [this] {
    ChartSettings* s = settings();
    if (!s) return;
    CChartColorDlg dlg(s, this);
    // The dialog edits the settings in place. The panes are redrawn only on OK.
    if (dlg.DoModal() == IDOK) UpdatePanes(1, 0, 1, 1);
  });
}

void CKvPriceVolDistView::contextMenuEvent(QContextMenuEvent* e) {
  auto* menu = new QMenu(this);
  // The menu deletes itself once closed.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // The byte array outlives kv_fill_menu's use of constData.
  QByteArray text = VolumeText(e->pos().x(), e->pos().y()).toLatin1();
  kv_fill_menu(menu, {{ID_POPUP_LABEL, text.constData()},
                      {0, nullptr},
                      {ID_SHOW_BIDASK_BAR, "Show Bid/Ask Bar"},
                      {ID_CHART_COLOR, "Color..."}});
  kv_update_menu(menu, [this](KvCmdUI& ui) {
    // The label reflects the click point and is not a command: it gets no update handler and never
    // fires.
    if (ui.id == ID_POPUP_LABEL) return;
    OnUpdateCmdUI(ui);
  });
  connect(menu, &QMenu::triggered, this, [this](QAction* a) {
    unsigned id = kv_action_id(a);
    if (id && id != ID_POPUP_LABEL) OnCmdMsg(id);
  });
  menu->popup(e->globalPos());
}
