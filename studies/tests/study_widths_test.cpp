// The kernels' compilations for wider registers against the portable one:
// every study type with every parameter row of study_cases.h, over charts
// of several shapes, computed with each register width the processor has
// in turn (study_set_register_cap), must give the portable compilation's
// values bit for bit, from the first bar and going on bar by bar as a
// live chart grows.
#include "studies/tests/study_widths.h"

#include "studies/study_types.h"
#include "studies/tests/study_cases.h"
#include "studies/tests/study_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class StudyWidths : public ::testing::TestWithParam<int> {};

TEST_P(StudyWidths, EqualThePortableCompilation) {
  const int bits = GetParam();
  if (!processor_has(bits))
    GTEST_SKIP() << "this processor has no " << bits << "-bit registers for the kernels";
  for (const chart_shape &sh : kShapes) {
    test_chart c(sh.bars + 8, 5);
    fill_shape(c, sh, 7);
    for (const case_params &p : kCases) {
      SCOPED_TRACE(testing::Message() << sh.what << ", " << testing::PrintToString(p));
      const StudyDef t =
          study_template(p.type, p.period, p.price_type, p.method, p.p1, p.p2, p.p3);
      expect_widths_agree(t, study_compute_for_type(p.type), c, bits);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Registers, StudyWidths, ::testing::Values(256, 512),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return "bits" + std::to_string(info.param);
                         });

}  // namespace
