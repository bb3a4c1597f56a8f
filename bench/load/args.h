#pragma once
// "--name value" command-line options of the load tool; "--name=value" works too.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ostrel::bench {

class Args {
 public:
  // Parses argv[first..]; names in `flags` take no value. Throws
  // std::invalid_argument on a stray word or a missing value.
  Args(int argc, char** argv, int first, const std::set<std::string>& flags = {});

  bool has(const std::string& name) const;
  std::string text(const std::string& name, const std::string& fallback) const;
  std::string required(const std::string& name) const;
  uint64_t number(const std::string& name, uint64_t fallback) const;
  double seconds(const std::string& name, double fallback) const;
  // Comma-separated numbers, e.g. "1000,5000".
  std::vector<uint64_t> numbers(const std::string& name) const;
  // Every value given for a repeatable option.
  std::vector<std::string> all(const std::string& name) const;

 private:
  std::multimap<std::string, std::string> values_;
};

}  // namespace ostrel::bench
