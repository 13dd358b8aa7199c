// The IMS trading system: trades once a day on an imported daily indicator
// series ("%IMS") with the 34- and 55-bar averages of the close.  Three
// daily states (basic, wave, trend) and their sum decide; the account
// name's digits choose the entry, stop, target and add rules.
#include "data/chart.h"
#include "data/dates.h"
#include "data/mqt_record.h"
#include "studies/study.h"
#include "broker/orders.h"
#include "systems/xsystems.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Per-run state reached through s->priv. The studies are chart studies found or created at init,
// the rule numbers come from digits of the account name, and v, v1, v2 and sum, sum1, sum2 hold
// the last three daily values and state sums, newest first.
struct ims_priv {
  StudyDef* ims;
  StudyDef* ma34;
  StudyDef* ma55;
  StudyDef* dev20;
  double margin, initial_loss;
  double stop_ref, pending_price;
  int entry_bar;
  int entry_rule, stop_rule, target_rule, add_rule;
  int last_date;
  int basic, trend, wave;
  int losing_days;
  int sum, sum1, sum2;
  float v, v1, v2;
  double init_stop, target_step;
  int last_size;
};

// Returns MISSING_VALUE for a null study, a study with no outputs, or an index outside its
// outputs, so callers test a single value.
double at(const StudyDef* st, int i) {
  if (!st || !st->outputs || i < 0 || i >= st->output_len) return MISSING_VALUE;
  return st->outputs[i];
}

// Returns 0 when the name is too short or the character is not a digit. For "IMS510", position 3
// gives 5, position 4 gives 1, position 5 gives 0, and position 6 lies past the end, so 0.
int digit(const strategy_ctx* s, int pos) {
  if ((int)strlen(s->account) > pos && s->account[pos] >= '0' && s->account[pos] <= '9')
    return s->account[pos] - '0';
  return 0;
}

// n counts from 1: option 1 is STRATEGY_OPTION1 itself, and option 3 is that bit shifted left by
// two.
int opt(const strategy_ctx* s, int n) {
  return (s->flags & (STRATEGY_OPTION1 << (n - 1))) != 0;
}

// The kind of the last filled order of the run.
char last_fill_kind(const strategy_ctx* s) {
  // Zeroed first, so the kind reads 0 unless decode_order sets it.
  order_rec o;
  memset(&o, 0, sizeof o);
  decode_order(s->last_orders[1], &o);
  return o.kind;
}

}  // namespace

// One contract more than the whole margins the money holds beyond one margin: 9000 with a 3000
// margin gives 6000/3000+1 = 3. With option 3, a size below the last one is recomputed holding
// back only half a margin: 5000 gives 1, then (5000-1500)/3000+1 = 2. The result is stored in
// last_size for the next comparison.
int strategy_ims_size(strategy_ctx* s) {
  ims_priv* p = (ims_priv*)s->priv;
  // Written as a negated test, so a NaN margin also falls back to the plain lot size.
  if (!(p->margin > 0)) return s->lot_size;
  double money = s->net_profit + s->beginning_balance;
  // At or below one margin, the size is 1.
  int size = money > p->margin ? (int)((money - p->margin) / p->margin) + 1 : 1;
  if (size < p->last_size && opt(s, 3)) size = (int)((money - p->margin / 2) / p->margin) + 1;
  if (size < 1) size = 1;
  p->last_size = size;
  return size;
}

void ims_prepare(strategy_ctx* s);

int ims_init(strategy_ctx* s) {
  if (!strategy_add_plots(s)) return 0;
  // Must run before the studies are looked up: it reads the rules and arguments into priv and
  // marks v, v1 and v2 missing, which keeps the first two days idle.
  ims_prepare(s);
  ims_priv* p = (ims_priv*)s->priv;
  chart_rec* c = s->chart;
  // If this series is absent, p->ims is null and ims_run returns 1 on every bar without trading.
  p->ims = find_or_create_study(c, STUDY_DATA_FILE, "Import\\IMS.csv", "%IMS", 0);
  p->ma34 = find_or_create_study(c, STUDY_SMA, 34, 4, 1.0);
  p->ma55 = find_or_create_study(c, STUDY_SMA, 55, 4, 1.0);
  p->dev20 = find_or_create_study(c, STUDY_STDDEV, 20, 4, 1.0);
  // A missing series leaves the system idle rather than refusing the run.
  return p->ma34 && p->ma55;
}

