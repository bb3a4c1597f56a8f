#pragma once
// Request tracing to standard output, switched on by OSTREL_DEBUG_HTTP (read
// on every call, so it can be flipped while the program runs).
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/secrets.h"

namespace ostrel::infra::ostrelapi {

// True for "1", "on", "yes" or "true", after trimming, in any case.
bool httpDebugEnabled();

void logRequest(std::string_view api, std::string_view method, std::string_view url);
// The body is trimmed, its `token` and `passwd` string members masked at any
// depth, then cut to 400 bytes plus "...".
void logResponse(std::string_view api, long status, std::string_view body);
void logError(std::string_view api, std::string_view stage, const Error* err);
inline void logError(std::string_view api, std::string_view stage, const Error& err) { logError(api, stage, &err); }

// The pool query's raw dump, when OSTREL_DEBUG_IPPOOL is exactly "1".
void logPoolDump(long status, std::string_view body);

// The first 400 bytes plus "..." when longer.
std::string excerpt(std::string_view body);

}  // namespace ostrel::infra::ostrelapi
