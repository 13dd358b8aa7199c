// Prices, dates and counts out of imported texts.
#include "data/priceparse.h"

#include "data/dates.h"
#include "data/statmsg.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Moves the cursor past the digits it reads. With no digits, the cursor stays put and the result
// is 0.
static long read_long(const char **p) {
  char *end;
  long v = strtol(*p, &end, 10);
  *p = end;
  return v;
}

// 32nds: "101'16" = 101.5; three or more digits are tenths of 32nds.
static double parse_32nds(const char *s) {
  double sign = 1;
  if (*s == '-') {
    sign = -1;
    s++;
  }
  double whole = fabs((double)read_long(&s));
  // Without an apostrophe only the whole number counts, so anything after it, such as decimals, is
  // ignored.
  if (*s != '\'') return sign * whole;
  s++;
  size_t digits = strspn(s, "0123456789");
  double n = (double)read_long(&s);
  // Three or more digits are tenths of 32nds (0.003125 = 1/320). Worked example: "101'165" gives
  // 101 + 165/320 = 101.515625.
  return sign * (whole + (digits < 3 ? n / 32 : n * 0.003125));
}

// Reads "whole num/den". Worked example: "3 3/8" gives 3.375. In "3/8" the first number is taken
// as the numerator. A missing or zero numerator or denominator leaves just the whole part, so "5"
// gives 5.
static double parse_fraction(const char *s) {
  double sign = 1;
  if (*s == '+' || *s == '-') {
    if (*s == '-') sign = -1;
    s++;
  }
  double whole = fabs((double)read_long(&s));
  while (*s == ' ' || *s == '\t') s++;
  double num;
  if (*s == '/') {
    num = whole;
    whole = 0;
  } else {
    num = (double)read_long(&s);
  }
  while (*s && !isdigit((unsigned char)*s)) s++;
  double den = (double)read_long(&s);
  if (num == 0 || den == 0) return sign * whole;
  return sign * (whole + num / den);
}

// Skips leading blanks and dollar signs. Method 0 is decimal, 1 is fraction and 2 is 32nds. Any
// other method is reported and yields 0.
double parse_price(const char *text, int method) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t' || *text == '$') text++;
  switch (method) {
    case 0:
      return atof(text);
    case 1:
      return parse_fraction(text);
    case 2:
      return parse_32nds(text);
    default:
      statmsg("xfileio", __LINE__, "unknown price method in parse file", nullptr, STATMSG_ERROR);
      return 0;
  }
}

double parse_price_text(const char *text) {
  if (!text) return 0;
  // An apostrophe wins over a slash, and text with neither is read as a decimal.
  return parse_price(text, strchr(text, '\'') ? 2 : strchr(text, '/') ? 1 : 0);
}

// Rows are date styles, and column 0 is empty so that a month's number is its index.
static const char *const month_names[11][13] = {
    {},
    {},
    {"", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"", "Januar", "Februar", "Marz", "April", "Mai", "Juni", "Juli", "August", "September",
     "Oktober", "November", "Dezember"},
    {"", "Janvier", "F\xe9vrier", "Mars", "Avril", "Mai", "Juin", "Juillet", "Ao\xfbt", "Septembre",
     "Octobre", "Novembre", "Decembre"},
    {"", "Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio", "Agosto",
     "Settembre", "Ottobre", "Novembre", "Dicembre"},
    {"", "Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septembre",
     "Octubre", "Noviembre", "Diciembre"},
    {"", "Januari", "Februari", "Mars", "April", "Maj", "Juni", "Juli", "Augusti", "September",
     "Oktober", "November", "December"},
    {"", "Januar", "Februar", "Mars", "April", "Mai", "Juni", "Juli", "August", "September",
     "Oktober", "November", "Desember"},
    {"", "Januar", "Februar", "Marts", "April", "Maj", "Juni", "Juli", "August", "September",
     "Oktober", "November", "December"},
};

// Compares names without regard to case and returns 13 when no month matches.
static int month_in_table(int style, const char *name) {
  for (int m = 1; m <= 12; m++)
    if (strcasecmp(name, month_names[style][m]) == 0) return m;
  return 13;
}

static int year_of(int y) {
  return y >= 0 && y < 100 ? expand_two_digit_year(y) : y;
}

// A null text gives 0. Style 1 is a yymmdd number: values up to 991231 have their two-digit year
// replaced by the expanded year, while larger numbers pass through as given. A result outside int
// range gives 0.
int parse_date_style(const char *text, int style) {
  if (!text) return 0;
  if (style == 0) return parse_mdy_date(text);
  if (style == 1) {
    long n = strtol(text, nullptr, 10);
    if (n >= 0 && n <= 991231)
      n += (long)(expand_two_digit_year((int)(n / 10000)) - n / 10000) * 10000;
    return n > INT_MAX || n < INT_MIN ? 0 : (int)n;
  }
  // Style 3 reads "Mon yyyy": three letters, then the year from the fifth character on. The day is
  // always 0, so "Mar 2024" gives 20240300.
  if (style == 3) {
    char mon[4] = {0};
    strncpy(mon, text, 3);
    int m = month_in_table(3, mon);
    long y = strlen(text) > 4 ? strtol(text + 4, nullptr, 10) : 0;
    if (y > 200000 || y < 0) return 0;
    return year_of((int)y) * 10000 + m * 100;
  }
  // Styles 2 and 4 to 10 read "day, one separator, month name, '-', year" with that style's month
  // names, for example "15-Mar-24" in style 2. A day outside 0..99 or a year outside 0..200000
  // gives 0.
  if (style < 2 || style > 10) return 0;
  const char *s = text;
  long day = read_long(&s);
  if (*s) s++;  // the separator
  char name[32];
  size_t n = strcspn(s, "-");
  if (n >= sizeof name) n = sizeof name - 1;
  memcpy(name, s, n);
  name[n] = 0;
  s += strcspn(s, "-");
  if (*s == '-') s++;
  int month = month_in_table(style, name);
  long year = strtol(s, nullptr, 10);
  if (year > 200000 || year < 0 || day > 99 || day < 0) return 0;
  return year_of((int)year) * 10000 + month * 100 + (int)day;
}

// Reads at most 63 characters and strips commas first, so "1,234" gives 1234.
int parse_count(const char *text, int multiplier) {
  if (!text) return 0;
  char buf[64];
  strncpy(buf, text, sizeof buf - 1);
  buf[sizeof buf - 1] = 0;
  char *w = buf;
  for (char *r = buf; *r; r++)
    if (*r != ',') *w++ = *r;
  *w = 0;
  long long v = strtoll(buf, nullptr, 10);
  if (v < 0 && *buf) {
    buf[strlen(buf) - 1] = 0;
    v = strtoll(buf, nullptr, 10);
  }
  // Clamping before the multiply keeps the product of two int-range values inside long long. A
  // multiplier of 0 leaves the value unscaled.
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  if (multiplier) v *= multiplier;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return (int)v;
}
