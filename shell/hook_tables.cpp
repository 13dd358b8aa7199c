/*
 * Lists each structure of function slots that the program fills at start-up, with the name and
 * byte offset of each slot, so that null slots can be reported by name. KV_SLOT turns a member
 * into its stringized name plus its offsetof, and hook_tables pairs each list of slots with the
 * address of the global instance it describes. The static_asserts tie each structure's size to a
 * slot count, so adding a member stops the build until the count is raised. empty_hook_slots walks
 * the list and reads each slot's current pointer, so its answer depends on when it is called.
 */
#include "shell/hook_tables.h"

#include "data/chartload.h"
#include "quotes/mqt_hooks.h"
#include "quotes/mqtthread.h"
#include "quotes/playthread.h"
#include "quotes/qrclient.h"
#include "quotes/spigot.h"
#include "broker/orders.h"
#include "broker/positions.h"
#include "broker/twserrors.h"
#include "chart/axisscale.h"
#include "chart/chart_hooks.h"
#include "winbase/viewhooks.h"
#include "chartwin/chartlayers.h"
#include "shell/app_hooks.h"

#include <cstring>

// Records a member as its stringized name and byte offset, which lets empty_hook_slots read it
// without knowing the structure's type.
#define KV_SLOT(T, f) hook_slot{#f, offsetof(T, f)}
// A table whose every member is a slot: its size is its slot count.
#define KV_ALL_SLOTS(T, n) static_assert(sizeof(T) == (n) * sizeof(void*), #T " has other slots")

// Each count must equal the structure's size in pointer-sized words: shell_hooks with 16 slots is
// 128 bytes where a pointer is 8 bytes.
KV_ALL_SLOTS(shell_hooks, 16);
KV_ALL_SLOTS(chart_load_hooks, 23);
KV_ALL_SLOTS(mqt_hooks, 14);
KV_ALL_SLOTS(qr_hooks, 14);
KV_ALL_SLOTS(spigot_hooks, 7);
KV_ALL_SLOTS(quote_thread_hooks, 5);
KV_ALL_SLOTS(playback_hooks, 3);
KV_ALL_SLOTS(order_hooks, 4);
KV_ALL_SLOTS(position_hooks, 1);
KV_ALL_SLOTS(tws_error_hooks, 8);
KV_ALL_SLOTS(chart_hooks, 1);
KV_ALL_SLOTS(chart_layer_hooks, 2);
KV_ALL_SLOTS(chart_view_hooks, 3);
// pl_group is a value (the race's view bit, 0 while no race shows it).
static_assert(sizeof(group_scale_hooks) == 2 * sizeof(void*), "group_scale_hooks has other slots");

