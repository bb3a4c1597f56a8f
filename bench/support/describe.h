#pragma once
// A short reason for a failed sample: Boost's system errors carry their source
// location in what(), which says nothing about the peer.
#include <boost/system/system_error.hpp>

#include <exception>
#include <string>

namespace ostrel::bench {

inline std::string describe(const std::exception& e) {
  if (auto* se = dynamic_cast<const boost::system::system_error*>(&e)) return se->code().message();
  return e.what();
}

}  // namespace ostrel::bench
