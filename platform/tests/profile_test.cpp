// The profile store.
#include "platform/profile.h"

#include "platform/testing/fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class ProfileTest : public TempRootTest {};

const char *const kKey = "Software\\Ostrelan\\Korvane";

TEST_F(ProfileTest, ValuesRoundTripThroughTheFile) {
  std::vector<uint8_t> bin;
  for (int i = 0; i < 256; i++) bin.push_back((uint8_t)i);
  {
    kv_profile *p = kv_profile_open(kKey);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(kv_profile_write_int(p, "Settings1", "Flags", -123456));
    // The string holds a backslash, double quotes, a newline, a tab and a control byte. All of
    // them must survive being written to the text file and read back unchanged.
    EXPECT_TRUE(kv_profile_write_string(p, "Settings1", "DataDir", "C:\\Korvane \"data\"\n\t\x01"));
    // A value name that starts with a backslash must be stored as a plain name and not read as a
    // path separator.
    EXPECT_TRUE(kv_profile_write_binary(p, "Settings1", "\\PrefDrawDef", bin.data(), bin.size()));
    EXPECT_TRUE(kv_profile_write_binary(p, "Settings1", "Empty", "", 0));
    EXPECT_TRUE(kv_profile_write_string(p, "Install", "Directory", "/opt/korvane"));
    // Closing leaves the values on disk, so the stat and the second open below see them.
    kv_profile_close(p);
  }
  std::string file = kv_profile_path(kKey);
  EXPECT_EQ(file, root_.file(".config/Ostrelan/Korvane.profile"));
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The file is readable and writable only by its owner, with no group or other bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  kv_profile *p = kv_profile_open(kKey);
  ASSERT_NE(p, nullptr);
  // Section and value names match in any case on lookup.
  EXPECT_EQ(kv_profile_get_int(p, "SETTINGS1", "flags", 0), -123456);
  EXPECT_EQ(kv_profile_get_string(p, "settings1", "DATADIR", ""), "C:\\Korvane \"data\"\n\t\x01");
  std::vector<uint8_t> back;
  ASSERT_TRUE(kv_profile_get_binary(p, "Settings1", "\\prefdrawdef", &back));
  EXPECT_EQ(back, bin);
  ASSERT_TRUE(kv_profile_get_binary(p, "Settings1", "empty", &back));
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(kv_profile_get_string(p, "install", "directory", ""), "/opt/korvane");
  // Sections come back in the order they were first written, with their first spelling.
  EXPECT_EQ(kv_profile_sections(p), (std::vector<std::string>{"Settings1", "Install"}));

  // Missing values and values of another type give the default.
  EXPECT_EQ(kv_profile_get_int(p, "Settings1", "Missing", 77), 77);
  // DataDir holds a string, so an integer read gives the default and does no conversion.
  EXPECT_EQ(kv_profile_get_int(p, "Settings1", "DataDir", 5), 5);
  EXPECT_FALSE(kv_profile_get_binary(p, "Settings1", "Flags", &back));
  EXPECT_EQ(kv_profile_value_type(p, "Settings1", "\\PREFDRAWDEF"), KV_PROFILE_BINARY);
  char small[6];
  // With a 6-byte buffer, the call returns the full length of "/opt/korvane", which is 12. It
  // copies the first 5 characters plus a terminator, so the caller can see the text was cut.
  EXPECT_EQ(kv_profile_get_string(p, "Install", "Directory", "", small, sizeof small), 12u);
  EXPECT_STREQ(small, "/opt/");
  kv_profile_close(p);
}

TEST_F(ProfileTest, NamesAnyCaseReplaceOneValueAndKeepTheirFirstSpelling) {
  kv_profile *p = kv_profile_open(kKey);
  kv_profile_write_int(p, "Settings1", "MktDays", 1);
  kv_profile_write_int(p, "SETTINGS1", "MKTDAYS", 2);
  EXPECT_EQ(kv_profile_value_names(p, "settings1"), std::vector<std::string>{"MktDays"});
  EXPECT_EQ(kv_profile_get_int(p, "Settings1", "mktdays", 0), 2);
  // Deleting uses the same case-insensitive match as writing.
  kv_profile_delete_value(p, "settings1", "mktDAYS");
  EXPECT_EQ(kv_profile_value_type(p, "Settings1", "MktDays"), KV_PROFILE_NONE);
  kv_profile_close(p);
}

