// Installation set-up: env.txt, the first-run copies, taking over an old
// data root.
#include "data/install.h"

#include "platform/files.h"
#include "platform/profile.h"
#include "platform/testing/fixture.h"
#include "settings/datadirs.h"
#include "settings/settings.h"
#include "data/cmdline.h"
#include "data/quotecfg.h"
#include "data/srcdata.h"
#include "data/tests/status_capture.h"
#include "data/tokenfile.h"
#include "appstate/settingsio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class InstallTest : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    inst_ = root_.file("inst");
    setenv("KORVANE_INSTALLDIR", inst_.c_str(), 1);
    unsetenv("KORVANE_SHORTCUTDIR");
    set_profile_company("");
    g_instance_letter = 0;
    g_move_data_directories = nullptr;
  }
  void TearDown() override {
    unsetenv("KORVANE_INSTALLDIR");
    unsetenv("KORVANE_SHORTCUTDIR");
    g_move_data_directories = nullptr;
    TempRootTest::TearDown();
  }
  // The files of a fresh installation: the marker and the USR defaults.
  void installer_files() {
    root_.write("inst/INSTALL.VER", "7\n");
    for (const char *f : {"pages.kvc", "sounds.cfg", "INTC.dyd", "INTC.1min", "DEFAULT_STK.orddef",
                          "DEFAULT_FUT.orddef"})
      root_.write((std::string("inst/USR/") + f).c_str(), std::string("usr ") + f);
  }
  std::string inst_;
};

TEST_F(InstallTest, FirstRunCopiesTheDefaultsOnceAndNeverOverwrites) {
  installer_files();
  root_.write("inst/CONFIG/Sounds.cfg", "mine");  // the user's own, in another case
  root_.write("inst/DATA/INTC.dyd", "my bars");
  setenv("KORVANE_SHORTCUTDIR", "/home/u/Desktop", 1);

  EXPECT_EQ(PrepareInstallation(), 1);
  EXPECT_FALSE(kv_file_exists((inst_ + "/INSTALL.VER").c_str()));
  EXPECT_EQ(root_.read("inst/env.txt"),
            "KORVANE_INSTALLDIR=" + inst_ + "\nKORVANE_SHORTCUTDIR=/home/u/Desktop\n");
  EXPECT_EQ(root_.read("inst/CONFIG/pages.kvc"), "usr pages.kvc");
  EXPECT_EQ(root_.read("inst/CONFIG/Sounds.cfg"), "mine");
  EXPECT_FALSE(kv_file_exists((inst_ + "/CONFIG/sounds.cfg").c_str()));
  EXPECT_EQ(root_.read("inst/DATA/INTC.dyd"), "my bars");
  for (const char *f : {"INTC.1min", "DEFAULT_STK.orddef", "DEFAULT_FUT.orddef"})
    EXPECT_EQ(root_.read((std::string("inst/DATA/") + f).c_str()), std::string("usr ") + f);
  EXPECT_EQ(g_move_data_directories, &move_data_directories);

  // Later starts: no marker, nothing copied again; env.txt follows the
  // variables of that start.
  root_.write("inst/CONFIG/pages.kvc", "edited");
  unsetenv("KORVANE_SHORTCUTDIR");
  EXPECT_EQ(PrepareInstallation(), 0);
  EXPECT_EQ(root_.read("inst/CONFIG/pages.kvc"), "edited");
  EXPECT_EQ(root_.read("inst/env.txt"), "KORVANE_INSTALLDIR=" + inst_ + "\nKORVANE_SHORTCUTDIR=\n");
}

TEST_F(InstallTest, AVariableCannotAddLinesToEnvTxt) {
  setenv("KORVANE_SHORTCUTDIR", "/a\nKORVANE_INSTALLDIR=/evil", 1);
  EXPECT_EQ(PrepareInstallation(), 0);
  EXPECT_EQ(root_.read("inst/env.txt"),
            "KORVANE_INSTALLDIR=" + inst_ + "\nKORVANE_SHORTCUTDIR=/a\n");
}

