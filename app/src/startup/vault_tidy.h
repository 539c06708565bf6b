// The window's first step on the vault: what a command killed at any step left (a move to finish
// or undo, a copy that was never recorded) is put right at start-up, on a thread of its own, so the
// window never waits for it.
#pragma once

namespace corvanel {

// Starts a detached thread that opens the vault for change (commands/vault_opener.h), which
// settles and tidies it, and lets it go. Changing commands wait for its vault lock as for any
// other; when nothing is left, it costs a few lookups. A thread that cannot be started, or a
// vault that cannot be opened, leaves the tidy-up to the next changing command.
void tidy_vault_in_background();

}  // namespace corvanel
