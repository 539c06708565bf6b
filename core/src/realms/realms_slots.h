// The Realms operations that change something or hand out a transfer address: opening and closing a
// Realm (and opening it and waiting until it runs), switching the slot it plays, rewriting a slot's
// options (its name and the packs it turns on), the addresses a slot's saved world is downloaded
// from and a new world is uploaded to, the pack list carried in a download address's token, and
// sending a world archive to the upload address. Plain blocking calls without state.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "signin/session_record.h"
#include "util/error.h"

namespace corvanel {

// PUT "/worlds/{id}/open", "/worlds/{id}/close", "/worlds/{id}/slot/{slot}"; the replies are dropped.
Status open_realm(const XstsToken& token, int64_t realm_id);
Status close_realm(const XstsToken& token, int64_t realm_id);
Status switch_realm_slot(const XstsToken& token, int64_t realm_id, int64_t slot);

// The options the service keeps for one slot (the slot's "options" text parsed). Fails with "the
// Realm reported no slots", "the Realm has no slot {}" or "could not read the slot's settings".
Result<nlohmann::json> realm_slot_options(const XstsToken& token, int64_t realm_id, int64_t slot);
// POST "/worlds/{id}/slot/{slot}" with the whole options as the body.
Status update_realm_slot(const XstsToken& token, int64_t realm_id, int64_t slot, const nlohmann::json& options);

// Read the slot's options, change "slotName" and/or "enabledPacks", and send the rest back as it
// came. Options that are neither an object nor null are refused and nothing is sent.
Status rename_realm_slot(const XstsToken& token, int64_t realm_id, int64_t slot, const std::string& name);
Status clear_realm_packs(const XstsToken& token, int64_t realm_id, int64_t slot);
// The name, and the packs the world folder uses (identifiers without dashes, in the world's order).
Status set_slot_name_and_packs(const XstsToken& token, int64_t realm_id, int64_t slot,
                               const std::filesystem::path& world_folder, const std::string& name);

// How the waits of this module pass time; tests put in one that returns at once.
using Sleeper = std::function<void(std::chrono::milliseconds)>;
Sleeper real_sleeper();

inline constexpr int kOpenPolls = 6;
inline constexpr std::chrono::milliseconds kOpenPollInterval{3000};

// Opens the Realm (a 503 answer is taken as "still starting") and looks at its state up to six
// times, three seconds apart. True once the state is "OPEN", false after six other states; a failed
// look is returned at once.
Result<bool> open_realm_and_wait(const XstsToken& token, int64_t realm_id, const Sleeper& sleep = real_sleeper());

struct DownloadAddress {
  std::string download_url;
  std::string token;  // empty when the reply had none
  uint64_t size = 0;
};

// GET "/archive/download/world/{id}/{slot}/{backup id or latest}". Fails with "the service did not
// return a download address" without a "downloadUrl" text, and with "the service gave an address
// that is not HTTPS" when it is not an https:// address.
Result<DownloadAddress> download_address(const XstsToken& token, int64_t realm_id, int64_t slot,
                                         const std::optional<std::string>& backup_id = std::nullopt);

// Whether the slot has a saved world to download: false only when the service answers 404; any
// other failure (503, no reply, a refused sign-in) is returned, so that nothing is overwritten on a
// guess. Callers that only show it may take an error as false.
Result<bool> slot_has_download(const XstsToken& token, int64_t realm_id, int64_t slot);

struct SlotPackRef {
  std::string ref;
  std::string pack_id;
  bool operator==(const SlotPackRef&) const = default;
};

struct SlotPackRefs {
  std::vector<std::string> refs;     // sorted, without duplicates
  std::vector<SlotPackRef> entries;  // payload order: resource packs, then behavior packs
  uint64_t size = 0;                 // the download address's size
};

// The packs named in the payload of the download address's token; nothing when the address cannot
// be had. A token that cannot be decoded gives empty lists.
std::optional<SlotPackRefs> realm_slot_packs(const XstsToken& token, int64_t realm_id, int64_t slot);
// The payload's pack lists, read from a "header.payload.signature" token.
std::vector<SlotPackRef> token_pack_entries(const std::string& download_token);
// (ref, packId) when both are texts.
std::optional<SlotPackRef> pack_ref_id(const nlohmann::json& entry);

// Asks for the upload address and sends the archive there, streamed from its file: POST, and PUT
// when the server rejects the method. Fails with "the service did not return an upload address",
// the address check of download_address, "reading {}" over the cause, "refusing to upload an empty
// file", or what upload_file_to says.
Status upload_realm_world(const XstsToken& token, int64_t realm_id, int64_t slot,
                          const std::filesystem::path& archive);

enum class UploadOutcome { Sent, MethodRejected };

// One request with the archive as its body. 405 is MethodRejected; a redirect is not followed and
// fails with "the upload address redirected (HTTP {})"; other statuses of 400 or above fail with
// "the upload failed with HTTP {}: {}"; no reply fails with "could not reach the upload server: {}".
Result<UploadOutcome> upload_file_to(const std::string& upload_url, const std::string& upload_token,
                                     const std::string& method, const std::filesystem::path& archive);

}  // namespace corvanel
