// The symbol of a dropped text.
#include "quotes/dropsymbol.h"

#include <cstring>

static bool is_blank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

int symbol_from_drop_text(const char* text, size_t len, char* out) {
  out[0] = 0;
  if (!text) return 0;
  const char* nl = (const char*)memchr(text, '\n', len);
  // The line ends at the first newline, or at len without one; a trailing '\r' is then trimmed as
  // blank, so "IBM\r\nx" gives "IBM".
  size_t end = nl ? (size_t)(nl - text) : len;
  size_t start = 0;
  while (start < end && is_blank((unsigned char)text[start])) start++;
  while (end > start && is_blank((unsigned char)text[end - 1])) end--;
  // Empty after trimming, or over 31 characters, fails with out left "".
  if (end == start || end - start > DROP_SYMBOL_MAX) return 0;
  for (size_t i = start; i < end; i++) {
    unsigned char c = (unsigned char)text[i];
    // Any control or non-ASCII byte rejects the whole symbol.
    if (c < 0x20 || c > 0x7E) return 0;
  }
  memcpy(out, text + start, end - start);
  out[end - start] = 0;
  return 1;
}
