#include "support/temp_dir.h"

#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/path_text.h"

namespace ostrel::testing {

namespace fs = std::filesystem;

using platform::pathFromUtf8;
using platform::utf8Of;

TempDir::TempDir(const std::string& base, const std::string& prefix) {
  const fs::path parent = base.empty() ? fs::temp_directory_path() : pathFromUtf8(base);
  std::mt19937_64 rng(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = parent / pathFromUtf8(prefix + std::to_string(rng() % 1000000000));
    // False (and no error) when the name is taken: another one is tried.
    if (fs::create_directory(candidate)) {
      // Private, as mkdtemp makes it (on Windows the user's temporary folder
      // already is).
      std::error_code ec;
      fs::permissions(candidate, fs::perms::owner_all, ec);
      path_ = utf8Of(candidate);
      return;
    }
  }
  throw std::runtime_error("no temporary directory could be made under " + utf8Of(parent));
}

TempDir::~TempDir() { removeTree(pathFromUtf8(path_)); }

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
