// The body of save_all: every world of every installation that is not in the vault or was played
// since it was saved, saved one after the other, with a "progress" event before each world and one
// at the end.
#pragma once

#include <string>

#include "commands/progress.h"
#include "util/error.h"

namespace corvanel {

// Answers "Everything was already saved", "Saved 1 world to the vault" or "Saved {} worlds to the
// vault"; when any world failed, the error "Saved {}, but {} failed — {}" with the failures joined
// by "; ". Each event's `done` counts the worlds saved so far, `total` the queued worlds, and
// `current` names the world about to be saved (empty in the last event).
Result<std::string> save_all_work(AppHandle& app);

}  // namespace corvanel
