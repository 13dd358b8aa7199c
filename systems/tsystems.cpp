// The built-in trading systems and their table.  Each system only decides;
// orders, fills and the report are the driver's (systems/xsystems.h).
#include "platform/locks.h"
#include "data/chart.h"
#include "data/mqt_record.h"
#include "data/statmsg.h"
#include "studies/study.h"
#include "broker/orders.h"
#include "systems/xsystems.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// ---------------------------------------------------------------------------
// Shared steps.

static double value_at(const StudyDef* st, int index) {
  // Any index outside the study's output range, including the -1 and -2 that callers read at the
  // first bars, gives MISSING_VALUE instead of reading past the buffer. A study that failed to be
  // made (null) gives it too.
  if (!st || !st->outputs || index < 0 || index >= st->output_len) return MISSING_VALUE;
  return st->outputs[index];
}

static int missing(double v) {
  return study_is_missing(v);
}

// The digit at `pos` of the account name in use, or `fallback`.
static int variant_digit(const strategy_ctx* s, int pos, int fallback) {
  // With the account MACD2, position 4 holds '2' and gives 2. A shorter name, or a non-digit at
  // that position, gives the fallback.
  if ((int)strlen(s->account) > pos && s->account[pos] >= '0' && s->account[pos] <= '9')
    return s->account[pos] - '0';
  return fallback;
}

// Each value is applied only when it is positive and the context still holds 0 for it, so values
// set before start are kept. Passing 0 skips a field, as IMS and EOD1 do for the multiplier.
static void defaults(strategy_ctx* s, double tick, double slippage, int multiplier,
                     double balance) {
  if (tick > 0 && s->tick_size == 0) s->tick_size = tick;
  if (slippage > 0 && s->slippage == 0) s->slippage = slippage;
  if (multiplier > 0 && s->multiplier == 0) s->multiplier = multiplier;
  if (balance > 0 && s->beginning_balance == 0) s->beginning_balance = balance;
}

// Arguments are numbered from 1, as the table's labels Arg1..Arg8 are. An argument left or set to
// 0 takes the default.
static void default_arg(strategy_ctx* s, int n, double v) {
  if (s->args[n - 1] == 0) s->args[n - 1] = v;
}

static int entry_index(const char* name);

// Writes to the report the label of each option bit that is set, taken from the first four labels
// of the table entry named `entry_name`. A name not in the table falls back to entry 0.
static void option_labels(strategy_ctx* s, const char* entry_name) {
  int e = entry_index(entry_name);
  for (int i = 0; i < 4; i++)
    if (s->flags & (STRATEGY_OPTION1 << i))
      fprintf(s->report, "%s\n", g_trading_systems[e].labels[i]);
}

// Option n is tested on bit STRATEGY_OPTION1 << (n - 1): option 3 reads the third option bit,
// whose label is in the table's third slot.
static int option(const strategy_ctx* s, int n) {
  return (s->flags & (STRATEGY_OPTION1 << (n - 1))) != 0;
}

static const char* mode_extra(const strategy_ctx* s) {
  return (s->flags & STRATEGY_INVERT) ? "Inverted playback" : "";
}

// The run marker must share no bit with the engine's own states; otherwise deleting by the marker
// would also take studies that only carry one of those states.
static_assert((STUDY_STATE_SYSTEM_RUN &
               (STUDY_STATE_HIDDEN | STUDY_STATE_DEFAULT | STUDY_STATE_DELETED |
                STUDY_STATE_UNIQUE | STUDY_STATE_MODIFIED)) == 0,
              "a state bit of the study engine");

// Attach, init, describe and start; the account name on success.
static int start_system(chart_rec* chart, strategy_ctx* s, size_t priv, const char* name,
                        strategy_init_fn init, strategy_run_fn run, void (*describe)(strategy_ctx*),
                        int first_candle) {
  // The term hook is detach_trading_system, the same function every table entry lists.
  s->init = init;
  s->run = run;
  s->term = detach_trading_system;
  // These floors are applied before init, so init and run see at least one lot of at least one
  // contract; strategy_fill_defaults applies the same floors.
  if (s->lot_size < 1) s->lot_size = 1;
  if (s->max_lots == 0) s->max_lots = 1;
  // The studies an earlier run made go, so that runs of one system after
  // another don't pile theirs up on the chart; the ones this run makes are
  // marked for the next.  Studies the chart had of its own are reused and
  // stay unmarked.
  std::vector<const StudyDef*> before;
  {
    kv_lock guard(g_chart_lock);
    // p advances only past kept studies, so a study handed to delete_study has to leave the list
    // for *p to name its successor on the next pass.
    for (StudyDef** p = &chart->studies; *p;)
      if ((*p)->state & STUDY_STATE_SYSTEM_RUN)
        delete_study(chart, *p);
      else
        p = &(*p)->next;
    // Pointers to every study left on the chart, taken under the lock. Anything found after init
    // that is not among them was added by init.
    for (const StudyDef* st = chart->studies; st; st = st->next) before.push_back(st);
  }
  if (!strategy_attach(chart, s, priv, name)) return 0;
  // A system without an init counts as having made its studies.
  int made = s->init ? s->init(s) : 1;
  {
    kv_lock guard(g_chart_lock);
    // Marking happens before the result of init is checked, so the studies that a failed init did
    // make are still removed by the next start.
    for (StudyDef* st = chart->studies; st; st = st->next)
      if (std::find(before.begin(), before.end(), st) == before.end())
        st->state |= STUDY_STATE_SYSTEM_RUN;
  }
  // On failure the strategy is detached again before anything is written to the report.
  if (!made) {
    statmsg(__FILE__, __LINE__, "Can't create the studies of the system", s->account,
            STATMSG_ERROR);
    detach_trading_system(s);
    return 0;
  }
  // Systems passed without a description (BBAND, EOD1) still write the blank line before
  // strategy_start.
  if (describe) describe(s);
  fprintf(s->report, "\n");
  strategy_start(s, first_candle);
  return 1;
}

