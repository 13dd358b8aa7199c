// Graphical trading on a chart: drawing of the order lines, the position
// line and the status strip, picking and dragging, and the order commands.
#include "chartwin/tradeview.h"

#include "platform/locks.h"
#include "platform/messages.h"
#include "platform/services.h"
#include "data/debugtrace.h"
#include "data/mqt_flags.h"
#include "data/mqt_record.h"
#include "data/pricefmt.h"
#include "broker/orddef.h"
#include "broker/orders.h"
#include "broker/positions.h"
#include "broker/twsacct.h"
#include "systems/xsystems.h"
#include "qtplatform/canvas.h"
#include "chart/linegeom.h"
#include "winbase/appservices.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Indexed by the value of order_action; action_name checks the index against 0..3 before it reads
// this table.
const char* const kActionNames[] = {"?", "BUY", "SELL", "SSHORT"};
// Thirteen names indexed by the value of order_type; type_name accepts only 0..12 and returns "?"
// for anything else.
const char* const kTypeNames[] = {"?",     "MKT",    "LMT",    "STP",    "STP LMT", "REL", "VWAP",
                                  "TRAIL", "MKTCLS", "LMTCLS", "PEGMKT", "MIT",     "LIT"};
// Indexed by button number. Buttons are numbered from 1, so slot 0 is empty; pick and
// ChangeQuantity index this table with the hit's button number.
const char* const kButtonNames[] = {"",           "BUY",      "SELL", "STOP",
                                    "TRAIL STOP", "STOP LMT", "MIT",  "LIT"};

const char* action_name(const order_rec* o) {
  int a = order_action(o);
  return a >= 0 && a <= 3 ? kActionNames[a] : "?";
}
const char* type_name(const order_rec* o) {
  int t = order_type(o);
  return t >= 0 && t <= 12 ? kTypeNames[t] : "?";
}

// A pending cancel counts as finished here. Moves, quantity changes, child updates and
// CancelAllOrders therefore leave such an order alone, just as they leave cancelled and filled
// orders.
bool finished(const order_rec* o) {
  return o->status == ORDER_PENDING_CANCEL || o->status == ORDER_CANCELLED ||
         o->status == ORDER_FILLED;
}
// These two types carry two prices, the trigger in relay.aux and the limit in relay.limit. While
// they are not yet submitted they are drawn and hit-tested as two lines.
bool two_line(int type) {
  return type == ORDER_STPLMT || type == ORDER_LIT;
}
// Returns kind 0 when there is no definition. BracketText and ModeLabel read kind 0 as a limit
// entry with no stop and no target.
int def_kind(const OrderDef* d, int shift) {
  return d ? (int)((d->flags >> shift) & ORDDEF_KIND_MASK) : 0;
}

// The option bits of an order definition as bits of an order's type word.
uint32_t option_bits(const OrderDef* d) {
  // The trigger field is shifted up by 8 into the 0xF00 range. kOptionMask clears that range,
  // together with the two single option bits, before a move applies the definition's current
  // options.
  if (!d) return 0;
  uint32_t t = ((d->flags >> ORDDEF_TRIGGER_SHIFT) & ORDDEF_TRIGGER_MASK) << 8;
  if (d->flags & ORDDEF_OUTSIDE_RTH) t |= 0x800000;
  if (d->flags & ORDDEF_SWEEP) t |= 0x1000000;
  return t;
}
const uint32_t kOptionMask = 0xF00 | 0x800000 | 0x1000000;

// The price the line of an order is drawn at (selector 2), or its second
// line (selector 3); false when the type draws no line.
bool line_price(const order_rec* o, int line, double* price) {
  // The aux selector returns relay.aux but reports true only for two-line types. A market order is
  // drawn at its limit field. A trailing order is drawn at trail_stop, because its aux field holds
  // the trailing distance.
  int t = order_type(o);
  if (line == GR_LINE_AUX) {
    *price = o->relay.aux;
    return two_line(t);
  }
  switch (t) {
    case ORDER_MKT:
    case ORDER_LMT:
    case ORDER_STPLMT:
    case ORDER_LIT:
      *price = o->relay.limit;
      return true;
    case ORDER_STP:
    case ORDER_MIT:
      *price = o->relay.aux;
      return true;
    case ORDER_TRAIL:
      *price = o->trail_stop;
      return true;
    default:
      return false;
  }
}

}  // namespace

// m_state points at a state word owned by the caller and is changed in place by every method here.
// The order bitmaps are loaded once and later recoloured in place by recolour_bitmaps.
CKvGrTradeView::CKvGrTradeView(KvCanvasView* canvas, uint32_t* state)
    : m_canvas(canvas), m_state(state) {
  for (int i = 0; i < GR_BITMAP_SLOTS; i++) m_bitmaps[i] = grtrade_order_bitmap(i);
}

CKvGrTradeView::~CKvGrTradeView() = default;

void CKvGrTradeView::SetQuote(mqt* record) {
  // Only a change to no quote drops the pick, drag and box state. Switching from one quote to
  // another keeps that state.
  if (record != m_quote && !record) ResetState();
  m_quote = record;
}

void CKvGrTradeView::SetColors(COLORREF bg, COLORREF text, COLORREF long_color,
                               COLORREF short_color) {
  m_bg = bg, m_text = text, m_long = long_color, m_short = short_color;
}

// The cursor price is the fallback drop price. The typed text becomes the tag that apply_order_tag
// and the contingent path of place_new_order read when an order is placed.
void CKvGrTradeView::SetScale(double price, double scale_min, double ppu, const QString& typed) {
  m_cursor_price = price;
  m_scale_min = scale_min;
  m_ppu = ppu;
  m_tag = typed;
}

// ============================================================================
// Prices and positions
// ============================================================================

double CKvGrTradeView::Tick() const {
  // A positive tick in the definition wins over the quote's tick. The result is 0 when neither has
  // a tick, and rounding then leaves prices unchanged.
  if (m_def && m_def->tick_size > 0) return m_def->tick_size;
  return m_quote ? m_quote->tick_size : 0;
}

double CKvGrTradeView::RoundToTick(double price) const {
  double tick = Tick();
  if (!(tick > 0) || !std::isfinite(price)) return price;
  double lower = round_down_to_tick(price, tick), upper = round_up_to_tick(price, tick);
  return lower + tick / 2 < price ? upper : lower;
}

QString CKvGrTradeView::PriceText(double price) const {
  // Uses only the quote's tick, not the definition's tick, so the shown precision follows the
  // instrument even when a coarser order tick is set.
  double tick = m_quote ? m_quote->tick_size : 0;
  int code = tick_decimals(tick);
  // Thirty-seconds show their halves.
  if (code == PRICE_CODE_32NDS) code = PRICE_CODE_64THS;
  char buf[64];
  format_price(price, buf, code, 0);
  return QString::fromLatin1(buf);
}

int CKvGrTradeView::PriceToY(double price) const {
  // Screen y grows downward, so a higher price gives a smaller y. With bottom 400, scale_min 100,
  // ppu 2 and price 110, y is 400 - 20 = 380. The cast truncates toward zero.
  return (int)(m_data.bottom - (price - m_scale_min) * m_ppu);
}

