#pragma once
// Notices for the page about the local stores: a record that could not be
// decoded and was set aside under a backup key (storage/kvstore/
// damaged_record.h). They wait here until the page takes them with the bound
// method TakeStoreNotices; each arrival is also announced with the event
// "store:notice" (payload {}) so an open page takes it at once. A page that
// missed the event takes what waits when it next shows its frame.
//
// Thread-safe.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::backend {

inline constexpr std::string_view kStoreNoticeEvent = "store:notice";

struct StoreNotice {
  std::string file;    // "settings.db", "program_proxy.db"
  std::string bucket;  // "settings", "program_proxy"
  std::string key;     // where the record was
  std::string backupKey;
  int64_t setAsideAt = 0;  // Unix seconds
};

class StoreNotices {
 public:
  // Keeps the notice, then calls the listener (outside the lock).
  void add(StoreNotice notice);
  // What waits, oldest first; nothing waits afterwards.
  std::vector<StoreNotice> take();
  // Called after each add, on the adding thread; must not block.
  void setListener(std::function<void()> listener);

  // Nothing beyond this many waits: the oldest go first.
  static constexpr size_t kMaxWaiting = 100;

 private:
  std::mutex mu_;
  std::vector<StoreNotice> waiting_;
  std::function<void()> listener_;
};

// {"results":[{"file","bucket","key","backup_key","set_aside_at"}, ...]}
nlohmann::ordered_json storeNoticesResponse(const std::vector<StoreNotice>& notices);

}  // namespace ostrel::backend
