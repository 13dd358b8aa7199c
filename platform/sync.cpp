// Events, critical sections, timed mutexes and the single-instance claim.
#include "platform/sync.h"

#include "platform/release_hook.h"
#include "platform/thread.h"

#include <chrono>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

kv_event::kv_event(kv_event_kind kind, bool initially_set)
    : manual_(kind == KV_MANUAL_RESET), state_(initially_set) {}

void kv_event::set() {
  std::lock_guard<std::mutex> g(m_);
  state_ = true;
  // An auto-reset event releases one waiter; the one that wakes clears it.
  if (manual_)
    cv_.notify_all();
  else
    cv_.notify_one();
}

void kv_event::reset() {
  std::lock_guard<std::mutex> g(m_);
  state_ = false;
}

int kv_event::wait(int timeout_ms) {
  std::unique_lock<std::mutex> g(m_);
  waiters_++;
  bool got = true;
  if (timeout_ms < 0)
    cv_.wait(g, [this] { return state_; });
  else
    got = cv_.wait_for(g, std::chrono::milliseconds(timeout_ms), [this] { return state_; });
  waiters_--;
  if (!got) return 0;
  if (!manual_) state_ = false;
  return 1;
}

int kv_event::waiters() const {
  std::lock_guard<std::mutex> g(m_);
  return waiters_;
}

bool kv_event::is_set() const {
  std::lock_guard<std::mutex> g(m_);
  return state_;
}

// The owner is the kv_thread_id of the holder; ids start at 1, so 0 means
// free.  depth_ is touched only by the holder.
void kv_critical_section::lock() {
  m_.lock();
  owner_.store(kv_current_thread_id(), std::memory_order_relaxed);
  depth_++;
}

bool kv_critical_section::try_lock() {
  if (!m_.try_lock()) return false;
  owner_.store(kv_current_thread_id(), std::memory_order_relaxed);
  depth_++;
  return true;
}

// One lock may carry a release hook (platform/release_hook.h).
static std::atomic<const kv_critical_section *> s_hooked_lock{nullptr};
static std::atomic<void (*)()> s_release_hook{nullptr};

void kv_set_release_hook(kv_critical_section *lock, void (*fn)()) {
  s_release_hook.store(fn, std::memory_order_release);
  s_hooked_lock.store(lock, std::memory_order_release);
}

void kv_critical_section::unlock() {
  bool last = --depth_ == 0;
  if (last) owner_.store(0, std::memory_order_relaxed);
  m_.unlock();
  if (!last || s_hooked_lock.load(std::memory_order_acquire) != this) return;
  void (*hook)() = s_release_hook.load(std::memory_order_acquire);
  static thread_local bool running;
  if (!hook || running) return;
  running = true;
  hook();
  running = false;
}

bool kv_critical_section::held_by_current_thread() const {
  return owner_.load(std::memory_order_relaxed) == kv_current_thread_id();
}

int kv_critical_section::depth() const {
  return held_by_current_thread() ? depth_ : 0;
}

void kv_mutex::lock() {
  lock_for(-1);
}

void kv_mutex::unlock() {
  {
    std::lock_guard<std::mutex> g(m_);
    held_ = false;
  }
  cv_.notify_one();
}

bool kv_mutex::try_lock() {
  std::lock_guard<std::mutex> g(m_);
  if (held_) return false;
  held_ = true;
  return true;
}

int kv_mutex::lock_for(int timeout_ms) {
  std::unique_lock<std::mutex> g(m_);
  if (timeout_ms < 0)
    cv_.wait(g, [this] { return !held_; });
  else if (!cv_.wait_for(g, std::chrono::milliseconds(timeout_ms), [this] { return !held_; }))
    return 0;
  held_ = true;
  return 1;
}

int kv_instance_claim(const char *name, kv_claim_error *why) {
  // The runtime folder belongs to the user; a shared temporary folder gets
  // the user id in the name so that users do not block each other.
  std::string path;
  const char *dir = getenv("XDG_RUNTIME_DIR");
  if (dir && *dir) {
    path = std::string(dir) + "/korvane-" + name + ".lock";
  } else {
    dir = getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    path = std::string(dir) + "/korvane-" + std::to_string(getuid()) + "-" + name + ".lock";
  }
  auto refuse = [&](int refusal, int err) {
    if (why) *why = kv_claim_error{refusal, err, path};
    return -1;
  };
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // A link in the lock file's place is never followed.
  if (fd < 0) return refuse(errno == ELOOP ? KV_CLAIM_NOT_OURS : KV_CLAIM_UNMADE, errno);
  // A lock file another user made first (under a shared temporary folder)
  // is not taken for ours.
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || !S_ISREG(st.st_mode)) {
    close(fd);
    return refuse(KV_CLAIM_NOT_OURS, 0);
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    close(fd);
    return refuse(e == EWOULDBLOCK ? KV_CLAIM_HELD : KV_CLAIM_UNMADE, e == EWOULDBLOCK ? 0 : e);
  }
  return fd;
}

void kv_instance_release(int handle) {
  if (handle >= 0) close(handle);
}
