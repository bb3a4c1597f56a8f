/*
 * Turns the argument text of a call into a typed request in two steps: `parseRequestBody` makes a
 * JSON object of it, and a decoder for the method copies the members into its struct. Each decoder
 * creates a `Reader`, reads its members one after another and ends with `finish`, which returns
 * either the struct or the first failure met. Only types and integer ranges are checked; a member
 * that is absent or null keeps the struct's default, and unknown members are ignored. Whether a
 * value makes sense is left to the callers.
 */
#include "backend/requests/requests.h"

#include <fmt/format.h>

#include <cmath>

#include "common/json_members.h"
#include "common/strings.h"

namespace ostrel::backend::inline requests {

// The shared sentinel for refused requests; it is recognised by the address of its node, not by
// its text.
const Error ErrInvalidRequest("invalid request");

namespace {
class InvalidRequestError final : public ErrorNode {
 public:
  explicit InvalidRequestError(std::string detail) : ErrorNode("invalid request: " + detail, nullptr) {}
  // Each failure has its own text, so comparing nodes with the sentinel is what lets `is(err,
  // ErrInvalidRequest)` hold for all of them.
  bool matches(const ErrorNode* sentinel) const override { return sentinel == ErrInvalidRequest.node(); }
};
}  // namespace

Error invalidRequest(std::string detail) { return Error(std::make_shared<InvalidRequestError>(std::move(detail))); }

namespace {

using json = nlohmann::ordered_json;

// Reads the members of one request object, keeping the first failure so a
// decoder stays a flat list of members.
class Reader {
 public:
  // The prefix is empty for the body itself and a path such as "items[2]" for a list element. A
  // value that is not an object sets the failure at once, which turns the later reads into no-ops,
  // so decoders need no check of their own. The object is held by reference and must outlive the
  // reader.
  Reader(const json& obj, std::string prefix) : obj_(obj), prefix_(std::move(prefix)) {
    if (!obj_.is_object()) {
      err_ = invalidRequest(prefix_.empty() ? std::string("body must be a JSON object")
                                            : fmt::format("\"{}\" must be an object", prefix_));
    }
  }

  void str(const char* key, std::string& out) { read(key, out, "must be a string"); }
  void boolean(const char* key, bool& out) { read(key, out, "must be a boolean"); }

  // Reads into a plain bool first, so `out` is set only for a real true or false. Absent and null
  // both leave it as it was, which keeps "not asked" apart from false.
  void nullableBool(const char* key, std::optional<bool>& out) {
    bool b = false;
    if (read(key, b, "must be true, false or null")) out = b;
  }

  void int64(const char* key, int64_t& out) {
    const json* v = member(key);
    if (!v) return;
    if (v->is_number_float()) {
      // Integers too large for 64 bits arrive as floats.
      const double d = v->get<double>();
      // A float counts as an integer when it has no fraction: 8080.0 and 1e3 are taken as 8080 and
      // 1000, while 8080.5 is refused.
      if (!std::isfinite(d) || std::trunc(d) != d) return fail(key, "must be an integer");
      // The limits are -2^63, which fits, and 2^63, which does not, hence "<" on one side and ">="
      // on the other. The test must precede the cast, since converting a double outside the range
      // is undefined behaviour.
      if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return fail(key, "is out of range");
      out = static_cast<int64_t>(d);
      return;
    }
    const JsonFault fault = readJsonValue(*v, out);
    if (fault == JsonFault::OutOfRange) fail(key, "is out of range");
    if (fault == JsonFault::WrongType) fail(key, "must be an integer");
  }

  // The member as a list of objects, each decoded by `decode`.
  template <class T, class F>
  void list(const char* key, std::vector<T>& out, F decode) {
    const json* v = member(key);
    if (!v) return;
    if (!v->is_array()) return fail(key, "must be a list");
    out.reserve(v->size());
    // Stops at the first bad element. Each element has its own reader, whose failure is copied up
    // here; without that copy `finish` would return the list as if it were good. The bad element
    // is already in `out` by then, but `finish` drops the whole value.
    for (size_t i = 0; i < v->size() && !err_; ++i) {
      Reader item((*v)[i], fmt::format("{}[{}]", path(key), i));
      out.push_back(decode(item));
      if (item.err_) err_ = item.err_;
    }
  }

