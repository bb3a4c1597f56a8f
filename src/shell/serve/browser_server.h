#pragma once
// The user interface and its bound methods over HTTP/1.1 on 127.0.0.1:
//   GET/HEAD of any path          the embedded files (history routing)
//   POST /api/<Method>            Dispatcher::Call; 200 JSON, or the failure
//                                 text with 400/404/500
//   POST /api/runtime/quit        200 "null", then the quit callback
//   POST /api/session             {"code":C} → {"token":T} for a launch code,
//                                 once; 401 for a used, expired or unknown one
//   GET  /api/events              the event bus as Server-Sent Events
// Every other /api request carries "Authorization: Bearer TOKEN" (the event stream
// may carry "?token=TOKEN" instead); every request a loopback Host of this
// port and, when it has one, this server's own Origin.
//
// One I/O thread serves the sockets and the event streams; method calls run
// on a bounded pool of threads, so a call that blocks for long delays neither
// other calls nor files, and a flood of calls neither the files nor events.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "backend/dispatcher.h"
#include "backend/event_bus.h"
#include "common/result.h"
#include "shell/serve/launch_codes.h"

namespace ostrel::shell::serve {

class BrowserServer {
 public:
  struct Options {
    uint16_t port = 0;  // 0: any free port
    std::string token;  // at least 16 characters
    std::chrono::milliseconds pingInterval{15000};
    size_t maxQueuedEventBytes = 1 << 20;  // per page, before it is dropped
    // Method calls mostly wait on the network (up to 45 s for a forward), so
    // a 2-core desktop still runs this many at once; `waitingCalls` more wait
    // for a thread, and calls beyond those are answered 503 "server busy".
    size_t callThreads = 16;
    size_t waitingCalls = 64;
    // A connection that has not yet shown the token must deliver each request
    // head within `headTimeout`, and no more than `maxConnectionsWithoutToken`
    // such connections are kept: those beyond are closed as soon as accepted.
    std::chrono::milliseconds headTimeout{10000};
    size_t maxConnectionsWithoutToken = 256;
    // The codes /api/session accepts; without them it is refused like any
    // call without the token.
    std::shared_ptr<LaunchCodes> launchCodes;
  };

  // `dispatcher` and `bus` must outlive the server. `onQuit` runs on the I/O
  // thread once the answer to a quit request has been sent; it must only
  // hand over (it must not call stop()).
  BrowserServer(backend::Dispatcher& dispatcher, backend::EventBus& bus, Options opts,
                std::function<void()> onQuit);
  ~BrowserServer();  // stop()
  BrowserServer(const BrowserServer&) = delete;
  BrowserServer& operator=(const BrowserServer&) = delete;

  // Binds 127.0.0.1, stores a fresh cancellable context in the dispatcher as
  // the start-up context and starts serving. Returns the bound port.
  Result<uint16_t> start();

  // Stops accepting, cancels the start-up context, ends the event streams and
  // closes every connection, drops the method calls still waiting for a
  // thread, then waits for those running (they see the cancelled context)
  // before the I/O thread ends. Idempotent.
  // Not from the I/O thread or from inside a method call.
  void stop();

  uint16_t port() const;
  // Pages connected to the event stream.
  size_t eventClients() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ostrel::shell::serve
