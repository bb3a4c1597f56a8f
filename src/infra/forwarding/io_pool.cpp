#include "infra/forwarding/io_pool.h"

#include <algorithm>

namespace ostrel::forwarding {

IoPool::IoPool(unsigned threads) : guard_(io_.get_executor()) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

IoPool::~IoPool() { stop(); }

void IoPool::stop() {
  guard_.reset();
  io_.stop();
  threads_.clear();  // joins
}

}  // namespace ostrel::forwarding
