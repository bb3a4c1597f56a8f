#pragma once
// The generated pool of residential exit IPs: deterministic for a seed, never
// changed after start, so it is read from any thread without a lock.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "geo_table.h"

namespace ostrel::sim {

struct PoolEntry {
  std::string session;  // opaque
  std::string ip;
  const CountryDef* country = nullptr;
  const StateDef* state = nullptr;
  const CityDef* city = nullptr;
  const IspDef* isp = nullptr;
  double latitude = 0;
  double longitude = 0;
};

class Pool {
 public:
  static Pool generate(uint64_t seed, size_t size);

  const std::vector<PoolEntry>& entries() const { return entries_; }
  const PoolEntry* find(std::string_view session) const;

 private:
  std::vector<PoolEntry> entries_;
  std::unordered_map<std::string, size_t> bySession_;
};

}  // namespace ostrel::sim
