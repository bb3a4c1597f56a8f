// Argument decoding of the bound methods: any text must give a record or an
// error, never a crash, a hang or an exception.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backend/requests/requests.h"

using namespace ostrel::backend;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto body = parseRequestBody(text);
  if (!body) return 0;
  (void)decodeLoginRequest(*body);
  (void)decodeQueryIPPoolRequest(*body);
  (void)decodeQueryIPPoolOptionsRequest(*body);
  (void)decodeQueryMyIPsRequest(*body);
  (void)decodeQueryMyIPCountriesRequest(*body);
  (void)decodeSaveSettingsRequest(*body);
  (void)decodeSaveNetworkSettingsRequest(*body);
  (void)decodeCreateForwardRequest(*body);
  (void)decodeBatchCreateForwardsRequest(*body);
  (void)decodeReleaseForwardRequest(*body);
  (void)decodeImportProgramRequest(*body);
  (void)decodeDeleteProgramRequest(*body);
  (void)decodeClearProgramCacheRequest(*body);
  (void)decodeStartProgramRequest(*body);
  (void)decodeStopProgramRequest(*body);
  (void)decodeStopProgramRunRequest(*body);
  return 0;
}
