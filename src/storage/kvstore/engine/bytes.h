#pragma once
// Little-endian loads and stores of integers and plain structs at any
// alignment. Page data is read through these instead of casting pointers:
// inline bucket images and element arrays sit at arbitrary offsets inside
// values.
#include <bit>
#include <cstdint>
#include <cstring>

namespace ostrel::storage::kvstore::engine {

static_assert(std::endian::native == std::endian::little,
              "the file format is little-endian and is read without byte swaps");

template <typename T>
T load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace ostrel::storage::kvstore::engine