// Cancels lot 0's entry once it waited more than `bars` bars.
static void cancel_stale_entry(strategy_ctx* s, int new_bar, int signal_bar, int bars) {
  // Checked only on the first step of a new bar. With signal_bar 10 and bars 5, a pending entry is
  // cancelled on bar 16. The -1000 that the inits store makes an entry with no recorded signal
  // stale at once.
  if (new_bar && s->lots[0].entry && s->bar - signal_bar > bars) strategy_cancel_entry(s, 0);
}

// ---------------------------------------------------------------------------
// MACD

struct macd_priv {
  StudyDef* macd;
  StudyDef* signal;
  StudyDef* ema10;
  StudyDef* sar;
  // Bar of the last MACD signal; a pending entry's age is measured from it.
  int signal_bar;
  // 1 is a crossing of the signal line and 2 is a turn of the MACD; the value is read from digit 4
  // of the account name.
  int rule;
};

static int macd_init(strategy_ctx* s) {
  if (!strategy_add_plots(s)) return 0;
  macd_priv* p = (macd_priv*)s->priv;
  // The account MACD2 gives rule 2. Any digit other than 1 or 2 leaves both rules off, and then no
  // signal is raised.
  p->rule = variant_digit(s, 4, 2);
  p->signal_bar = -1000;
  // Arg1 is the slow period and Arg2 the fast one, matching the table labels; the defaults are 26,
  // 12 and 9.
  int fast = (int)s->args[1], slow = (int)s->args[0], sig = (int)s->args[2];
  p->macd = find_or_create_study(s->chart, STUDY_MACD, fast, (double)slow, 4);
  p->signal = find_or_create_study(s->chart, STUDY_MACD_SIGNAL, fast, (double)slow, 4, (double)sig);
  p->ema10 = find_or_create_study(s->chart, STUDY_EMA, 10, 4, 1.0);
  // The parabolic stop of the shipped library is drawn when it is there;
  // the rules never read it.
  p->sar =
      find_or_create_study(s->chart, STUDY_LIBRARY, "ferlume1", 10, 0, 0, -1, 0.02, 0.02, 0.2, 0.0);
  // The EMA and the library study are optional; only the MACD line and its signal line must exist.
  return p->macd && p->signal;
}

static void macd_describe(strategy_ctx* s) {
  macd_priv* p = (macd_priv*)s->priv;
  if (p->rule == 1) fprintf(s->report, "Entry: When MACD crosses signal line\n");
  if (p->rule == 2) fprintf(s->report, "Entry: When MACD changes direction\n");
  fprintf(s->report, "MACD(%d,%d,%d)  Hysteresis = %0.2f\n", (int)s->args[1], (int)s->args[0],
          (int)s->args[2], s->args[3]);
}

static int macd_run(strategy_ctx* s) {
  int bar, new_bar;
  if (!strategy_bar_step(s, &bar, &new_bar)) return 0;
  macd_priv* p = (macd_priv*)s->priv;
  const chart_bar* b = &s->chart->bars[bar];
  double h = s->args[3], t = s->tick_size;
  int sig = 0;
  if ((s->flags & STRATEGY_CLOSE_STEP) && (s->flags & STRATEGY_TRADE_LONG)) {
    // At the first bars, indexes -1 and -2 read as missing through value_at, and the bar guards
    // below keep those values from being used.
    double m = value_at(p->macd, bar), m1 = value_at(p->macd, bar - 1);
    double m2 = value_at(p->macd, bar - 2);
    double g = value_at(p->signal, bar), g1 = value_at(p->signal, bar - 1);
    // A rule acts only once the bars it reads exist.
    if (p->rule == 1 && bar >= 1 && !missing(m) && !missing(m1) && !missing(g) && !missing(g1)) {
      // Rule 1 example with hysteresis 0.5: m1 -0.2 under g1 0.1, then m 1.0 over g 0.3 + 0.5,
      // gives a buy. A cross by less than the hysteresis is ignored.
      if (m1 < g1 && m > g + h) sig = 1;
      if (m1 > g1 && m < g - h) sig = -1;
    } else if (p->rule == 2 && bar >= 2 && !missing(m) && !missing(m1) && !missing(m2)) {
      // Rule 2 needs the MACD to have been falling (m1 < m2) and then to rise by more than the
      // hysteresis: m2 2, m1 1, m 1.6 with h 0.5 gives a buy.
      if (m1 < m2 && m > m1 + h) sig = 1;
      if (m1 > m2 && m < m1 - h) sig = -1;
    }
    // Only a bar with a signal moves signal_bar, and the stale-entry check below measures from it.
    if (sig) p->signal_bar = bar;
  }
  cancel_stale_entry(s, new_bar, p->signal_bar, 5);
  double close = b->close;
  // position + pending below 1 means the account is neither long nor waiting on a long entry. A
  // short is reversed in place. A flat account gets a long entry 4 ticks over the close, with its
  // stop 2% under that entry (close 100, tick 0.25: entry 101, stop 98.98 rounded down to a tick).
  if (s->position + s->pending < 1 && sig == 1) {
    if (s->position < 0) {
      strategy_reverse(s, 0, round_up_to_tick(close * 0.02, t));
    } else {
      double entry = close + 4 * t;
      strategy_open_long(s, 0, s->lot_size, entry, round_down_to_tick(entry * 0.98, t), t);
    }
  }
  // Mirror for shorts, taken only when not already short or waiting on a short. A flat account
  // opens 4 ticks under the close with its stop 2% over the entry; a long is reversed.
  if ((s->flags & STRATEGY_TRADE_SHORT) && s->position + s->pending >= 0 && sig == -1) {
    if (s->position == 0) {
      double entry = close - 4 * t;
      strategy_open_short(s, 0, s->lot_size, entry, round_up_to_tick(entry * 1.02, t), t);
    } else {
      strategy_reverse(s, 0, round_up_to_tick(close * 0.02, t));
    }
  }
  return 1;
}

