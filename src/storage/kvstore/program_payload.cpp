/*
 * Converts a Program to its JSON record and back, failing on text that is not a JSON object or on
 * a member of the wrong type.
 */
#include "storage/kvstore/program_payload.h"

#include "storage/kvstore/json_fields.h"

namespace ostrel::storage::kvstore {

using domain::programproxy::Program;

std::string encodeProgramPayload(const Program& p) {
  Json payload = Json::object();
  // ordered_json keeps insertion order, so the order of these assignments is the stored order.
  payload["ID"] = p.ID;
  payload["Name"] = p.Name;
  payload["ExePath"] = p.ExePath;
  payload["IconBase64"] = p.IconBase64;
  payload["AddedAt"] = p.AddedAt;
  return dumpJson(payload);
}

Result<Program> decodeProgramPayload(std::string_view text) {
  OSTREL_TRY(Json payload, parseJson(text));
  OSTREL_CHECK(requireObject(payload, "program payload"));
  Program p;
  // The names must match those written above: a misspelt one would read as empty, not fail.
  OSTREL_CHECK(readString(payload, "ID", p.ID));
  OSTREL_CHECK(readString(payload, "Name", p.Name));
  OSTREL_CHECK(readString(payload, "ExePath", p.ExePath));
  OSTREL_CHECK(readString(payload, "IconBase64", p.IconBase64));
  OSTREL_CHECK(readInt(payload, "AddedAt", p.AddedAt));
  return p;
}

}  // namespace ostrel::storage::kvstore
