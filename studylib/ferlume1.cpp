// Ferlume1: the exported entry points, the default table of the 18
// studies, their names, abbreviations and parameter labels.  The texts are
// the library's own; the program keeps only the pointers.
#include "studylib/ferlume.h"

#include <cstdio>
#include <cstring>

// Entry points get C linkage and default visibility, so the program can look them up by their
// plain names even when the rest of the library is built with hidden symbols.
#define FERLUME_EXPORT extern "C" __attribute__((visibility("default")))

// Null until putCallbacks runs; ferlume_bar_count gives 0 bars while it is null, so a compute
// function called before then writes nothing.
StudyCallbackTable *g_callbacks;

namespace {

// One study's defaults, copied field by field into the program's StudyDef by getParamValues;
// k_studies holds these rows in the exported index order.
struct study_row {
  const char *abbrev;
  const char *name;
  int32_t type;
  int16_t outputs;
  int32_t period, price_type, method;
  double p1, p2, p3, p4;
  StudyComputeFn compute;
  uint32_t param_flags;
  uint32_t pane_group;
  // Seven entries in the order of the comment; an empty label marks a parameter the study does not
  // use, e.g. SAR uses only p1 to p3.
  const char *labels[7];  // period, price, method, parameters 1 to 4
};

// clang-format off
const study_row k_studies[] = {
    {"UOSC", "Ultimate Oscillator", 0x4000380, 1, 7, 0, 0, 14, 28, 0, 0, calcUOSC, 0x133, 4,
     {"Period", "", "", "Medium period", "Long period", "", ""}},
    {"CVI", "Chaikin Volatility Indicator", 0x4000780, 2, 10, 4, 0, 0, 0, 0, 0, calcCVI, 0x300, 8,
     {"Period", "Which price", "Method", "", "", "", ""}},
    {"ATR", "Average True Range", 0x4000280, 2, 20, 0, 0, 0, 0, 0, 0, calcATR, 0x500, 8,
     {"Period", "", "Method", "", "", "", ""}},
    {"TSI", "True Strength Index (Ergodic osc)", 0x4000280, 1, 60, 4, 0, 20, 0, 0, 0, calcTSI,
     0x211, 4, {"Period", "", "", "Short period", "", "", ""}},
    {"TSIsl", "True Strength Index Signal line", 0x4000280, 1, 60, 4, 0, 20, 10, 0, 0, calcTSIsl,
     0x233, 4, {"Period", "", "", "Short period", "Sig Ln period", "", ""}},
    {"TSF", "Time Series Forcast (mov linear reg.)", 0x4000080, 1, 20, 4, 0, 0, 0, 0, 0, calcTSF,
     0x300, 1, {"Period", "Which price", "", "", "", "", ""}},
    {"TSFB", "Time Series Forcast Band", 0x4000080, 1, 20, 4, 0, 1, 0, 0, 0, calcTSFB, 0x310, 1,
     {"Period", "Which price", "", "Dev.factor", "", "", ""}},
    {"TSFD", "Time Series Forcast Std Dev", 0x4000280, 1, 20, 4, 0, 0, 0, 0, 0, calcTSFD, 0x300, 4,
     {"Period", "Which price", "", "", "", "", ""}},
    {"TEF", "Trend Efficiency", 0x4000780, 1, 20, 4, 0, 1, 0, 0, 0, calcTEF, 0x133, 8,
     {"Period", "", "", "Smoothing", "Abs Flag", "", ""}},
    {"KCH", "Keltner Channel", 0x4000080, 1, 20, 4, 0, 1, 0, 0, 0, calcKCH, 0x710, 1,
     {"Period", "Which price", "", "Offset", "", "", ""}},
    {"SAR", "Parabolic SAR", 0x4000081, 1, 0, 4, 0, 0.02, 0.02, 0.2, 0, calcSAR, 0x70, 1,
     {"", "", "", "Initial AF", "AF incr.", "AF Max.", ""}},
    {"+DI", "+DI: Direction Indicator", 0x4000380, 1, 14, 4, 0, 0, 0, 0, 0, calcPlusDI, 0x100, 4,
     {"Period", "", "", "", "", "", ""}},
    {"-DI", "-DI: Direction Indicator", 0x4000380, 1, 14, 4, 0, 0, 0, 0, 0, calcMinusDI, 0x100, 4,
     {"Period", "", "", "", "", "", ""}},
    {"ADX", "ADX: Average Directional Movement", 0x4000380, 1, 14, 4, 0, 9, 0, 0, 0, calcADX,
     0x111, 4, {"Period", "", "", "Smoothing", "", "", ""}},
    {"MMA", "Modified Moving Average", 0x4000080, 1, 20, 4, 0, 0, 0, 0, 0, calcMMA, 0x300, 1,
     {"Period", "Which price", "", "", "", "", ""}},
    {"MOM", "Momentum", 0x4000280, 2, 20, 4, 0, 1, 0, 0, 0, calcMOM, 0x711, 4,
     {"Period", "Which price", "Method", "Smoothing", "", "", ""}},
    {"HH", "Highest High", 0x4000080, 1, 20, 0, 0, 0, 0, 0, 0, calcHH, 0x100, 1,
     {"Period", "", "", "", "", "", ""}},
    {"LL", "Lowest Low", 0x4000080, 1, 20, 0, 0, 0, 0, 0, 0, calcLL, 0x100, 1,
     {"Period", "", "", "", "", "", ""}},
};
// clang-format on
constexpr int k_count = (int)(sizeof k_studies / sizeof k_studies[0]);
// Every export bounds its index by k_count and sizes its text arrays by it, so a row added or
// removed must keep this count in step.
static_assert(k_count == 18, "eighteen studies");

// The exports hand out char ** by the interface; the texts are read-only.
struct text_lists {
  // Pointers to the rows' string literals, in k_studies order: getNames()[i] and
  // getAbbreviations()[i] both describe study i.
  const char *names[k_count], *abbrevs[k_count];
};
// Filled once during static initialisation; k_studies is defined above it in this file, so its
// rows are already set when the lambda reads them.
const text_lists k_texts = [] {
  text_lists t{};
  for (int i = 0; i < k_count; i++) {
    t.names[i] = k_studies[i].name;
    t.abbrevs[i] = k_studies[i].abbrev;
  }
  return t;
}();

// Clears the whole field, then copies at most its size; an abbreviation shorter than the field is
// followed by zero bytes, e.g. "+DI" fills three bytes and the rest stay 0.
void put_abbrev(StudyDef *rec, const char *abbrev) {
  memset(rec->abbrev, 0, sizeof rec->abbrev);
  memcpy(rec->abbrev, abbrev, strnlen(abbrev, sizeof rec->abbrev));
}

}  // namespace