static void macd_defaults(strategy_ctx* s) {
  // Slow 26, fast 12 and signal 9 go in Arg1..Arg3. The hysteresis, Arg4, has no default and stays
  // 0.
  default_arg(s, 1, 26);
  default_arg(s, 2, 12);
  default_arg(s, 3, 9);
}

static int macd_start(chart_rec* chart, strategy_ctx* s) {
  macd_defaults(s);
  return start_system(chart, s, sizeof(macd_priv), "MACD2", macd_init, macd_run, macd_describe, 0);
}

// ---------------------------------------------------------------------------
// DeltaN: closes or reverses against the sign of a difference series.

struct deltan_priv {
  int unused[4];
};

// Every lot the close has gone against (a short above `above`, a long
// below `below`) is closed (option 1) or reversed 2% beyond the close
// (option 2).
static void exit_lots_past(strategy_ctx* s, double close, double above, double below) {
  // Only the first max_lots lots are looked at. With neither option 1 nor option 2 set, lots past
  // the levels are left alone; when both are set, option 1 wins.
  for (int i = 0; i < s->max_lots; i++) {
    int pos = s->lots[i].position;
    if (!((pos < 0 && close > above) || (pos > 0 && close < below))) continue;
    if (option(s, 1))
      strategy_close_lot(s, i, 0, 0);
    else if (option(s, 2))
      strategy_reverse(s, i, pos < 0 ? 0.98 * close : 1.02 * close);
  }
}

static int deltan_init(strategy_ctx* s) {
  return strategy_add_plots(s);
}

static void maf_describe(strategy_ctx* s);

static int deltan_run(strategy_ctx* s) {
  int bar, new_bar;
  if (!strategy_bar_step(s, &bar, &new_bar)) return 0;
  // From bar 2 on, any pending lot-0 entry is cancelled at once, so DeltaN keeps no entry orders.
  if (bar >= 2 && s->lots[0].entry) strategy_cancel_entry(s, 0);
  if (s->position == 0) return 1;
  double close = s->chart->bars[bar].close;
  // With 0 as both levels, a short is exited once the close is above 0 and a long once it is below
  // 0, so the sign of the charted series decides.
  exit_lots_past(s, close, 0, 0);
  return 1;
}

static void deltan_defaults(strategy_ctx* s) {
  // Tick and slippage 1, multiplier 1 and balance 10000, each only where still 0. There are no
  // argument defaults, so Arg1 (First Candle) stays 0 unless typed.
  defaults(s, 1.0, 1.0, 1, 10000);
}

static int deltan_start(chart_rec* chart, strategy_ctx* s) {
  deltan_defaults(s);
  return start_system(chart, s, sizeof(deltan_priv), "MAF", deltan_init, deltan_run, maf_describe,
                      (int)s->args[0]);
}

// ---------------------------------------------------------------------------
// MAF: on the close, with the side of a moving average.

struct maf_priv {
  // Period Arg1: the close against this average is the basic signal.
  StudyDef* ma1;
  // Period Arg3: with option 4 it gives the pullback entry price and the average that ma1 is
  // compared with.
  StudyDef* ma3;
  // Period Arg4: made for the chart, and the rules never read it.
  StudyDef* ma4;
  // Bar of the last entry signal, used for the Arg5 entry window.
  int signal_bar;
};

static int maf_init(strategy_ctx* s) {
  if (!strategy_add_plots(s)) return 0;
  maf_priv* p = (maf_priv*)s->priv;
  // Option 3 switches the price the averages use from input 4 to input 8, which the report calls
  // the VWAP close.
  int price = option(s, 3) ? 8 : 4;
  p->ma1 = find_or_create_study(s->chart, STUDY_SMA, (int)s->args[0], price, 1.0);
  p->ma3 = find_or_create_study(s->chart, STUDY_SMA, (int)s->args[2], price, 1.0);
  p->ma4 = find_or_create_study(s->chart, STUDY_SMA, (int)s->args[3], price, 1.0);
  p->signal_bar = -1000;
  // All three averages must exist, ma4 included, although only ma1 and ma3 drive trades.
  return p->ma1 && p->ma3 && p->ma4;
}

static void maf_describe(strategy_ctx* s) {
  fprintf(s->report, "Mode:%d  %s\n", s->mode, mode_extra(s));
  fprintf(s->report, "Entry: On close in direction of which side of MA %d we are on\n",
          (int)s->args[0]);
  if (option(s, 1))
    fprintf(s->report, "Stop on %d period extreme against our position\n", (int)s->args[1]);
  if (option(s, 2))
    fprintf(s->report, "SAR on %d period extreme against our position\n", (int)s->args[1]);
  if (option(s, 3)) fprintf(s->report, "Use VWAP close for MA and trade determination\n");
  option_labels(s, "MAF");
}

