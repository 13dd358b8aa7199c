// The menus of the program, written as one path per command in menu order
// ("&View/Time Span/1 Minute\t1"); a path ending in "/-" is a separator and
// "\\/" a slash inside a text.
#include "qtplatform/frames.h"
#include "res/commands.h"
#include "res/resource.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <string>

namespace {

// One line of a menu: the command it sends and the path of titles that leads to it, outermost
// first.
struct Entry {
  // Sent when the item is chosen; 0 on separator rows, where it is never read.
  unsigned id;
  // Titles joined by '/', with the item text last. The '&' marks stay in every part, so two paths
  // share a submenu only if their titles match character for character, '&' included; "View" and
  // "&View" would open two menus.
  const char* path;
};

// First table in both menu bars, so File is always the leftmost menu.
const Entry kFile[] = {
    {ID_FILE_NEW, "&File/&New\tCtrl+N"},
    {ID_FILE_OPEN, "&File/&Open Chart...\tCtrl+O"},
    {0, "&File/-"},
    {ID_FILE_IMPORT, "&File/&Import..."},
    {ID_FILE_EXPORT, "&File/&Export\tAlt+X"},
    {0, "&File/-"},
    {ID_OPEN_PAGE_LAYOUT, "&File/Open Page Layout..."},
    {ID_SAVE_PAGE_LAYOUT, "&File/Save Page Layout..."},
    {0, "&File/-"},
    {ID_SAVE_SLFMAP, "&File/&Save SLFMap"},
    {ID_SAVE_SLFMAP_AS, "&File/Save SLFMap &As..."},
    {ID_DELETE_SLFMAP, "&File/Delete SLFMap File"},
    {0, "&File/-"},
    {ID_FILE_PRINT, "&File/&Print...\tCtrl+P"},
    {ID_FILE_PRINT_PREVIEW, "&File/Print Pre&view"},
    {ID_FILE_PRINT_SETUP, "&File/P&rint Setup..."},
    {0, "&File/-"},
    {ID_PREFERENCES, "&File/Pre&ferences..."},
    {0, "&File/-"},
    {ID_APP_EXIT, "&File/E&xit"},
};

const Entry kEdit[] = {
    {ID_EDIT_PRICES, "&Edit/Prices..."},
    {ID_EDIT_FAVORITES, "&Edit/Favorites..."},
};

// View items shown with or without a chart. In the chart menu bar kViewChart is added straight
// after this table. The builder keeps "&View" open from one table to the next, so both tables fill
// a single View menu.
const Entry kViewBars[] = {
    {ID_MAIN_TOOLBAR, "&View/&Toolbar"},
    {ID_STATUS_BAR, "&View/&Status Bar"},
    {ID_SLF_BAR, "&View/Symbol List File (SLF) Toolbar"},
    {ID_DRAW_BAR, "&View/Drawing Bar"},
    {ID_PLAYBACK_BAR, "&View/Playback Bar"},
    {ID_ADVISOR_BAR, "&View/Advisor Bar"},
    {0, "&View/-"},
    {ID_VIEW_STATUS_MSG, "&View/Status Messages\tF4"},
    {ID_QUICK_ALERTS, "&View/Show Quick Alerts"},
};

// Chart-only View items. The leading separator parts them from kViewBars' items inside the same
// View menu. Available View Units nests inside Time Span because its paths name both titles and
// follow the Time Span items directly.
const Entry kViewChart[] = {
    {0, "&View/-"},
    {ID_SPAN_5_SECONDS, "&View/Time Span/5 Seconds"},
    {ID_SPAN_15_SECONDS, "&View/Time Span/15 Seconds"},
    {ID_SPAN_30_SECONDS, "&View/Time Span/30 Seconds"},
    {ID_SPAN_1_MINUTE, "&View/Time Span/1 Minute\t1"},
    {ID_SPAN_2_MINUTES, "&View/Time Span/2 Minutes\t2"},
    {ID_SPAN_3_MINUTES, "&View/Time Span/3 Minutes\t3"},
    {ID_SPAN_4_MINUTES, "&View/Time Span/4 Minutes\t4"},
    {ID_SPAN_5_MINUTES, "&View/Time Span/5 Minutes\t5"},
    {ID_SPAN_10_MINUTES, "&View/Time Span/10 Minutes\t6"},
    {ID_SPAN_15_MINUTES, "&View/Time Span/15 Minutes\t7"},
    {ID_SPAN_30_MINUTES, "&View/Time Span/30 Minutes\t8"},
    {ID_SPAN_60_MINUTES, "&View/Time Span/60 Minutes\t9"},
    {ID_SPAN_1_DAY, "&View/Time Span/1 Day\t0"},
    {ID_SPAN_1_WEEK, "&View/Time Span/1 Week"},
    {ID_SPAN_1_MONTH, "&View/Time Span/1 Month"},
    {0, "&View/Time Span/-"},
    {ID_SPAN_TICK, "&View/Time Span/Tick"},
    {ID_SPAN_VOLUME, "&View/Time Span/Volume"},
    {ID_VIEW_UNIT_X1, "&View/Time Span/Available View Units/1\t1"},
    {ID_VIEW_UNIT_X2, "&View/Time Span/Available View Units/2\t2"},
    {ID_VIEW_UNIT_X3, "&View/Time Span/Available View Units/3\t3"},
    {ID_VIEW_UNIT_X4, "&View/Time Span/Available View Units/4\t4"},
    {ID_VIEW_UNIT_X5, "&View/Time Span/Available View Units/5\t5"},
    {ID_VIEW_UNIT_X10, "&View/Time Span/Available View Units/10\t6"},
    {ID_VIEW_UNIT_X20, "&View/Time Span/Available View Units/20\t7"},
    {ID_VIEW_UNIT_X25, "&View/Time Span/Available View Units/25\t8"},
    {ID_VIEW_UNIT_X50, "&View/Time Span/Available View Units/50\t9"},
    {ID_VIEW_UNIT_X100, "&View/Time Span/Available View Units/100\t0"},
    {ID_TYPE_CANDLESTICK, "&View/Chart Type/Candlestick\tShift+D"},
    {ID_TYPE_SOLID_CANDLESTICK, "&View/Chart Type/Solid Candlestick\tShift+D"},
    {ID_TYPE_OHLC, "&View/Chart Type/OHLC\tShift+D"},
    {ID_TYPE_HLC, "&View/Chart Type/HLC\tShift+D"},
    {ID_TYPE_CLOSE, "&View/Chart Type/Close\tShift+D"},
    {ID_TYPE_LINE, "&View/Chart Type/Line\tShift+D"},
    {ID_TYPE_LINE_WITH_CLOSE, "&View/Chart Type/Line with Close\tShift+D"},
    {ID_TYPE_STAIRSTEP, "&View/Chart Type/Stairstep Line\tShift+D"},
    {ID_TYPE_STAIRSTEP_WITH_CLOSE, "&View/Chart Type/Stairstep Line with Close\tShift+D"},
    {ID_TYPE_VWAP_CANDLES, "&View/Chart Type/VWap Candles\tShift+D"},
    {ID_TYPE_HEIKIN_ASHI, "&View/Chart Type/Heikin-Ashi Candles\tShift+D"},
    {ID_CANDLE_SMALL, "&View/Candle Size/Small Candles\tShift+S"},
    {ID_CANDLE_MEDIUM, "&View/Candle Size/Medium Candles\tShift+M"},
    {ID_CANDLE_LARGE, "&View/Candle Size/Large Candles\tShift+L"},
    {ID_CANDLE_CUSTOM, "&View/Candle Size/Custom Candle\tShift+C"},
    {ID_HIDE_PRICE_STUDIES, "&View/Customize Chart Layout/Hide Price Studies"},
    {ID_HIDE_PRICE, "&View/Customize Chart Layout/Hide Price"},
    {ID_HIDE_BOTH_SCALES, "&View/Customize Chart Layout/Hide Both Scale"},
    {ID_HIDE_SECONDARY_SCALE, "&View/Customize Chart Layout/Hide Secondary Scale"},
    {ID_HIDE_TITLE, "&View/Customize Chart Layout/Hide Title"},
    {ID_HIDE_TIME_LEGEND, "&View/Customize Chart Layout/Hide Time Legend"},
    {ID_HIDE_VOLUME, "&View/Customize Chart Layout/Hide Volume"},
    {ID_HIDE_VOLUME_STUDIES, "&View/Customize Chart Layout/Hide Volume Studies"},
    {ID_HIDE_ANNOTATIONS, "&View/Customize Chart Layout/Hide Annotations"},
    {0, "&View/-"},
    {ID_TOP_PANE, "&View/Top Pane"},
    {ID_MIDDLE_PANE, "&View/Middle Pane"},
    {ID_BOTTOM_PANE, "&View/Bottom Pane"},
    {ID_EQUITY_PANE, "&View/Equity"},
    {0, "&View/-"},
    {ID_TRADING_ZONES, "&View/Show Trading Zones"},
    {ID_SHOW_BIDASK_BAR, "&View/Show Bid\\/Ask Bar"},
    {ID_SHOW_EVENTS, "&View/Show Events"},
    {ID_SCALE_PRICE_ONLY, "&View/Scale Price Only\tShift+Z"},
    {ID_SCALE_RECENT, "&View/Scale Most Recent Price\tShift+X"},
};

// The chart menu bar's Favorites, with one fixed item; the main menu bar gets an empty Favorites
// menu from Builder::empty instead.
const Entry kFavorites[] = {
    {ID_FAVORITES_MORE, "&Favorites/More..."},
};

// Data items for both menu bars. In the chart menu bar kDataChart is added first and ends with a
// separator, so these items follow that separator inside the same Data menu.
const Entry kDataApp[] = {
    {ID_AUTO_UPDATE, "&Data/Auto Update On"},
    {ID_SINGLE_QUOTE, "&Data/Get Single Quote"},
    {ID_CONT_QUOTES, "&Data/Get Continuous Quotes"},
    {0, "&Data/-"},
    {ID_DATA_SOURCES, "&Data/Internet Sources..."},
    {ID_IMPORT_SETTINGS, "&Data/Import Settings..."},
    {ID_EXPORT_SETTINGS, "&Data/&Export Settings..."},
};

// Chart-only Data items. Their trailing separator sits between the two groups only while kDataApp
// is added right after; with nothing after it, the separator would be the menu's last item.
const Entry kDataChart[] = {
    {ID_DATA_UPDATE, "&Data/Update"},
    {ID_DATA_RELOAD, "&Data/Reload"},
    {ID_DATA_UPDATE_FROM_INTRADAY, "&Data/Update from Intraday Data"},
    {ID_PURGE_TODAY, "&Data/Purge/Today's Intraday Data"},
    {ID_PURGE_PRIOR, "&Data/Purge/Prior Day's Intraday Data"},
    {ID_PURGE_ALL, "&Data/Purge/All Data"},
    {0, "&Data/-"},
};

// Studies exists only in the chart menu bar; Indicators is one submenu because its paths are
// consecutive.
const Entry kStudies[] = {
    {ID_STUDIES_SELECTED, "&Studies/Selected Studies..."},
    {0, "&Studies/-"},
    {ID_STUDY_MOVING_AVERAGE, "&Studies/Moving Average..."},
    {ID_STUDY_BOLLINGER, "&Studies/Bollinger Band..."},
    {ID_STUDY_MACD, "&Studies/MACD..."},
    {ID_STUDY_STOCHASTICS, "&Studies/Stochastics..."},
    {ID_STUDY_RSI, "&Studies/RSI..."},
    {ID_STUDY_CCI, "&Studies/CCI..."},
    {ID_STUDY_VHF, "&Studies/VHF..."},
    {ID_STUDY_VOLUME, "&Studies/Volume..."},
    {ID_STUDY_INDICATOR_LINES, "&Studies/Indicators Lines.."},
    {ID_STUDY_ACCUM_DISTRIB, "&Studies/Accum. Distrib. Line..."},
    {ID_STUDY_CHAIKIN, "&Studies/Chaikin Oscillator..."},
    {ID_STUDY_EXTERNAL, "&Studies/External Studies..."},
    {0, "&Studies/-"},
    {ID_IND_PREV_CLOSE, "&Studies/Indicators/Previous Day's Close"},
    {ID_IND_PREV_HIGH, "&Studies/Indicators/Previous Day's High"},
    {ID_IND_PREV_LOW, "&Studies/Indicators/Previous Day's Low"},
    {ID_IND_DAY_OPEN, "&Studies/Indicators/Day's Open"},
    {ID_IND_DAY_HIGH, "&Studies/Indicators/Day's High"},
    {ID_IND_DAY_LOW, "&Studies/Indicators/Day's Low"},
    {ID_IND_DAY_MIDPOINT, "&Studies/Indicators/Day's Midpoint"},
    {ID_IND_DAY_VWAP, "&Studies/Indicators/Day's VWAP"},
    {ID_IND_PIVOT, "&Studies/Indicators/Floor Trader Pivot"},
    {ID_IND_SUPPORT_1, "&Studies/Indicators/Floor Trader Support1"},
    {ID_IND_SUPPORT_2, "&Studies/Indicators/Floor Trader Support 2"},
    {ID_IND_RESISTANCE_1, "&Studies/Indicators/Floor Trader Resistance 1"},
    {ID_IND_RESISTANCE_2, "&Studies/Indicators/Floor Trader Resistance 2"},
    {ID_ADD_ALL_INDICATORS, "&Studies/Add All Indicators"},
    {ID_DELETE_ALL_INDICATORS, "&Studies/Delete All Indicators"},
};

// Chart items that need no open chart. This is the whole Chart menu of the main menu bar; in the
// chart menu bar kChart is appended to it.
const Entry kChartApp[] = {
    {ID_CHART_DEFAULT, "Chart/Default"},
    {ID_SPREAD_SETUP, "Chart/Spread Chart Setup..."},
};

// Opens with a separator because these items join the Chart menu that kChartApp left open.
const Entry kChart[] = {
    {0, "Chart/-"},
    {ID_CHART_PROPERTIES, "Chart/Properties..."},
    {ID_CHART_COLOR, "Chart/Color..."},
    {ID_CHART_INFO, "Chart/Info..."},
    {ID_ADD_FAVORITE, "Chart/Add to Favorites..."},
    {ID_APPLY_FAVORITE, "Chart/Apply Favorite..."},
    {ID_SLIDE_SHOW, "Chart/Slide Show"},
    {ID_EXT_SESSIONS, "Chart/Show Extended Sessions"},
    {ID_ALIGN_FIRST_COMMON, "Chart/Align Data Points/First Common Price Pt"},
    {ID_ALIGN_FIRST_VISIBLE, "Chart/Align Data Points/First Visible Price Pt in Window"},
    {ID_ALIGN_PREV_CLOSE, "Chart/Align Data Points/Previous Close"},
    {ID_ALIGN_DAY_OPEN, "Chart/Align Data Points/Day's Open"},
    {ID_ALIGN_CUSTOM, "Chart/Align Data Points/Custom..."},
};

// The symbol map's own menu: its commands are enabled in a map window only.
const Entry kSlfMap[] = {
    {ID_MAP_SORT, "SLFMap/Sort"},
    {ID_MAP_SYMBOL_NAME, "SLFMap/Sort By/Symbol Name"},
    {ID_MAP_LAST_PRICE, "SLFMap/Sort By/Last Price"},
    {ID_MAP_PCT_PREV_CLOSE, "SLFMap/Sort By/% Chg from Prev Close"},
    {ID_MAP_CHG_PREV_CLOSE, "SLFMap/Sort By/Price Chg from Prev Close"},
    {ID_MAP_PCT_OPEN, "SLFMap/Sort By/% Chg from Open"},
    {ID_MAP_CHG_OPEN, "SLFMap/Sort By/Price Chg from Open"},
    {ID_MAP_PCT_CLOSE, "SLFMap/Sort By/% Chg from Close"},
    {ID_MAP_CHG_CLOSE, "SLFMap/Sort By/Price Chg from Close"},
    {ID_MAP_PCT_GAP, "SLFMap/Sort By/Show % Gap Up\\/Down"},
    {ID_MAP_GAP, "SLFMap/Sort By/Show $ Gap Up\\/Down"},
    {ID_MAP_PCT_MARK, "SLFMap/Sort By/% Chg from Mark"},
    {ID_MAP_CHG_MARK, "SLFMap/Sort By/Price Chg from Mark"},
    {ID_MAP_DAILY_RANGE, "SLFMap/Sort By/Show average daily price range"},
    {0, "SLFMap/-"},
    {ID_MAP_MINI_CHARTS, "SLFMap/Show MiniCharts"},
    {ID_MAP_MARK_NOW, "SLFMap/Set Mark/Now"},
    {ID_MAP_MARK_CANDLE, "SLFMap/Set Mark/Candle"},
    {ID_MAP_CONSTRAIN, "SLFMap/Constrain Rows\\/Columns..."},
};

// Drawing modes and snap settings. kChartPopup repeats most of them in its own Draw submenu.
const Entry kDraw[] = {
    {ID_DRAW_NONE, "Draw/None"},
    {0, "Draw/-"},
    {ID_DRAW_HORIZONTAL, "Draw/Horizontal Line"},
    {ID_DRAW_VERTICAL, "Draw/Vertical Line"},
    {ID_DRAW_INFINITE, "Draw/2 Point Infinite Line"},
    {ID_DRAW_FINITE, "Draw/2 Point Finite Line"},
    {ID_DRAW_RAY, "Draw/Ray"},
    {ID_DRAW_FIBONACCI, "Draw/Fibonacci Line"},
    {ID_DRAW_CHANNEL, "Draw/Channel Lines"},
    {ID_DRAW_PARALLEL, "Draw/Parallel Line"},
    {0, "Draw/-"},
    {ID_SNAP_OFF, "Draw/Snap Line Off"},
    {ID_SNAP_PRICE, "Draw/Snap Line to Price"},
    {ID_SNAP_TICK, "Draw/Snap Line to Mintick"},
};

// Trading items for both menu bars; in the chart menu bar kTradingChart continues this menu.
const Entry kTradingApp[] = {
    {ID_REAL_TRADING, "Trading/Real Trading..."},
    {ID_PAPER_TRADING, "Trading/Paper Trading..."},
    {ID_MANAGE_ACCOUNTS, "Trading/Manage Accounts..."},
    {ID_VIEW_PORTFOLIO, "Trading/View Portfolio..."},
    {ID_REFRESH_PORTFOLIO, "Trading/Refresh Portfolio"},
};

// The leading separator divides these from kTradingApp's items in the one Trading menu.
const Entry kTradingChart[] = {
    {0, "Trading/-"},
    {ID_ORDER_SETUP, "Trading/Order Setup..."},
    {ID_SHOW_GRTRADE, "Trading/Show Graphical Trading"},
};

const Entry kTools[] = {
    {ID_SELECT_STRATEGY, "&Tools/Select Strategy..."},
    {ID_PLAYBACK_SETUP, "&Tools/Playback Setup..."},
};

// Cascade, Tile and Close All, shared by both menu bars.
const Entry kWindow[] = {
    {ID_WINDOW_CASCADE, "&Window/&Cascade"},
    {ID_WINDOW_TILE_HORZ, "&Window/&Tile"},
    {0, "&Window/-"},
    {ID_CLOSE_ALL, "&Window/Close All"},
};

// Last table in both menu bars, so Help is always the rightmost menu.
const Entry kHelp[] = {
    {ID_HELP_CONTENTS, "&Help/&Contents"},
    {ID_HELP_README, "&Help/View ReadMe File..."},
    {0, "&Help/-"},
    {ID_HELP_ABOUT, "&Help/&About Korvane..."},
};

// Each pop-up is built alone, so "Popup" is the single top-level title that holds all of its
// items. It reuses ids from the chart menu bar, such as ID_SPAN_1_MINUTE, so an item here has the
// same command id as its menu bar counterpart.
const Entry kChartPopup[] = {
    {ID_TOP_PANE, "Popup/Top Pane"},
    {ID_MIDDLE_PANE, "Popup/Middle Pane"},
    {ID_BOTTOM_PANE, "Popup/Bottom Pane"},
    {0, "Popup/-"},
    {ID_SPAN_1_MINUTE, "Popup/Time Span/1 Minute\t1"},
    {ID_SPAN_5_MINUTES, "Popup/Time Span/5 Minutes\t5"},
    {ID_SPAN_15_MINUTES, "Popup/Time Span/15 Minutes\t7"},
    {ID_SPAN_60_MINUTES, "Popup/Time Span/60 Minutes\t9"},
    {ID_SPAN_1_DAY, "Popup/Time Span/1 Day\t0"},
    {ID_SPAN_1_WEEK, "Popup/Time Span/1 Week"},
    {ID_SPAN_1_MONTH, "Popup/Time Span/1 Month"},
    {ID_SPAN_TICK, "Popup/Time Span/Tick"},
    {ID_SPAN_VOLUME, "Popup/Time Span/Volume"},
    {ID_CANDLE_SMALL, "Popup/Candle Size/Small Candles\tShift+S"},
    {ID_CANDLE_MEDIUM, "Popup/Candle Size/Medium Candles\tShift+M"},
    {ID_CANDLE_LARGE, "Popup/Candle Size/Large Candles\tShift+L"},
    {ID_CANDLE_CUSTOM, "Popup/Candle Size/Custom Candle\tShift+C"},
    {0, "Popup/-"},
    {ID_DRAW_NONE, "Popup/Draw/None"},
    {ID_DRAW_HORIZONTAL, "Popup/Draw/Horizontal Line"},
    {ID_DRAW_VERTICAL, "Popup/Draw/Vertical Line"},
    {ID_DRAW_INFINITE, "Popup/Draw/2 Point Infinite Line"},
    {ID_DRAW_FINITE, "Popup/Draw/2 Point Finite Line"},
    {ID_DRAW_RAY, "Popup/Draw/Ray"},
    {ID_DRAW_FIBONACCI, "Popup/Draw/Fibonacci Line"},
    {ID_DRAW_CHANNEL, "Popup/Draw/Channel Lines"},
    {ID_SNAP_OFF, "Popup/Draw/Snap Line Off"},
    {ID_SNAP_PRICE, "Popup/Draw/Snap Line to Price"},
    {ID_SNAP_TICK, "Popup/Draw/Snap Line to Mintick"},
    {ID_ERASE_ALL_LINES, "Popup/Erase All Lines"},
    {0, "Popup/-"},
    {ID_SELECT_SCALE_POINT, "Popup/Select Scale Point"},
    {ID_CLEAR_SCALE_POINT, "Popup/Clear Scale Point"},
    {ID_DELETE_SPIKE, "Popup/Delete Spike"},
    {0, "Popup/-"},
    {ID_ADD_FAVORITE, "Popup/Add to Favorites..."},
    {ID_CONT_QUOTES, "Popup/Get Continuous Quotes"},
    {ID_QUICK_ALERTS, "Popup/Show Quick Alerts"},
    {ID_EXT_SESSIONS, "Popup/Show Extended Sessions"},
    {ID_SLIDE_SHOW, "Popup/Slide Show"},
    {ID_PURGE_TODAY, "Popup/Purge/Today's Intraday Data"},
    {ID_PURGE_PRIOR, "Popup/Purge/Prior Day's Intraday Data"},
};

// The market list windows' pop-ups.
const Entry kTimeSalesPopup[] = {
    {ID_TS_COLUMN_TIME, "Popup/Time"},
    {ID_TS_COLUMN_SIZE, "Popup/Size"},
    {ID_TS_COLUMN_LAST, "Popup/Last"},
    {ID_TS_COLUMN_INDICATOR, "Popup/Indicator"},
    {ID_TS_REFRESH, "Popup/Refresh"},
    {ID_TS_PRECISION_0, "Popup/Precision/0 digits"},
    {ID_TS_PRECISION_1, "Popup/Precision/1 digit"},
    {ID_TS_PRECISION_2, "Popup/Precision/2 digits"},
    {ID_TS_PRECISION_3, "Popup/Precision/3 digits"},
    {ID_TS_PRECISION_4, "Popup/Precision/4 digits"},
    {ID_TS_PRECISION_5, "Popup/Precision/5 digits"},
    {ID_TS_PRECISION_6, "Popup/Precision/6 digits"},
    {ID_TS_PRECISION_32NDS, "Popup/Precision/32nds"},
    {ID_TS_PRECISION_FRAC_32NDS, "Popup/Precision/Frac 32nds"},
};

// Three separators split the single Columns submenu into groups. Two items share the text
// "Historic Volatility" under different ids, and keep hands both of them the same stored string.
const Entry kQuotesPopup[] = {
    {ID_COL_BID, "Popup/Columns/Bid"},
    {ID_COL_ASK, "Popup/Columns/Ask"},
    {ID_COL_LAST, "Popup/Columns/Last"},
    {ID_COL_CHANGE, "Popup/Columns/Change"},
    {ID_COL_TICK, "Popup/Columns/Tick"},
    {ID_COL_VOLUME, "Popup/Columns/Volume"},
    {ID_COL_DAY_LOW, "Popup/Columns/Day's Low"},
    {ID_COL_DAY_HIGH, "Popup/Columns/Day's High"},
    {ID_COL_PREV_CLOSE, "Popup/Columns/Previous Close"},
    {ID_COL_TIME, "Popup/Columns/Time"},
    {ID_COL_DAY_OPEN, "Popup/Columns/Day Open"},
    {0, "Popup/Columns/-"},
    {ID_COL_CHANGE_OPEN, "Popup/Columns/Change Open"},
    {ID_COL_PCT_CHANGE, "Popup/Columns/% Change"},
    {ID_COL_GAP, "Popup/Columns/Gap"},
    {ID_COL_PCT_GAP, "Popup/Columns/% Gap"},
    {ID_COL_DAY_CLOSE, "Popup/Columns/Day Close"},
    {ID_COL_PCT_CLOSE, "Popup/Columns/% Close"},
    {0, "Popup/Columns/-"},
    {ID_COL_DIVIDEND_FREQUENCY, "Popup/Columns/Dividend Frequency"},
    {ID_COL_DIVIDEND_DATE, "Popup/Columns/Dividend Date"},
    {ID_COL_DIVIDEND_AMOUNT, "Popup/Columns/Dividend Amount"},
    {ID_COL_YEAR_HIGH, "Popup/Columns/Year's High Price"},
    {ID_COL_YEAR_LOW, "Popup/Columns/Year's Low Price"},
    {ID_COL_EPS, "Popup/Columns/Earnings\\/Share (EPS)"},
    {ID_COL_HISTORIC_VOLATILITY, "Popup/Columns/Historic Volatility"},
    {0, "Popup/Columns/-"},
    {ID_COL_INDEX_PREMIUM, "Popup/Columns/Index Future Premium"},
    {ID_COL_OPTION_HISTORIC_VOLATILITY, "Popup/Columns/Historic Volatility"},
    {ID_COL_IMPLIED_VOLATILITY, "Popup/Columns/Implied Volatility"},
    {ID_COL_CALL_VOLUME, "Popup/Columns/Call Volume"},
    {ID_COL_CALL_OPEN_INTEREST, "Popup/Columns/Call Open Interest"},
    {ID_COL_PUT_VOLUME, "Popup/Columns/Put Volume"},
    {ID_COL_PUT_OPEN_INTEREST, "Popup/Columns/Put Open Interest"},
};

// Market depth pop-up. kOrderBookPopup below differs only by its Include Inside Market item and by
// having no "MM # Best" columns.
const Entry kLevel2Popup[] = {
    {ID_DEPTH_REFRESH, "Popup/Refresh"},
    {ID_SIZE_HUNDREDS, "Popup/Show Size in Hundreds"},
    {0, "Popup/-"},
    {ID_COL_BID_TIME, "Popup/Columns/Bid Time"},
    {ID_COL_BID_MMID, "Popup/Columns/Bid MMID"},
    {ID_COL_BID_MM_BEST, "Popup/Columns/Bid MM # Best"},
    {ID_COL_BID_SIZE, "Popup/Columns/Bid Size"},
    {ID_COL_BID_LAST, "Popup/Columns/Bid Last"},
    {0, "Popup/Columns/-"},
    {ID_COL_ASK_TIME, "Popup/Columns/Ask Time"},
    {ID_COL_ASK_MMID, "Popup/Columns/Ask MMID"},
    {ID_COL_ASK_MM_BEST, "Popup/Columns/Ask MM # Best"},
    {ID_COL_ASK_SIZE, "Popup/Columns/Ask Size"},
    {ID_COL_ASK_LAST, "Popup/Columns/Ask Last"},
};

const Entry kOrderBookPopup[] = {
    {ID_DEPTH_REFRESH, "Popup/Refresh"},
    {ID_INSIDE_MARKET, "Popup/Include Inside Market"},
    {ID_SIZE_HUNDREDS, "Popup/Show Size in Hundreds"},
    {0, "Popup/-"},
    {ID_COL_BID_TIME, "Popup/Columns/Bid Time"},
    {ID_COL_BID_MMID, "Popup/Columns/Bid MMID"},
    {ID_COL_BID_SIZE, "Popup/Columns/Bid Size"},
    {ID_COL_BID_LAST, "Popup/Columns/Bid Last"},
    {0, "Popup/Columns/-"},
    {ID_COL_ASK_TIME, "Popup/Columns/Ask Time"},
    {ID_COL_ASK_MMID, "Popup/Columns/Ask MMID"},
    {ID_COL_ASK_SIZE, "Popup/Columns/Ask Size"},
    {ID_COL_ASK_LAST, "Popup/Columns/Ask Last"},
};

// Settings and the Columns submenu follow a single separator after Update.
const Entry kPulsePopup[] = {
    {ID_PULSE_UPDATE, "Popup/Update"},
    {0, "Popup/-"},
    {ID_PULSE_SETTINGS, "Popup/Settings..."},
    {ID_COL_LAST, "Popup/Columns/Last"},
    {ID_COL_CHANGE, "Popup/Columns/Change"},
    {ID_COL_PCT_CHANGE, "Popup/Columns/% Change"},
    {ID_COL_GAP, "Popup/Columns/Gap"},
    {ID_COL_PCT_GAP, "Popup/Columns/% Gap"},
    {ID_COL_VOLUME, "Popup/Columns/Volume"},
    {ID_COL_PREV_VOLUME, "Popup/Columns/Previous Volume"},
    {ID_COL_PCT_PREV_VOLUME, "Popup/Columns/% Previous Volume"},
    {ID_COL_DAY_HIGH, "Popup/Columns/Day's High"},
    {ID_COL_DAY_LOW, "Popup/Columns/Day's Low"},
    {ID_COL_YEAR_HIGH, "Popup/Columns/Year's High Price"},
    {ID_COL_YEAR_LOW, "Popup/Columns/Year's Low Price"},
    {ID_COL_TIME, "Popup/Columns/Time"},
};

// Order list pop-up: OCA Name, a separator, then the actions on orders.
const Entry kOrderPopup[] = {
    {ID_OCA_NAME, "Popup/OCA Name"},
    {0, "Popup/-"},
    {ID_REMOVE_ORDER, "Popup/Remove Order"},
    {ID_REMOVE_CANCELLED, "Popup/Remove All Cancelled"},
    {ID_ATTACH_STUDY, "Popup/Attach Study..."},
};

// Appends entries to a menu table, opening and closing submenus as the
// paths change.
class Builder {
 public:
  // Taking the table by array reference lets N come from the array's own size; a plain pointer
  // would not bind here.
  template <size_t N>
  Builder& add(const Entry (&entries)[N]) {
    // Entries go in table order. The submenus left open by one table stay open for the next, which
    // is how consecutive tables that begin with the same title merge into one menu.
    for (const Entry& e : entries) add_one(e);
    // Returning the builder lets kv_res_menu chain the tables in menu order.
    return *this;
  }
  // An empty top-level menu (filled at run time).
  Builder& empty(const char* title) {
    // Closes every open submenu first, so the new menu lands at the top level whatever the
    // previous path left open.
    close_to(0);
    // A POPUP followed at once by its END gives a menu with no items.
    m_items.push_back({KV_MENU_POPUP, keep(title)});
    m_items.push_back({KV_MENU_END, nullptr});
    return *this;
  }
  std::vector<KvMenuItem> done() {
    // Emits an END for each submenu still open, so every POPUP in the result is matched by exactly
    // one END.
    close_to(0);
    // Returns a copy, so the Builder can go out of scope right after.
    return m_items;
  }

