// The prices a block kernel reads, taken from the bar records once per
// block: the moving averages' (study_averages.cpp) and the deviation
// studies' (study_deviation.cpp) window buffers.
#pragma once

#include "studies/study_internal.h"

#include <vector>

// Bars a block kernel takes in one block (a multiple of 8).
enum { STUDY_PRICE_BLOCK = 512 };

#if defined(__x86_64__) || defined(__i386__)
// The prices of len bar records from b on, the float at place Q (0 open
// .. 3 close) of each, as doubles into w: eight records at a time from
// 512-bit loads (study_field8) rather than read one by one.
template <int Q>
[[gnu::noinline]] STUDY_512 void block_field_512(const chart_bar *b, int len, double *w) {
  int k = 0;
  for (; k + 8 <= len; k += 8) {
    study_v8f f;
    study_field8<Q>(b + k, f);
    const study_v8d d = study_widen8(f);
    memcpy(w + k, &d, sizeof d);
  }
  for (; k < len; k++) w[k] = (&b[k].open)[Q];
}
#endif

// The prices a block of bars reads, each taken from the bar records once:
// w[k] is the price of bar i - hist + k for the block from bar i, with 8
// zeros after the block's last bar.  A block that follows the one before
// moves that block's last hist prices to the front instead of reading
// them again; a short run that follows none (a live update) reads only
// the bars `taps` back from its own (each tap 0 .. hist).  Windows longer
// than the buffer on the stack take one from the heap, but only when the
// chart is longer than the window: blocks start past a full window, so a
// window as long as the chart (a period of millions) never reaches them
// and must not cost a buffer of its length.
struct block_prices {
  static constexpr int kHist = 512;
  int hist, next = -1, len = 0;
  double *w;
  std::vector<double> heap;
  alignas(64) double local[kHist + STUDY_PRICE_BLOCK + 16];
  block_prices(int hist_, int count) : hist(hist_) {
    w = local;
    if (hist > kHist && hist < count) {
      heap.resize((size_t)hist + STUDY_PRICE_BLOCK + 16);
      w = heap.data();
    }
  }
  template <class X, int T>
  STUDY_INLINE void fill(const X &x, int i, int e, const int (&taps)[T], bool wide512 = false) {
    int m = e - i, k = 0;
    if (i != next && hist > T * m) {
      // the lanes past each tap's bars 0 too (then the bars, where taps
      // lie close)
      for (int t : taps)
        for (int j = m; j < m + 8; j++) w[hist - t + j] = 0;
      for (int t : taps)
        for (int j = 0; j < m; j++) w[hist - t + j] = x(i - t + j);
      next = -1;
    } else {
      if (i == next) {
        memmove(w, w + len - hist, sizeof(double) * hist);
        k = hist;
      }
#if defined(__x86_64__) || defined(__i386__)
      // a bar field eight records at a time from 512-bit loads where the
      // processor has them (the same doubles)
      if constexpr (X::is_field) {
        if (wide512 && hist + m - k >= 8) {
          with_field(x.pt, [&](auto q) STUDY_INLINE {
            block_field_512<decltype(q)::value>(x.bars + i - hist + k, hist + m - k, w + k);
          });
          k = hist + m;
        }
      }
#endif
      for (; k < hist + m; k++) w[k] = x(i - hist + k);
      next = e;
      len = hist + m;
    }
    for (int j = 0; j < 8; j++) w[hist + m + j] = 0;
  }
};
