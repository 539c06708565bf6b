/*
 * Joins the four groups of commands into one table and finds entries by a linear scan in which the
 * first match wins.
 */
#include "bridge/command_table.h"

#include <vector>

namespace corvanel::bridge {

const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name) {
  for (const CommandEntry& entry : table) {
    if (entry.name.size() == name.size() && entry.name == name) return &entry;
  }
  return nullptr;
}

std::span<const CommandEntry> command_table() {
  // Built once, on first use, and never changed afterwards, so spans and entry pointers into it
  // stay valid.
  static const std::vector<CommandEntry> all = [] {
    std::vector<CommandEntry> entries;
    for (auto part : {vault_commands(), signin_commands(), opener_commands(), realms_commands()}) {
      entries.insert(entries.end(), part.begin(), part.end());
    }
    return entries;
  }();
  return all;
}

}  // namespace corvanel::bridge
