/*
 * Reads the process id back out of a temporary's name and asks the system whether that process
 * still runs. temp_file_writer cuts the name down to its tag and leaves checking the tag to
 * run_tag_process.
 */
#include "platform/abandoned_files.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "util/store_names.h"

namespace corvanel {

// Signal 0 delivers nothing and only tests the target; EPERM means the process exists but may not
// be signalled.
bool process_is_running(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM; }

std::optional<pid_t> run_tag_process(std::string_view tag) {
  const size_t dash = tag.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == tag.size()) return std::nullopt;
  if (tag.find_first_not_of("0123456789", dash + 1) != std::string_view::npos) return std::nullopt;
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(tag.data(), tag.data() + dash, pid);
  // Parsing must stop exactly at the dash, so "12x-3" gives none, as does a number too large for
  // pid_t.
  if (ec != std::errc() || end != tag.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

std::optional<pid_t> temp_file_writer(std::string_view file) {
  for (std::string_view suffix : {kPartialArchiveName.name, kTemporaryFileName.name}) {
    if (file.size() <= suffix.size() + 1 || file.front() != '.' || !file.ends_with(suffix)) continue;
    const std::string_view rest = file.substr(1, file.size() - 1 - suffix.size());
    // The last dot starts the tag, so a name may hold dots itself: "a.zip.12-3" gives "12-3".
    const size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return run_tag_process(rest.substr(dot + 1));
  }
  return std::nullopt;
}

}  // namespace corvanel
