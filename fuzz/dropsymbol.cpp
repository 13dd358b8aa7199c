// Text dropped on a market window, any bytes: a symbol taken is 1 to 31
// printable characters without blanks at its ends, found in the first line
// of the text as it stands.
#include "quotes/dropsymbol.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char out[DROP_SYMBOL_MAX + 2];
  out[DROP_SYMBOL_MAX + 1] = 'x';
  int ok = symbol_from_drop_text((const char*)data, size, out);
  if (out[DROP_SYMBOL_MAX + 1] != 'x') abort();  // nothing past the symbol's room
  if (!ok) {
    if (out[0]) abort();
    return 0;
  }
  size_t n = strlen(out);
  if (n < 1 || n > DROP_SYMBOL_MAX || out[0] == ' ' || out[n - 1] == ' ') abort();
  for (size_t i = 0; i < n; i++)
    if ((unsigned char)out[i] < 0x20 || (unsigned char)out[i] > 0x7E) abort();
  std::string first((const char*)data, size);
  first = first.substr(0, first.find('\n'));
  if (first.find(out) == std::string::npos) abort();
  return 0;
}
