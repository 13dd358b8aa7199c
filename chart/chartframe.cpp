// The chart pane's frame: label columns and their ticks, grid lines, the
// time axis and its tick strip, day breaks, the title and the events strip.
#include "platform/clock.h"
#include "settings/settings.h"
#include "data/axis_scale.h"
#include "data/chart.h"
#include "data/chartsettings.h"
#include "data/dates.h"
#include "chart/basicchart.h"
#include "chart/chart_hooks.h"
#include "chart/linegeom.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// Clipping to a data rectangle happens only on screen. When printing, the call leaves the DC's
// clip as it is.
void CBasicChart::ClipTo(const KvRect& r) {
  if (!printing()) ClipToDataRect(r, *dc);
}

namespace {

// Back to the pane's clip after drawing clipped to one strip.
void clip_to_pane(CBasicChart* p) {
  // Restores the clip to the full pane band, from x 0 to the pane's right edge, which DrawFrame
  // selects at its start. When printing the clip is left alone, as with the other clips here.
  if (!p->printing())
    p->dc->SelectClipRect(KvRect(0, p->pane_rect.top, p->pane_rect.right, p->pane_rect.bottom));
}

}  // namespace

void CBasicChart::DrawLabels(int side, const axis_scale* list) {
  // Side 0 is the left label column and side 1 the right. The text colour comes from left_attr or
  // right_attr, which DrawFrame may copy from one side to the other before calling.
  const KvRect& col = label_rect[side];
  if (!list || !dc || col.IsRectEmpty()) return;
  dc->SetTextColor(side == 0 ? left_attr : right_attr);
  dc->SetBkColor(settings->bg_color);
  dc->SetBkMode(OPAQUE);
  // The labels are clipped to their column so a long one stays out of the data area. The clip goes
  // back to the pane at the end.
  if (!printing()) dc->SelectClipRect(col);
  int th = dc->GetTextExtent("0").cy;
  for (int i = 0; i < list->label_count && i < AXIS_SCALE_MAX_LABELS; i++) {
    const axis_label& l = list->labels[i];
    // The label field need not end in a zero byte, so it is copied into a buffer one byte longer
    // and terminated. Empty labels are skipped.
    char text[sizeof l.text + 1];
    memcpy(text, l.text, sizeof l.text);
    text[sizeof l.text] = 0;
    if (!text[0]) continue;
    // Offsets count up from the column's bottom, and the 8 pixels raise the text above its mark
    // row. The two clamps keep the whole line inside the column: with bottom 400, offset 2 and
    // text height 14, y is 390, pulled up to 386. An offset beyond the column's height puts the
    // text at the top.
    int y = col.bottom - l.offset - 8;
    y = std::min(y, col.bottom - th);
    y = std::max(y, col.top);
    dc->TextOut(col.left, y, text);
  }
  clip_to_pane(this);
}

void CBasicChart::DrawLabelTicks(int side, const axis_scale* list) {
  const KvRect& col = label_tick_rect[side];
  if (!list || !dc || col.IsRectEmpty()) return;
  KvPen old = dc->SelectPen(KvPen(PS_SOLID, 1, settings->axis_color));
  // The axis line runs down the column's inner edge, beside the data area. Ticks leave that edge
  // outward into the label column (dir -1 on the left, +1 on the right), 10 pixels long when
  // printing and 5 on screen.
  int x = side == 0 ? col.right - 1 : col.left;
  dc->MoveTo(x, col.top);
  dc->LineTo(x, col.bottom + 1);
  int len = printing() ? 10 : 5;
  int dir = side == 0 ? -1 : 1;
  for (int i = 0; i < list->label_count && i < AXIS_SCALE_MAX_LABELS; i++) {
    int row = col.bottom - list->labels[i].offset;
    dc->MoveTo(x, row);
    dc->LineTo(x + dir * len, row);
  }
  dc->SelectPen(old);
}

// Returns a style word: the grid spacing in pixels sits above the low 4 bits and a kind sits in
// them, where kind 1 makes DrawGridRow draw a continuous dotted line. For price labels, no
// decimals or ".00" give spacing 5, ".50" gives 10 and anything else 25; e.g. "12.50" gives 10 <<
// 4 = 160. In a horse race, price rows are 10 apart and "0%" is the line.
int CBasicChart::GridStyle(const char* text, int content) const {
  bool race = kind() == WINDOW_KIND_HRACE;
  if (content == CONTENT_PRICE) {
    if (race) return strcmp(text, "0%") == 0 ? (10 << 4) | 1 : 10 << 4;
    if (!text[0]) return 25 << 4;
    const char* dot = strrchr(text, '.');
    if (!dot || strcmp(dot, ".00") == 0 || strcmp(text, "0.00%") == 0) return 5 << 4;
    if (strcmp(dot, ".50") == 0) return 10 << 4;
    return 25 << 4;
  }
  // For other content the zero row ("0%" or "0.00") is the line. The rest are dots every 10 pixels
  // in a horse race and every 25 elsewhere.
  int spacing = race ? 10 : 25;
  if (strcmp(text, "0%") == 0 || strcmp(text, "0.00") == 0) return (spacing << 4) | 1;
  return spacing << 4;
}

