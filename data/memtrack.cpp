// Tracked allocations of the data modules.
#include "data/memtrack.h"

#include "platform/sync.h"

#include <cstdlib>

// A fixed-size list of live tracked blocks, kept in insertion order under tracked_mutex.
static void* tracked_blocks[TRACKED_MAX];
static int tracked_blocks_count;
static kv_mutex tracked_mutex;

// Plain free, which leaves the tracked list unchanged.
void free_memory(void* block) {
  free(block);
}

int track_allocation(void* block) {
  kv_lock_guard<kv_mutex> guard(tracked_mutex);
  // When the list is full, the block is neither recorded nor freed.
  if (tracked_blocks_count >= TRACKED_MAX) return 0;
  tracked_blocks[tracked_blocks_count++] = block;
  return 1;
}

void* alloc_tracked(size_t size) {
  // A zero size is raised to one byte so a valid block comes back, and it is zeroed.
  void* block = calloc(1, size ? size : 1);
  // A block that can't be tracked is freed, so each block returned is on the list.
  if (block && !track_allocation(block)) {
    free(block);
    return nullptr;
  }
  return block;
}

void free_tracked(void* block) {
  if (!block) return;
  {
    kv_lock_guard<kv_mutex> guard(tracked_mutex);
    for (int i = 0; i < tracked_blocks_count; i++) {
      if (tracked_blocks[i] == block) {
        // Later entries shift down one place, keeping the list packed and in order.
        for (int j = i + 1; j < tracked_blocks_count; j++)
          tracked_blocks[j - 1] = tracked_blocks[j];
        tracked_blocks[--tracked_blocks_count] = nullptr;
        break;
      }
    }
  }
  // Freed outside the lock, even when it wasn't found in the list.
  free(block);
}

void free_tracked_all() {
  kv_lock_guard<kv_mutex> guard(tracked_mutex);
  for (int i = 0; i < tracked_blocks_count; i++) {
    // Every tracked block is released at once, so pointers callers still hold no longer point to
    // valid memory.
    free(tracked_blocks[i]);
    tracked_blocks[i] = nullptr;
  }
  tracked_blocks_count = 0;
}

int tracked_count() {
  kv_lock_guard<kv_mutex> guard(tracked_mutex);
  return tracked_blocks_count;
}
