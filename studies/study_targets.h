// A kernel file's compilations, one for each register width.  The file
// names itself in STUDY_TARGET_INCLUDE and includes this header, which
// includes the file again for each width with STUDY_W defined (0: the
// portable code, the reference; 1: 256-bit registers with fused
// multiply-add) and STUDY_NS the namespace of that width's kernels
// (study_w0, study_w1).  The part of the file under #ifdef STUDY_W is
// its kernels: every function defined there, the lambdas too, is
// compiled for that width's registers, and so are the runners that take
// its steps (studies/study_runners.h, defined again in each namespace).
// The operations are the same either way (no multiply-add is contracted:
// studies/CMakeLists.txt), and so are the values.  study_kernel
// (studies/study_record.h) picks a width's kernel at a call.  Included
// once per kernel file, never inside a namespace.

#define STUDY_W 0
#define STUDY_NS study_w0
namespace study_w0 {
#include "studies/study_runners.h"
}
#include STUDY_TARGET_INCLUDE
#undef STUDY_W
#undef STUDY_NS

#if defined(__x86_64__) || defined(__i386__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif
#endif
#define STUDY_W 1
#define STUDY_NS study_w1
namespace study_w1 {
#include "studies/study_runners.h"
}
#include STUDY_TARGET_INCLUDE
#undef STUDY_W
#undef STUDY_NS
#if defined(__x86_64__) || defined(__i386__)
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
