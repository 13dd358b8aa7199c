// The study driver that the built-in compute functions and the study
// library share: reaching a study's series and the chart's bars, keeping
// running state in the work area, deciding where a computation starts,
// picking a register width, and bounding parameters and outputs.  Inline
// only, over the shared study header and the bar layout: a library that
// includes it links nothing of the program.
//
// Every compute function is the same shell around its kernel:
//   int count = study_bar_count(chart, s);
//   S st;
//   int start = study_start(s, restart, period, count, usable, series, &st);
//   if (start < 0) return 1;             // parameters give no study: padded
//   then a runner (studies/study_runners.h) over bars start .. count - 1.
// study_start binds the outputs and picks bar 0 with cleared state or the
// saved index with the saved state; the runners save the state just
// before the last bar (the group that holds it), so that the next call
// computes it again from the state it had before it: a last bar changed
// by a live quote gives what a computation from the first bar gives.
// The runners take the state to start from as it is and leave it so: the
// state that goes on is the one saved (a copy back into a caller's state
// would load it just after the stores to its fields, and wait on them).
// Kernels that fill whole series at once end with study_finish instead.
#pragma once

#include "data/chart.h"
#include "data/studyapi.h"
#include "studies/study_lanes.h"
#include "studies/study_price.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

// Running state of one compute function; `index` is the next bar to
// compute (the bar computed last, again).
struct study_state_base {
  int32_t index;
};

template <class S>
STUDY_INLINE inline void study_load_state(const StudyDef *s, S *st) {
  static_assert(sizeof(S) <= sizeof(StudyDef::work), "running state fits the work area");
  memcpy(st, s->work, sizeof(S));
}

template <class S>
STUDY_INLINE inline void study_save_state(StudyDef *s, const S &st) {
  static_assert(sizeof(S) <= sizeof(StudyDef::work), "running state fits the work area");
  memcpy(s->work, &st, sizeof(S));
}

// study_save_state of a running state with `index` as its index.  Where
// the index differs, it is stored by itself after the state, then into the
// running state: a copy of the state just after a store to its index would
// load it across that store and wait for it.  Where it is the same (a live
// update, which starts from the state saved at that index) the state goes
// in one copy, so that the next call's load of it takes that copy whole
// rather than waiting for both stores to reach the cache.
template <class S>
STUDY_INLINE inline void study_save_state_at(StudyDef *s, S &run, int index) {
  const int32_t ix = index;
  study_save_state(s, run);
  if (run.index == ix) return;
  memcpy(s->work + offsetof(S, index), &ix, sizeof ix);
  run.index = ix;
}

inline float *study_series(StudyDef *s, int k) {
  return s->outputs + (size_t)k * (size_t)s->output_len;
}

// Whether the series at o (not right after s) are a block of s's own
// (studyapi.h).
inline bool study_outputs_owned(const StudyDef *s, const float *o) {
  return o && (reinterpret_cast<const study_outputs_head *>(o) - 1)->owner == s;
}

// Whether the record's series are in a block of its own.
inline bool study_outputs_apart(const StudyDef *s) {
  const float *o = s->outputs;
  return o != reinterpret_cast<const float *>(s + 1) && study_outputs_owned(s, o);
}

// The outputs follow the record in the same block, unless the record owns
// a series block of its own.  The usual case first, and the series then
// reached from the record's address rather than from a load of `outputs`
// (the check made a live update of the cheapest studies a twentieth slower).
inline void study_bind_outputs(StudyDef *s) {
  float *own = reinterpret_cast<float *>(s + 1), *o = s->outputs;
  if (__builtin_expect(o != own && o, 0) && study_outputs_owned(s, o)) return;
  s->outputs = own;
}

// Bars a compute function may read and write: the chart's bars, never more
// than the study has slots for.
inline int study_bar_count(const chart_rec *chart, const StudyDef *s) {
  if (!chart || !chart->bars) return 0;
  int n = chart->header.bar_count;
  if (n > s->output_len) n = s->output_len;
  return n < 0 ? 0 : n;
}

// Periods and counts are capped far above any chart's length, so that
// sums of a few of them cannot overflow; a study's output is the same.
#define STUDY_MAX_PERIOD (1 << 28)

inline int study_cap(int v) {
  if (v > STUDY_MAX_PERIOD) return STUDY_MAX_PERIOD;
  return v < -STUDY_MAX_PERIOD ? -STUDY_MAX_PERIOD : v;
}

inline int study_period(const StudyDef *s) {
  return study_cap(s->period);
}