void CBasicChart::DrawGridRow(int y, int style) {
  // The row reaches past the data area to the right edge of the bid/ask strip or of the trade
  // strip. When both are shown, the trade strip wins because it is checked last.
  int left = data_rect.left, right = data_rect.right;
  if ((settings->display_flags & CS_SHOW_BIDASK) && !bidask_rect.IsRectEmpty())
    right = bidask_rect.right;
  if ((settings->display_flags & CS_SHOW_GRTRADE) && !grtrade_rect.IsRectEmpty())
    right = grtrade_rect.right;
  int kind_bits = style & 0xF, spacing = style >> 4;
  // Kinds 1 and 2 draw a dotted pen line with a transparent background so the gaps keep what lies
  // beneath. The old mode and pen are put back.
  if (kind_bits == 1 || kind_bits == 2) {
    KvPen old = dc->SelectPen(KvPen(PS_DOT, 1, settings->grid_color));
    int mode = dc->SetBkMode(TRANSPARENT);
    dc->MoveTo(left, y);
    dc->LineTo(right, y);
    dc->SetBkMode(mode);
    dc->SelectPen(old);
    return;
  }
  // Otherwise single pixels are set every spacing pixels, starting two pixels in from the right so
  // the dots line up from that edge. A zero or negative spacing draws nothing.
  if (spacing <= 0) return;
  for (int x = right - 2; x >= left; x -= spacing) dc->SetPixel(x, y, settings->grid_color);
}

void CBasicChart::DrawGridLines(const axis_scale* list, int content) {
  if (!list || !dc || !g_show_gridlines) return;
  for (int i = 0; i < list->label_count && i < AXIS_SCALE_MAX_LABELS; i++) {
    const axis_label& l = list->labels[i];
    // Price rows at or below the data bottom get no grid line.
    if (content == CONTENT_PRICE && l.offset <= 0) continue;
    char text[sizeof l.text + 1];
    memcpy(text, l.text, sizeof l.text);
    text[sizeof l.text] = 0;
    DrawGridRow(data_rect.bottom - l.offset, GridStyle(text, content));
  }
}

void CBasicChart::DrawVerticalGrid(int x) {
  // One pixel every 5 rows down the data area.
  for (int y = data_rect.top; y < data_rect.bottom; y += 5)
    dc->SetPixel(x, y, settings->grid_color);
}

void CBasicChart::DrawDayBreak(int x) {
  // A preference turns day breaks off. Otherwise a solid line in the day-break colour stops one
  // pixel short of the data area's top and bottom.
  if (g_pref_flags & PREF_HIDE_DAY_DIVIDER) return;
  KvPen old = dc->SelectPen(KvPen(PS_SOLID, 1, settings->daybreak_color));
  int mode = dc->SetBkMode(TRANSPARENT);
  dc->MoveTo(x, data_rect.top + 1);
  dc->LineTo(x, data_rect.bottom - 1);
  dc->SetBkMode(mode);
  dc->SelectPen(old);
}

void CBasicChart::DrawTickStripColours() {
  // Only intraday charts with time colours on get the strip filled. Each visible bar's column of
  // the tick strip takes the colour of its time of day.
  chart_rec* ch = chart();
  if (!ch || !ch->bars || !(settings->flags & CS_FLAG_TIME_COLOURS) ||
      !is_intraday_unit(ch->header.time_unit))
    return;
  int pitch = candle_pitch(candle_def);
  for (int k = 0; k < settings->m_nNum; k++) {
    int i = settings->m_nFirst + k;
    // Visible bars run from m_nFirst for m_nNum bars. The loop ends at the first index outside the
    // chart's bars.
    if (i < 0 || i >= ch->header.bar_count) break;
    int tod = kv_time_of_day(ch->bars[i].time);
    long c = day_period_color(tod);
    // A negative colour means the period has none. The column is then left as it is, except on a
    // black background, where it is painted grey.
    if (c < 0) {
      if (settings->bg_color != 0) continue;
      c = 0x808080;
    }
    // Column k covers pitch pixels from the data left edge, the same columns the time-axis marks
    // are centred in.
    KvRect col(data_rect.left + pitch * k, time_tick_rect.top, data_rect.left + pitch * (k + 1),
               time_tick_rect.bottom);
    dc->FillSolidRect(col, (COLORREF)c);
  }
}