// With an empty data rect the price maps without clamping. Otherwise a price above the pane is
// pinned at top+7 (pinned = 1) and one at or below the bottom at bottom-8 (pinned = -1). The
// 15-pixel bitmap drawn from y-7 to y+7 then stays inside the pane, for example rows 0..14 when
// top is 0.
int CKvGrTradeView::OrderLineY(double price, int* pinned) const {
  if (pinned) *pinned = 0;
  if (m_data.IsRectEmpty()) return PriceToY(price);
  // Room for the 15-pixel bitmap and label centred on a pinned line.
  double y = m_data.bottom - (price - m_scale_min) * m_ppu;
  if (y < m_data.top) {
    if (pinned) *pinned = 1;
    return m_data.top + 7;
  }
  if (y >= m_data.bottom) {
    if (pinned) *pinned = -1;
    return m_data.bottom - 8;
  }
  return (int)y;
}

// Inverse of PriceToY. A zero, negative or NaN scale returns scale_min, so no division by zero
// occurs.
double CKvGrTradeView::YToPrice(int y) const {
  if (!(m_ppu > 0)) return m_scale_min;
  return m_scale_min + (m_data.bottom - y) / m_ppu;
}

// No definition, or any mode other than real, counts as paper.
bool CKvGrTradeView::paper_mode() const {
  return !m_def || (m_def->flags & ORDDEF_MODE_MASK) != ORDDEF_MODE_REAL;
}

// Reads under the chart lock. Real figures come from the broker totals, with the average passed
// through shown_average_price. Paper unrealised P&L is (last - avg) * qty * multiplier, with a
// multiplier of 0 taken as 1. For example, 2 long at 100 with last 101.5 and multiplier 50 gives
// 150, and -2 at 100 with last 99 gives +100. The returned quantity is truncated to int.
int CKvGrTradeView::position(double* avg, double* realised, double* unrealised) const {
  double a = 0, r = 0, u = 0, p = 0;
  if (m_quote) {
    kv_lock guard(g_chart_lock);
    if (!paper_mode()) {
      p = get_position_totals(m_quote, &a, &u, &r);
      a = shown_average_price(m_quote, a);
    } else {
      p = m_quote->paper_quantity;
      a = m_quote->paper_avg_price;
      r = m_quote->paper_realised;
      double mult = m_quote->multiplier ? m_quote->multiplier : 1;
      u = p != 0 && m_quote->last > 0 ? (m_quote->last - a) * p * mult : 0;
    }
  }
  if (avg) *avg = a;
  if (realised) *realised = r;
  if (unrealised) *unrealised = u;
  return (int)p;
}

// Uses the remaining quantity when it is positive, else the ordered quantity. It shows lots when a
// lot size is set: 200 with lot 100 shows "2", 150 shows "1.5", and lot 0 shows the raw quantity.
// A blank or space letter is shown as '_'.
QString CKvGrTradeView::OrderLabel(const order_rec* o, int lot) {
  int qty = o->remaining > 0 ? o->remaining : o->relay.quantity;
  QString amount;
  if (lot > 0 && qty % lot != 0)
    // Part of a lot left (a partial fill): the lots with their fraction,
    // never rounded down to a working order of "0".
    amount = QString::number((double)qty / lot, 'g', 6);
  else
    amount = QString::number(lot > 0 ? qty / lot : qty);
  return QStringLiteral("%1 %2")
      .arg(QChar(o->letter && o->letter != ' ' ? o->letter : '_'))
      .arg(amount);
}

QString CKvGrTradeView::PositionText() const {
  double avg = 0;
  int pos = position(&avg, nullptr, nullptr);
  return QStringLiteral("%1 @ %2").arg(pos).arg(PriceText(avg));
}

QString CKvGrTradeView::PositionStatus() const {
  double avg, realised, unrealised;
  int pos = position(&avg, &realised, &unrealised);
  // A short valued at its own price is -0: no "-0.00" for nothing made.
  auto money = [](char* buf, size_t size, double v) {
    snprintf(buf, size, "%.2f", std::fabs(v) < 0.005 ? 0.0 : v);
  };
  char pl[32], unpl[32];
  money(pl, sizeof pl, realised);
  money(unpl, sizeof unpl, unrealised);
  return QStringLiteral("Pos %1 AV %2 PL %3  UNPL %4")
      .arg(pos)
      .arg(PriceText(avg))
      .arg(QString::fromLatin1(pl))
      .arg(QString::fromLatin1(unpl));
}

// Stale orders are never shown. Simulated orders show in every mode except real, and broker orders
// in every mode except paper. Without a definition the mode is paper, so only simulated orders
// appear.
bool CKvGrTradeView::order_shown(const order_rec* o) const {
  if (o->flags & ORDER_F_STALE) return false;
  int mode = m_def ? (int)(m_def->flags & ORDDEF_MODE_MASK) : (int)ORDDEF_MODE_PAPER;
  if (o->relay.type & ORDER_SIMULATED) return mode != ORDDEF_MODE_REAL;
  return mode != ORDDEF_MODE_PAPER;
}

bool CKvGrTradeView::armed_or_dragging() const {
  return (*m_state & (GR_ARMED | GR_DRAGGING)) != 0;
}

// ============================================================================
// Drawing
// ============================================================================

COLORREF CKvGrTradeView::StatusColor(const order_rec* o, int line) {
  // A pre-submitted order that is waiting shares one colour with the limit line of a pre-submitted
  // two-line order; its other line, and other pre-submitted orders, take the second colour.
  switch (o->status) {
    case ORDER_PENDING_SUBMIT:
      return 0xFFFF00;
    case ORDER_PENDING_CANCEL:
      return 0xFF00FF;
    case ORDER_PRE_SUBMITTED:
      if (o->flags & ORDER_F_WAITING) return 0x000080;
      if (two_line(order_type(o))) return line == GR_LINE_LIMIT ? 0x000080 : 0x800000;
      return 0x800000;
    case ORDER_SUBMITTED:
      return 0x00FF00;
    case ORDER_CANCELLED:
      return 0x0000FF;
    case ORDER_FILLED:
    case ORDER_INACTIVE:
      return 0xC0C0C0;
    // An unexpected status is traced and drawn in a fallback colour rather than skipped.
    default:
      debug_trace("CKvGrTradeView::getStatusColor(): orderid = %d, status value =%d\n",
                  o->relay.order_id, o->status);
      return 0x00FFFF;
  }
}

// m_bitmap_bg records which colour the bitmaps currently use as background. Recolouring swaps that
// colour for the new one, and only when the background has changed since the last draw.
void CKvGrTradeView::recolour_bitmaps() {
  if (m_bg == m_bitmap_bg) return;
  for (QImage& b : m_bitmaps) ReplaceBitmapColor(&b, m_bitmap_bg, m_bg);
  m_bitmap_bg = m_bg;
}

// The index is family * 6 + side, plus 3 for cancelled or filled buys and sells. A cancelled sell
// stop is 1 * 6 + 1 + 3 = 10. A side other than buy or sell never gets the inactive offset. Family
// 5 reaches slots 30..35, so the table needs at least 36 slots. The limit line of a two-line order
// uses the plain limit family 0.
const QImage& CKvGrTradeView::order_bitmap(const order_rec* o, int line) {
  int family;
  switch (order_type(o)) {
    case ORDER_STP:
      family = 1;
      break;
    case ORDER_STPLMT:
      family = line == GR_LINE_LIMIT ? 0 : 2;
      break;
    case ORDER_TRAIL:
      family = 3;
      break;
    case ORDER_MIT:
      family = 4;
      break;
    case ORDER_LIT:
      family = line == GR_LINE_LIMIT ? 0 : 5;
      break;
    default:
      family = 0;
  }
  int a = order_action(o);
  int side = a == ORDER_BUY ? 0 : (a == ORDER_SELL || a == ORDER_SSHORT) ? 1 : 2;
  bool inactive = o->status == ORDER_CANCELLED || o->status == ORDER_FILLED;
  return m_bitmaps[family * 6 + side + (inactive && side < 2 ? 3 : 0)];
}

