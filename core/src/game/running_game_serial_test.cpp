// Looks at the machine's real process list, so it runs alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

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

// posix_spawn returns as soon as the child's exec is past the point of no return, before the
// kernel has set up the new command line and name; for that moment /proc still shows the old
// ones. So the test waits, within a bound, for the list to show what it expects.
bool becomes(bool want, const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (listed(name) != want) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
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
  ASSERT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);

  EXPECT_TRUE(becomes(true, name));
  const Status closed = ensure_game_closed();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().text(), "Minecraft is running (" + name + ") \u2014 close the game before moving world data");

  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);  // reaped: no zombie left under that name
  EXPECT_TRUE(becomes(false, name));
  EXPECT_TRUE(ensure_game_closed().ok());
}

}  // namespace
}  // namespace corvanel
