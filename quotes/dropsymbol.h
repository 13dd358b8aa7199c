// The symbol in a text dropped on a market window (quotes, depth, time and
// sales, orders): its first line without the blanks around it, 1 to 31
// printable ASCII characters.
#pragma once

#include <cstddef>

enum { DROP_SYMBOL_MAX = 31 };

// 1 and the symbol in out (DROP_SYMBOL_MAX + 1 bytes) when the first line
// of text (len bytes) is one; 0 and "" otherwise.
int symbol_from_drop_text(const char* text, size_t len, char* out);