// An integer parameter taken from a double: NaN becomes 0 (which every
// study treats as "no value"), large values are capped.
inline int study_param_int(double d) {
  if (!(d > -1e9 && d < 1e9)) return d > 0 ? STUDY_MAX_PERIOD : d < 0 ? -STUDY_MAX_PERIOD : 0;
  return study_cap((int)d);
}

// A float output: anything not finite is missing.
STUDY_INLINE inline float study_out(double v) {
  float f = (float)v;
  return std::isfinite(f) ? f : MISSING_VALUE;
}

inline void study_fill_missing(float *out, int from, int to) {
  for (int i = from; i < to; i++) out[i] = MISSING_VALUE;
}

// Decides where a compute function starts.  Returns the first bar to
// compute; *st is either the saved state or cleared.
template <class S>
inline int study_begin(StudyDef *s, int restart, int period, int count, S *st) {
  study_bind_outputs(s);
  study_load_state(s, st);
  if (restart || period >= count || st->index <= 0 || st->index >= count) {
    *st = S{};
    study_save_state(s, *st);
    return 0;
  }
  return st->index;
}

// study_begin, and when the parameters give no study (usable false) the
// first `series` series padded with missing values over [0, count) and -1.
template <class S>
inline int study_start(StudyDef *s, int restart, int period, int count, bool usable, int series,
                       S *st) {
  int start = study_begin(s, restart, period, count, st);
  if (usable) return start;
  for (int k = 0; k < series; k++) study_fill_missing(study_series(s, k), 0, count);
  return -1;
}

// For a kernel that wrote bars up to count - 1 in one go: the next call
// starts again at the last bar.
template <class S>
inline void study_finish(StudyDef *s, S &st, int count) {
  if (count <= 0) return;
  st.index = count - 1;
  study_save_state(s, st);
}

// The widest registers the kernels may take, in bits: 512 unless capped,
// so that the narrower compilations can be run, and checked, on a
// processor that has the wider ones.  The cap starts from the
// environment's KV_STUDY_REGISTERS ("avx2": 256, "plain": none wider than
// the portable code's) and study_set_register_cap changes it for the
// whole process (a test that runs every width in turn).  What the kernels
// take follows from the cap and the processor, worked out once and again
// at each change of the cap: the one place where a width is chosen.  Each
// library that includes this header (the program, the study plug-in) has
// a cap of its own.
struct study_registers {
  int cap;
  bool has_256, has_512;  // the processor's
  bool wide, wide_512;    // what the kernels take
};

inline study_registers &study_registers_slot() {
  static study_registers r = [] {
    study_registers x{};
#if defined(__x86_64__) || defined(__i386__)
    x.has_256 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    x.has_512 = __builtin_cpu_supports("avx512f");
#endif
    const char *e = getenv("KV_STUDY_REGISTERS");
    x.cap = e && strcmp(e, "plain") == 0 ? 128 : e && strcmp(e, "avx2") == 0 ? 256 : 512;
    x.wide = x.has_256 && x.cap >= 256;
    x.wide_512 = x.has_512 && x.cap >= 512;
    return x;
  }();
  return r;
}

inline int study_register_cap() {
  return study_registers_slot().cap;
}

// bits: 128 (the portable code), 256 or 512; the kernels pick their
// compilation by it from their next call on.
inline void study_set_register_cap(int bits) {
  study_registers &r = study_registers_slot();
  r.cap = bits;
  r.wide = r.has_256 && bits >= 256;
  r.wide_512 = r.has_512 && bits >= 512;
}

// Whether the processor has the 256-bit registers with fused multiply-add
// and the 512-bit ones.
inline bool study_cpu_has_256() {
  return study_registers_slot().has_256;
}
inline bool study_cpu_has_512() {
  return study_registers_slot().has_512;
}

// The 256-bit compilation where the processor has it and the cap allows it.
inline bool study_wide() {
  return study_registers_slot().wide;
}

// The 512-bit parts (STUDY_512) where the processor has such registers
// and the cap allows them.
inline bool study_has_512() {
  return study_registers_slot().wide_512;
}

// The kernel of a STUDY_PRICE_TABLE for the registers at hand and the
// study's price type.
inline study_kernel_fn study_kernel(const study_kernel_fn (*table)[STUDY_PRICE_KINDS],
                                    const StudyDef *s) {
  return table[study_wide()][study_price_kind(s->price_type)];
}

// The kernel of a study with one kernel for each width (studies/study_targets.h).
#define STUDY_WIDTH_KERNEL(name) (study_wide() ? study_w1::name : study_w0::name)

// The runners in a namespace of their own: each register width's kernels
// have theirs (studies/study_targets.h), which a call's arguments must not
// bring back by their namespace.
namespace study_runners {
#include "studies/study_runners.h"
}  // namespace study_runners
using namespace study_runners;
