/*
 * Decides what the opener commands hand on, by path arithmetic and byte comparison alone; nothing
 * here checks that a folder exists.
 */
#include "bridge/opener_targets.h"

#include <string>
#include <system_error>

#include "net/service_hosts.h"

namespace corvanel::bridge {

std::filesystem::path vault_folder_to_open(const std::filesystem::path& vault_root, std::string_view which) {
  std::error_code ec;
  std::filesystem::path root = std::filesystem::absolute(vault_root, ec);
  // Without a working folder to resolve against, "./" still keeps a leading "-" from the opener.
  if (ec) root = vault_root.is_absolute() ? vault_root : std::filesystem::path(".") / vault_root;
  if (which == "exports" || which == "backups") return root / std::string(which);
  return root;
}

bool may_open_url(std::string_view url) {
  if (url == services::kDefaultVerificationPage) return true;
  // The closing slash ends the host name; without it, a longer host that merely begins with this
  // one would match too.
  const std::string sign_in_prefix = "https://" + std::string(services::kSignInHost) + "/";
  return url.starts_with(sign_in_prefix);
}

}  // namespace corvanel::bridge
