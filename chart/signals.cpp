// Trading-system marks of a chart pane: signal bitmaps above and below the
// bars, fill marks at the filled price, order-level marks, the position
// blocks of the trade-signal study pane, and the daily reference lines.
//
// The bitmaps come from the program's resources with a white background;
// each pane keeps its own copies recoloured to its background.
#include "data/chart.h"
#include "data/chartsettings.h"
#include "data/mqt_record.h"
#include "data/studyapi.h"
#include "studies/study.h"
#include "res/resource.h"
#include "chart/axisscale.h"
#include "chart/basicchart.h"
#include "chart/linegeom.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The fifteen bitmaps that PaneBitmap loads and recolours as one set; an id that is not in this
// list always gets null from PaneBitmap.
const int pane_bitmap_ids[15] = {IDB_BUY_OPEN,    IDB_SELL_OPEN,  IDB_SELL_STOP,  IDB_BUY_STOP,
                                 IDB_SELL_TARGET, IDB_BUY_TARGET, IDB_SELL_CLOSE, IDB_BUY_CLOSE,
                                 IDB_SELL_MULTI,  IDB_BUY_MULTI,  IDB_LEVEL_LOW,  IDB_LEVEL_HIGH,
                                 IDB_FILL_MARK,   IDB_HRACE_UP,   IDB_HRACE_DOWN};

// Bit layout of a trade-signal word: buy bits sit in bits 27, 28, 30 and 31, sell bits in 22, 23,
// 25 and 26, a signed fill offset in bits 13 to 21 and a signed position in bits 0 to 12.
enum : uint32_t {
  BUY_OPEN = 0x8000000,
  BUY_CLOSE = 0x10000000,
  BUY_STOP = 0x80000000,
  BUY_TARGET = 0x40000000,
  SELL_OPEN = 0x400000,
  SELL_CLOSE = 0x800000,
  SELL_STOP = 0x4000000,
  SELL_TARGET = 0x2000000,
  BUY_BITS = BUY_OPEN | BUY_CLOSE | BUY_STOP | BUY_TARGET,
  SELL_BITS = SELL_OPEN | SELL_CLOSE | SELL_STOP | SELL_TARGET,
};

// Takes the raw four bytes of output i as a signal word; no outputs or an index out of range gives
// 0, which has no signal bits, so nothing is drawn for it.
uint32_t word_at(const StudyDef* s, int i) {
  uint32_t w = 0;
  if (s->outputs && i >= 0 && i < s->output_len) memcpy(&w, &s->outputs[i], 4);
  return w;
}

// Signed 13-bit position held in the low bits of a signal word.
int position_of(uint32_t w) {
  // Shifting the 13 bits to the top and back with an arithmetic shift keeps the sign: w = 0x1FFF
  // gives -1, and w = 0x0005 gives 5.
  return int32_t(w << 19) >> 19;
}

// Falls back to 1.0 when the chart has no quote record or a non-positive tick, so tick counts are
// then used as prices directly.
double tick_of(const chart_rec* ch) {
  return ch->mqt && ch->mqt->tick_size > 0 ? ch->mqt->tick_size : 1.0;
}

}  // namespace

// Open together with any other bit of the same side shows the combined mark; otherwise target wins
// over stop, stop over open, and open over close. For example, BUY_OPEN|BUY_STOP gives
// IDB_BUY_MULTI, and BUY_STOP|BUY_CLOSE gives IDB_BUY_STOP. A result of 0 means no mark, which
// callers test with if (int id = ...).
int signal_bitmap_id(uint32_t word, int buy) {
  if (buy) {
    if ((word & BUY_OPEN) && (word & (BUY_BITS & ~BUY_OPEN))) return IDB_BUY_MULTI;
    if (word & BUY_TARGET) return IDB_BUY_TARGET;
    if (word & BUY_STOP) return IDB_BUY_STOP;
    if (word & BUY_OPEN) return IDB_BUY_OPEN;
    if (word & BUY_CLOSE) return IDB_BUY_CLOSE;
    return 0;
  }
  if ((word & SELL_OPEN) && (word & (SELL_BITS & ~SELL_OPEN))) return IDB_SELL_MULTI;
  if (word & SELL_TARGET) return IDB_SELL_TARGET;
  if (word & SELL_STOP) return IDB_SELL_STOP;
  if (word & SELL_OPEN) return IDB_SELL_OPEN;
  if (word & SELL_CLOSE) return IDB_SELL_CLOSE;
  return 0;
}

