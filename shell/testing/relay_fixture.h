// Fixture of the market window tests fed by a relay: a started application
// whose live quote source is a fake relay on this machine's sockets
// (quotes/tests/fake_relay.h), answering as the test's respond function
// says, optionally with the router's request thread running.
#pragma once

#include "quotes/tests/fake_relay.h"
#include "shell/testing/shell_fixture.h"

#include <cstdint>

class RelayWindowsTest : public ShellTest {
 protected:
  explicit RelayWindowsTest(const char* relay_name) : relay_(relay_name) {}

  // The scale of the program's waits while the relay runs
  // (kv_set_time_scale), set by start_with_relay.
  static constexpr double kRelayTimeScale = 0.05;

  // Writes the quote sources, the live one at these capabilities behind the
  // relay, starts the application and the relay (set relay_.respond first);
  // with router_thread the router's request thread runs too and has asked
  // for a refresh.
  void start_with_relay(uint32_t capabilities, bool router_thread);
  // Closes the windows, then stops the request thread, the input thread,
  // the relay connection, the relay and the chart threads.
  void TearDown() override;

  CKvChartApp* app_ = nullptr;
  FakeRelay relay_;

 private:
  bool router_thread_ = false;
};
