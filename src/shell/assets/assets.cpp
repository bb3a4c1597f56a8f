#include "shell/assets/assets.h"

#include "shell/assets/routing.h"

namespace ostrel::shell::assets {

namespace detail {
// Defined by the file generated from frontend/dist at build time.
std::span<const Asset> embeddedTable();
}  // namespace detail

std::span<const Asset> all() { return detail::embeddedTable(); }

const Asset* find(std::string_view path) { return findIn(all(), path); }

const Asset* resolve(std::string_view urlPath) { return resolveIn(all(), urlPath); }

}  // namespace ostrel::shell::assets