const QImage* CBasicChart::PaneBitmap(int id) {
  // Recoloured from the white originals each time the background changes:
  // recolouring the copies in place would also turn marks that happen to
  // have the old background's colour.
  if (bitmaps.empty() || settings->bg_color != bitmap_bg) {
    bitmaps.clear();
    for (int b : pane_bitmap_ids) {
      bitmaps.push_back({b, kv_res_bitmap(b)});
      // A white background needs no recolouring, because the originals already match it.
      if (settings->bg_color != 0xFFFFFF)
        ReplaceBitmapColor(&bitmaps.back().second, 0xFFFFFF, settings->bg_color);
    }
    bitmap_bg = settings->bg_color;
  }
  // A bitmap that failed to load stays in the list but is reported as null, so DrawPaneBitmap
  // skips it.
  for (auto& b : bitmaps)
    if (b.first == id) return b.second.isNull() ? nullptr : &b.second;
  return nullptr;
}

void CBasicChart::DrawPaneBitmap(int id, int x, int y) {
  const QImage* img = PaneBitmap(id);
  if (img) dc->BitBlt(x, y, img->width(), img->height(), *img, 0, 0);
}

// On a percent axis the price becomes its percent change from the pane's base: with base 20, a
// price of 22 is drawn at the 10 row. A base of zero or a non-finite base returns INT32_MIN, and
// every caller skips a mark with that row.
int CBasicChart::PriceRow(double price) {
  if (settings->percent == 1) {
    double p = own_percent_base;
    if (!std::isfinite(p) || p == 0) return INT32_MIN;
    return data_rect.bottom - axis_pixels(&own_price, (price - p) / p * 100.0);
  }
  return data_rect.bottom - axis_pixels(&own_price, price);
}

void CBasicChart::DrawSignalMarks(const StudyDef* st, int i, int left, int top, int bottom) {
  chart_rec* ch = chart();
  int centre = left + candle_centre(candle_def);
  if (st->type == STUDY_TRADE_SIGNALS) {
    uint32_t w = word_at(st, i);
    // The sell mark is drawn 20 pixels above the bar's top and the buy mark 5 pixels below its
    // bottom, both 7 pixels left of the candle centre.
    if (int id = signal_bitmap_id(w, 0)) DrawPaneBitmap(id, centre - 7, top - 5 - 15);
    if (int id = signal_bitmap_id(w, 1)) DrawPaneBitmap(id, centre - 7, bottom + 5);
  } else if (st->type == STUDY_ORDER_PRICE) {
    if (!st->outputs || i >= st->output_len || study_is_missing(st->outputs[i])) return;
    uint32_t w = word_at(st, i);
    // The word holds two signed 16-bit tick counts, the upper level in the high half. With a tick
    // of 0.25, the word 0x00A00064 gives 160 and 100 ticks, so 40.0 and 25.0.
    int upper = int16_t(w >> 16), lower = int16_t(w & 0xFFFF);
    double tick = tick_of(ch);
    int yu = PriceRow(upper * tick), yl = PriceRow(lower * tick);
    if (upper && yu != INT32_MIN) DrawPaneBitmap(IDB_LEVEL_HIGH, centre - 2, yu - 2);
    // A lower level without an upper one is marked only on the chart's last bar.
    if (lower && yl != INT32_MIN && (upper || i == ch->header.bar_count - 1))
      DrawPaneBitmap(IDB_LEVEL_LOW, centre - 2, yl - 2);
  }
}

void CBasicChart::DrawFillMarks(int i, int left) {
  chart_rec* ch = chart();
  // Bar 0 never gets a fill mark.
  if (i < 1) return;
  for (StudyDef* st = ch->studies; st; st = st->next) {
    // A study with bit 0 of its state set is skipped.
    if ((st->state & 0x1) || st->type != STUDY_TRADE_SIGNALS) continue;
    uint32_t w = word_at(st, i);
    if (!(w & (BUY_BITS | SELL_BITS))) continue;
    int offset = int32_t(w << 10) >> 23;  // bits 13-21, signed
    // The fill price is the bar's open moved by the offset in ticks: with an open of 30, a tick of
    // 0.25 and an offset of -3, the mark sits at 29.25.
    int y = PriceRow(ch->bars[i].open + tick_of(ch) * offset);
    if (y == INT32_MIN) continue;
    DrawPaneBitmap(IDB_FILL_MARK, left + candle_centre(candle_def) - 4, y - 4);
  }
}

