/*
 * Keeps the balance, the held sessions and the connection counts behind one mutex. Public methods
 * take the lock and then call the helpers ending in Locked, which expect it to be held, as the
 * mutex is not recursive. Expiry has no timer: the caller's `now` is compared with the stored
 * time, and an expired entry stays in the map until it is replaced or reset.
 */
#include "sim_state.h"

#include <algorithm>
#include <unordered_set>

namespace ostrel::sim {

SimState::SimState(Balance initial, long long holdSeconds)
    : initial_(initial), holdSeconds_(holdSeconds), balance_(initial) {}

Balance SimState::balance() const {
  std::lock_guard lock(mu_);
  return balance_;
}

void SimState::setBalance(Balance b) {
  std::lock_guard lock(mu_);
  balance_ = b;
}

bool SimState::holdsLocked(const std::string& session, long long now) const {
  auto it = held_.find(session);
  // The end is exclusive: a session held at 100 for 60 seconds is held at 159 and free at 160.
  return it != held_.end() && now < it->second.expireAt;
}

void SimState::holdLocked(const std::string& session, long long now) {
  // Holding a session again replaces its entry, with a new id and a fresh expiry.
  held_[session] = Holding{nextId_++, session, now, now + holdSeconds_};
}

ExtractOutcome SimState::extract(const std::vector<std::string>& sessions,
                                 const std::function<bool(const std::string&)>& acceptable, long long now) {
  ExtractOutcome out;
  // `acceptable` is called under this lock, so it must not call back into SimState.
  std::lock_guard lock(mu_);
  std::unordered_set<std::string> seen;
  for (const auto& s : sessions) {
    const bool fresh = seen.insert(s).second;
    if (fresh && acceptable(s) && !holdsLocked(s, now)) {
      out.success.push_back(s);
    } else {
      out.failed.push_back(s);
    }
  }
  const auto need = static_cast<long long>(out.success.size());
  // Checked before anything is charged: three successes against a surplus of 2 leave balance and
  // holdings as they were, though `success` still lists the three.
  if (need > balance_.surplus) {
    out.insufficient = true;
    return out;
  }
  balance_.surplus -= need;
  balance_.used += need;
  for (const auto& s : out.success) holdLocked(s, now);
  return out;
}

void SimState::hold(const std::string& session, long long now) {
  std::lock_guard lock(mu_);
  holdLocked(session, now);
}

bool SimState::holds(const std::string& session, long long now) const {
  std::lock_guard lock(mu_);
  return holdsLocked(session, now);
}

std::vector<Holding> SimState::holdings(long long now) const {
  std::vector<Holding> out;
  {
    std::lock_guard lock(mu_);
    for (const auto& [s, h] : held_) {
      if (now < h.expireAt) out.push_back(h);
    }
  }
  // Ids grow with each hold, so descending ids mean newest first. Sorting works on the copies,
  // outside the lock.
  std::sort(out.begin(), out.end(), [](const Holding& a, const Holding& b) { return a.id > b.id; });
  return out;
}

void SimState::countConnection(const std::string& session) {
  std::lock_guard lock(mu_);
  ++connections_[session];
}

std::map<std::string, uint64_t> SimState::connectionCounts() const {
  std::lock_guard lock(mu_);
  return {connections_.begin(), connections_.end()};
}

void SimState::reset() {
  std::lock_guard lock(mu_);
  balance_ = initial_;
  held_.clear();
  connections_.clear();
  nextId_ = 1;
}

}  // namespace ostrel::sim
