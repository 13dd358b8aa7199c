// Symbol list files: load, step forward and back, bounds on user input.
#include "data/symlist.h"

#include "platform/testing/fixture.h"
#include "data/tests/status_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

class SymListTest : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    free_symbol_list();
  }
  void TearDown() override {
    free_symbol_list();
    TempRootTest::TearDown();
  }
  // Writes the text as SLF/list.slf and returns what load_symbol_list returns, the number of
  // symbols kept.
  int load(const std::string &text) {
    root_.write("SLF/list.slf", text);
    return load_symbol_list(root_.file("SLF/list.slf").c_str());
  }
  // Turns a null result into "(null)" so that each expectation can compare plain strings.
  std::string step(int how) {
    const char *s = symbol_list_step(how);
    return s ? s : "(null)";
  }
};

TEST_F(SymListTest, StepsWrapAroundBothEnds) {
  EXPECT_EQ(step(SYMLIST_FIRST), "(null)");
  ASSERT_EQ(load("# my list\nibm Intl Business Machines\nmsft\n\"brk b\" \"Berkshire B\"\n"), 3);
  struct {
    int how;
    const char *want;
  } steps[] = {
      {SYMLIST_CURRENT, "IBM"}, {SYMLIST_PREVIOUS, "BRK B"}, {SYMLIST_PREVIOUS, "MSFT"},
      {SYMLIST_NEXT, "BRK B"},  {SYMLIST_NEXT, "IBM"},       {SYMLIST_LAST, "BRK B"},
      {SYMLIST_FIRST, "IBM"},   {SYMLIST_NEXT, "MSFT"},      {99, "MSFT"},
  };
  // Symbols come back in upper case with their quotes gone. PREVIOUS from the first symbol wraps
  // to the last, NEXT from the last wraps to the first, and an unknown code such as 99 returns the
  // current symbol unchanged.
  for (const auto &s : steps) EXPECT_EQ(step(s.how), s.want) << s.how;
  EXPECT_EQ(symbol_list_count(), 3);
  // Tokens hold symbol and description in turn, two per symbol, so index 3 is MSFT's empty
  // description and index 6 is past the end.
  EXPECT_STREQ(symbol_list_token(0), "IBM");
  EXPECT_STREQ(symbol_list_token(1), "Intl Business Machines");
  EXPECT_STREQ(symbol_list_token(3), "");
  EXPECT_EQ(symbol_list_token(6), nullptr);
  EXPECT_EQ(symbol_list_token(-1), nullptr);
  char d[64];
  // The description lookup ignores case and returns 0 for a symbol that is not in the list.
  EXPECT_EQ(symbol_list_description("brk b", d, sizeof d), 1);
  EXPECT_STREQ(d, "Berkshire B");
  EXPECT_EQ(symbol_list_description("AAPL", d, sizeof d), 0);

  // A new load replaces the list and starts at its first symbol.
  ASSERT_EQ(load("QQQ\n"), 1);
  EXPECT_EQ(step(SYMLIST_NEXT), "QQQ");
  EXPECT_EQ(step(SYMLIST_PREVIOUS), "QQQ");
  free_symbol_list();
  EXPECT_EQ(step(SYMLIST_CURRENT), "(null)");
}

TEST_F(SymListTest, SymbolsThatCannotNameAFileAreLeftOut) {
  StatusCapture status;
  std::string text = "GOOD\n../../etc/passwd x\nA/B\nA\\B\n.\n..\n" + std::string(40, 'L') + "\n" +
                     std::string(31, 'M') + " long ok\n";
  // Only GOOD and the 31-letter symbol are kept: symbols with path separators, "." and "..", and
  // the 40-letter symbol are dropped, and a rejected symbol is reported.
  ASSERT_EQ(load(text), 2);
  EXPECT_EQ(step(SYMLIST_FIRST), "GOOD");
  EXPECT_EQ(step(SYMLIST_NEXT), std::string(31, 'M'));
  EXPECT_TRUE(status.saw("Invalid symbol in symbol file: ../../etc/passwd"));
  EXPECT_TRUE(status.saw("Loaded symbol file:  list.slf"));
}

TEST_F(SymListTest, ReadOnlyFileBecomesWritableAndMissingFileLoadsNothing) {
  root_.write("SLF/ro.slf", "IBM\n");
  std::string path = root_.file("SLF/ro.slf");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(load_symbol_list(path.c_str()), 1);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);

  // A missing file returns 0 and leaves no list behind, not even the one loaded before it.
  EXPECT_EQ(load_symbol_list(root_.file("SLF/none.slf").c_str()), 0);
  EXPECT_EQ(step(SYMLIST_FIRST), "(null)");
  // Found whatever the case of its name.
  EXPECT_EQ(load_symbol_list(root_.file("slf/RO.SLF").c_str()), 1);
}

}  // namespace
