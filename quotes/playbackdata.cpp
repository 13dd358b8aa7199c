// The playback record (see playbackdata.h).
#include "quotes/playbackdata.h"

#include "platform/clock.h"
#include "platform/locks.h"
#include "data/lefield.h"
#include "quotes/playthread.h"

#include <cstring>

void playback_data_builtin(PlaybackData* d) {
  // Zeroing leaves an empty name, no flags and a zero start. build_playback_minute_map skips the
  // -1 bounds, so no minute is limited.
  memset(d, 0, sizeof *d);
  d->rate = 1;
  for (int i = 0; i < PLAYBACK_SESSIONS; i++) d->range_start[i] = d->range_stop[i] = -1;
}

void playback_data_decode(const uint8_t in[PBD_SIZE], PlaybackData* d) {
  memset(d, 0, sizeof *d);
  memcpy(d->name, in + PBD_NAME, PBD_NAME_SIZE);
  // A stored name that fills all 32 bytes loses its last character here, so the field stays
  // terminated.
  d->name[PBD_NAME_SIZE - 1] = 0;
  d->flags = get_le32(in + PBD_FLAGS);
  d->start = get_le32(in + PBD_START);
  d->day_offset = (int32_t)get_le32(in + PBD_DAY_OFFSET);
  d->spare = (int32_t)get_le32(in + PBD_SPARE);
  d->rate = (int32_t)get_le32(in + PBD_RATE);
  for (int i = 0; i < PLAYBACK_SESSIONS; i++) {
    d->range_start[i] = (int32_t)get_le32(in + PBD_RANGE_STARTS + 4 * i);
    d->range_stop[i] = (int32_t)get_le32(in + PBD_RANGE_STOPS + 4 * i);
  }
}

void playback_data_encode(const PlaybackData* d, uint8_t out[PBD_SIZE]) {
  memset(out, 0, PBD_SIZE);
  // At most 31 characters are copied into the zeroed buffer, so byte 31 of the stored name is
  // always zero.
  size_t n = strnlen(d->name, PBD_NAME_SIZE - 1);
  memcpy(out + PBD_NAME, d->name, n);
  put_le32(out + PBD_FLAGS, d->flags);
  put_le32(out + PBD_START, d->start);
  put_le32(out + PBD_DAY_OFFSET, (uint32_t)d->day_offset);
  put_le32(out + PBD_SPARE, (uint32_t)d->spare);
  put_le32(out + PBD_RATE, (uint32_t)d->rate);
  for (int i = 0; i < PLAYBACK_SESSIONS; i++) {
    put_le32(out + PBD_RANGE_STARTS + 4 * i, (uint32_t)d->range_start[i]);
    put_le32(out + PBD_RANGE_STOPS + 4 * i, (uint32_t)d->range_stop[i]);
  }
}

void playback_settings_from_data(const PlaybackData* d, playback_settings* out) {
  memset(out->symbol, 0, sizeof out->symbol);
  static_assert(sizeof out->symbol >= PBD_NAME_SIZE);
  memcpy(out->symbol, d->name, strnlen(d->name, PBD_NAME_SIZE - 1));
  out->days_to_skip = d->day_offset;
  // Only the time of day of start is kept; the days to skip come from day_offset.
  out->start_time = kv_time_of_day((int64_t)d->start);
  out->speed = d->rate;
  for (int i = 0; i < PLAYBACK_SESSIONS; i++) {
    out->sessions[i][0] = d->range_start[i];
    out->sessions[i][1] = d->range_stop[i];
  }
}

void playback_take_data(const PlaybackData* d, int take_rate) {
  playback_settings next;
  // Converted before the lock is taken, so g_chart_lock is held only for the copy into g_playback.
  playback_settings_from_data(d, &next);
  kv_lock guard(g_chart_lock);
  // The speed commands change the speed while the thread runs: it is
  // written as they write it.
  memcpy(g_playback.symbol, next.symbol, sizeof g_playback.symbol);
  g_playback.days_to_skip = next.days_to_skip;
  g_playback.start_time = next.start_time;
  memcpy(g_playback.sessions, next.sessions, sizeof g_playback.sessions);
  // The rate is passed as stored, with no clamp; set_playback_speed writes it atomically, and
  // playback_speed reads values below 1 as 1.
  if (take_rate) set_playback_speed(next.speed);
}