static int maf_run(strategy_ctx* s) {
  int bar, new_bar;
  if (!strategy_bar_step(s, &bar, &new_bar)) return 0;
  maf_priv* p = (maf_priv*)s->priv;
  const chart_bar* bars = s->chart->bars;
  double t = s->tick_size, close = bars[bar].close;
  int window = (int)s->args[1];
  // The extremes of the Arg2 bars before this one (only bars that exist):
  // a window that held this bar too could never be broken by its close.
  double lowest = bars[bar].low, highest = bars[bar].high;
  if (bar > 0) {
    lowest = bars[bar - 1].low;
    highest = bars[bar - 1].high;
  }
  // Example: bar 10 with a window of 2 scans bars 8 and 9. At bar 0 the window is empty and the
  // bar's own range stands. A window longer than the chart starts at bar 0.
  for (int i = std::max(0, bar - window); i < bar; i++) {
    lowest = std::min<double>(lowest, bars[i].low);
    highest = std::max<double>(highest, bars[i].high);
  }
  // The Arg5 window (default 3) bounds how many bars an unfilled entry waits.
  cancel_stale_entry(s, new_bar, p->signal_bar, (int)s->args[4]);
  int sig = 0;
  double a1 = value_at(p->ma1, bar), a3 = value_at(p->ma3, bar);
  // Signals come only on the close step and only when ma1 has a value. Otherwise sig stays 0, and
  // only the break exits below can act.
  if ((s->flags & STRATEGY_CLOSE_STEP) && !missing(a1)) {
    if (option(s, 4)) {
      // With option 4 the signal is the order of ma1 and ma3; equal averages give no signal.
      if (!missing(a3)) sig = a1 > a3 ? 1 : a1 < a3 ? -1 : 0;
    } else {
      // Without option 4, a close on or above ma1 is a buy and any close below it is a sell, so
      // every close step with ma1 present gives a signal.
      sig = close >= a1 ? 1 : -1;
    }
  }
  int size = s->lot_size;
  // position + pending < 1 means the account is not already long and is not waiting on a long
  // entry.
  if (sig == 1 && (s->flags & STRATEGY_TRADE_LONG) && s->position + s->pending < 1) {
    p->signal_bar = bar;
    // Option 4 buys at ma3 rounded down, a pullback; otherwise the entry is the close rounded up.
    // The stop is 2% under the entry.
    double entry = option(s, 4) ? round_down_to_tick(a3, t) : round_up_to_tick(close, t);
    double stop = round_down_to_tick(entry * 0.98, t);
    // Each lot is handled by its own position. A short of exactly the lot size is reversed. A
    // short of another size is closed, its orders checked, and a fresh long placed. A flat lot
    // gets the long. A lot already long is left alone.
    for (int i = 0; i < s->max_lots; i++) {
      int pos = s->lots[i].position;
      if (pos == -size) {
        strategy_reverse(s, i, close - stop);
      } else if (pos < 0) {
        strategy_close_lot(s, i, 0, 0);
        strategy_check_orders(s, i);
        strategy_open_long(s, i, size, entry, stop, 5.0);
      } else if (pos == 0) {
        strategy_open_long(s, i, size, entry, stop, 5.0);
      }
    }
  } else if (sig == -1 && (s->flags & STRATEGY_TRADE_SHORT) && s->position + s->pending > -1) {
    p->signal_bar = bar;
    // Mirror for shorts: the entry is ma3 rounded up or the close rounded down, and the stop is 2%
    // above the entry.
    double entry = option(s, 4) ? round_up_to_tick(a3, t) : round_down_to_tick(close, t);
    double stop = round_up_to_tick(entry * 1.02, t);
    for (int i = 0; i < s->max_lots; i++) {
      int pos = s->lots[i].position;
      if (pos == size) {
        strategy_reverse(s, i, stop - close);
      } else if (pos > 0) {
        strategy_close_lot(s, i, 0, 0);
        strategy_check_orders(s, i);
        strategy_open_short(s, i, size, entry, stop, 5.0);
      } else if (pos == 0) {
        strategy_open_short(s, i, size, entry, stop, 5.0);
      }
    }
  } else if (s->position != 0) {
    // When no signal was acted on, open lots are exited once the close breaks the window extreme
    // against them: a short above highest, a long below lowest.
    exit_lots_past(s, close, highest, lowest);
  }
  return 1;
}

static void maf_defaults(strategy_ctx* s) {
  // Multiplier 5. Arg1..Arg5 default to MA period 5, break window 2, mid MA 10, slow MA 20 and
  // entry window 3.
  defaults(s, 1.0, 1.0, 5, 10000);
  default_arg(s, 1, 5);
  default_arg(s, 2, 2);
  default_arg(s, 3, 10);
  default_arg(s, 4, 20);
  default_arg(s, 5, 3);
}

static int maf_start(chart_rec* chart, strategy_ctx* s) {
  maf_defaults(s);
  return start_system(chart, s, sizeof(maf_priv), "MAF", maf_init, maf_run, maf_describe,
                      (int)s->args[0]);
}

// ---------------------------------------------------------------------------
// BBAND: a pullback after bars beyond the Bollinger band.

struct bband_priv {
  StudyDef* ema10;
  StudyDef* dev20;
  StudyDef* upper20;
  StudyDef* lower20;
  // Each setup is set when its pattern is seen while flat and is cleared only by the entry it
  // leads to, so a setup may wait many bars for its pullback.
  int long_setup, short_setup;
  // Bar of the last entry, used for the 5-bar cancel.
  int signal_bar;
};

