/*
 * Sends requests to the Realms host and turns each reply into parsed JSON or an error text. Both
 * request operations go through send, which adds the headers and asks client_version for the
 * version; they differ in how they word a failing status. client_version tries the environment
 * variable first, then collects versions from the level.dat files under the world roots with
 * folder_versions and picks one with newest_world_version. A request can therefore read worlds
 * from disk before anything goes to the network.
 */
#include "realms/realms_client.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "net/reply_json.h"
#include "net/service_hosts.h"
#include "nbt/level_dat.h"
#include "platform/dir_listing.h"
#include "platform/environment.h"
#include "signin/service_call.h"
#include "util/file_io.h"
#include "util/json_record.h"
#include "util/text.h"

namespace corvanel {

namespace {

namespace fs = std::filesystem;

constexpr size_t kErrorDetailChars = 300;

std::string status_sentence(long status, const std::string& detail) {
  switch (status) {
    case 401:
      return "Realms would not accept the sign-in. Signing out and back in usually fixes it. (" + detail + ")";
    case 403:
      return "Minecraft would not allow that \u2014 only a Realm's owner can download or replace its world. (" +
             detail + ")";
    case 404:
      return "Realms has no such Realm, slot or backup. (" + detail + ")";
    case 426:
      return "Realms says this client version is too old \u2014 the version sent was " + client_version() + ". (" +
             detail + ")";
    case 503:
      return "Realms is busy or unavailable right now. (" + detail + ")";
    default:
      return "Realms returned HTTP " + std::to_string(status) + ": " + detail;
  }
}

// Returns the response whatever its status; the callers check for 400 and above, because each
// words that failure in its own way.
Result<HttpResponse> send(const XstsToken& token, std::string_view method, std::string_view path, bool with_body,
                          std::string body) {
  HttpRequest request;
  request.method = std::string(method);
  request.url = realms_base_url() + std::string(path);
  request.headers = realms_headers(token, client_version(), with_body);
  request.body = std::move(body);
  Result<HttpResponse> response = http_send(request);
  // Only the text is carried over into the new error, so its HTTP status stays 0, which tells
  // callers that no reply arrived.
  if (!response.ok()) return Error("could not reach Realms: " + response.error().text());
  return response;
}

// The candidate version texts of one worlds folder, in the order the world listing gives its worlds
// (most recently played first, unknown last, listing order among equals). Only level.dat is read.
std::vector<std::string> folder_versions(const fs::path& worlds_dir) {
  Result<DirListing> listing = list_dir(worlds_dir);
  // A listing with an entry error counts as no worlds at all, not as a shorter list.
  if (!listing.ok() || listing->entry_error) return {};
  struct Seen {
    int64_t last_played;
    std::optional<std::string> version;
  };
  std::vector<Seen> seen;
  for (const std::string& name : listing->names) {
    const fs::path folder = worlds_dir / name;
    if (!entry_is_folder(folder) || !path_is_regular_file(folder / "level.dat")) continue;
    // The lowest int64 stands for an unknown time, so no real time can sort behind it. The entry
    // is added even when level.dat cannot be read; its missing version is dropped after the sort.
    Seen s{std::numeric_limits<int64_t>::min(), std::nullopt};
    if (Result<std::string> bytes = read_whole_file(folder / "level.dat", kMaxLevelDatBytes); bytes.ok()) {
      if (Result<LevelSummary> summary = read_level_summary(*bytes); summary.ok()) {
        if (summary->last_played) s.last_played = *summary->last_played;
        s.version = summary->last_opened_with_version;
      }
    }
    seen.push_back(std::move(s));
  }
  // The order matters only between versions with equal numbers: newest_world_version then keeps
  // the later one, which here is the world played longer ago.
  std::stable_sort(seen.begin(), seen.end(),
                   [](const Seen& a, const Seen& b) { return a.last_played > b.last_played; });
  std::vector<std::string> out;
  for (Seen& s : seen) {
    if (s.version) out.push_back(std::move(*s.version));
  }
  return out;
}

// Gives at least one piece: an empty text yields one empty piece, and 1..2 yields 1, an empty
// piece and 2. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

int64_t piece_number(std::string_view piece) {
  std::string_view digits = piece;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    // Removes one sign only, so ++1 still has a + among its digits and reads as 0. The plus sign
    // has to go because std::from_chars does not accept one.
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  // Read with the sign so that the most negative number still fits.
  const std::string text = (negative ? "-" : "") + std::string(digits);
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number outside int64, such as 9223372036854775808, makes from_chars report an error and
  // counts as 0 instead of wrapping.
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace

std::string realms_base_url() { return "https://" + std::string(services::kRealmsHost); }

HttpHeaders realms_headers(const XstsToken& token, const std::string& client_version, bool with_content_type) {
  HttpHeaders headers = {
      {"Authorization", "XBL3.0 x=" + token.user_hash + ";" + token.token},
      {"Client-Version", client_version},
      {"User-Agent", "MCPE/UWP"},
      {"Accept", "*/*"},
  };
  if (with_content_type) headers.emplace_back("Content-Type", "application/json");
  return headers;
}

std::string realms_error_detail(std::string_view body, std::initializer_list<std::string_view> secrets) {
  const std::string text = redact(utf8_lossy(body), secrets);
  const nlohmann::json value = parse_reply_json_or_null(text);
  if (value.is_object()) {
    const auto it = value.find("errorMsg");
    if (it != value.end() && it->is_string()) return it->get<std::string>();
  }
  return body_excerpt(text, kErrorDetailChars);
}

Result<nlohmann::json> realms_request(const XstsToken& token, std::string_view method, std::string_view path) {
  const bool is_get = method == "GET";
  CV_TRY_ASSIGN(HttpResponse response, send(token, method, path, !is_get, std::string()));
  if (response.status >= 400) {
    // The detail is the service's own text: it never carries the token back to the page.
    const std::string detail = realms_error_detail(response.body, {token.token});
    // Redacting the finished sentence also covers the text added around the detail. The attached
    // status lets callers single out a case, as open_realm_and_wait does with 503 and
    // slot_has_download with 404.
    return std::move(Error(redact(status_sentence(response.status, detail), {token.token}))
                         .with_http_status(static_cast<int>(response.status)));
  }
  return parse_reply_json_or_null(response.body);
}

Result<nlohmann::json> realms_send_json(const XstsToken& token, std::string_view method, std::string_view path,
                                        const nlohmann::json& body) {
  CV_TRY_ASSIGN(HttpResponse response, send(token, method, path, true, to_compact_json(body)));
  if (response.status >= 400) {
    const std::string detail = realms_error_detail(response.body, {token.token});
    return std::move(Error(redact("HTTP " + std::to_string(response.status) + ": " + detail, {token.token}))
                         .with_http_status(static_cast<int>(response.status)));
  }
  return parse_reply_json_or_null(response.body);
}

std::vector<int64_t> version_numbers(std::string_view version) {
  std::vector<int64_t> numbers;
  for (std::string_view piece : split_dots(version)) numbers.push_back(piece_number(piece));
  return numbers;
}

// Works on the pieces as text, not as numbers, so 01.+2.3.4 with n = 3 gives 01.+2.3, leading zero
// and plus sign included.
std::string version_prefix(std::string_view version, size_t n) {
  const std::vector<std::string_view> pieces = split_dots(version);
  std::string out;
  for (size_t i = 0; i < pieces.size() && i < n; ++i) {
    if (i > 0) out.push_back('.');
    out.append(pieces[i]);
  }
  return out;
}

std::optional<std::string> world_version_text(const GameWorld& world) {
  if (!world.summary.ok()) return std::nullopt;
  return world.summary->last_opened_with_version;
}

std::optional<std::string> newest_world_version(const std::vector<std::string>& candidates,
                                                std::optional<std::string> newest) {
  // Holds the numbers of newest, so that the current winner is not parsed again for each
  // candidate. The two must change together.
  std::optional<std::vector<int64_t>> newest_numbers;
  if (newest) newest_numbers = version_numbers(*newest);
  for (const std::string& candidate : candidates) {
    std::vector<int64_t> numbers = version_numbers(candidate);
    // Lexicographic order: the first differing number decides, and a list that is a prefix of the
    // other is older.
    if (!newest_numbers || numbers >= *newest_numbers) {
      newest = candidate;
      newest_numbers = std::move(numbers);
    }
  }
  return newest;
}

std::string client_version() {
  if (Result<std::string> named = env_var(kClientVersionVariable); named.ok()) {
    const std::string_view trimmed = trim_white_space(*named);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  std::optional<std::string> newest;
  if (Result<std::vector<WorldRoot>> roots = find_world_roots(); roots.ok()) {
    for (const WorldRoot& root : *roots) {
      if (!path_is_folder(root.worlds_dir)) continue;
      // The winner so far goes in as the starting value, so the comparison runs across all roots,
      // and between equal versions the later root wins.
      newest = newest_world_version(folder_versions(root.worlds_dir), std::move(newest));
    }
  }
  // An empty version text found in a world still counts as found, so it is returned empty and does
  // not give way to the default.
  if (!newest) return std::string(kDefaultClientVersion);
  return version_prefix(*newest, 3);
}

}  // namespace corvanel
