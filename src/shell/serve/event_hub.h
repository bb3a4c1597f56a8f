#pragma once
// The pages' event streams: each connected page has a bounded queue that the
// emitting threads fill and the server's I/O thread drains. Emitting never
// waits for a page; a page whose queue overflows (it stopped reading) is
// dropped.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::shell::serve {

class EventHub;

class EventClient {
 public:
  // I/O thread only. Set by the stream's writer while it waits, so that a
  // wake-up can end the wait (and the socket, when the client is dropped).
  boost::asio::steady_timer* waiter = nullptr;
  boost::asio::ip::tcp::socket* socket = nullptr;

 private:
  friend class EventHub;
  // Guarded by the hub's mutex.
  std::deque<std::string> queue_;
  size_t queuedBytes_ = 0;
  bool ended_ = false;  // dropped or the server closing
  bool wakePosted_ = false;
};

class EventHub : public std::enable_shared_from_this<EventHub> {
 public:
  // `io` is the single-threaded executor of the streams' writers.
  EventHub(boost::asio::any_io_executor io, size_t maxQueuedBytes);

  // Any thread. Queues the event for every client and wakes their writers.
  void publish(std::string_view name, std::string_view payload);
  // Any thread. Ends every stream; later publishes are dropped. Must run
  // before the I/O executor goes away.
  void close();

  // I/O thread: a new stream, and its removal when its writer ends.
  std::shared_ptr<EventClient> join();
  void leave(const std::shared_ptr<EventClient>& client);

  struct Batch {
    std::string text;  // the queued messages, in order
    bool end = false;  // the stream must end now
  };
  // I/O thread: takes what is queued for the client.
  Batch take(EventClient& client);

  size_t size() const;

 private:
  void wake(const std::shared_ptr<EventClient>& client);  // hub mutex held
  void onWake(const std::weak_ptr<EventClient>& weak);

  boost::asio::any_io_executor io_;
  const size_t maxQueuedBytes_;
  mutable std::mutex mu_;
  bool closed_ = false;
  std::vector<std::shared_ptr<EventClient>> clients_;
};

}  // namespace ostrel::shell::serve
