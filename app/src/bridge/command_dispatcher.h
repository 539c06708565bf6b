// The program's command handler: matches a call's name against the command table and, for a
// command, starts one task that owns the call and returns at once, without waiting; every other
// name is left to the shell ("Command {} not found"). Plain C++: no window toolkit in here.
#pragma once

#include <memory>
#include <span>

#include "bridge/command_table.h"
#include "bridge/launcher.h"
#include "shell/shell.h"

namespace corvanel::bridge {

// The dispatcher with its runtime, sign-in state and launcher. It must outlive every call it took.
class CommandBridge {
 public:
  CommandBridge(AppHandle& app, std::span<const CommandEntry> table = command_table(),
                std::unique_ptr<Launcher> launcher = make_process_launcher());
  CommandBridge(const CommandBridge&) = delete;
  CommandBridge& operator=(const CommandBridge&) = delete;

  // Takes the call over and returns true for a command of the table; false, the call untouched,
  // for any other name. Never blocks.
  bool dispatch(shell::CommandCall& call);

  PendingLogin& pending() { return services_.pending; }
  TaskRuntime& runtime() { return runtime_; }

 private:
  std::span<const CommandEntry> table_;
  std::unique_ptr<Launcher> launcher_;
  TaskRuntime runtime_;
  BridgeServices services_;
};

}  // namespace corvanel::bridge

namespace corvanel {

// The handler the shell is given: the program's commands, progress through the shell's
// application handle. It keeps the dispatcher alive for as long as the shell holds it. Work may
// still run on the blocking pool when the window closes, so the program should end with _exit
// (no static destructors under running work) instead of returning from main.
shell::CommandHandler make_command_dispatcher(shell::ShellContext& shell);

}  // namespace corvanel
