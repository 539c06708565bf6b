// The process list: the executable name of every process on the machine, read from /proc. Under
// Wine a Windows program's argv[0] is its Windows path, so the name is the part after the last "/"
// or "\". Tests put a fixed list in place with ScopedProcessList (game/test_overrides.h), so nothing that checks for the
// game depends on what runs on the machine.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// One name per process, in /proc's order; names are valid UTF-8 (other bytes become U+FFFD).
// Processes that end while the list is read are left out. Never fails: a /proc that cannot be
// read gives the empty list.
std::vector<std::string> process_names();

// The name of one process from the contents of its /proc/PID/cmdline and /proc/PID/comm: the
// base name of argv[0] split at both "/" and "\", else the comm text without its line end.
std::string process_name_from(std::string_view cmdline, std::string_view comm);

// Reads the process list from `proc_root` instead of /proc (a folder laid out like /proc).
std::vector<std::string> process_names_in(const std::filesystem::path& proc_root);

}  // namespace corvanel
