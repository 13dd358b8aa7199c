// A help file of the ReadMe window, any bytes: its lines hold no line end,
// and joined again with "\n" they give the file back, less the "\r" before
// each "\n" and the "\n" that ends the file.
#include "data/textutil.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = (const char*)data;
  std::vector<std::string> lines = split_text_lines(text, size);
  std::string want;
  for (size_t i = 0; i < size; i++) {
    if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') continue;
    want += text[i];
  }
  std::string back;
  for (const std::string& line : lines) {
    if (line.find('\n') != std::string::npos) abort();
    back += line + "\n";
  }
  if (!want.empty() && want.back() != '\n' && !back.empty()) back.pop_back();
  if (back != want) abort();
  return 0;
}
