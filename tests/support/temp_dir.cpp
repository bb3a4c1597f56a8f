#include "support/temp_dir.h"

#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

namespace ostrel::testing {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

fs::path fromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

TempDir::TempDir(const std::string& base, const std::string& prefix) {
  const fs::path parent = base.empty() ? fs::temp_directory_path() : fromUtf8(base);
  std::mt19937_64 rng(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = parent / fromUtf8(prefix + std::to_string(rng() % 1000000000));
    // False (and no error) when the name is taken: another one is tried.
    if (fs::create_directory(candidate)) {
      // Private, as mkdtemp makes it (on Windows the user's temporary folder
      // already is).
      std::error_code ec;
      fs::permissions(candidate, fs::perms::owner_all, ec);
      path_ = utf8(candidate);
      return;
    }
  }
  throw std::runtime_error("no temporary directory could be made under " + utf8(parent));
}

TempDir::~TempDir() { removeTree(fromUtf8(path_)); }

bool removeTree(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (!ec) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace ostrel::testing
