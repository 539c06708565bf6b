/*
 * Opens, closes and switches Realm slots, edits a slot's settings, asks for download addresses and
 * uploads world archives. Calls to the Realms host go through realms_request and realms_send_json;
 * an archive goes straight to the address the service hands out, with the token that came with it
 * and not the player's. A settings change fetches the whole options object, replaces one or two
 * keys and sends everything back, so the other keys stay as they were. Pack lists are read from
 * the payload of the download token.
 */
#include "realms/realms_slots.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "net/http_client.h"
#include "net/reply_json.h"
#include "packs/world_packs.h"
#include "realms/realms_client.h"
#include "realms/realms_worlds.h"
#include "signin/service_call.h"
#include "util/base64.h"
#include "util/file_steps.h"

namespace corvanel {

namespace {

constexpr size_t kUploadErrorChars = 300;

std::string realm_path(int64_t realm_id) { return "/worlds/" + std::to_string(realm_id); }
std::string slot_path(int64_t realm_id, int64_t slot) {
  return realm_path(realm_id) + "/slot/" + std::to_string(slot);
}

// Drops the JSON of the reply; success means a status below 400.
Status put(const XstsToken& token, const std::string& path) {
  CV_TRY_STATUS(realms_request(token, "PUT", path));
  return ok_status();
}

// Addresses handed out by the service are used only over HTTPS.
Status check_https(const std::string& address) {
  if (address.rfind("https://", 0) != 0) return Error("the service gave an address that is not HTTPS");
  return ok_status();
}

// Sets `key` of the options, which must be an object (null becomes an empty one).
Status set_option(nlohmann::json& options, const char* key, nlohmann::json value) {
  if (options.is_null()) options = nlohmann::json::object();
  // An array or a text cannot take a named value: the nlohmann operator[] below would throw on it,
  // so it is turned into an error first.
  if (!options.is_object()) return Error("the slot's settings are not a set of named values");
  options[key] = std::move(value);
  return ok_status();
}

// Both lists are written even when empty, so the object replaces the slot's former pack settings
// as a whole.
nlohmann::json enabled_packs(nlohmann::json resource, nlohmann::json behavior) {
  nlohmann::json packs = nlohmann::json::object();
  packs["resourcePacks"] = std::move(resource);
  packs["behaviorPacks"] = std::move(behavior);
  return packs;
}

nlohmann::json pack_ids(const std::vector<WorldPackRef>& refs) {
  // Starting from an array makes a world without packs give [] and not null.
  nlohmann::json ids = nlohmann::json::array();
  for (const WorldPackRef& ref : refs) ids.push_back(strip_dashes(ref.pack_id));
  return ids;
}

void append_entries(const nlohmann::json& payload, const char* key, std::vector<SlotPackRef>& entries) {
  const nlohmann::json* list = json_member(payload, key);
  // A missing list adds nothing, and the loop below skips an entry that lacks either text, so one
  // malformed entry does not cost the others.
  if (!list || !list->is_array()) return;
  for (const nlohmann::json& entry : *list) {
    if (std::optional<SlotPackRef> pair = pack_ref_id(entry)) entries.push_back(std::move(*pair));
  }
}

}  // namespace

Status open_realm(const XstsToken& token, int64_t realm_id) { return put(token, realm_path(realm_id) + "/open"); }
Status close_realm(const XstsToken& token, int64_t realm_id) { return put(token, realm_path(realm_id) + "/close"); }
Status switch_realm_slot(const XstsToken& token, int64_t realm_id, int64_t slot) {
  return put(token, slot_path(realm_id, slot));
}

Result<nlohmann::json> realm_slot_options(const XstsToken& token, int64_t realm_id, int64_t slot) {
  CV_TRY_ASSIGN(const nlohmann::json reply, realms_request(token, "GET", realm_path(realm_id)));
  // The pointer and the references taken from it below point into reply, which has to stay alive
  // until the options are parsed.
  const nlohmann::json* listed = json_member(reply, "slots");
  if (!listed || !listed->is_array()) return Error("the Realm reported no slots");
  const nlohmann::json& slots = *listed;
  const auto it = std::find_if(slots.begin(), slots.end(),
                               [&](const nlohmann::json& s) { return json_i64(s, "slotId") == slot; });
  if (it == slots.end()) return Error("the Realm has no slot " + std::to_string(slot));
  // The options are a JSON document stored as text inside the JSON reply, so they need a second
  // parse. A missing text and one that does not parse both end in the error below.
  if (std::optional<std::string> text = json_text(*it, "options")) {
    if (Result<nlohmann::json> options = parse_reply_json(*text); options.ok()) return std::move(options).value();
  }
  return Error("could not read the slot's settings");
}

// Sends options as the complete body, which is why the callers in this file start from
// realm_slot_options and not from an object with only their own keys.
Status update_realm_slot(const XstsToken& token, int64_t realm_id, int64_t slot, const nlohmann::json& options) {
  CV_TRY_STATUS(realms_send_json(token, "POST", slot_path(realm_id, slot), options));
  return ok_status();
}

Status rename_realm_slot(const XstsToken& token, int64_t realm_id, int64_t slot, const std::string& name) {
  // If the current settings cannot be read, the function returns here and nothing is sent, so they
  // are not replaced by an object holding only a name.
  CV_TRY_ASSIGN(nlohmann::json options, realm_slot_options(token, realm_id, slot));
  CV_TRY_STATUS(set_option(options, "slotName", name));
  return update_realm_slot(token, realm_id, slot, options);
}

Status clear_realm_packs(const XstsToken& token, int64_t realm_id, int64_t slot) {
  CV_TRY_ASSIGN(nlohmann::json options, realm_slot_options(token, realm_id, slot));
  // Empties both pack lists and leaves slotName and the other settings alone.
  CV_TRY_STATUS(set_option(options, "enabledPacks", enabled_packs(nlohmann::json::array(), nlohmann::json::array())));
  return update_realm_slot(token, realm_id, slot, options);
}

Status set_slot_name_and_packs(const XstsToken& token, int64_t realm_id, int64_t slot,
                               const std::filesystem::path& world_folder, const std::string& name) {
  CV_TRY_ASSIGN(nlohmann::json options, realm_slot_options(token, realm_id, slot));
  CV_TRY_STATUS(set_option(options, "slotName", name));
  const WorldPackRefs refs = read_world_pack_refs(world_folder);
  // Name and packs go out together in the one request below. Of each pack only the id is sent,
  // without its dashes and in the order the world's refs give.
  CV_TRY_STATUS(set_option(options, "enabledPacks", enabled_packs(pack_ids(refs.resource), pack_ids(refs.behavior))));
  return update_realm_slot(token, realm_id, slot, options);
}

// The wait that blocks the calling thread; open_realm_and_wait takes its wait as a parameter, so a
// caller can pass another one.
Sleeper real_sleeper() {
  return [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
}

Result<bool> open_realm_and_wait(const XstsToken& token, int64_t realm_id, const Sleeper& sleep) {
  if (Status opened = open_realm(token, realm_id); !opened.ok()) {
    // A Realm that is still starting answers 503; the looks below tell when it runs.
    if (opened.error().http_status() != 503) return std::move(opened).error();
  }
  // The sleep comes before each look, the first included, so even a Realm that is open already
  // costs one interval. Running out of looks gives false, which means not open yet and is not an
  // error.
  for (int look = 0; look < kOpenPolls; ++look) {
    sleep(kOpenPollInterval);
    // A failed look ends the wait with its error at once; the tolerance for 503 covers only the
    // open request above.
    CV_TRY_ASSIGN(const std::string state, realm_state(token, realm_id));
    if (state == "OPEN") return true;
  }
  return false;
}

Result<DownloadAddress> download_address(const XstsToken& token, int64_t realm_id, int64_t slot,
                                         const std::optional<std::string>& backup_id) {
  // Without a backup id the newest state is asked for: realm 7 and slot 1 give
  // /archive/download/world/7/1/latest.
  const std::string path = "/archive/download/world/" + std::to_string(realm_id) + "/" + std::to_string(slot) + "/" +
                           backup_id.value_or("latest");
  CV_TRY_ASSIGN(const nlohmann::json reply, realms_request(token, "GET", path));
  const std::optional<std::string> url = json_text(reply, "downloadUrl");
  if (!url) return Error("the service did not return a download address");
  CV_TRY_STATUS(check_https(*url));
  DownloadAddress address;
  address.download_url = *url;
  // A missing token becomes an empty text, which token_pack_entries reads as no packs.
  address.token = json_text(reply, "token").value_or("");
  // Taken only when it is an unsigned integer; a negative, fractional or text size is ignored, so
  // the conversion cannot wrap.
  if (const nlohmann::json* size = json_member(reply, "size"); size && size->is_number_unsigned()) {
    address.size = size->get<uint64_t>();
  }
  return address;
}

Result<bool> slot_has_download(const XstsToken& token, int64_t realm_id, int64_t slot) {
  Result<DownloadAddress> address = download_address(token, realm_id, slot);
  if (address.ok()) return true;
  // Only 404 means that there is nothing to download. Any other failure, such as a reply without
  // an address, stays an error so that it is not mistaken for an empty slot.
  if (address.error().http_status() == 404) return false;
  return std::move(address).error();
}

std::optional<SlotPackRef> pack_ref_id(const nlohmann::json& entry) {
  std::optional<std::string> ref = json_text(entry, "ref");
  std::optional<std::string> pack_id = json_text(entry, "packId");
  if (!ref || !pack_id) return std::nullopt;
  return SlotPackRef{std::move(*ref), std::move(*pack_id)};
}

std::vector<SlotPackRef> token_pack_entries(const std::string& download_token) {
  std::vector<SlotPackRef> entries;
  const size_t first_dot = download_token.find('.');
  if (first_dot == std::string::npos) return entries;
  const size_t second_dot = download_token.find('.', first_dot + 1);
  // Takes the text between the first two dots. For aa.bbbb.cc the dots are at 2 and 7, so
  // substr(3, 4) gives bbbb; without a second dot the piece runs to the end.
  const std::string piece = download_token.substr(
      first_dot + 1, second_dot == std::string::npos ? std::string::npos : second_dot - first_dot - 1);
  // The payload is unpadded base64url; a padded piece is not one.
  if (piece.find('=') != std::string::npos) return entries;
  Result<std::string> bytes = base64url_decode(piece);
  // Undecodable bytes give an empty list and no error, so a caller cannot tell them from a token
  // that lists no packs.
  if (!bytes.ok()) return entries;
  const nlohmann::json payload = parse_reply_json_or_null(*bytes);
  // Resource packs come before behavior packs, each in the order of the payload.
  append_entries(payload, "resourcePacks", entries);
  append_entries(payload, "behaviorPacks", entries);
  return entries;
}

std::optional<SlotPackRefs> realm_slot_packs(const XstsToken& token, int64_t realm_id, int64_t slot) {
  Result<DownloadAddress> address = download_address(token, realm_id, slot);
  // No value means that the address could not be had, for whatever reason, 404 included. A value
  // with empty lists means that it was had but its token listed no packs.
  if (!address.ok()) return std::nullopt;
  SlotPackRefs packs;
  packs.entries = token_pack_entries(address->token);
  for (const SlotPackRef& entry : packs.entries) packs.refs.push_back(entry.ref);
  // std::unique drops only neighbouring duplicates, so the sort has to come first: b, a, b becomes
  // a, b, b and then a, b. The entries keep their order and their duplicates.
  std::sort(packs.refs.begin(), packs.refs.end());
  packs.refs.erase(std::unique(packs.refs.begin(), packs.refs.end()), packs.refs.end());
  packs.size = address->size;
  return packs;
}

Result<UploadOutcome> upload_file_to(const std::string& upload_url, const std::string& upload_token,
                                     const std::string& method, const std::filesystem::path& archive) {
  HttpRequest request;
  request.method = method;
  request.url = upload_url;
  request.headers = {{"User-Agent", "MCPE/UWP"}, {"Content-Type", "application/octet-stream"}};
  // An empty token sends no Authorization header at all, not a Bearer without a value.
  if (!upload_token.empty()) request.headers.emplace_back("Authorization", "Bearer " + upload_token);
  request.body_file = archive;
  // A followed redirect would turn the POST into a GET without the archive, whose 200 would read
  // as sent.
  request.follow_redirects = false;
  Result<HttpResponse> response = http_send(request);
  if (!response.ok()) {
    // A local failure while streaming the archive keeps its file-step text.
    if (response.error().os_error() != 0) return std::move(response).error();
    return Error("could not reach the upload server: " + response.error().text());
  }
  const long status = response->status;
  // Returned as an outcome and not an error, so that upload_realm_world can try the other method.
  // It has to come before the check for 400 and above, which would catch it.
  if (status == 405) return UploadOutcome::MethodRejected;
  // With redirects switched off, a 3xx arrives here as the final reply. Without this branch it
  // would pass the check below and count as sent.
  if (status >= 300 && status < 400) {
    return Error("the upload address redirected (HTTP " + std::to_string(status) + ")");
  }
  if (status >= 400) {
    // Cleaned before it is cut, so that a token longer than the excerpt cannot show in part.
    const std::string body = redact(response->body, {upload_token});
    return std::move(Error("the upload failed with HTTP " + std::to_string(status) + ": " +
                           body_excerpt(body, kUploadErrorChars))
                         .with_http_status(static_cast<int>(status)));
  }
  return UploadOutcome::Sent;
}

Status upload_realm_world(const XstsToken& token, int64_t realm_id, int64_t slot,
                          const std::filesystem::path& archive) {
  const std::string path = "/archive/upload/world/" + std::to_string(realm_id) + "/" + std::to_string(slot);
  CV_TRY_ASSIGN(const nlohmann::json reply, realms_request(token, "GET", path));
  const std::optional<std::string> url = json_text(reply, "uploadUrl");
  if (!url) return Error("the service did not return an upload address");
  CV_TRY_STATUS(check_https(*url));
  const std::string upload_token = json_text(reply, "token").value_or("");

  std::error_code ec;
  // The error_code form reports an unreadable archive as a value where the other form would throw.
  // Both checks run before the first byte goes to the upload server.
  const uintmax_t size = std::filesystem::file_size(archive, ec);
  if (ec) return file_step_error(reading_step(archive), ec);
  if (size == 0) return Error("refusing to upload an empty file");

  // Only a 405 leads on to the PUT; any other failure returns from here. The second attempt uses
  // the same address and token and names the archive afresh.
  CV_TRY_ASSIGN(const UploadOutcome posted, upload_file_to(*url, upload_token, "POST", archive));
  if (posted == UploadOutcome::Sent) return ok_status();
  CV_TRY_ASSIGN(const UploadOutcome put_outcome, upload_file_to(*url, upload_token, "PUT", archive));
  if (put_outcome == UploadOutcome::Sent) return ok_status();
  // Reached only when POST and PUT have both been answered with 405.
  return Error("the upload server rejected the request method");
}

}  // namespace corvanel
