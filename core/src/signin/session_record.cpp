/*
 * Turns a Session into its stored JSON text and back. Writing fills ordered_json objects, so the
 * order of the assignments is the order in the text. Reading parses the bytes, opens the root with
 * its list of fields and passes each member through read_member to the reader for its type; the
 * first failure ends the read. The writer, the reader and the field list of a record must name the
 * same members.
 */
#include "signin/session_record.h"

#include "util/json_record.h"

namespace corvanel {
namespace {

using ojson = nlohmann::ordered_json;

// The order counts as well as the names: a record may be stored as an array, and ["a","r",5] then
// gives access_token, refresh_token and expires_at.
const std::vector<std::string> kSessionFields = {"microsoft", "realms", "identity", "profile"};
const std::vector<std::string> kMicrosoftFields = {"access_token", "refresh_token", "expires_at"};
const std::vector<std::string> kXstsFields = {"token", "user_hash", "gamertag", "xuid", "claims", "expires_at"};
const std::vector<std::string> kProfileFields = {"gamertag", "picture", "gamerscore"};

ojson optional_text_json(const std::optional<std::string>& value) {
  return value ? ojson(*value) : ojson(nullptr);
}

ojson microsoft_json(const MicrosoftTokens& t) {
  ojson j = ojson::object();
  j["access_token"] = t.access_token;
  j["refresh_token"] = t.refresh_token;
  j["expires_at"] = t.expires_at;
  return j;
}

ojson xsts_json(const XstsToken& t) {
  ojson j = ojson::object();
  j["token"] = t.token;
  j["user_hash"] = t.user_hash;
  j["gamertag"] = optional_text_json(t.gamertag);
  j["xuid"] = optional_text_json(t.xuid);
  // The claims are held as plain nlohmann::json, which sorts object keys, so gtg is written before
  // xid whatever order they arrived in.
  j["claims"] = t.claims ? ojson(*t.claims) : ojson(nullptr);
  j["expires_at"] = t.expires_at;
  return j;
}

ojson profile_json(const Profile& p) {
  ojson j = ojson::object();
  j["gamertag"] = p.gamertag;
  j["picture"] = optional_text_json(p.picture);
  j["gamerscore"] = optional_text_json(p.gamerscore);
  return j;
}

template <typename T, typename F>
ojson optional_json(const std::optional<T>& value, F&& to_json) {
  return value ? to_json(*value) : ojson(nullptr);
}

// Tests presence only: a member holding null passes, and its value is left to the typed read that
// follows in the callers.
Status require(const JsonRecordReader& r, std::string_view name) {
  CV_TRY_ASSIGN(const nlohmann::json* v, r.get(name));
  if (!v) return Error("missing field `" + std::string(name) + "`");
  return {};
}

Result<std::string> required_text(const JsonRecordReader& r, std::string_view name) {
  CV_TRY_STATUS(require(r, name));
  return r.text(name);
}

Result<int64_t> required_i64(const JsonRecordReader& r, std::string_view name) {
  CV_TRY_STATUS(require(r, name));
  // The presence test has already run, so a missing time is an error and is never read as 0.
  return r.i64(name, 0);
}

Result<MicrosoftTokens> read_microsoft(const JsonRecordReader& r) {
  MicrosoftTokens t;
  CV_TRY_ASSIGN(t.access_token, required_text(r, "access_token"));
  CV_TRY_ASSIGN(t.refresh_token, required_text(r, "refresh_token"));
  CV_TRY_ASSIGN(t.expires_at, required_i64(r, "expires_at"));
  return t;
}

Result<XstsToken> read_xsts(const JsonRecordReader& r) {
  XstsToken t;
  CV_TRY_ASSIGN(t.token, required_text(r, "token"));
  CV_TRY_ASSIGN(t.user_hash, required_text(r, "user_hash"));
  CV_TRY_ASSIGN(t.gamertag, r.optional_text("gamertag"));
  CV_TRY_ASSIGN(t.xuid, r.optional_text("xuid"));
  CV_TRY_ASSIGN(const nlohmann::json* claims, r.get("claims"));
  // A stored null becomes an absent value, not a JSON null held in the optional, so a session
  // without claims compares equal after it is written and read back.
  if (claims && !claims->is_null()) t.claims = *claims;
  CV_TRY_ASSIGN(t.expires_at, required_i64(r, "expires_at"));
  return t;
}

Result<Profile> read_profile(const JsonRecordReader& r) {
  Profile p;
  CV_TRY_ASSIGN(p.gamertag, required_text(r, "gamertag"));
  CV_TRY_ASSIGN(p.picture, r.optional_text("picture"));
  CV_TRY_ASSIGN(p.gamerscore, r.optional_text("gamerscore"));
  return p;
}

// Reads the member `name` of `parent` as an optional record with `read`.
template <typename T, typename F>
Result<std::optional<T>> read_member(const JsonRecordReader& parent, std::string_view name,
                                     const std::vector<std::string>& fields, F&& read) {
  // A failure to open the record is returned as it is. One from inside the record gets the
  // member's name below, which tells realms from identity, as both use read_xsts.
  CV_TRY_ASSIGN(auto reader, parent.optional_record(name, fields));
  if (!reader) return std::optional<T>();
  auto value = read(*reader);
  if (!value.ok()) return std::move(value).error().context("in `" + std::string(name) + "`");
  return std::optional<T>(std::move(value).value());
}

// The JSON reader's messages quote what it last read ("last read: '...'"); that can be part of a
// token, so it is cut off.
std::string without_quoted_input(std::string message) {
  // The cut starts at the semicolon: "syntax error; last read: 'abc'" becomes "syntax error". A
  // message without that part is left whole.
  const size_t at = message.find("; last read");
  if (at != std::string::npos) message.resize(at);
  return message;
}

}  // namespace

std::string session_to_json(const Session& session) {
  ojson j = ojson::object();
  j["microsoft"] = optional_json(session.microsoft, microsoft_json);
  j["realms"] = optional_json(session.realms, xsts_json);
  j["identity"] = optional_json(session.identity, xsts_json);
  j["profile"] = optional_json(session.profile, profile_json);
  return to_pretty_json(j);
}

Result<Session> session_from_slice(std::string_view bytes) {
  auto doc = parse_json_document(bytes);
  // The error is built anew from the cut message, so the parser's full text does not travel on
  // with it.
  if (!doc.ok()) return Error(without_quoted_input(doc.error().message()));
  CV_TRY_ASSIGN(JsonRecordReader root, JsonRecordReader::open_root(*doc, kSessionFields));
  Session s;
  CV_TRY_ASSIGN(s.microsoft, read_member<MicrosoftTokens>(root, "microsoft", kMicrosoftFields, read_microsoft));
  CV_TRY_ASSIGN(s.realms, read_member<XstsToken>(root, "realms", kXstsFields, read_xsts));
  CV_TRY_ASSIGN(s.identity, read_member<XstsToken>(root, "identity", kXstsFields, read_xsts));
  CV_TRY_ASSIGN(s.profile, read_member<Profile>(root, "profile", kProfileFields, read_profile));
  return s;
}

}  // namespace corvanel