// The data of an old root: what moves and what stays.
TEST_F(InstallTest, MovingADataRootTakesTheDataFoldersOnly) {
  const char *moved[] = {"ACCOUNTS/paper.trades", "ALIAS/aliases.txt",    "CONFIG/Pages.kvc",
                         "CONFIG/alertsA.dat",    "CONFIG/mqtdataA.dump", "CONFIG/sounds.cfg",
                         "DATA/INTC.dyd",         "DATA/Events.txt",      "HDATA/IBM.1min",
                         "Favorite/best.fav",     "SLF/dow.slf",          "SLF/README"};
  const char *kept[] = {"CONFIG/srcdata.cfg", "CONFIG/notes.txt", "EXPORT/out.txt",
                        "DATA/SUB/x.dyd"};
  for (const char *f : moved)
    root_.write((std::string("old/") + f).c_str(), std::string("old ") + f);
  for (const char *f : kept) root_.write((std::string("old/") + f).c_str(), "stays");
  root_.write("new/DATA/INTC.dyd", "new bars");

  EXPECT_EQ(move_data_directories(root_.file("old").c_str(), root_.file("new").c_str()), 12);
  for (const char *f : moved) {
    std::string rel = f;
    if (rel.rfind("Favorite/", 0) == 0)
      rel = "FAVORITE/" + rel.substr(9);  // folders keep upper-case names
    EXPECT_EQ(root_.read(("new/" + rel).c_str()), std::string("old ") + f) << f;
    EXPECT_FALSE(kv_file_exists(root_.file((std::string("old/") + f).c_str()).c_str())) << f;
  }
  for (const char *f : kept) EXPECT_EQ(root_.read((std::string("old/") + f).c_str()), "stays") << f;
  EXPECT_FALSE(kv_file_exists(root_.file("new/CONFIG/srcdata.cfg").c_str()));

  // A root moved onto itself (however spelled) moves nothing.
  EXPECT_EQ(move_data_directories(root_.file("new").c_str(), (root_.file("new") + "/").c_str()), 0);
  EXPECT_EQ(root_.read("new/DATA/INTC.dyd"), "old DATA/INTC.dyd");
  EXPECT_EQ(move_matching_files(root_.file("nowhere").c_str(), "*.*", root_.file("new/X").c_str()),
            0);
}

// The first run after an installation over an older one: the user keeps
// the old data, which the set-up's mover brings over.
TEST_F(InstallTest, FirstRunTakesOverThePreviousInstallation) {
  installer_files();
  std::string old = root_.file("old");
  root_.write("old/DATA/IBM.dyd", "ibm");
  root_.write("old/CONFIG/Pages.kvc", "old pages");
  kv_profile *p = kv_profile_open(settings_profile_key());
  ASSERT_NE(p, nullptr);
  kv_profile_write_string(p, "Install", "Directory", old.c_str());
  kv_profile_close(p);
  services_.box_answers.push_back(IDYES);

  ASSERT_EQ(PrepareInstallation(), 1);
  EXPECT_EQ(MigratePreviousVersion(), 0);
  EXPECT_EQ(root_.read("inst/DATA/IBM.dyd"), "ibm");
  EXPECT_EQ(root_.read("inst/CONFIG/Pages.kvc"), "old pages");  // replaces the installer's default
  EXPECT_EQ(root_.read("inst/DATA/INTC.dyd"), "usr INTC.dyd");
  EXPECT_FALSE(kv_file_exists((old + "/DATA/IBM.dyd").c_str()));
}

// What the build brings beside the program (share/korvane/USR next to its
// bin folder, as korvane finds it) sets up a data root never set up.
class FreshRootTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    snprintf(g_program_dir, sizeof g_program_dir, "%s", KV_BINARY_DIR "/bin");
    reset_settings();
    free_srcdata_cfg();
    free_quote_source_cfgs();
  }
  void TearDown() override {
    g_program_dir[0] = 0;
    free_srcdata_cfg();
    free_quote_source_cfgs();
    reset_settings();
    InstallTest::TearDown();
  }
  // The source of one class chosen by index, read afresh.
  quote_source_cfg *source(int unit, int index) {
    if (unit == 100000) g_settings.MultiQuoteSource = index;
    if (unit == 390) g_settings.DailySource = index;
    if (unit == 2730) g_settings.WeeklySource = index;
    if (unit == 11700) g_settings.MonthlySource = index;
    free_quote_source_cfgs();
    return read_quote_source_cfg(unit);
  }
};

