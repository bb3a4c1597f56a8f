/*
 * Parses the command line once, in the constructor, into a multimap of strings keyed by the name
 * without its dashes. The accessors convert a value only when a mode asks for it, so a badly
 * written number is reported at that point, as std::invalid_argument naming the option.
 */
#include "load/args.h"

#include <stdexcept>
#include <string_view>

#include "common/strings.h"

namespace ostrel::bench {

Args::Args(int argc, char** argv, int first, const std::set<std::string>& flags) {
  for (int i = first; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.substr(0, 2) != "--") throw std::invalid_argument("unexpected argument " + std::string(arg));
    arg.remove_prefix(2);
    // Only the first '=' splits, so a value may contain more of them: "--proxy-user=a=b" stores
    // "a=b" under "proxy-user".
    if (auto eq = arg.find('='); eq != std::string_view::npos) {
      values_.emplace(std::string(arg.substr(0, eq)), std::string(arg.substr(eq + 1)));
    } else if (flags.contains(std::string(arg))) {
      // has() looks at the key alone; the "1" just fills the value.
      values_.emplace(std::string(arg), "1");
    } else if (i + 1 < argc) {
      values_.emplace(std::string(arg), argv[++i]);
    } else {
      throw std::invalid_argument("missing value for --" + std::string(arg));
    }
  }
}

bool Args::has(const std::string& name) const { return values_.contains(name); }

std::string Args::text(const std::string& name, const std::string& fallback) const {
  auto it = values_.find(name);
  return it == values_.end() ? fallback : it->second;
}

std::string Args::required(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) throw std::invalid_argument("--" + name + " is required");
  return it->second;
}

uint64_t Args::number(const std::string& name, uint64_t fallback) const {
  auto it = values_.find(name);
  if (it == values_.end()) return fallback;
  auto n = parseInt(it->second);
  // Negatives are refused before the cast, which would wrap them into huge counts.
  if (!n || *n < 0) throw std::invalid_argument("--" + name + " needs a number");
  return static_cast<uint64_t>(*n);
}

double Args::seconds(const std::string& name, double fallback) const {
  auto it = values_.find(name);
  if (it == values_.end()) return fallback;
  size_t used = 0;
  double v = -1;
  try {
    v = std::stod(it->second, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // stod stops at the first character it can't use: "5s" gives v = 5 but used = 1 of 2, and is
  // refused. When stod throws, v is still -1, which refuses an empty value too, where used and
  // size are both 0.
  if (used != it->second.size() || v < 0) throw std::invalid_argument("--" + name + " needs a number of seconds");
  return v;
}

std::vector<uint64_t> Args::numbers(const std::string& name) const {
  std::vector<uint64_t> out;
  std::string_view rest = required(name);
  while (!rest.empty()) {
    auto comma = rest.find(',');
    auto n = parseInt(rest.substr(0, comma));
    if (!n || *n <= 0) throw std::invalid_argument("--" + name + " needs positive numbers separated by commas");
    out.push_back(static_cast<uint64_t>(*n));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return out;
}

std::vector<std::string> Args::all(const std::string& name) const {
  std::vector<std::string> out;
  // A multimap keeps equal keys in insertion order, so the values come out as given on the command
  // line.
  auto [lo, hi] = values_.equal_range(name);
  for (auto it = lo; it != hi; ++it) out.push_back(it->second);
  return out;
}

}  // namespace ostrel::bench
