#include "game/staging_names.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>

namespace corvanel {
namespace {

std::atomic<uint64_t> staging_counter{0};

std::string_view prefix_of(StagingKind kind) {
  return kind == StagingKind::Play ? ".corvanel-play." : ".corvanel-removing.";
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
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
    std::string_view rest = name.substr(prefix.size());
    const size_t dot = rest.find('.');
    if (dot == std::string_view::npos || dot + 1 == rest.size()) return std::nullopt;
    const std::string_view run = rest.substr(0, dot);
    const size_t dash = run.find('-');
    if (dash == std::string_view::npos || !all_digits(run.substr(0, dash)) || !all_digits(run.substr(dash + 1))) {
      return std::nullopt;
    }
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(run.data(), run.data() + dash, pid);
    if (ec != std::errc() || pid <= 0) return std::nullopt;
    return StagingName{kind, pid, std::string(rest.substr(dot + 1))};
  }
  return std::nullopt;
}


}  // namespace corvanel
