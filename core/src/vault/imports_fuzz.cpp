// libFuzzer target for the archive import as a whole: an archive is imported into a fresh vault,
// then the library is listed and the new world's pack lists are read, as the window does. The
// input is a ZIP file when it starts with "PK"; otherwise it is split at each "\n@@\n" into the
// contents of level.dat, levelname.txt and the four pack lists of a world, packed by the archive
// writer, so hostile contents of those files are reached directly. Whatever the input, nothing
// may crash, hang or take memory beyond a small multiple of it, and nothing may appear beside
// the vault.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "mcworld/mcworld.h"
#include "packs/world_packs.h"
#include "vault/imports.h"
#include "vault/layout.h"
#include "vault/library.h"
#include "zip/zip_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSeparator = "\n@@\n";
constexpr const char* kWorldFiles[] = {
    "level.dat",
    "levelname.txt",
    "world_behavior_packs.json",
    "world_resource_packs.json",
    "world_behavior_pack_history.json",
    "world_resource_pack_history.json",
};

bool write_raw(const fs::path& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool write_world_archive(const fs::path& path, std::string_view input) {
  corvanel::zip::ZipWriterOptions options;
  options.threads = 1;
  auto writer = corvanel::zip::ZipWriter::create(path, options);
  if (!writer.ok()) return false;
  for (const char* name : kWorldFiles) {
    const size_t end = std::min(input.find(kSeparator), input.size());
    if (!(*writer)->add_bytes(name, std::string(input.substr(0, end))).ok()) return false;
    if (end == input.size()) break;
    input.remove_prefix(end + kSeparator.size());
  }
  return (*writer)->finish().ok();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path root = [] {
    char dir[] = "/tmp/imports-fuzz-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    return fs::path(dir);
  }();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const fs::path archive = root / "world.mcworld";
  const fs::path vault_root = root / "vault";
  std::error_code ec;
  fs::remove_all(vault_root, ec);
  fs::create_directories(corvanel::library_dir(vault_root), ec);
  const bool written = input.substr(0, 2) == "PK" ? write_raw(archive, input) : write_world_archive(archive, input);
  if (!written) return 0;

  const corvanel::Vault vault{vault_root, {}};
  (void)corvanel::archive_world_name(archive);
  (void)corvanel::archive_seed(archive);
  auto imported = corvanel::import_world(vault, archive, "20260101-000000", std::nullopt);
  auto listed = corvanel::list_library_worlds(vault);
  if (imported.ok() && listed.ok()) {
    const fs::path world = imported->world.world;
    (void)corvanel::read_world_pack_refs(world);
    (void)corvanel::read_world_pack_history(world);
  }

  // The archive and the vault are all there is: no entry found its way out of the library.
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    if (entry.path() != archive && entry.path() != vault_root) std::abort();
  }
  return 0;
}