void CBasicChart::DrawTimeAxis() {
  chart_rec* ch = chart();
  // The line along the top of the tick strip is drawn whenever the axis is on, even with no bars
  // or marks.
  if (!time_axis_on || !dc || time_tick_rect.IsRectNull()) return;
  KvPen old = dc->SelectPen(KvPen(PS_SOLID, 1, settings->axis_color));
  dc->MoveTo(time_tick_rect.left, time_tick_rect.top);
  dc->LineTo(time_tick_rect.right, time_tick_rect.top);
  if (!ch || !ch->bars || !ch->axis_marks) {
    dc->SelectPen(old);
    return;
  }
  // When the strip beneath is filled with time colours, ticks use pen colour 0 instead of the axis
  // colour.
  bool black = (settings->flags & CS_FLAG_TIME_COLOURS) && is_intraday_unit(ch->header.time_unit);
  dc->SelectPen(KvPen(PS_SOLID, 1, black ? 0 : settings->axis_color));
  dc->SetTextColor(settings->text_color);
  dc->SetBkColor(settings->bg_color);
  int pitch = candle_pitch(candle_def);
  // Tick length by mark level: row 0 on screen and row 1 when printing. The level is capped at 4,
  // and level 0 draws no tick.
  static const int lengths[2][5] = {{0, 4, 6, 8, 10}, {0, 10, 15, 20, 25}};
  struct Label {
    int left, right;
    bool moved;
    char text[sizeof ch->axis_marks->label + 1];
  };
  std::vector<Label> labels;
  for (int k = 0; k < settings->m_nNum; k++) {
    int i = settings->m_nFirst + k;
    if (i < 0 || i >= ch->header.bar_count) break;
    const time_axis_mark& m = ch->axis_marks[i];
    // The mark's x is the centre of its bar column less one: pitch 7 and k 0 give left + 7 - 3 - 1
    // = left + 3.
    int x = data_rect.left + pitch * (k + 1) - pitch / 2 - 1;
    Label l;
    memcpy(l.text, m.label, sizeof m.label);
    l.text[sizeof m.label] = 0;
    // Labels are collected first and drawn after all ticks, so the overlap rules below can see
    // both neighbours. A settings flag turns the label text off.
    if (l.text[0] && !(settings->flags & CS_FLAG_NO_TIME_TEXT)) {
      int w = dc->GetTextExtent(l.text).cx;
      // A label at either end of the axis is moved inside rather than cut.
      l.left = std::max(std::min(x - w / 2, time_rect.right - w), time_rect.left);
      l.right = l.left + w;
      // moved records whether the clamp shifted the label off its centred spot. Only such end
      // labels may give way to their neighbour.
      l.moved = l.left != x - w / 2;
      labels.push_back(l);
    }
    int level = std::min<int>(m.level, 4);
    int len = lengths[printing() ? 1 : 0][level];
    if (len > 0) {
      dc->MoveTo(x, time_tick_rect.top);
      dc->LineTo(x, time_tick_rect.top + len);
    }
  }
  // Labels never run into each other: an end label moved inside gives way
  // to its neighbour, which stands under its own mark; of two others the
  // later is left out.
  auto clash = [](const Label& a, const Label& b) { return a.right + 2 > b.left; };
  size_t n = labels.size();
  std::vector<bool> shown(n, true);
  // Only the first and last labels can have been moved. Each is dropped when it clashes with the
  // label next to it.
  if (n > 1 && labels[0].moved && clash(labels[0], labels[1])) shown[0] = false;
  if (n > 1 && labels[n - 1].moved && clash(labels[n - 2], labels[n - 1])) shown[n - 1] = false;
  // prev is the last label actually drawn, so a dropped label never blocks the one after it. E.g.
  // labels spanning 0–30, 25–50 and 40–70: the second clashes with the first and is skipped, then
  // the third is compared with the first and drawn.
  const Label* prev = nullptr;
  for (size_t j = 0; j < n; j++) {
    if (!shown[j]) continue;
    if (prev && clash(*prev, labels[j])) continue;
    // Each label is clipped to the time label strip, and the clip returns to the pane after it.
    if (!printing()) dc->SelectClipRect(time_rect);
    dc->TextOut(labels[j].left, time_rect.top, labels[j].text);
    clip_to_pane(this);
    prev = &labels[j];
  }
  dc->SelectPen(old);
}

