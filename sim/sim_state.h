#pragma once
// The account's mutable state: balance, the sessions it holds (extracted and
// not yet expired) and the gateway's connection counts per session.
// Thread-safe; every method takes the one lock briefly and never does I/O.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ostrel::sim {

struct Balance {
  long long surplus = 0;
  long long used = 0;
  long long allAmount = 0;
};

// One session held by the account.
struct Holding {
  long long id = 0;
  std::string session;
  long long createdAt = 0;  // Unix seconds
  long long expireAt = 0;   // Unix seconds
};

struct ExtractOutcome {
  std::vector<std::string> success;
  std::vector<std::string> failed;
  bool insufficient = false;  // nothing was taken: the balance does not cover the successes
};

class SimState {
 public:
  SimState(Balance initial, long long holdSeconds);

  Balance balance() const;
  void setBalance(Balance b);

  // Takes every session that `acceptable` allows and the account does not hold
  // yet (the first of duplicates only); one balance unit each. When the
  // balance does not cover them all, nothing changes and `insufficient` is set.
  ExtractOutcome extract(const std::vector<std::string>& sessions,
                         const std::function<bool(const std::string&)>& acceptable, long long now);
  // Holds `session` without touching the balance (presets and the admin endpoint).
  void hold(const std::string& session, long long now);
  bool holds(const std::string& session, long long now) const;
  // Unexpired holdings, newest first.
  std::vector<Holding> holdings(long long now) const;

  void countConnection(const std::string& session);
  std::map<std::string, uint64_t> connectionCounts() const;

  // Back to the starting balance, no holdings, no counts.
  void reset();

 private:
  bool holdsLocked(const std::string& session, long long now) const;
  void holdLocked(const std::string& session, long long now);

  const Balance initial_;
  const long long holdSeconds_;
  mutable std::mutex mu_;
  Balance balance_;
  long long nextId_ = 1;
  std::unordered_map<std::string, Holding> held_;
  std::unordered_map<std::string, uint64_t> connections_;
};

}  // namespace ostrel::sim
