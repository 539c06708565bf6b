// Fetching a Realm slot's saved world archive from the download address the service hands out,
// streamed to a file in pieces of at most 64 KiB, with "progress" events in whole mebibytes. The
// Bearer token of the address goes only to the host the address names, over HTTPS.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/progress.h"
#include "net/http_client.h"
#include "realms/realms_slots.h"
#include "util/error.h"

namespace corvanel {

inline constexpr uint64_t kMebibyte = 1024 * 1024;

// Where a download reports to: events carry `label` and come each time more than one mebibyte
// has been written since the last one, and when the expected length is reached.
struct DownloadProgress {
  AppHandle& app;
  std::string label;
  uint64_t bytes_at_last_event = 0;
};

// GETs the address into `file` (its folders created, an older file replaced). Errors: "could not
// reach the download server: {}" for no reply or a reply that breaks off (a body shorter than its
// Content-Length among them; what arrived stays in the file), "the download failed with HTTP {}:
// {}" with the first 300 characters of the body, "the download was empty" (the file removed), and
// the file's own "creating {}" / "writing {}".
Status fetch_realm_archive(const DownloadAddress& address, const std::filesystem::path& file,
                           DownloadProgress* progress);

// The reply's Content-Length when it is an unsigned decimal number (digits, optionally after one
// "+", fitting 64 bits); none otherwise.
std::optional<uint64_t> content_length_of(const HttpHeaders& headers);

}  // namespace corvanel
