// Posted window messages on the Qt event loop: order, thread, payload
// release, timers, commands and modal loops.
#include "platform/testing/fixture.h"
#include "qtplatform/test_harness.h"
#include "qtplatform/wnd.h"

#include <QDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A window that logs every message reaching WindowProc with its wparam and the thread it ran on,
// then passes it to the base class. Timer and command ids are logged separately, so tests can
// check what the base dispatch produced from a message.
struct Recorder : KvWnd {
  std::vector<std::pair<unsigned, kv_wparam>> got;
  std::vector<std::thread::id> threads;
  std::vector<unsigned> timers;
  std::vector<unsigned> commands;
  // This optional hook runs after the message is logged. A test uses it to act from inside the
  // handler, such as closing a dialog when a given message arrives.
  std::function<void(unsigned, kv_wparam)> on_message;
  kv_lresult WindowProc(unsigned m, kv_wparam w, kv_lparam l) override {
    got.push_back({m, w});
    threads.push_back(std::this_thread::get_id());
    if (on_message) on_message(m, w);
    return KvWnd::WindowProc(m, w, l);
  }
  void OnTimer(unsigned id) override { timers.push_back(id); }
  // Returns 1 to report the command as handled.
  kv_lresult OnCommandMessage(unsigned id) override {
    commands.push_back(id);
    return 1;
  }
};

// The release count is atomic so the test thread can read it, whichever thread ran the release.
std::atomic<int> g_released{0};
// Release function handed over with a post. It frees the int that the lparam points to and counts
// the release, so a test can see how many payloads were given back.
void count_release(unsigned, kv_wparam, kv_lparam l) {
  delete reinterpret_cast<int*>(l);
  g_released++;
}

class WindowMessages : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    kv_test_app();
  }
};

// A worker thread makes 2000 posts. Each must arrive with its index as wparam, in posting order,
// and be handled on the test's thread, which runs the event loop.
TEST_F(WindowMessages, WorkerPostsArriveInOrderOnTheUserInterfaceThread) {
  Recorder w;
  constexpr int kCount = 2000;
  // Only the handle crosses to the worker; the window object stays on the test thread.
  std::thread worker([hwnd = w.GetSafeHwnd()] {
    for (int i = 0; i < kCount; i++)
      ASSERT_EQ(kv_post_message(hwnd, WM_USER + 1, kv_wparam(i), 0), 1);
  });
  // Joining first queues every post before any is delivered, so the order depends on the queue
  // alone.
  worker.join();
  ASSERT_TRUE(kv_wait_until([&] { return w.got.size() == size_t(kCount); }));
  for (int i = 0; i < kCount; i++) {
    EXPECT_EQ(w.got[size_t(i)].second, kv_wparam(i));
    EXPECT_EQ(w.threads[size_t(i)], std::this_thread::get_id());
  }
}

// Three posts carry heap ints and count_release. Destroying the window before the loop runs must
// release all three. A later post to the dead handle must return 0 and release nothing.
TEST_F(WindowMessages, ClosedWindowReleasesQueuedPayloadsAndRefusesPosts) {
  g_released = 0;
  auto w = std::make_unique<Recorder>();
  kv_hwnd hwnd = w->GetSafeHwnd();
  std::thread worker([hwnd] {
    for (int i = 0; i < 3; i++)
      kv_post_message(hwnd, WM_USER + 2, 0, kv_lparam(new int(i)), &count_release);
  });
  worker.join();
  w.reset();  // closes before the loop ran
  EXPECT_EQ(g_released.load(), 3);
  int* payload = new int(7);
  EXPECT_EQ(kv_post_message(hwnd, WM_USER + 2, 0, kv_lparam(payload), &count_release), 0);
  delete payload;  // a refused post leaves the payload with the poster
  // Pumping afterwards shows that the refused post is never released and the queued ones are not
  // released twice: the count stays at 3.
  kv_pump_events(20);
  EXPECT_EQ(g_released.load(), 3);
}

