// The runners of the kernels: a kernel's bars before its groups one at a
// time, then its groups, the state saved before the group that holds the
// last bar.  Templates over the kernel's steps, taken inline with them.
// Included twice over: by studies/study_record.h, and by
// studies/study_targets.h inside the namespace of each register width's
// kernels, so that there they are compiled for that width's registers
// along with the steps they take.  No include guard, and no includes: it
// stands on studies/study_record.h.

// The first bar a run in groups of G computes when it goes on from
// `start`.
template <int G = 4>
inline int study_first4(int start, int from) {
  return start >= from ? start & ~(G - 1) : start;
}

// The bars from i up to `from` one at a time with step(i, run), the state
// saved before the last bar when it is among them; returns the first bar
// not taken.
template <class S, class Step>
STUDY_INLINE inline int study_steps_to(StudyDef *s, int i, int from, int count, S &run,
                                       Step &step) {
  for (; i < from && i < count; i++) {
    if (i == count - 1) study_save_state_at(s, run, i);
    step(i, run);
  }
  return i;
}

// Runs a kernel over bars start .. count - 1: the bars before `from` (a
// multiple of G that depends on the parameters alone) one at a time with
// step(i, st), then block(i, e, st) over bars i .. e - 1 (i a multiple of
// G, e - i at most len, e a multiple of G but for the chart's last group)
// up to the group that holds the last bar, the state saved with the last
// bar as its index, and that group by itself: a call that goes on from
// the saved state starts at that group's first bar.
template <int G, class S, class Step, class Block>
STUDY_INLINE inline void study_run_groups(StudyDef *s, int start, int count, int from, int len,
                                          const S &st, Step &step, Block &block) {
  S run = st;
  int i = study_steps_to(s, study_first4<G>(start, from), from, count, run, step);
  if (i < count) {
    const int last = (count - 1) & ~(G - 1);
    for (int e; i < last; i = e) {
      e = last - i > len ? i + len : last;
      block(i, e, run);
    }
    study_save_state_at(s, run, count - 1);
    block(last, count, run);
  }
}

// Groups of four one at a time: group(i, m, st), m = 4 but for a last
// group that the chart cuts short.  WHOLE: the whole groups go with m the
// constant 4, so that their loads and stores are made whole without a
// test of m in each; the group is then compiled twice over (the simple
// average's full run a fifth faster; the others' bodies are long enough
// that the test costs nothing, and the second copy doubles their
// compile time).
template <bool WHOLE = false, class S, class Step, class Group>
STUDY_INLINE inline void study_run4(StudyDef *s, int start, int count, int from, const S &st,
                                    Step step, Group group) {
  auto block = [&](int i, int e, S &run) STUDY_INLINE {
    if constexpr (WHOLE)
      for (; e - i > 4; i += 4) group(i, 4, run);
    group(i, e - i, run);
  };
  study_run_groups<4>(s, start, count, from, WHOLE ? count : 4, st, step, block);
}

// study_run4 with blocks of B bars (16 or 32) at multiples of B from
// `from`, taken in chunks of up to C blocks: blocks(i, nb, m, st) runs nb
// blocks from bar i, the last of them m bars long (B but for the one that
// the chart cuts short).  A chunk's passes go over all its blocks in turn,
// so that the work of neighbouring blocks overlaps instead of waiting on
// each block's chain of smoothings.
template <int B, int C, class S, class Step, class Blocks>
STUDY_INLINE inline void run_blocks(StudyDef *s, int start, int count, int from, const S &st,
                                    Step step, Blocks blocks) {
  S run = st;
  int i = study_steps_to(s, study_first4<B>(start, from), from, count, run, step);
  if (i < count) {
    while (count - i > B) {
      int nb = std::min(C, (count - i - 1) / B);
      blocks(i, nb, B, run);
      i += B * nb;
    }
    // (one block: the live update's kernel made for it)
    study_save_state_at(s, run, count - 1);
    blocks(i, 1, count - i, run);
  }
}
