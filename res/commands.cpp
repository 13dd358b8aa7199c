// The name table of the command ids, made from the list in res/commands.h,
// and the proof that no id has two names.
#include "res/commands.h"

#include "qtplatform/frames.h"

#include <iterator>

const kv_command_entry kv_command_table[] = {
#define KV_COMMAND_ENTRY(name, id) {name, #name},
    KV_COMMANDS(KV_COMMAND_ENTRY)
#undef KV_COMMAND_ENTRY
#define KV_FRAME_COMMAND_ENTRY(name) {name, #name},
    KV_FRAME_COMMANDS(KV_FRAME_COMMAND_ENTRY)
#undef KV_FRAME_COMMAND_ENTRY
};
const int kv_command_count = int(std::size(kv_command_table));

namespace {

constexpr unsigned kIds[] = {
#define KV_COMMAND_ID(name, id) id,
    KV_COMMANDS(KV_COMMAND_ID)
#undef KV_COMMAND_ID
#define KV_FRAME_COMMAND_ID(name) name,
    KV_FRAME_COMMANDS(KV_FRAME_COMMAND_ID)
#undef KV_FRAME_COMMAND_ID
};

// The first id listed twice, 0 when each is listed once (the compiler
// shows the id when the assertion fails).
constexpr unsigned first_id_named_twice() {
  for (size_t i = 0; i < std::size(kIds); i++)
    for (size_t j = i + 1; j < std::size(kIds); j++)
      if (kIds[i] == kIds[j]) return kIds[i];
  return 0;
}
static_assert(first_id_named_twice() == 0, "a command id has two names in res/commands.h");

}  // namespace

const char* kv_command_name(unsigned id) {
  for (const kv_command_entry& e : kv_command_table)
    if (e.id == id) return e.name;
  return nullptr;
}