const char* CBasicChart::TimeSpanText() {
  chart_rec* ch = chart();
  // Returns the member buffer span_text, rewritten by each call. With no bars, no settings or no
  // visible bars it holds "No Data".
  if (!ch || !ch->bars || ch->header.bar_count < 1 || !settings || settings->m_nNum < 1) {
    snprintf(span_text, sizeof span_text, "No Data");
    return span_text;
  }
  int unit = ch->header.time_unit;
  char unit_text[32];
  // Each unit kind prints a count derived from the unit code: -unit - 100 for ticks, and -unit -
  // 1000000000 for volume, worked in 64 bits so negating the unit cannot overflow. It prints the
  // unit itself for 1 to 389 minutes and -unit for seconds. E.g. a tick unit of -105 reads "5
  // Tick".
  if (is_tick_unit(unit))
    snprintf(unit_text, sizeof unit_text, "%d Tick", -unit - 100);
  else if (is_volume_unit(unit))
    snprintf(unit_text, sizeof unit_text, "%d Vol", (int)(-(int64_t)unit - 1000000000));
  else if (unit >= 1 && unit <= 389)
    snprintf(unit_text, sizeof unit_text, "%d Min", unit);
  else if (is_seconds_unit(unit))
    snprintf(unit_text, sizeof unit_text, "%d Sec", -unit);
  else {
    // Any other unit reads "Daily" unless it is one of the codes listed below.
    const char* t = "Daily";
    switch (unit) {
      case 392:
        t = "2 Days";
        break;
      case 393:
        t = "3 Days";
        break;
      case 394:
        t = "4 Days";
        break;
      case 395:
        t = "5 Days";
        break;
      case 400:
        t = "10 Days";
        break;
      case 410:
        t = "20 Days";
        break;
      case 2730:
        t = "Weekly";
        break;
      case 11700:
        t = "Monthly";
        break;
      default:
        break;
    }
    snprintf(unit_text, sizeof unit_text, "%s", t);
  }
  char symbols[256];
  SymbolsText(symbols, sizeof symbols);
  // The first and last visible bars are clamped into the bar array, with last never before first,
  // so the times read are in range.
  int first = std::clamp(settings->m_nFirst, 0, ch->header.bar_count - 1);
  int last = std::clamp(settings->m_nLast, first, ch->header.bar_count - 1);
  int32_t t1 = ch->bars[first].time, t2 = ch->bars[last].time;
  char d1[32], d2[48];
  format_date(seconds_to_date(t1), d1, g_date_style);
  // Below daily units, a span inside one day shows its date once, followed by "hh:mm to hh:mm".
  // Otherwise both dates appear as a range.
  if (unit < TU_DAILY && kv_day_number(t1) == kv_day_number(t2)) {
    char h1[16], h2[16];
    format_hhmm(kv_time_of_day(t1), h1);
    format_hhmm(kv_time_of_day(t2), h2);
    snprintf(d2, sizeof d2, "%s to %s", h1, h2);
  } else {
    format_date(seconds_to_date(t2), d2, g_date_style);
  }
  // The fields are separated by fixed runs of spaces, and snprintf cuts the whole to span_text's
  // size.
  snprintf(span_text, sizeof span_text, "%s      %s     %s-%s", unit_text, symbols, d1, d2);
  return span_text;
}

void CBasicChart::DrawTitle() {
  if (!header_on || !(g_pref_flags & PREF_SYMBOL_DATE_HEADER) || (settings->flags & CS_FLAG_NO_TITLE) ||
      title_rect.IsRectEmpty())
    return;
  // The text is centred in the title strip by its measured width. Text wider than the strip starts
  // left of it and is cut by the clip on screen.
  const char* text = TimeSpanText();
  dc->SetTextColor(settings->text_color);
  dc->SetBkColor(settings->bg_color);
  dc->SetBkMode(OPAQUE);
  if (!printing()) dc->SelectClipRect(title_rect);
  int w = dc->GetTextExtent(text).cx;
  dc->TextOut(title_rect.left + (title_rect.Width() - w) / 2, title_rect.top, text);
  clip_to_pane(this);
}

void CBasicChart::DrawEventsFrame() {
  // Only plain chart windows with the events flag get the strip. Its outline is drawn on the left,
  // top and right, open at the bottom.
  if (kind() != WINDOW_KIND_CHART || !(settings->display_flags & CS_SHOW_EVENTS) ||
      events_rect.IsRectEmpty())
    return;
  const KvRect& r = events_rect;
  KvPen old = dc->SelectPen(KvPen(PS_SOLID, 1, settings->axis_color));
  dc->MoveTo(r.left, r.bottom);
  dc->LineTo(r.left, r.top);
  dc->LineTo(r.right - 1, r.top);
  dc->LineTo(r.right - 1, r.bottom);
  dc->SelectPen(old);
  // The fill starts one pixel inside the outline on the left, top and right, and reaches the
  // strip's bottom.
  dc->FillSolidRect(KvRect(r.left + 1, r.top + 1, r.right - 1, r.bottom),
                    settings->events_bg_color);
}

