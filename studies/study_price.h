// A bar's value by price-source code, inline, for the built-in studies and
// the study library alike: the kernels read prices without a call per bar,
// and with the common price types fixed at compile time.  Over the bar
// layout and the shared study header only: a library that includes it
// links nothing of the program.
#pragma once

#include "data/chart.h"
#include "data/studyapi.h"

#include <cstddef>
#include <type_traits>

// Small helpers that every compilation of a kernel takes inline, made
// for its registers there.
#define STUDY_INLINE __attribute__((always_inline))

STUDY_INLINE inline double bar_value(const chart_bar *b, int price_type) {
  switch (price_type) {
    case PRICE_OPEN:
      return b->open;
    case PRICE_HIGH:
      return b->high;
    case PRICE_LOW:
      return b->low;
    case PRICE_CLOSE:
      return b->close;
    case PRICE_MEDIAN:
      return ((double)b->high + b->low) / 2;
    case PRICE_TYPICAL:
      return ((double)b->high + b->low + b->close) / 3;
    case PRICE_WEIGHTED:
      return ((double)b->high + b->low + 2.0 * b->close) / 4;
    case PRICE_VWAP:
      if ((b->flags & BAR_EXTRA_VWAP) && b->vwap >= b->low && b->vwap <= b->high) return b->vwap;
      return ((double)b->high + b->low + b->close) / 3;
    case PRICE_VOLUME:
      return b->volume;
    case PRICE_OPEN_INT:
    case PRICE_OPEN_INT2:
      return b->extra;
    // a bar without volume has no ratio (an infinity would stay in every
    // running sum it enters)
    case PRICE_OI_PER_VOLUME:
      return b->volume ? (double)b->extra / b->volume : 0;
    case PRICE_TRUE_RANGE: {
      double pc = b[-1].close, r = (double)b->high - b->low;
      double up = b->high - pc, down = pc - b->low;
      r = up > r ? up : r;
      return down > r ? down : r;
    }
    default:
      return 0;
  }
}

// price(i) of a bar array: the true range of the first bar is its range.
STUDY_INLINE inline double study_price(const chart_bar *bars, int i, int price_type) {
  if (price_type == PRICE_TRUE_RANGE && i == 0) return (double)bars[0].high - bars[0].low;
  return bar_value(bars + i, price_type);
}

// The registers a kernel's compilation may take: 0 the portable code's,
// 1 256-bit with fused multiply-add, 2 512-bit.
#if defined(__x86_64__) || defined(__i386__)
#define STUDY_WIDE __attribute__((target("avx2,fma")))
#define STUDY_512 __attribute__((target("avx512f")))
#else
#define STUDY_WIDE
#define STUDY_512
#endif

// The study plug-in's kernels (the built-in ones are compiled by
// studies/study_targets.h): f(a) in a function of its own made for the
// registers W names, f inlined into it: a kernel's variants (price type,
// average method) each a function of ordinary size rather than one
// function holding them all, which the compiler takes superlinear time
// over.  W -1: f inlined into the caller.
// The argument goes by reference: a record of a few members copied as a
// whole to the stack and read back field by field (or the reverse) waits
// on the store at every call: a live update of a moving average took
// nearly twice as long.
template <class F, class A>
[[gnu::noinline]] void study_body_plain(F &f, const A &a) {
  f(a);
}
template <class F, class A>
[[gnu::noinline]] STUDY_WIDE void study_body_wide(F &f, const A &a) {
  f(a);
}
template <class F, class A>
[[gnu::noinline]] STUDY_512 void study_body_512(F &f, const A &a) {
  f(a);
}
template <int W, class F, class A>
STUDY_INLINE inline void study_body(F &f, const A &a) {
  if constexpr (W < 0)
    f(a);
  else if constexpr (W == 0)
    study_body_plain(f, a);
  else if constexpr (W == 1)
    study_body_wide(f, a);
  else
    study_body_512(f, a);
}

// price(i) of a bar array with the price type fixed at compile time where
// it is one of the common ones (PT 0: chosen at run time); the four bar
// fields (open .. close) are one kind, PRICE_FIELD, the field chosen at
// run time: the same load from each record at another offset.
enum { PRICE_FIELD = -1, PRICE_ANY = -2 };

// price(i) of the rarer price types, out of line: their switch taken
// inline at every read of a kernel made its code several times that of
// the common kinds, and the unit's compile time with it.
[[gnu::noinline]] inline double study_price_any(const chart_bar *bars, int i, int pt) {
  return study_price(bars, i, pt);
}

