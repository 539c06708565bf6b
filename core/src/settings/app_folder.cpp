/*
 * Appends Corvanel to the roaming folder; a failed lookup keeps its cause under the added context.
 */
#include "settings/app_folder.h"

#include "platform/environment.h"

namespace corvanel {

Result<std::filesystem::path> app_folder() {
  auto roaming = roaming_app_data_folder();
  if (!roaming.ok()) return std::move(roaming).error().context("APPDATA is not set");
  return *roaming / "Corvanel";
}

}  // namespace corvanel