 private:
  // Moves from the path that is open now to this entry's path, then appends the item. For example,
  // with "&View" and "Time Span" open, "&View/Chart Type/Candlestick" keeps "&View", closes "Time
  // Span" and opens "Chart Type".
  void add_one(const Entry& e) {
    // "\\/" is a slash of the text itself ("Rows\\/Columns...").
    QStringList parts;
    QString part;
    // Splits the path on '/' into parts, turning each escaped "\\/" into a slash inside the
    // current part.
    for (const char* c = e.path; *c; c++) {
      // c[1] is read only after c[0] has been found to be a backslash, which cannot be the
      // terminator, so at worst c[1] is the terminating zero.
      if (c[0] == '\\' && c[1] == '/') {
        part += QLatin1Char('/');
        // Skips the backslash here; the loop's own increment then steps past the slash.
        c++;
      } else if (*c == '/') {
        parts << part;
        part.clear();
      } else {
        // Each byte becomes one Latin-1 character, and toLatin1 later turns it back into the same
        // byte, so the texts pass through unchanged.
        part += QLatin1Char(*c);
      }
    }
    // The part after the last '/' is appended here. A path with no '/' gives a single part, which
    // becomes a top-level item.
    parts << part;
    // What is left is the chain of menus that lead to the item, outermost first.
    QString leaf = parts.takeLast();
    // Counts the leading titles shared with the open chain. For example, after "&View/Time
    // Span/Tick" m_open is ["&View", "Time Span"]; the path "&View/Time Span/Available View
    // Units/1" gives parts ["&View", "Time Span", "Available View Units"] and common 2, so one
    // submenu is opened.
    int common = 0;
    while (common < int(m_open.size()) && common < parts.size() &&
           m_open[size_t(common)] == parts[common])
      common++;
    // Closes the deeper submenus this path does not share before any new one is opened, so an END
    // never lands inside a newer POPUP.
    close_to(common);
    for (int i = common; i < parts.size(); i++) {
      // The temporary QByteArray lives until the end of this statement, and keep copies the text
      // before returning, so the pointer it hands back does not depend on that temporary.
      m_items.push_back({KV_MENU_POPUP, keep(parts[i].toLatin1().constData())});
      m_open.push_back(parts[i]);
    }
    // Only a last part that is exactly "-" makes a separator; "-" inside a longer text is kept as
    // text.
    if (leaf == QLatin1String("-"))
      m_items.push_back({0, nullptr});
    else
      m_items.push_back({e.id, keep(leaf.toLatin1().constData())});
  }
  // Pops from the innermost submenu outward, one END per level, until depth levels remain. A depth
  // of 0 closes all of them, and a depth at or above the open count does nothing.
  void close_to(int depth) {
    while (int(m_open.size()) > depth) {
      m_items.push_back({KV_MENU_END, nullptr});
      m_open.pop_back();
    }
  }
  // Menu texts live as long as the program.
  static const char* keep(const char* s) {
    // Allocated once and never deleted, so the stored texts stay valid even while static objects
    // are destroyed at exit. A deque's push_back leaves the elements already in it where they are,
    // so earlier pointers stay good.
    static std::deque<std::string>* store = new std::deque<std::string>;  // never moves its strings
    // Equal texts share one stored copy, so building a menu again on a later call adds nothing.
    // The search is linear in the number of distinct texts.
    for (const std::string& k : *store)
      if (k == s) return k.c_str();
    store->push_back(s);
    // Points into the element just added; the caller's string can be freed right after.
    return store->back().c_str();
  }
  // A flat sequence: POPUP with a title opens a menu, END closes the innermost one, {0, nullptr}
  // is a separator, and any other entry is a command with its text.
  std::vector<KvMenuItem> m_items;
  // Titles of the open submenus, outermost first; the size is the current depth that close_to
  // compares against.
  std::vector<QString> m_open;
};

}  // namespace

