#include "vault/layout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/dir_listing.h"
#include "removal/removal.h"
#include "util/durability.h"
#include "util/file_steps.h"

namespace corvanel {

std::filesystem::path library_dir(const std::filesystem::path& root) { return root / "library"; }
std::filesystem::path backups_dir(const std::filesystem::path& root) { return root / "backups"; }
std::filesystem::path exports_dir(const std::filesystem::path& root) { return root / "exports"; }

Result<std::string> claim_vault_id(const std::filesystem::path& vault_root, std::string_view stamp) {
  const std::string first = "w" + std::string(stamp);
  const std::filesystem::path library = library_dir(vault_root);
  CV_TRY_STATUS(create_folders_durably(library));
  for (uint64_t n = 1;; ++n) {
    std::string candidate = n == 1 ? first : first + "-" + std::to_string(n);
    if (::mkdir((library / candidate).c_str(), 0755) == 0) {
      // The claimed folder must stay in the library once a world is built in it.
      if (Status flushed = flush_folder(library); !flushed.ok()) {
        remove_store_temporary(library / candidate);
        return std::move(flushed).error().context(creating_step(library / candidate));
      }
      return candidate;
    }
    if (errno != EEXIST) return file_step_errno(creating_step(library / candidate));
  }
}

bool is_mcworld_file(const std::filesystem::path& entry) {
  return entry.filename().extension() == ".mcworld";
}

bool is_deleted_backup_stem(std::string_view stem) {
  constexpr std::string_view suffix = "-deleted";
  return stem.size() >= suffix.size() && stem.substr(stem.size() - suffix.size()) == suffix;
}

bool remove_backup_folder_if_no_archives(const std::filesystem::path& backups,
                                         const std::filesystem::path& folder) {
  // Component by component: "backups", "backups/" and "backups/." are the same folder.
  auto components = [](const std::filesystem::path& p) {
    std::filesystem::path out;
    for (const auto& c : p) {
      if (!c.empty() && c != ".") out /= c;
    }
    return out;
  };
  if (components(folder) == components(backups)) return false;

  // Kept unless the whole listing was read and held no archive: a listing that fails part-way may
  // have stopped before one.
  const std::optional<bool> holds_archive =
      folder_holds_entry(folder, [](std::string_view name) { return is_mcworld_file(name); });
  if (holds_archive != false) return false;
  return remove_asked(folder).ok();
}

}  // namespace corvanel
