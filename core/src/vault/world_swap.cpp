#include "vault/world_swap.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "platform/dir_listing.h"
#include "util/durability.h"
#include "util/file_steps.h"
#include "vault/meta_lock.h"
#include "vault/removal_gate.h"
#include "vault/test_overrides.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> g_without_exchange{false};

// world.old, the copy a replacement left, goes only while a backup made before the replacement
// holds it; true when nothing is left there.
bool remove_replaced_copy(const fs::path& world_folder) {
  const fs::path old = world_folder / "world.old";
  if (!entry_exists(old)) return true;
  const Vault vault{world_folder.parent_path().parent_path(), {}};
  auto removed = remove_if_kept(old, old, kept_in_any_backup(vault, world_folder.filename().string()));
  return removed.ok() && *removed;
}

bool exchange_unsupported(int err) {
  return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP;
}

}  // namespace

fs::path staged_world_dir(const fs::path& world_folder) { return world_folder / "world.new"; }

void clear_swap_leftovers(const fs::path& world_folder) {
  {
    auto guard = lock_meta();
    if (!path_is_regular_file(world_folder / "world" / "level.dat")) return;
  }
  // With a whole `world` in place no listing rolls anything back, so these go without the lock.
  if (entry_exists(world_folder / "world.new")) remove_store_temporary(world_folder / "world.new");
  (void)remove_replaced_copy(world_folder);
}

Status rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return ok_status();
  }
  const int err = errno;
  if (!exchange_unsupported(err)) return Error::from_errno(err);
  // No RENAME_NOREPLACE here: rename() would replace an empty folder, so look first.
  if (entry_exists(to)) return Error::from_errno(EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int e = errno;
    return Error::from_errno(e);
  }
  return ok_status();
}

Status place_staged_world(const fs::path& world_folder) {
  const fs::path world = world_folder / "world";
  auto guard = lock_meta();
  CV_TRY_STATUS(rename_no_replace(staged_world_dir(world_folder), world).context(creating_step(world)));
  return flush_folder(world_folder).context(creating_step(world));
}

namespace {

// swap_in_staged_world without its step context.
Result<fs::path> exchange_staged_and_world(const fs::path& world_folder) {
  const fs::path world = world_folder / "world";
  const fs::path fresh = staged_world_dir(world_folder);
  const fs::path old = world_folder / "world.old";
  auto guard = lock_meta();
  if (!g_without_exchange.load() &&
      ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, world.c_str(), RENAME_EXCHANGE) == 0) {
    CV_TRY_STATUS(flush_folder(world_folder));
    return fresh;
  }
  const int err = g_without_exchange.load() ? EINVAL : errno;
  if (!exchange_unsupported(err)) return Error::from_errno(err);
  // The listing puts world.old back when world is missing, so an old world.old must not be
  // mistaken for this world's previous copy; one no backup holds is never removed for it.
  if (!remove_replaced_copy(world_folder)) return Error::from_errno(EEXIST).context(display_path(old));
  if (::rename(world.c_str(), old.c_str()) != 0) {
    const int e = errno;
    return Error::from_errno(e);
  }
  if (::rename(fresh.c_str(), world.c_str()) != 0) {
    const int e = errno;
    (void)::rename(old.c_str(), world.c_str());
    return Error::from_errno(e);
  }
  // A swap that may not be on disk fails; `world` holds the new copy, and the old one stays as a
  // leftover for the tidy-up.
  CV_TRY_STATUS(flush_folder(world_folder));
  return old;
}

}  // namespace

Result<fs::path> swap_in_staged_world(const fs::path& world_folder) {
  auto swapped = exchange_staged_and_world(world_folder);
  if (!swapped.ok()) return std::move(swapped).error().context("replacing " + display_path(world_folder / "world"));
  return swapped;
}

Status discard_replaced_copy(const fs::path& replaced) {
  // Whole into trash first, so a removal cut short never leaves a half world.old that a listing
  // would take back, or that would hold up the next swap.
  return discard_verified(replaced).context("replacing " + display_path(replaced.parent_path() / "world"));
}

ScopedSwapWithoutExchange::ScopedSwapWithoutExchange() { g_without_exchange = true; }
ScopedSwapWithoutExchange::~ScopedSwapWithoutExchange() { g_without_exchange = false; }

}  // namespace corvanel