void CBasicChart::DrawPositionBlock(const StudyDef* st, const axis_scale* sc, int i, int left,
                                    int right) {
  chart_rec* ch = chart();
  // The bar at or left of the first shown bar is skipped, and so is every bar before it; each
  // block reads the previous bar's position.
  if (i <= settings->m_nFirst) return;
  int pitch = candle_pitch(candle_def), db = data_rect.bottom;
  auto row = [&](double v) { return db - axis_pixels(sc, v); };
  uint32_t w = word_at(st, i);
  int p = position_of(w), q = position_of(word_at(st, i - 1));
  int zero = row(0), width = std::max(st->line_width, 1);
  KvPen op = dc->SelectPen(KvPen(PS_SOLID, width, st->color));
  // The zero line runs half a pitch left of the bar, so consecutive bars join into one line.
  dc->MoveTo(left - pitch / 2, zero);
  dc->LineTo(right - pitch / 2, zero);
  dc->SelectPen(op);
  int y0, y1;
  // p is the position of this bar and q that of the previous bar. If both have the same sign, the
  // block spans zero to p. If the sign changed or one of them is flat, it spans q to p: q = 2 and
  // p = -3 fill from row(2) to row(-3).
  if ((p > 0 && q > 0) || (p < 0 && q < 0)) {
    y0 = zero, y1 = row(p);
  } else if (p || q) {
    y0 = row(q), y1 = row(p);
  } else if ((w & BUY_OPEN) && (w & SELL_CLOSE)) {
    y0 = data_rect.top + 1, y1 = zero;
  } else if ((w & SELL_OPEN) && (w & BUY_CLOSE)) {
    y0 = zero, y1 = db + 1;
  } else {
    return;
  }
  COLORREF c = st->color;
  // A study still in the default study colour takes the down or up colour from the bar's
  // BAR_OPEN_INTEREST flag instead.
  if (st->color == settings->study_color)
    c = (ch->bars[i].flags & BAR_OPEN_INTEREST) ? settings->down_color : settings->up_color;
  op = dc->SelectPen(KvPen(PS_SOLID, width, c));
  KvBrush ob = dc->SelectBrush(KvBrush(c));
  dc->Rectangle(left, std::min(y0, y1), right, std::max(y0, y1) + 1);
  dc->SelectBrush(ob);
  dc->SelectPen(op);
}

void CBasicChart::DrawDailyLines() {
  chart_rec* ch = chart();
  // Daily reference lines are drawn only on intraday charts.
  if (!is_intraday_unit(ch->header.time_unit)) return;
  bool any = false;
  for (StudyDef* st = ch->studies; st; st = st->next) {
    uint32_t t = (uint32_t)st->type;
    bool daily = (t >= 0x8010013 && t <= 0x8010017) || (t >= 0x8010029 && t <= 0x8010030);
    if (!daily || (st->state & 0x1)) continue;
    // Day statistics are refreshed once, before the first daily study that is shown, and not for
    // each study.
    if (!any) update_day_stats(ch, 0);
    any = true;
    int first = ch->day_stats.first_index;
    // The line starts at the day's first bar, or at the left edge when that bar is scrolled off.
    // With a first index of 50 and a first shown bar of 40, k is 10; with a first index of 30, k
    // is 0.
    int k = first < settings->m_nFirst ? 0 : first - settings->m_nFirst;
    int x = data_rect.left + candle_pitch(candle_def) * k;
    int y = PriceRow(st->value);
    if (y == INT32_MIN) continue;
    int style = LineStylePen(st->line_style);
    // A width above one is kept only for solid pens; dashed styles are drawn one pixel wide.
    int width = style == PS_SOLID && st->line_width > 1 ? st->line_width : 1;
    KvPen op = dc->SelectPen(KvPen(style, width, st->color));
    Draw2PtHor(*dc, KvPoint(x, y), KvPoint(data_rect.right, y), style, width);
    dc->SelectPen(op);
  }
}