// Builds the item list for id afresh on each call from a new Builder; only the stored texts are
// shared between calls.
std::vector<KvMenuItem> kv_res_menu(int id) {
  Builder b;
  switch (id) {
    // kViewBars leaves "&View" open, and empty closes it before adding Favorites. The empty
    // Favorites therefore comes after View and before Data.
    case IDR_MAINFRAME:
      return b.add(kFile)
          .add(kEdit)
          .add(kViewBars)
          .empty("&Favorites")
          .add(kDataApp)
          .add(kChartApp)
          .add(kTradingApp)
          .add(kWindow)
          .add(kHelp)
          .done();
    // Tables that share a top-level title must stay next to each other: View, Data, Chart and
    // Trading each come from two tables added back to back. A table placed between the two halves
    // would split that title into two menus.
    case IDR_CHART:
      return b.add(kFile)
          .add(kEdit)
          .add(kViewBars)
          .add(kViewChart)
          .add(kFavorites)
          .add(kDataChart)
          .add(kDataApp)
          .add(kStudies)
          .add(kChartApp)
          .add(kChart)
          .add(kSlfMap)
          .add(kDraw)
          .add(kTradingApp)
          .add(kTradingChart)
          .add(kTools)
          .add(kWindow)
          .add(kHelp)
          .done();
    // Each pop-up is one table under the single title "Popup".
    case IDR_CHART_POPUP:
      return b.add(kChartPopup).done();
    case IDR_ORDER_POPUP:
      return b.add(kOrderPopup).done();
    case IDR_TIME_SALES_POPUP:
      return b.add(kTimeSalesPopup).done();
    case IDR_QUOTES_POPUP:
      return b.add(kQuotesPopup).done();
    case IDR_LEVEL2_POPUP:
      return b.add(kLevel2Popup).done();
    case IDR_ORDER_BOOK_POPUP:
      return b.add(kOrderBookPopup).done();
    case IDR_MARKET_PULSE_POPUP:
      return b.add(kPulsePopup).done();
    default:
      // An id with no menu here gives an empty list rather than an error.
      return {};
  }
}

