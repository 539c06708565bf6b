#include "game/staging_names.h"

#include <unistd.h>

#include <atomic>
#include <climits>

#include "platform/abandoned_files.h"

namespace corvanel {
namespace {

std::atomic<uint64_t> staging_counter{0};

std::string_view prefix_of(StagingKind kind) {
  return kind == StagingKind::Play ? ".corvanel-play." : ".corvanel-removing.";
}

}  // namespace

std::optional<std::string> staging_name(StagingKind kind, std::string_view folder) {
  std::string name(prefix_of(kind));
  name += std::to_string(::getpid()) + "-" + std::to_string(staging_counter.fetch_add(1)) + ".";
  name += folder;
  if (folder.empty() || name.size() > NAME_MAX) return std::nullopt;
  return name;
}

std::optional<StagingName> parse_staging_name(std::string_view name) {
  for (StagingKind kind : {StagingKind::Play, StagingKind::Removal}) {
    const std::string_view prefix = prefix_of(kind);
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = name.substr(prefix.size());
    const size_t dot = rest.find('.');
    if (dot == std::string_view::npos || dot + 1 == rest.size()) return std::nullopt;
    const std::optional<pid_t> pid = run_tag_process(rest.substr(0, dot));
    if (!pid) return std::nullopt;
    return StagingName{kind, *pid, std::string(rest.substr(dot + 1))};
  }
  return std::nullopt;
}

}  // namespace corvanel