TEST_F(ProfileTest, InstanceKeyIsASeparateFileAndHeldWritesLandOnRelease) {
  kv_profile *a = kv_profile_open(kKey);
  kv_profile *b = kv_profile_open("Software\\OstrelanB\\Korvane");
  ASSERT_NE(b, nullptr);
  EXPECT_NE(std::string(kv_profile_file(a)), kv_profile_file(b));
  kv_profile_hold(b, 1);
  kv_profile_write_int(b, "Settings1", "Flags", 9);
  struct stat st;
  EXPECT_NE(stat(kv_profile_file(b), &st), 0);  // nothing written yet
  // Releasing the hold returns true once the held writes are on disk.
  EXPECT_TRUE(kv_profile_hold(b, 0));
  EXPECT_EQ(stat(kv_profile_file(b), &st), 0);
  kv_profile_close(a);
  kv_profile_close(b);

  // The key itself also matches in any case: this reopens the file b wrote.
  kv_profile *again = kv_profile_open("software\\OstrelanB\\Korvane");
  EXPECT_EQ(kv_profile_get_int(again, "Settings1", "Flags", 0), 9);
  kv_profile_close(again);
}

// Two parts of the program may each hold the key open; neither may undo
// what the other wrote, held or not.
TEST_F(ProfileTest, ObjectsOpenOnOneKeyKeepEachOthersWrites) {
  kv_profile *settings = kv_profile_open(kKey);
  kv_profile *frame = kv_profile_open(kKey);
  kv_profile_write_int(settings, "Settings1", "QuoteInterval", 5000);
  kv_profile_write_string(settings, "Recent File List", "File1", "IBM.kvc");
  kv_profile_write_binary(frame, "Settings1", "BarState", "\x01\x02", 2);
  kv_profile_hold(settings, 1);
  kv_profile_write_int(settings, "settings1", "MKTDAYS", 62);
  kv_profile_delete_section(settings, "recent file list");
  kv_profile_write_int(frame, "Settings1", "MktDays", 1);  // written first, then replaced
  // On release, the held changes are applied over what the file now holds rather than over
  // settings' older view. So QuoteInterval, BarState and ContUpdate survive, MktDays ends as 62,
  // and it keeps frame's spelling and place in the order.
  EXPECT_TRUE(kv_profile_hold(settings, 0));
  kv_profile_write_int(frame, "Settings1", "ContUpdate", 1);
  kv_profile_close(settings);
  kv_profile_close(frame);

  kv_profile *p = kv_profile_open(kKey);
  EXPECT_EQ(kv_profile_get_int(p, "Settings1", "QuoteInterval", 0), 5000);
  EXPECT_EQ(kv_profile_get_int(p, "Settings1", "MktDays", 0), 62);
  EXPECT_EQ(kv_profile_get_int(p, "Settings1", "ContUpdate", 0), 1);
  std::vector<uint8_t> bar;
  EXPECT_TRUE(kv_profile_get_binary(p, "Settings1", "BarState", &bar));
  EXPECT_EQ(kv_profile_sections(p), std::vector<std::string>{"Settings1"});
  EXPECT_EQ(kv_profile_value_names(p, "Settings1"),
            (std::vector<std::string>{"QuoteInterval", "BarState", "MktDays", "ContUpdate"}));
  kv_profile_close(p);

  // Deleting from a key that has no file makes none.
  kv_profile *empty = kv_profile_open("Software\\OstrelanC\\Korvane");
  EXPECT_TRUE(kv_profile_delete_section(empty, "Recent File List"));
  kv_profile_close(empty);
  struct stat st;
  EXPECT_NE(stat(kv_profile_path("Software\\OstrelanC\\Korvane").c_str(), &st), 0);
}

TEST_F(ProfileTest, UnusableKeysAndDamagedFilesAreRefused) {
  // Refused keys: an empty key, an empty last part, a ".." part and an empty middle part.
  for (const char *k : {"", "Software\\", "Software\\..\\x", "Software\\a\\\\b"})
    EXPECT_EQ(kv_profile_open(k), nullptr) << k;
  // A value typed int whose text is not a number makes the whole file damaged, so the open is
  // refused.
  const char *damaged = "section \"S\"\nint \"x\" notanumber\n";
  root_.write(".config/Bad/Key.profile", damaged);
  EXPECT_EQ(kv_profile_open("Software\\Bad\\Key"), nullptr);

  // A run that goes on without the file keeps its values in memory and
  // leaves the damaged file as it was.
  kv_profile *unsaved = kv_profile_open_unsaved("Software\\Bad\\Key");
  ASSERT_NE(unsaved, nullptr);
  EXPECT_EQ(kv_profile_get_int(unsaved, "S", "x", 7), 7);
  EXPECT_TRUE(kv_profile_write_int(unsaved, "S", "x", 3));
  EXPECT_EQ(kv_profile_get_int(unsaved, "S", "x", 7), 3);
  EXPECT_TRUE(kv_profile_flush(unsaved));
  kv_profile_close(unsaved);
  EXPECT_EQ(root_.read(".config/Bad/Key.profile"), damaged);
}

}  // namespace