template <int PT>
struct price_at {
  // the price is a bar's float as it is: a float holds it exactly
  static constexpr bool is_field = PT == PRICE_FIELD;
  const chart_bar *bars;
  int pt;
  // the field's float in the first record (PRICE_FIELD)
  const char *field = PT == PRICE_FIELD && bars
                          ? reinterpret_cast<const char *>(bars) + offsetof(chart_bar, open) +
                                (pt - PRICE_OPEN) * sizeof(float)
                          : nullptr;
  STUDY_INLINE double operator()(int i) const {
    if constexpr (PT == 0)
      return study_price(bars, i, pt);
    else if constexpr (PT == PRICE_ANY)
      return study_price_any(bars, i, pt);
    else if constexpr (PT == PRICE_FIELD)
      return *reinterpret_cast<const float *>(field + (ptrdiff_t)i * (ptrdiff_t)sizeof(chart_bar));
    else
      return bar_value(bars + i, PT);
  }
};

// A study's kernels: one for each price kind (price_at of PRICE_FIELD,
// the median, typical, weighted price and the volume, and PRICE_ANY for
// the rest)
// and each register width (studies/study_targets.h), as a table by width
// and kind; study_kernel (studies/study_record.h) picks the one for a
// call.
typedef int (*study_kernel_fn)(chart_rec *chart, StudyDef *s, int restart);
enum { STUDY_PRICE_KINDS = 6 };

inline int study_price_kind(int pt) {
  switch (pt) {
    case PRICE_OPEN:
    case PRICE_HIGH:
    case PRICE_LOW:
    case PRICE_CLOSE:
      return 0;
    case PRICE_MEDIAN:
      return 1;
    case PRICE_TYPICAL:
      return 2;
    case PRICE_WEIGHTED:
      return 3;
    case PRICE_VOLUME:
      return 4;
    default:
      return 5;
  }
}

// STUDY_PRICE_TABLE(name): a kernel template over the price, name<X>;
// STUDY_PRICE_TABLE(name, v): over the price and a variant (a kind or an
// average method, v), name<X, v>.
#define STUDY_PRICE_KERNELS(k, ...)                                                            \
  {                                                                                            \
    k<price_at<PRICE_FIELD>, ##__VA_ARGS__>, k<price_at<PRICE_MEDIAN>, ##__VA_ARGS__>,         \
        k<price_at<PRICE_TYPICAL>, ##__VA_ARGS__>, k<price_at<PRICE_WEIGHTED>, ##__VA_ARGS__>, \
        k<price_at<PRICE_VOLUME>, ##__VA_ARGS__>, k<price_at<PRICE_ANY>, ##__VA_ARGS__>        \
  }
#define STUDY_PRICE_TABLE(name, ...)                       \
  {                                                        \
    STUDY_PRICE_KERNELS(study_w0::name, ##__VA_ARGS__),    \
        STUDY_PRICE_KERNELS(study_w1::name, ##__VA_ARGS__) \
  }

// f(q) with q the bar field's place (0 open .. 3 close) as a compile-time
// constant (std::integral_constant), for the kernels that read the field
// from whole records.
template <class F>
STUDY_INLINE inline void with_field(int pt, F f) {
  switch (pt) {
    case PRICE_OPEN:
      return f(std::integral_constant<int, 0>());
    case PRICE_HIGH:
      return f(std::integral_constant<int, 1>());
    case PRICE_LOW:
      return f(std::integral_constant<int, 2>());
    default:
      return f(std::integral_constant<int, 3>());
  }
}

// Calls f with a price_at for the price type.  W: the compilation of the
// kernel that calls it (study_body): each price type's body a function of
// its own, made for the same registers; -1, f inlined for every price type
// into the caller.
template <int W = -1, class F>
STUDY_INLINE inline void with_price_type(const chart_bar *bars, int pt, F f) {
  switch (pt) {
    case PRICE_OPEN:
    case PRICE_HIGH:
    case PRICE_LOW:
    case PRICE_CLOSE:
      return study_body<W>(f, price_at<PRICE_FIELD>{bars, pt});
    case PRICE_MEDIAN:
      return study_body<W>(f, price_at<PRICE_MEDIAN>{bars, pt});
    case PRICE_TYPICAL:
      return study_body<W>(f, price_at<PRICE_TYPICAL>{bars, pt});
    case PRICE_WEIGHTED:
      return study_body<W>(f, price_at<PRICE_WEIGHTED>{bars, pt});
    case PRICE_VOLUME:
      return study_body<W>(f, price_at<PRICE_VOLUME>{bars, pt});
    default:
      return study_body<W>(f, price_at<0>{bars, pt});
  }
}

// price(k) of bars from .. to - 1 into out[0 .. to - from - 1], the price
// type chosen once for the run rather than once a bar.
inline void study_prices(const chart_bar *bars, int pt, int from, int to, double *out) {
  with_price_type(bars, pt, [&](const auto &x) {
    for (int k = from; k < to; k++) out[k - from] = x(k);
  });
}