void ims_describe(strategy_ctx* s) {
  ims_priv* p = (ims_priv*)s->priv;
  FILE* f = s->report;
  // a2 is the target step; the report prints break-even and target distances as 2, 3 and 4 times
  // it.
  double a2 = s->args[1];
  // Printed only when sizing by margin; the cushion shown is half a margin under option 3, as
  // strategy_ims_size uses it.
  if (p->margin > 0)
    fprintf(f, "Assume: Margin=%0.0f,  Initial loss=%0.0f,  Cushion=%0.0f\n", s->args[2],
            s->args[3], opt(s, 3) ? p->margin / 2 : 0.0);
  fprintf(f, "Mode:%d  %s\n", s->mode, (s->flags & STRATEGY_INVERT) ? "Inverted playback" : "");
  static const char* const entries[] = {
      nullptr,
      "Entry: xTarget, Enter or reverse at close whenever IMS changes direction.\n",
      "Entry: xBasic system\n",
      "Entry: xWave system\n",
      "Entry: xTrend system\n",
      "Entry: x2of3 system\n",
      "Entry: x2of3 system entering at open\n",
      "Entry: x1of3 system \n"};
  // Rules outside 1 to 7 print as undefined, including 0 from an account with no digit at that
  // position, so the table's first entry is never read.
  fprintf(
      f, "%s",
      p->entry_rule >= 1 && p->entry_rule <= 7 ? entries[p->entry_rule] : "Undefined entry rule\n");
  // args[0] is a fraction printed as a percent: 0.02 prints as 2.00%.
  fprintf(f, "Stop: Initial intraday stop at %0.2f%%\n", s->args[0] * 100);
  switch (p->stop_rule) {
    case 1:
      break;
    case 2:
      fprintf(f, "      Adjust to break even after %3.2f gain\n", 2 * a2);
      break;
    case 3:
      fprintf(f, "      Trailing stop of %3.2f, after %3.2f gain\n", 2 * a2, 2 * a2);
      break;
    case 4:
      fprintf(f, "      Break Even after %3.2f gain, then ajust stop start of each day by", 2 * a2);
      fprintf(f, "      %0.2f * difference between current stop and yesterdays extreme price\n",
              s->args[4]);
      break;
    default:
      fprintf(f, "Undefined stop rule\n");
  }
  if (p->target_rule == 0) {
    fprintf(f, "Targets: No targets, stay in until reversed or stopped\n");
  } else if (p->target_rule == 1) {
    fprintf(f, "Targets: Lot0 @ %3.2f \n", 2 * a2);
    // Lots 1 and 2 get targets at 3 and 4 steps only when more than one lot trades. Lot 3 has
    // none, which matches enter, where targets go only on lots 0 to 2.
    if (s->max_lots > 1) {
      fprintf(f, "         Lot1 @ %3.2f \n", 3 * a2);
      fprintf(f, "         Lot2 @ %3.2f \n", 4 * a2);
      fprintf(f, "         Lot3 no target \n");
    }
  } else {
    fprintf(f, "Undefined target rule\n");
  }
  if (p->add_rule == 1) fprintf(f, "Add to position: When winning and 2of3 goes from 2 to 3\n");
  // Names each option that is set, using the labels of the first trading-system entry.
  for (int i = 0; i < 4; i++)
    if (s->flags & (STRATEGY_OPTION1 << i)) fprintf(f, "%s\n", g_trading_systems[0].labels[i]);
}

