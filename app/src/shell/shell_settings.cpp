#include "shell/shell_settings.h"

#include "app_version.h"
#include "shell/shell_calls.h"

namespace corvanel::shell {

ShellSettings build_context(PageFiles page_files, std::span<const uint8_t> icon_png) {
  ShellSettings s;
  s.identifier = "app.corvanel.desktop";
  s.product_name = product_name();
  s.version = product_version();
  s.package_name = "corvanel-app";
  s.description = "Corvanel's desktop application: the window shell in front of corvanel-core";
  s.window.title = product_name();
  s.window.width = 1180;
  s.window.height = 820;
  s.window.min_width = 900;
  s.window.min_height = 600;
  s.page_files = std::move(page_files);
  s.icon_png = icon_png;
  // The page listens for "progress" and opens the file and folder chooser; nothing else of the
  // shell is offered to it (the save chooser above all).
  for (std::string_view call : granted_shell_calls()) {
    s.granted_calls.push_back({std::string(call), {s.window.label}});
  }
  return s;
}

}  // namespace corvanel::shell
