/*
 * Appends the program's own two folder levels to the user's data folder; nothing is created here.
 */
#include "startup/webview_folder.h"

#include "platform/environment.h"

namespace corvanel {

Result<std::filesystem::path> webview_data_folder() {
  Result<std::filesystem::path> data = xdg_data_home();
  if (!data.ok()) return std::move(data).error().context("finding the web view's data folder");
  return *data / "Corvanel" / "webview";
}

}  // namespace corvanel
