// How file steps name their path in error texts: "creating {}", "reading {}", ... with the path
// shown in this platform's usual form and bytes that are not text replaced by U+FFFD.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "util/error.h"

namespace corvanel {

// The path as shown to the player: forward slashes, invalid bytes as U+FFFD.
std::string display_path(const std::filesystem::path& path);

std::string creating_step(const std::filesystem::path& path);
std::string reading_step(const std::filesystem::path& path);
std::string opening_step(const std::filesystem::path& path);
std::string writing_step(const std::filesystem::path& path);
std::string copying_step(const std::filesystem::path& path);
std::string removing_step(const std::filesystem::path& path);
std::string removing_source_step(const std::filesystem::path& path);
std::string replacing_step(const std::filesystem::path& path);

// The system error of `ec` wrapped in the step message: step(path): system message.
Error file_step_error(const std::string& step, const std::error_code& ec);
// The same with the current errno.
Error file_step_errno(const std::string& step, int err = errno);

// The system's error at the bottom of `error` alone, without the steps above it and the paths they
// name; the innermost message when no system error was recorded. For a failure inside one of the
// store's own folders, whose names are no part of an answer.
Error system_error_of(const Error& error);

// `error` as it is when none of its messages names `folder` (or a path in it); otherwise `step`
// over system_error_of(error). For a step that works in one of the store's own folders.
Error without_path_in(const std::filesystem::path& folder, Error error, const std::string& step);

}  // namespace corvanel
