// The two market-window kinds a chart pane draws: the horse race (one
// column per symbol of a list, its change for the day or its profit and
// loss, with a volume or study pane below) and the price/volume
// distribution (one horizontal bar per price row). Both take their bar
// geometry from the spacing table by the room each column or row has.
#include "platform/locks.h"
#include "settings/settings.h"
#include "data/axis_scale.h"
#include "data/chartsettings.h"
#include "data/dates.h"
#include "data/debugtrace.h"
#include "data/mqt_record.h"
#include "data/pricefmt.h"
#include "chart/basicchart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Spacing entries are indexed by the whole pixels each column or row gets, from 0 to 17. The
// candle_pitch, candle_left_gap, candle_right_gap and candle_centre helpers read a bar's geometry
// from an entry.
const uint32_t kSpacing[18] = {0x000000, 0x000001, 0x000002, 0x100003, 0x100004, 0x200005,
                               0x204006, 0x300007, 0x304008, 0x400009, 0x40400A, 0x50000B,
                               0x50400C, 0x60000D, 0x60400E, 0x70000F, 0x704010, 0x804111};

inline bool tracing() {
  return (g_option_flags & OPT_TRACE_CHART) != 0;
}

void fill(KvDC& dc, int l, int t, int r, int b, COLORREF c) {
  // Empty or inverted rectangles are not filled.
  if (r > l && b > t) dc.FillSolidRect(KvRect(l, t, r, b), c);
}

bool hidden(const hrace_entry& e) {
  // An entry is skipped when flag bit 0x02 or 0x04 is set or it has no quote. Skipped entries take
  // no column, so the loops here count columns only over the others.
  return (e.flags & 0x06) != 0 || !e.quote;
}

// Pixels of a value above the data bottom on a group scale.
int scale_pixels(const axis_scale* s, double v) {
  // Returns 0 with no scale or with a pixels-per-unit that is not positive, NaN included, since
  // the test is negated. E.g. minimum 90, 2 pixels per unit and value 100 give 20. Infinite
  // results give 0, and finite ones are clamped to ±1e8 before the int cast so a huge product
  // cannot overflow it.
  if (!s || !(s->pixels_per_unit > 0)) return 0;
  double p = (v - s->minimum) * s->pixels_per_unit;
  if (!std::isfinite(p)) return 0;
  return (int)std::clamp(p, -1e8, 1e8);
}

// The four values of a bar (open, low, high, close) of one content.
void race_values(const mqt* q, int content, bool pl, float v[4]) {
  const mqt_race_values& r = q->race;
  if (content == CONTENT_PRICE) {
    // Profit and loss bars take 0 as their open. Change bars use the day's open, low, high and
    // last changes.
    if (pl) {
      v[0] = 0, v[1] = r.pl_low, v[2] = r.pl_high, v[3] = r.pl_now;
    } else {
      v[0] = r.change_open, v[1] = r.change_low, v[2] = r.change_high, v[3] = r.change_last;
    }
  } else if (pl) {
    // Any content other than price takes the study values.
    v[0] = 0, v[1] = r.pl_study_low, v[2] = r.pl_study_high, v[3] = r.pl_study_now;
  } else {
    v[0] = r.study[0], v[1] = r.study[1], v[2] = r.study[2], v[3] = r.study[3];
  }
}

}  // namespace

uint32_t SpacingForCount(int extent, int count) {
  // Pixels per item are extent / count rounded down and capped at 17. So 300 pixels for 20 symbols
  // pick entry 15, and 1000 pixels for 10 pick entry 17. A zero or negative count or extent picks
  // entry 0.
  if (count <= 0 || extent <= 0) return kSpacing[0];
  return kSpacing[std::min(extent / count, 17)];
}

// ---------------------------------------------------------------------------
// Horse race.