// One letter each for the entry, stop and target kinds, with kinds above 2 shown as kind 2, then
// ".P" or ".R". Entry 0, stop 1 and target 1 in paper mode give "LSL.P". Without a definition the
// label is "L--.P".
QString CKvGrTradeView::ModeLabel() const {
  static const char kEntry[] = "LSM", kStop[] = "-ST", kTarget[] = "-LM";
  QString s = QStringLiteral("L--");
  if (m_def) {
    int e = def_kind(m_def, ORDDEF_OPEN_SHIFT), st = def_kind(m_def, ORDDEF_STOP_SHIFT),
        t = def_kind(m_def, ORDDEF_TARGET_SHIFT);
    s = QString(QChar(kEntry[std::min(e, 2)])) + QChar(kStop[std::min(st, 2)]) +
        QChar(kTarget[std::min(t, 2)]);
  }
  return s + (paper_mode() ? QStringLiteral(".P") : QStringLiteral(".R"));
}

// Buttons, numbered from 1, sit left to right in the last GR_BUTTONS_WIDTH pixels of the strip.
// The strip is the one stored by the last DrawButtons or DrawStatus call.
KvRect CKvGrTradeView::ButtonRect(int button) const {
  int left = m_strip.right - GR_BUTTONS_WIDTH + (button - 1) * GR_BUTTON_SIZE;
  return KvRect(left, m_strip.top, left + GR_BUTTON_SIZE, m_strip.top + GR_BUTTON_SIZE);
}

