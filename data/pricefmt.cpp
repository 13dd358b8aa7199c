// Prices, volumes and percentages as text.
#include "data/pricefmt.h"

#include "settings/settings.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Size of the caller buffers that format_price and format_volume fill, and of their own static
// buffers; copy_out keeps at most 63 characters of any result.
enum { FORMAT_BUF = 64 };

// Copies the finished text into the caller's buffer, cut to FORMAT_BUF - 1 characters, and returns
// that buffer so each formatter can end with one return.
static char *copy_out(char *buf, const char *text) {
  snprintf(buf, FORMAT_BUF, "%s", text);
  return buf;
}

// Gives the decimals a tick size needs, except that ticks of exactly 1/64 and 1/32 return 64 and
// 32 instead of a decimal count. Any tick from 0.001 up to 1 gives 2 (0.25 and 0.005 both give 2).
// Smaller ticks take the truncated -log10 of the tick, capped at 9.
int tick_decimals(double tick) {
  if (!(tick > 0)) return 2;  // no tick (or not a number): two decimals
  if (tick == 1.0 / 64) return 64;
  if (tick == 1.0 / 32) return 32;
  if (tick >= 1) return 0;
  if (tick >= 0.001) return 2;
  int d = (int)-log10(tick);
  return d > 9 ? 9 : d;
}

// 32nds ("101'16") and 64ths as tenths of 32nds ("101'165"); the sign goes
// first and the magnitude after it.
static void format_32nds(char *out, size_t size, double price, int code) {
  const char *sign = price < 0 ? "-" : "";
  double a = fabs(price);
  // Capping at 2e9 keeps the whole part inside long long before the cast.
  if (a > 2e9) a = 2e9;
  long long whole = (long long)a;
  if (code == PRICE_CODE_32NDS) {
    // Worked example: 101.5 gives whole 101 and (101.5 * 32) % 32 = 16, so the text is "101'16".
    long long n = (long long)(a * 32) % 32;
    snprintf(out, size, "%s%lld'%02lld", sign, whole, n);
  } else {
    // This counts tenths of 32nds, with the 0.001 nudging products that fall just below an
    // integer. Worked example: 101 + 33/64 gives 32485 % 320 = 165, so the text is "101'165".
    long long r = (long long)((a + 0.001) * 320) % 320;
    snprintf(out, size, "%s%lld'%02lld%lld", sign, whole, r / 10, r % 10);
  }
}

// Inserts a comma every three integer digits after any leading minus, but only when the integer
// part has more than four digits. "1234.5" stays as it is, and "12345.6" becomes "12,345.6".
static void insert_commas(char *s, size_t size) {
  char *digits = s + (*s == '-');
  size_t int_len = strcspn(digits, ".");
  if (int_len <= 4) return;
  char tmp[512];
  size_t w = 0;
  for (size_t i = 0; digits[i] && w + 2 < sizeof tmp; i++) {
    if (i < int_len && i > 0 && (int_len - i) % 3 == 0) tmp[w++] = ',';
    tmp[w++] = digits[i];
  }
  tmp[w] = 0;
  // Writes the grouped digits back over the original, bounded by the room left after the sign.
  snprintf(digits, size - (size_t)(digits - s), "%s", tmp);
}

