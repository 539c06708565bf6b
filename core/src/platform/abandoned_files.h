// Files that a run which has ended left half-written: the hidden temporaries ".{name}.{pid}-{n}"
// + ".tmp" or ".partial" that unique_temp_path (util/file_io.h) names. Such a file becomes a real
// one only by its rename into place, so it is never the only copy of anything, and once the
// process that made it is gone nobody will finish it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace corvanel {

// True while the process `pid` runs (this process included).
bool process_is_running(pid_t pid);

// The process of a run tag "{pid}-{n}", both parts decimal digits, that unique_temp_path and the
// game-side staging names carry; none for any other text.
std::optional<pid_t> run_tag_process(std::string_view tag);

// The process that made the temporary `file_name`; none for a name unique_temp_path does not make.
std::optional<pid_t> temp_file_writer(std::string_view file_name);

}  // namespace corvanel