  // Must be called after the last read, because it looks at the failure only once.
  template <class T>
  Result<T> finish(T value) const {
    if (err_) return *err_;
    return value;
  }

 private:
  // Null when absent, null-valued or after a failure: the zero value stays.
  const json* member(const char* key) const { return err_ ? nullptr : optionalMember(obj_, key); }
  // True when the member was there and of the type of `out`.
  template <class T>
  bool read(const char* key, T& out, std::string_view wrongType) {
    // An absent member returns false without a failure, so false alone does not mean that the
    // request is bad. Both kinds of fault get the text passed in.
    const json* v = member(key);
    if (!v) return false;
    if (readJsonValue(*v, out) == JsonFault::None) return true;
    fail(key, wrongType);
    return false;
  }
  // For "local_port" in the third list element this gives "items[2].local_port", so the message
  // points at the exact member.
  std::string path(const char* key) const { return prefix_.empty() ? key : prefix_ + "." + key; }
  // Setting the failure makes `member` return null from then on, which is how the first one is
  // kept.
  void fail(const char* key, std::string_view what) {
    err_ = invalidRequest(fmt::format("\"{}\" {}", path(key), what));
  }

  const json& obj_;
  std::string prefix_;
  std::optional<Error> err_;
};

// Nesting depth of the JSON text, counted outside strings, so a hostile body
// is refused before the parser builds it.
bool nestedTooDeep(std::string_view text) {
  // Brackets are only counted, not paired; mismatched ones are left for the parser to refuse.
  // Inside a string they do not count, and the escape flag keeps \" from ending the string early.
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      // A text exactly at the limit passes. The body object is the first level, so {"items":[{}]}
      // has a depth of three.
      if (++depth > kMaxRequestDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// Used for a single forward and for each element of a batch, so both accept the same members; the
// reader passed in supplies the path for messages.
CreateForwardRequest readCreateForward(Reader& in) {
  CreateForwardRequest r;
  in.str("session", r.session);
  in.str("exit_ip", r.exitIP);
  in.str("country", r.country);
  in.str("state", r.state);
  in.str("city", r.city);
  in.int64("local_port", r.localPort);
  in.str("source", r.source);
  in.boolean("skip_extract", r.skipExtract);
  return r;
}

}  // namespace

// Empty text and a literal null both become {}, so a method can be called without an argument and
// its decoder sees an object with nothing in it.
Result<json> parseRequestBody(std::string_view text) {
  text = trimView(text);
  if (text.empty()) return json::object();
  // Runs before the parse, since refusing afterwards would come too late to spare the work of
  // building the nested value.
  if (nestedTooDeep(text)) {
    return invalidRequest(fmt::format("nesting deeper than {} levels", kMaxRequestDepth));
  }
  // With exceptions off, broken text yields a discarded value instead of a throw, and has to be
  // tested for before the body is used.
  json body = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) return invalidRequest("malformed JSON");
  if (body.is_null()) return json::object();
  if (!body.is_object()) return invalidRequest("body must be a JSON object");
  return body;
}

// A missing email or password is not a failure at this point; the field just keeps its default.
Result<LoginRequest> decodeLoginRequest(const json& body) {
  Reader in(body, "");
  LoginRequest r;
  in.str("email", r.email);
  in.str("password", r.password);
  return in.finish(std::move(r));
}

Result<QueryIPPoolRequest> decodeQueryIPPoolRequest(const json& body) {
  Reader in(body, "");
  QueryIPPoolRequest r;
  in.str("country", r.country);
  in.str("state", r.state);
  in.str("city", r.city);
  in.str("asn", r.asn);
  in.int64("page", r.page);
  in.int64("page_size", r.pageSize);
  return in.finish(std::move(r));
}

Result<QueryIPPoolOptionsRequest> decodeQueryIPPoolOptionsRequest(const json& body) {
  Reader in(body, "");
  QueryIPPoolOptionsRequest r;
  in.str("facet", r.facet);
  in.str("country", r.country);
  in.str("state", r.state);
  in.str("city", r.city);
  in.str("asn", r.asn);
  return in.finish(std::move(r));
}

// The online filter has three states: true, false, and unset for absent or null.
Result<QueryMyIPsRequest> decodeQueryMyIPsRequest(const json& body) {
  Reader in(body, "");
  QueryMyIPsRequest r;
  in.str("show_ip", r.showIP);
  in.str("country_short", r.countryShort);
  in.nullableBool("is_online", r.isOnline);
  in.int64("page", r.page);
  in.int64("page_size", r.pageSize);
  return in.finish(std::move(r));
}

Result<QueryMyIPCountriesRequest> decodeQueryMyIPCountriesRequest(const json& body) {
  Reader in(body, "");
  QueryMyIPCountriesRequest r;
  in.str("lang", r.lang);
  return in.finish(std::move(r));
}

Result<SaveSettingsRequest> decodeSaveSettingsRequest(const json& body) {
  Reader in(body, "");
  SaveSettingsRequest r;
  in.int64("start_port", r.startPort);
  in.int64("port_count", r.portCount);
  return in.finish(r);
}

Result<SaveNetworkSettingsRequest> decodeSaveNetworkSettingsRequest(const json& body) {
  Reader in(body, "");
  SaveNetworkSettingsRequest r;
  in.str("mode", r.mode);
  in.str("interface_id", r.interfaceID);
  in.str("name", r.name);
  in.str("ipv4", r.ipv4);
  in.str("subnet_mask", r.subnetMask);
  in.str("gateway", r.gateway);
  return in.finish(std::move(r));
}

// Reads first and finishes afterwards in a separate statement, so that failures met while reading
// are seen.
Result<CreateForwardRequest> decodeCreateForwardRequest(const json& body) {
  Reader in(body, "");
  CreateForwardRequest r = readCreateForward(in);
  return in.finish(std::move(r));
}

// With a second element whose "local_port" is a text, the whole batch is refused with: invalid
// request: "items[1].local_port" must be an integer. No "items" member gives an empty list, not a
// failure.
Result<BatchCreateForwardsRequest> decodeBatchCreateForwardsRequest(const json& body) {
  Reader in(body, "");
  BatchCreateForwardsRequest r;
  in.list("items", r.items, readCreateForward);
  return in.finish(std::move(r));
}

Result<ReleaseForwardRequest> decodeReleaseForwardRequest(const json& body) {
  Reader in(body, "");
  ReleaseForwardRequest r;
  in.int64("local_port", r.localPort);
  return in.finish(r);
}

Result<ImportProgramRequest> decodeImportProgramRequest(const json& body) {
  Reader in(body, "");
  ImportProgramRequest r;
  in.str("exe_path", r.exePath);
  return in.finish(std::move(r));
}

Result<DeleteProgramRequest> decodeDeleteProgramRequest(const json& body) {
  Reader in(body, "");
  DeleteProgramRequest r;
  in.str("id", r.id);
  return in.finish(std::move(r));
}

Result<ClearProgramCacheRequest> decodeClearProgramCacheRequest(const json& body) {
  Reader in(body, "");
  ClearProgramCacheRequest r;
  in.str("program_id", r.programID);
  return in.finish(std::move(r));
}

// The members are read independently and none is required, so a port without an address, or no
// program id, still decodes.
Result<StartProgramRequest> decodeStartProgramRequest(const json& body) {
  Reader in(body, "");
  StartProgramRequest r;
  in.str("program_id", r.programID);
  in.str("proxy_server", r.proxyServer);
  in.str("source", r.source);
  in.str("session", r.session);
  in.str("exit_ip", r.exitIP);
  in.str("exit_country", r.exitCountry);
  in.str("local_ip", r.localIP);
  in.int64("local_port", r.localPort);
  return in.finish(std::move(r));
}

Result<StopProgramRequest> decodeStopProgramRequest(const json& body) {
  Reader in(body, "");
  StopProgramRequest r;
  in.str("program_id", r.programID);
  return in.finish(std::move(r));
}

// Takes a run's identifier, where `decodeStopProgramRequest` takes a program's.
Result<StopProgramRunRequest> decodeStopProgramRunRequest(const json& body) {
  Reader in(body, "");
  StopProgramRunRequest r;
  in.str("run_id", r.runID);
  return in.finish(std::move(r));
}

}  // namespace ostrel::backend::inline requests
