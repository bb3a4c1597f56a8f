/*
 * Queues notices under one mutex until a single take() empties the queue, and turns a taken batch
 * into JSON.
 */
#include "backend/store_notices.h"

#include <utility>

namespace ostrel::backend {

void StoreNotices::add(StoreNotice notice) {
  std::function<void()> listener;
  {
    std::lock_guard lock(mu_);
    if (waiting_.size() >= kMaxWaiting) waiting_.erase(waiting_.begin());
    waiting_.push_back(std::move(notice));
    // Copied so that the call below runs unlocked: the listener may itself call take() or
    // setListener() without deadlocking. A listener replaced in between can still receive this
    // call.
    listener = listener_;
  }
  if (listener) listener();
}

std::vector<StoreNotice> StoreNotices::take() {
  std::lock_guard lock(mu_);
  return std::exchange(waiting_, {});
}

void StoreNotices::setListener(std::function<void()> listener) {
  std::lock_guard lock(mu_);
  listener_ = std::move(listener);
}

nlohmann::ordered_json storeNoticesResponse(const std::vector<StoreNotice>& notices) {
  auto results = nlohmann::ordered_json::array();
  for (const auto& n : notices) {
    nlohmann::ordered_json r;
    r["file"] = n.file;
    r["bucket"] = n.bucket;
    r["key"] = n.key;
    r["backup_key"] = n.backupKey;
    r["set_aside_at"] = n.setAsideAt;
    results.push_back(std::move(r));
  }
  nlohmann::ordered_json out;
  out["results"] = std::move(results);
  return out;
}

}  // namespace ostrel::backend
