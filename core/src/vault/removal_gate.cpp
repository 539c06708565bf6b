/*
 * Decides whether a tree may go because its content is kept elsewhere. The kept_ functions
 * describe the copy that stays as a KeptCopy, holds_same_content and holds_all_of compare what is
 * on disk with it, and the two remove functions pass that comparison to remove_when_proved as a
 * callback. Whole worlds are compared by fingerprint, single files byte by byte. A copy that
 * cannot be found or a file that cannot be read counts as not kept, so such failures come out as
 * false.
 */
#include "vault/removal_gate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/dir_listing.h"
#include "platform/folder_tree.h"
#include "platform/owned_fd.h"
#include "removal/removal.h"
#include "vault/backups.h"
#include "vault/fingerprint.h"
#include "vault/library.h"
#include "vault/meta.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

// Reads up to `size` bytes, fewer only at the end of the file; -1 on an error.
ssize_t read_fully(int fd, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// True when both are regular files (never through a link) with the same bytes.
bool same_bytes(const fs::path& a, const fs::path& b) {
  // O_NONBLOCK matters because the file type is known only after fstat: without it, opening a FIFO
  // that has no writer would hang here.
  OwnedFd fa(::open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  OwnedFd fb(::open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat sa;
  struct stat sb;
  if (fa.get() < 0 || fb.get() < 0 || ::fstat(fa.get(), &sa) != 0 || ::fstat(fb.get(), &sb) != 0) return false;
  if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
  constexpr size_t kBlock = 1 << 20;
  std::vector<char> ba(kBlock);
  std::vector<char> bb(kBlock);
  for (;;) {
    // Full blocks are needed because a short read on one side would make equal files look
    // different. Two equal files of 1,500,000 bytes give 1,048,576, then 451,424, then 0 on both
    // sides, and the 0 means true; two empty files match at once.
    const ssize_t na = read_fully(fa.get(), ba.data(), kBlock);
    const ssize_t nb = read_fully(fb.get(), bb.data(), kBlock);
    if (na < 0 || nb < 0 || na != nb) return false;
    if (na == 0) return true;
    if (!std::equal(ba.begin(), ba.begin() + na, bb.begin())) return false;
  }
}

bool is_world_folder(const fs::path& content) { return path_is_regular_file(content / "level.dat"); }

// Matches the name against the listed backups instead of joining it to a folder, so a name that is
// not in the list, or one with a path in it, finds nothing.
std::optional<fs::path> listed_backup(const KeptCopy& kept) {
  for (const BackupFile& backup : list_backups(kept.vault, kept.id)) {
    if (backup.path.filename() == kept.file) return backup.path;
  }
  return std::nullopt;
}

}  // namespace

KeptCopy kept_library_world(const Vault& vault, std::string id) {
  return {KeptCopy::Kind::LibraryWorld, vault, std::move(id), {}, {}};
}

KeptCopy kept_backup(const Vault& vault, std::string id, std::string file) {
  return {KeptCopy::Kind::Backup, vault, std::move(id), std::move(file), {}};
}

KeptCopy kept_in_any_backup(const Vault& vault, std::string id) {
  return {KeptCopy::Kind::AnyBackup, vault, std::move(id), {}, {}};
}

KeptCopy kept_file(fs::path path) { return {KeptCopy::Kind::SameFile, {}, {}, {}, std::move(path)}; }

bool holds_same_content(const fs::path& content, const KeptCopy& kept) {
  switch (kept.kind) {
    case KeptCopy::Kind::LibraryWorld: {
      if (!is_world_folder(content)) return false;
      auto world = find_library_world(kept.vault, kept.id);
      if (!world.ok()) return false;
      const std::string theirs = world_fingerprint(world->world);
      // An empty fingerprint proves nothing; without the first test, two empty ones would pass as
      // equal.
      return !theirs.empty() && theirs == world_fingerprint(content);
    }
    case KeptCopy::Kind::Backup: {
      const std::optional<fs::path> backup = listed_backup(kept);
      if (!backup) return false;
      if (path_is_regular_file(content)) return same_bytes(content, *backup);
      if (!is_world_folder(content)) return false;
      const std::string theirs = archive_fingerprint(*backup);
      return !theirs.empty() && theirs == world_fingerprint(content);
    }
    case KeptCopy::Kind::AnyBackup: {
      if (!is_world_folder(content)) return false;
      std::vector<BackupFile> backups = list_backups(kept.vault, kept.id);
      const Meta meta = read_meta(kept.vault.root, kept.id);
      // Puts the backup named by snapshot_file first and keeps the order of the rest: a, b, c with
      // c named becomes c, a, b. This changes only how soon a match is found, not the answer.
      std::stable_partition(backups.begin(), backups.end(), [&](const BackupFile& backup) {
        return meta.snapshot_file && backup.path.filename() == *meta.snapshot_file;
      });
      const std::string ours = backups.empty() ? std::string() : world_fingerprint(content);
      for (const BackupFile& backup : backups) {
        if (!ours.empty() && archive_fingerprint(backup.path) == ours) return true;
      }
      return false;
    }
    case KeptCopy::Kind::SameFile: return same_bytes(content, kept.path);
  }
  return false;
}

namespace {

// What the log names as the copy that stays.
fs::path kept_place(const KeptCopy& kept) { return kept.kind == KeptCopy::Kind::SameFile ? kept.path : kept.vault.root; }

}  // namespace

Result<bool> remove_if_kept(const fs::path& tree, const fs::path& content, const KeptCopy& kept) {
  return remove_when_proved(tree, content, [&] { return holds_same_content(content, kept); }, kept_place(kept));
}

// Works one way only: each regular file in `part` must have the same bytes at the same relative
// path in the library world, while the world may hold more. So part/x/y is compared with x/y in
// the world. Folders are not compared themselves, an empty `part` passes, and a link or special
// file fails.
bool holds_all_of(const fs::path& part, const KeptCopy& kept) {
  if (kept.kind != KeptCopy::Kind::LibraryWorld) return false;
  auto world = find_library_world(kept.vault, kept.id);
  if (!world.ok()) return false;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(part, ec), end; it != end; it.increment(ec)) {
    if (ec) return false;
    const fs::file_type type = it->symlink_status(ec).type();
    if (ec) return false;
    if (type == fs::file_type::directory) continue;
    if (type != fs::file_type::regular || !same_bytes(it->path(), world->world / it->path().lexically_relative(part))) {
      return false;
    }
  }
  // A folder that cannot be opened or read on leaves the iterator at its end, so the loop stops as
  // if finished; only `ec` tells the two apart.
  return !ec;
}

// `still` is asked only once the content has matched, and an empty function counts as yes.
Result<bool> remove_part_if_kept(const fs::path& tree, const KeptCopy& kept, const std::function<bool()>& still) {
  return remove_when_proved(tree, tree, [&] { return holds_all_of(tree, kept) && (!still || still()); },
                            kept_place(kept));
}


}  // namespace corvanel
