// The window backend of the shell: a GTK application with one window and its web view, showing the
// carried page under corvanel://localhost and carrying command calls, replies and events between
// the page and the program. Implemented by gtk_webkit.cpp, the one file that includes GTK; callers
// see only this plain interface.
#pragma once

#include <filesystem>
#include <functional>

#include "shell/shell.h"
#include "shell/shell_settings.h"
#include "util/error.h"

namespace corvanel::shell {

struct WindowShellOptions {
  // Where the web view keeps its per-user data (the page's local storage among it).
  std::filesystem::path website_data_folder;
  // Lets a WebDriver session drive the window (the program's --automation).
  bool automation = false;
};

// Builds the command handler once the shell's context exists; called once, on the main thread.
using HandlerFactory = std::function<CommandHandler(ShellContext& context)>;

// Opens the window and runs the event loop on the calling thread until the window is closed, then
// gives back the loop's exit status (0 after a close). Fails, before any window exists, when the
// shell cannot start (no display, for one).
Result<int> run_window_shell(ShellSettings settings, HandlerFactory make_handler, WindowShellOptions options);

}  // namespace corvanel::shell
