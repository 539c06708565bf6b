// The stand-in game (testing/fake_game.h) plays in a process namespace of its own. That hides the
// rest of the machine from what runs beside the game, but not the game from the rest: a tool run
// of another point finds it in /proc and takes it for the player's game, so its save, put away or
// play would refuse. Runs beside a game and all other runs of the tool therefore take turns: runs
// of one kind go side by side, and once one of the other kind waits, no more of the first start.
#pragma once

namespace corvanel::sweep {

enum class RunsBeside { NoGame, TheGame };

// Held for the length of one run of the tool (or of a few, such as a step's).
class RunTurn {
 public:
  explicit RunTurn(RunsBeside kind);
  ~RunTurn();
  RunTurn(const RunTurn&) = delete;
  RunTurn& operator=(const RunTurn&) = delete;

 private:
  int kind_;
};

}  // namespace corvanel::sweep
