// .mcworld archives: a world folder packed as a ZIP archive with level.dat at its root. Export
// writes one Deflate entry per regular file of the world; import unpacks an archive into a new
// world folder; the name and the seed can be read from an archive without unpacking it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "nbt/level_dat.h"
#include "util/error.h"

namespace corvanel {

// Succeeds when every file under `world_dir` has a name an archive entry carries faithfully: UTF-8
// throughout and no backslash (which readers take as a separator). Otherwise fails with "{} has a
// name that a .mcworld archive cannot hold, so nothing was changed" for the first such file.
Status check_archivable_names(const std::filesystem::path& world_dir);

// Packs `world_dir` into the archive `output` and returns the number of files written. A world
// with a name no entry can carry is refused first (check_archivable_names). The archive is
// written beside the target under a name unique to the run (".{name}.{pid}-{n}.partial") and
// renamed over it only once it is complete, so an existing archive of that name stays whole if
// the export fails and two exports to one name never share a file. Fails with "creating {output}"
// over the failure; one in the partial file is the system's error alone, the file unnamed.
Result<uint64_t> export_mcworld(const std::filesystem::path& world_dir,
                                const std::filesystem::path& output);

// Unpacks `archive` into `destination`, which must be missing or an empty folder, and returns
// the number of files written. Every entry name is checked before anything is written: an
// archive with two file entries that unpack to one path fails with "zip archive holds more than
// one entry named {}" (that path), and one whose declared size does not fit the free space is
// refused. On failure what was unpacked is left for the caller to remove.
Result<uint64_t> import_mcworld(const std::filesystem::path& archive,
                                const std::filesystem::path& destination);

// The world's name: the trimmed text of levelname.txt at the archive's root, else the LevelName
// of its level.dat; none when neither gives a name, the archive cannot be read, or it is one that
// import_mcworld refuses for two file entries of one path.
std::optional<std::string> archive_world_name(const std::filesystem::path& archive);

// The RandomSeed of the archive's level.dat; none when it cannot be read, and none for an archive
// with two file entries of one path, as for the name.
std::optional<int64_t> archive_seed(const std::filesystem::path& archive);

// How many bytes of level.dat or levelname.txt the two readers above take at most: the bound of
// every level.dat read.
inline constexpr uint64_t kArchiveLevelDatLimit = kMaxLevelDatBytes;

}  // namespace corvanel