void CBasicChart::DrawHRace(int layer, int content, KvDC* d, const axis_scale* left_scale,
                            const axis_scale* right_scale) {
  if (tracing()) debug_trace("CBasicChart::DrawHRace(%d)\n", content);
  if (!hrace || !d || !settings) return;
  // The chart lock is held for the whole draw. dc and first_layer are set on the object because
  // the helper methods below draw through them.
  kv_lock guard(g_chart_lock);
  dc = d;
  first_layer = layer;
  KvFont old_font = dc->SelectFont(KvFont(QStringLiteral("Arial"), 8));
  // On screen, a nonzero layer clears the pane and draws a frame one pixel outside the data area.
  // The frame uses a null brush so the inside is not filled.
  if (!printing() && layer) {
    dc->FillSolidRect(pane_rect, settings->bg_color);
    KvPen op = dc->SelectPen(KvPen(PS_SOLID, 1, settings->axis_color));
    KvBrush ob = dc->SelectBrush(KvBrush::Null());
    dc->Rectangle(data_rect.left - 1, data_rect.top - 1, data_rect.right + 1, data_rect.bottom + 1);
    dc->SelectBrush(ob);
    dc->SelectPen(op);
  }
  // candle_def is replaced by a spacing fitted to the symbol count for the helpers below and
  // restored at the end. Other drawing of the pane so keeps its own spacing.
  uint32_t saved_def = candle_def;
  candle_def = SpacingForCount(data_rect.Width(), hrace->symbol_count);
  int pitch = candle_pitch(candle_def);
  // Column backgrounds of the price bars: odd columns grey.
  if (content == CONTENT_PRICE && layer && pitch > 0) {
    int c = 0;
    COLORREF odd = settings->bg_color == 0 ? 0x808080 : 0xC0C0C0;
    for (int i = 0; i < hrace->entry_count; i++) {
      const hrace_entry& e = hrace->entries[i];
      if (hidden(e)) continue;
      int left = data_rect.left + c * pitch;
      if (left >= data_rect.right) break;
      fill(*dc, left, data_rect.top, std::min(left + pitch, data_rect.right), data_rect.bottom,
           c % 2 ? odd : settings->bg_color);
      c++;
    }
  }
  // Labels and grid of the sides that have a scale.
  const axis_scale* sides[2] = {left_scale, right_scale};
  int price_side = g_price_lab_left ? 0 : 1;
  for (int side = 0; side < 2; side++) {
    if (!sides[side]) continue;
    // A side is hidden by the flag for the price-label side or for the other side, as in
    // DrawFrame. Shown sides use the text colour for labels.
    uint32_t off = side == price_side ? CS_FLAG_HIDE_PRICE_SIDE : CS_FLAG_HIDE_OTHER_SIDE;
    if (settings->flags & off) continue;
    if (side == 0)
      left_attr = settings->text_color;
    else
      right_attr = settings->text_color;
    DrawLabels(side, sides[side]);
    DrawGridLines(sides[side], content == CONTENT_PRICE ? CONTENT_PRICE : content);
  }
  // Volume content draws volume bars, price content draws candles, and any other content draws the
  // study values.
  if (content == CONTENT_PRICE)
    DrawHRacePriceData();
  else if (content == CONTENT_VOLUME)
    DrawHRaceVolumeData();
  else
    DrawHRaceStudyData();
  dc->SelectFont(old_font);
  candle_def = saved_def;
}

