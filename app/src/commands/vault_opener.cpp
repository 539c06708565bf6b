#include "commands/vault_opener.h"

#include <mutex>
#include <optional>
#include <system_error>

#include "commands/vault_location.h"
#include "commands/vault_recovery.h"
#include "platform/dir_listing.h"
#include "removal/removal.h"
#include "settings/app_folder.h"
#include "settings/config_file.h"
#include "signin/auth_file.h"
#include "util/durability.h"
#include "util/file_io.h"
#include "util/file_steps.h"
#include "util/json_record.h"

namespace corvanel {

namespace {

// settings.json is a few bytes; anything far larger is not a settings file.
constexpr uint64_t kMaxSettingsBytes = 1 << 20;

std::mutex& override_mutex() {
  static std::mutex m;
  return m;
}
std::optional<std::filesystem::path>& root_override() {
  static std::optional<std::filesystem::path> root;
  return root;
}

// A vault whose root cannot be made or locked as open_vault words it: "creating {root}/library"
// over the system's error, the first folder it makes, so every command gives one text for the
// fault. A vault already there keeps the error as it came.
Error unopenable_vault(const std::filesystem::path& root, const Error& error) {
  if (error.os_error() == 0 || entry_is_folder(root / "library")) return error;
  return file_step_errno(creating_step(root / "library"), error.os_error());
}

}  // namespace

std::filesystem::path vault_root_in_force() {
  {
    std::lock_guard lock(override_mutex());
    if (root_override()) return *root_override();
  }
  return load_config();
}

void override_vault_root(std::filesystem::path root) {
  std::lock_guard lock(override_mutex());
  root_override() = std::move(root);
}

std::string error_text(const Error& error) { return error.text(); }

Result<Settings> read_settings(std::string_view bytes) {
  CV_TRY_ASSIGN(JsonDocument doc, parse_json_document(bytes));
  Settings settings;
  // An empty array stands for a record whose one member was left out.
  if (doc.root.is_array() && doc.root.empty()) return settings;
  CV_TRY_ASSIGN(JsonRecordReader record, JsonRecordReader::open_root(doc, {"snapshot_retention"}));
  CV_TRY_ASSIGN(settings.snapshot_retention, record.u64("snapshot_retention", settings.snapshot_retention));
  return settings;
}

Result<Vault> open_vault() { return open_vault(vault_root_in_force()); }

Result<Vault> open_vault(const std::filesystem::path& root) {
  Vault vault;
  vault.root = root;
  // Made so that they stay: a world saved into a new vault must not lose its folders in a crash.
  for (const char* name : {"library", "backups", "exports"}) {
    if (Status made = create_folders_durably(vault.root / name); !made.ok()) return rendered_error(made.error());
  }
  auto bytes = read_whole_file(vault.root / "settings.json", kMaxSettingsBytes);
  if (bytes.ok()) {
    auto settings = read_settings(*bytes);
    if (settings.ok()) vault.settings = *settings;
  }
  return vault;
}

void tidy_application_files() {
  if (auto folder = app_folder(); folder.ok()) remove_abandoned_temporaries(*folder);
  if (auto key = session_key_path(); key.ok()) remove_abandoned_temporaries(key->parent_path());
}

Result<LockedVault> open_vault_for_change() {
  for (;;) {
    const std::filesystem::path root = vault_root_in_force();
    // The vault's folders are made only once what a killed move left is settled: an empty library
    // made first would pass for the pieces of a move that were never placed.
    if (Status made = create_folders_durably(root); !made.ok()) {
      return rendered_error(unopenable_vault(root, made.error()));
    }
    auto lock = lock_vault(Vault{root, {}});
    if (!lock.ok()) return rendered_error(unopenable_vault(root, lock.error()));
    // A move that ended while this waited for the lock has taken the vault elsewhere.
    if (!same_path(vault_root_in_force(), root)) continue;
    // Best effort: what cannot be settled now is settled by a later command.
    (void)recover_vault(root);
    CV_TRY_ASSIGN(Vault vault, open_vault(root));
    return LockedVault{std::move(vault), std::move(lock).value()};
  }
}

}  // namespace corvanel
