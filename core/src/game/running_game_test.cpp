/*
 * Checks the game-name rule, the process list and the refusal built on them, whatever runs on the
 * machine. The tests of the filter and the refusal put a fixed list in place with
 * ScopedProcessList, which process_names() answers until the guard goes out of scope. The name
 * tests call their functions directly, and the folder test reads a made-up /proc tree in a
 * temporary folder.
 */
#include "game/running_game.h"

#include <gtest/gtest.h>

#include "game/process_list.h"
#include "game/test_overrides.h"
#include "testing/temp_dir.h"

namespace corvanel {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(IsGameProcess, MatchesTheNameRule) {
  // The client name has to match whole, so its shortened form is refused, while "minecraft" may
  // stand anywhere in a name.
  const std::pair<const char*, bool> cases[] = {
      {"Minecraft.Windows.exe", true}, {"MINECRAFT.EXE", true},        {"MinecraftLauncher.exe", true},
      {"minecraft-launcher", true},    {"my-mInEcRaFt-tool", true},    {"minecraf.exe", false},
      {"mcpelauncher-client", true},   {"mcpelauncher-ui-qt", false},  {"mcpelauncher-cl", false},
      {"", false},                     {"M\xC4\xB0NECRAFT.EXE", false},  // U+0130 lower-cases to i + U+0307
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_game_process(name), expected) << name;
}

TEST(RunningProcessNames, KeepsGameNamesSortedOnce) {
  ScopedProcessList fake({"bash", "Minecraft.Windows.exe", "MinecraftLauncher.exe", "Minecraft.Windows.exe",
                          "minecraf.exe", "mcpelauncher-client", "MINECRAFT.EXE"});
  // The order is by bytes: "MINECRAFT.EXE" comes first because "I" sorts before "i", and
  // "Minecraft." precedes "MinecraftL" because "." sorts before "L".
  EXPECT_EQ(running_process_names(), (std::vector<std::string>{"MINECRAFT.EXE", "Minecraft.Windows.exe",
                                                               "MinecraftLauncher.exe", "mcpelauncher-client"}));
}

TEST(EnsureGameClosed, NamesTheRunningProcesses) {
  struct Case {
    std::vector<std::string> processes;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"bash", "sleep"}, std::nullopt},
      {{"Minecraft.Windows.exe"},
       "Minecraft is running (Minecraft.Windows.exe) \u2014 close the game before moving world data"},
      {{"MinecraftLauncher.exe", "bash", "Minecraft.Windows.exe"},
       "Minecraft is running (Minecraft.Windows.exe, MinecraftLauncher.exe) \u2014 close the game before moving "
       "world data"},
  };
  for (const Case& c : cases) {
    // The guard ends with each turn of the loop, so its destructor clears the list before the next
    // case sets its own.
    ScopedProcessList fake(c.processes);
    const Status status = ensure_game_closed();
    if (c.error) {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error().text(), *c.error);
    } else {
      EXPECT_TRUE(status.ok()) << status.error().text();
    }
  }
}

TEST(ProcessNameFrom, TakesTheBaseNameOfArgv0ElseComm) {
  using namespace std::string_literals;
  struct Case {
    std::string cmdline, comm, expected;
  };
  // The s suffix keeps the NUL bytes, where a plain literal would end at the first. "\xff" and "d"
  // are separate literals because "d" would otherwise be read as part of the hex escape.
  const Case cases[] = {
      {"/usr/bin/sleep\0"s "30\0"s, "sleep\n", "sleep"},
      {"C:\\Program Files\\Game\\Minecraft.Windows.exe\0"s, "wine64-preload\n", "Minecraft.Windows.exe"},
      {"Z:\\home/me\\bin/tool\0"s, "", "tool"},
      {"bare\0"s, "", "bare"},
      {"", "kworker/0:1\n", "kworker/0:1"},
      {"\0\0"s, "zombie\n", "zombie"},
      {"/usr/bin/\0"s, "ends-with-slash\n", "ends-with-slash"},
      {"/opt/b\xff" "d\0"s, "", "b\xEF\xBF\xBD" "d"},
  };
  for (const Case& c : cases) EXPECT_EQ(process_name_from(c.cmdline, c.comm), c.expected) << c.expected;
}

TEST(ProcessNamesIn, ReadsEveryNumberedFolder) {
  using namespace std::string_literals;
  TempDir proc;
  write_file(proc / "1" / "cmdline", "/sbin/init\0splash\0"s);
  write_file(proc / "1" / "comm", "systemd\n");
  write_file(proc / "22" / "cmdline", "");
  write_file(proc / "22" / "comm", "kthreadd\n");
  std::filesystem::create_directories(proc / "333");  // ended while listed
  // Has a readable command line, but its name is not all digits, so it must not be listed.
  write_file(proc / "self" / "cmdline", "/bin/not-a-process\0"s);
  write_file(proc / "uptime", "1.0 2.0\n");

  std::vector<std::string> names = process_names_in(proc.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"init", "kthreadd"}));
  EXPECT_TRUE(process_names_in(proc / "absent").empty());
}

}  // namespace
}  // namespace corvanel
