/*
 * Words the context messages for file operations and puts them over system errors. The step
 * functions all show paths through display_path, so without_path_in can find a folder in a message
 * by searching for that same displayed form.
 */
#include "util/file_steps.h"

#include "util/text.h"

namespace corvanel {

std::string display_path(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::string creating_step(const std::filesystem::path& p) { return "creating " + display_path(p); }
std::string reading_step(const std::filesystem::path& p) { return "reading " + display_path(p); }
std::string opening_step(const std::filesystem::path& p) { return "opening " + display_path(p); }
std::string writing_step(const std::filesystem::path& p) { return "writing " + display_path(p); }
std::string copying_step(const std::filesystem::path& p) { return "copying " + display_path(p); }
std::string removing_step(const std::filesystem::path& p) { return "removing " + display_path(p); }
std::string removing_source_step(const std::filesystem::path& p) {
  return "removing source " + display_path(p);
}
std::string replacing_step(const std::filesystem::path& p) { return "replacing " + display_path(p); }

Error file_step_error(const std::string& step, const std::error_code& ec) {
  return Error::from_error_code(ec).context(step);
}

Error file_step_errno(const std::string& step, int err) {
  return Error::from_errno(err).context(step);
}

// Builds a new Error instead of trimming the old one, so an HTTP status is dropped with the outer
// messages. Contexts are inserted at the front, which leaves the innermost message at the back.
Error system_error_of(const Error& error) {
  if (error.os_error() != 0) return Error::from_errno(error.os_error());
  return Error(error.chain().back());
}

Error without_path_in(const std::filesystem::path& folder, Error error, const std::string& step) {
  const std::string shown = display_path(folder);
  // A substring match also catches paths below the folder, since their displayed form begins with
  // the folder's.
  for (const std::string& message : error.chain()) {
    if (message.find(shown) != std::string::npos) return system_error_of(error).context(step);
  }
  return error;
}

}  // namespace corvanel
