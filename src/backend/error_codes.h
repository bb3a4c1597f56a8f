#pragma once
// Code texts ("ERR_CODE:...") that forward and program failures become before
// they reach the user interface, which translates them.
//
// A coded failure is a CodedError: its text is the code text the page gets,
// and the failure it stands for stays attached as its cause, so `is()` and
// `as<T>()` still find the reason and the dispatcher can log it.
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "domain/balance/balance.h"

namespace ostrel::backend {

using domain::balance::ErrBalanceInsufficient;

class CodedError final : public ErrorNode {
 public:
  // Text "ERR_CODE:<code>" with ":<detail>" for each detail.
  CodedError(std::string code, std::vector<std::string> details, std::shared_ptr<const ErrorNode> cause);

  const std::string Code;  // e.g. "FORWARD_PORT_UNAVAILABLE"
  const std::vector<std::string> Details;
};

// A coded failure standing for `cause`.
Error codedError(std::string code, const Error& cause, std::vector<std::string> details = {});
// A coded failure of the facade's own, with no cause below it.
Error codedError(std::string code, std::vector<std::string> details = {});

// Failures of the balance check and of forward creation.
Error mapForwardCreateError(const Error& err);

// Failures of program import.
Error mapProgramImportError(const Error& err);

// Failures of starting, stopping and clearing the cache of a program; `action`
// ("start", "stop", "clear_cache") picks the fallback code.
Error mapProgramRuntimeError(const Error& err, std::string_view action);

}  // namespace ostrel::backend
