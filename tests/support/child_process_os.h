#pragma once
// What child_process.cpp needs from the one implementation per system.
#include <cstddef>
#include <cstdint>

namespace ostrel::testing::os {

// Up to `n` bytes from the read end of a child's output pipe; 0 once every
// writer has closed it.
size_t readSome(std::intptr_t pipe, char* buf, size_t n);

}  // namespace ostrel::testing::os
