// What the window shell starts from: who the application is, its one window "main", the page files
// carried in the program, the window icon and the shell's own calls the page may make. Built once
// at start-up by build_context from constants only, then read-only for the life of the process.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shell/page_files.h"

namespace corvanel::shell {

struct WindowSettings {
  std::string label = "main";
  std::string page = "index.html";  // a key of the page files, not a web address
  std::string title;
  double width = 0;
  double height = 0;
  double min_width = 0;
  double min_height = 0;
};

// One shell call the page may make ("shell.dialog.open"), from the windows whose label matches one
// of `windows` exactly, and only from the shell's own local pages.
struct ShellGrant {
  std::string call;
  std::vector<std::string> windows;
};

struct ShellSettings {
  std::string identifier;    // the GTK application id
  std::string product_name;  // shown as the window's title and to automation sessions
  std::string version;
  std::string package_name;
  std::string description;
  WindowSettings window;
  PageFiles page_files;
  std::span<const uint8_t> icon_png;  // the window icon as PNG bytes; empty when the build has none
  std::vector<ShellGrant> granted_calls;
};

// The settings of this program, with `page_files` and `icon_png` placed in unchanged.
ShellSettings build_context(PageFiles page_files, std::span<const uint8_t> icon_png);

}  // namespace corvanel::shell
