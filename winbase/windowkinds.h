// The kinds of window: the number a window's settings carry
// (ChartSettings::window_kind), the index of the application's window
// templates and the word page layouts and favourites store for a window.
#pragma once

enum WindowKind : int {
  KIND_CHART = 1,
  KIND_QUOTES = 2,
  KIND_SLFMAP = 3,
  KIND_HORSE_RACE = 4,
  KIND_TIME_SALES = 5,
  KIND_PRICE_VOL_DIST = 6,
  KIND_ORDER_BOOK = 7,
  KIND_LEVEL2 = 8,
  KIND_MARKET_PULSE = 9,
  KIND_REAL_ORDERS = 11,
  KIND_PAPER_ORDERS = 12,
  KIND_ACCOUNTS = 13,
  KIND_COUNT = 14
};
