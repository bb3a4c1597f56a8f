// Extra trusted CAs with Schannel: libcurl reads a PEM bundle itself. Schannel
// then checks the server against that bundle instead of the system roots, so
// a build that names a CA file (the stand-in service's, in tests and the demo)
// trusts only it; the program for users names none and uses the system roots.
#include "infra/ostrelapi/curl_tls.h"

namespace ostrel::infra::ostrelapi {

void trustExtraCA(CURL* curl, const std::string& caFile) {
  if (caFile.empty()) return;
  curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
}

}  // namespace ostrel::infra::ostrelapi
