/*
 * Trades a Microsoft access token for the two Xbox tokens a session keeps. xbox_sign_in first
 * obtains a user token, then passes it to xsts_token twice, once for each relying party, so the
 * requests have to run in that order. The realms token is required, while the identity token may
 * fail and is then left out. Expiry times are read from the reply's text by civil_seconds, with a
 * fixed lifetime as the fallback.
 */
#include "signin/xbox_tokens.h"

#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "net/reply_json.h"
#include "net/service_hosts.h"
#include "signin/microsoft_signin.h"
#include "signin/service_call.h"
#include "util/json_record.h"

namespace corvanel {

namespace {

constexpr int64_t kNotAfterFallback = 12 * 3600;

// Leaves the status to the callers, because a 401 means something different to xsts_token than to
// xbox_sign_in.
Result<HttpResponse> post_xbox(std::string_view host, std::string_view path, std::string body) {
  HttpRequest request;
  request.method = "POST";
  request.url = "https://" + std::string(host) + std::string(path);
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}, {"x-xbl-contract-version", "1"}};
  request.body = std::move(body);
  return http_send(request);
}

// A decimal integer with an optional sign, at least one digit, fitting a signed 64-bit value.
std::optional<int64_t> parse_field(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulated as a negative number so that the most negative value fits.
  int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // "17" goes 0, -1, -17 and is negated at the end. Either overflow check rejects a number that
    // is too long instead of wrapping.
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value)) {
      return std::nullopt;
    }
  }
  if (negative) return value;
  // The magnitude 2^63 fits only with a minus sign; negating it would overflow.
  if (value == std::numeric_limits<int64_t>::min()) return std::nullopt;
  return -value;
}