// One candle of a race column: wick from high to low, body between open
// and close (moved a pixel apart so that it shows).
void CBasicChart::DrawHRaceBar(int left, const float v[4], const axis_scale* scale) {
  // Each value becomes a y by subtracting its pixel height from the data bottom, so larger values
  // sit higher.
  int pitch = candle_pitch(candle_def), lg = candle_left_gap(candle_def),
      rg = candle_right_gap(candle_def), co = candle_centre(candle_def);
  int db = data_rect.bottom;
  int yo = db - scale_pixels(scale, v[0]), ylow = db - scale_pixels(scale, v[1]),
      yhigh = db - scale_pixels(scale, v[2]), yc = db - scale_pixels(scale, v[3]);
  if (yo == yc) yc -= 1;
  // yo < yc means the open is higher on screen than the close, so the bar fell and takes the down
  // colour. An equal pair has just had yc shifted up, so it reads as up.
  COLORREF body = yo < yc ? settings->down_color : settings->up_color;
  KvPen op = dc->SelectPen(KvPen(PS_SOLID, 1, settings->wick_color));
  dc->MoveTo(left + co, yhigh);
  // The wick runs through the column centre given by candle_centre, from the high's row to one
  // past the low's row.
  dc->LineTo(left + co, ylow + 1);
  int bl = left + lg, br = left + pitch - rg;
  int top = std::min(yo, yc), bottom = std::max(yo, yc) + 1;
  // Bodies wider than 2 pixels between the gaps get an outlined rectangle. Narrower ones get a
  // plain fill in the body colour.
  if (pitch - lg - rg > 2) {
    dc->SelectPen(KvPen(PS_SOLID, 1, settings->outline_color));
    KvBrush ob = dc->SelectBrush(KvBrush(body));
    dc->Rectangle(bl, top, br, bottom);
    dc->SelectBrush(ob);
  } else {
    fill(*dc, bl, top, br, bottom, body);
  }
  dc->SelectPen(op);
}

void CBasicChart::DrawHRaceLabel(int column, int left, const mqt* q) {
  if (!header_on || !(g_pref_flags & PREF_SYMBOL_DATE_HEADER) || title_rect.IsRectEmpty()) return;
  const char* text = q->symbol;
  // Options that have a local symbol show it instead of the symbol.
  if (strcmp(q->sec_type, "OPT") == 0 && q->local_symbol[0]) text = q->local_symbol;
  int pitch = candle_pitch(candle_def);
  int th = dc->GetTextExtent("0").cy;
  dc->SetTextColor(settings->text_color);
  int old_mode = dc->SetBkMode(TRANSPARENT);
  // Odd columns get a grey background behind their characters.
  COLORREF back = column % 2 ? 0xC0C0C0 : settings->bg_color;
  size_t n = strnlen(text, MQT_SYMBOL_SIZE);
  // The lines overlap by 3 pixels: the backgrounds go first and the
  // characters over them, so that no line cuts off the foot of the one
  // above (a "B" would read "R").  A symbol longer than the title strip
  // holds runs on over the bars, whole: cut short, "GOOGL" would read
  // "GOOG" and every "M~S_..." name the same.
  for (int pass = 0; pass < 2; pass++) {
    int y = title_rect.top + 1;
    // Characters stack down from the title strip's top, each th - 3 pixels below the last. The
    // stack stops before a character would pass the data bottom. Each character is centred in the
    // column by its own width.
    for (size_t i = 0; i < n && y + th <= data_rect.bottom; i++, y += th - 3) {
      char one[2] = {text[i], 0};
      int w = dc->GetTextExtent(one).cx;
      int x = left + (pitch - w) / 2;
      if (pass == 0)
        fill(*dc, x, y, x + w, y + th, back);
      else
        dc->TextOut(x, y, one);
    }
  }
  dc->SetBkMode(old_mode);
}

void CBasicChart::DrawHRacePriceData() {
  if (tracing()) debug_trace("CBasicChart::DrawHRacePriceData()\n");
  const axis_scale* scale = hrace->scales[0];
  // Chart type 12 selects profit and loss values instead of changes in each race data method here.
  bool pl = settings->chart_type == 12;
  int pitch = candle_pitch(candle_def);
  long long sum = 0;
  int rising = 0, falling = 0, c = 0;
  for (int i = 0; i < hrace->entry_count; i++) {
    hrace_entry& e = hrace->entries[i];
    if (hidden(e)) continue;
    const mqt* q = e.quote;
    double race = q->race.race;
    // The race figure is summed in hundredths. Non-finite values and those of size 2e7 or more are
    // left out, so the conversion to long long stays in range.
    if (std::isfinite(race) && std::fabs(race) < 2e7) sum += (long long)(100 * race);
    // The rising and falling counts also include shown entries past the right edge.
    if (q->race.change > 0) rising++;
    if (q->race.change < 0) falling++;
    int left = data_rect.left + c * pitch;
    if (pitch > 0 && left < data_rect.right) {
      float v[4];
      race_values(q, CONTENT_PRICE, pl, v);
      DrawHRaceBar(left, v, scale);
      DrawHRaceLabel(c, left, q);
      // The column's x span is stored in the entry only for drawn columns.
      e.left_x = left;
      e.right_x = left + pitch;
    }
    c++;
  }
  int count = hrace->symbol_count;
  // The average divides by symbol_count, not by the entries summed: races 1.5 and -0.5 over 2
  // symbols give (150 - 50) / 2 = 50 hundredths.
  hrace_hit[0] = count > 0 ? (int)(sum / count) : 0;
  hrace_hit[1] = rising;
  hrace_hit[2] = falling;
}

