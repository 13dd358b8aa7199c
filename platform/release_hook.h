// Work that must not run under a lock: a hook that runs on a thread each
// time that thread's last hold of the lock ends, once the lock is free of
// it.  The hook may take the lock again; the release of its own hold does
// not run it again while it runs.  One lock in the process carries a hook;
// setting one replaces the one set before.
#pragma once

#include "platform/sync.h"

void kv_set_release_hook(kv_critical_section *lock, void (*fn)());