// A send runs at once, and its result is whatever the base WindowProc returns for this user
// message. PostCommand arrives later through OnCommandMessage. A 5 ms timer with id 2 repeats
// until it is killed.
TEST_F(WindowMessages, SendRunsAtOnceAndTimersAndCommandsArriveById) {
  Recorder w;
  EXPECT_EQ(w.SendMessage(WM_USER + 3, 5, 0), 0);
  // The entry is there as soon as SendMessage returns, with no pumping, so the send ran
  // synchronously.
  ASSERT_EQ(w.got.size(), 1u);
  EXPECT_EQ(w.got[0].second, 5u);

  EXPECT_EQ(w.PostCommand(32778), 1);
  ASSERT_TRUE(kv_wait_until([&] { return !w.commands.empty(); }));
  EXPECT_EQ(w.commands[0], 32778u);

  // SetTimer returns the id it was given.
  EXPECT_EQ(w.SetTimer(2, 5), 2u);
  // Waiting for two ticks shows the timer repeats rather than firing once.
  ASSERT_TRUE(kv_wait_until([&] { return w.timers.size() >= 2; }));
  EXPECT_EQ(w.timers[0], 2u);
  EXPECT_EQ(w.KillTimer(2), 1);
  // A second kill of the same id returns 0 because the timer is already gone.
  EXPECT_EQ(w.KillTimer(2), 0);
  // No tick is delivered during 30 ms of pumping after the kill.
  size_t n = w.timers.size();
  kv_pump_events(30);
  EXPECT_EQ(w.timers.size(), n);
}

// dlg.exec runs a nested loop. The post made 10 ms later must still reach the window inside that
// loop so the handler can accept the dialog. The 3 s reject turns a lost message into Rejected
// instead of a hang.
TEST_F(WindowMessages, ModalLoopStillDeliversPostedMessages) {
  Recorder w;
  QDialog dlg;
  w.on_message = [&](unsigned m, kv_wparam) {
    if (m == WM_USER + 9) dlg.accept();
  };
  kv_hwnd hwnd = w.GetSafeHwnd();
  QTimer::singleShot(
      10, [hwnd] { std::thread([hwnd] { kv_post_message(hwnd, WM_USER + 9, 0, 0); }).join(); });
  QTimer::singleShot(3000, &dlg, [&] { dlg.reject(); });
  EXPECT_EQ(dlg.exec(), QDialog::Accepted);
}

// The handler for WM_USER+10 opens a modal loop before it returns. The already queued WM_USER+11
// must be delivered inside that loop, re-entering WindowProc, to accept the dialog.
TEST_F(WindowMessages, HandlerThatRunsAModalLoopDoesNotStallLaterMessages) {
  Recorder w;
  QDialog dlg;
  w.on_message = [&](unsigned m, kv_wparam) {
    if (m == WM_USER + 10) dlg.exec();  // message 11 must arrive inside
    if (m == WM_USER + 11) dlg.accept();
  };
  QTimer::singleShot(3000, &dlg, [&] { dlg.reject(); });
  w.PostMessage(WM_USER + 10);
  w.PostMessage(WM_USER + 11);
  // got holds 10 and then 11, because each message is logged before on_message runs.
  ASSERT_TRUE(kv_wait_until([&] { return w.got.size() == 2; }));
  EXPECT_EQ(w.got[1].first, unsigned(WM_USER + 11));
}

// The same for a window registered without KvWnd (a plain handler).
TEST_F(WindowMessages, PlainHandlerThatRunsAModalLoopDoesNotStallLaterMessages) {
  // State shared through the void pointer given at creation: the dialog, whether its modal loop is
  // running, and whether message 21 arrived inside it. The last stays -1 until message 21 arrives.
  struct Ctx {
    QDialog dlg;
    bool in_modal = false;
    int arrived_inside = -1;
  } ctx;
  auto handler = [](void* c, kv_hwnd, unsigned m, kv_wparam, kv_lparam) -> kv_lresult {
    auto* x = static_cast<Ctx*>(c);
    if (m == WM_USER + 20) {
      x->in_modal = true;
      x->dlg.exec();
      x->in_modal = false;
    }
    if (m == WM_USER + 21) {
      x->arrived_inside = x->in_modal;
      x->dlg.accept();
    }
    return 0;
  };
  kv_hwnd hwnd = kv_window_create(handler, &ctx);
  QTimer::singleShot(3000, &ctx.dlg, [&] { ctx.dlg.reject(); });
  kv_post_message(hwnd, WM_USER + 20, 0, 0);
  kv_post_message(hwnd, WM_USER + 21, 0, 0);
  // Waits until message 21 has arrived and the modal loop has ended.
  ASSERT_TRUE(kv_wait_until([&] { return ctx.arrived_inside >= 0 && !ctx.in_modal; }));
  EXPECT_EQ(ctx.arrived_inside, 1);
  // The plain window has no owning object, so it is destroyed explicitly.
  kv_window_destroy(hwnd);
}

}  // namespace