void CBasicChart::DrawHRaceStudyData() {
  if (tracing()) debug_trace("CBasicChart::DrawHRaceStudyData()\n");
  // Study bars use the race's second scale, and volume bars its third. Placement follows the same
  // shown-column count as the price bars.
  const axis_scale* scale = hrace->scales[1];
  bool pl = settings->chart_type == 12;
  int pitch = candle_pitch(candle_def), c = 0;
  for (int i = 0; i < hrace->entry_count; i++) {
    hrace_entry& e = hrace->entries[i];
    if (hidden(e)) continue;
    int left = data_rect.left + c * pitch;
    if (pitch > 0 && left < data_rect.right) {
      float v[4];
      race_values(e.quote, 0x04, pl, v);
      DrawHRaceBar(left, v, scale);
      e.left_x = left;
      e.right_x = left + pitch;
    }
    c++;
  }
}

void CBasicChart::DrawHRaceVolumeData() {
  if (tracing()) debug_trace("CBasicChart::DrawHRaceVolumeData()\n");
  const axis_scale* scale = hrace->scales[2];
  bool pl = settings->chart_type == 12;
  int pitch = candle_pitch(candle_def), lg = candle_left_gap(candle_def),
      rg = candle_right_gap(candle_def), c = 0;
  for (int i = 0; i < hrace->entry_count; i++) {
    hrace_entry& e = hrace->entries[i];
    if (hidden(e)) continue;
    int left = data_rect.left + c * pitch;
    if (pitch > 0 && left < data_rect.right) {
      float vol = pl ? e.quote->race.pl_volume : e.quote->race.volume;
      // Volume bars rise from one row below the data bottom to their scaled height, between the
      // candle gaps, with no wick.
      int top = data_rect.bottom - scale_pixels(scale, vol);
      fill(*dc, left + lg, top, left + pitch - rg, data_rect.bottom + 1, settings->up_volume_color);
      e.left_x = left;
      e.right_x = left + pitch;
    }
    c++;
  }
}

// Returns the figures of the last DrawHRacePriceData: the average race in hundredths and the
// counts of rising and falling symbols.
void CBasicChart::GetHRaceSummary(int* average, int* rising, int* falling) const {
  *average = hrace_hit[0], *rising = hrace_hit[1], *falling = hrace_hit[2];
}

// ---------------------------------------------------------------------------
// Price/volume distribution.

