// Typed position entry.
#include "chartwin/posentry.h"

#include "platform/locks.h"
#include "settings/settings.h"
#include "data/mqt_record.h"
#include "broker/twsacct.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

void parse_qty_at_price(mqt* record, const char* text) {
  if (!text || !*text) return;
  std::string entry(text);
  double price = 0;
  size_t at = entry.find('@');
  if (at != std::string::npos) {
    price = strtod(entry.c_str() + at + 1, nullptr);
    entry.resize(at);
  }
  // A price that reads as "nan" or "inf" would poison every value made
  // from the position.
  if (!std::isfinite(price)) return;
  // The first character is skipped, and an entry of one character gives quantity 0.
  long quantity = entry.size() > 1 ? strtol(entry.c_str() + 1, nullptr, 10) : 0;
  if (!record) return;
  kv_lock guard(g_chart_lock);
  // Slot 0 is always written.
  record->account_positions[0].avg_price = price;
  record->account_positions[0].quantity = (double)quantity;
  if (g_pref_flags1 & PREF1_ADVISOR) {
    int slot = managed_account_index(g_advisor_account);
    // The advisor account's slot is written as well; an unknown or out-of-range index falls back
    // to slot 0.
    if (slot < 0 || slot >= MQT_ACCOUNT_SLOTS) slot = 0;
    record->account_positions[slot].avg_price = price;
    record->account_positions[slot].quantity = (double)quantity;
  }
}
