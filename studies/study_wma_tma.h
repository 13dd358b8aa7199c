// The weighted and triangular averages' blocks in 512-bit registers
// (study_wma_tma.cpp), for price_ma (study_averages.cpp) where the
// processor has them (study_has_512).
#pragma once

#include "data/chart.h"

struct ma_run;

#if defined(__x86_64__) || defined(__i386__)
// The prices of len bar records from b on, the float at offset q (0 open
// .. 3 close) of each, as doubles into w.
void wma_tma_fill_512(const chart_bar *b, int q, int len, double *w);

// The weighted average of bars 0 .. m - 1 of a block (m a multiple of 8)
// from their prices w[0 ..] (the window's n before them at w[-n ..]),
// times mult, into out; r's sums carried in and out.  Two groups of four
// to a register, each lane with the four-bar group's own operations, so
// that the values are those of the narrower compilations bit for bit.
// The bar records from ahead on (ahead_len of them) are asked for
// meanwhile.
void wma_groups_512(const double *w, int m, int n, double mult, ma_run &r, float *out,
                    const chart_bar *ahead, int ahead_len);

// The triangular average the same way, over half-windows of h bars
// (w[-2h ..] before the block).
void tma_groups_512(const double *w, int m, int h, double mult, ma_run &r, float *out,
                    const chart_bar *ahead, int ahead_len);
#endif