// Stores the strip and the label size. DrawStatus ends its text before this label using
// m_label_width, so DrawButtons should run first in each paint or the status uses the previous
// label width.
void CKvGrTradeView::DrawButtons(KvDC& dc, const KvRect& strip) {
  m_strip = strip;
  if (strip.IsRectEmpty()) return;
  KvFont old = dc.SelectFont(KvFont::StockVariable());
  QString label = ModeLabel();
  KvSize ext = dc.GetTextExtent(label);
  m_label_width = ext.cx + 4;
  m_label_height = ext.cy;
  dc.SetBkMode(OPAQUE);
  dc.SetBkColor(m_bg);
  dc.SetTextColor(m_text);
  KvRect lr(strip.right - GR_BUTTONS_WIDTH - m_label_width, strip.top,
            strip.right - GR_BUTTONS_WIDTH, strip.bottom);
  dc.FillSolidRect(lr, m_bg);
  // Two of the label's four spare pixels part its last letter from the
  // first button's frame.
  lr.right -= 2;
  dc.DrawText(label, lr, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  dc.SelectFont(old);
  for (int b = 1; b <= GR_BUTTON_COUNT; b++) {
    QImage img = grtrade_button_bitmap(b);
    // The local image is recoloured on every draw, so white in the button art always becomes the
    // current background.
    ReplaceBitmapColor(&img, 0xFFFFFF, m_bg);
    KvRect r = ButtonRect(b);
    dc.BitBlt(r.left, r.top, GR_BUTTON_SIZE, GR_BUTTON_SIZE, img, 0, 0);
  }
}

// While a pick is armed or being dragged, only the pick's text is shown, prefixed by "Contingent"
// in contingent mode. Otherwise the position summary comes before the status text.
void CKvGrTradeView::DrawStatus(KvDC& dc, const KvRect& strip) {
  m_strip = strip;
  KvRect r = strip;
  r.right = strip.right - GR_BUTTONS_WIDTH - m_label_width;
  if (r.right <= r.left) return;
  dc.FillSolidRect(r, m_bg);
  QString text;
  if (armed_or_dragging()) {
    text = (*m_state & GR_CONTINGENT) ? QStringLiteral("Contingent %1").arg(m_status) : m_status;
  } else {
    text = PositionStatus() + QLatin1Char(' ') + m_status;
  }
  KvFont old = dc.SelectFont(KvFont::StockVariable());
  dc.SetBkMode(OPAQUE);
  dc.SetBkColor(m_bg);
  dc.SetTextColor(m_text);
  dc.DrawText(text, r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  dc.SelectFont(old);
}

// The data and trade rects stored here are the ones that line mapping and hit testing use later.
// Nothing is drawn without a quote or a positive scale.
void CKvGrTradeView::DrawOrders(KvDC& dc, const KvRect& data, const KvRect& trade) {
  m_data = data;
  m_trade = trade;
  if (!m_quote || !(m_ppu > 0)) return;
  recolour_bitmaps();
  // The clip reaches from x = 0 to the right of the trade column, and only between the top and
  // bottom of the data pane.
  dc.IntersectClipRect(KvRect(0, data.top, trade.right, data.bottom));

  // The position line at the average price.
  double avg = 0;
  int pos = position(&avg, nullptr, nullptr);
  if (pos != 0) {
    COLORREF c = pos > 0 ? m_long : m_short;
    int y = PriceToY(avg);
    KvPen old = dc.SelectPen(KvPen(PS_DOT, 1, c));
    dc.MoveTo(data.left, y);
    dc.LineTo(data.right, y);
    dc.SelectPen(old);
    KvFont of = dc.SelectFont(KvFont(QStringLiteral("Arial"), 7));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(c);
    QString label = PositionText();
    KvSize ext = dc.GetTextExtent(label);
    dc.TextOut(data.left + 1, y - ext.cy, label);
    dc.SelectFont(of);
  }

  // The position is read first, with its own lock taken and released, and only then is the chart
  // lock held for the whole walk of the order list.
  kv_lock guard(g_chart_lock);
  int lot = m_def ? m_def->lot_size : 0;
  for (order_rec* o = get_mqt_orders(m_quote); o; o = o->next) {
    if (!order_shown(o)) continue;
    int t = order_type(o);
    // Each order draws one line at its main price. A two-line order that is not yet submitted
    // draws its trigger line first and its limit line second. IsOverGrTrade walks the same order,
    // and there the later line wins ties.
    int lines[2] = {GR_LINE_LIMIT, 0};
    if (two_line(t) && o->status != ORDER_SUBMITTED)
      lines[0] = GR_LINE_AUX, lines[1] = GR_LINE_LIMIT;
    for (int line : lines) {
      if (!line) continue;
      double price;
      if (!line_price(o, line, &price) || !std::isfinite(price)) continue;
      int pinned = 0;
      int y = OrderLineY(price, &pinned);
      // With an empty data rect the unclamped y is tested here. A pane shorter than the clamp can
      // also push a pinned y outside it, and such lines are skipped.
      if (!data.PtInRect(data.left, y)) continue;
      COLORREF c = StatusColor(o, line);
      // Pinned lines are dashed, so a line at the edge is not read as a price at the edge.
      KvPen old = dc.SelectPen(KvPen(pinned ? PS_DASH : PS_SOLID, 1, c));
      dc.MoveTo(data.left, y);
      dc.LineTo(data.right, y);
      dc.SelectPen(old);
      // An advisor account name, when present, is written just above the line at the left.
      if (o->advisor_account[0]) {
        KvFont of = dc.SelectFont(KvFont(QStringLiteral("Arial"), 7));
        dc.SetBkMode(OPAQUE);
        dc.SetBkColor(m_bg);
        dc.SetTextColor(c);
        QString acct = QString::fromLatin1(o->advisor_account);
        dc.TextOut(data.left + 1, y - dc.GetTextExtent(acct).cy, acct);
        dc.SelectFont(of);
      }
      const QImage& bmp = order_bitmap(o, line);
      // The 15-by-15 marker is centred on the line, from y-7 to y+7, at the left of the trade
      // column.
      if (!bmp.isNull()) dc.BitBlt(trade.left, y - 7, 15, 15, bmp, 0, 0);
      QString label = OrderLabel(o, lot);
      if (pinned) {
        // A pinned line says which way its price lies, and at the left, on
        // the pane's side of the line, what the price is.
        QString arrow(pinned > 0 ? QChar(0x25B2) : QChar(0x25BC));
        label += QLatin1Char(' ') + arrow;
        KvFont pf = dc.SelectFont(KvFont(QStringLiteral("Arial"), 7));
        dc.SetBkMode(OPAQUE);
        dc.SetBkColor(m_bg);
        dc.SetTextColor(c);
        QString text = arrow + QLatin1Char(' ') + PriceText(price);
        int h = dc.GetTextExtent(text).cy;
        dc.TextOut(data.left + 1, pinned > 0 ? y + 2 : y - 1 - h, text);
        dc.SelectFont(pf);
      }
      KvFont of = dc.SelectFont(KvFont::StockVariable());
      dc.SetBkMode(OPAQUE);
      dc.SetBkColor(m_bg);
      // Study orders are labelled in their own colour; others use the text colour.
      dc.SetTextColor((o->flags & ORDER_F_STUDY) ? o->study_colour : m_text);
      // The label starts one pixel past the 15-pixel marker and has the marker's height.
      KvRect lr(trade.left + 16, y - 7, trade.right, y + 8);
      dc.DrawText(label, lr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      dc.SelectFont(of);
    }
  }
}

// ============================================================================
// Hit test, picking and dragging
// ============================================================================

grtrade_hit CKvGrTradeView::IsOverGrTrade(int x, int y) {
  // While armed but not over a target, the armed hit is returned without testing again, so
  // hovering cannot change what is armed. Otherwise the over-target bit is cleared and buttons are
  // tested before order markers.
  if (!m_quote) return grtrade_hit();
  if ((*m_state & GR_ARMED) && !(*m_state & GR_OVER_TARGET)) return m_hit;
  *m_state &= ~GR_OVER_TARGET;
  m_hit = grtrade_hit();
  if (!m_strip.IsRectEmpty())
    for (int b = 1; b <= GR_BUTTON_COUNT; b++)
      if (ButtonRect(b).PtInRect(x, y)) {
        m_hit = {GR_HIT_BUTTON, (uint32_t)b};
        *m_state |= GR_OVER_TARGET;
        return m_hit;
      }
  if (m_trade.IsRectEmpty() || !(m_ppu > 0)) return m_hit;
  // The line nearest the pointer wins.  Lines are tested in the order they
  // are drawn and of lines at one height the last wins: that is the one seen
  // on top (orders at one price, or several pinned at the same edge of the
  // pane), so the order picked, moved or cancelled is the one whose marker
  // the user sees.
  int nearest = INT_MAX;
  kv_lock guard(g_chart_lock);
  for (order_rec* o = m_quote->orders; o; o = o->next) {
    if (!order_shown(o)) continue;
    int t = order_type(o);
    int lines[2] = {GR_LINE_LIMIT, 0};
    if (two_line(t) && o->status != ORDER_SUBMITTED)
      lines[0] = GR_LINE_AUX, lines[1] = GR_LINE_LIMIT;
    for (int line : lines) {
      if (!line) continue;
      double price;
      // When a type yields no line, the trace is written and the rest of that order's lines are
      // skipped.
      if (!line_price(o, line, &price)) {
        debug_trace("CKvGrTradeView::IsOverGrTrade() order_type=%d\n", t);
        break;
      }
      // The same y as the line is drawn at.
      int ly = OrderLineY(price, nullptr);
      KvRect box(m_trade.left, ly - 7, m_trade.left + 15, ly + 8);
      if (box.PtInRect(x, y) && std::abs(ly - y) <= nearest) {
        nearest = std::abs(ly - y);
        // The line hit is the trigger line when a two-line order's matched price equals its aux
        // field, and the limit line otherwise.
        m_line = two_line(t) && price == o->relay.aux ? GR_LINE_AUX : GR_LINE_LIMIT;
        m_hit = {GR_HIT_ORDER, o->serial};
        *m_state |= GR_OVER_TARGET;
      }
    }
  }
  return m_hit;
}

// A press over a target captures the pointer and the target is picked on release. A press while
// armed starts a drag, and the state word swaps armed for dragging. A return of 0 leaves the press
// to the caller.
int CKvGrTradeView::BeginDrag(int x, int y) {
  if (!m_quote) return 0;
  if (*m_state & GR_OVER_TARGET) {
    // The release over the same target picks it.
    m_captured = true;
    return 1;
  }
  if (!(*m_state & GR_ARMED)) return 0;
  m_start_x = m_last_x = x;
  m_start_y = m_last_y = y;
  *m_state = (*m_state & ~GR_ARMED) | GR_DRAGGING;
  m_drag_price = RoundToTick(YToPrice(y));
  draw_box(x, y);
  return 1;
}

// Without a drag, motion only refreshes the hover hit and the over-target bit. During a drag a
// repeat of the same point does nothing, and any other point rounds its price to the tick and
// redraws the box.
void CKvGrTradeView::TrackMouse(int x, int y) {
  if (!(*m_state & GR_DRAGGING)) {
    IsOverGrTrade(x, y);
    return;
  }
  if (x == m_last_x && y == m_last_y) return;
  m_last_x = x, m_last_y = y;
  m_drag_price = RoundToTick(YToPrice(y));
  draw_box(x, y);
}

// Returns 1 when the release was consumed. A drag drops, and a captured press picks only if the
// pointer is still over a target.
int CKvGrTradeView::EndDrag() {
  if (*m_state & GR_DRAGGING) {
    drop();
    return 1;
  }
  if (m_captured) {
    m_captured = false;
    if (*m_state & GR_OVER_TARGET) {
      pick();
      return 1;
    }
  }
  return 0;
}

// Posts WM_PORTFOLIO_UPDATE to the canvas; without a canvas nothing is posted.
void CKvGrTradeView::status_changed() {
  if (m_canvas) m_canvas->PostMessage(WM_PORTFOLIO_UPDATE);
}

// For example, with entry 0, stop 1 and target 1, a sell-limit button while long gives "LMT
// closing STP LMT". "closing" appears when the button's side reduces an open position.
QString CKvGrTradeView::BracketText(int button) const {
  static const char* const kEntry[] = {"LMT", "STP", "MIT"};
  static const char* const kStop[] = {"none", "STP", "TRAIL"};
  static const char* const kTarget[] = {"none", "LMT", "MIT"};
  int pos = position(nullptr, nullptr, nullptr);
  bool closing = (button == GR_BUY_LIMIT && pos < 0) || (button == GR_SELL_LIMIT && pos > 0);
  return QStringLiteral("%1%2%3 %4")
      .arg(QString::fromLatin1(kEntry[std::min(def_kind(m_def, ORDDEF_OPEN_SHIFT), 2)]))
      .arg(closing ? QStringLiteral(" closing ") : QStringLiteral(" "))
      .arg(QString::fromLatin1(kStop[std::min(def_kind(m_def, ORDDEF_STOP_SHIFT), 2)]))
      .arg(QString::fromLatin1(kTarget[std::min(def_kind(m_def, ORDDEF_TARGET_SHIFT), 2)]));
}

// Picking a button needs check_order_preconditions to pass. It starts the prepared quantity at one
// lot, for example "BUY 100 LMT none none". Picking an order finds it by serial: a pending cancel
// is ignored, and a cancelled or filled order is hidden instead of armed.
void CKvGrTradeView::pick() {
  grtrade_hit hit = m_hit;
  if (hit.kind == GR_HIT_BUTTON) {
    if (!check_order_preconditions(m_def, m_quote)) return;
    m_selected = hit;
    m_prepared = m_def->lot_size;
    int b = (int)hit.value;
    if (b <= GR_SELL_LIMIT)
      m_status =
          QStringLiteral("%1 %2 %3").arg(kButtonNames[b]).arg(m_prepared).arg(BracketText(b));
    else
      m_status = QStringLiteral("%1 %2").arg(kButtonNames[b]).arg(m_prepared);
  } else if (hit.kind == GR_HIT_ORDER) {
    kv_lock guard(g_chart_lock);
    order_rec* o = find_order_by_serial(hit.value);
    if (!o || o->status == ORDER_PENDING_CANCEL) return;
    if (o->status == ORDER_CANCELLED || o->status == ORDER_FILLED) {
      // A finished order leaves the chart instead of being picked.
      o->flags |= ORDER_F_FINISHED | ORDER_F_STALE;
      ResetState();
      if (m_canvas) m_canvas->Invalidate(true);
      return;
    }
    m_selected = hit;
    // Kept apart from m_line, which every hover rewrites, so a drop moves the line that was
    // picked.
    m_selected_line = m_line;  // later hovers must not change the line being moved
    m_status = QStringLiteral("%1 %2 %3")
                   .arg(action_name(o))
                   .arg(type_name(o))
                   .arg(o->remaining > 0 ? o->remaining : o->relay.quantity);
  } else {
    return;
  }
  *m_state |= GR_ARMED;
  status_changed();
}

// Erases any previous box first. The new box's bottom edge is at the pointer, to its right in the
// left half of the client area and to its left otherwise. A 40x12 text at x = 100 in an 800-wide
// client gives the box (100, y-16, 144, y). The pixels beneath are saved for erasing. A box
// clipped to nothing is not drawn and leaves GR_BOX_SHOWN clear.
void CKvGrTradeView::draw_box(int x, int y) {
  if (!m_canvas) return;
  KvClientDC dc(m_canvas);
  erase_box_on(dc);
  QString text = PriceText(m_drag_price);
  KvFont old = dc.SelectFont(KvFont(QStringLiteral("Arial"), 8));
  KvSize ext = dc.GetTextExtent(text);
  int w = ext.cx + 4, h = ext.cy + 4;
  KvRect client = m_canvas->GetClientRect();
  KvRect box = x < client.Width() / 2 ? KvRect(x, y - h, x + w, y) : KvRect(x - w, y - h, x, y);
  box.left = std::max(box.left, client.left);
  box.top = std::max(box.top, client.top);
  box.right = std::min(box.right, client.right);
  box.bottom = std::min(box.bottom, client.bottom);
  if (box.IsRectEmpty()) {
    dc.SelectFont(old);
    return;
  }
  m_box = box;
  m_box_save = SaveScreenRect(dc, box);
  *m_state |= GR_BOX_SHOWN;
  dc.SelectPen(KvPen(PS_SOLID, 1, 0));
  dc.SelectBrush(KvBrush(0xB8F0FE));
  dc.Rectangle(box);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(0);
  KvRect tr = box;
  dc.DrawText(text, tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  dc.SelectFont(old);
}

// Puts back the saved pixels, so the box never needs a full repaint to vanish.
void CKvGrTradeView::erase_box_on(KvDC& dc) {
  if (!(*m_state & GR_BOX_SHOWN)) return;
  RestoreScreenRect(dc, m_box_save, m_box);
  *m_state &= ~GR_BOX_SHOWN;
  m_box_save = QImage();
}

// Without a canvas the flag is cleared anyway, so a later erase cannot restore into a missing
// window.
void CKvGrTradeView::erase_box() {
  if (!(*m_state & GR_BOX_SHOWN) || !m_canvas) {
    *m_state &= ~GR_BOX_SHOWN;
    return;
  }
  KvClientDC dc(m_canvas);
  erase_box_on(dc);
}

// A drag price that is not positive falls back to the cursor price. The deferred message box
// appears only after the order call has returned and released its lock. The status text outlives
// ResetState, so a refusal stays readable.
void CKvGrTradeView::drop() {
  erase_box();
  double price = m_drag_price > 0 ? m_drag_price : m_cursor_price;
  m_status.clear();
  grtrade_hit sel = m_selected;
  if (sel.kind == GR_HIT_ORDER)
    move_selected_order(price);
  else if (sel.kind == GR_HIT_BUTTON)
    place_new_order((int)sel.value, price);
  if (!m_pending_box.empty()) {
    std::string box;
    box.swap(m_pending_box);
    kv_message_box(box.c_str(), "Korvane", MB_OK);
  }
  QString why = m_status;
  ResetState();
  // A refusal stays readable on the strip.
  m_status = why;
  status_changed();
}

// Clears only the GR_RESET_MASK bits of the shared state word. m_selected_line, m_drag_price and
// m_pending_box are kept.
void CKvGrTradeView::ResetState() {
  erase_box();
  m_start_x = m_start_y = m_last_x = m_last_y = -1;
  m_selected = grtrade_hit();
  m_hit = grtrade_hit();
  m_box = KvRect();
  m_status.clear();
  m_prepared = 0;
  m_captured = false;
  *m_state &= ~(uint32_t)GR_RESET_MASK;
}

// ============================================================================
// Orders
// ============================================================================

// Sends an order, never with a quantity below 1: such an order is not sent
// and the status text says why. 1 sent.
int CKvGrTradeView::send(order_rec* o) {
  if (o->relay.quantity < 1) {
    m_status = QStringLiteral("Quantity %1 is below 1: order not sent").arg(o->relay.quantity);
    status_changed();
    return 0;
  }
  return place_order(o);
}

// For limit, stop and MIT orders the move records a shift. For two-line and trailing orders the
// shift stays 0, so limit-type children keep their prices. The children are sent before the
// parent.
void CKvGrTradeView::move_selected_order(double price) {
  kv_lock guard(g_chart_lock);
  order_rec* o = find_order_by_serial(m_selected.value);
  if (!o || finished(o)) return;
  double shift = 0;
  int type = order_type(o);
  switch (type) {
    case ORDER_LMT:
      shift = price - o->relay.limit;
      o->relay.limit = price;
      break;
    case ORDER_STP:
    case ORDER_MIT:
      shift = price - o->relay.aux;
      o->relay.aux = price;
      break;
    case ORDER_STPLMT:
    case ORDER_LIT:
      // For two-line orders only the picked line moves, and the other price stays where it was.
      if (m_selected_line == GR_LINE_AUX)
        o->relay.aux = price;
      else
        o->relay.limit = price;
      break;
    // The reference is the parent's limit, looked up only when this order has a parent and is not
    // yet submitted; otherwise it is the last price. A sell trail with reference 100 dropped at 98
    // gets a distance of 2. A buy trail dropped at 103 gets 100 - 103 = -3, negated to 3. A drop
    // on the wrong side gives 0.
    case ORDER_TRAIL: {
      order_rec* parent = nullptr;
      if (o->relay.parent_id && o->status != ORDER_SUBMITTED)
        parent = find_order_by_id(o->relay.parent_id);
      double ref = parent ? parent->relay.limit : m_quote->last;
      double distance = ref - price;
      if (order_action(o) == ORDER_BUY) distance = -distance;
      if (distance < 0) distance = 0;
      o->relay.aux = RoundToTick(distance);
      o->relay.limit = ref;
      break;
    }
    default:
      break;
  }
  // The children follow: both prices of a two-price child move by the
  // same amount, so its stop and limit keep their distance.
  if (o->relay.order_id)
    for (order_rec* c = m_quote->orders; c; c = c->next) {
      // Moving a parent limit from 100 to 102 gives a shift of 2, so a child stop at 98 goes to
      // 100 and a child limit at 105 goes to 107.
      if (c == o || c->relay.parent_id != o->relay.order_id || finished(c)) continue;
      switch (order_type(c)) {
        case ORDER_LMT:
          c->relay.limit += shift;
          break;
        case ORDER_STP:
        case ORDER_MIT:
          c->relay.aux += shift;
          break;
        case ORDER_STPLMT:
        case ORDER_LIT:
          c->relay.aux += shift;
          c->relay.limit += shift;
          break;
        // A trailing child keeps its distance in aux and only recomputes where it is drawn: aux
        // above the new price for a buy, below it for a sell. It is not sent again.
        case ORDER_TRAIL:
          c->trail_stop =
              order_action(c) == ORDER_BUY ? c->relay.aux + price : price - c->relay.aux;
          continue;
        default:
          continue;
      }
      send(c);
    }
  // The options are taken again from the current definition on every move, and the order is marked
  // to transmit.
  o->relay.type = (o->relay.type & ~kOptionMask) | option_bits(m_def) | ORDER_TRANSMIT;
  // A paper child's send transmits its family: the order, moved across the
  // market, may have filled already and has nothing left to send.
  if (!finished(o)) send(o);
}

// The order is created before the lock is taken. The time in force is GTC when the definition asks
// for it, and DAY otherwise. The prepared quantity is used up here, so later orders in the same
// command get the lot size unless a caller sets their quantity.
order_rec* CKvGrTradeView::new_chart_order(int action, int type) {
  order_rec* o = create_order(m_quote);
  if (!o) return nullptr;
  kv_lock guard(g_chart_lock);
  int tif = (m_def && (m_def->flags & ORDDEF_GTC)) ? ORDER_GTC : ORDER_DAY;
  o->relay.type = order_type_word(action, tif, type) | option_bits(m_def) | ORDER_TRANSMIT;
  if (paper_mode()) {
    o->relay.type |= ORDER_SIMULATED;
    // A paper order takes at most ORDDEF_ACCOUNT_SIZE characters of the definition's account.
    if (m_def)
      snprintf(o->relay.account, sizeof o->relay.account, "%.*s", (int)ORDDEF_ACCOUNT_SIZE,
               m_def->account);
  }
  o->relay.quantity = m_prepared > 0 ? m_prepared : (m_def ? m_def->lot_size : 0);
  m_prepared = 0;
  // The orders window of the order's kind lists it as it goes.
  if (CKvAppServices* app = kv_app_services()) o->window = app->OrdersWindow(paper_mode());
  return o;
}

// Reads the first two typed characters and clears the tag, so each tag serves one order. An
// explicit letter replaces the first character. The first letter found, uppercased, becomes the
// order letter and fills the OCA text; with no letter the OCA text is emptied. "b3" gives letter B
// and factor 3, and so does "3b".
int CKvGrTradeView::apply_order_tag(order_rec* o, int letter) {
  QByteArray tag = m_tag.left(2).toLatin1();
  m_tag.clear();
  char c0 = tag.size() > 0 ? tag[0] : 0, c1 = tag.size() > 1 ? tag[1] : 0;
  if (letter) c0 = (char)letter;
  int taken = 0;
  if (isalpha((unsigned char)c0))
    taken = toupper((unsigned char)c0);
  else if (isalpha((unsigned char)c1))
    taken = toupper((unsigned char)c1);
  char oca[ORDER_TEXT_OCA + 1] = "";
  if (taken) {
    set_order_letter(o, taken);
    order_oca_group(o, oca);
  }
  snprintf(o->relay.oca, sizeof o->relay.oca, "%s", oca);
  // A digit multiplies the quantity; 0 would empty the order, so only 1-9 count.
  if (c0 >= '1' && c0 <= '9') return c0 - '0';
  if (c1 >= '1' && c1 <= '9') return c1 - '0';
  return 1;
}

// A stop-type button below the last price sells and above it buys. MIT and LIT are the other way
// round: with last 100, a stop at 98 sells and an MIT at 98 buys.
void CKvGrTradeView::place_new_order(int button, double price) {
  if (!m_quote || !m_def) return;
  double last = m_quote->last;
  int type = ORDER_LMT, action = ORDER_BUY;
  switch (button) {
    case GR_BUY_LIMIT:
      break;
    case GR_SELL_LIMIT:
      action = ORDER_SELL;
      break;
    case GR_STOP:
    case GR_TRAIL_STOP:
    case GR_STOP_LIMIT:
      type = button == GR_STOP ? ORDER_STP : button == GR_TRAIL_STOP ? ORDER_TRAIL : ORDER_STPLMT;
      action = last > price ? ORDER_SELL : ORDER_BUY;
      break;
    case GR_MIT:
    case GR_LIT:
      type = button == GR_MIT ? ORDER_MIT : ORDER_LIT;
      action = last > price ? ORDER_BUY : ORDER_SELL;
      break;
    default:
      return;
  }
  order_rec* o = new_chart_order(action, type);
  if (!o) return;
  kv_lock guard(g_chart_lock);
  // The quantity is checked before any price is set, and a refused order is deleted at once.
  if (o->relay.quantity < 1) {
    m_status = QStringLiteral("Quantity %1 is below 1: order not sent").arg(o->relay.quantity);
    delete_order(o);
    return;
  }
  bool buy = action == ORDER_BUY;
  switch (type) {
    case ORDER_LMT:
      o->relay.limit = price;
      break;
    case ORDER_STP:
    case ORDER_MIT:
      o->relay.aux = price;
      break;
    // The reference goes in the limit field and the rounded distance in aux. With last 100 and a
    // drop at 97.5 the distance is 2.5.
    case ORDER_TRAIL:
      o->relay.limit = last;
      o->relay.aux = RoundToTick(std::fabs(last - price));
      break;
    default:  // STP LMT and LIT
      o->relay.aux = price;
      // The limit lies stop_limit_offset beyond the trigger, above for buys. A buy stop at 100
      // with an offset of 0.5 gets a limit of 100.5.
      o->relay.limit =
          RoundToTick(buy ? price + m_def->stop_limit_offset : price - m_def->stop_limit_offset);
      if (!o->relay.oca[0])
        if (int letter = next_order_letter(m_quote)) set_order_letter(o, tolower(letter));
      break;
  }

  int pos = position(nullptr, nullptr, nullptr);
  // A flat position counts as opening for either side. A bracket is placed only for the limit
  // buttons, outside contingent mode, and when the definition asks for a stop or a target.
  bool opens = buy ? pos >= 0 : pos <= 0;
  if (button <= GR_SELL_LIMIT && opens && !(*m_state & GR_CONTINGENT) &&
      (def_kind(m_def, ORDDEF_STOP_SHIFT) || def_kind(m_def, ORDDEF_TARGET_SHIFT))) {
    int letter = next_order_letter(m_quote);
    // The family letter replaces the first typed character; the returned multiplier is not used on
    // this path.
    apply_order_tag(o, letter);
    // The group text goes to the stop and the target, which cancel each
    // other; the entry stays out of it, or its own fill would cancel them.
    char oca[ORDER_TEXT_OCA + 1];
    snprintf(oca, sizeof oca, "%s", o->relay.oca);
    o->relay.oca[0] = 0;
    if (letter) set_order_letter(o, tolower(letter));
    place_bracket(action, o, letter, oca, price, button);
    return;
  }

  // The first typed character, lowercased, names the group, matched without regard to case against
  // other orders' letters. With no match the order is deleted and a message is kept for drop. A
  // group being cancelled drops the order without a message. A filled group leaves the new order
  // standing alone.
  if (*m_state & GR_CONTINGENT) {
    *m_state &= ~GR_CONTINGENT;
    QByteArray tag = m_tag.left(1).toLatin1();
    int letter = tag.isEmpty() ? ' ' : tolower((unsigned char)tag[0]);
    order_rec* group = nullptr;
    if (isalpha(letter))
      for (order_rec* p = m_quote->orders; p; p = p->next)
        if (p != o && tolower((unsigned char)p->letter) == letter) {
          group = p;
          break;
        }
    if (!group) {
      char text[64];
      snprintf(text, sizeof text, "No order found with OCA letter %c, order ignored", letter);
      delete_order(o);
      // Shown by the caller once the chart lock is let go.
      m_pending_box = text;
      return;
    }
    if (group->status == ORDER_PENDING_CANCEL || group->status == ORDER_CANCELLED) {
      delete_order(o);
      return;
    }
    if (group->status != ORDER_FILLED) {
      o->relay.parent_id = group->relay.order_id;
      set_order_letter(o, letter);
    }
  }
  // apply_order_tag reads the same typed text again, and its digit multiplies the quantity: lot
  // 100 with tag "2" sends 200.
  int factor = apply_order_tag(o, 0);
  o->relay.quantity *= factor;
  if (o->letter == ' ' || !o->letter)
    if (int letter = next_order_letter(m_quote)) set_order_letter(o, tolower(letter));
  send(o);
  *m_state &= ~GR_CONTINGENT;
}

// Every order in the family is held back except the last one, which transmits, so the family goes
// out together. Entry kind 1 or 2 turns the entry into a stop or MIT triggered at its limit price.
void CKvGrTradeView::place_bracket(int action, order_rec* entry, int letter, const char* oca,
                                   double price, int button) {
  kv_lock guard(g_chart_lock);
  entry->relay.type &= ~ORDER_TRANSMIT;
  int entry_kind = def_kind(m_def, ORDDEF_OPEN_SHIFT);
  if (entry_kind == 1 || entry_kind == 2) {
    set_order_type(entry, entry_kind == 1 ? ORDER_STP : ORDER_MIT);
    entry->relay.aux = entry->relay.limit;
  }
  bool buy = action == ORDER_BUY;
  int opposite = button == GR_BUY_LIMIT ? ORDER_SELL : ORDER_BUY;
  int quantity = entry->relay.quantity;
  order_rec* children[2] = {nullptr, nullptr};
  int stop_kind = def_kind(m_def, ORDDEF_STOP_SHIFT);
  if (stop_kind == 1 || stop_kind == 2) {
    order_rec* c = new_chart_order(opposite, stop_kind == 1 ? ORDER_STP : ORDER_TRAIL);
    if (c) {
      if (stop_kind == 1) {
        // For a buy at 100 with a stop offset of 2, the sell stop goes at 98. A trailing stop
        // instead takes the entry price as reference and trail_offset as distance.
        c->relay.aux = RoundToTick(buy ? price - m_def->stop_offset : price + m_def->stop_offset);
      } else {
        c->relay.limit = price;
        c->relay.aux = m_def->trail_offset;
      }
      children[0] = c;
    }
  }
  int target_kind = def_kind(m_def, ORDDEF_TARGET_SHIFT);
  if (target_kind == 1 || target_kind == 2) {
    order_rec* c = new_chart_order(opposite, target_kind == 1 ? ORDER_LMT : ORDER_MIT);
    if (c) {
      // For a buy at 100 with a target offset of 3, the sell target goes at 103, with aux set to
      // the same price for an MIT target.
      c->relay.limit =
          RoundToTick(buy ? price + m_def->target_offset : price - m_def->target_offset);
      c->relay.aux = c->relay.limit;
      children[1] = c;
    }
  }
  for (order_rec* c : children) {
    if (!c) continue;
    // The children take the entry's quantity, the family letter in lowercase and the shared OCA
    // text.
    c->relay.quantity = quantity;
    c->relay.type &= ~ORDER_TRANSMIT;
    if (letter) set_order_letter(c, tolower(letter));
    snprintf(c->relay.oca, sizeof c->relay.oca, "%s", oca);
  }
  order_rec* last = children[1] ? children[1] : children[0] ? children[0] : entry;
  last->relay.type |= ORDER_TRANSMIT;
  // If the entry is not sent, its children are deleted. Otherwise each child's parent id is read
  // from the entry after the entry has been sent.
  if (!send(entry)) {
    for (order_rec* c : children)
      if (c) delete_order(c);
    return;
  }
  for (order_rec* c : children) {
    if (!c) continue;
    c->relay.parent_id = entry->relay.order_id;
    send(c);
  }
}

// ============================================================================
// Quantities
// ============================================================================

void CKvGrTradeView::ChangeQuantity(int direction, int digit) {
  if (!m_def) return;
  int lot = m_def->lot_size, step = m_def->increment;
  if (m_selected.kind == GR_HIT_ORDER) {
    kv_lock guard(g_chart_lock);
    order_rec* o = find_order_by_serial(m_selected.value);
    if (!o || finished(o)) return;
    int old = o->relay.quantity;
    int q = digit ? digit * lot : old + direction * step;
    if (q < 1) {
      // An order of nothing is never sent: the order keeps its size.
      m_status = QStringLiteral("%1 %2 %3: quantity can't go below 1")
                     .arg(action_name(o))
                     .arg(type_name(o))
                     .arg(old);
      status_changed();
      return;
    }
    o->relay.quantity = q;
    // Children holding the same old quantity follow. With an entry, stop and target all at 100, a
    // step to 200 moves all three, while a child of 50 is left as it is.
    for (order_rec* c = m_quote->orders; c; c = c->next)
      if (c != o && o->relay.order_id && c->relay.parent_id == o->relay.order_id && !finished(c) &&
          c->relay.quantity == old)
        c->relay.quantity = q;
    m_status = QStringLiteral("%1 %2 %3").arg(action_name(o)).arg(type_name(o)).arg(q);
  } else if (m_selected.kind == GR_HIT_BUTTON) {
    int q = digit ? digit * lot : m_prepared + direction * step;
    // Stepping down never goes below one lot: with lot 100 and step 100, 100 stays 100. With lot 0
    // the result can fall below 1 and is refused.
    if (direction < 0 && q < lot) q = lot;
    int b = (int)m_selected.value;
    if (q < 1) {
      m_status =
          QStringLiteral("%1 %2: quantity can't go below 1").arg(kButtonNames[b]).arg(m_prepared);
      status_changed();
      return;
    }
    m_prepared = q;
    if (b <= GR_SELL_LIMIT)
      m_status = QStringLiteral("%1 %2 %3").arg(kButtonNames[b]).arg(q).arg(BracketText(b));
    else
      m_status = QStringLiteral("%1 %2").arg(kButtonNames[b]).arg(q);
  } else {
    return;
  }
  status_changed();
}

// ============================================================================
// Commands
// ============================================================================

order_rec* CKvGrTradeView::FindSelectedOrder() {
  // While armed or dragging, commands act on the selected order, otherwise on the hovered one.
  // Callers hold the chart lock.
  grtrade_hit h = armed_or_dragging() ? m_selected : m_hit;
  if (h.kind != GR_HIT_ORDER) return nullptr;
  return find_order_by_serial(h.value);
}

// With cancel 0 the order is only hidden from the chart. Pick state is reset in every case.
void CKvGrTradeView::RemoveSelectedOrder(int cancel) {
  if (!m_quote) return;
  // The check may show its message: before the lock is taken.
  int allowed = cancel ? check_order_preconditions(m_def, m_quote) : 1;
  {
    kv_lock guard(g_chart_lock);
    order_rec* o = FindSelectedOrder();
    if (o) {
      if (cancel) {
        if (!finished(o) && allowed) cancel_order(o);
      } else {
        o->flags |= ORDER_F_FINISHED | ORDER_F_STALE;
      }
    }
  }
  ResetState();
}

void CKvGrTradeView::RemoveCancelledOrders() {
  if (!m_quote) return;
  kv_lock guard(g_chart_lock);
  for (order_rec* o = m_quote->orders; o; o = o->next)
    if (o->status == ORDER_PENDING_CANCEL || o->status == ORDER_CANCELLED)
      o->flags |= ORDER_F_FINISHED | ORDER_F_STALE;
}

QString CKvGrTradeView::GetOcaName() {
  if (!m_quote) return QString();
  kv_lock guard(g_chart_lock);
  order_rec* o = FindSelectedOrder();
  if (!o) return QStringLiteral("No Order");
  return QStringLiteral("OCA=\"%1\"").arg(QString::fromLatin1(o->relay.oca));
}

// Returns 1 for any selected order that is found. *cancelled is set when that order is cancelled
// or pending cancel.
int CKvGrTradeView::IsSelectedOrderRemovable(int* cancelled) {
  if (cancelled) *cancelled = 0;
  if (!m_quote) return 0;
  kv_lock guard(g_chart_lock);
  order_rec* o = FindSelectedOrder();
  if (!o) return 0;
  if (cancelled)
    *cancelled = o->status == ORDER_PENDING_CANCEL || o->status == ORDER_CANCELLED ? 1 : 0;
  return 1;
}

// Sends an IOC limit order. A quantity of 0 keeps the default from new_chart_order, and an order
// that is not sent is deleted.
void CKvGrTradeView::quick_order(int action, int quantity, double price) {
  order_rec* o = new_chart_order(action, ORDER_LMT);
  if (!o) return;
  kv_lock guard(g_chart_lock);
  o->relay.type = (o->relay.type & ~ORDER_TIF_MASK) | (uint32_t)ORDER_IOC << ORDER_TIF_SHIFT;
  if (quantity > 0) o->relay.quantity = quantity;
  o->relay.limit = price;
  if (!send(o)) delete_order(o);
}

// With bid 99.9, ask 100.1, an offset of 0.05 and tick 0.05, the order buys at 100.05.
void CKvGrTradeView::BuyAtMid() {
  if (!check_order_preconditions(m_def, m_quote)) return;
  double mid = ((double)m_quote->bid + m_quote->ask) / 2;
  quick_order(ORDER_BUY, 0, RoundToTick(mid + m_def->hotkey_buy_offset));
}

void CKvGrTradeView::SellAtMid() {
  if (!check_order_preconditions(m_def, m_quote)) return;
  double mid = ((double)m_quote->bid + m_quote->ask) / 2;
  quick_order(ORDER_SELL, 0, RoundToTick(mid - m_def->hotkey_sell_offset));
}

// Factor 1 flattens the position and 2 reverses it: long 3 with factor 2 sells 6 and ends short 3.
// A flat position sends nothing.
void CKvGrTradeView::mid_order(int factor) {
  if (!check_order_preconditions(m_def, m_quote)) return;
  int pos = position(nullptr, nullptr, nullptr);
  if (pos == 0) return;
  double mid = ((double)m_quote->bid + m_quote->ask) / 2;
  int quantity = std::abs(pos) * factor;
  if (pos > 0)
    quick_order(ORDER_SELL, quantity, RoundToTick(mid - m_def->hotkey_sell_offset));
  else
    quick_order(ORDER_BUY, quantity, RoundToTick(mid + m_def->hotkey_buy_offset));
}

void CKvGrTradeView::ClosePosition() {
  mid_order(1);
}

void CKvGrTradeView::ReversePosition() {
  mid_order(2);
}

void CKvGrTradeView::CancelAllOrders() {
  if (!check_order_preconditions(m_def, m_quote)) return;
  kv_lock guard(g_chart_lock);
  // Finished orders, pending cancels included, are skipped.
  for (order_rec* o = m_quote->orders; o; o = o->next)
    if (!finished(o)) cancel_order(o);
}

namespace {
// Cycles a kind 0, 1, 2, 0; any value of 2 or more goes to 0. The definition is marked as
// modified.
void rotate(OrderDef* d, int shift) {
  if (!d) return;
  int k = (int)((d->flags >> shift) & ORDDEF_KIND_MASK);
  k = k >= 2 ? 0 : k + 1;
  d->flags = (d->flags & ~(ORDDEF_KIND_MASK << shift)) | (uint32_t)k << shift | ORDDEF_MODIFIED;
}
}  // namespace

void CKvGrTradeView::RotateOrderOpen() {
  rotate(m_def, ORDDEF_OPEN_SHIFT);
}
void CKvGrTradeView::RotateOrderStop() {
  rotate(m_def, ORDDEF_STOP_SHIFT);
}
void CKvGrTradeView::RotateOrderTarget() {
  rotate(m_def, ORDDEF_TARGET_SHIFT);
}
