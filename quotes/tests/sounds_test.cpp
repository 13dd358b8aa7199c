// Alert sounds: sounds.cfg, quiet hours and the playing thread.
#include "quotes/sounds.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/testing/fixture.h"
#include "platform/testing/wait.h"
#include "settings/settings.h"
#include "data/tests/status_capture.h"

#include <chrono>
#include <thread>

namespace {

// Fails the current test unless the playing thread's queue becomes idle within kv_wait_until's
// wait, so sounds queued by one test are not played into the next test's captured list.
void wait_sounds() {
  ASSERT_TRUE(kv_wait_until([] { return sound_queue_idle() != 0; }));
}

// With the local offset set to 0, adding hours in milliseconds to this value gives that local time
// of day.
const int64_t DAY_MS = 1704153600000;  // 2024-01-02 00:00 UTC

}  // namespace

class SoundsTest : public TempRootTest {
 protected:
  // Points DataRoot at the temporary root so CONFIG/sounds.cfg resolves inside it, creates CONFIG
  // so a save can open the file, turns alert sounds on, and drops any loaded table so each test
  // reads its own file.
  void SetUp() override {
    TempRootTest::SetUp();
    snprintf(g_settings.DataRoot, sizeof g_settings.DataRoot, "%s", root_.path().c_str());
    kv_make_dirs(root_.file("CONFIG").c_str(), nullptr);
    g_pref_flags1 = 0;
    g_pref_flags2 = PREF2_ALERT_SOUNDS;
    free_sounds_cfg();
    wait_sounds();
  }
  // Drains the queue before freeing the table, so no queued play is left for the next test.
  void TearDown() override {
    wait_sounds();
    free_sounds_cfg();
    g_pref_flags1 = g_pref_flags2 = 0;
    g_settings.SoundsQuietStart = g_settings.SoundsQuietStop = 0;
    TempRootTest::TearDown();
  }
  // Returns the name that sound_file_for resolves for id; an empty string means no sound.
  std::string name_of(int id) {
    char buf[KV_MAX_PATH];
    sound_file_for(id, buf, sizeof buf);
    return buf;
  }
};

TEST_F(SoundsTest, ConfigurationFileRoundTrip) {
  const char *names[] = {"a.wav", "my ding.wav", "", "---none---", "/abs/x.wav"};
  ASSERT_EQ(save_sounds_cfg(names, 5), 1);
  std::string text = root_.read("CONFIG/sounds.cfg");
  // Only the text before the first "Strategy opening" label is compared. Each name is followed by
  // " #" and its event label, and a name with a space is quoted. The empty name and "---none---"
  // are both written as ---none---.
  EXPECT_EQ(text.substr(0, text.find("Strategy opening")),
            "a.wav #High quick alert\r\n\"my ding.wav\" #Low quick alert\r\n"
            "---none--- #Simulated order filled\r\n---none--- #Simulated order cancelled\r\n"
            "/abs/x.wav #");
  EXPECT_NE(text.find("--none-- #No heartbeat from server\r\n"), std::string::npos);

  char **table;
  const char *const *events;
  // The table is 0-based, so table[1] holds the second name, while sound_file_for takes 1-based
  // ids, so name_of(1) gives the first.
  ASSERT_EQ(get_sound_names(&table, &events), SOUND_EVENT_COUNT);
  EXPECT_STREQ(table[1], "my ding.wav");
  EXPECT_STREQ(events[16], "Server connection lost");
  EXPECT_EQ(name_of(1), "a.wav");
  EXPECT_EQ(name_of(2), "my ding.wav");
  EXPECT_EQ(name_of(3), "");  // empty name saved as no sound
  EXPECT_EQ(name_of(4), "");  // "---none---"
  EXPECT_EQ(name_of(6), "");  // the filler after the given names
  EXPECT_EQ(name_of(19), "");
  EXPECT_EQ(name_of(0), "");
  g_pref_flags2 = 0;
  // The table is still loaded; only the preference is cleared.
  EXPECT_EQ(name_of(1), "");  // alert sounds off
}

// A save that fails says why, with the file.
TEST_F(SoundsTest, SaveOnAFullDiskSaysWhy) {
  const char *names[] = {"a.wav"};
  StatusCapture status;
  {
    kv_full_disk full(16);
    EXPECT_EQ(save_sounds_cfg(names, 1), 0);
  }
  EXPECT_TRUE(status.saw("can't open file:"));
  // The report may be folded over lines: read as one text.
  std::string all;
  // Lines are joined with spaces because the report may wrap between the file name and the reason.
  for (const std::string &l : status.take()) all += l + " ";
  EXPECT_NE(all.find(root_.file("CONFIG/sounds.cfg") + " (the disk is full)"), std::string::npos) << all;
}