// Built once on first call as a function-local static and returned by reference; each entry gives
// the type name, the global instance and its slots. group_scale_hooks lists only get_pl_mode, its
// other word being a value. The size checks above cover each structure's size, not that every slot
// is named here.
const std::vector<hook_table>& hook_tables() {
  static const std::vector<hook_table> tables = {
      {"shell_hooks",
       &g_shell_hooks,
       {KV_SLOT(shell_hooks, start_quote_threads), KV_SLOT(shell_hooks, program_exit),
        KV_SLOT(shell_hooks, write_open_orders), KV_SLOT(shell_hooks, load_chart_store),
        KV_SLOT(shell_hooks, save_chart_store), KV_SLOT(shell_hooks, rebuild_favorites_menus),
        KV_SLOT(shell_hooks, open_default_page), KV_SLOT(shell_hooks, save_all_modified),
        KV_SLOT(shell_hooks, close_page), KV_SLOT(shell_hooks, write_pages_file),
        KV_SLOT(shell_hooks, load_events), KV_SLOT(shell_hooks, free_events),
        KV_SLOT(shell_hooks, select_symbol_list), KV_SLOT(shell_hooks, free_study_libraries),
        KV_SLOT(shell_hooks, free_miscellaneous_memory), KV_SLOT(shell_hooks, close_help)}},
      {"chart_load_hooks",
       &g_chart_load_hooks,
       {KV_SLOT(chart_load_hooks, web_import), KV_SLOT(chart_load_hooks, find_mqt),
        KV_SLOT(chart_load_hooks, get_multiquote), KV_SLOT(chart_load_hooks, link_chart_to_mqt),
        KV_SLOT(chart_load_hooks, dchart_update), KV_SLOT(chart_load_hooks, write_1min_bars),
        KV_SLOT(chart_load_hooks, init_mqt_from_1min), KV_SLOT(chart_load_hooks, save_alerts),
        KV_SLOT(chart_load_hooks, free_all_mqts), KV_SLOT(chart_load_hooks, delete_multiquote),
        KV_SLOT(chart_load_hooks, router_post_stream), KV_SLOT(chart_load_hooks, recalc_studies),
        KV_SLOT(chart_load_hooks, create_study), KV_SLOT(chart_load_hooks, resize_studies),
        KV_SLOT(chart_load_hooks, shift_plot_outputs),
        KV_SLOT(chart_load_hooks, kvqr_intraday_data),
        KV_SLOT(chart_load_hooks, kvqr_error_text), KV_SLOT(chart_load_hooks, broker_connected),
        KV_SLOT(chart_load_hooks, hmds_pacing_wait), KV_SLOT(chart_load_hooks, req_intraday_data),
        KV_SLOT(chart_load_hooks, hist_data_error), KV_SLOT(chart_load_hooks, clear_hmds_target),
        KV_SLOT(chart_load_hooks, cancel_historical_data)}},
      {"mqt_hooks",
       &g_mqt_hooks,
       {KV_SLOT(mqt_hooks, find_alert), KV_SLOT(mqt_hooks, test_alerts),
        KV_SLOT(mqt_hooks, queue_sound), KV_SLOT(mqt_hooks, update_orders_on_quote),
        KV_SLOT(mqt_hooks, delete_orders), KV_SLOT(mqt_hooks, update_1min_data),
        KV_SLOT(mqt_hooks, update_mqt_charts), KV_SLOT(mqt_hooks, write_1min_bars),
        KV_SLOT(mqt_hooks, rebuild_minute_charts), KV_SLOT(mqt_hooks, relay_streaming),
        KV_SLOT(mqt_hooks, post_stream_request), KV_SLOT(mqt_hooks, clear_symbol_slot),
        KV_SLOT(mqt_hooks, qt_portfolio_remove), KV_SLOT(mqt_hooks, source_init)}},
      {"qr_hooks",
       &g_qr_hooks,
       {KV_SLOT(qr_hooks, tws_connected), KV_SLOT(qr_hooks, tws_connect),
        KV_SLOT(qr_hooks, tws_request_close), KV_SLOT(qr_hooks, start_socket_input),
        KV_SLOT(qr_hooks, alloc_quote_ring), KV_SLOT(qr_hooks, start_spigot),
        KV_SLOT(qr_hooks, req_mkt_data), KV_SLOT(qr_hooks, cancel_mkt_data),
        KV_SLOT(qr_hooks, req_all_open_orders), KV_SLOT(qr_hooks, req_executions),
        KV_SLOT(qr_hooks, req_account_updates), KV_SLOT(qr_hooks, release_market_depth),
        KV_SLOT(qr_hooks, book_depth),
        KV_SLOT(qr_hooks, refresh_orders)}},
      {"spigot_hooks",
       &g_spigot_hooks,
       {KV_SLOT(spigot_hooks, open_order), KV_SLOT(spigot_hooks, execution),
        KV_SLOT(spigot_hooks, order_status), KV_SLOT(spigot_hooks, details_received),
        KV_SLOT(spigot_hooks, quote_depth), KV_SLOT(spigot_hooks, trade_depth),
        KV_SLOT(spigot_hooks, orders_refreshed)}},
      {"quote_thread_hooks",
       &g_quote_thread_hooks,
       {KV_SLOT(quote_thread_hooks, close_paper_accounts),
        KV_SLOT(quote_thread_hooks, start_update_check),
        KV_SLOT(quote_thread_hooks, update_check_running),
        KV_SLOT(quote_thread_hooks, take_broker_closed),
        KV_SLOT(quote_thread_hooks, refresh_orders)}},
      {"playback_hooks",
       &g_playback_hooks,
       {KV_SLOT(playback_hooks, bid_ask), KV_SLOT(playback_hooks, charts_loading),
        KV_SLOT(playback_hooks, highest_shown_tick)}},
      {"order_hooks",
       &g_order_hooks,
       {KV_SLOT(order_hooks, ib_place_order), KV_SLOT(order_hooks, ib_cancel_order),
        KV_SLOT(order_hooks, ensure_mkt_depth), KV_SLOT(order_hooks, next_paper_order_id)}},
      {"position_hooks", &g_position_hooks, {KV_SLOT(position_hooks, for_each_account_trade)}},
      {"tws_error_hooks",
       &g_tws_error_hooks,
       {KV_SLOT(tws_error_hooks, ticker_record), KV_SLOT(tws_error_hooks, set_status_by_id),
        KV_SLOT(tws_error_hooks, resubscribe_depth), KV_SLOT(tws_error_hooks, clear_depth_book),
        KV_SLOT(tws_error_hooks, req_account_updates),
        KV_SLOT(tws_error_hooks, put_control_record), KV_SLOT(tws_error_hooks, router_thread),
        KV_SLOT(tws_error_hooks, reset_hmds_count)}},
      {"chart_hooks", &g_chart_hooks, {KV_SLOT(chart_hooks, count_bar_events)}},
      {"group_scale_hooks", &g_group_scale_hooks, {KV_SLOT(group_scale_hooks, get_pl_mode)}},
      {"chart_layer_hooks",
       &g_chart_layer_hooks,
       {KV_SLOT(chart_layer_hooks, make_annot), KV_SLOT(chart_layer_hooks, make_alerts)}},
      {"chart_view_hooks",
       &g_chart_view_hooks,
       {KV_SLOT(chart_view_hooks, order_setup), KV_SLOT(chart_view_hooks, attach_study),
        KV_SLOT(chart_view_hooks, select_strategy)}},
  };
  return tables;
}

// Reads every listed slot's current pointer, so called before start-up has filled the tables it
// reports every slot.
std::vector<std::string> empty_hook_slots() {
  std::vector<std::string> empty;
  for (const hook_table& t : hook_tables())
    for (const hook_slot& s : t.entries) {
      void* p;
      // The slot is read as raw bytes at table base plus offset, for example bytes 16 to 23 of the
      // table for a slot at offset 16 with 8-byte pointers, so one loop serves every table type.
      memcpy(&p, static_cast<const char*>(t.table) + s.offset, sizeof p);
      // Names come out as "table.slot", such as "qr_hooks.book_depth".
      if (!p) empty.push_back(std::string(t.name) + "." + s.name);
    }
  return empty;
}
