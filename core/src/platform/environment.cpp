#include "platform/environment.h"

#include <cstdlib>

#include "util/text.h"

namespace corvanel {
namespace {

// XDG variables that are empty count as unset, as the XDG rules say.
Result<std::string> non_empty_var(std::string_view name) {
  CV_TRY_ASSIGN(std::string value, env_var(name));
  if (value.empty()) return Error("environment variable not found");
  return value;
}

Result<std::filesystem::path> under_home(std::string_view xdg_name, const char* fallback) {
  if (auto xdg = non_empty_var(xdg_name); xdg.ok()) return std::filesystem::path(*xdg);
  CV_TRY_ASSIGN(std::string home, non_empty_var("HOME"));
  return std::filesystem::path(home) / fallback;
}

// A Windows-named variable, else its Linux stand-in; a failing stand-in reports the Windows
// variable's own lookup error, which is what the messages built on it name.
Result<std::filesystem::path> windows_folder(std::string_view windows_name,
                                             Result<std::filesystem::path> (*stand_in)()) {
  auto value = env_var(windows_name);
  if (value.ok()) return std::filesystem::path(*value);
  if (value.error().message() != "environment variable not found") return std::move(value).error();
  auto linux_value = stand_in();
  if (linux_value.ok()) return linux_value;
  return std::move(value).error();
}

Result<std::filesystem::path> xdg_config_home() { return under_home("XDG_CONFIG_HOME", ".config"); }

}  // namespace

Result<std::string> env_var(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return Error("environment variable not found");
  std::string text(value);
  if (!is_valid_utf8(text)) {
    return Error("environment variable was not valid unicode: \"" + utf8_lossy(text) + "\"");
  }
  return text;
}

Result<std::filesystem::path> xdg_data_home() { return under_home("XDG_DATA_HOME", ".local/share"); }

Result<std::filesystem::path> home_folder() {
  CV_TRY_ASSIGN(std::string home, non_empty_var("HOME"));
  return std::filesystem::path(home);
}

Result<std::filesystem::path> roaming_app_data_folder() { return windows_folder("APPDATA", xdg_config_home); }
Result<std::filesystem::path> local_app_data_folder() { return windows_folder("LOCALAPPDATA", xdg_data_home); }
Result<std::filesystem::path> user_profile_folder() { return windows_folder("USERPROFILE", home_folder); }

}  // namespace corvanel
