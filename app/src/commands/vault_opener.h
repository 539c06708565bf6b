// What every command body that works on the vault shares: the opener (`open_vault`), the reading
// of settings.json (`read_settings`), the time stamp handed to the store (`now_stamp`, from
// platform/clock.h) and the rendering of a failure as the text the page shows (`error_text`).
//
// The bodies are plain synchronous functions. Each answers Result<T>: its message or record, or an
// Error whose text() is exactly the error text for the page. Failures of store operations are
// passed on whole (their text() joins every cause with ": "); the few places that show only the
// outermost message build a one-message Error with `plain_error`.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/clock.h"
#include "util/error.h"
#include "vault/vault.h"
#include "vault/vault_lock.h"

namespace corvanel {

// The vault root in force: the one set with override_vault_root, else load_config()'s.
std::filesystem::path vault_root_in_force();
// Makes every later vault_root_in_force() answer `root`, without touching config.json: the
// developer tool's --vault. Callers set it once, before any body runs.
void override_vault_root(std::filesystem::path root);

// The vault at vault_root_in_force(), with library/, backups/ and exports/
// created (with every missing parent) and settings.json read. The only failure is a folder that
// cannot be created: "creating {}" (that folder) over the system's error, already flattened into
// one message. Reads config.json and settings.json afresh on every call.
Result<Vault> open_vault();
// The same for the vault at `root`: the developer tool's --vault, or the root config.json names.
Result<Vault> open_vault(const std::filesystem::path& root);

// The vault lock, held by a command that changes the vault for its whole run, then open_vault();
// waits while another changing command holds it, and opens the vault's new place when a move ended
// meanwhile. Holding it, runs the recovery (commands/vault_recovery.h) before the vault's folders
// are made; nothing of it fails the command. A vault whose root cannot be made or locked, and that
// has no library yet, fails as open_vault() does: "creating {root}/library" over the system's
// error; a lock of a vault that is there that cannot be taken, with "locking the vault {root}".
Result<LockedVault> open_vault_for_change();

// Removes what killed writes of the application's own files (config.json, auth.json, auth.key)
// left beside them: temporaries whose writer has ended. Changing commands and the vault move call
// it; failures are ignored.
void tidy_application_files();

// Reads settings.json's bytes: one object (or an array of at most one value) whose
// "snapshot_retention" is an unsigned integer; a missing key gives 5. Errors are the JSON reader's.
Result<Settings> read_settings(std::string_view bytes);

// The error's message followed by each cause, outermost first, joined by ": ".
std::string error_text(const Error& error);

// The error as its text alone, one message: what a body answers once it has rendered a failure.
inline Error rendered_error(const Error& error) { return Error(error_text(error)); }

// The error's outermost message alone, without its causes.
inline Error plain_error(const Error& error) { return Error(error.message()); }

}  // namespace corvanel