// The first three pieces of `s` split at `sep`.
std::optional<std::vector<int64_t>> three_fields(std::string_view s, char sep) {
  // Pieces after the third are ignored, fewer than three give nothing, and an empty piece fails in
  // parse_field, so "1--2" is refused.
  std::vector<int64_t> out;
  while (out.size() < 3) {
    const size_t at = s.find(sep);
    const std::string_view piece = s.substr(0, at);
    std::optional<int64_t> v = parse_field(piece);
    if (!v) return std::nullopt;
    out.push_back(*v);
    if (at == std::string_view::npos) break;
    s.remove_prefix(at + 1);
  }
  if (out.size() < 3) return std::nullopt;
  return out;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

int64_t saturate(__int128 v) {
  if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// Built-in division rounds towards zero; this rounds down, so -1 / 400 gives -1 and years before 0
// land in the right era. euclid_mod does the same for remainders: -1 mod 12 is 11.
__int128 floor_div(__int128 a, __int128 b) {
  __int128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

__int128 euclid_mod(__int128 a, __int128 b) {
  __int128 r = a % b;
  return r < 0 ? r + b : r;
}

std::optional<int64_t> civil_seconds(std::string_view text) {
  // Reads 10 characters of date, one separator of any kind and 8 of time. What follows the 19th,
  // such as a fraction of a second, is not read.
  if (text.size() < 19) return std::nullopt;
  // Refuses text where a cut would fall inside a UTF-8 character. The size test matters for text
  // of exactly 19 bytes, where index 19 does not exist.
  for (size_t cut : {10, 11, 19}) {
    if (cut < text.size() && is_continuation(static_cast<unsigned char>(text[cut]))) return std::nullopt;
  }
  const auto date = three_fields(text.substr(0, 10), '-');
  const auto time = three_fields(text.substr(11, 8), ':');
  if (!date || !time) return std::nullopt;
  const __int128 year = (*date)[0], month = (*date)[1], day = (*date)[2];
  // Counts years from March, so January and February belong to the year before and a leap day
  // comes last. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
  // 135080 - 719468 is 0, the first day of Unix time.
  const __int128 y = month < 3 ? year - 1 : year;
  const __int128 era = floor_div(y, 400);
  const __int128 yoe = y - 400 * era;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: April is 1 and
  // gives 155 / 5 = 31.
  const __int128 doy = (153 * euclid_mod(month + 9, 12) + 2) / 5 + day - 1;
  const __int128 doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
  const __int128 days = 146097 * era + doe - 719468;
  // The fields may be any 64-bit numbers, so the sum is made in 128 bits and clamped only here.
  return saturate(86400 * days + 3600 * __int128((*time)[0]) + 60 * __int128((*time)[1]) + (*time)[2]);
}

}  // namespace

std::string user_token_request_body(const std::string& access_token) {
  nlohmann::json body;
  body["Properties"] = {{"AuthMethod", "RPS"}, {"RpsTicket", access_token}, {"SiteName", services::kUserAuthHost}};
  body["RelyingParty"] = services::xbox_auth_relying_party();
  body["TokenType"] = "JWT";
  return to_compact_json(body);
}

std::string xsts_request_body(const std::string& user_token, const std::string& relying_party) {
  nlohmann::json body;
  body["Properties"] = {{"SandboxId", "RETAIL"}, {"UserTokens", nlohmann::json::array({user_token})}};
  body["RelyingParty"] = relying_party;
  body["TokenType"] = "JWT";
  return to_compact_json(body);
}

std::string xbox_refusal_text(const nlohmann::json& body) {
  const nlohmann::json* xerr = json_member(body, "XErr");
  // A code sent as text or as a negative number is not looked up and gets the general refusal, as
  // does a null body.
  if (xerr && xerr->is_number_unsigned()) {
    switch (xerr->get<uint64_t>()) {
      case 2148916233:
        return "this Microsoft account has no Xbox profile — sign in to Minecraft or Xbox once first";
      case 2148916235:
        return "Xbox Live is not available in this account's country";
      case 2148916236:
      case 2148916237:
        return "this account needs adult verification";
      case 2148916238:
        return "this is a child account and must be added to a family group";
      default:
        break;
    }
  }
  return "Xbox Live refused the sign-in";
}

int64_t read_not_after(const nlohmann::json& not_after) {
  if (not_after.is_string()) {
    if (std::optional<int64_t> v = civil_seconds(not_after.get_ref<const std::string&>())) return *v;
  }
  // Reached when the value is missing, not text or not readable as a time; the token then counts
  // as valid for 12 hours from now.
  return saturating_add(now_seconds(), kNotAfterFallback);
}

Result<XstsToken> xsts_token(const std::string& user_token, const std::string& relying_party) {
  const Result<HttpResponse> outcome =
      post_xbox(services::kXstsHost, "/xsts/authorize", xsts_request_body(user_token, relying_party));
  // Must come before the general check, since 401 is an error status too and would lose the
  // specific refusal text. A body that cannot be parsed still gives the general refusal.
  if (outcome.ok() && outcome->status == 401) {
    return Error(xbox_refusal_text(parse_reply_json_or_null(outcome->body))).with_http_status(401);
  }
  if (!outcome.ok() || outcome->is_error_status()) {
    return service_error(outcome, {user_token}).context("authorising with Xbox");
  }
  CV_TRY_ASSIGN(const nlohmann::json reply, parse_reply_json(outcome->body).context("reading the Xbox authorisation"));
  // Stays null when the reply has no usable claims, and the call then ends in the missing user
  // hash error below.
  nlohmann::json entry;
  if (const nlohmann::json* claims = json_member(reply, "DisplayClaims")) {
    const nlohmann::json* xui = json_member(*claims, "xui");
    if (xui && xui->is_array() && !xui->empty()) entry = xui->front();
  }
  XstsToken token;
  CV_TRY_ASSIGN(token.token, required_string(reply, "Token"));
  const nlohmann::json* uhs = json_member(entry, "uhs");
  if (!uhs || !uhs->is_string()) return Error("Xbox did not return a user hash");
  token.user_hash = uhs->get<std::string>();
  token.gamertag = json_nonempty_text(entry, "gtg");
  token.xuid = json_nonempty_text(entry, "xid");
  if (!entry.is_null()) token.claims = entry;
  const nlohmann::json* not_after = json_member(reply, "NotAfter");
  token.expires_at = read_not_after(not_after ? *not_after : nlohmann::json());
  return token;
}

Result<XboxSignIn> xbox_sign_in(const std::string& access_token) {
  const Result<HttpResponse> outcome =
      post_xbox(services::kUserAuthHost, "/user/authenticate", user_token_request_body(access_token));
  if (!outcome.ok() || outcome->is_error_status()) {
    return service_error(outcome, {access_token}).context("signing in to Xbox Live");
  }
  CV_TRY_ASSIGN(const nlohmann::json reply, parse_reply_json(outcome->body).context("reading the Xbox Live response"));
  CV_TRY_ASSIGN(const std::string user_token, required_string(reply, "Token"));
  // Returns at once if this fails, so no identity token is requested without a realms token.
  CV_TRY_ASSIGN(XstsToken realms, xsts_token(user_token, services::realms_relying_party()));
  // An error here is not passed on; the sign-in succeeds with `identity` empty and the realms
  // token keeps the claims from its own reply.
  Result<XstsToken> identity = xsts_token(user_token, services::xbox_live_relying_party());
  XboxSignIn out;
  if (identity.ok()) {
    // All three are replaced, empty values included, so the realms token describes the same player
    // as the identity token. The xuid matters later: current_session renews a realms token that
    // has none. The copies must come before `identity` is moved from.
    realms.gamertag = identity->gamertag;
    realms.xuid = identity->xuid;
    realms.claims = identity->claims;
    out.identity = std::move(identity).value();
  }
  out.realms = std::move(realms);
  return out;
}

}  // namespace corvanel
