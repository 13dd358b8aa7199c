// Directory lister.
#include "data/listfiles.h"

#include "platform/testing/fixture.h"
#include "data/tokenfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fixture that runs list_files on patterns under the temporary root and turns the returned name
// array into a vector.
class ListFilesTest : public TempRootTest {
 protected:
  // The call must report 1 even when nothing matches. A non-null array must end with a null entry
  // after the counted names, and free_tokens releases it whether or not it is null.
  std::vector<std::string> list(const std::string &pattern, int flags) {
    int count = -1;
    char **names = nullptr;
    EXPECT_EQ(list_files(root_.file(pattern.c_str()).c_str(), &count, &names, flags), 1) << pattern;
    std::vector<std::string> got;
    for (int i = 0; i < count; i++) got.push_back(names[i]);
    if (names) EXPECT_EQ(names[count], nullptr);
    free_tokens(names);
    return got;
  }
};

TEST_F(ListFilesTest, PatternsFlagsAndOrder) {
  for (const char *f : {"ACCOUNTS/zeta.trades", "ACCOUNTS/Alpha.trades", "ACCOUNTS/beta.TRADES",
                        "ACCOUNTS/notes.txt", "ACCOUNTS/sub.trades/x"})
    root_.write(f, "x");
  using V = std::vector<std::string>;
  // Extensions match in any case ("beta.TRADES") and the names come back sorted. notes.txt and the
  // directory sub.trades are left out by default.
  EXPECT_EQ(list("ACCOUNTS/*.trades", 0), (V{"Alpha.trades", "beta.TRADES", "zeta.trades"}));
  EXPECT_EQ(list("ACCOUNTS/*.trades", LIST_FILES_NO_EXT), (V{"Alpha", "beta", "zeta"}));
  // A backslash works as a separator, and LIST_FILES_DIRS adds the matching directory sub.trades.
  EXPECT_EQ(list("ACCOUNTS\\*.trades", LIST_FILES_DIRS),
            (V{"Alpha.trades", "beta.TRADES", "sub.trades", "zeta.trades"}));
  // The directory name and the bracket set both match regardless of case: "[ab]" takes "Alpha".
  EXPECT_EQ(list("accounts/[ab]*", 0), (V{"Alpha.trades", "beta.TRADES"}));
  // Neither an unmatched pattern nor a missing directory is an error; each gives an empty list.
  EXPECT_EQ(list("ACCOUNTS/*.none", 0), V{});
  EXPECT_EQ(list("MISSING/*.*", 0), V{});
}

}  // namespace
