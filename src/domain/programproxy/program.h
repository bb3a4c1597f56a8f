#pragma once
// An imported browser.
#include <cstdint>
#include <string>

namespace ostrel::domain::programproxy {

struct Program {
  std::string ID;
  std::string Name;        // "chrome", "edge" or "firefox"
  std::string ExePath;     // the path as imported
  std::string IconBase64;  // base64 of a PNG
  int64_t AddedAt = 0;     // Unix seconds
};

}  // namespace ostrel::domain::programproxy
