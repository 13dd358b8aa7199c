// Live chart updates from stored quotes: the bars of the symbol's linked
// intraday and daily charts follow each quote (the newest bar updated,
// new bars appended, gaps back-filled with flat bars, old bars pruned),
// and every record keeps its last 30 one-minute bars and writes them to
// the symbol's ".1min" price file.
//
// All run on the thread that stores the quote, under g_chart_lock (taken
// here as well; the lock is re-entrant).  Windows are told with
// WM_UPDATE_FROM_THREAD, throttled by the chart's post counter, which the
// chart view sets back to 0 when it handles the message; the message
// carries the chart flags and no pointer.
#pragma once

#include <cstdint>

struct chart_rec;
struct chart_bar;
struct mqt;

// Sets the quote hooks and the chart loader's daily and one-minute hooks.
void install_live_chart_hooks(void);

void update_mqt_charts(mqt* record);
// The windows of the record's playback charts are told of the bars the
// played ticks changed (storing a playback record tells nobody): as the
// live updates do, at most two posts wait for a window at a time.
// all: every playback chart is to be recomputed (after a fast-forward).
void tell_playback_charts(mqt* record, int all);
void ichart_update(chart_rec* chart, mqt* record);
void dchart_update(chart_rec* chart, mqt* record);
// Appends flat bars for the slots after `from` up to the one of `to`
// (bar_seconds long). Returns the chart's last bar, or null when no room
// could be made.
chart_bar* mqt_ibackfill(chart_rec* chart, mqt* record, int bar_seconds, int from, int to);
void update_bar_with_quote(chart_bar* bar, mqt* record, int unit);
void update_bar_with_last(chart_bar* bar, mqt* record);
void prune_old_bars(chart_rec* chart, mqt* record);
// More free slots for the chart (second charts drop their oldest tenth
// instead). Returns the chart, or null when memory ran out.
chart_rec* add_spare_points(chart_rec* chart);
// Rebuilds the bars of the linked minute charts from the one-minute ring
// (after the relay sent one-minute bars into it).
void rebuild_minute_charts(mqt* record);
// The chart view's acknowledgement of a bid/ask post.
void mqt_ack_bidask(chart_rec* chart, mqt* record);

// One-minute ring (quotes/onemin.cpp).
void update_1min_data(mqt* record);
// Appends flat ring bars for the minutes after `from` up to `to`; returns
// the newest ring bar before the fill (null when the ring was empty).
chart_bar* mqt_backfill(mqt* record, int from, int to);
// Copies the ring under g_chart_lock and writes it into the end of the
// ".1min" file outside the lock: at once when the caller does not hold the
// lock, else when the caller's last hold ends.
void write_1min_bars(mqt* record);
// The same, written before it returns (under the caller's lock when it
// holds it): for a reader of the file that follows.
void write_1min_bars_now(mqt* record);
// Writes what this thread's one-minute writes copied and did not write yet.
void flush_1min_writes();
// The same, and the copies of tick and volume charts due to be written
// (each is written after 300 s of new bars while in session); run when the
// thread's last hold of g_chart_lock ends.
void flush_live_writes();
// A quote input thread calls start_live_writer on itself: from then on the
// writes its quotes make (above) are handed to the live writer thread, which
// writes them in their order, and the input goes on at once.
// stop_live_writer (on the same thread) ends that: it waits for the writer
// and writes what is left before it returns.
void start_live_writer();
void stop_live_writer();
// The one-minute writes this thread copied, handed over (1 when there were
// any); the writes handed over so far, written on this thread.
int hand_over_1min_writes();
void write_handed_1min_writes();
// Called before each one-minute file write with the symbol (tests: the
// lock is not held there).
extern void (*g_1min_write_probe)(const char* symbol);
// Seeds the record's ring, minute volumes (with a given chart), today's
// open and the last session's volume curve from its one-minute chart: the
// given one (just written), else the symbol's, loaded and pruned.
void init_mqt_from_1min(mqt* record, chart_rec* chart);
// Adds a trade to the record's price-volume histogram of the quote date.
void mqt_histogram_add(mqt* record, double price, int32_t size);
// The quote just stored into the histogram when it is a trade (see
// update_1min_data, which calls it; a played-back record takes no minutes
// but its trades still fill the histogram).
void mqt_histogram_take_trade(mqt* record);
// Time of the quote in seconds of the day: the trade time, else the quote
// time; -1 when neither is there.
int mqt_quote_seconds(const mqt* record);
// The session-map bits of a minute of the day for the record's market
// (every minute is a main-session minute without a market).
int mqt_minute_bits(const mqt* record, int minute);

// The write phase of the current quote cycle: a record's one-minute bars
// are written when its phase_bit equals it.
extern uint32_t g_cycle_phase;