// The daily states from today's value; 0 while the earlier value is missing.
static int daily_update(strategy_ctx* s, ims_priv* p, int bar, double today, double* low5,
                        double* high5) {
  const chart_bar* b = s->chart->bars;
  double close = b[bar].close;
  // The history shifts before the test below: v2 takes the old v1, so it is still missing on the
  // first two days and the function returns 0 without changing any state.
  p->v2 = p->v1;
  p->v1 = p->v;
  p->v = (float)today;
  p->last_date = seconds_to_date(b[bar].time);
  *low5 = b[bar].low;
  *high5 = b[bar].high;
  // Low and high of up to five bars ending at bar, fewer near the chart's start; they are filled
  // even on idle days for the add rule.
  for (int i = std::max(0, bar - 4); i <= bar; i++) {
    *low5 = std::min<double>(*low5, b[i].low);
    *high5 = std::max<double>(*high5, b[i].high);
  }
  if (study_is_missing(p->v2)) return 0;
  double v = p->v, v1 = p->v1;
  int nb = p->basic, nw = p->wave, nt = p->trend;
  // A long basic state ends when the value falls and a short one when it rises. A turn up from 30
  // or below sets 1 and a turn down from 70 or above sets -1; these tests come later, so they win.
  // Example: v1 25 and v 30 give 1.
  if (p->basic == 1 && v < v1) nb = 0;
  if (p->basic == -1 && v > v1) nb = 0;
  if (v1 <= 30 && v > v1) nb = 1;
  if (v1 >= 70 && v < v1) nb = -1;
  double m34 = at(p->ma34, bar), m55 = at(p->ma55, bar);
  // Missing averages count as a difference of 0, so they never give the trend a direction.
  double diff = study_is_missing(m34) || study_is_missing(m55) ? 0 : m34 - m55;
  // A wave turn up from 35 or below resets the stop reference 1% under the close only on a change
  // into the up wave. The trend follows only if the 34-bar average is above the 55-bar one;
  // otherwise it waits at 0 with the close as its breakout base.
  if (v1 <= 35 && v > v1) {
    nw = 1;
    if (p->wave != 1) p->stop_ref = 0.99 * close;
    if (diff > 0) {
      nt = 1;
      p->pending_price = 0;
    } else {
      nt = 0;
      p->pending_price = close;
    }
  } else if (v1 >= 65 && v < v1) {
    nw = -1;
    if (p->wave != -1) p->stop_ref = 1.01 * close;
    // A difference of exactly 0 also waits on this side, so equal averages set no trend at either
    // turn.
    if (diff >= 0) {
      nt = 0;
      p->pending_price = close;
    } else {
      nt = -1;
      p->pending_price = 0;
    }
  }
  // A close through the stop reference ends the trend and makes that close the new breakout base.
  if ((nt == 1 && close <= p->stop_ref) || (nt == -1 && close >= p->stop_ref)) {
    nt = 0;
    if (p->entry_rule == 4) s->kind_override = 'X';
    p->pending_price = close;
  }
  // A close through the reference flips the wave and moves the reference 1% to the other side of
  // that close.
  if (nw == 1 && close <= p->stop_ref) {
    nw = -1;
    p->stop_ref = 1.01 * close;
    if (p->entry_rule == 3) s->kind_override = 'X';
  } else if (nw == -1 && close >= p->stop_ref) {
    nw = 1;
    p->stop_ref = 0.99 * close;
    if (p->entry_rule == 3) s->kind_override = 'X';
  }
  // A waiting trend starts on a 1% close beyond the base in the averages' direction. With a base
  // of 100, a close of 101 and a difference of 0 or more give 1; a close of 99 with a negative
  // difference gives -1.
  if (p->pending_price > 0 && nt == 0) {
    if (diff >= 0 && close >= 1.01 * p->pending_price) nt = 1;
    if (diff < 0 && close <= 0.99 * p->pending_price) nt = -1;
    if (nt && p->entry_rule == 4) s->kind_override = 'A';
  }
  p->basic = nb;
  p->wave = nw;
  p->trend = nt;
  p->sum2 = p->sum1;
  p->sum1 = p->sum;
  // The sum runs from -3 to 3; older sums move down one day first.
  p->sum = nt + nb + nw;
  double fill = s->lots[0].last_fill_price;
  // Counts closes on the losing side of lot 0's last fill; enter resets the count.
  if ((s->position > 0 && close < fill) || (s->position < 0 && close > fill)) p->losing_days++;
  return 1;
}

