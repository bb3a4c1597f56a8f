#pragma once

#include <curl/curl.h>

#include <string>

namespace ostrel::infra::ostrelapi {

// libcurl's process-wide set-up, done once before the first transfer.
void curlGlobalInit();

// Makes `curl` trust the certificates in the PEM file `caFile` on top of the
// system roots (the stand-in service's CA in tests and the demo). Nothing is
// set for an empty name; `caFile` must outlive the transfer.
void trustExtraCA(CURL* curl, const std::string& caFile);

}  // namespace ostrel::infra::ostrelapi
