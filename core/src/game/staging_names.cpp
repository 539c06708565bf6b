/*
 * Splits a staging folder name into its kind, process id and game folder, and tells the store's
 * own folder names from others.
 */
#include "game/staging_names.h"

#include "platform/abandoned_files.h"
#include "platform/run_folder.h"
#include "util/store_names.h"

namespace corvanel {

std::optional<StagingName> parse_staging_name(std::string_view name) {
  for (StagingKind kind : {StagingKind::Play, StagingKind::Removal}) {
    const std::string_view prefix = kind == StagingKind::Play ? kEarlierPlayName.name : kEarlierRemovalName.name;
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = name.substr(prefix.size());
    // The first dot ends the run tag, so the folder part may hold dots itself: "12-3.My.World"
    // splits into "12-3" and "My.World". An empty folder part is refused.
    const size_t dot = rest.find('.');
    if (dot == std::string_view::npos || dot + 1 == rest.size()) return std::nullopt;
    const std::optional<pid_t> pid = run_tag_process(rest.substr(0, dot));
    if (!pid) return std::nullopt;
    return StagingName{kind, *pid, std::string(rest.substr(dot + 1))};
  }
  return std::nullopt;
}

bool is_store_folder_name(std::string_view name) {
  return parse_staging_name(name).has_value() || run_folder_kind(name).has_value();
}

}  // namespace corvanel