// Key text and command id pairs, listed apart from the tab-suffixed texts in the menu paths.
// Shift+D goes to ID_NEXT_CHART_TYPE, an id that no menu table uses, while each Chart Type item
// shows Shift+D in its text.
std::vector<KvAccel> kv_res_accelerators() {
  // Several keys here, such as Shift+1 or Ctrl+B, send commands that appear in none of the menu
  // tables.
  return {
      {"Ctrl+N", ID_FILE_NEW},
      {"Ctrl+O", ID_FILE_OPEN},
      {"Ctrl+P", ID_FILE_PRINT},
      {"Alt+X", ID_FILE_EXPORT},
      {"F4", ID_VIEW_STATUS_MSG},
      {"Shift+D", ID_NEXT_CHART_TYPE},
      {"Shift+V", ID_PERCENT_SCALE},
      {"Shift+S", ID_CANDLE_SMALL},
      {"Shift+M", ID_CANDLE_MEDIUM},
      {"Shift+L", ID_CANDLE_LARGE},
      {"Shift+C", ID_CANDLE_CUSTOM},
      {"Shift+Z", ID_SCALE_PRICE_ONLY},
      {"Shift+X", ID_SCALE_RECENT},
      {"Shift+E", ID_EXTEND_CHART},
      {"Shift+1", ID_SPAN_1_DAY},
      {"Shift+2", ID_SPAN_2_DAYS},
      {"Shift+3", ID_SPAN_3_DAYS},
      {"Shift+4", ID_SPAN_4_DAYS},
      {"Shift+5", ID_SPAN_5_DAYS},
      {"Shift+7", ID_SPAN_10_DAYS},
      {"Shift+8", ID_SPAN_20_DAYS},
      {"Alt+6", ID_SPAN_6_MINUTES},
      {"Alt+1", ID_SPAN_13_MINUTES},
      {"Alt+2", ID_SPAN_26_MINUTES},
      {"Alt+3", ID_SPAN_39_MINUTES},
      {"Alt+7", ID_SPAN_78_MINUTES},
      {"Ctrl+B", ID_BUY_AT_MID},
      {"Ctrl+S", ID_SELL_AT_MID},
      {"Ctrl+C", ID_CLOSE_POSITION},
      {"Ctrl+R", ID_REVERSE_POSITION},
      {"Ctrl+Delete", ID_CANCEL_ALL_ORDERS},
      {"F2", ID_ROTATE_OPEN},
      {"F3", ID_ROTATE_STOP},
      {"Home", ID_SLF_FIRST},
      {"PgUp", ID_SLF_PREVIOUS},
      {"PgDown", ID_SLF_NEXT},
      {"End", ID_SLF_LAST},
  };
}
