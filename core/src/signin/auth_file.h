// auth.json: where the signed-in session lies, how it is protected, read, written and removed.
//
// This platform has no per-user data protection, so the file is sealed with a key of the user's
// own: 32 random bytes in auth.key (mode 0600) in the folder Corvanel of the user's data folder
// (LOCALAPPDATA, on Linux ~/.local/share), kept apart from auth.json (in the application folder,
// ~/.config/Corvanel). The key is made on the first save. The file is "CVA1", a fresh 24-byte nonce
// and the secretbox of the session's JSON text; mode 0600 in a folder of mode 0700, replaced whole
// through a temporary file. A plain JSON auth.json is still read. Reads never fail: a missing,
// invalid or unopenable file is the empty session.
//
// Both files are used only as the user's own (private_file.h): one the group or others may read is
// narrowed to 0600 first; a link, another user's file, or one that cannot be narrowed is not used
// (the session reads as signed out) and is left as it is.
#pragma once

#include <filesystem>
#include <mutex>

#include "signin/session_record.h"
#include "util/error.h"

namespace corvanel {

// The application folder's auth.json. Fails like the application folder ("APPDATA is not set").
Result<std::filesystem::path> session_path();

// auth.key in the folder Corvanel of the user's data folder. Fails with "LOCALAPPDATA is not set".
Result<std::filesystem::path> session_key_path();

// The stored session, or the empty session when there is none that can be read.
Session read_session();

// Whether the stored session holds Microsoft tokens (anybody is signed in).
bool load_session();

// Seals and writes `session`, creating the folders and the key when needed. A failure to seal is
// an error; the session is never written in the clear. A key that is there but may not be used
// fails the save with an error naming it, and is not replaced.
Status save_session(const Session& session);

// Removes auth.json. Succeeds when the file is gone afterwards (also when there was none); a file
// that cannot be examined or removed is an error. Takes session_lock() itself.
Status sign_out();

// The one lock of the process around each read-change-write of the session and the sign-out, so a
// renewal cannot bring a session back after sign-out or overwrite a newer sign-in. save_session
// does not take it; whoever reads, changes and saves holds it throughout.
std::unique_lock<std::mutex> session_lock();

}  // namespace corvanel
