/*
 * Runs a set of io_contexts, each on one thread of its own, so handlers of the same context do not
 * overlap. next() hands them out in turn, and the guards keep idle ones running until stop().
 */
#include "infra/forwarding/io_pool.h"

#include <algorithm>

namespace ostrel::infra::forwarding {

IoPool::IoPool(unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < threads; ++i) {
    contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
    guards_.emplace_back(contexts_.back()->get_executor());
  }
  for (auto& io : contexts_) threads_.emplace_back([ctx = io.get()] { ctx->run(); });
}

IoPool::~IoPool() { stop(); }

boost::asio::io_context& IoPool::next() {
  return *contexts_[next_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()];
}

bool IoPool::runningInThisThread() const {
  return std::any_of(contexts_.begin(), contexts_.end(),
                     [](const auto& io) { return io->get_executor().running_in_this_thread(); });
}

void IoPool::stop() {
  guards_.clear();
  // Must come before the join: pending operations could otherwise keep run() from returning.
  for (auto& io : contexts_) io->stop();
  threads_.clear();  // joins
}

}  // namespace ostrel::infra::forwarding
