// The fingerprint of a world folder: "{files}-{bytes}-{hash:016x}" over its regular files in walk
// order (sorted by name), or the empty text when it cannot be made. It tells whether a world
// changed since its last backup; fingerprints stored in meta.json must keep comparing equal, so the
// hash below never changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvanel {

// The 64-bit hash of fingerprints, in the manner of FNV-1a: start from 0xcbf29ce484222325; for
// each byte XOR it in, then multiply by 0x1000000001b3 (not FNV's 0x100000001b3) modulo 2^64.
constexpr uint64_t kFingerprintHashStart = 0xcbf29ce484222325ull;
constexpr uint64_t kFingerprintHashMultiplier = 0x1000000001b3ull;

// Continues the hash `h` over `bytes`.
uint64_t fingerprint_hash(uint64_t h, std::string_view bytes);

// The fingerprint text "{files}-{bytes}-{hash:016x}" (the hash in sixteen lower-case hex digits).
std::string format_fingerprint(uint64_t files, uint64_t bytes, uint64_t hash);

// The fingerprint of `world`: for each regular file in walk order, its path relative to the world
// (lossy UTF-8, every backslash as "/") and then its whole content feed the hash; the text counts
// the files and their bytes. Empty when the world has no regular file level.dat at its root, when
// a folder cannot be listed or a file cannot be read. Files are read in large blocks on a second
// thread while this one hashes.
std::string world_fingerprint(const std::filesystem::path& world);

}  // namespace corvanel
