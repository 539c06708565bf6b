// What the opener may be started on: a folder of the vault, always as an absolute path (a relative
// vault root such as "-x" must not reach the opener as an option), and only the two Microsoft
// sign-in addresses of the device-code sign-in.
#pragma once

#include <filesystem>
#include <string_view>

namespace corvanel::bridge {

// `which` "exports" or "backups" (exactly) gives that folder of the vault, any other text the
// vault's root; the root is made absolute first.
std::filesystem::path vault_folder_to_open(const std::filesystem::path& vault_root, std::string_view which);

// True for exactly the device-login page, or any address that begins with the sign-in service's
// "https://{host}/"; bytes are compared as they are (no case folding, trimming or decoding).
bool may_open_url(std::string_view url);

}  // namespace corvanel::bridge