static int bband_init(strategy_ctx* s) {
  if (!strategy_add_plots(s)) return 0;
  bband_priv* p = (bband_priv*)s->priv;
  chart_rec* c = s->chart;
  p->signal_bar = -1000;
  p->ema10 = find_or_create_study(c, STUDY_EMA, 10, 4, 1.0);
  // These studies are created for the chart; bband_run reads only ema10, dev20 and the 20-bar
  // bands.
  find_or_create_study(c, STUDY_SMA, 50, 8, 1.0);
  find_or_create_study(c, STUDY_SMA, 20, 8, 1.0);
  find_or_create_study(c, STUDY_SMA, 200, 4, 1.0);
  p->dev20 = find_or_create_study(c, STUDY_STDDEV, 20, 8, 1.0);
  p->upper20 = find_or_create_study(c, STUDY_BB_UPPER, 20, 8, 2.0);
  p->lower20 = find_or_create_study(c, STUDY_BB_LOWER, 20, 8, -2.0);
  find_or_create_study(c, STUDY_BB_PERCENT, 20, 8, 2.0, 1);
  find_or_create_study(c, STUDY_BB_UPPER, 50, 8, 2.1);
  find_or_create_study(c, STUDY_BB_LOWER, 50, 8, -2.1);
  find_or_create_study(c, STUDY_BB_PERCENT, 50, 8, 2.1, 1);
  return p->ema10 && p->dev20 && p->upper20 && p->lower20;
}

static int bband_run(strategy_ctx* s) {
  int bar, new_bar;
  if (!strategy_bar_step(s, &bar, &new_bar)) return 0;
  bband_priv* p = (bband_priv*)s->priv;
  const chart_bar* b = s->chart->bars;
  double t = s->tick_size, close = b[bar].close;
  // The setups read three bars back: only once those bars exist.
  if (new_bar && s->position == 0 && bar >= 3) {
    // Long setup: the high of each of the last three bars was above that bar's upper band. One
    // missing band value, or one high at or under its band, spoils it.
    int above = 1;
    for (int k = 1; k <= 3; k++) {
      double u = value_at(p->upper20, bar - k);
      if (missing(u) || !(b[bar - k].high > u)) above = 0;
    }
    if (above) p->long_setup = 1;
    double l1 = value_at(p->lower20, bar - 1), l2 = value_at(p->lower20, bar - 2),
           l3 = value_at(p->lower20, bar - 3);
    // Short setup: the last bar's low is under its lower band after two bars whose lows stayed
    // above theirs, so it is the first bar to break below.
    if (!missing(l1) && !missing(l2) && !missing(l3) && b[bar - 1].low < l1 &&
        b[bar - 2].low > l2 && b[bar - 3].low > l3)
      p->short_setup = 1;
  }
  double ema = value_at(p->ema10, bar), dev = value_at(p->dev20, bar);
  // Without this bar's average and deviation nothing is done, stop handling included.
  if (missing(ema) || missing(dev)) return 1;
  // A long setup fires on a close at or under the EMA, and a short setup on a close at or over it.
  int long_signal = p->long_setup && !(close > ema);
  int short_signal = p->short_setup && close >= ema;
  if (s->flags & STRATEGY_TRADE_LONG) {
    cancel_stale_entry(s, new_bar, p->signal_bar, 5);
    // Entries need a flat account with nothing pending. Each of the max_lots lots gets a long at
    // the close, with its stop Arg1 deviations under it (close 100, dev 2, Arg1 2: stop 96 rounded
    // down to a tick).
    if (s->position == 0 && s->pending == 0 && long_signal) {
      p->long_setup = 0;
      p->signal_bar = bar;
      for (int i = 0; i < s->max_lots; i++)
        strategy_open_long(s, i, s->lot_size, close,
                           round_down_to_tick(close - s->args[0] * dev, t), 4 * t);
    } else {
      for (int i = 0; i < s->max_lots; i++) {
        strategy_lot* L = &s->lots[i];
        // Breakeven: a long lot whose stop is still under its fill moves the stop to the fill
        // ('E') once the close is Arg2 deviations above the fill (fill 100, dev 2, Arg2 1.5: a
        // close of 103 or more).
        if (L->position > 0 && L->stop && L->last_fill_price > L->stop_price &&
            close >= L->last_fill_price + s->args[1] * dev)
          strategy_set_stop(s, i, 'E', L->last_fill_price);
      }
      strategy_lot* L = &s->lots[0];
      double trail = round_down_to_tick(close - 2 * dev, t);
      // Lot 0 trails two deviations under the close. This happens only after its stop is no longer
      // of kind 'S', and the stop only moves up.
      if (L->position > 0 && L->stop && L->stop->kind != 'S' && trail > L->stop_price)
        strategy_set_stop(s, 0, 'T', trail);
    }
  }
  if (s->flags & STRATEGY_TRADE_SHORT) {
    // When longs trade too, the long block has already checked this bar for a stale entry, so
    // new_bar is passed as 0 and the check is not run twice.
    cancel_stale_entry(s, new_bar && !(s->flags & STRATEGY_TRADE_LONG), p->signal_bar, 5);
    if (s->position == 0 && s->pending == 0 && short_signal) {
      p->short_setup = 0;
      p->signal_bar = bar;
      for (int i = 0; i < s->max_lots; i++)
        strategy_open_short(s, i, s->lot_size, close, round_up_to_tick(close + s->args[0] * dev, t),
                            4 * t);
    } else {
      for (int i = 0; i < s->max_lots; i++) {
        strategy_lot* L = &s->lots[i];
        // Mirror of the breakeven move, for short lots.
        if (L->position < 0 && L->stop && L->last_fill_price < L->stop_price &&
            close <= L->last_fill_price - s->args[1] * dev)
          strategy_set_stop(s, i, 'E', L->last_fill_price);
      }
      strategy_lot* L = &s->lots[0];
      // The short trail sits Arg1 deviations above the close and only moves down.
      double trail = round_up_to_tick(close + s->args[0] * dev, t);
      if (L->position < 0 && L->stop && L->stop->kind != 'S' && trail < L->stop_price)
        strategy_set_stop(s, 0, 'T', trail);
    }
  }
  return 1;
}

