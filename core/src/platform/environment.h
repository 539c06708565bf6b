// The environment layer: every look at the user's folders goes through here, so tests steer it
// by setting variables to temporary folders. The Windows names APPDATA, LOCALAPPDATA and
// USERPROFILE are read as plain variables on every call; on Linux they are usually unset, and then
// the XDG folders and HOME stand in for them:
//   APPDATA      -> $XDG_CONFIG_HOME, else $HOME/.config
//   LOCALAPPDATA -> $XDG_DATA_HOME,   else $HOME/.local/share
//   USERPROFILE  -> $HOME
// Thread-safe as long as nobody changes the environment meanwhile (tests do so only between cases).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"

namespace corvanel {

// The variable's value. Fails with "environment variable not found", or with
// "environment variable was not valid unicode: {}" when its bytes are not UTF-8.
Result<std::string> env_var(std::string_view name);

// APPDATA or its Linux stand-in (see above). Fails with the lookup error of APPDATA when neither
// APPDATA, XDG_CONFIG_HOME nor HOME gives a value.
Result<std::filesystem::path> roaming_app_data_folder();
// LOCALAPPDATA or its Linux stand-in.
Result<std::filesystem::path> local_app_data_folder();
// USERPROFILE or its Linux stand-in.
Result<std::filesystem::path> user_profile_folder();
// $XDG_DATA_HOME, else $HOME/.local/share: where Linux programs keep their data.
Result<std::filesystem::path> xdg_data_home();
// $HOME.
Result<std::filesystem::path> home_folder();

}  // namespace corvanel