static void enter(strategy_ctx* s, ims_priv* p, int bar, int side) {
  const chart_bar* b = s->chart->bars;
  double t = s->tick_size, close = b[bar].close, a1 = s->args[0], a2 = s->args[1];
  double prev_low = bar > 0 ? b[bar - 1].low : b[bar].low;
  double prev_high = bar > 0 ? b[bar - 1].high : b[bar].high;
  double entry, stop;
  if (side > 0) {
    entry = round_up_to_tick(close, t);
    // A non-negative a1 puts the stop a fraction of the entry away: a long at 100 with a1 0.02
    // stops at 98. A negative a1 uses the farther extreme of this bar and the one before.
    stop = a1 >= 0 ? round_down_to_tick((1 - a1) * entry, t)
                   : round_down_to_tick(std::min<double>(b[bar].low, prev_low), t);
  } else {
    entry = round_down_to_tick(close, t);
    stop = a1 >= 0 ? round_up_to_tick((1 + a1) * entry, t)
                   : round_up_to_tick(std::max<double>(b[bar].high, prev_high), t);
  }
  p->entry_bar = bar;
  p->losing_days = 0;
  // One size serves every lot of this entry.
  int size = strategy_ims_size(s);
  for (int i = 0; i < s->max_lots; i++) {
    int pos = s->lots[i].position;
    // Lots 0, 1 and 2 get targets 2, 3 and 4 steps away: a long at 100 with a2 1.5 gives 103,
    // 104.5 and 106.
    double target = side > 0 ? round_down_to_tick(entry + (i + 2) * a2, t)
                             : round_up_to_tick(entry - (i + 2) * a2, t);
    // A lot holding the full opposite size is reversed, using the stop distance. A lot holding
    // some other opposite amount is closed and reopened, a flat lot is opened, and a lot already
    // on this side is left alone.
    if (pos == -side * size) {
      strategy_reverse(s, i, side > 0 ? close - stop : stop - close);
    } else if (pos * side < 0) {
      strategy_close_lot(s, i, 0, 0);
      strategy_check_orders(s, i);
      if (side > 0)
        strategy_open_long(s, i, size, entry, stop, 5.0);
      else
        strategy_open_short(s, i, size, entry, stop, 5.0);
    } else if (pos == 0) {
      if (side > 0)
        strategy_open_long(s, i, size, entry, stop, 5.0);
      else
        strategy_open_short(s, i, size, entry, stop, 5.0);
    }
    if (p->target_rule == 1 && i <= 2) strategy_close_lot(s, i, target, side * size);
  }
}

