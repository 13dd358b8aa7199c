// The start-up fills every slot of every hook table: a slot left null is a
// module the running program never reaches.
#include "shell/hook_tables.h"

#include "shell/app.h"
#include "shell/app_hooks.h"
#include "shell/testing/shell_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace {

using HookTablesTest = ShellTest;

// Every "struct <name>_hooks {" of the program's headers.
std::set<std::string> declared_tables() {
  namespace fs = std::filesystem;
  std::set<std::string> names;
  const std::regex decl(R"(^struct (\w+_hooks) \{)");
  for (auto it = fs::recursive_directory_iterator(KV_SOURCE_DIR); it != fs::end(it); ++it) {
    const fs::path& p = it->path();
    std::string name = p.filename().string();
    if (it->is_directory() && (name == "build" || name == "tests" || name[0] == '.')) {
      it.disable_recursion_pending();
      continue;
    }
    if (p.extension() != ".h") continue;
    std::ifstream in(p);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
      if (std::regex_search(line, m, decl)) names.insert(m[1]);
  }
  return names;
}

TEST_F(HookTablesTest, ListNamesEveryTableTheHeadersDeclare) {
  std::set<std::string> listed;
  for (const hook_table& t : hook_tables()) listed.insert(t.name);
  std::set<std::string> declared = declared_tables();
  EXPECT_GE(declared.size(), 14u);
  EXPECT_EQ(listed, declared);
}

TEST_F(HookTablesTest, RealStartFillsEverySlotOfEveryTable) {
  write_quote_config(0);
  // Nothing left over from other tests: every slot empty, the quote
  // threads the program's own.
  for (const hook_table& t : hook_tables())
    for (const hook_slot& s : t.entries)
      memset(const_cast<char*>(static_cast<const char*>(t.table)) + s.offset, 0, sizeof(void*));
  g_shell_hooks = shell_hooks{};
  CKvChartApp* app = start();
  std::vector<std::string> empty = empty_hook_slots();
  EXPECT_TRUE(empty.empty()) << ::testing::PrintToString(empty);
  close_and_exit(app);
}

}  // namespace
