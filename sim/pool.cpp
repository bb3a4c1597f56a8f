/*
 * Builds the pool by drawing entry after entry from one seeded generator, then answers session
 * look-ups through a hash index. Each entry draws a country first and its state, city and ISP from
 * within it, so the places agree. The draws share one stream: adding or moving one changes what a
 * seed produces.
 */
#include "pool.h"

#include <array>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "rng.h"

namespace ostrel::sim {

namespace {

// First octets of ordinary unicast space (no private, loopback, link-local,
// shared, documentation or multicast blocks).
constexpr std::array<int, 24> kFirstOctets = {24, 31, 37, 46, 49, 58, 62, 67, 71, 73, 76, 79,
                                              82, 86, 90, 92, 98, 101, 109, 114, 121, 151, 176, 188};

// Uses its own generator, seeded from the ISP, so entries of one ISP share their first two octets
// whatever the pool's seed.
std::string ispPrefix(const IspDef& isp) {
  Rng r(stableHash(isp.asn, isp.name));
  return fmt::format("{}.{}", kFirstOctets[r.below(kFirstOctets.size())], r.below(256));
}

std::string randomSession(Rng& r) {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(12, 'a');
  for (char& c : s) c = kAlphabet[r.below(kAlphabet.size())];
  return s;
}

// Shifts by up to 0.03 degrees and rounds to four decimals: with unit() at 0.75, 40.0 becomes
// 40.015.
double jitter(Rng& r, double at) { return std::round((at + (r.unit() - 0.5) * 0.06) * 10000.0) / 10000.0; }

}  // namespace

Pool Pool::generate(uint64_t seed, size_t size) {
  Pool p;
  Rng r(seed);
  const auto countries = countryTable();
  std::unordered_set<std::string> ips;
  p.entries_.reserve(size);
  while (p.entries_.size() < size) {
    PoolEntry e;
    e.country = &countries[r.below(countries.size())];
    e.state = &e.country->states[r.below(e.country->states.size())];
    e.city = &e.state->cities[r.below(e.state->cities.size())];
    e.isp = &e.country->isps[r.below(e.country->isps.size())];
    e.ip = fmt::format("{}.{}.{}", ispPrefix(*e.isp), r.below(256), 1 + r.below(254));
    e.session = randomSession(r);
    e.latitude = jitter(r, e.city->latitude);
    e.longitude = jitter(r, e.city->longitude);
    // A repeated address or session drops the whole entry and the loop draws again, so the pool
    // still reaches size.
    if (!ips.insert(e.ip).second || p.bySession_.count(e.session) != 0) continue;
    // The index is stored before push_back, when size() is the position the entry will get.
    p.bySession_.emplace(e.session, p.entries_.size());
    p.entries_.push_back(std::move(e));
  }
  return p;
}

const PoolEntry* Pool::find(std::string_view session) const {
  auto it = bySession_.find(std::string(session));
  return it == bySession_.end() ? nullptr : &entries_[it->second];
}

}  // namespace ostrel::sim
