/*
 * Sends forms to the sign-in host and turns the replies into a `DeviceAuthorization` or
 * `MicrosoftTokens`. The `device_code` from `begin_device_code` goes into each `poll_device_code`,
 * which the caller repeats, waiting in between, while it gets nullopt. The refresh token obtained
 * that way later goes into `refresh_microsoft_token`. Both token replies are read by
 * `microsoft_tokens_from_reply`, so they follow the same rules for missing members and expiry.
 */
#include "signin/microsoft_signin.h"


#include "net/reply_json.h"
#include "net/service_hosts.h"
#include "signin/service_call.h"

namespace corvanel {

namespace {

constexpr uint64_t kDefaultInterval = 5;
// Longer waits between polls than a quarter of an hour would outlast the code itself.
constexpr uint64_t kMaxInterval = 900;
constexpr uint64_t kDefaultExpiresIn = 900;
constexpr int64_t kDefaultLifetime = 3600;

std::string sign_in_url(std::string_view path) {
  return "https://" + std::string(services::kSignInHost) + std::string(path);
}

// An HTTP error status still comes back as an ok `Result`, so callers have to check the status as
// well as the outcome.
Result<HttpResponse> post_form(std::string_view path, const FormFields& fields) {
  HttpRequest request;
  request.method = "POST";
  request.url = sign_in_url(path);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = form_urlencode(fields);
  return http_send(request);
}

// The order matters: `outcome` may be dereferenced only once it is known to hold a reply.
bool failed(const Result<HttpResponse>& outcome) { return !outcome.ok() || outcome->is_error_status(); }

// A JSON integer from 0 to 2^64 - 1, else `fallback`.
uint64_t unsigned_member(const nlohmann::json& reply, const char* key, uint64_t fallback) {
  const nlohmann::json* m = json_member(reply, key);
  // The parser stores -3 as a signed number and 2.5 as a float, so both give the fallback, as does
  // the text "9".
  return m && m->is_number_unsigned() ? m->get<uint64_t>() : fallback;
}

// Without a reply there is no status to record, and the error is returned unchanged.
Error with_status(Error e, const Result<HttpResponse>& outcome) {
  if (outcome.ok()) e.with_http_status(static_cast<int>(outcome->status));
  return e;
}

}  // namespace

FormFields device_code_form() {
  return {{"client_id", std::string(services::kClientId)},
          {"scope", services::sign_in_scope()},
          {"response_type", "device_code"}};
}

FormFields poll_form(const std::string& device_code) {
  return {{"client_id", std::string(services::kClientId)},
          {"device_code", device_code},
          {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}};
}

FormFields refresh_form(const std::string& refresh_token) {
  return {{"client_id", std::string(services::kClientId)},
          {"scope", services::sign_in_scope()},
          {"grant_type", "refresh_token"},
          {"refresh_token", refresh_token}};
}

Result<std::string> required_string(const nlohmann::json& reply, std::string_view key) {
  if (std::optional<std::string> text = json_text(reply, key)) return std::move(*text);
  return Error("response had no '" + std::string(key) + "'");
}

Error service_error(const Result<HttpResponse>& outcome, std::initializer_list<std::string_view> secrets) {
  if (!outcome.ok()) return Error("could not reach the service: " + outcome.error().text());
  // Redaction has to come before the cut. A token starting at character 290 would otherwise be cut
  // after ten characters, no longer match and show its beginning.
  const std::string body = redact(outcome->body, secrets);
  Error e("service returned HTTP " + std::to_string(outcome->status) + ": " + body_excerpt(body, 300));
  return e.with_http_status(static_cast<int>(outcome->status));
}

Result<MicrosoftTokens> microsoft_tokens_from_reply(const nlohmann::json& reply) {
  MicrosoftTokens tokens;
  CV_TRY_ASSIGN(tokens.access_token, required_string(reply, "access_token"));
  CV_TRY_ASSIGN(tokens.refresh_token, required_string(reply, "refresh_token"));
  const int64_t now = now_seconds();
  // Only a missing or unusable value takes the default. A negative one is kept and gives an expiry
  // in the past.
  const int64_t lifetime = json_i64(reply, "expires_in").value_or(kDefaultLifetime);
  tokens.expires_at = saturating_add(now, lifetime);
  return tokens;
}

Result<DeviceAuthorization> begin_device_code() {
  const Result<HttpResponse> outcome = post_form("/oauth20_connect.srf", device_code_form());
  if (failed(outcome)) return service_error(outcome).context("asking Microsoft for a sign-in code");
  CV_TRY_ASSIGN(const nlohmann::json reply,
                parse_reply_json(outcome->body).context("reading the sign-in code response"));
  DeviceAuthorization auth;
  CV_TRY_ASSIGN(auth.user_code, required_string(reply, "user_code"));
  const std::string* page = json_text_member(reply, "verification_uri");
  // The page is optional, unlike the two codes: a missing member or one that is not text gives the
  // default page.
  auth.verification_uri = page ? *page : std::string(services::kDefaultVerificationPage);
  CV_TRY_ASSIGN(auth.device_code, required_string(reply, "device_code"));
  auth.interval = unsigned_member(reply, "interval", kDefaultInterval);
  // Keeps a caller that sleeps for `interval` seconds from polling without a pause. At the other
  // end, 1000 becomes 900.
  if (auth.interval == 0) auth.interval = 1;
  if (auth.interval > kMaxInterval) auth.interval = kMaxInterval;
  auth.expires_in = unsigned_member(reply, "expires_in", kDefaultExpiresIn);
  return auth;
}

Result<std::optional<MicrosoftTokens>> poll_device_code(const std::string& device_code) {
  const Result<HttpResponse> outcome = post_form("/oauth20_token.srf", poll_form(device_code));
  if (!outcome.ok()) return service_error(outcome).context("polling for sign-in");
  // The status decides first: in a successful reply an "error" member is not looked at, and
  // missing tokens are the failure.
  if (!outcome->is_error_status()) {
    CV_TRY_ASSIGN(const nlohmann::json reply, parse_reply_json(outcome->body).context("reading the sign-in response"));
    CV_TRY_ASSIGN(MicrosoftTokens tokens, microsoft_tokens_from_reply(reply));
    return std::optional<MicrosoftTokens>(std::move(tokens));
  }
  // An error reply need not be JSON. An HTML page becomes null, has no code or description and
  // ends as "sign-in failed: " with nothing after it.
  const nlohmann::json reply = parse_reply_json_or_null(outcome->body);
  const std::string* code = json_text_member(reply, "error");
  // Holds under any error status, so a 500 with this code also means waiting. The comparison is
  // exact, including case.
  if (code && (*code == "authorization_pending" || *code == "slow_down")) return std::optional<MicrosoftTokens>();
  if (code && *code == "expired_token") return with_status(Error("the sign-in code expired — start again"), outcome);
  if (code && *code == "authorization_declined") return with_status(Error("sign-in was declined"), outcome);
  const std::string* description = json_text_member(reply, "error_description");
  const std::string detail = description ? *description : code ? *code : std::string();
  // The description is the service's own text and may repeat the code that was sent, so that is
  // taken out.
  return with_status(Error("sign-in failed: " + redact(detail, {device_code})), outcome);
}

Result<MicrosoftTokens> refresh_microsoft_token(const std::string& refresh_token) {
  const Result<HttpResponse> outcome = post_form("/oauth20_token.srf", refresh_form(refresh_token));
  // The request carried the refresh token, so it is named here to be removed from any body quoted
  // in the error.
  if (failed(outcome)) return service_error(outcome, {refresh_token}).context("refreshing the Microsoft sign-in");
  CV_TRY_ASSIGN(const nlohmann::json reply, parse_reply_json(outcome->body).context("reading the refresh response"));
  return microsoft_tokens_from_reply(reply);
}

}  // namespace corvanel
