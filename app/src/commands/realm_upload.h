// The `realm_upload` command: puts a vault world on a slot of a Realm the player owns. The world is
// packed first; then the service's latest saved copy of the slot, when it has one, comes into the
// vault, so nothing of the slot is lost; then the Realm is closed and waited for, the archive
// uploaded, the Realm reopened, the slot named after the world with its add-ons, and the Realm put
// back on the slot it was playing. Each step is announced as a "progress" label.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/progress.h"
#include "realms/realms_slots.h"
#include "realms/realms_worlds.h"
#include "signin/session_record.h"
#include "util/error.h"
#include "vault/imports.h"
#include "vault/library.h"
#include "vault/vault.h"

namespace corvanel {

inline constexpr std::chrono::milliseconds kCloseLookInterval{4000};
inline constexpr int kCloseLooks = 20;
// The look after which the close is asked for once more.
inline constexpr int kSecondCloseLook = 10;

struct ReplaceRequest {
  std::filesystem::path world_folder;  // the vault world's `world` folder
  std::string stamp;
  int64_t realm_id = 0;
  int64_t slot = 0;
  bool save_current = false;  // bring the slot's saved copy into the vault first
  // How that copy is imported: bound to the slot, or (when the slot is bound to the very world
  // being uploaded, which must stay as it is) as a world of its own.
  std::optional<RealmSlotBinding> saved_copy_binding;
};

// {exports}/upload-{id}-slot{slot}.mcworld and {exports}/realm-{id}-slot{slot}-before-{stamp}.mcworld.
std::filesystem::path upload_archive_path(const Vault& vault, int64_t realm_id, int64_t slot);
std::filesystem::path before_archive_path(const Vault& vault, int64_t realm_id, int64_t slot, std::string_view stamp);

// Whether the Realm's slot of that number holds a world.
bool slot_has_world(int64_t slot, const RealmInfo& info);
// The name a slot gets when the vault world's own cannot be read.
std::string default_world_name();
// Sends a step label: "progress" with `done` and `total` 0.
void emit_step(AppHandle& app, std::string label);

// The steps on the Realm. Answers the vault world the slot's previous world was saved as, or none
// when no copy was saved. What was done before a failure stays done (a saved copy stays in the
// vault; a closed Realm stays closed unless the upload itself failed).
Result<std::optional<LibraryWorld>> replace_realm_world(const XstsToken& token, const Vault& vault,
                                                        const ReplaceRequest& request, AppHandle& app,
                                                        const Sleeper& sleep);

// `slot` absent: the Realm's active slot. `id` is the vault id of the world to put there.
Result<std::string> realm_upload_work(AppHandle& app, int64_t realm_id, std::optional<int64_t> slot,
                                      std::string id, const Sleeper& sleep = real_sleeper());

}  // namespace corvanel