void CBasicChart::DrawEventMarks() {
  chart_rec* ch = chart();
  // Event counts come through a hook. With no hook installed, nothing is drawn.
  int (*count_bar_events)(chart_rec*, int) = g_chart_hooks.count_bar_events;
  if (!ch || !count_bar_events || kind() != WINDOW_KIND_CHART ||
      !(settings->display_flags & CS_SHOW_EVENTS) || events_rect.IsRectEmpty())
    return;
  if (!printing()) dc->SelectClipRect(events_rect);
  int pitch = candle_pitch(candle_def);
  // A block fills the bar's column less the candle gaps on each side and the outline's top row.
  // The + 1 in right - rg + 1 adds a pixel back on the right.
  int lg = candle_left_gap(candle_def), rg = candle_right_gap(candle_def);
  const KvRect& r = events_rect;
  auto block = [&](int k, COLORREF c) {
    int left = r.left + pitch * k, right = r.left + pitch * (k + 1);
    dc->FillSolidRect(KvRect(left + lg, r.top + 1, right - rg + 1, r.bottom), c);
  };
  for (int k = 0; k < settings->m_nNum; k++) {
    int i = settings->m_nFirst + k;
    if (count_bar_events(ch, i) > 0) block(k, settings->event_mark_color);
    // After the last visible bar, the next bar is also checked. If it has events, it is marked in
    // a fixed colour in the column just right of the visible ones, where the events clip still
    // applies.
    if (k == settings->m_nNum - 1 && count_bar_events(ch, i + 1) > 0) block(k + 1, 0x0000FF);
  }
  clip_to_pane(this);
}

void CBasicChart::DrawFrame(int content, const axis_scale* first, const axis_scale* second) {
  if (!dc || !settings) return;
  // The stock variable font is selected for the whole frame, and the previous font is put back at
  // the end.
  KvFont old = dc->SelectFont(KvFont::StockVariable());
  if (!printing()) dc->SelectClipRect(KvRect(0, pane_rect.top, pane_rect.right, pane_rect.bottom));
  if (header_on) DrawTitle();
  // The strip colours go first so the tick marks and the events frame are drawn over them.
  if (time_axis_on) {
    DrawTickStripColours();
    DrawTimeAxis();
    DrawEventsFrame();
  }
  // The list of the price-label side is hidden by one flag, the other
  // side's by the other.
  bool first_hidden =
      settings->flags & (g_price_lab_left ? CS_FLAG_HIDE_PRICE_SIDE : CS_FLAG_HIDE_OTHER_SIDE);
  bool second_hidden =
      settings->flags & (g_price_lab_left ? CS_FLAG_HIDE_OTHER_SIDE : CS_FLAG_HIDE_PRICE_SIDE);
  bool percent_price = content == CONTENT_PRICE && settings->percent == 1;
  if (first) {
    if (!first_hidden) {
      DrawLabels(0, first);
      DrawLabelTicks(0, first);
      // In label mode 2 with only one list, that list is mirrored on the other side in the same
      // colour. A percent price chart shows only the mirrored ticks, not the labels.
      if (!second && label_mode == 2) {
        right_attr = left_attr;
        if (!percent_price) DrawLabels(1, first);
        DrawLabelTicks(1, first);
      }
    }
    // The first list's grid is drawn when price labels are on the left or its labels are hidden.
    // The second's is drawn when price labels are on the right or there is no first list. So both
    // grids appear when price labels are on the right and the first side is hidden.
    if (g_price_lab_left || first_hidden) DrawGridLines(first, content);
  }
  if (second) {
    if (!second_hidden) {
      DrawLabels(1, second);
      DrawLabelTicks(1, second);
      if (!first && label_mode == 2) {
        left_attr = right_attr;
        if (!percent_price) DrawLabels(0, second);
        DrawLabelTicks(0, second);
      }
    }
    if (!g_price_lab_left || !first) DrawGridLines(second, content);
  }
  // Event marks come last so they lie over the events background filled above.
  if (time_axis_on) DrawEventMarks();
  // The clip is released here rather than returned to the pane, leaving the DC unclipped for what
  // draws next.
  if (!printing()) dc->SelectClipNone();
  dc->SelectFont(old);
}
