/*
 * Streams a slot's archive from its download address into a file and turns each way the transfer
 * can end into a status. While `http_download` runs, it calls back with the running byte count;
 * the callback records it in locals of `fetch_realm_archive`, fixes the expected length on its
 * first call and sends progress. Afterwards the outcome is checked in order: transfer failure,
 * HTTP error status, then an empty body.
 */
#include "commands/realm_fetch.h"

#include "util/durability.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "removal/removal.h"
#include "signin/service_call.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

constexpr size_t kErrorBodyChars = 300;

// Folds only A to Z, whatever the locale. Passing both ends to `std::equal` makes texts of
// different length unequal.
bool iequals_ascii(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Nothing to keep of a download that wrote nothing.
void remove_if_empty(const fs::path& file) {
  std::error_code ec;
  // A missing file sets `ec`, so it is left alone and not mistaken for an empty one.
  if (fs::file_size(file, ec) == 0 && !ec) remove_store_temporary(file);
}

}  // namespace

std::optional<uint64_t> content_length_of(const HttpHeaders& headers) {
  for (const auto& [name, value] : headers) {
    // The first header of this name decides; a malformed value answers none without looking for
    // another.
    if (!iequals_ascii(name, "Content-Length")) continue;
    std::string_view digits = value;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    uint64_t length = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    // After the digit check only overflow can fail here: 18446744073709551616 is one past the
    // limit and gives none.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return length;
  }
  return std::nullopt;
}

Status fetch_realm_archive(const DownloadAddress& address, const fs::path& file, DownloadProgress* progress) {
  HttpRequest request;
  request.url = address.download_url;
  request.headers = {{"User-Agent", "MCPE/UWP"}};
  // The client never carries a header like this one to another host a redirect names.
  if (!address.token.empty()) request.headers.emplace_back("Authorization", "Bearer " + address.token);

  uint64_t written = 0;
  std::optional<uint64_t> expected;
  uint64_t total_mib = 1;
  request.on_written = [&](uint64_t bytes, const HttpHeaders& headers) {
    written = bytes;
    if (!expected) {
      // The reply's own length wins over the size the service stated. If both are missing or zero,
      // each later call reaches the expected length and sends an event.
      expected = content_length_of(headers).value_or(address.size);
      total_mib = std::max<uint64_t>(1, *expected / kMebibyte);
    }
    if (!progress) return;
    if (bytes >= *expected || bytes - progress->bytes_at_last_event > kMebibyte) {
      progress->bytes_at_last_event = bytes;
      send_progress(progress->app, bytes / kMebibyte, total_mib, progress->label);
    }
  };

  CV_TRY_STATUS(create_folders_durably(file.parent_path()));
  Result<HttpResponse> response = http_download(request, file);
  if (!response.ok()) {
    // A local failure of the file keeps its own file-step text.
    if (response.error().os_error() != 0) return std::move(response).error();
    // Bytes that did arrive stay in the file.
    if (written == 0) remove_if_empty(file);
    return Error("could not reach the download server: " + response.error().text());
  }
  // Must come before the empty check: an error reply writes nothing to the file and would
  // otherwise be reported as an empty download.
  if (response->is_error_status()) {
    remove_if_empty(file);
    // Redacted before the excerpt is cut, since a token split by the cut would no longer match.
    const std::string body = redact(response->body, {address.token});
    return std::move(Error("the download failed with HTTP " + std::to_string(response->status) + ": " +
                           body_excerpt(body, kErrorBodyChars))
                         .with_http_status(static_cast<int>(response->status)));
  }
  if (written == 0) {
    remove_if_empty(file);
    return Error("the download was empty");
  }
  return ok_status();
}

}  // namespace corvanel
