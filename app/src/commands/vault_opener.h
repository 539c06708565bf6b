// What every command body that works on the vault shares: the opener (`open_vault`), the reading
// of settings.json (`read_settings`), the time stamp handed to the store (`now_stamp`, from
// platform/clock.h) and the rendering of a failure as the text the page shows (`error_text`).
//
// The bodies are plain synchronous functions. Each answers Result<T>: its message or record, or an
// Error whose text() is exactly the error text for the page. Failures of store operations are
// passed on whole (their text() joins every cause with ": "); the few places that show only the
// outermost message build a one-message Error with `plain_error`.
#pragma once

#include <string_view>

#include "platform/clock.h"
#include "util/error.h"
#include "vault/vault.h"

namespace corvanel {

// The vault named by config.json (or the default root), with library/, backups/ and exports/
// created (with every missing parent) and settings.json read. The only failure is a folder that
// cannot be created: "creating {}" (that folder) over the system's error, already flattened into
// one message. Reads config.json and settings.json afresh on every call.
Result<Vault> open_vault();

// Reads settings.json's bytes: one object (or an array of at most one value) whose
// "snapshot_retention" is an unsigned integer; a missing key gives 5. Errors are the JSON reader's.
Result<Settings> read_settings(std::string_view bytes);

// The error's message followed by each cause, outermost first, joined by ": ".
std::string error_text(const Error& error);

// The error as its text alone, one message: what a body answers once it has rendered a failure.
inline Error rendered_error(const Error& error) { return Error(error_text(error)); }

// The error's outermost message alone, without its causes.
inline Error plain_error(const Error& error) { return Error(error.message()); }

}  // namespace corvanel
