#include "game_turns.h"

#include <condition_variable>
#include <mutex>

namespace corvanel::sweep {

namespace {

struct Turns {
  std::mutex mutex;
  std::condition_variable changed;
  int running[2] = {0, 0};
  int waiting[2] = {0, 0};
  int turn = 0;  // the kind that goes first once neither runs
};

Turns& turns() {
  static Turns all;
  return all;
}

}  // namespace

RunTurn::RunTurn(RunsBeside kind) : kind_(kind == RunsBeside::TheGame ? 1 : 0) {
  Turns& t = turns();
  std::unique_lock lock(t.mutex);
  const int other = 1 - kind_;
  if (t.running[other] > 0) t.turn = kind_;  // this kind goes next, before more of the other
  ++t.waiting[kind_];
  t.changed.wait(lock, [&] { return t.running[other] == 0 && (t.waiting[other] == 0 || t.turn == kind_); });
  --t.waiting[kind_];
  ++t.running[kind_];
}

RunTurn::~RunTurn() {
  Turns& t = turns();
  std::lock_guard lock(t.mutex);
  if (--t.running[kind_] == 0) {
    t.turn = 1 - kind_;
    t.changed.notify_all();
  }
}

}  // namespace corvanel::sweep
