/*
 * Gives each remote test its own simulator process and a background context, with helpers to sign
 * in and to plant a fault on one endpoint.
 */
#pragma once
// A fresh ostrel-sim per test and the clients pointed at it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "common/context.h"
#include "sim/sim_process.h"

namespace ostrel::remotetest {

inline constexpr std::chrono::seconds kTimeout{15};
inline constexpr const char* kEmail = "demo@ostrel.test";
inline constexpr const char* kPassword = "ostrel-demo";

class RemoteTest : public ::testing::Test {
 protected:
  // Both debug variables are cleared before and after each test, so neither the caller's
  // environment nor a test that sets one reaches the next.
  void SetUp() override {
    unsetenv("OSTREL_DEBUG_HTTP");
    unsetenv("OSTREL_DEBUG_IPPOOL");
  }
  void TearDown() override {
    unsetenv("OSTREL_DEBUG_HTTP");
    unsetenv("OSTREL_DEBUG_IPPOOL");
  }
  void fault(const std::string& endpoint, const std::string& json) {
    auto r = simtest::admin(sim, "faults/" + endpoint, json);
    ASSERT_EQ(r.status, 200) << r.body;
  }
  std::string token() { return simtest::signIn(sim); }

  simtest::SimProcess sim;
  Context ctx = Context::background();
};

}  // namespace ostrel::remotetest
