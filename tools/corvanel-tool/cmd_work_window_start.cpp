// `corvanel-tool work window_start`: the vault's opening the window makes as it starts, beside the
// window (startup/vault_tidy.h): the vault opened for change, which settles a killed move and tidies
// what killed commands left, and let go. The window runs it on a thread it never waits for; here it
// runs to its end, so a test can look at what it left.
#include <iostream>

#include "commands/vault_opener.h"
#include "subcommand.h"
#include "work.h"

namespace corvanel::tool {
namespace {

int run_window_start(AppHandle&, const std::vector<std::string>&) {
  Result<LockedVault> opened = open_vault_for_change();
  if (!opened.ok()) return fail(opened.error().text());
  std::cout << "Opened " << opened->vault.root.string() << "\n";
  return 0;
}

}  // namespace

CORVANEL_TOOL_WORK(window_start, "window_start", "", run_window_start);

}  // namespace corvanel::tool
