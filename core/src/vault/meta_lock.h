// The one lock of the process around every read-modify-write of a world's meta.json and every
// change of which folder is a world's `world`: the library listing (its size write-back and its
// rollback of an interrupted replacement), backups recording their fingerprint, saves, imports and
// the swap of a world folder all take it. Without it a listing that reads a record while a save
// rewrites it could write back stale fields over the save's.
//
// The mutex is recursive so that an operation holding it may call another that takes it (a save
// that lists the library while it holds the lock). Hold it only around short steps on one world:
// never around a copy, an export or a measure of a whole world.
#pragma once

#include <mutex>

namespace corvanel {

std::recursive_mutex& meta_lock();

// Holds meta_lock() for the scope.
using MetaLockGuard = std::lock_guard<std::recursive_mutex>;
inline MetaLockGuard lock_meta() { return MetaLockGuard(meta_lock()); }

}  // namespace corvanel
