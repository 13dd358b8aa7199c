// sounds.cfg as a user may write it, with quiet hours from the settings:
// every event's sound name is a terminated text of the table, and the
// table saved and read again gives each event the same sound (a name that
// cannot be written as it is reads back otherwise).
#include "platform/files.h"
#include "settings/settings.h"
#include "quotes/sounds.h"
#include "fuzz/fuzz_root.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static std::string g_path;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_path.empty()) {
    std::string root = fuzz_temp_root("soundscfg");
    snprintf(g_settings.DataRoot, sizeof g_settings.DataRoot, "%s", root.c_str());
    kv_make_dirs((root + "/CONFIG").c_str(), nullptr);
    g_path = root + "/CONFIG/sounds.cfg";
  }
  if (size < 4) return 0;
  // Four bytes of quiet hours (start and stop in minutes, sign and all).
  g_pref_flags1 |= PREF1_SOUNDS_QUIET_HOURS;
  g_pref_flags2 |= PREF2_ALERT_SOUNDS;
  g_settings.SoundsQuietStart = (int16_t)(data[0] | data[1] << 8) * 60;
  g_settings.SoundsQuietStop = (int16_t)(data[2] | data[3] << 8) * 60;
  if (!kv_write_file_atomic(g_path.c_str(), data + 4, size - 4, nullptr)) return 0;
  free_sounds_cfg();
  std::vector<std::string> before;
  for (int id = 0; id <= SOUND_EVENT_COUNT + 1; id++) {
    char name[64];
    memset(name, 'x', sizeof name);
    if (sound_file_for(id, name, sizeof name) && (id < 1 || id > SOUND_EVENT_COUNT)) abort();
    if (!memchr(name, 0, sizeof name)) abort();
    before.push_back(name);
  }
  for (int m = -1; m <= 1440; m++) sound_minute_quiet(m);
  char** names = nullptr;
  int count = get_sound_names(&names, nullptr);
  if (count < 0 || count > SOUND_EVENT_COUNT) abort();
  std::vector<std::string> copies(names, names + count);
  std::vector<const char*> list;
  for (const std::string& c : copies) list.push_back(c.c_str());
  if (save_sounds_cfg(list.data(), count)) {
    for (int id = 1; id <= count; id++) {
      char name[64];
      sound_file_for(id, name, sizeof name);
      // Names that cannot be written as they are read back as no sound;
      // so does a name whose line (quotes and event name added) would pass
      // the 256 characters the reader takes of a line.
      if (strpbrk(copies[id - 1].c_str(), "#\"\r\n") || copies[id - 1].empty() ||
          copies[id - 1].size() > 200)
        continue;
      if (before[id] != name) abort();
    }
  }
  return 0;
}
