// The parameter rows every built-in study type is computed with by the
// tests that run it over whole charts (study_incremental_test.cpp,
// study_widths_test.cpp): each type's defaults, and variants that take its
// kernels' other paths.
#pragma once

#include "studies/study_types.h"

#include <ostream>

struct case_params {
  int type;
  int period;
  int price_type;
  int method;
  double p1, p2, p3;
};

// Defaults of each type, and variants that take other paths.
inline const case_params kCases[] = {
    {STUDY_STOCH_K, 10, 4, 0, 1, 0, 0},
    {STUDY_STOCH_K, 10, 4, 0, -3, 0, 0},
    {STUDY_STOCH_K, 5, 6, 0, 3, 0, 0},
    {STUDY_STOCH_D, 10, 4, 0, 1, 10, 0},
    {STUDY_STOCH_D, 10, 4, 1, 3, 5, 0},
    {STUDY_STOCH_D, 8, 4, 2, -2, 4, 0},
    {STUDY_STOCH_D, 8, 4, 3, 1, 6, 0},
    {STUDY_STOCH_D, 256, 1, 0, 3, 1, 0},
    // the 512-bit single pass: windows of one bar, of 16 (its longest),
    // one past a span of 2, 4 or 8 bars; %D windows of 17 (the longest
    // taken from registers) and beyond
    {STUDY_STOCH_K, 1, 4, 0, 3, 0, 0},
    {STUDY_STOCH_D, 16, 2, 0, 3, 17, 0},
    {STUDY_STOCH_D, 3, 3, 0, 1, 20, 0},
    {STUDY_STOCH_D, 7, 4, 0, 2, 9, 0},
    {STUDY_STOCH_D, 15, 1, 0, 1, 2, 0},
    {STUDY_BB_UPPER, 20, 4, 0, 1, 2, 0},
    {STUDY_BB_MID, 20, 4, 0, 1, 0, 0},
    {STUDY_BB_LOWER, 20, 4, 0, 1, -2, 0},
    {STUDY_BB_PERCENT, 20, 4, 0, 1, 2, 0},
    {STUDY_BB_PERCENT, 20, 4, 0, 3, 2, 0},
    {STUDY_BB_WIDTH, 20, 4, 0, 1, 2, 0},
    // the deviation studies' blocks: the shortest window (its leaving price
    // one bar back, inside the same group of eight), a window longer than
    // the chart's first 150 bars, a price made of several fields
    {STUDY_BB_PERCENT, 2, 4, 0, 3, 2, 0},
    {STUDY_BB_WIDTH, 5, 1, 0, 1, 2, 0},
    {STUDY_STDDEV, 280, 4, 0, 0, 1, 0},
    {STUDY_BB_UPPER, 9, 6, 0, 1, 2, 0},
    // their prices eight records at a time: the high and the low, a window
    // short enough that a live update's prices come that way too
    {STUDY_STDDEV, 6, 2, 0, 0, 1, 0},
    {STUDY_BB_PERCENT, 33, 3, 0, 3, 2, 0},
    {STUDY_SMA, 50, 4, 0, 0, 1, 0},
    {STUDY_EMA, 50, 4, 0, 0, 1, 0},
    {STUDY_WMA, 50, 7, 0, 0, 1, 0},
    {STUDY_TMA, 50, 5, 0, 0, 1, 0},
    {STUDY_TMA, 7, 14, 0, 0, 1, 0},
    // bar fields, read eight records at a time where the registers allow;
    // a window nearly half the chart, the longest that leaves it 300 values
    {STUDY_WMA, 50, 4, 0, 0, 1, 0},
    {STUDY_TMA, 9, 1, 0, 0, 1, 0},
    {STUDY_TMA, 290, 4, 0, 0, 1, 0},
    {STUDY_VMA, 50, 4, 0, 0, 1, 0},
    {STUDY_VMA, 9, 2, 0, 0, 1, 0},
    {STUDY_VMA, 20, 6, 0, 0, 1, 0},
    {STUDY_VMA, 5, 3, 0, 0, 1, 0},
    {STUDY_VMA, 256, 4, 0, 0, 1, 0},
    {STUDY_VMA, 1, 1, 0, 0, 1, 0},
    {STUDY_STDDEV, 50, 4, 0, 0, 1, 0},
    {STUDY_MACD, 12, 4, 0, 0, 26, 0},
    {STUDY_MACD_SIGNAL, 12, 4, 0, 0, 26, 9},
    // pairs of blocks in 512-bit registers from other bar fields; long
    // averages whose first values fall past the first chunk
    {STUDY_MACD, 5, 2, 0, 0, 200, 0},
    {STUDY_MACD_SIGNAL, 3, 1, 0, 0, 150, 140},
    {STUDY_MACD_SIGNAL, 12, 6, 0, 0, 26, 9},
    {STUDY_AVG_VOLUME, 20, 0, 0, 0, 0, 0},
    {STUDY_AVG_VOLUME, 20, 0, 1, 0, 0, 0},
    {STUDY_AVG_VOLUME, 20, 0, 2, 0, 0, 0},
    {STUDY_AVG_VOLUME, 20, 0, 3, 0, 0, 0},
    {STUDY_OBV, 20, 0, 0, 0, 0, 0},
    {STUDY_PVT, 20, 0, 0, 0, 0, 0},
    {STUDY_REL_VOLUME, 20, 0, 0, 3, 0, 0},
    {STUDY_INTRADAY_REL_VOLUME, 3, 0, 0, 8, 0, 0},
    {STUDY_INTRADAY_ACC_VOLUME, 3, 0, 0, 0, 0, 0},
    {STUDY_NET_VOLUME_RATIO, 10, 0, 0, 0, 0, 0},
    {STUDY_AVG_NET_VOLUME, 10, 0, 0, 0, 0, 0},
    {STUDY_AD_LINE, 0, 0, 0, 0, 0, 0},
    {STUDY_CHAIKIN, 0, 0, 0, 0, 0, 0},
    {STUDY_RSI, 14, 4, 0, 0, 0, 0},
    // a window nearly half the chart from the opens, one reaching back
    // across the pairs of blocks from the lows, a price made from fields
    {STUDY_RSI, 290, 1, 0, 0, 0, 0},
    {STUDY_RSI, 45, 3, 0, 0, 0, 0},
    {STUDY_RSI, 9, 5, 0, 0, 0, 0},
    {STUDY_VHF, 28, 4, 0, 0, 0, 0},
    {STUDY_VHF, 5, 3, 0, 0, 0, 0},
    {STUDY_VHF, 14, 5, 0, 0, 0, 0},
    {STUDY_VHF, 280, 1, 0, 0, 0, 0},
    {STUDY_VHF, 256, 2, 0, 0, 0, 0},
    {STUDY_VHF, 32, 4, 0, 0, 0, 0},
    {STUDY_CCI, 14, 6, 0, 0, 0, 0},
    {STUDY_CCI, 5, 4, 0, 0, 0, 0},
    {STUDY_CCI, 300, 5, 0, 0, 0, 0},
};

inline void PrintTo(const case_params &p, std::ostream *os) {
  *os << std::hex << "type 0x" << p.type << std::dec << " period " << p.period << " price "
      << p.price_type << " method " << p.method << " p1 " << p.p1 << " p2 " << p.p2 << " p3 "
      << p.p3;
}
