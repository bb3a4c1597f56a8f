#pragma once
// The bound methods as one transport-independent entry point: a method name
// and the JSON text of its argument in, the JSON text of its result or the
// failure text out. The window bridge and the browser mode both call it.
//
// Thread-safe: calls run concurrently; each takes the request context at the
// moment it starts.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/api.h"
#include "common/context.h"
#include "common/result.h"

namespace ostrel::backend {

// A bound method added by a part of the program outside the facade (the
// self-update): the request context and the argument text in, JSON out.
using MethodHandler = std::function<Result<nlohmann::ordered_json>(const Context&, std::string_view argument)>;

class Dispatcher {
 public:
  explicit Dispatcher(std::shared_ptr<API> api);

  // The shell's dialog for ImportProgramByDialog (API::setFileDialog).
  void setFileDialog(std::shared_ptr<FileDialog> dialog);
  // Replaces nothing: a name already bound is refused with false.
  bool addMethod(std::string name, MethodHandler handler);

  // Stored by the shell's start-up hook; until then calls get a background
  // context.
  void setStartupContext(Context ctx);
  Context requestContext() const;

  // The result as JSON text ("null" for methods without a result), or the
  // failure exactly as the facade gave it: its text is what the page gets,
  // its cause chain what went wrong. Each failure is logged once, with the
  // method name and the cause, secrets masked. The argument of a method that
  // takes no request is ignored.
  Result<std::string> Call(std::string_view method, std::string_view argument) const;

  bool HasMethod(std::string_view method) const;
  std::vector<std::string> Methods() const;

 private:
  Result<nlohmann::ordered_json> run(std::string_view method, std::string_view argument) const;

  std::shared_ptr<API> api_;
  mutable std::mutex ctxMu_;
  std::optional<Context> startup_;
  mutable std::shared_mutex extraMu_;
  std::map<std::string, MethodHandler, std::less<>> extra_;
};

}  // namespace ostrel::backend
