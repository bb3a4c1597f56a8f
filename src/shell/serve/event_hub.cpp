#include "shell/serve/event_hub.h"

#include <boost/asio/post.hpp>

#include <algorithm>

#include "shell/serve/request_checks.h"

namespace ostrel::shell::serve {

EventHub::EventHub(boost::asio::any_io_executor io, size_t maxQueuedBytes)
    : io_(std::move(io)), maxQueuedBytes_(maxQueuedBytes) {}

void EventHub::publish(std::string_view name, std::string_view payload) {
  const std::string message = eventMessage(name, payload);
  std::lock_guard lock(mu_);
  if (closed_) return;
  for (auto& c : clients_) {
    if (c->ended_) continue;
    if (c->queuedBytes_ + message.size() > maxQueuedBytes_) {
      // Keeping more would let one stalled page hold any amount of memory.
      c->ended_ = true;
      c->queue_.clear();
      c->queuedBytes_ = 0;
    } else {
      c->queue_.push_back(message);
      c->queuedBytes_ += message.size();
    }
    wake(c);
  }
}

void EventHub::close() {
  std::lock_guard lock(mu_);
  if (closed_) return;
  for (auto& c : clients_) {
    c->ended_ = true;
    wake(c);
  }
  closed_ = true;
}

void EventHub::wake(const std::shared_ptr<EventClient>& client) {
  if (client->wakePosted_) return;
  client->wakePosted_ = true;
  // The posted call holds the client weakly: the last owner is always on the
  // I/O thread, so a client is never destroyed on an emitting thread.
  boost::asio::post(io_, [self = shared_from_this(), weak = std::weak_ptr(client)] { self->onWake(weak); });
}

void EventHub::onWake(const std::weak_ptr<EventClient>& weak) {
  auto client = weak.lock();
  if (!client) return;
  bool ended = false;
  {
    std::lock_guard lock(mu_);
    client->wakePosted_ = false;
    ended = client->ended_;
  }
  if (client->waiter != nullptr) client->waiter->cancel();
  if (ended && client->socket != nullptr) {
    // A writer stuck on a page that stopped reading ends here. The shutdown
    // comes first: a cancel alone misses a write that is between two of its
    // steps (none pending at that moment), whose next step would then wait on
    // the full socket until the write timeout.
    boost::system::error_code ec;
    client->socket->shutdown(boost::asio::socket_base::shutdown_both, ec);
    client->socket->cancel(ec);
  }
}

std::shared_ptr<EventClient> EventHub::join() {
  auto client = std::make_shared<EventClient>();
  std::lock_guard lock(mu_);
  client->ended_ = closed_;
  clients_.push_back(client);
  return client;
}

void EventHub::leave(const std::shared_ptr<EventClient>& client) {
  std::lock_guard lock(mu_);
  std::erase(clients_, client);
}

EventHub::Batch EventHub::take(EventClient& client) {
  Batch b;
  std::lock_guard lock(mu_);
  for (auto& m : client.queue_) b.text += m;
  client.queue_.clear();
  client.queuedBytes_ = 0;
  b.end = client.ended_;
  return b;
}

size_t EventHub::size() const {
  std::lock_guard lock(mu_);
  return clients_.size();
}

}  // namespace ostrel::shell::serve
