#pragma once
// Code texts ("ERR_CODE:...") that forward and program failures become before
// they reach the user interface, which translates them.
//
// Each mapping returns a new error that carries nothing of the one it was
// given: callers that need the original message must log it first.
#include <string_view>

#include "common/error.h"

namespace ostrel::backend {

// "balance insufficient"; raised when the balance does not cover a forward.
extern const Error ErrBalanceInsufficient;

// True when the message of `err` (causes included) names an exhausted balance
// in the service's own wording, English or Chinese.
bool isBalanceInsufficientError(const Error& err);

// Failures of the balance check and of forward creation.
Error mapForwardCreateError(const Error& err);

// Failures of program import.
Error mapProgramImportError(const Error& err);

// Failures of starting, stopping and clearing the cache of a program; `action`
// ("start", "stop", "clear_cache") picks the fallback code.
Error mapProgramRuntimeError(const Error& err, std::string_view action);

}  // namespace ostrel::backend
