// An opened vault: its root folder and its settings, passed by reference to every vault operation.
// The opener (which creates library/, backups/ and exports/ and reads settings.json) belongs to
// the command layer; the store only uses what it was given.
#pragma once

#include <cstdint>
#include <filesystem>

namespace corvanel {

// The vault's settings.json; read, never written.
struct Settings {
  // How many regular backups of one world are kept at each new backup (at least 1 is kept).
  uint64_t snapshot_retention = 5;
};

struct Vault {
  std::filesystem::path root;  // exactly as the configuration gave it; may be relative
  Settings settings;
};

}  // namespace corvanel