void CBasicChart::DrawPVD(int layer, int content, KvDC* d, const axis_scale*, const axis_scale*) {
  if (tracing()) debug_trace("CBasicChart::DrawPVD(%d)\n", content);
  // As in DrawHRace, the lock is held and dc is set on the object. Here the pane is cleared on
  // screen whatever the layer, and a line is drawn along the data bottom.
  if (!pvd || !d || !settings) return;
  kv_lock guard(g_chart_lock);
  dc = d;
  first_layer = layer;
  KvFont old_font = dc->SelectFont(KvFont(QStringLiteral("Arial"), 8));
  if (!printing()) {
    dc->FillSolidRect(pane_rect, settings->bg_color);
    KvPen op = dc->SelectPen(KvPen(PS_SOLID, 1, settings->axis_color));
    dc->MoveTo(data_rect.left, data_rect.bottom);
    dc->LineTo(data_rect.right, data_rect.bottom);
    dc->SelectPen(op);
  }
  CalcPVDLayout();
  DrawPVDTitle();
  // Freshness: how far apart the record's two time stamps are.
  {
    // A 6-pixel square in the pane's bottom-left corner takes one colour for stamps up to 10
    // apart, another up to 60, and a third beyond. E.g. a gap of 30 picks the second.
    int age = std::abs(pvd->time1 - pvd->time2);
    COLORREF c = age <= 10 ? 0x00FF00 : age <= 60 ? 0x00FFFF : 0x0000FF;
    KvPen op = dc->SelectPen(KvPen(PS_SOLID, 1, settings->axis_color));
    KvBrush ob = dc->SelectBrush(KvBrush(c));
    dc->Rectangle(pane_rect.left, pane_rect.bottom - 6, pane_rect.left + 6, pane_rect.bottom);
    dc->SelectBrush(ob);
    dc->SelectPen(op);
  }
  // With the bid/ask strip shown, a line runs along its bottom to one pixel past its right edge.
  if ((settings->display_flags & CS_SHOW_BIDASK) && !bidask_rect.IsRectEmpty()) {
    KvPen op = dc->SelectPen(KvPen(PS_SOLID, 1, settings->axis_color));
    dc->MoveTo(bidask_rect.left, bidask_rect.bottom);
    dc->LineTo(bidask_rect.right + 1, bidask_rect.bottom);
    dc->SelectPen(op);
  }
  uint32_t saved_def = candle_def;
  // The spacing is fitted to the data height and the row count. Labels go on the price-label side
  // unless the price side is hidden.
  candle_def = SpacingForCount(data_rect.Height(), g_pvd.row_count);
  if (!(settings->flags & CS_FLAG_HIDE_PRICE_SIDE)) DrawPVDLabels(g_price_lab_left ? 0 : 1);
  DrawPVDData();
  DrawPVDVolumeMarks();
  // UpdatePVD then redraws the bid/ask strip over the rest.
  UpdatePVD(dc);
  dc->SelectFont(old_font);
  candle_def = saved_def;
}

void CBasicChart::DrawPVDData() {
  if (tracing()) debug_trace("CBasicChart::DrawPVDData()\n");
  int pitch = candle_pitch(g_pvd.row_def), lg = candle_left_gap(g_pvd.row_def),
      rg = candle_right_gap(g_pvd.row_def);
  // Rows are placed by g_pvd.row_def, not candle_def. No rows or a zero pitch draws nothing.
  if (g_pvd.row_count < 1 || pitch == 0) return;
  if (g_show_gridlines) {
    for (int i = 0; i < g_pvd.row_count; i++) {
      // Only rows with flag bit 2 get a grid row, at fixed spacing 10, through the row's centre.
      // The first row above the data top ends the loop.
      if (!(g_pvd.rows[i].flags & 2)) continue;
      int y = data_rect.bottom - g_pvd.rows[i].offset - pitch / 2;
      if (y < data_rect.top) break;
      DrawGridRow(y, 10 << 4);
    }
  }
  for (int i = 0; i < g_pvd.row_count; i++) {
    const pvd_row& r = g_pvd.rows[i];
    // A row's band: pitch 8, left gap 1, right gap 1, offset 16 and data bottom 400 give bottom
    // 383 and top 377. The bar length is volume divided by volume_per_pixel, or 0 when that
    // divisor is not positive. Zero-length bars are skipped.
    int bottom = data_rect.bottom - lg - r.offset;
    int top = bottom - pitch + 1 + rg;
    if (top < data_rect.top) break;
    int len = g_pvd.volume_per_pixel > 0 ? (int)(r.volume / g_pvd.volume_per_pixel) : 0;
    // Rows alternate between two colours, with odd rows in a fixed one.
    COLORREF c = i % 2 ? 0xFFFF00 : settings->up_volume_color;
    if (len <= 0) continue;
    // With a pitch of 1, the row is drawn as a pen line from its top at the left edge to its
    // bottom at the bar's end, instead of a fill.
    if (pitch > 1) {
      fill(*dc, data_rect.left, top, data_rect.left + len, bottom, c);
    } else {
      KvPen op = dc->SelectPen(KvPen(PS_SOLID, 1, c));
      dc->MoveTo(data_rect.left, top);
      dc->LineTo(data_rect.left + len, bottom);
      dc->SelectPen(op);
    }
  }
}

