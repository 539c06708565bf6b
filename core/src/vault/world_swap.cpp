#include "vault/world_swap.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>

#include "platform/clock.h"
#include "platform/dir_listing.h"
#include "removal/removal.h"
#include "util/durability.h"
#include "util/file_io.h"
#include "util/file_steps.h"
#include "util/store_names.h"
#include "vault/backups.h"
#include "vault/fingerprint.h"
#include "vault/meta_lock.h"
#include "vault/removal_gate.h"
#include "vault/test_overrides.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> g_without_exchange{false};

fs::path swap_note(const fs::path& world_folder) { return world_folder / kSwapNoteName.name; }
fs::path world_dir(const fs::path& world_folder) { return world_folder / "world"; }
fs::path replaced_dir(const fs::path& world_folder) { return world_folder / kReplacedWorldName.name; }

// The inode of the folder at `path` itself (a link is no folder here); none when it is none.
std::optional<ino_t> folder_inode(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return st.st_ino;
}

// The inode the replacement's note names; none when there is no note or it cannot be read.
std::optional<ino_t> noted_inode(const fs::path& world_folder) {
  auto text = read_whole_file(swap_note(world_folder), 64);
  if (!text.ok()) return std::nullopt;
  ino_t ino = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), ino);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return ino;
}

bool is_whole_world(const fs::path& world) {
  struct stat st;
  return entry_is_folder(world) && ::lstat((world / "level.dat").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The copy a replacement replaced, at `copy`: it goes once a backup of the world holds it. One that
// no backup holds (the player deleted them, or there never was one) is written once as a backup of
// its own, where the player finds it, and then goes against that backup; so it neither holds up the
// next replacement nor is proved again at every command. A copy that is no whole world is kept.
// True when nothing is left at `copy`.
bool settle_replaced_copy(const Vault& vault, const fs::path& world_folder, const fs::path& copy) {
  const std::string id = world_folder.filename().string();
  auto removed = remove_if_kept(copy, copy, kept_in_any_backup(vault, id));
  if (!removed.ok()) return false;  // either still whole where it was, or in trash a later tidy-up takes
  if (*removed) return true;
  if (!is_whole_world(copy)) return false;
  const std::string fingerprint = world_fingerprint(copy);
  if (fingerprint.empty()) return false;
  auto written = write_snapshot(vault.root, id, copy, now_stamp());
  if (!written.ok() || !check_archive(*written, fingerprint, copy).ok()) return false;
  removed = remove_if_kept(copy, copy, kept_backup(vault, id, written->filename().string()));
  return removed.ok() && *removed;
}

bool exchange_unsupported(int err) {
  return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP;
}

}  // namespace

fs::path staged_world_dir(const fs::path& world_folder) { return world_folder / kStagedWorldName.name; }

bool settle_swap_leftovers(const Vault& vault, const fs::path& world_folder) {
  {
    auto guard = lock_meta();
    if (!is_whole_world(world_dir(world_folder))) return false;
  }
  // With a whole `world` in place no listing rolls anything back, so these are settled without the
  // lock.
  const fs::path staged = staged_world_dir(world_folder);
  const std::optional<ino_t> noted = noted_inode(world_folder);
  if (entry_exists(staged)) {
    const std::optional<ino_t> ino = folder_inode(staged);
    // The note is written before anything is copied, so a world.new it names, or one made before
    // it was written (then empty), is the copy being made, whose source remains.
    const bool being_made = !ino || (noted ? *noted == *ino : !is_whole_world(staged));
    if (being_made) {
      remove_store_temporary(staged);
    } else {
      (void)settle_replaced_copy(vault, world_folder, staged);
    }
  }
  const fs::path replaced = replaced_dir(world_folder);
  if (entry_exists(replaced)) (void)settle_replaced_copy(vault, world_folder, replaced);
  const bool clear = !entry_exists(staged) && !entry_exists(replaced);
  if (clear && entry_exists(swap_note(world_folder))) return remove_store_note(swap_note(world_folder)).ok();
  return clear;
}

Status begin_replacement(const fs::path& world_folder) {
  const std::string step = replacing_step(world_dir(world_folder));
  const fs::path staged = staged_world_dir(world_folder);
  if (::mkdir(staged.c_str(), 0755) != 0) return file_step_errno(step);
  const std::optional<ino_t> ino = folder_inode(staged);
  Status noted = ino ? write_file_atomically(swap_note(world_folder), std::to_string(*ino))
                     : Status(Error::from_errno(ENOTDIR));
  if (noted.ok()) noted = flush_folder(world_folder);
  if (!noted.ok()) {
    abandon_replacement(world_folder);
    return system_error_of(noted.error()).context(step);
  }
  return ok_status();
}

void abandon_replacement(const fs::path& world_folder) {
  remove_store_temporary(staged_world_dir(world_folder));
  (void)remove_store_note(swap_note(world_folder));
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
  const fs::path world = world_dir(world_folder);
  auto guard = lock_meta();
  CV_TRY_STATUS(rename_no_replace(staged_world_dir(world_folder), world).context(creating_step(world)));
  return flush_folder(world_folder).context(creating_step(world));
}

namespace {

// swap_in_staged_world without its step context.
Result<fs::path> exchange_staged_and_world(const fs::path& world_folder) {
  const fs::path world = world_dir(world_folder);
  const fs::path fresh = staged_world_dir(world_folder);
  const fs::path old = replaced_dir(world_folder);
  auto guard = lock_meta();
  if (!g_without_exchange.load() &&
      ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, world.c_str(), RENAME_EXCHANGE) == 0) {
    CV_TRY_STATUS(flush_folder(world_folder));
    return fresh;
  }
  const int err = g_without_exchange.load() ? EINVAL : errno;
  if (!exchange_unsupported(err)) return Error::from_errno(err);
  // The listing puts world.old back when world is missing, so an old world.old must not be
  // mistaken for this world's previous copy: settle_swap_leftovers went first.
  if (entry_exists(old)) return Error::from_errno(EEXIST);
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
  if (!swapped.ok()) return system_error_of(swapped.error()).context(replacing_step(world_dir(world_folder)));
  return swapped;
}

Status discard_replaced_copy(const fs::path& replaced) {
  const fs::path world_folder = replaced.parent_path();
  // Whole into trash first, so a removal cut short never leaves a half world.old that a listing
  // would take back, or that would hold up the next swap. The store's own folders are no part of
  // the answer: only the file system's error is.
  Status gone = discard_verified(replaced);
  if (gone.ok()) gone = remove_store_note(swap_note(world_folder));
  if (gone.ok()) return gone;
  return system_error_of(gone.error()).context(replacing_step(world_dir(world_folder)));
}

void roll_back_interrupted_swap(const fs::path& dir) {
  const fs::path world = dir / "world";
  const fs::path old = dir / "world.old";
  if (path_is_regular_file(world / "level.dat") || !path_is_regular_file(old / "level.dat")) return;
  auto guard = lock_meta();
  if (path_is_regular_file(world / "level.dat") || !path_is_regular_file(old / "level.dat")) return;
  // An empty `world` left where the copy was to go is no copy at all.
  if (entry_exists(world) && !remove_emptied_folder(world)) return;
  std::error_code ec;
  fs::rename(old, world, ec);
}

ScopedSwapWithoutExchange::ScopedSwapWithoutExchange() { g_without_exchange = true; }
ScopedSwapWithoutExchange::~ScopedSwapWithoutExchange() { g_without_exchange = false; }

}  // namespace corvanel
