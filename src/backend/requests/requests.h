#pragma once
// Request records of the bound interface and their decoding from the JSON
// text the user interface sends. Decoding never throws: a body that is not a
// JSON object, a member of the wrong type, a number out of range or nesting
// beyond kMaxRequestDepth fails with a text naming the member (never its
// value, which may be a password). Absent and null members keep their zero
// values; unknown members are ignored.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace ostrel::backend::inline requests {

inline constexpr int kMaxRequestDepth = 64;

// A bound method's argument that cannot be decoded: matched by every
// "invalid request: ..." failure, so a transport can answer it as the
// caller's fault without reading the text.
extern const Error ErrInvalidRequest;  // "invalid request"
// "invalid request: " + detail, matching ErrInvalidRequest.
Error invalidRequest(std::string detail);

struct LoginRequest {
  std::string email, password;
};

struct QueryIPPoolRequest {
  std::string country, state, city, asn;
  int64_t page = 0, pageSize = 0;
};

struct QueryIPPoolOptionsRequest {
  std::string facet, country, state, city, asn;
};

struct QueryMyIPsRequest {
  std::string showIP, countryShort;
  std::optional<bool> isOnline;  // nullopt: no online filter
  int64_t page = 0, pageSize = 0;
};

struct QueryMyIPCountriesRequest {
  std::string lang;
};

struct SaveSettingsRequest {
  int64_t startPort = 0, portCount = 0;
};

struct SaveNetworkSettingsRequest {
  std::string mode, interfaceID, name, ipv4, subnetMask, gateway;
};

struct CreateForwardRequest {
  std::string session, exitIP, country, state, city;
  int64_t localPort = 0;  // 0 or less: any free port
  std::string source;
  bool skipExtract = false;
};

struct BatchCreateForwardsRequest {
  std::vector<CreateForwardRequest> items;
};

struct ReleaseForwardRequest {
  int64_t localPort = 0;
};

struct ImportProgramRequest {
  std::string exePath;
};

struct DeleteProgramRequest {
  std::string id;
};

struct ClearProgramCacheRequest {
  std::string programID;
};

struct StartProgramRequest {
  std::string programID, proxyServer, source, session, exitIP, exitCountry, localIP;
  int64_t localPort = 0;
};

struct StopProgramRequest {
  std::string programID;
};

struct StopProgramRunRequest {
  std::string runID;
};

// The argument text as a JSON object; empty text and `null` give `{}`.
Result<nlohmann::ordered_json> parseRequestBody(std::string_view text);

Result<LoginRequest> decodeLoginRequest(const nlohmann::ordered_json& body);
Result<QueryIPPoolRequest> decodeQueryIPPoolRequest(const nlohmann::ordered_json& body);
Result<QueryIPPoolOptionsRequest> decodeQueryIPPoolOptionsRequest(const nlohmann::ordered_json& body);
Result<QueryMyIPsRequest> decodeQueryMyIPsRequest(const nlohmann::ordered_json& body);
Result<QueryMyIPCountriesRequest> decodeQueryMyIPCountriesRequest(const nlohmann::ordered_json& body);
Result<SaveSettingsRequest> decodeSaveSettingsRequest(const nlohmann::ordered_json& body);
Result<SaveNetworkSettingsRequest> decodeSaveNetworkSettingsRequest(const nlohmann::ordered_json& body);
Result<CreateForwardRequest> decodeCreateForwardRequest(const nlohmann::ordered_json& body);
Result<BatchCreateForwardsRequest> decodeBatchCreateForwardsRequest(const nlohmann::ordered_json& body);
Result<ReleaseForwardRequest> decodeReleaseForwardRequest(const nlohmann::ordered_json& body);
Result<ImportProgramRequest> decodeImportProgramRequest(const nlohmann::ordered_json& body);
Result<DeleteProgramRequest> decodeDeleteProgramRequest(const nlohmann::ordered_json& body);
Result<ClearProgramCacheRequest> decodeClearProgramCacheRequest(const nlohmann::ordered_json& body);
Result<StartProgramRequest> decodeStartProgramRequest(const nlohmann::ordered_json& body);
Result<StopProgramRequest> decodeStopProgramRequest(const nlohmann::ordered_json& body);
Result<StopProgramRunRequest> decodeStopProgramRunRequest(const nlohmann::ordered_json& body);

}  // namespace ostrel::backend::inline requests
