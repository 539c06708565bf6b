// config.json: the application's one setting, where the vault lives. The file lies in the
// application folder (app_folder.h) and exists only once the vault has been moved; until then,
// and whenever the file is missing, unreadable or invalid, the default vault root is in force.
// Reads never fail and create nothing; every call reads the file afresh. A write replaces the
// whole file through a temporary file and a rename, so concurrent writers never interleave and a
// reader sees the old content or the new.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace corvanel {

struct Config {
  // The vault's root folder, exactly as it was set; absent means the default root.
  std::optional<std::filesystem::path> vault_root;
};

// The application folder's config.json. Fails with "APPDATA is not set" over the environment
// lookup's own message.
Result<std::filesystem::path> config_path();

// The folder Corvanel in the user's profile folder (USERPROFILE, on Linux $HOME); when that is
// missing or not valid Unicode, the relative ./Corvanel.
std::filesystem::path default_vault_root();

// The stored Config, or the default one when there is no file that can be read and is valid.
Config read_config();

// The vault root in force: the stored vault_root when there is one, else default_vault_root().
std::filesystem::path load_config();

// Writes `config` as config.json, creating the application folder and its missing parents. Errors:
// config_path's; the folder creation's system error alone; "path contains invalid UTF-8
// characters" (nothing written); "writing {}" over the system's error.
Status write_config(const Config& config);

// Stores `root` unchanged (not made absolute, normalised or tested) as the vault root. Other keys
// of an earlier file are not kept; an unreadable or invalid earlier file is replaced.
Status set_vault_root(const std::filesystem::path& root);

// Reads a Config from the whole of `bytes` by the application files' JSON rule: an object whose
// "vault_root" is a string or null, or an array of exactly that one value.
Result<Config> config_from_slice(std::string_view bytes);

// The exact bytes written for `config`: "{\n  \"vault_root\": VALUE\n}". Fails with "path
// contains invalid UTF-8 characters" for a path that is not text.
Result<std::string> config_to_text(const Config& config);

}  // namespace corvanel