void CBasicChart::DrawPVDLabels(int side) {
  const KvRect& col = label_rect[side];
  int pitch = candle_pitch(g_pvd.row_def);
  char text[64];
  int th = dc->GetTextExtent("0").cy;
  // The number of decimals in the price text comes from the record's tick size.
  int dec = tick_decimals(pvd->tick_size);
  if (!col.IsRectEmpty()) {
    dc->SetTextColor(side == 0 ? left_attr : right_attr);
    dc->SetBkColor(settings->bg_color);
    dc->SetBkMode(OPAQUE);
    if (!printing()) dc->SelectClipRect(col);
    for (int i = 0; i < g_pvd.row_count; i++) {
      const pvd_row& r = g_pvd.rows[i];
      // Labels are centred on their row and clamped inside the column. Only rows with flag bit 2
      // are labelled, and the first row above the data top ends the loop.
      int y = data_rect.bottom - r.offset - pitch / 2;
      if (y < data_rect.top) break;
      if (!(r.flags & 2)) continue;
      format_price(r.price, text, dec, FORMAT_PRICE_DECIMAL);
      dc->TextOut(col.left, std::clamp(y - th / 2, col.top, col.bottom - th), text);
    }
    // The clip is released here rather than returned to the pane.
    if (!printing()) dc->SelectClipNone();
  }
  // The axis line one pixel inside the data edge, with a tick per drawn row.
  int x = side == 0 ? data_rect.left + 1 : data_rect.right - 2;
  int len = printing() ? 10 : 5, dir = side == 0 ? -1 : 1;
  KvPen op = dc->SelectPen(KvPen(PS_SOLID, 1, settings->axis_color));
  dc->MoveTo(x, data_rect.top);
  dc->LineTo(x, data_rect.bottom);
  for (int i = 0; i < g_pvd.row_count; i++) {
    const pvd_row& r = g_pvd.rows[i];
    int y = data_rect.bottom - r.offset - pitch / 2;
    if (y < data_rect.top) break;
    // Ticks go only on rows with flag bit 1, outward from the axis line: 10 pixels when printing
    // and 5 on screen.
    if (!(r.flags & 1)) continue;
    dc->MoveTo(x, y);
    dc->LineTo(x + dir * len, y);
  }
  dc->SelectPen(op);
}

void CBasicChart::DrawPVDVolumeMarks() {
  int pitch = candle_pitch(g_pvd.row_def), lg = candle_left_gap(g_pvd.row_def),
      rg = candle_right_gap(g_pvd.row_def);
  // Each axis entry puts a tick below the data bottom at its x, 15 pixels long when printing and 6
  // on screen. An entry at or past the right edge ends the loop.
  int len = printing() ? 15 : 6;
  char text[64];
  for (int k = 0; k < g_pvd.axis_count; k++) {
    const pvd_axis_entry& a = g_pvd.axis[k];
    int x = data_rect.left + a.x;
    if (x >= data_rect.right) break;
    KvPen op = dc->SelectPen(KvPen(PS_SOLID, 1, settings->axis_color));
    dc->MoveTo(x, data_rect.bottom);
    dc->LineTo(x, data_rect.bottom + len);
    // A background-coloured line at x is cut through every row whose volume exceeds the entry's,
    // so longer bars show a gap where they pass that volume. A row whose top lies more than 2
    // pixels above the data area ends the loop. The line's top is clamped to the data top.
    dc->SelectPen(KvPen(PS_SOLID, 1, settings->bg_color));
    for (int i = 0; i < g_pvd.row_count; i++) {
      const pvd_row& r = g_pvd.rows[i];
      int bottom = data_rect.bottom - lg - r.offset;
      int top = bottom - pitch + 1 + rg;
      if (top < data_rect.top - 2) break;
      if (r.volume <= a.volume) continue;
      dc->MoveTo(x, std::max(top, data_rect.top));
      dc->LineTo(x, bottom);
    }
    dc->SelectPen(op);
    if (!time_rect.IsRectEmpty()) {
      // With a time strip present, the volume is written centred under its tick at the strip's
      // top.
      format_volume(text, a.volume, 2);
      KvSize ext = dc->GetTextExtent(text);
      dc->SetTextColor(settings->text_color);
      dc->SetBkColor(settings->bg_color);
      dc->SetBkMode(OPAQUE);
      dc->TextOut(x - ext.cx / 2, time_rect.top, text);
    }
  }
}

