// Command ids: every command of the menus, toolbars, accelerator keys and
// pop-up menus, and every command the program posts to itself, named here
// once.
//
// KV_COMMANDS(X) lists them as X(name, id), grouped by the menu or window
// that shows them; the enum below and the name table of res/commands.cpp
// are made from the list, and a second name for one id fails the build
// there.  Menus, toolbars and keys (res/menus.cpp, res/toolbars.cpp) use
// the names, and the target that handles a command maps it under the same
// name: the application (shell/appcmds.cpp), the main frame
// (shell/mainfrm.cpp), a chart view (chartwin/chartview_*.cpp) or its
// document (chartwin/chartdoc_cmds.cpp), a market window (windows/).
//
// Window/Cascade and Window/Tile are the frame library's own commands,
// ID_WINDOW_CASCADE and ID_WINDOW_TILE_HORZ of qtplatform/frames.h: they
// are in the name table (KV_FRAME_COMMANDS) but defined there.
#pragma once

#define KV_COMMANDS(X)                                                                             \
  /* File menu */                                                                                  \
  X(ID_FILE_NEW, 57600)             /* the New dialog, then a window of the chosen kind */         \
  X(ID_FILE_OPEN, 57601)            /* price files chosen in a file dialog, each in a chart */     \
  X(ID_FILE_IMPORT, 32845)          /* a file of another format, by its import settings */         \
  X(ID_FILE_EXPORT, 33001)          /* the chart's bars as text */                                 \
  X(ID_OPEN_PAGE_LAYOUT, 32950)     /* closes the windows and opens those of a saved page */       \
  X(ID_SAVE_PAGE_LAYOUT, 32951)     /* saves the open windows as a page */                         \
  X(ID_SAVE_SLFMAP, 33122)          /* saves the active symbol map (also on its pop-up) */         \
  X(ID_SAVE_SLFMAP_AS, 33123)       /* saves the active symbol map under a name asked for */       \
  X(ID_DELETE_SLFMAP, 33124)        /* deletes the active symbol map's file */                     \
  X(ID_FILE_PRINT, 57607)           /* the print dialog, then the active chart printed */          \
  X(ID_FILE_PRINT_DIRECT, 57608)    /* the active chart printed without a dialog */                \
  X(ID_FILE_PRINT_PREVIEW, 57609)   /* the print preview of the active chart */                    \
  X(ID_FILE_PRINT_SETUP, 57606)     /* the page set-up of the printer */                           \
  X(ID_PREFERENCES, 32844)          /* the User Preferences sheet */                               \
  X(ID_APP_EXIT, 57665)             /* closes the main window */                                   \
                                                                                                   \
  /* Edit menu */                                                                                  \
  X(ID_EDIT_PRICES, 32926)          /* the bars of the chart, to edit */                           \
  X(ID_EDIT_FAVORITES, 32820)       /* the Chart Favorites dialog */                               \
                                                                                                   \
  /* View menu: bars and windows (a bar's command id is also the bar's id) */                      \
  X(ID_MAIN_TOOLBAR, 59392)         /* shows or hides the main toolbar */                          \
  X(ID_STATUS_BAR, 59393)           /* shows or hides the status bar */                            \
  X(ID_SLF_BAR, 135)                /* shows or hides the symbol list bar */                       \
  X(ID_PLAYBACK_BAR, 136)           /* shows or hides the playback bar */                          \
  X(ID_ADVISOR_BAR, 186)            /* shows or hides the advisor account bar */                   \
  X(ID_DRAW_BAR, 296)               /* shows or hides the drawing bar */                           \
  X(ID_VIEW_STATUS_MSG, 32781)      /* shows or hides the Status Messages window */                \
  X(ID_QUICK_ALERTS, 32956)         /* shows or hides the quick alerts of the charts */            \
                                                                                                   \
  /* View menu of a chart: time spans (the digit keys typed on a chart post the first ten) */      \
  X(ID_SPAN_5_SECONDS, 33259)                                                                      \
  X(ID_SPAN_15_SECONDS, 33261)                                                                     \
  X(ID_SPAN_30_SECONDS, 33262)                                                                     \
  X(ID_SPAN_1_MINUTE, 32891)                                                                       \
  X(ID_SPAN_2_MINUTES, 32892)                                                                      \
  X(ID_SPAN_3_MINUTES, 32900)                                                                      \
  X(ID_SPAN_4_MINUTES, 32962)                                                                      \
  X(ID_SPAN_5_MINUTES, 32893)                                                                      \
  X(ID_SPAN_10_MINUTES, 32963)                                                                     \
  X(ID_SPAN_15_MINUTES, 32894)                                                                     \
  X(ID_SPAN_30_MINUTES, 32895)                                                                     \
  X(ID_SPAN_60_MINUTES, 32896)                                                                     \
  X(ID_SPAN_1_DAY, 32897)                                                                          \
  X(ID_SPAN_1_WEEK, 32898)                                                                         \
  X(ID_SPAN_1_MONTH, 32899)                                                                        \
  X(ID_SPAN_TICK, 33121)            /* 500 ticks a bar */                                          \
  X(ID_SPAN_VOLUME, 33147)          /* 1000 shares a bar */                                        \
  X(ID_SPAN_6_MINUTES, 32979)       /* key only, as the spans below */                             \
  X(ID_SPAN_13_MINUTES, 32980)                                                                     \
  X(ID_SPAN_26_MINUTES, 32981)                                                                     \
  X(ID_SPAN_39_MINUTES, 32982)                                                                     \
  X(ID_SPAN_78_MINUTES, 32983)                                                                     \
  X(ID_SPAN_2_DAYS, 33326)                                                                         \
  X(ID_SPAN_3_DAYS, 33330)                                                                         \
  X(ID_SPAN_4_DAYS, 33331)                                                                         \
  X(ID_SPAN_5_DAYS, 33327)                                                                         \
  X(ID_SPAN_10_DAYS, 33328)                                                                        \
  X(ID_SPAN_20_DAYS, 33329)                                                                        \
                                                                                                   \
  /* View units of a tick or volume chart: consecutive ids, the multipliers of g_view_units in */  \
  /* order */                                                                                      \
  X(ID_VIEW_UNIT_X1, 33137)         /* back to the chart's own unit */                             \
  X(ID_VIEW_UNIT_X2, 33138)                                                                        \
  X(ID_VIEW_UNIT_X3, 33139)                                                                        \
  X(ID_VIEW_UNIT_X4, 33140)                                                                        \
  X(ID_VIEW_UNIT_X5, 33141)                                                                        \
  X(ID_VIEW_UNIT_X10, 33142)                                                                       \
  X(ID_VIEW_UNIT_X20, 33143)                                                                       \
  X(ID_VIEW_UNIT_X25, 33144)                                                                       \
  X(ID_VIEW_UNIT_X50, 33145)                                                                       \
  X(ID_VIEW_UNIT_X100, 33146)                                                                      \
                                                                                                   \
  /* Chart types, in the order of their type numbers 0 to 10 */                                    \
  X(ID_TYPE_CANDLESTICK, 33310)                                                                    \
  X(ID_TYPE_SOLID_CANDLESTICK, 33318)                                                              \
  X(ID_TYPE_OHLC, 33311)                                                                           \
  X(ID_TYPE_HLC, 33312)                                                                            \
  X(ID_TYPE_CLOSE, 33319)                                                                          \
  X(ID_TYPE_LINE, 33313)                                                                           \
  X(ID_TYPE_LINE_WITH_CLOSE, 33320)                                                                \
  X(ID_TYPE_STAIRSTEP, 33321)                                                                      \
  X(ID_TYPE_STAIRSTEP_WITH_CLOSE, 33322)                                                           \
  X(ID_TYPE_VWAP_CANDLES, 33314)                                                                   \
  X(ID_TYPE_HEIKIN_ASHI, 33315)                                                                    \
  X(ID_NEXT_CHART_TYPE, 33316)      /* key only: the next type, after the last the first */        \
  X(ID_PERCENT_SCALE, 33317)        /* key only: percent scaling on or off */                      \
                                                                                                   \
  /* Candle sizes */                                                                               \
  X(ID_CANDLE_SMALL, 32861)                                                                        \
  X(ID_CANDLE_MEDIUM, 32862)                                                                       \
  X(ID_CANDLE_LARGE, 32863)                                                                        \
  X(ID_CANDLE_CUSTOM, 33000)        /* the spacing of the preferences */                           \
                                                                                                   \
  /* Chart layout switches */                                                                      \
  X(ID_HIDE_PRICE_STUDIES, 32854)                                                                  \
  X(ID_HIDE_PRICE, 33184)                                                                          \
  X(ID_HIDE_BOTH_SCALES, 33182)     /* the secondary scale goes with the first */                  \
  X(ID_HIDE_SECONDARY_SCALE, 33183)                                                                \
  X(ID_HIDE_TITLE, 33186)                                                                          \
  X(ID_HIDE_TIME_LEGEND, 33150)                                                                    \
  X(ID_HIDE_VOLUME, 33188)                                                                         \
  X(ID_HIDE_VOLUME_STUDIES, 33190)                                                                 \
  X(ID_HIDE_ANNOTATIONS, 33248)                                                                    \
                                                                                                   \
  /* Panes (charts and horse races), and the other View switches of a chart */                     \
  X(ID_TOP_PANE, 32771)                                                                            \
  X(ID_MIDDLE_PANE, 32773)                                                                         \
  X(ID_BOTTOM_PANE, 32772)                                                                         \
  X(ID_EQUITY_PANE, 33120)                                                                         \
  X(ID_TRADING_ZONES, 32922)        /* intraday charts only */                                     \
  X(ID_SHOW_BIDASK_BAR, 33252)      /* charts and price/volume distributions */                    \
  X(ID_SHOW_EVENTS, 33303)                                                                         \
  X(ID_SCALE_PRICE_ONLY, 32847)                                                                    \
  X(ID_SCALE_RECENT, 32851)         /* scales to the most recent price */                          \
  X(ID_EXTEND_CHART, 33010)         /* key only: a quarter page free after the newest bar */       \
  X(ID_SHIFT_UP, 33214)             /* no menu item or key: the panes one step up */               \
  X(ID_SHIFT_DOWN, 33215)           /* no menu item or key: the panes one step down */             \
                                                                                                   \
  /* Favorites menu: the six most used favourites, and the dialog for all */                       \
  X(ID_FAVORITE_1, 32829)                                                                          \
  X(ID_FAVORITE_2, 32830)                                                                          \
  X(ID_FAVORITE_3, 32831)                                                                          \
  X(ID_FAVORITE_4, 32832)                                                                          \
  X(ID_FAVORITE_5, 32848)                                                                          \
  X(ID_FAVORITE_6, 32849)                                                                          \
  X(ID_FAVORITES_MORE, 32834)       /* the Chart Favorites dialog */                               \
                                                                                                   \
  /* Data menu */                                                                                  \
  X(ID_AUTO_UPDATE, 32776)          /* the automatic update of the charts on or off */             \
  X(ID_SINGLE_QUOTE, 32859)         /* one round of quotes for every symbol */                     \
  X(ID_CONT_QUOTES, 32858)          /* continuous quote collection on or off */                    \
  X(ID_QUOTE_COLLECTION, 32911)     /* toolbar: the same as ID_CONT_QUOTES */                      \
  X(ID_DATA_SOURCES, 32813)         /* the Data Sources dialog */                                  \
  X(ID_IMPORT_SETTINGS, 32846)                                                                     \
  X(ID_EXPORT_SETTINGS, 33002)                                                                     \
  X(ID_DATA_UPDATE, 32779)          /* the chart's data brought up to date */                      \
  X(ID_DATA_RELOAD, 32814)          /* the chart's data read again */                              \
  X(ID_DATA_UPDATE_FROM_INTRADAY, 33266) /* daily bars made from the intraday data */              \
  X(ID_PURGE_TODAY, 32915)          /* intraday data of today deleted */                           \
  X(ID_PURGE_PRIOR, 32916)          /* intraday data before today deleted */                       \
  X(ID_PURGE_ALL, 32917)            /* all the chart's data deleted */                             \
  X(ID_UPDATE_SLF_SYMBOLS, 32947)   /* no menu item; does nothing */                               \
    /* posted after each quote cycle and each alert: quote windows show the latest quotes */       \
  X(ID_UPDATE_ALL_NOW, 32778)                                                                      \
  X(ID_UPDATE_DAILY, 32977)         /* toolbar: daily charts of the list (again: stop) */          \
                                                                                                   \
  /* Studies menu: the Studies sheet at a page */                                                  \
  X(ID_STUDIES_SELECTED, 32812)                                                                    \
  X(ID_STUDY_MOVING_AVERAGE, 32783)                                                                \
  X(ID_STUDY_BOLLINGER, 32789)                                                                     \
  X(ID_STUDY_MACD, 32808)                                                                          \
  X(ID_STUDY_STOCHASTICS, 32810)                                                                   \
  X(ID_STUDY_RSI, 32815)                                                                           \
  X(ID_STUDY_CCI, 33109)                                                                           \
  X(ID_STUDY_VHF, 32901)                                                                           \
  X(ID_STUDY_VOLUME, 32905)                                                                        \
  X(ID_STUDY_INDICATOR_LINES, 32880)                                                               \
  X(ID_STUDY_ACCUM_DISTRIB, 32816)                                                                 \
  X(ID_STUDY_CHAIKIN, 32817)                                                                       \
  X(ID_STUDY_EXTERNAL, 33125)                                                                      \
                                                                                                   \
  /* Studies/Indicators: daily reference lines of intraday charts */                               \
  X(ID_IND_PREV_CLOSE, 32879)                                                                      \
  X(ID_IND_PREV_HIGH, 33196)                                                                       \
  X(ID_IND_PREV_LOW, 33197)                                                                        \
  X(ID_IND_DAY_OPEN, 32883)                                                                        \
  X(ID_IND_DAY_HIGH, 32878)                                                                        \
  X(ID_IND_DAY_LOW, 32877)                                                                         \
  X(ID_IND_DAY_MIDPOINT, 32882)                                                                    \
  X(ID_IND_DAY_VWAP, 32881)                                                                        \
  X(ID_IND_PIVOT, 33191)                                                                           \
  X(ID_IND_SUPPORT_1, 33192)                                                                       \
  X(ID_IND_SUPPORT_2, 33193)                                                                       \
  X(ID_IND_RESISTANCE_1, 33194)                                                                    \
  X(ID_IND_RESISTANCE_2, 33195)                                                                    \
  X(ID_ADD_ALL_INDICATORS, 32921)                                                                  \
  X(ID_DELETE_ALL_INDICATORS, 32919)                                                               \
                                                                                                   \
  /* Chart menu */                                                                                 \
  X(ID_CHART_DEFAULT, 32833)        /* an empty chart even with a default favourite */             \
  X(ID_SPREAD_SETUP, 33325)         /* the Setup Spread Chart dialog */                            \
  X(ID_CHART_PROPERTIES, 32784)                                                                    \
  X(ID_CHART_COLOR, 32786)          /* charts and price/volume distributions */                    \
  X(ID_CHART_INFO, 33251)                                                                          \
  X(ID_ADD_FAVORITE, 32819)         /* saves the chart as a favourite */                           \
  X(ID_APPLY_FAVORITE, 33333)       /* a favourite's look on the chart */                          \
  X(ID_SLIDE_SHOW, 32860)           /* the symbols of the list in turn (again: stop) */            \
  X(ID_EXT_SESSIONS, 33020)         /* intraday charts with the extended sessions */               \
                                                                                                   \
  /* Chart/Align Data Points: the base of percent-scaled comparison charts */                      \
  X(ID_ALIGN_FIRST_COMMON, 33212)                                                                  \
  X(ID_ALIGN_FIRST_VISIBLE, 33211)                                                                 \
  X(ID_ALIGN_PREV_CLOSE, 33208)                                                                    \
  X(ID_ALIGN_DAY_OPEN, 33209)                                                                      \
  X(ID_ALIGN_SELECTED_CANDLE, 33210) /* no menu item: the candle picked by the mouse */            \
  X(ID_ALIGN_CUSTOM, 33324)         /* the Align Data dialog */                                    \
                                                                                                   \
  /* Steps through the symbol list (Home, Page Up, Page Down, End on a chart) */                   \
  X(ID_SLF_FIRST, 32840)                                                                           \
  X(ID_SLF_PREVIOUS, 32841)                                                                        \
  X(ID_SLF_NEXT, 32842)                                                                            \
  X(ID_SLF_LAST, 32843)                                                                            \
                                                                                                   \
  /* Main toolbar: new windows */                                                                  \
  X(ID_NEW_CHART, 32818)            /* a new chart (the default favourite when one is named) */    \
  X(ID_SLF_FIRST_CHART, 32907)      /* a chart of the symbol list's first symbol */                \
  X(ID_SLF_MAP, 32908)              /* a symbol map of the symbol list */                          \
  X(ID_SLF_QUOTES, 32969)           /* a quotes window of the symbol list */                       \
  X(ID_SLF_HORSE_RACE, 32970)       /* a horse race of the list (or the account's positions) */    \
  X(ID_TIME_SALES, 33011)           /* a time-and-sales window */                                  \
  X(ID_PVD, 33292)                  /* a price/volume distribution */                              \
  X(ID_ACCOUNT_UPDATES, 33295)      /* account updates on or off */                                \
                                                                                                   \
  /* SLFMap menu and the symbol map's pop-up */                                                    \
  X(ID_MAP_SORT, 32989)                                                                            \
  X(ID_MAP_SYMBOL_NAME, 32871)      /* sort keys, as the rest of Sort By */                        \
  X(ID_MAP_LAST_PRICE, 32924)                                                                      \
  X(ID_MAP_PCT_PREV_CLOSE, 32872)                                                                  \
  X(ID_MAP_CHG_PREV_CLOSE, 32873)                                                                  \
  X(ID_MAP_PCT_OPEN, 32886)                                                                        \
  X(ID_MAP_CHG_OPEN, 32888)                                                                        \
  X(ID_MAP_PCT_CLOSE, 33014)                                                                       \
  X(ID_MAP_CHG_CLOSE, 33015)                                                                       \
  X(ID_MAP_PCT_GAP, 32903)                                                                         \
  X(ID_MAP_GAP, 32904)                                                                             \
  X(ID_MAP_PCT_MARK, 32965)                                                                        \
  X(ID_MAP_CHG_MARK, 32966)                                                                        \
  X(ID_MAP_DAILY_RANGE, 33119)                                                                     \
  X(ID_MAP_MINI_CHARTS, 32909)                                                                     \
  X(ID_MAP_EXTENDED, 33012)         /* pop-up: extended sessions */                                \
  X(ID_MAP_MARK_NOW, 32964)                                                                        \
  X(ID_MAP_MARK_CANDLE, 32971)      /* the next candle clicked on a chart */                       \
  X(ID_MAP_MARK_1, 32936)           /* no menu item, as the marks below */                         \
  X(ID_MAP_MARK_2, 32937)                                                                          \
  X(ID_MAP_MARK_3, 32938)                                                                          \
  X(ID_MAP_MARK_4, 32939)                                                                          \
  X(ID_MAP_MARK_6, 32967)                                                                          \
  X(ID_MAP_MARK_7, 32968)                                                                          \
  X(ID_MAP_CONSTRAIN, 32955)        /* the number of rows and columns */                           \
  X(ID_MAP_EXCLUDE, 32942)          /* pop-up items from here on */                                \
  X(ID_MAP_HIDE, 32943)                                                                            \
  X(ID_MAP_DELETE, 33110)                                                                          \
  X(ID_MAP_UNHIDE_ALL, 33111)                                                                      \
  X(ID_MAP_DELETE_ALL_ALERTS, 32957)                                                               \
  X(ID_MAP_REARM_ALERTS, 32991)                                                                    \
  X(ID_MAP_DELETE_ALERTS, 32990)                                                                   \
  X(ID_MAP_SHOW_ALERTS, 32995)                                                                     \
  X(ID_MAP_UPDATE_DAILY, 32973)                                                                    \
  X(ID_MAP_UPDATE_INTRADAY, 33258)                                                                 \
  X(ID_MAP_UPDATE_DAILY_FROM_INTRADAY, 33283)                                                      \
    /* first item of the map's and distribution's pop-ups: what is pointed at */                   \
  X(ID_POPUP_LABEL, 32941)                                                                         \
                                                                                                   \
  /* Draw menu and drawing bar */                                                                  \
  X(ID_DRAW_NONE, 33231)            /* the arrow: no tool */                                       \
  X(ID_DRAW_HORIZONTAL, 33230)                                                                     \
  X(ID_DRAW_VERTICAL, 33229)                                                                       \
  X(ID_DRAW_INFINITE, 33234)                                                                       \
  X(ID_DRAW_FINITE, 33233)                                                                         \
  X(ID_DRAW_RAY, 33232)                                                                            \
  X(ID_DRAW_FIBONACCI, 33240)                                                                      \
  X(ID_DRAW_CHANNEL, 33236)                                                                        \
  X(ID_DRAW_PARALLEL, 33247)        /* the next line parallel to the selected one */               \
  X(ID_SNAP_OFF, 33269)                                                                            \
  X(ID_SNAP_PRICE, 33270)                                                                          \
  X(ID_SNAP_TICK, 33271)                                                                           \
  X(ID_ERASE_ALL_LINES, 33008)                                                                     \
  X(ID_LINE_COLOR_COMBO, 1022)      /* drawing bar: the place of the colour list */                \
  X(ID_LINE_STYLE_COMBO, 33243)     /* drawing bar: the place of the line style list */            \
                                                                                                   \
  /* Trading menu and the graphical trading keys */                                                \
  X(ID_REAL_TRADING, 33155)         /* the real orders window */                                   \
  X(ID_PAPER_TRADING, 33177)        /* the paper orders window */                                  \
  X(ID_MANAGE_ACCOUNTS, 33162)                                                                     \
  X(ID_VIEW_PORTFOLIO, 33164)       /* the accounts window */                                      \
  X(ID_REFRESH_PORTFOLIO, 33222)                                                                   \
  X(ID_ORDER_SETUP, 33216)                                                                         \
  X(ID_SHOW_GRTRADE, 33213)         /* graphical trading on the chart */                           \
  X(ID_BUY_AT_MID, 33218)                                                                          \
  X(ID_SELL_AT_MID, 33219)                                                                         \
  X(ID_CLOSE_POSITION, 33220)                                                                      \
  X(ID_REVERSE_POSITION, 33221)                                                                    \
  X(ID_CANCEL_ALL_ORDERS, 33217)                                                                   \
  X(ID_ROTATE_OPEN, 33223)                                                                         \
  X(ID_ROTATE_STOP, 33226)                                                                         \
  X(ID_ROTATE_TARGET, 33241)        /* sent by the chart's F4 while graphical trading is shown */  \
  X(ID_REMOVE_ORDER, 33245)         /* order pop-up items from here on */                          \
  X(ID_REMOVE_CANCELLED, 33267)                                                                    \
  X(ID_OCA_NAME, 33332)             /* shows the order's group name */                             \
  X(ID_ATTACH_STUDY, 33323)                                                                        \
  X(ID_ADVISOR_ACCOUNT, 33294)      /* advisor bar: the place of the account list */               \
  X(ID_SLF_COMBO, 1014)             /* symbol list bar: the place of the list */                   \
                                                                                                   \
  /* Orders window pop-up */                                                                       \
  X(ID_ORD_CANCEL_ORDER, 33178)                                                                    \
  X(ID_ORD_CANCEL_ALL, 33179)                                                                      \
  X(ID_ORD_DELETE_FINISHED, 33207)                                                                 \
  X(ID_ORD_AUTO_REMOVE, 33170)                                                                     \
  X(ID_ORD_SHOW_ALL_SYMBOLS, 33201)                                                                \
  X(ID_ORD_SHOW_ALL_EXECUTIONS, 33202)                                                             \
  X(ID_ORD_DELETE_EXECUTION, 33204)                                                                \
                                                                                                   \
  /* Tools menu and playback bar */                                                                \
  X(ID_SELECT_STRATEGY, 33165)                                                                     \
  X(ID_PLAYBACK_SETUP, 33254)                                                                      \
  X(ID_PLAY_INIT, 33278)                                                                           \
  X(ID_PLAY_CLOSE, 33279)                                                                          \
  X(ID_PLAY_START, 33166)                                                                          \
  X(ID_PLAY_STOP, 33168)                                                                           \
  X(ID_PLAY_REWIND, 33280)          /* rewinds and clears the charts of the symbol */              \
  X(ID_PLAY_SKIP, 33276)                                                                           \
  X(ID_PLAY_REALTIME, 33281)                                                                       \
  X(ID_PLAY_ACCELERATE, 33282)      /* the rate of Playback Setup */                               \
  X(ID_PLAY_MAX, 33277)                                                                            \
                                                                                                   \
  /* Window and Help menus (Cascade and Tile are the frame's own, below) */                        \
  X(ID_CLOSE_ALL, 32835)            /* closes every window without asking */                       \
  X(ID_HELP_CONTENTS, 57666)                                                                       \
  X(ID_HELP_README, 33289)                                                                         \
  X(ID_HELP_ABOUT, 57664)                                                                          \
                                                                                                   \
  /* Chart pop-up */                                                                               \
  X(ID_SELECT_SCALE_POINT, 33263)                                                                  \
  X(ID_CLEAR_SCALE_POINT, 33265)                                                                   \
  X(ID_DELETE_SPIKE, 33017)         /* the right-clicked bar brought within its neighbours */      \
  X(ID_AVG_RANGE_BARS, 33148)       /* no menu item: a trace of the bars' ranges */                \
                                                                                                   \
  /* Horse race pop-up */                                                                          \
  X(ID_HRACE_SORT_NAME, 33205)                                                                     \
  X(ID_HRACE_SORT_ASCENDING, 33206)                                                                \
  X(ID_HRACE_SORT_DESCENDING, 33256)                                                               \
  X(ID_HRACE_SORT_AUTO, 33257)                                                                     \
  X(ID_HRACE_COMBINE_OPTIONS, 33285)                                                               \
  X(ID_HRACE_PL_AMOUNT, 33286)                                                                     \
  X(ID_HRACE_PL_PORTFOLIO, 33287)                                                                  \
  X(ID_HRACE_PL_POSITION, 33288)                                                                   \
                                                                                                   \
  /* Time-and-sales pop-up */                                                                      \
  X(ID_TS_COLUMN_TIME, 33021)                                                                      \
  X(ID_TS_COLUMN_SIZE, 33022)                                                                      \
  X(ID_TS_COLUMN_LAST, 33023)                                                                      \
  X(ID_TS_COLUMN_INDICATOR, 33035)                                                                 \
  X(ID_TS_REFRESH, 33108)                                                                          \
  X(ID_TS_PRECISION_0, 33112)       /* price digits */                                             \
  X(ID_TS_PRECISION_1, 33118)                                                                      \
  X(ID_TS_PRECISION_2, 33113)                                                                      \
  X(ID_TS_PRECISION_3, 33114)                                                                      \
  X(ID_TS_PRECISION_4, 33115)                                                                      \
  X(ID_TS_PRECISION_5, 33116)                                                                      \
  X(ID_TS_PRECISION_6, 33117)                                                                      \
  X(ID_TS_PRECISION_32NDS, 33200)                                                                  \
  X(ID_TS_PRECISION_FRAC_32NDS, 33199)                                                             \
                                                                                                   \
  /* Columns of the quotes and market pulse pop-ups */                                             \
  X(ID_COL_BID, 33056)                                                                             \
  X(ID_COL_ASK, 33042)                                                                             \
  X(ID_COL_LAST, 33043)                                                                            \
  X(ID_COL_CHANGE, 33044)                                                                          \
  X(ID_COL_TICK, 33045)                                                                            \
  X(ID_COL_VOLUME, 33046)                                                                          \
  X(ID_COL_DAY_LOW, 33047)                                                                         \
  X(ID_COL_DAY_HIGH, 33048)                                                                        \
  X(ID_COL_PREV_CLOSE, 33049)                                                                      \
  X(ID_COL_TIME, 33057)                                                                            \
  X(ID_COL_DAY_OPEN, 33058)                                                                        \
  X(ID_COL_CHANGE_OPEN, 33051)                                                                     \
  X(ID_COL_PCT_CHANGE, 33050)                                                                      \
  X(ID_COL_GAP, 33054)                                                                             \
  X(ID_COL_PCT_GAP, 33055)                                                                         \
  X(ID_COL_DAY_CLOSE, 33052)                                                                       \
  X(ID_COL_PCT_CLOSE, 33053)                                                                       \
  X(ID_COL_DIVIDEND_FREQUENCY, 33059)                                                              \
  X(ID_COL_DIVIDEND_DATE, 33060)                                                                   \
  X(ID_COL_DIVIDEND_AMOUNT, 33061)                                                                 \
  X(ID_COL_YEAR_HIGH, 33063)                                                                       \
  X(ID_COL_YEAR_LOW, 33064)                                                                        \
  X(ID_COL_EPS, 33062)                                                                             \
  X(ID_COL_HISTORIC_VOLATILITY, 33066)                                                             \
  X(ID_COL_INDEX_PREMIUM, 33296)                                                                   \
  X(ID_COL_OPTION_HISTORIC_VOLATILITY, 33297)                                                      \
  X(ID_COL_IMPLIED_VOLATILITY, 33298)                                                              \
  X(ID_COL_CALL_VOLUME, 33299)                                                                     \
  X(ID_COL_CALL_OPEN_INTEREST, 33300)                                                              \
  X(ID_COL_PUT_VOLUME, 33301)                                                                      \
  X(ID_COL_PUT_OPEN_INTEREST, 33302)                                                               \
  X(ID_COL_PREV_VOLUME, 33100)                                                                     \
  X(ID_COL_PCT_PREV_VOLUME, 33101)                                                                 \
  X(ID_PULSE_UPDATE, 33103)                                                                        \
  X(ID_PULSE_SETTINGS, 33105)                                                                      \
                                                                                                   \
  /* Level II and order book pop-ups */                                                            \
  X(ID_DEPTH_REFRESH, 33107)                                                                       \
  X(ID_SIZE_HUNDREDS, 33034)                                                                       \
  X(ID_INSIDE_MARKET, 33027)        /* order book only */                                          \
  X(ID_COL_BID_TIME, 33080)                                                                        \
  X(ID_COL_BID_MMID, 33081)                                                                        \
  X(ID_COL_BID_MM_BEST, 33082)                                                                     \
  X(ID_COL_BID_SIZE, 33083)                                                                        \
  X(ID_COL_BID_LAST, 33084)                                                                        \
  X(ID_COL_ASK_TIME, 33085)                                                                        \
  X(ID_COL_ASK_MMID, 33086)                                                                        \
  X(ID_COL_ASK_MM_BEST, 33087)                                                                     \
  X(ID_COL_ASK_SIZE, 33088)                                                                        \
  X(ID_COL_ASK_LAST, 33089)

enum : unsigned {
#define KV_COMMAND_ENUM(name, id) name = id,
  KV_COMMANDS(KV_COMMAND_ENUM)
#undef KV_COMMAND_ENUM
};

// The frame library's commands in the menus (qtplatform/frames.h).
#define KV_FRAME_COMMANDS(X) X(ID_WINDOW_CASCADE) X(ID_WINDOW_TILE_HORZ)

// Families the code steps through by adding to the first id.
static_assert(ID_VIEW_UNIT_X100 == ID_VIEW_UNIT_X1 + 9, "view units are consecutive");
static_assert(ID_SLF_LAST == ID_SLF_FIRST + 3, "symbol list steps are consecutive");

struct kv_command_entry {
  unsigned id;
  const char* name;  // "ID_FILE_NEW"
};
// Every named command, the frame library's included, in list order.
extern const kv_command_entry kv_command_table[];
extern const int kv_command_count;

// The name of a command id, null for an id that has none.
const char* kv_command_name(unsigned id);
