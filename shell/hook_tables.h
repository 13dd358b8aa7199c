// Every table of function slots through which a lower layer calls into a
// module built above it, listed in one place with its slots.  The start-up
// (shell/app.cpp) fills them all; a slot still null after the start is a
// module the running program never reaches.  A new table or slot is added
// here too: the list's size checks fail to compile when a table grows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct hook_slot {
  const char* name;
  size_t offset;
};

struct hook_table {
  const char* name;  // the table's type name
  const void* table;
  std::vector<hook_slot> entries;  // its slots (Qt takes the plain word)
};

const std::vector<hook_table>& hook_tables();

// "table.slot" of every slot that is null now.
std::vector<std::string> empty_hook_slots();
