/*
 * Gives each test a running server on its own port, with helpers that build and send requests to
 * it. SetUp() starts it with default options; a test that needs others calls start() again. The
 * dispatcher, the bus and the quit counter outlive such a restart, so methods added to the
 * dispatcher remain.
 */
#pragma once
// A browser-mode server over a dispatcher with inert services, which still
// gives real answers: ListForwards → {"results":[]}, GetSession → signed
// out, calls to the remote service → "...: offline", bad arguments →
// "invalid request: ...".
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "http_client.h"
#include "shell/serve/browser_server.h"
#include "support/fake_services.h"

namespace ostrel::shell::serve {

inline const std::string kToken = "test-token-0123456789abcdef";

// Polls `done` for up to 5 s.
inline bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline std::string bearer(const std::string& token = kToken) { return "Authorization: Bearer " + token + "\r\n"; }

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }

  void start(BrowserServer::Options o) {
    // The old server is gone before its successor is built on the same dispatcher and bus.
    server.reset();
    o.token = kToken;
    server = std::make_unique<BrowserServer>(dispatcher, bus, o, [this] { ++quits; });
    auto p = server->start();
    ASSERT_TRUE(p) << p.error().message();
    // Both values change with each start, so requests built before a restart no longer fit.
    port = *p;
    host = "127.0.0.1:" + std::to_string(port);
  }

  testing::HttpAnswer exchange(const std::string& raw, bool head = false) {
    testing::HttpClient c(port);
    return c.exchange(raw, head);
  }
  testing::HttpAnswer call(const std::string& method, const std::string& body) {
    return exchange(testing::request("POST", "/api/" + method, host,
                                     bearer() + "Content-Type: application/json\r\n", body));
  }

  backend::Dispatcher dispatcher{std::make_shared<backend::API>(ostrel::testing::withFakeServices())};
  backend::EventBus bus;
  std::atomic<int> quits{0};
  // Declared after the members it works with, so it is destroyed before them.
  std::unique_ptr<BrowserServer> server;
  uint16_t port = 0;
  std::string host;
};

}  // namespace ostrel::shell::serve