// With a null buf the result goes to a static buffer, which the next such call overwrites. A
// non-finite price prints "0".
char *format_price(double price, char *buf, int code, int flags) {
  static char sbuf[FORMAT_BUF];
  if (!buf) buf = sbuf;
  char out[512];
  if (!std::isfinite(price)) return copy_out(buf, "0");
  if (code == PRICE_CODE_32NDS || code == PRICE_CODE_64THS) {
    format_32nds(out, sizeof out, price, code);
    return copy_out(buf, out);
  }
  // Codes below 6 round to six significant digits, half away from zero. Worked example: 123.4567
  // gives m = 3 and a unit of 0.001, so the price becomes 123.457. Under 1 in magnitude (m <= 0)
  // the unit stays 1e-6, so the price keeps six decimals rather than six significant digits.
  if (code < 6 && price != 0) {
    int m = (int)ceil(log10(fabs(price)));
    double unit = m > 0 ? pow(10.0, m - 6) : 1e-6;
    double half = price < 0 ? -unit / 2 : unit / 2;
    price = trunc((price + half) / unit) * unit;
  }
  // Every negative price passes the 0.0625 test, so negatives are always shown in decimal. Other
  // prices become fractions only when g_data_format is nonzero and FORMAT_PRICE_DECIMAL is not
  // set.
  if (g_data_format == 0 || price < 0.0625 || (flags & FORMAT_PRICE_DECIMAL)) {
    int digits = 0;
    // Counts the integer digits so that integer plus decimal digits come to six. Worked example:
    // 123.457 has 3 integer digits, so it gets 3 decimals.
    for (double w = trunc(fabs(price)); w >= 1 && digits < 400; w = trunc(w / 10)) digits++;
    int k = 6 - digits;
    if (k < 0) k = 0;
    snprintf(out, sizeof out, "%0.*f", k, price);
    char *s = out;
    // Codes above 4 drop the leading zero: "0.5" becomes ".5" and "-0.5" becomes "-.5".
    if (code > 4) {
      if (strncmp(s, "-0.", 3) == 0)
        memmove(s + 1, s + 2, strlen(s + 2) + 1);
      else if (strncmp(s, "0.", 2) == 0)
        memmove(s, s + 1, strlen(s + 1) + 1);
    }
    // Strips trailing zeros but keeps at least code decimals, and removes a point left with no
    // decimals. Worked example: "12.500" becomes "12.50" with code 2 and "12.5" with code 0.
    char *point = strchr(s, '.');
    if (point) {
      int keep = code > 0 ? code : 0;
      char *end = s + strlen(s);
      while (end > point + 1 + keep && end[-1] == '0') *--end = 0;
      if (end == point + 1) *point = 0;
    }
    if (flags & FORMAT_PRICE_COMMAS) insert_commas(s, sizeof out);
    return copy_out(buf, s);
  }
  return copy_out(buf, format_fraction(price, 0));
}

// Returns its own static buffer. A nonzero column pads each form with spaces.
char *format_fraction(double value, int column) {
  static char sbuf[FORMAT_BUF];
  if (!std::isfinite(value)) value = 0;
  const char *sign = value < 0 ? "-" : "";
  double a = fabs(value);
  if (a > 2e9) a = 2e9;
  long long whole = (long long)a;
  double frac = a - (double)whole;
  int den = 64;
  // Looks for the smallest power-of-two denominator from 2 to 64 that holds the fraction exactly.
  // Worked example: 0.375 first fits at 8, giving 3/8. Fractions that never fit fall back to
  // 64ths, rounded.
  for (int d = 2; d <= 64; d *= 2)
    if (frac * d == trunc(frac * d)) {
      den = d;
      break;
    }
  long long num = llround(frac * den);
  // A fraction that rounds up to a whole 64/64 carries into the whole part.
  if (num >= den) {
    whole++;
    num = 0;
  }
  // Reduces a rounded 64ths value. Worked example: 0.499 rounds to 32/64, which reduces to 1/2.
  while (num > 0 && num % 2 == 0 && den > 1) {
    num /= 2;
    den /= 2;
  }
  if (num == 0) {
    snprintf(sbuf, sizeof sbuf, column ? "%s%lld      " : "%s%lld", sign, whole);
  } else if (whole == 0) {
    snprintf(sbuf, sizeof sbuf, column ? "%s%lld/%d " : "%s%lld/%d", sign, num, den);
  } else {
    snprintf(sbuf, sizeof sbuf, column ? "%s%lld %2lld/%d " : "%s%lld %lld/%d", sign, whole, num,
             den);
  }
  return sbuf;
}

