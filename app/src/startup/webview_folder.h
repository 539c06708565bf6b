// Where the window's web view keeps its per-user data, the page's local storage among it:
// $XDG_DATA_HOME/Corvanel/webview, else ~/.local/share/Corvanel/webview. The same at every start.
#pragma once

#include <filesystem>

#include "util/error.h"

namespace corvanel {

// Fails when neither XDG_DATA_HOME nor HOME gives a folder.
Result<std::filesystem::path> webview_data_folder();

}  // namespace corvanel
