#include "removal/removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/abandoned_files.h"
#include "platform/dir_listing.h"
#include "platform/file_system_id.h"
#include "platform/run_folder.h"
#include "platform/folder_tree.h"
#include "removal/take_apart.h"
#include "removal/test_overrides.h"
#include "util/durability.h"
#include "util/file_steps.h"
#include "util/store_names.h"

namespace corvanel {

namespace fs = std::filesystem;
using removal_detail::Stopped;

namespace {

std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}
std::vector<RemovalRecord>*& active_log() {
  static std::vector<RemovalRecord>* log = nullptr;
  return log;
}

void log_removal(RemovalRecord::Reason reason, const fs::path& path, const fs::path& kept = {}) {
  std::lock_guard lock(log_mutex());
  if (active_log()) active_log()->push_back({reason, path, kept});
}

// `path` as the folder that holds it and its own name: "a/b/" is b in a. Nothing else of the path
// is tidied as text: "l/../V" is V in whatever folder the link l leads up from, as the system
// resolves it, so the folder a proof looked in is the one the removal acts in.
struct Entry {
  fs::path folder;
  std::string name;
};
std::optional<Entry> split(const fs::path& path) {
  fs::path entry = path;
  if (!entry.has_filename()) entry = entry.parent_path();
  const std::string name = entry.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return Entry{entry.parent_path(), name};
}

// The failure of a removal of `path` that stopped at `stopped`.
Error stopped_error(const fs::path& path, const Stopped& stopped) {
  const std::string step = removing_step(path);
  if (stopped.err == EXDEV) {
    return Error(display_path(stopped.at) + " is another file system mounted there, so it was left as it is")
        .context(step);
  }
  return file_step_errno(step, stopped.err);
}

// The failure of a removal of `path` that kept the link there, with what it names.
Error link_kept_error(const fs::path& path) {
  return Error(display_path(path) + " is a link, so what it names was left as it is").context(removing_step(path));
}

bool is_trash(std::string_view name) { return run_folder_kind(name) == RunFolderKind::Trash; }

// Renames the folder `entry` whole into a new trash folder beside it and flushes that, then takes
// the trash apart; a file or link, which one call removes, goes at once (a link kept instead with
// Link::Keep). A folder of another file system mounted there stays as it is. When `tree` is the
// run folder `held`, it goes apart in the trash as a run folder, letting go of its lock last.
enum class Link { Remove, Keep };
Status remove_through_trash(const fs::path& tree, Link link = Link::Remove, RunFolder* held = nullptr) {
  const std::string step = removing_step(tree);
  const std::optional<Entry> entry = split(tree);
  if (!entry) return Error(display_path(tree) + " names no entry to remove").context(step);
  const OwnedFd parent = removal_detail::open_folder(entry->folder, true);
  if (parent.get() < 0) return errno == ENOENT ? ok_status() : file_step_errno(step);
  struct stat st;
  if (::fstatat(parent.get(), entry->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? ok_status() : file_step_errno(step);
  }
  if (link == Link::Keep && S_ISLNK(st.st_mode)) return link_kept_error(tree);
  if (is_mount_point_at(parent.get(), entry->name.c_str())) return stopped_error(tree, {EXDEV, tree});
  mark_source_removal(tree);
  if (!S_ISDIR(st.st_mode)) {
    if (Stopped stopped = removal_detail::unlink_at(parent.get(), entry->name, tree)) return stopped_error(tree, stopped);
    return flush_folder(entry->folder).context(step);
  }
  CV_TRY_ASSIGN(RunFolder trash, RunFolder::create(entry->folder / run_folder_name(RunFolderKind::Trash)));
  const std::string trash_name = trash.path().filename().string();
  // A rename moves the entry itself, a link as a link.
  if (::rename((entry->folder / entry->name).c_str(), (trash.path() / entry->name).c_str()) != 0) {
    const int err = errno;
    (void)removal_detail::take_apart_run_folder_at(parent.get(), trash_name, trash.path(), trash);
    return file_step_errno(step, err);
  }
  // Until the rename is on disk the tree may come back whole after a crash; it is taken apart after.
  CV_TRY_STATUS(flush_folder(entry->folder).context(step));
  if (held) {
    const OwnedFd in_trash = removal_detail::open_folder(trash.path(), false);
    if (in_trash.get() < 0) return file_step_errno(step);
    const fs::path shown = trash.path() / entry->name;
    if (Stopped stopped = removal_detail::take_apart_run_folder_at(in_trash.get(), entry->name, shown, *held)) {
      return stopped_error(tree, stopped);
    }
  }
  if (Stopped stopped = removal_detail::take_apart_run_folder_at(parent.get(), trash_name, trash.path(), trash)) {
    return stopped_error(tree, stopped);
  }
  return flush_folder(entry->folder).context(step);
}

// Takes `path` apart where it lies (as the run folder `run` when named: its lock file last); the
// first stop, or none.
Stopped take_apart(const fs::path& path, RunFolder* run = nullptr) {
  const std::optional<Entry> entry = split(path);
  if (!entry) return {EINVAL, path};
  const OwnedFd parent = removal_detail::open_folder(entry->folder, true);
  if (parent.get() < 0) return errno == ENOENT ? Stopped{} : Stopped{errno, path};
  return run ? removal_detail::take_apart_run_folder_at(parent.get(), entry->name, path, *run)
             : removal_detail::take_apart_at(parent.get(), entry->name, path);
}

// The names in `folder`, which is followed when it is a link only with `follow`; none when it
// cannot be listed to its end.
std::optional<std::vector<std::string>> names_in(const fs::path& folder, bool follow) {
  const OwnedFd fd = removal_detail::open_folder(folder, follow);
  if (fd.get() < 0) return std::nullopt;
  return removal_detail::names_at(fd.get());
}

// True when `content` is a real folder or regular file, not a link, and neither it nor a folder in
// it is another file system's than the folder it lies in: a proof of it holds of what a removal
// would take, and nothing else, and the removal can take it.
bool provable(const fs::path& content) {
  struct stat st;
  if (::lstat(content.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return true;
  return S_ISDIR(st.st_mode) && !is_mount_point(content) && !first_mount_point_in(content);
}

}  // namespace

Result<bool> remove_when_proved(const fs::path& tree, const fs::path& content, const std::function<bool()>& proof,
                                const fs::path& kept) {
  if (!provable(tree) || !provable(content) || !proof()) return false;
  log_removal(RemovalRecord::Reason::Proved, tree, kept);
  CV_TRY_STATUS(remove_through_trash(tree));
  return true;
}

Status discard_verified(const fs::path& tree) {
  log_removal(RemovalRecord::Reason::Verified, tree);
  return remove_through_trash(tree);
}

Status discard_verified_run_folder(RunFolder& run) {
  log_removal(RemovalRecord::Reason::Verified, run.path());
  return remove_through_trash(run.path(), Link::Remove, &run);
}

Status discard_verified_unless_link(const fs::path& tree) {
  log_removal(RemovalRecord::Reason::Verified, tree);
  return remove_through_trash(tree, Link::Keep);
}

void remove_store_temporary(const fs::path& path) {
  log_removal(RemovalRecord::Reason::Temporary, path);
  (void)take_apart(path);
}

Status remove_run_folder(RunFolder& run) {
  log_removal(RemovalRecord::Reason::Temporary, run.path());
  const fs::path path = run.path();
  if (Stopped stopped = take_apart(path, &run)) return stopped_error(path, stopped);
  return flush_folder(path.parent_path()).context(removing_step(path));
}

void remove_abandoned_temporaries(const fs::path& folder) {
  const OwnedFd fd = removal_detail::open_folder(folder, true);
  if (fd.get() < 0) return;
  const std::optional<std::vector<std::string>> names = removal_detail::names_at(fd.get());
  if (!names) return;
  for (const std::string& name : *names) {
    const auto writer = temp_file_writer(name);
    if (!writer || process_is_running(*writer)) continue;
    struct stat st;
    if (::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    log_removal(RemovalRecord::Reason::Temporary, folder / name);
    (void)removal_detail::unlink_at(fd.get(), name, folder / name);
  }
}

Status remove_store_note(const fs::path& file, NoteFlush flush) {
  const std::string step = removing_step(file);
  const std::optional<Entry> entry = split(file);
  if (!entry) return Error(display_path(file) + " names no entry to remove").context(step);
  const OwnedFd parent = removal_detail::open_folder(entry->folder, true);
  if (parent.get() < 0) return errno == ENOENT ? ok_status() : file_step_errno(step);
  if (::faccessat(parent.get(), entry->name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
    return ok_status();
  }
  log_removal(RemovalRecord::Reason::Note, file);
  if (Stopped stopped = removal_detail::unlink_at(parent.get(), entry->name, file)) return stopped_error(file, stopped);
  return flush == NoteFlush::Folder ? flush_folder(entry->folder) : ok_status();
}

Status remove_asked(const fs::path& path) {
  log_removal(RemovalRecord::Reason::Asked, path);
  return remove_through_trash(path);
}

Status remove_emptied_folder_checked(const fs::path& folder, std::initializer_list<std::string_view> store_files) {
  const std::string step = removing_step(folder);
  const std::optional<Entry> entry = split(folder);
  if (!entry) return Error(display_path(folder) + " names no entry to remove").context(step);
  struct stat st;
  if (::lstat((entry->folder / entry->name).c_str(), &st) != 0) return errno == ENOENT ? ok_status() : file_step_errno(step);
  // A link is no folder of ours, whatever it names.
  if (!S_ISDIR(st.st_mode)) return file_step_errno(step, ENOTDIR);
  tidy_trash(folder);
  remove_abandoned_temporaries(folder);
  const std::optional<std::vector<std::string>> names = names_in(folder, false);
  if (!names) return file_step_errno(step, errno == 0 ? EIO : errno);
  const auto ours = [&](const std::string& name) {
    return std::find(store_files.begin(), store_files.end(), name) != store_files.end();
  };
  if (!std::all_of(names->begin(), names->end(), ours)) return ok_status();
  log_removal(RemovalRecord::Reason::Emptied, folder);
  const OwnedFd fd = removal_detail::open_folder(folder, false);
  if (fd.get() < 0) return file_step_errno(step);
  for (const std::string& name : *names) {
    if (Stopped stopped = removal_detail::unlink_at(fd.get(), name, folder / name)) return stopped_error(folder, stopped);
  }
  const OwnedFd parent = removal_detail::open_folder(entry->folder, true);
  if (parent.get() < 0) return file_step_errno(step);
  if (Stopped stopped = removal_detail::rmdir_at(parent.get(), entry->name, folder)) return stopped_error(folder, stopped);
  return flush_folder(entry->folder).context(step);
}

Status remove_link_to_removed_folder(const fs::path& link) {
  const std::string step = removing_step(link);
  const std::optional<Entry> entry = split(link);
  if (!entry) return Error(display_path(link) + " names no entry to remove").context(step);
  const OwnedFd parent = removal_detail::open_folder(entry->folder, true);
  if (parent.get() < 0) return errno == ENOENT ? ok_status() : file_step_errno(step);
  struct stat st, named;
  if (::fstatat(parent.get(), entry->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode) ||
      ::fstatat(parent.get(), entry->name.c_str(), &named, 0) == 0 || errno != ENOENT) {
    return ok_status();
  }
  log_removal(RemovalRecord::Reason::Emptied, link);
  if (Stopped stopped = removal_detail::unlink_at(parent.get(), entry->name, link)) return stopped_error(link, stopped);
  return flush_folder(entry->folder).context(step);
}

bool remove_emptied_folder(const fs::path& folder, std::initializer_list<std::string_view> store_files) {
  if (!entry_is_folder(folder)) return !entry_exists(folder);
  return remove_emptied_folder_checked(folder, store_files).ok() && !entry_exists(folder);
}

void remove_empty_run_folder(const fs::path& folder) {
  const std::optional<Entry> entry = split(folder);
  if (!entry) return;
  const OwnedFd parent = removal_detail::open_folder(entry->folder, true);
  if (parent.get() < 0) return;
  const OwnedFd fd(::openat(parent.get(), entry->name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return;
  const std::optional<std::vector<std::string>> names = removal_detail::names_at(fd.get());
  if (!names || !names->empty()) return;
  log_removal(RemovalRecord::Reason::Temporary, folder);
  // Only an empty folder can go: whatever comes into it meanwhile keeps it.
  if (!removal_detail::rmdir_at(parent.get(), entry->name, folder)) (void)flush_folder(entry->folder);
}

void tidy_trash(const fs::path& folder) {
  // The folder is the caller's; what lies in it is never followed.
  const std::optional<std::vector<std::string>> names = names_in(folder, true);
  if (!names) return;
  for (const std::string& name : *names) {
    if (!is_trash(name)) continue;
    if (std::optional<RunFolder> trash = RunFolder::claim_abandoned(folder / name)) {
      log_removal(RemovalRecord::Reason::Trash, trash->path());
      if (!take_apart(trash->path(), &*trash)) (void)flush_folder(folder);
    } else {
      remove_empty_run_folder(folder / name);
    }
  }
}

// ScopedRemovalLog, declared in removal/test_overrides.h.
ScopedRemovalLog::ScopedRemovalLog() {
  std::lock_guard lock(log_mutex());
  active_log() = &records_;
}

ScopedRemovalLog::~ScopedRemovalLog() {
  std::lock_guard lock(log_mutex());
  active_log() = nullptr;
}

std::vector<RemovalRecord> ScopedRemovalLog::records() const {
  std::lock_guard lock(log_mutex());
  return records_;
}

}  // namespace corvanel