TEST_F(SoundsTest, MissingFileHasNoSounds) {
  char **table;
  const char *const *events;
  EXPECT_EQ(get_sound_names(&table, &events), 0);
  EXPECT_EQ(name_of(1), "");
}

TEST_F(SoundsTest, QuietHours) {
  struct Case {
    int start, stop;  // hh:mm of the settings
    int minute;       // hh:mm asked
    int quiet;
  } cases[] = {
      {2200, 600, 2330, 1}, {2200, 600, 559, 1}, {2200, 600, 600, 0}, {2200, 600, 2159, 0},
      {2200, 600, 2200, 1}, {900, 1700, 859, 0}, {900, 1700, 900, 1}, {900, 1700, 1659, 1},
      {900, 1700, 1700, 0}, {900, 900, 900, 0},  {-500, 99999, 0, 1}, {99999, -500, 1200, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "-" << c.stop << " at " << c.minute);
    // Converts hhmm to seconds, for example 2200 gives (22*60+0)*60 = 79200. Values outside
    // 0..2400 are multiplied by 60 as they stand, so -500 gives -30000.
    auto secs = [](int hhmm) {
      return hhmm < 0 || hhmm > 2400 ? hhmm * 60 : (hhmm / 100 * 60 + hhmm % 100) * 60;
    };
    g_settings.SoundsQuietStart = secs(c.start);
    g_settings.SoundsQuietStop = secs(c.stop);
    g_pref_flags1 = PREF1_SOUNDS_QUIET_HOURS;
    // Frees and reloads so the new start, stop and flag are read before asking.
    free_sounds_cfg();
    load_sounds_cfg();
    // The argument is minutes since midnight, so 2330 becomes 23*60+30 = 1410.
    EXPECT_EQ(sound_minute_quiet(c.minute / 100 * 60 + c.minute % 100), c.quiet);
    g_pref_flags1 = 0;  // the preference off marks nothing
    free_sounds_cfg();
    load_sounds_cfg();
    EXPECT_EQ(sound_minute_quiet(c.minute / 100 * 60 + c.minute % 100), 0);
  }
}

TEST_F(SoundsTest, QueuedSoundsPlayOnceInOrderOutsideQuietHours) {
  root_.write("CONFIG/sounds.cfg",
              "a.wav\r\nA.WAV\r\nb.wav\r\nC:\\snd\\c.wav\r\n---none---\r\n/abs/d.wav\r\n");
  kv_clock_set_local_offset(0);
  // Noon, outside any quiet window.
  kv_clock_set_utc_ms(DAY_MS + 12 * 3600000);
  {
    // Queued together, the ids make one batch: each plays once, in
    // ascending order, and a file just played is not played again.
    kv_lock hold(g_sounds_lock);
    // Holding g_sounds_lock keeps the thread from starting until every id is queued. Ids 0, 99 and
    // -1 have no entry, and 5 is ---none---. A.WAV at id 2 is expected to be skipped as the file
    // just played. Relative names resolve under SOUNDS/, and backslashes become slashes.
    for (int id : {6, 3, 2, 1, 3, 5, 0, 99, -1, 4}) queue_sound(id);
  }
  wait_sounds();
  EXPECT_EQ(services_.sounds,
            (std::vector<std::string>{root_.file("SOUNDS/a.wav"), root_.file("SOUNDS/b.wav"),
                                      "C:/snd/c.wav", "/abs/d.wav"}));

  // Quiet at 23:30: nothing plays.
  services_.sounds.clear();
  g_settings.SoundsQuietStart = 22 * 3600;
  g_settings.SoundsQuietStop = 6 * 3600;
  g_pref_flags1 = PREF1_SOUNDS_QUIET_HOURS;
  // Freed without reloading, so the next play is expected to see the quiet window.
  free_sounds_cfg();
  kv_clock_set_utc_ms(DAY_MS + 23 * 3600000 + 30 * 60000);
  queue_sound(1);
  wait_sounds();
  EXPECT_TRUE(services_.sounds.empty());
  // 6:00 is the stop time, which is not quiet.
  kv_clock_set_utc_ms(DAY_MS + 6 * 3600000);
  queue_sound(1);
  wait_sounds();
  EXPECT_EQ(services_.sounds.size(), 1u);
}

TEST_F(SoundsTest, AFullQueueDropsFurtherSounds) {
  root_.write("CONFIG/sounds.cfg", "a.wav\r\nb.wav\r\n");
  {
    kv_lock hold(g_sounds_lock);
    // Every slot holds id 1, so the batch plays a.wav once, and id 2 finds no room.
    for (int i = 0; i < SOUND_QUEUE_SIZE; i++) queue_sound(1);
    queue_sound(2);  // no room
  }
  wait_sounds();
  EXPECT_EQ(services_.sounds, (std::vector<std::string>{root_.file("SOUNDS/a.wav")}));
}