void CBasicChart::DrawPVDTitle() {
  if (!(g_pref_flags & PREF_SYMBOL_DATE_HEADER) || (settings->flags & CS_FLAG_NO_TITLE) || title_rect.IsRectEmpty())
    return;
  char text[128], date[64];
  // The symbol is cut at 31 characters. A nonzero date follows it after a dash, formatted in style
  // 0.
  if (pvd->date)
    snprintf(text, sizeof text, "%.31s-%s", pvd->symbol, format_date(pvd->date, date, 0));
  else
    snprintf(text, sizeof text, "%.31s", pvd->symbol);
  dc->SetTextColor(settings->text_color);
  dc->SetBkColor(settings->bg_color);
  dc->SetBkMode(OPAQUE);
  KvRect r = title_rect;
  // DrawText gets a copy of the title rect and centres the text on one line.
  dc->DrawText(QString::fromLatin1(text), r, DT_CENTER | DT_SINGLELINE);
}

void CBasicChart::UpdatePVD(KvDC* d) {
  // UpdatePVD can be called on its own with a DC. It takes the lock, sets dc and clears the
  // bid/ask strip before drawing the record's range and last price into it.
  if (!pvd || !d || !settings || bidask_rect.IsRectEmpty()) return;
  kv_lock guard(g_chart_lock);
  dc = d;
  d->FillSolidRect(bidask_rect, settings->bg_color);
  // The pitch is at least 1 here, unlike in DrawPVDData, which stops on a zero pitch.
  int pitch = std::max(candle_pitch(g_pvd.row_def), 1);
  double step = pvd->price_step;
  // Without a positive finite price step, the strip stays cleared.
  if (!(step > 0) || !std::isfinite(step)) return;
  auto row_y = [&](double price) {
    // A price's row index is its distance from base_price in steps, rounded toward zero and
    // clamped to ±1e6 before the int cast; y is that row's centre. E.g. base 100, step 0.25, price
    // 101 and pitch 6 give index 4 and y = bottom - 24 - 3.
    double k = std::trunc((price - pvd->base_price) / step);
    k = std::clamp(k, -1e6, 1e6);
    int idx = (int)k;
    return data_rect.bottom - idx * pitch - pitch / 2;
  };
  // When low is at most high, the band from the high's row to the low's row is filled in the
  // bid/ask colour, clamped to the strip. A 2-pixel mark at the last price, kept inside the strip,
  // is drawn over it.
  if (pvd->low <= pvd->high) {
    int ylo = row_y(pvd->low), yhi = row_y(pvd->high);
    int top = std::max(yhi - pitch / 2, bidask_rect.top),
        bottom = std::min(ylo + pitch / 2 + 1, bidask_rect.bottom);
    fill(*d, bidask_rect.left, top, bidask_rect.right, bottom, settings->bidask_color);
    int yl = row_y(pvd->last);
    int t = std::clamp(yl - 1, bidask_rect.top, bidask_rect.bottom - 2);
    fill(*d, bidask_rect.left, t, bidask_rect.right, t + 2, settings->last_mark_color);
  }
}
