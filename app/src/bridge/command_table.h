// The thirty commands the page calls: each name with its arguments in decoding order and the body
// that runs as the call's task. A name selects a command only when it is the same text, byte for
// byte: no trimming, case folding or prefixes.
#pragma once

#include <span>
#include <string_view>

#include "bridge/command_args.h"
#include "bridge/command_task.h"

namespace corvanel::bridge {

// A body starts when its call's arguments have decoded; it answers through call.reply.
using CommandBody = CommandTask (*)(Invocation call);

struct CommandEntry {
  std::string_view name;
  std::span<const ArgSpec> args;
  CommandBody body;
};

// The entry named exactly `name` in `table`, or nullptr. Compares lengths first; allocates nothing.
const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name);

// The program's commands.
std::span<const CommandEntry> command_table();

// The parts of the table, one per group of commands.
std::span<const CommandEntry> vault_commands();
std::span<const CommandEntry> signin_commands();
std::span<const CommandEntry> opener_commands();
std::span<const CommandEntry> realms_commands();

}  // namespace corvanel::bridge
