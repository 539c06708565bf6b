/*
 * Turns a world's record into JSON text and back, and keeps it in a file whose path comes from the
 * vault root and the world's id. Writing builds ordered JSON, prints it and replaces the file
 * atomically; reading caps the file size, then parses either an object or an array of values in
 * field order. One reader reports failures, and another built on it turns them into the empty
 * record. No lock is taken here, so a caller that reads, changes and writes back must hold
 * `meta_lock()` throughout.
 */
#include "vault/meta.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "util/file_io.h"
#include "util/file_steps.h"
#include "util/json_record.h"

namespace corvanel {
namespace {

// meta.json is a few hundred bytes; anything this large is not a record of ours.
constexpr uint64_t kMaxMetaBytes = 16u << 20;

// In the array form a value's position decides its field, so reordering these names would misread
// such records.
const std::vector<std::string>& meta_fields() {
  static const std::vector<std::string> fields = {
      "origin_folder", "origin",    "source",    "source_last_played",   "synced_at",
      "size_bytes",    "past_folders", "snapshot_fingerprint", "snapshot_file", "snapshot_size", "realm_slot"};
  return fields;
}

// The members before `snapshot_size` was recorded: a record in array form from then holds one
// value fewer, and is still read.
const std::vector<std::string>& fields_without_snapshot_size() {
  static const std::vector<std::string> fields = [] {
    std::vector<std::string> all = meta_fields();
    // Works on a copy, so the full list stays intact. The name must remain in `meta_fields()`:
    // erasing at `end()` is undefined behaviour.
    all.erase(std::find(all.begin(), all.end(), "snapshot_size"));
    return all;
  }();
  return fields;
}

template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::filesystem::path meta_path(const std::filesystem::path& vault_root, std::string_view id) {
  return vault_root / "library" / std::filesystem::path(std::string(id)) / "meta.json";
}

std::string meta_to_json(const Meta& meta) {
  // `ordered_json` keeps insertion order, so the order of the assignments below is the key order
  // in the file.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["origin_folder"] = or_null(meta.origin_folder);
  j["origin"] = meta.origin;
  if (meta.source) j["source"] = *meta.source;
  j["source_last_played"] = or_null(meta.source_last_played);
  j["synced_at"] = or_null(meta.synced_at);
  j["size_bytes"] = or_null(meta.size_bytes);
  j["past_folders"] = nlohmann::ordered_json::array();
  for (const std::string& f : meta.past_folders) j["past_folders"].push_back(f);
  if (meta.snapshot_fingerprint) j["snapshot_fingerprint"] = *meta.snapshot_fingerprint;
  if (meta.snapshot_file) j["snapshot_file"] = *meta.snapshot_file;
  if (meta.snapshot_size) j["snapshot_size"] = *meta.snapshot_size;
  if (meta.realm_slot) j["realm_slot"] = *meta.realm_slot;
  std::string text;
  text.reserve(128);
  text += to_pretty_json(j);
  return text;
}

Result<Meta> parse_meta(std::string_view text) {
  CV_TRY_ASSIGN(JsonDocument doc, parse_json_document(text));
  // Only the array form needs its length checked, since an object names its fields. With 10 values
  // instead of 11, the tenth is `realm_slot`; under the full list it would be taken for
  // `snapshot_size`.
  const bool without_size = doc.root.is_array() && doc.root.size() == fields_without_snapshot_size().size();
  CV_TRY_ASSIGN(JsonRecordReader r,
                JsonRecordReader::open_root(doc, without_size ? fields_without_snapshot_size() : meta_fields()));
  Meta m;
  CV_TRY_ASSIGN(m.origin_folder, r.optional_text("origin_folder"));
  CV_TRY_ASSIGN(m.origin, r.text("origin"));
  CV_TRY_ASSIGN(m.source, r.optional_text("source"));
  CV_TRY_ASSIGN(m.source_last_played, r.optional_i64("source_last_played"));
  CV_TRY_ASSIGN(m.synced_at, r.optional_i64("synced_at"));
  CV_TRY_ASSIGN(m.size_bytes, r.optional_u64("size_bytes"));
  CV_TRY_ASSIGN(m.past_folders, r.text_list("past_folders"));
  CV_TRY_ASSIGN(m.snapshot_fingerprint, r.optional_text("snapshot_fingerprint"));
  CV_TRY_ASSIGN(m.snapshot_file, r.optional_text("snapshot_file"));
  // The shorter list has no such field, so `snapshot_size` stays absent for those records.
  if (!without_size) {
    CV_TRY_ASSIGN(m.snapshot_size, r.optional_u64("snapshot_size"));
  }
  CV_TRY_ASSIGN(m.realm_slot, r.optional_text("realm_slot"));
  return m;
}

Result<Meta> read_meta_checked(const std::filesystem::path& vault_root, std::string_view id) {
  CV_TRY_ASSIGN(std::string text, read_whole_file(meta_path(vault_root, id), kMaxMetaBytes));
  return parse_meta(text);
}

Meta read_meta(const std::filesystem::path& vault_root, std::string_view id) {
  return read_meta_checked(vault_root, id).value_or(Meta{});
}

Status write_meta(const std::filesystem::path& vault_root, std::string_view id, const Meta& meta) {
  const std::filesystem::path path = meta_path(vault_root, id);
  return write_file_atomically(path, meta_to_json(meta)).context(writing_step(path));
}

bool past_folders_contains(const Meta& meta, std::string_view folder) {
  return std::find(meta.past_folders.begin(), meta.past_folders.end(), folder) != meta.past_folders.end();
}

void add_past_folder(Meta& meta, std::string_view folder) {
  // A name already present keeps its place: adding "a" to {"a", "b"} changes nothing.
  if (!past_folders_contains(meta, folder)) meta.past_folders.emplace_back(folder);
}

}  // namespace corvanel
