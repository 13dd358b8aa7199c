// The stochastics' blocks in 512-bit registers, for study_stochastics.cpp
// where the processor has them (study_has_512): a block's bar fields, their
// windows' extremes, its %K and its simple %D, eight bars to a register,
// with the four-bar groups' operations lane by lane, so that the values
// are those of the narrower compilations bit for bit.  A file of its own:
// it is compiled once per bar field, not once per price type, average
// method and register width as the kernel around it is.
#pragma once

#include "data/chart.h"
#include "studies/study_record.h"

// The %K running value.  Its groups of four go in pairs from the first
// group on: the value carried past a pair is made from the value before
// it, not from the value between its groups, so that the chain of
// dependent operations from pair to pair is one multiplication and one
// addition long.
struct stoch_run {
  double s;   // smoothed %K
  double s0;  // within a pair: the smoothed %K before it
  double u3;  // within a pair: its first group's fourth bar's own part
};

// The most bars of a block (stoch_block_args::m).
constexpr int kStochBlock512 = 1024;

// One block's arguments, in one record so that the caller passes none on
// its stack.
struct stoch_block_args {
  const chart_bar *b;  // the first bar of the block's first window
  int len;             // bars from b to the block's end
  int ahead;           // bars from b to the chart's end: read ahead no further
  int n;               // the window
  int m;               // the block's bars made here, a multiple of 8, kStochBlock512 at most
  int price_type;      // a bar field (PRICE_OPEN .. PRICE_CLOSE)
  float *bhl;          // room for 2 (len + 8) floats: a high and a negated low to a bar
  double *bp;          // room for len + 8 prices
  double f;            // the smoothing factor, 1 for none
  const study_decay4 *dec;
  stoch_run *k;  // the %K's running value before the block, then after its m bars
  float *out;    // the block's first %K slot
  int at;        // %K slots before out (the %D's window reads back into them)
  int dn;        // the simple %D's window, 0 for no %D here
  double *sum;   // the %D's window sum (ma_run::a) before the block, then after
  float *d_out;  // the block's first %D slot
};

// The block's highs, lows and prices into bhl and bp, their windows'
// extremes, then the %K of its first m bars into out (and with dn the
// simple %D of the same bars into d_out), from bar n - 1 of b on.
void stoch_block_512(const stoch_block_args &a);

// The simple %D over dn bars of m bars (a multiple of 8) from their %K as
// written at k (the window's first bars before it), the window sum carried
// in sum.
void stoch_d_simple_512(const float *k, int m, int dn, double &sum, float *out);