static void bband_defaults(strategy_ctx* s) {
  // The stop defaults to 2 deviations, and the breakeven move comes after 1.5.
  default_arg(s, 1, 2.0);
  default_arg(s, 2, 1.5);
}

static int bband_start(chart_rec* chart, strategy_ctx* s) {
  bband_defaults(s);
  return start_system(chart, s, sizeof(bband_priv), "BBand", bband_init, bband_run, nullptr, 50);
}

// ---------------------------------------------------------------------------
// IMS (systems/imssystem.cpp).

int ims_init(strategy_ctx* s);
int ims_run(strategy_ctx* s);
void ims_describe(strategy_ctx* s);
size_t ims_priv_size();

static void ims_defaults(strategy_ctx* s) {
  // The multiplier is passed as 0 so that defaults skips it; it is then raised to 1 if still below
  // 1.
  defaults(s, 0.01, 0.01, 0, 10000);
  default_arg(s, 1, 0.02);
  default_arg(s, 2, 25);
  default_arg(s, 5, 1.0);
  default_arg(s, 6, 20.0);
  if (s->multiplier < 1) s->multiplier = 1;
}

static int ims_start(chart_rec* chart, strategy_ctx* s) {
  ims_defaults(s);
  // Arg4, labelled Initial Loss, is taken off the beginning balance. This runs after the defaults,
  // so a balance of 0 first becomes 10000 (Arg4 500 then leaves 9500).
  s->beginning_balance -= s->args[3];
  return start_system(chart, s, ims_priv_size(), "IMS111", ims_init, ims_run, ims_describe, 5);
}

// ---------------------------------------------------------------------------
// VTS (systems/vtssystem.cpp).

int vts_init(strategy_ctx* s);
int vts_run(strategy_ctx* s);
void vts_describe(strategy_ctx* s);
size_t vts_priv_size();

static void vts_defaults(strategy_ctx* s) {
  defaults(s, 0.25, 0.25, 50, 10000);
  // Arg1..Arg6 default to 2 stop deviations, a lot-2 stop distance of 25, low and high volatility
  // bounds of 1 and 2, and fast and slow TMVP EMAs of 3 and 5.
  const double args[6] = {2.0, 25.0, 1.0, 2.0, 3.0, 5.0};
  for (int i = 0; i < 6; i++) default_arg(s, i + 1, args[i]);
  if (s->multiplier < 1) s->multiplier = 1;
}

static int vts_start(chart_rec* chart, strategy_ctx* s) {
  vts_defaults(s);
  return start_system(chart, s, vts_priv_size(), "VTS110", vts_init, vts_run, vts_describe, 30);
}

// ---------------------------------------------------------------------------
// EOD1: entries beyond the previous bar's 15-bar bands, exits by lot.

struct eod1_priv {
  StudyDef* upper;
  StudyDef* lower;
  StudyDef* ema10;
  StudyDef* sar;
  // Countdowns started by a large move; only rise gates entries (shorts).
  int rise, fall;
  int signal_bar;
  // Bar of the last cancel, so the open and close steps of one bar cancel at most once.
  int last_cancel_bar;
};

static int eod1_init(strategy_ctx* s) {
  if (!strategy_add_plots(s)) return 0;
  eod1_priv* p = (eod1_priv*)s->priv;
  chart_rec* c = s->chart;
  p->signal_bar = -1000;
  // Adds a data-file study to the chart; its result is neither kept nor required.
  find_or_create_study(c, STUDY_DATA_FILE, "Import\\IMS.csv", "%IMS", 0);
  p->upper = find_or_create_study(c, STUDY_BB_UPPER, 15, 2, 1.5);
  p->lower = find_or_create_study(c, STUDY_BB_LOWER, 15, 3, -1.5);
  p->ema10 = find_or_create_study(c, STUDY_EMA, 10, 4, 1.0);
  find_or_create_study(c, STUDY_SMA, 20, 4, 1.0);
  find_or_create_study(c, STUDY_SMA, 50, 4, 1.0);
  find_or_create_study(c, STUDY_SMA, 200, 4, 1.0);
  // The parabolic stop of the shipped library; missing without it.
  p->sar = find_or_create_study(c, STUDY_LIBRARY, "ferlume1", 10, 0, 0, -1, 0.02, 0.02, 0.2, 0.0);
  // Only the two bands and ema10 must exist; the SMAs, the SAR and the data file are optional.
  return p->upper && p->lower && p->ema10;
}

// Lot sizes of an entry of `size` contracts over the run's lots.
static void eod1_open(strategy_ctx* s, int side, double entry, double stop) {
  int size = position_size_at_price(s, entry);
  int sizes[3] = {size, 0, 0};
  // Two lots split the size in halves; three or more split it into a half and two quarters.
  // Integer division drops the remainder, so size 10 gives 5, 5 or 5, 2, 2, and size 1 over two
  // lots opens nothing.
  if (s->max_lots == 2) sizes[0] = sizes[1] = size / 2;
  if (s->max_lots > 2) {
    sizes[0] = size / 2;
    sizes[1] = sizes[2] = size / 4;
  }
  // Only the first three lots are used. signal_bar is set after the loop even when no lot was
  // opened.
  for (int i = 0; i < 3 && i < s->max_lots; i++) {
    // Lots that already hold a position, and lots whose share came to 0, are skipped.
    if (s->lots[i].position || sizes[i] <= 0) continue;
    if (side > 0)
      strategy_open_long(s, i, sizes[i], entry, stop, 0.01);
    else
      strategy_open_short(s, i, sizes[i], entry, stop, 0.01);
  }
  ((eod1_priv*)s->priv)->signal_bar = s->bar;
}

