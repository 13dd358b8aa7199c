// Ferlume1's kernels for wider registers against the portable compilation,
// as the program's own (studies/tests/study_widths_test.cpp): every study
// with every parameter row of ferlume_cases.h, over charts of several
// shapes, with each register width the processor has in turn.  The
// plug-in's objects are linked into this program, so that the register
// cap it sets is the kernels' own.
#include "studies/study.h"
#include "studies/tests/study_widths.h"
#include "studylib/tests/ferlume_cases.h"

#include <gtest/gtest.h>

#include <string>

extern "C" void getParamValues(int index, StudyDef *rec);
extern "C" StudyCallbackTable *putCallbacks(StudyCallbackTable *table);

namespace {

class Ferlume1Widths : public ::testing::TestWithParam<int> {};

TEST_P(Ferlume1Widths, EqualThePortableCompilation) {
  const int bits = GetParam();
  if (!processor_has(bits))
    GTEST_SKIP() << "this processor has no " << bits << "-bit registers for the kernels";
  putCallbacks(&g_study_callbacks);
  for (const chart_shape &sh : kShapes) {
    test_chart c(sh.bars + 8, 5);
    fill_shape(c, sh, 7);
    for (const inc_case &p : kInc) {
      // the Keltner channel has no kernel of its own: the sum of two other
      // studies' outputs, found through the engine
      if (p.index == 9) continue;
      SCOPED_TRACE(testing::Message() << sh.what << ", study " << p.index << " period "
                                      << p.period << " price " << p.price << " method "
                                      << p.method << " p1 " << p.p1 << " p2 " << p.p2);
      StudyDef t;
      memset(&t, 0, sizeof t);
      getParamValues(p.index, &t);
      t.period = p.period;
      t.price_type = p.price;
      t.method = p.method;
      t.p1 = p.p1;
      t.p2 = p.p2;
      t.p3 = p.p3;
      t.id = -1;
      expect_widths_agree(t, t.compute, c, bits);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Registers, Ferlume1Widths, ::testing::Values(256, 512),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return "bits" + std::to_string(info.param);
                         });

}  // namespace
