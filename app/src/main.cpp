// The program's entry: reads the command line, builds the shell settings on a thread with an 8 MiB
// stack, starts the vault's tidy-up beside the window, and runs the window until it is closed. The
// process then ends at once, without waiting for command work still running.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command_dispatcher.h"
#include "shell/carried_files.h"
#include "shell/shell_settings.h"
#include "shell/window_shell.h"
#include "startup/program_options.h"
#include "startup/stack_thread.h"
#include "startup/vault_tidy.h"
#include "startup/webview_folder.h"

namespace {

[[noreturn]] void fail_start(const std::string& line, int status) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  _exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvanel;
  Result<ProgramOptions> options = parse_program_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options.ok()) fail_start("usage: corvanel [--automation] [--service-ca FILE] [--service-at HOST:PORT]: " + options.error().text(), 2);
  Result<TransportSettings> transport = service_redirect_transport(options->services);
  if (!transport.ok()) fail_start(transport.error().text(), 2);
  set_default_transport(std::move(transport).value());

  std::optional<shell::ShellSettings> settings;
  std::string settings_fault;
  Status started = run_on_stack_thread(8 * 1024 * 1024, [&] {
    try {
      settings = shell::build_context(shell::carried_page_files(), shell::carried_icon_png());
    } catch (const std::exception& e) {
      settings_fault = e.what();
    }
  });
  if (!started.ok()) fail_start("unable to create thread with 8MiB stack: " + started.error().text(), 101);
  if (!settings) fail_start("creating the generated shell settings failed: " + settings_fault, 101);

  Result<std::filesystem::path> data_folder = webview_data_folder();
  if (!data_folder.ok()) fail_start("error while running Corvanel: " + data_folder.error().text(), 101);
  tidy_vault_in_background();
  shell::WindowShellOptions shell_options{*data_folder, options->automation};
  Result<int> status = shell::run_window_shell(std::move(*settings), make_command_dispatcher, std::move(shell_options));
  if (!status.ok()) fail_start("error while running Corvanel: " + status.error().text(), 101);
  std::fflush(nullptr);
  _exit(*status);
}