FERLUME_EXPORT int getVersion(void) {
  return STUDY_LIB_VERSION;
}

FERLUME_EXPORT int getNumberStudies(void) {
  return k_count;
}

FERLUME_EXPORT char **getNames(void) {
  return const_cast<char **>(k_texts.names);
}

FERLUME_EXPORT char **getAbbreviations(void) {
  return const_cast<char **>(k_texts.abbrevs);
}

FERLUME_EXPORT char **getParamLabels(int index) {
  // Logs every request to stderr, the out-of-range ones included, before the check below.
  fprintf(stderr, "UserStudy:getParamLabels(%d)\n", index);
  // The caller gets null for an unknown index rather than a row.
  if (index < 0 || index >= k_count) return nullptr;
  return const_cast<char **>(k_studies[index].labels);
}

// A null record or an out-of-range index leaves the record untouched.
FERLUME_EXPORT void getParamValues(int index, StudyDef *rec) {
  if (!rec || index < 0 || index >= k_count) return;
  const study_row &r = k_studies[index];
  rec->type = r.type;
  rec->output_count = r.outputs;
  rec->period = r.period;
  rec->price_type = r.price_type;
  rec->method = r.method;
  rec->p1 = r.p1;
  rec->p2 = r.p2;
  rec->p3 = r.p3;
  rec->p4 = r.p4;
  // For TSI, for example, this is calcTSI, which picks its 256- or 512-bit kernel at each call.
  rec->compute = r.compute;
  rec->param_flags = r.param_flags;
  rec->pane_group = r.pane_group;
  put_abbrev(rec, r.abbrev);
}

// Refreshes only the function pointer and abbreviation, leaving the record's parameters as they
// are; an unknown index clears compute so the record has no function.
FERLUME_EXPORT void getPtrValue(int index, StudyDef *rec) {
  if (!rec) return;
  if (index < 0 || index >= k_count) {
    rec->compute = nullptr;
    return;
  }
  rec->compute = k_studies[index].compute;
  put_abbrev(rec, k_studies[index].abbrev);
}

// Keeps the caller's pointer, not a copy, so the table must stay valid for as long as any study
// computes.
FERLUME_EXPORT StudyCallbackTable *putCallbacks(StudyCallbackTable *table) {
  g_callbacks = table;
  return table;
}
