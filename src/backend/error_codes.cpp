#include "backend/error_codes.h"

#include <array>
#include <string>

#include "common/strings.h"
#include "domain/forwarding/forwarding.h"
#include "domain/programproxy/errors.h"
#include "domain/programproxy/typed_errors.h"

namespace ostrel::backend {

const Error ErrBalanceInsufficient("balance insufficient");

namespace fwd = domain::forwarding;
namespace pp = domain::programproxy;

namespace {

struct SentinelCode {
  const Error* sentinel;
  const char* code;
};

// Forwarding failures shared by the forward and the runtime mapping, in the
// order both test them.
constexpr std::array<SentinelCode, 5> kForwardingCodes{{
    {&fwd::ErrInvalidForwardSource, "ERR_CODE:FORWARD_INVALID_SOURCE"},
    {&fwd::ErrPortOutOfRange, "ERR_CODE:FORWARD_PORT_OUT_OF_RANGE"},
    {&fwd::ErrPortOccupied, "ERR_CODE:FORWARD_PORT_OCCUPIED"},
    {&fwd::ErrPortUnavailable, "ERR_CODE:FORWARD_PORT_UNAVAILABLE"},
    {&fwd::ErrSessionAlreadyBound, "ERR_CODE:FORWARD_SESSION_IN_USE"},
}};

const char* forwardingCode(const Error& err) {
  for (const auto& sc : kForwardingCodes) {
    if (is(err, *sc.sentinel)) return sc.code;
  }
  return nullptr;
}

Error withName(std::string_view code, const std::string& name) {
  std::string n = trim(name);
  if (n.empty()) return Error(std::string(code));
  return Error(std::string(code) + ":" + n);
}

}  // namespace

bool isBalanceInsufficientError(const Error& err) {
  // Tested in this order; the last four are simplified and traditional
  // Chinese for "insufficient balance" and "please recharge first".
  static constexpr std::array<std::string_view, 9> kKeywords{
      "balance insufficient", "insufficient balance", "insufficient credits",
      "not enough balance",   "please recharge",      "余额不足",
      "餘額不足",             "请先充值",             "請先充值",
  };
  const std::string text = lower(trimView(err.message()));
  if (text.empty()) return false;
  for (std::string_view k : kKeywords) {
    if (text.find(k) != std::string::npos) return true;
  }
  return false;
}

Error mapForwardCreateError(const Error& err) {
  if (is(err, ErrBalanceInsufficient)) return Error("ERR_CODE:BALANCE_INSUFFICIENT");
  if (const char* code = forwardingCode(err)) return Error(code);
  if (isBalanceInsufficientError(err)) return Error("ERR_CODE:BALANCE_INSUFFICIENT");
  return Error("ERR_CODE:FORWARD_CREATE_FAILED");
}

Error mapProgramImportError(const Error& err) {
  if (const auto* e = as<pp::ProgramAlreadyImportedError>(err)) {
    return withName("ERR_CODE:PROGRAM_ALREADY_IMPORTED", e->Name);
  }
  if (const auto* e = as<pp::UnsupportedProgramError>(err)) {
    return withName("ERR_CODE:PROGRAM_UNSUPPORTED", e->Name);
  }
  if (is(err, pp::ErrInvalidProgramPath)) return Error("ERR_CODE:PROGRAM_INVALID_PATH");
  if (is(err, pp::ErrOnlyExeSupported)) return Error("ERR_CODE:PROGRAM_ONLY_EXE");
  return Error("ERR_CODE:PROGRAM_IMPORT_FAILED");
}

Error mapProgramRuntimeError(const Error& err, std::string_view action) {
  if (const auto* e = as<pp::ProxyPortLimitError>(err)) {
    // The local IP stays out: the interface shows port and limit only.
    return Error("ERR_CODE:PROGRAM_PROXY_PORT_LIMIT:" + std::to_string(e->LocalPort) + ":" +
                 std::to_string(e->Limit));
  }
  if (is(err, pp::ErrProgramNotFound)) return Error("ERR_CODE:PROGRAM_NOT_FOUND");
  if (is(err, pp::ErrProgramAlreadyRunning)) return Error("ERR_CODE:PROGRAM_ALREADY_RUNNING");
  if (is(err, pp::ErrInvalidProxyServer)) return Error("ERR_CODE:PROGRAM_INVALID_PROXY");
  if (const char* code = forwardingCode(err)) return Error(code);
  const std::string_view a = trimView(action);
  if (a == "stop") return Error("ERR_CODE:PROGRAM_STOP_FAILED");
  if (a == "clear_cache") return Error("ERR_CODE:PROGRAM_CLEAR_CACHE_FAILED");
  return Error("ERR_CODE:PROGRAM_START_FAILED");
}

}  // namespace ostrel::backend