TEST_F(FreshRootTest, ANewDataRootGetsEverySourcesFileHelpAndSampleDataAndNoServer) {
  StatusCapture status;
  EXPECT_EQ(PrepareInstallation(), 1);
  for (const char *f : {"CONFIG/srcdata.cfg", "CONFIG/import.cfg", "HELP/index.htm",
                        "HELP/ReadMe.txt", "DATA/INTC.dyd", "DATA/INTC.1min",
                        "HDATA/TEST.tsdata", "CONFIG/symnames.six", "SLF/testfeed.slf",
                        "CONFIG/margin.cfg"})
    EXPECT_TRUE(kv_file_exists((inst_ + "/" + f).c_str())) << f;
  // The futures margins the account figures read: the test contract's.
  {
    int n = 0;
    char **tokens = nullptr;
    ASSERT_TRUE(read_token_file((inst_ + "/CONFIG/margin.cfg").c_str(), &n, &tokens, 0));
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(tokens[0], "TEST");
    EXPECT_GT(atof(tokens[1]), 0);
    free_tokens(tokens);
  }
  // The sound of each of the 18 sound events, none yet: the Sounds page of
  // the preferences lists an event for each line.
  int sounds = 0;
  char **names = nullptr;
  ASSERT_TRUE(read_token_file((inst_ + "/CONFIG/sounds.cfg").c_str(), &sounds, &names, 1));
  EXPECT_EQ(sounds, 18);
  for (int i = 0; i < sounds; i++) EXPECT_STREQ(names[i], "---none---") << i;
  free_tokens(names);

  // Every source of every class the start-up and the loaders read has its
  // file, and each file reads.
  snprintf(g_data_root, sizeof g_data_root, "%s", inst_.c_str());
  for (int unit : {100000, 390, 2730, 11700, 1}) {
    const char *const *names = srcdata_source_names(unit);
    int n = 0;
    while (names[n]) n++;
    std::vector<std::string> listed(names, names + n);
    ASSERT_GE(n, 1) << unit;
    for (int i = 0; i < n; i++) {
      quote_source_cfg *cfg = source(unit, i);
      ASSERT_TRUE(cfg) << unit << " " << listed[size_t(i)];
      EXPECT_TRUE(cfg->body) << listed[size_t(i)];
    }
  }
  // Live quotes: the test feed first (no network: polled, no relay, no
  // clock or update check), then TWS through its socket with trading.
  EXPECT_STREQ(srcdata_source_names(100000)[0], "Test feed");
  EXPECT_STREQ(srcdata_source_names(100000)[1], "TWS");
  quote_source_cfg *feed = source(100000, 0);
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->flags, unsigned(QUOTE_CFG_NO_CLOCK_SYNC | QUOTE_CFG_NO_UPDATE_CHK));
  EXPECT_GE(feed->maxquotes, 1);
  EXPECT_EQ(feed->router_capabilities, 0u);
  EXPECT_EQ(feed->open_time, 9 * 3600 + 1800);
  EXPECT_EQ(feed->close_time, 16 * 3600);
  quote_source_cfg *tws = source(100000, 1);
  ASSERT_TRUE(tws);
  EXPECT_EQ(tws->router_capabilities & 0x10200u, 0x10200u);
  // No time, update or calendar server is named.
  char value[256];
  for (const char *key : {"TIME_SERVER", "REG_SERVER", "UPDATE_SERVER", "CALENDAR_SERVER"})
    EXPECT_EQ(srcdata_address(key, value, sizeof value), 0) << key;
  // Nothing went wrong on the way.
  for (size_t i = 0; i < status.take().size(); i++)
    EXPECT_NE(status.levels[i], 3) << status.lines[i];

  // A later start is no first run: the user's own configuration stays.
  root_.write("inst/CONFIG/srcdata.cfg", "mine");
  EXPECT_EQ(PrepareInstallation(), 0);
  EXPECT_EQ(root_.read("inst/CONFIG/srcdata.cfg"), "mine");
}

// A data root made before there were defaults (no data sources in CONFIG)
// gets them on its next start, and keeps every file of its own.
TEST_F(FreshRootTest, ARootWithoutDataSourcesGetsThemKeepingTheUsersFiles) {
  root_.write("inst/CONFIG/pages.kvc", "my pages");
  root_.write("inst/HELP/index.htm", "my page");
  root_.write("inst/DATA/INTC.dyd", "my bars");
  EXPECT_EQ(PrepareInstallation(), 1);
  EXPECT_TRUE(kv_file_exists((inst_ + "/CONFIG/srcdata.cfg").c_str()));
  EXPECT_TRUE(kv_file_exists((inst_ + "/HELP/StdMA.htm").c_str()));
  EXPECT_TRUE(kv_file_exists((inst_ + "/DATA/INTC.1min").c_str()));
  EXPECT_EQ(root_.read("inst/CONFIG/pages.kvc"), "my pages");
  EXPECT_EQ(root_.read("inst/HELP/index.htm"), "my page");
  EXPECT_EQ(root_.read("inst/DATA/INTC.dyd"), "my bars");

  // Without the program's defaults a new root has nothing to copy: no
  // first run.
  g_program_dir[0] = 0;
  kv_delete_file((inst_ + "/CONFIG/srcdata.cfg").c_str(), nullptr);
  EXPECT_EQ(PrepareInstallation(), 0);
}

}  // namespace