static void manage(strategy_ctx* s, ims_priv* p, int bar, int new_sum_from) {
  const chart_bar* b = s->chart->bars;
  double t = s->tick_size, close = b[bar].close, a2 = s->args[1];
  // A positive args[6] closes lot 0 after that many losing days.
  if (s->args[6] > 0 && p->losing_days >= (int)s->args[6]) strategy_close_lot(s, 0, 0, 0);
  // The trailing stop only tightens: it is raised for longs and lowered for shorts.
  if (p->stop_rule == 3) {
    for (int i = 0; i < s->max_lots; i++) {
      strategy_lot* L = &s->lots[i];
      if (!L->stop) continue;
      if (L->position > 0) {
        double np = round_up_to_tick(close - 2 * a2 * t, t);
        if (np > L->stop_price) strategy_set_stop(s, i, 'T', np);
      } else if (L->position < 0) {
        double np = round_up_to_tick(close + 2 * a2 * t, t);
        if (np < L->stop_price) strategy_set_stop(s, i, 'T', np);
      }
    }
  }
  // At the day's open, any stop that is no longer the initial 'S' one and was not set on the entry
  // bar moves the fraction args[4] toward yesterday's extreme. Example: stop 95, low 99 and
  // args[4] 0.5 give 97.
  if (p->stop_rule == 4 && (s->flags & STRATEGY_OPEN_STEP) && bar > 0) {
    for (int i = 0; i < s->max_lots; i++) {
      strategy_lot* L = &s->lots[i];
      if (!L->stop || L->stop->kind == 'S' || p->entry_bar >= bar) continue;
      if (L->position > 0 && L->stop_price < b[bar - 1].low)
        strategy_set_stop(
            s, i, 'T',
            round_down_to_tick(L->stop_price + s->args[4] * (b[bar - 1].low - L->stop_price), t));
      if (L->position < 0 && L->stop_price > b[bar - 1].high)
        strategy_set_stop(
            s, i, 'T',
            round_up_to_tick(L->stop_price - s->args[4] * (L->stop_price - b[bar - 1].high), t));
    }
  }
  // Only stops still of kind 'S' move to lot 0's fill price once the close has gained enough.
  if (p->stop_rule == 2 || p->stop_rule == 4) {
    double fill0 = s->lots[0].last_fill_price;
    for (int i = 0; i < s->max_lots; i++) {
      strategy_lot* L = &s->lots[i];
      if (!L->stop || L->stop->kind != 'S') continue;
      if (L->position > 0 && close >= L->last_fill_price + 2 * a2 * t)
        strategy_set_stop(s, i, 'E', round_up_to_tick(fill0, t));
      if (L->position < 0 && close <= L->last_fill_price - 2 * a2 * t)
        strategy_set_stop(s, i, 'E', round_down_to_tick(fill0, t));
    }
  }
  // Entry rules 2 to 5 exit every lot when their own state turns neutral; for rule 5 that means a
  // sum from -1 to 1.
  int neutral = (p->entry_rule == 2 && p->basic == 0) || (p->entry_rule == 3 && p->wave == 0) ||
                (p->entry_rule == 4 && p->trend == 0) ||
                (p->entry_rule == 5 && p->sum >= -1 && p->sum <= 1);
  if (neutral)
    for (int i = 0; i < STRATEGY_LOTS; i++)
      if (s->lots[i].position) strategy_close_lot(s, i, 0, 0);
  (void)new_sum_from;
}