static int eod1_run(strategy_ctx* s) {
  // Only the open and close steps are handled; any other step returns 0 before the bar is stepped.
  if (!(s->flags & (STRATEGY_OPEN_STEP | STRATEGY_CLOSE_STEP))) return 0;
  int bar, new_bar;
  if (!strategy_bar_step(s, &bar, &new_bar)) return 0;
  eod1_priv* p = (eod1_priv*)s->priv;
  const chart_bar* b = s->chart->bars;
  // Bar 0 has no previous bar to read the bands from.
  if (bar < 1) return 1;
  double t = s->tick_size, close = b[bar].close, open = b[bar].open;
  double up1 = value_at(p->upper, bar - 1), lo1 = value_at(p->lower, bar - 1);
  if (missing(up1) || missing(lo1)) return 1;
  int closing = (s->flags & STRATEGY_CLOSE_STEP) != 0;
  // The bands are those of the previous bar. A move from the previous open to this close larger
  // than 0.9 of their width starts a 3-step count (bands 95..105 give a threshold of 9, so a close
  // 10 above the previous open qualifies).
  double move = close - b[bar - 1].open, threshold = 0.9 * (up1 - lo1);
  if (move > threshold) p->rise = 3;
  if (move < 0 && -move > threshold) p->fall = 3;
  if (closing) {
    // A count of 0 or more drops by one (0 becomes -1 for one close step);
    // a negative count returns to 0.
    p->rise = p->rise >= 0 ? p->rise - 1 : 0;
    p->fall = p->fall >= 0 ? p->fall - 1 : 0;
  }
  double sar = value_at(p->sar, bar), ema = value_at(p->ema10, bar);
  strategy_lot* L = s->lots;
  // flat is taken before any entry below, and taken again for shorts because the long block may
  // have placed an entry.
  int flat = s->position == 0 && s->pending == 0;
  if (s->flags & STRATEGY_TRADE_LONG) {
    if (p->last_cancel_bar != bar && L[0].entry && bar - p->signal_bar > 5) {
      p->last_cancel_bar = bar;
      strategy_cancel_entry(s, 0);
    }
    // A long is entered while flat when the previous close or this open is under the previous
    // lower band. It is placed at the open with a stop 2% under it, on the open step as well as
    // the close step.
    if (flat && (b[bar - 1].close < lo1 || open < lo1)) {
      eod1_open(s, 1, open, round_down_to_tick(open * 0.98, t));
    } else if (L[0].position > 0) {
      // Lot 0 exits on a close step once the close is above its fill, or 20 bars after the signal.
      // The other lots' stops then go to the close mirrored around lot 0's fill (fill 100, close
      // 103: stop 97).
      if (closing && (close > L[0].last_fill_price || bar - p->signal_bar >= 20)) {
        double fill0 = L[0].last_fill_price;
        strategy_close_lot(s, 0, close, 0);
        for (int i = 1; i <= 2; i++)
          if (L[i].position) strategy_set_stop(s, i, 'E', 2 * fill0 - close);
      }
    } else if (L[1].position > 0) {
      // Once lot 0 is out, lot 1 exits on a close over the EMA. Lot 2's trailing stop then goes to
      // the SAR when the SAR is under the close, and otherwise to lot 2's fill.
      if (!missing(ema) && close > ema) {
        strategy_close_lot(s, 1, close, 0);
        if (L[2].position > 0)
          strategy_set_stop(s, 2, 'T', !missing(sar) && sar < close ? sar : L[2].last_fill_price);
      }
    } else if (L[2].position > 0 && !missing(sar) && sar < close) {
      // With only lot 2 left, its stop follows the SAR on each step while the SAR is under the
      // close.
      strategy_set_stop(s, 2, 'T', sar);
    }
  }
  if (s->flags & STRATEGY_TRADE_SHORT) {
    flat = s->position == 0 && s->pending == 0;
    // A short needs rise at 0, and the previous close or this open over the previous upper band.
    // It is placed at this close with a stop 2% over it, and rise is set to 10, which holds off
    // the next short for that many close steps.
    if (flat && p->rise == 0 && (b[bar - 1].close > up1 || open > up1)) {
      eod1_open(s, -1, close, round_up_to_tick(close * 1.02, t));
      p->rise = 10;
    } else if (L[0].position < 0) {
      // Mirror of the lot exits, for shorts.
      if (closing && (close < L[0].last_fill_price || bar - p->signal_bar >= 20)) {
        double fill0 = L[0].last_fill_price;
        strategy_close_lot(s, 0, close, 0);
        for (int i = 1; i <= 2; i++)
          if (L[i].position) strategy_set_stop(s, i, 'E', 2 * fill0 - close);
      }
    } else if (L[1].position < 0) {
      if (!missing(ema) && close < ema) {
        strategy_close_lot(s, 1, close, 0);
        if (L[2].position < 0)
          strategy_set_stop(s, 2, 'T', !missing(sar) && sar > close ? sar : L[2].last_fill_price);
      }
    } else if (L[2].position < 0 && !missing(sar) && sar > close) {
      strategy_set_stop(s, 2, 'T', sar);
    }
  }
  return 1;
}

static void eod1_defaults(strategy_ctx* s) {
  defaults(s, 0.01, 0.01, 0, 10000);
  // Arg1 and Arg2 default to 8 and 20 ticks. They are computed after the tick default is filled
  // in, so a tick of 0.01 gives 0.08 and 0.2.
  default_arg(s, 1, 8 * s->tick_size);
  default_arg(s, 2, 20 * s->tick_size);
  if (s->multiplier < 1) s->multiplier = 1;
}

static int eod1_start(chart_rec* chart, strategy_ctx* s) {
  eod1_defaults(s);
  return start_system(chart, s, sizeof(eod1_priv), "EOD1", eod1_init, eod1_run, nullptr, 200);
}

