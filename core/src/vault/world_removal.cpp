#include "vault/world_removal.h"

#include <stdio.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "platform/dir_listing.h"
#include "removal/removal.h"
#include "util/durability.h"
#include "util/file_steps.h"
#include "util/store_names.h"
#include "vault/backups.h"
#include "vault/layout.h"
#include "vault/library.h"
#include "vault/meta.h"
#include "vault/meta_lock.h"
#include "vault/removal_gate.h"
#include "vault/world_swap.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

// The kept ("-deleted") backup of backups/{id} that the world's record names, when the record
// holds its fingerprint: the copy a delete keeps before it takes the world apart.
std::optional<std::string> recorded_kept_copy(const Vault& vault, const std::string& id) {
  const Meta meta = read_meta(vault.root, id);
  if (!meta.snapshot_file || !meta.snapshot_fingerprint || !is_vault_id(*meta.snapshot_file) ||
      !is_mcworld_file(fs::path(*meta.snapshot_file)) ||
      !is_deleted_backup_stem(fs::path(*meta.snapshot_file).stem().native())) {
    return std::nullopt;
  }
  const fs::path backup = backups_dir(vault.root) / id / *meta.snapshot_file;
  std::error_code ec;
  if (fs::symlink_status(backup, ec).type() != fs::file_type::regular) return std::nullopt;
  if (meta.snapshot_size && fs::file_size(backup, ec) != *meta.snapshot_size) return std::nullopt;
  if (ec || archive_fingerprint(backup) != *meta.snapshot_fingerprint) return std::nullopt;
  return *meta.snapshot_file;
}

}  // namespace

fs::path removing_world_dir(const fs::path& world_folder) { return world_folder / kRemovingWorldName.name; }

Status take_world_apart(const Vault& vault, std::string_view id) {
  CV_TRY_STATUS(check_vault_id(id));
  const fs::path dir = library_dir(vault.root) / fs::path(std::string(id));
  const std::string step = removing_step(dir);
  // The world set aside and the trash are the store's own: the answer gives the file system's
  // error alone.
  auto failed = [&](const Error& error) { return system_error_of(error).context(step); };
  const fs::path world = dir / "world";
  const fs::path aside = removing_world_dir(dir);
  mark_source_removal(world);
  {
    auto guard = lock_meta();
    if (Status set_aside = rename_no_replace(world, aside); !set_aside.ok()) return failed(set_aside.error());
  }
  // Until the rename is on disk the world may still be listed after a crash: nothing goes before.
  if (Status flushed = flush_folder(dir); !flushed.ok()) {
    auto guard = lock_meta();
    if (::rename(aside.c_str(), world.c_str()) == 0) (void)flush_folder(dir);
    return failed(flushed.error());
  }
  if (Status gone = discard_verified(dir); !gone.ok()) return failed(gone.error());
  return ok_status();
}

void settle_world_removal(const Vault& vault, const fs::path& world_folder) {
  const fs::path aside = removing_world_dir(world_folder);
  const fs::path world = world_folder / "world";
  if (!entry_exists(aside) || entry_exists(world)) return;
  const std::string id = world_folder.filename().string();
  // Finished only when the kept copy the record names still holds exactly this world.
  if (const std::optional<std::string> kept = recorded_kept_copy(vault, id)) {
    auto removed = remove_if_kept(world_folder, aside, kept_backup(vault, id, *kept));
    if (!removed.ok() || *removed) return;
  }
  // Nothing shows the world was meant to go for good: it comes back as it was. One that lost its
  // level.dat stays set aside, where no listing takes it for a world.
  if (!path_is_regular_file(aside / "level.dat")) return;
  auto guard = lock_meta();
  if (::rename(aside.c_str(), world.c_str()) == 0) (void)flush_folder(world_folder);
}

}  // namespace corvanel