int ims_run(strategy_ctx* s) {
  ims_priv* p = (ims_priv*)s->priv;
  if (is_intraday_unit(s->chart->header.time_unit)) {
    // The day's decision comes in its last seconds.
    if (s->record && s->record->quote_time >= 57591)
      s->flags |= STRATEGY_CLOSE_STEP;
    else
      s->flags &= ~STRATEGY_CLOSE_STEP;
  }
  // Cleared on every step, so only an override that daily_update sets during this step is seen.
  s->kind_override = 0;
  int bar, new_bar;
  if (!strategy_bar_step(s, &bar, &new_bar)) return 0;
  // Entry rule 6 acts at the bar's open, and every other rule at its close.
  uint32_t acting_bit = p->entry_rule == 6 ? STRATEGY_OPEN_STEP : STRATEGY_CLOSE_STEP;
  int acting = (s->flags & acting_bit) != 0;
  if (!p->ims) return 1;
  double today = at(p->ims, bar);
  double low5 = s->chart->bars[bar].low, high5 = s->chart->bars[bar].high;
  int date = seconds_to_date(s->chart->bars[bar].time);
  // The states update once per date, on the acting step, and only if today's value exists;
  // otherwise only the five-bar extremes are computed.
  if (acting && date != p->last_date && !study_is_missing(today))
    daily_update(s, p, bar, today, &low5, &high5);
  else
    for (int i = std::max(0, bar - 4); i <= bar; i++) {
      low5 = std::min<double>(low5, s->chart->bars[i].low);
      high5 = std::max<double>(high5, s->chart->bars[i].high);
    }
  // Nothing trades until three daily values are held.
  if (study_is_missing(p->v2)) return 1;
  double close = s->chart->bars[bar].close;
  int sig = 0;
  if (acting) {
    switch (p->entry_rule) {
      case 2:
        sig = p->basic;
        break;
      case 3:
        sig = p->wave;
        break;
      case 4:
        sig = p->trend;
        break;
      case 5:
      case 6:
        // Rules 5 and 6 signal when the sum crosses up to 2 or more, or down below -1; rule 7 uses
        // 1 and 0. Example: sum1 1 and sum 2 give 1.
        sig = p->sum >= 2 && p->sum1 < 2 ? 1 : p->sum < -1 && p->sum1 >= -1 ? -1 : 0;
        break;
      case 7:
        sig = p->sum >= 1 && p->sum1 < 1 ? 1 : p->sum < 0 && p->sum1 >= 0 ? -1 : 0;
        break;
      default:
        // Any other rule signals a turn of v itself: up when v rises just after v1 fell below v2.
        sig = p->v > p->v1 && p->v1 < p->v2 ? 1 : p->v < p->v1 && p->v1 > p->v2 ? -1 : 0;
        break;
    }
    char k = last_fill_kind(s);
    // Options 2 and 4 re-enter only when the run is flat after a trailing or break-even stop exit.
    int after_stop_exit = s->position == 0 && (k == 'T' || k == 'E');
    if (!sig && opt(s, 2) && after_stop_exit) {
      // For a long, v must be rising, below 100 - args[5], and the sum at 2 or more; a short
      // mirrors this with v above args[5].
      if (p->v > p->v1 && p->v < 100 - s->args[5] && p->sum >= 2) sig = 1;
      if (p->v < p->v1 && p->v > s->args[5] && p->sum < -1) sig = -1;
    }
    if (!sig && opt(s, 4) && after_stop_exit) {
      if (p->sum >= 2 && close < s->lots[0].last_fill_price) sig = 1;
      if (p->sum < -1 && close > s->lots[0].last_fill_price) sig = -1;
    }
    // Option 1 makes the sum's direction the signal on every acting step that has none.
    if (!sig && opt(s, 1)) sig = p->sum >= 2 ? 1 : p->sum < -1 ? -1 : 0;
  }
  // Counting pending orders stops a second entry before the first fills.
  if (sig > 0 && (s->flags & STRATEGY_TRADE_LONG) && s->position + s->pending < 1)
    enter(s, p, bar, 1);
  else if (sig < 0 && (s->flags & STRATEGY_TRADE_SHORT) && s->position + s->pending > -1)
    enter(s, p, bar, -1);
  else if (s->position != 0)
    manage(s, p, bar, p->sum1);
  // Lot 1 is added only on a close step, when it is flat with no entry working, the sum has just
  // reached 3 or -3, and the five-day extreme lies within 50 of the close; its stop is placed 50
  // away.
  if (p->add_rule == 1 && (s->flags & STRATEGY_CLOSE_STEP) && s->lots[1].position == 0 &&
      !s->lots[1].entry) {
    double t = s->tick_size;
    if (p->sum == 3 && p->sum1 < 3 && (s->flags & STRATEGY_TRADE_LONG) && low5 > close - 50)
      strategy_open_long(s, 1, strategy_ims_size(s), round_up_to_tick(close, t),
                         round_down_to_tick(close - 50, t), 5.0);
    if (p->sum == -3 && p->sum1 > -3 && (s->flags & STRATEGY_TRADE_SHORT) && high5 < close + 50)
      strategy_open_short(s, 1, strategy_ims_size(s), round_down_to_tick(close, t),
                          round_up_to_tick(close + 50, t), 5.0);
  }
  return 1;
}

void ims_prepare(strategy_ctx* s) {
  ims_priv* p = (ims_priv*)s->priv;
  p->entry_rule = digit(s, 3);
  p->stop_rule = digit(s, 4);
  p->target_rule = digit(s, 5);
  p->add_rule = digit(s, 6);
  p->margin = s->args[2];
  p->initial_loss = s->args[3];
  p->init_stop = s->args[0];
  p->target_step = s->args[1];
  // The missing history keeps daily_update and ims_run idle for the first two days.
  p->v = p->v1 = p->v2 = MISSING_VALUE;
}

// The size of the state that every function here reads through s->priv.
size_t ims_priv_size() {
  return sizeof(ims_priv);
}
