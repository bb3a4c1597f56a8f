#pragma once
// Where imported programs are kept between runs.
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/result.h"
#include "domain/programproxy/program.h"

namespace ostrel::domain::programproxy {

// Thread-safe. The context is accepted for uniformity; store operations are
// neither cancelled nor time-limited by it.
class Store {
 public:
  virtual ~Store() = default;
  // Inserts or replaces the record under its ID.
  virtual Status Save(const Context& ctx, const Program& program) = 0;
  // Every record in byte order of the IDs; all or nothing.
  virtual Result<std::vector<Program>> List(const Context& ctx) = 0;
  // ErrProgramNotFound, unwrapped, when no record has this ID.
  virtual Status Delete(const Context& ctx, std::string_view id) = 0;
};

}  // namespace ostrel::domain::programproxy