// Splits the magnitude into billions, millions, thousands and units. The leading group is unpadded
// and the rest are three digits wide. Worked example: 1234567 gives "1,234,567". All the billions
// stay in the first group, with no commas inside it.
static void volume_separators(char *out, size_t size, int64_t v) {
  int64_t a = v < 0 ? -v : v;
  int64_t g[4] = {a / 1000000000, a / 1000000 % 1000, a / 1000 % 1000, a % 1000};
  const char *sign = v < 0 ? "-" : "";
  if (g[0])
    snprintf(out, size, "%s%lld,%03lld,%03lld,%03lld", sign, (long long)g[0], (long long)g[1],
             (long long)g[2], (long long)g[3]);
  else if (g[1])
    snprintf(out, size, "%s%lld,%03lld,%03lld", sign, (long long)g[1], (long long)g[2],
             (long long)g[3]);
  else if (g[2])
    snprintf(out, size, "%s%lld,%03lld", sign, (long long)g[2], (long long)g[3]);
  else
    snprintf(out, size, "%s%lld", sign, (long long)g[3]);
}

// Shared by both volume formats; real carries the value for the real form.
static char *format_volume_any(char *buf, int64_t v, double real, int is_real, int flags) {
  static char sbuf[FORMAT_BUF];
  if (!buf) buf = sbuf;
  char out[FORMAT_BUF];
  // The low byte of flags picks the style: 1 gives separators, 2 gives compact K/M/B, 3 gives
  // percent or multiple, and anything else gives the plain number.
  int style = flags & 0xFF;
  int64_t a = v < 0 ? -v : v;
  if (style == 1) {
    volume_separators(out, sizeof out, v);
  } else if (style == 2) {
    if (a >= 1000000000) {
      int64_t millions = a / 1000000 % 1000;
      // Shows one decimal when the hundreds-of-millions digit is nonzero. Worked example:
      // 1,234,567,890 becomes "1.2B" and 1,050,000,000 becomes "  1B". A real value of ten billion
      // or more always takes the whole form.
      if (millions >= 100 && !(is_real && a / 1000000000 > 9))
        snprintf(out, sizeof out, "%1.1fB", (is_real ? real : (double)v) / 1e9);
      else
        snprintf(out, sizeof out, "%3lldB", (long long)(v / 1000000000));
    } else if (a >= 1000000) {
      int64_t thousands = a / 1000 % 1000;
      // Worked example: 2,500,000 has 500 thousands and becomes "2.5M". Anything above 9,000,000
      // prints whole millions, for instance "12M".
      if (a > 9000000 || thousands < 100)
        snprintf(out, sizeof out, "%3lldM", (long long)(v / 1000000));
      else
        snprintf(out, sizeof out, "%1.1fM", (is_real ? real : (double)v) / 1e6);
    } else if (a < 10000) {
      snprintf(out, sizeof out, "%4lld", (long long)v);
    } else {
      snprintf(out, sizeof out, "%3lldK", (long long)(v / 1000));
    }
  } else if (style == 3) {
    // For real values under 5 the value is shown with one decimal and a percent sign. Values under
    // 1000 print as a percent. Values up to 999999 print hundredths followed by "x", so 2500
    // becomes "25x". Anything larger is pinned at 9999x.
    if (is_real && fabs(real) < 5)
      snprintf(out, sizeof out, "%1.1f%%", real);
    else if (a < 1000)
      snprintf(out, sizeof out, "%lld%%", (long long)v);
    else if (a <= 999999)
      snprintf(out, sizeof out, "%lldx", (long long)(v / 100));
    else
      snprintf(out, sizeof out, v < 0 ? "-9999x" : "9999x");
  } else {
    snprintf(out, sizeof out, "%lld", (long long)v);
  }
  if (flags & FORMAT_VOLUME_PERCENT) strncat(out, "%", sizeof out - strlen(out) - 1);
  return copy_out(buf, out);
}

// Widening to int64 before the magnitude is taken keeps INT_MIN from overflowing.
char *format_volume(char *buf, int value, int flags) {
  return format_volume_any(buf, value, (double)value, 0, flags);
}

char *format_volume_real(char *buf, double value, int flags) {
  if (!std::isfinite(value)) value = 0;
  // Clamping keeps the int64 conversion defined. The cast truncates toward zero, while the real
  // value is kept for the one-decimal forms.
  if (value > 9e15) value = 9e15;
  if (value < -9e15) value = -9e15;
  return format_volume_any(buf, (int64_t)value, value, 1, flags);
}
