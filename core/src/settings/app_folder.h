// The application folder: the folder Corvanel in the user's roaming application-data folder (APPDATA,
// on Linux its stand-in ~/.config). It holds config.json and auth.json. It is not created in advance;
// the first write of either file creates it.
#pragma once

#include <filesystem>

#include "util/error.h"

namespace corvanel {

// The application folder, read afresh from the environment on every call. Fails with
// "APPDATA is not set" over the environment lookup's own message.
Result<std::filesystem::path> app_folder();

}  // namespace corvanel
