/*
 * Builds level.dat bytes by appending NBT tags to a string, then places them in world folders with
 * a small database file. The library variant puts such a folder under an id and can add a record
 * beside it. Fields left unset produce no tag, so tests can cover partial files.
 */
#include "testing/vault_worlds.h"

#include <cstring>

#include "testing/temp_dir.h"

namespace corvanel::testing {

namespace {

template <typename T>
void put(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));  // the build targets little-endian machines only
  out.append(bytes, sizeof(T));
}

// A tag starts with its type id, a 16-bit name length and the name. The length is cast, so names
// must stay below 65536 bytes.
void put_name(std::string& out, uint8_t id, const std::string& name) {
  put<uint8_t>(out, id);
  put<uint16_t>(out, static_cast<uint16_t>(name.size()));
  out += name;
}

}  // namespace

std::string level_dat_bytes(const LevelFields& fields) {
  std::string nbt;
  // Opens the root compound with an empty name; the single 0 byte near the end closes it.
  put_name(nbt, 10, "");
  if (fields.empty_tags > 0) {
    put_name(nbt, 9, "filler");
    put<uint8_t>(nbt, 10);
    put<int32_t>(nbt, static_cast<int32_t>(fields.empty_tags));
    // An empty compound inside a list is just its end tag, so empty_tags = 3 adds three zero bytes
    // after the element type (10) and the count.
    nbt.append(fields.empty_tags, '\0');
  }
  if (fields.level_name) {
    put_name(nbt, 8, "LevelName");
    put<uint16_t>(nbt, static_cast<uint16_t>(fields.level_name->size()));
    nbt += *fields.level_name;
  }
  if (fields.random_seed) {
    put_name(nbt, 4, "RandomSeed");
    put<int64_t>(nbt, *fields.random_seed);
  }
  if (fields.game_type) {
    put_name(nbt, 3, "GameType");
    put<int32_t>(nbt, *fields.game_type);
  }
  if (fields.last_played) {
    put_name(nbt, 4, "LastPlayed");
    put<int64_t>(nbt, *fields.last_played);
  }
  if (!fields.version.empty() || fields.empty_version_list) {
    put_name(nbt, 9, "lastOpenedWithVersion");
    // List elements carry no id or name of their own: type 3 (int) and the count come once, then
    // the raw values. {1, 21, 50} takes 1 + 4 + 12 = 17 bytes here.
    put<uint8_t>(nbt, 3);
    put<int32_t>(nbt, static_cast<int32_t>(fields.version.size()));
    for (int32_t part : fields.version) put<int32_t>(nbt, part);
  }
  put<uint8_t>(nbt, 0);
  std::string file;
  put<int32_t>(file, 10);
  // The length excludes this 8-byte header. With default fields the NBT is 3 bytes of root tag
  // plus 1 end byte, so the header says 4 and the file has 12 bytes.
  put<int32_t>(file, static_cast<int32_t>(nbt.size()));
  return file + nbt;
}

void write_world_folder(const std::filesystem::path& world, const LevelFields& fields,
                        const std::string& payload) {
  write_file(world / "level.dat", level_dat_bytes(fields));
  write_file(world / "db" / "000001.ldb", payload);
}

std::filesystem::path write_library_world(const std::filesystem::path& root, const std::string& id,
                                          const LevelFields& fields,
                                          const std::optional<std::string>& meta_json) {
  const auto dir = root / "library" / id;
  write_world_folder(dir / "world", fields);
  // Without meta_json the world has no record at all, which differs from passing an empty string:
  // that writes an empty meta.json.
  if (meta_json) write_file(dir / "meta.json", *meta_json);
  return dir / "world";
}

std::filesystem::path world_dir(const std::filesystem::path& root, const std::string& id) {
  return root / "library" / id / "world";
}

}  // namespace corvanel::testing