// ---------------------------------------------------------------------------
// The table.

#define ARGS "Arg1", "Arg2", "Arg3", "Arg4", "Arg5", "Arg6", "Arg7", "Arg8"

const char* const g_strategy_mode_names[6] = {"Backtest",       "Playback1", "Playback2",
                                              "Playback Ticks", "Simulate",  "LIVE"};

// Each entry holds the name, the start, init, run and term functions, and twelve labels: four
// options, then Arg1..Arg8. The final all-null entry ends the table, and each search stops at it.
const trading_system g_trading_systems[] = {
    {"IMS",
     ims_start,
     ims_init,
     ims_run,
     detach_trading_system,
     {"Reenter after Stop", "Reenter inside threshold", "Use Cushion", "Advantageous reentry",
      "Initial Stop", "Target Step", "Margin", "Initial Loss", "Stop Adjust", "Threshold",
      "Losing Days", "Arg8"}},
    {"DeltaN",
     deltan_start,
     deltan_init,
     deltan_run,
     detach_trading_system,
     {"Opt1", "Opt2", "Opt3", "Opt4", "First Candle", "Arg2", "Arg3", "Arg4", "Arg5", "Arg6",
      "Arg7", "Arg8"}},
    {"MAF",
     maf_start,
     maf_init,
     maf_run,
     detach_trading_system,
     {"Stop on break", "SAR on break", "Use VWAP", "Enter on Pullback", "MA Period", "Break Period",
      "Mid MA Period", "Slow MA Period", "Entry Window", "Arg6", "Arg7", "Arg8"}},
    {"BBAND",
     bband_start,
     bband_init,
     bband_run,
     detach_trading_system,
     {"Opt1", "Opt2", "Opt3", "Opt4", "Stop Std Devs", "Breakeven Std Devs", "Arg3", "Arg4", "Arg5",
      "Arg6", "Arg7", "Arg8"}},
    {"EOD1",
     eod1_start,
     eod1_init,
     eod1_run,
     detach_trading_system,
     {"Opt1", "Opt2", "Opt3", "Opt4", ARGS}},
    {"MACD",
     macd_start,
     macd_init,
     macd_run,
     detach_trading_system,
     {"Opt1", "Opt2", "Opt3", "Opt4", "Slow Period", "Fast Period", "Signal Period", "Hysteresis",
      "Arg5", "Arg6", "Arg7", "Arg8"}},
    {"VTS",
     vts_start,
     vts_init,
     vts_run,
     detach_trading_system,
     {"Opt1", "Opt2", "Opt3", "Opt4", "Stop Std Devs", "Lot 2 Stop", "Low Volatility",
      "High Volatility", "Fast EMA", "Slow EMA", "Arg7", "Arg8"}},
    {nullptr, nullptr, nullptr, nullptr, nullptr, {}},
};

// Linear search up to the null sentinel. A name that is not found gives entry 0, IMS.
static int entry_index(const char* name) {
  for (int i = 0; g_trading_systems[i].name; i++)
    if (strcmp(g_trading_systems[i].name, name) == 0) return i;
  return 0;
}

namespace {
// What each system's start fills in for a value left 0, and the account
// it trades in when none is typed.
struct system_defaults {
  const char* name;
  void (*fill)(strategy_ctx*);
  // Used by strategy_account_name when no name is typed.
  const char* account;
  const char* sizing;  // how entries are sized when not by the lot size
};
// The names match the table's entries. Each fill is the defaults step that system's start runs, so
// the values filled in here are the ones the run will use.
const system_defaults kSystemDefaults[] = {
    {"IMS", ims_defaults, "IMS111",
     "With a Margin, entries are sized from the account's money: "
     "(balance + net profit - margin) / margin + 1 contracts"},
    {"DeltaN", deltan_defaults, "MAF", "DeltaN opens no position of its own"},
    {"MAF", maf_defaults, "MAF", nullptr},
    {"BBAND", bband_defaults, "BBand", nullptr},
    {"EOD1", eod1_defaults, "EOD1",
     "EOD1 sizes entries from the account's money: "
     "(balance + net profit) / (price x multiplier) contracts, split over the lots"},
    {"MACD", macd_defaults, "MACD2", nullptr},
    {"VTS", vts_defaults, "VTS110",
     "VTS buys 1 contract per long entry and sells the lot size per short entry"},
};
// A null system matches nothing; the first entry with that name wins.
const system_defaults* defaults_of(const char* system) {
  for (const system_defaults& d : kSystemDefaults)
    if (system && strcmp(d.name, system) == 0) return &d;
  return nullptr;
}
}  // namespace

// For an unknown system, s is left untouched. Otherwise the system's defaults are applied, then
// the same lot floors that start_system applies, then the contract defaults from the record.
void strategy_fill_defaults(const char* system, strategy_ctx* s, const mqt* record) {
  const system_defaults* d = defaults_of(system);
  if (!d) return;
  d->fill(s);
  if (s->lot_size < 1) s->lot_size = 1;
  if (s->max_lots == 0) s->max_lots = 1;
  strategy_contract_defaults(s, record);
}

// Returns nullptr for an unknown system and for systems that have no sizing note.
const char* strategy_sizing_note(const char* system) {
  const system_defaults* d = defaults_of(system);
  return d ? d->sizing : nullptr;
}

// A typed name is copied up to size. Without one, the default account is cut to 10 characters, and
// an unknown system gives an empty name. snprintf always terminates out when size is above 0.
void strategy_account_name(const char* system, const char* typed, char* out, size_t size) {
  const system_defaults* d = defaults_of(system);
  if (typed && typed[0])
    snprintf(out, size, "%s", typed);
  else
    snprintf(out, size, "%.10s", d ? d->account : "");
}
