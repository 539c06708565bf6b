// Looks at the machine's real process list, so it runs alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include "game/running_game.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace corvanel {
namespace {

namespace fs = std::filesystem;

bool listed(const std::string& name) {
  const std::vector<std::string> names = running_process_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(RunningGameOnThisMachine, ProgramUnderAGameNameIsSeenUntilItExits) {
  const std::string name = "Minecraft.Windows.exe";
  ASSERT_FALSE(listed(name)) << "a process of that name already runs";

  testing::TempDir tmp;
  const fs::path program = tmp / name;
  fs::copy_file("/bin/sleep", program);
  fs::permissions(program, fs::perms::owner_all);

  std::string path = program.string();
  std::string seconds = "60";
  char* argv[] = {path.data(), seconds.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns once the child has run exec, so /proc already shows the new program.
  ASSERT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);

  EXPECT_TRUE(listed(name));
  const Status closed = ensure_game_closed();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().text(), "Minecraft is running (" + name + ") \u2014 close the game before moving world data");

  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);  // reaped: no zombie left under that name
  EXPECT_FALSE(listed(name));
  EXPECT_TRUE(ensure_game_closed().ok());
}

}  // namespace
}  // namespace corvanel
