// Fixture of the market window tests fed by a relay.
#include "shell/testing/relay_fixture.h"

#include "platform/clock.h"
#include "platform/locks.h"
#include "platform/messages.h"
#include "settings/settings.h"
#include "data/chartthreads.h"
#include "quotes/qrclient.h"
#include "quotes/router.h"
#include "quotes/spigot.h"
#include "qtplatform/docview.h"
#include "qtplatform/frames.h"
#include "qtplatform/test_harness.h"
#include "winbase/windowdoc.h"
#include "shell/app.h"

#include <cstdio>

void RelayWindowsTest::start_with_relay(uint32_t capabilities, bool router_thread) {
  // The relay's transactions wait for the fake relay's thread: at the other
  // tests' scale a 30-second transaction would be given up after 30 ms,
  // which a loaded machine exceeds now and then (an empty scan, a stream
  // never numbered).  Here it is 1.5 s; the program's polling steps stay a
  // few milliseconds.
  kv_set_time_scale(kRelayTimeScale);
  write_quote_config(0);
  char live[200];
  snprintf(live, sizeof live,
           "router_capabilities 0x%x\nrouter_name %s\nexchange_times 9:30 16:00\n", capabilities,
           relay_.name.c_str());
  write_data("CONFIG/live.cfg", live);
  app_ = start();
  g_qr_hostname[0] = 0;
  ASSERT_TRUE(relay_.start());
  if (!router_thread) return;
  // The request thread's start waits at full time: a loaded machine may
  // take longer than the fixture's scaled waits to run it up to its queue.
  const double scale = kv_time_scale();
  kv_set_time_scale(1);
  const int started = start_router_request_thread();
  kv_set_time_scale(scale);
  ASSERT_EQ(started, 1);
  router_thread_ = true;
  ASSERT_TRUE(kv_post_thread_message(g_router_thread_id, WM_REQUEST_REFRESH, 1, 0));
}

void RelayWindowsTest::TearDown() {
  for (CKvWindowDoc* d : kv_window_docs(0))
    if (d->GetFirstView() && d->GetFirstView()->GetParentFrame())
      d->GetFirstView()->GetParentFrame()->close();
  kv_pump_events(10);
  if (router_thread_) {
    const double scale = kv_time_scale();
    kv_set_time_scale(1);
    stop_router_request_thread();
    kv_set_time_scale(scale);
    router_thread_ = false;
  }
  stop_spigot_input_thread();
  {
    kv_lock guard(g_router_lock);
    qr_close();
  }
  relay_.stop();
  stop_chart_threads();
  ShellTest::TearDown();
}
