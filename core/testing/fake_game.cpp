#include "testing/fake_game.h"

#include <unistd.h>

#include <cstdlib>

namespace corvanel::testing {
namespace {

// Defines start_game: the stand-in game opens $world and is named, its process id in $game; it
// fails, with the game ended, when it could not be named or could not open the world in time.
constexpr const char* kStartGame = R"(start_game() {
  ( exec -a corvanel-stand-in bash -c '
      exec 3<"$0/level.dat" || exit 1
      : > "$1.ready"
      i=0
      while :; do
        i=$((i + 1))
        { echo "$i" > "$0/db/000777.log"; } 2>/dev/null || echo "write $i into $0/db failed" >> "$1"
        sleep 0.01
      done' "$world" "$report" ) &
  game=$!
  printf 'Minecraft.Windows.exe\0' > "$report.cmdline"
  if ! mount --bind "$report.cmdline" "/proc/$game/cmdline"; then
    echo "the stand-in game could not be named" >&2; kill $game; return 1
  fi
  for _ in $(seq 1000); do [ -e "$report.ready" ] && break; sleep 0.01; done
  if [ ! -e "$report.ready" ]; then echo "the stand-in game could not open $world" >&2; kill $game; return 1; fi
}
)";

// $1 the world, $2 the report; the command follows. Run as the namespace's first process, which
// stays until the command is done, so the game is never reparented outside it.
constexpr const char* kBesideGame = R"(world=$1; report=$2; shift 2
start_game || exit 125
"$@"; status=$?
kill $game; wait $game 2>/dev/null
exit $status
)";

// The same, but the command starts first; once $report.start exists the game opens the world, and
// then the command and every process under it are continued. Leaving early ends the namespace, and
// with it the command.
constexpr const char* kGameMidway = R"(world=$1; report=$2; shift 2
rm -f "$report.start" "$report.ready"
"$@" & command=$!
until [ -e "$report.start" ]; do
  if ! kill -0 $command 2>/dev/null; then wait $command; exit $?; fi
  sleep 0.01
done
start_game || exit 125
continue_tree() {
  local child
  for child in $(cat /proc/$1/task/*/children 2>/dev/null); do continue_tree $child; done
  kill -CONT $1 2>/dev/null
}
continue_tree $command
wait $command; status=$?
kill $game; wait $game 2>/dev/null
exit $status
)";

// Whether the namespace can be made and a process in it named through its /proc.
constexpr const char* kProbe = R"(name=$(mktemp) || exit 1
sleep 10 & probe=$!
mount --bind "$name" "/proc/$probe/cmdline"; status=$?
kill $probe; rm -f "$name"
exit $status
)";

std::vector<std::string> namespace_prefix() {
  std::vector<std::string> out = {"unshare"};
  // Without root, a user namespace of our own gives the right to make the others.
  if (::geteuid() != 0) out.insert(out.end(), {"--user", "--map-root-user"});
  out.insert(out.end(), {"--pid", "--fork", "--mount-proc"});
  return out;
}

}  // namespace

std::vector<std::string> beside_running_game(const std::filesystem::path& world, const std::filesystem::path& report) {
  std::vector<std::string> out = namespace_prefix();
  out.insert(out.end(), {"bash", "-c", std::string(kStartGame) + kBesideGame, "fake-game", world.string(),
                          report.string()});
  return out;
}

std::vector<std::string> game_started_midway(const std::filesystem::path& world, const std::filesystem::path& report) {
  std::vector<std::string> out = namespace_prefix();
  out.insert(out.end(), {"bash", "-c", std::string(kStartGame) + kGameMidway, "fake-game", world.string(),
                         report.string()});
  return out;
}

std::string running_game_unavailable() {
  std::string command;
  for (const std::string& part : namespace_prefix()) command += part + " ";
  command += "bash -c '" + std::string(kProbe) + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 ? "" : "no process namespace with a /proc of its own can be made here";
}

}  // namespace corvanel::testing
