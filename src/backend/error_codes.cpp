/*
 * Each mapper tests a failure from the most specific reason to the most general and returns on the
 * first match, so the order of the tests decides the code when a cause chain holds several
 * reasons. Typed errors come first where they exist, because only they carry values for the
 * details; sentinels follow, and a fallback code ends each mapper, so a mapped failure always
 * comes out coded. The original error stays attached as the cause in every case.
 */
#include "backend/error_codes.h"

#include <array>
#include <string>

#include "common/strings.h"
#include "domain/forwarding/forwarding.h"
#include "domain/programproxy/errors.h"
#include "domain/programproxy/typed_errors.h"

namespace ostrel::backend {

namespace fwd = domain::forwarding;
namespace pp = domain::programproxy;

namespace {

// Pairs a sentinel with its code; it points at the sentinel rather than copying it, which lets the
// table be constexpr.
struct SentinelCode {
  const Error* sentinel;
  const char* code;
};

// Forwarding failures shared by the forward and the runtime mapping, in the
// order both test them.
constexpr std::array<SentinelCode, 5> kForwardingCodes{{
    {&fwd::ErrInvalidForwardSource, "FORWARD_INVALID_SOURCE"},
    {&fwd::ErrPortOutOfRange, "FORWARD_PORT_OUT_OF_RANGE"},
    {&fwd::ErrPortOccupied, "FORWARD_PORT_OCCUPIED"},
    {&fwd::ErrPortUnavailable, "FORWARD_PORT_UNAVAILABLE"},
    {&fwd::ErrSessionAlreadyBound, "FORWARD_SESSION_IN_USE"},
}};

// Gives the code of the first table row found in the chain of `err`, or null when no row fits, so
// that the callers can go on to their own tests and fallback.
const char* forwardingCode(const Error& err) {
  for (const auto& sc : kForwardingCodes) {
    if (is(err, *sc.sentinel)) return sc.code;
  }
  return nullptr;
}

// The name as the code's one detail; a blank name gives none.
std::vector<std::string> nameDetail(const std::string& name) {
  // Trimming comes before the test for empty, so a name of spaces alone yields no detail rather
  // than a trailing ":" in the code text.
  std::string n = trim(name);
  if (n.empty()) return {};
  return {std::move(n)};
}

// The details keep their order: PROGRAM_PROXY_PORT_LIMIT with 8080 and 5 becomes
// "ERR_CODE:PROGRAM_PROXY_PORT_LIMIT:8080:5". Without details the text ends at the code.
std::string codeText(const std::string& code, const std::vector<std::string>& details) {
  std::string text = "ERR_CODE:" + code;
  for (const auto& d : details) text += ":" + d;
  return text;
}

}  // namespace

// The base is initialised before the members, so `codeText` reads `code` and `details` while they
// still hold their values; only then are they moved into the fields.
CodedError::CodedError(std::string code, std::vector<std::string> details, std::shared_ptr<const ErrorNode> cause)
    : ErrorNode(codeText(code, details), std::move(cause)), Code(std::move(code)), Details(std::move(details)) {}

Error codedError(std::string code, const Error& cause, std::vector<std::string> details) {
  return Error(std::make_shared<CodedError>(std::move(code), std::move(details), cause.shared()));
}

Error codedError(std::string code, std::vector<std::string> details) {
  return Error(std::make_shared<CodedError>(std::move(code), std::move(details), nullptr));
}

// Any failure that is neither a lack of balance nor a known forwarding reason ends as
// FORWARD_CREATE_FAILED.
Error mapForwardCreateError(const Error& err) {
  if (is(err, ErrBalanceInsufficient)) return codedError("BALANCE_INSUFFICIENT", err);
  if (const char* code = forwardingCode(err)) return codedError(code, err);
  return codedError("FORWARD_CREATE_FAILED", err);
}

// The two typed errors add the program's name as a detail when it is not blank; the codes below
// them go out without details.
Error mapProgramImportError(const Error& err) {
  if (const auto* e = as<pp::ProgramAlreadyImportedError>(err)) {
    return codedError("PROGRAM_ALREADY_IMPORTED", err, nameDetail(e->Name));
  }
  if (const auto* e = as<pp::UnsupportedProgramError>(err)) {
    return codedError("PROGRAM_UNSUPPORTED", err, nameDetail(e->Name));
  }
  if (is(err, pp::ErrInvalidProgramPath)) return codedError("PROGRAM_INVALID_PATH", err);
  if (is(err, pp::ErrOnlyExeSupported)) return codedError("PROGRAM_ONLY_EXE", err);
  return codedError("PROGRAM_IMPORT_FAILED", err);
}

// The action matters only when no known reason is found: a missing program gives PROGRAM_NOT_FOUND
// whether it was being started or stopped.
Error mapProgramRuntimeError(const Error& err, std::string_view action) {
  if (const auto* e = as<pp::ProxyPortLimitError>(err)) {
    // The local IP stays out: the interface shows port and limit only.
    return codedError("PROGRAM_PROXY_PORT_LIMIT", err, {std::to_string(e->LocalPort), std::to_string(e->Limit)});
  }
  if (is(err, pp::ErrProgramNotFound)) return codedError("PROGRAM_NOT_FOUND", err);
  if (is(err, pp::ErrProgramAlreadyRunning)) return codedError("PROGRAM_ALREADY_RUNNING", err);
  if (is(err, pp::ErrInvalidProxyServer)) return codedError("PROGRAM_INVALID_PROXY", err);
  if (const char* code = forwardingCode(err)) return codedError(code, err);
  // Spaces around the action are ignored, and whatever is not "stop" or "clear_cache", an empty
  // action included, counts as a start.
  const std::string_view a = trimView(action);
  if (a == "stop") return codedError("PROGRAM_STOP_FAILED", err);
  if (a == "clear_cache") return codedError("PROGRAM_CLEAR_CACHE_FAILED", err);
  return codedError("PROGRAM_START_FAILED", err);
}

}  // namespace ostrel::backend
