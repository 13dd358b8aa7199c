// The symbol of a text dropped on a market window.
#include "quotes/dropsymbol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DropSymbol, FirstLineTrimmedOfPrintableAsciiUpToThirtyOne) {
  struct {
    std::string text;
    const char* want;  // null: refused
  } cases[] = {
      {"  IBM \nsecond line", "IBM"},
      {"ES Z4\r\n", "ES Z4"},
      {"\tR~A-B", "R~A-B"},
      {std::string(31, 'X'), "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"},
      {std::string(32, 'X'), nullptr},
      {std::string(2000, 'X'), nullptr},
      {"", nullptr},
      {" \t\r\nIBM", nullptr},  // the first line is blank
      {"IB\x01M", nullptr},
      {std::string("IB\0M", 4), nullptr},
      {"IB\x7fM", nullptr},
      {"\xc3\x89TAT", nullptr},  // not ASCII
  };
  for (const auto& c : cases) {
    char out[DROP_SYMBOL_MAX + 1];
    int ok = symbol_from_drop_text(c.text.data(), c.text.size(), out);
    EXPECT_EQ(ok, c.want != nullptr) << c.text;
    EXPECT_EQ(std::string(out), c.want ? c.want : "") << c.text;
  }
}

}  // namespace
