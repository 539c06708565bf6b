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

Error file_step_error(const std::string& step, const std::error_code& ec) {
  return Error::from_error_code(ec).context(step);
}

Error file_step_errno(const std::string& step, int err) {
  return Error::from_errno(err).context(step);
}

}  // namespace corvanel
