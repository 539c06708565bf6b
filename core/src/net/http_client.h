// The HTTPS client every online service goes through: libcurl, one easy handle per request,
// HTTP/1.1, certificate checking always on, https:// as the only scheme (also on redirects, so an
// address taken from a reply can never read file:// or speak plain HTTP).
//
// A request ends in one of three ways: a reply with a status below 400, a reply with a status of 400
// or above (its body is still read, the status is in the response), or no reply at all (a transport
// failure: the Result holds an Error worded by this client). Local failures while streaming a body
// to or from a file are errors too, with their file-step context.
//
// Tokens travel in headers and bodies only; nothing here logs, and no error text repeats a header,
// a body sent, or a query.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"

namespace corvanel {

// How requests reach the services. The product uses the defaults; tests and corvanel-tool point the
// production host names at a fake service with `connect_to` and trust its CA with `extra_ca_file`.
struct TransportSettings {
  // Limit on establishing the connection (TCP and TLS).
  std::chrono::milliseconds connect_timeout{30'000};
  // The transfer is aborted when it moves fewer than `low_speed_bytes` bytes per second for
  // `low_speed_time`. There is no limit on the total time (world transfers take long).
  long low_speed_bytes = 1;
  std::chrono::seconds low_speed_time{60};
  // A PEM file of certificates to trust besides the system's.
  std::optional<std::filesystem::path> extra_ca_file;
  // curl CONNECT_TO entries, "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" (an empty HOST or PORT
  // matches any). The Host header and the certificate check keep the original host name.
  std::vector<std::string> connect_to;
};

// Settings that send every request, whatever its host and port, to `host_port` ("HOST:PORT",
// keeping the production host names for the Host header and the certificate check) and trust
// `ca_file` besides the system's certificates. For the developer tool's --service-at and
// --service-ca; the product never builds these. Fails with "--service-at wants HOST:PORT, got
// \"{}\"" or "--service-ca: {} is not a readable file".
Result<TransportSettings> redirected_transport(const std::optional<std::filesystem::path>& ca_file,
                                              const std::optional<std::string>& host_port);

// The settings requests use when none are passed: the product defaults, unless the developer tool
// or a test has installed others. Thread-safe.
TransportSettings default_transport();
void set_default_transport(TransportSettings settings);

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // must start with "https://"
  // Sent in this order after the client's own (Host, User-Agent); none of them is ever logged.
  HttpHeaders headers;
  // The body, sent as is (the caller names its Content-Type among the headers). Ignored when
  // `body_file` is set.
  std::string body;
  // Streams the body from this file instead (uploads), with its size as Content-Length.
  std::optional<std::filesystem::path> body_file;
  // Called now and then with the bytes moved so far and the total (0 when unknown): the upload's
  // when `body_file` is set, otherwise the download's.
  std::function<void(uint64_t done, uint64_t total)> on_progress;
  // For http_download: called after each piece of a body below 400 is written to the file, with
  // the bytes written so far and the final reply's headers (all of them have arrived by then).
  std::function<void(uint64_t written, const HttpHeaders& headers)> on_written;
  // When false, a 3xx reply is the final reply (uploads, where a followed redirect would drop the
  // body).
  bool follow_redirects = true;
};

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;  // of the final reply, names as sent
  std::string body;     // empty when the body was streamed to a file
  bool truncated = false;  // the body reached the cap and the rest was not read

  bool is_error_status() const { return status >= 400; }
  // The value of the first header named `name` (ASCII case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

// Sends `request` and reads the reply body into memory. With `body_cap`, reading stops once that
// many bytes have arrived: the rest is never read and the reply counts as complete, `truncated` set.
Result<HttpResponse> http_send(const HttpRequest& request,
                               std::optional<uint64_t> body_cap = std::nullopt,
                               const TransportSettings& transport = default_transport());

// Sends `request` and streams a reply body with a status below 400 into `destination` (created or
// replaced), in pieces of at most 64 KiB. The body of an error status is read into memory instead (at most 64 KiB) and the file
// is left empty. Fails with "writing {}" when the file cannot be written; a transfer that breaks off
// leaves what arrived, which the caller removes or verifies.
Result<HttpResponse> http_download(const HttpRequest& request,
                                   const std::filesystem::path& destination,
                                   const TransportSettings& transport = default_transport());

// The body as text (invalid UTF-8 replaced by U+FFFD), cut after its first `max_chars` characters.
std::string body_excerpt(std::string_view body, size_t max_chars);

// Encodes name/value pairs as an application/x-www-form-urlencoded body, in the given order: ASCII
// letters, digits and "*-._" stay, a space becomes "+", every other byte becomes %XX.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace corvanel
