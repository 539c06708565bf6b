#include "views/view_json.h"

namespace corvanel {
namespace {

using nlohmann::ordered_json;

// The encoders move the record's texts into the JSON value: pictures make an overview tens of MB.
template <typename T>
ordered_json or_null(std::optional<T>& value) {
  return value ? ordered_json(std::move(*value)) : ordered_json(nullptr);
}

ordered_json texts(std::vector<std::string>& list) {
  ordered_json out = ordered_json::array();
  for (std::string& text : list) out.push_back(std::move(text));
  return out;
}

template <typename T, typename F>
ordered_json list_of(std::vector<T>& items, F&& encode) {
  ordered_json out = ordered_json::array();
  for (T& item : items) out.push_back(encode(item));
  return out;
}

ordered_json live_json(LiveWorld& w) {
  ordered_json j = ordered_json::object();
  j["folder"] = std::move(w.folder);
  j["name"] = std::move(w.name);
  j["mode"] = std::move(w.mode);
  j["version"] = std::move(w.version);
  j["last_played"] = or_null(w.last_played);
  j["size_bytes"] = w.size_bytes;
  j["saved"] = w.saved;
  j["saved_label"] = std::move(w.saved_label);
  j["packs"] = texts(w.packs);
  j["missing_packs"] = w.missing_packs;
  j["icon"] = or_null(w.icon);
  j["error"] = or_null(w.error);
  return j;
}

ordered_json vault_json(VaultWorld& w) {
  ordered_json j = ordered_json::object();
  j["id"] = std::move(w.id);
  j["name"] = std::move(w.name);
  j["mode"] = std::move(w.mode);
  j["version"] = std::move(w.version);
  j["last_played"] = or_null(w.last_played);
  j["size_bytes"] = w.size_bytes;
  j["in_game"] = w.in_game;
  j["packs"] = texts(w.packs);
  j["missing_packs"] = w.missing_packs;
  j["backup_count"] = w.backup_count;
  j["icon"] = or_null(w.icon);
  j["source"] = or_null(w.source);
  return j;
}

ordered_json backup_json(BackupEntry& b) {
  ordered_json j = ordered_json::object();
  j["label"] = std::move(b.label);
  j["size_bytes"] = b.size_bytes;
  j["path"] = std::move(b.path);
  return j;
}

ordered_json group_json(BackupGroup& g) {
  ordered_json j = ordered_json::object();
  j["name"] = std::move(g.name);
  j["total_bytes"] = g.total_bytes;
  j["backups"] = list_of(g.backups, backup_json);
  return j;
}

ordered_json pack_json(PackInfo& p) {
  ordered_json j = ordered_json::object();
  j["uuid"] = std::move(p.uuid);
  j["name"] = std::move(p.name);
  j["description"] = or_null(p.description);
  j["version"] = std::move(p.version);
  j["category"] = std::move(p.category);
  j["icon"] = or_null(p.icon);
  j["size_bytes"] = p.size_bytes;
  j["used_by"] = texts(p.used_by);
  return j;
}

}  // namespace

ordered_json to_json(VaultOverview o) {
  ordered_json j = ordered_json::object();
  j["vault_root"] = std::move(o.vault_root);
  j["game_running"] = texts(o.game_running);
  j["live"] = list_of(o.live, live_json);
  j["vault"] = list_of(o.vault, vault_json);
  j["backups"] = list_of(o.backups, group_json);
  j["unsaved"] = o.unsaved;
  j["live_bytes"] = o.live_bytes;
  j["vault_bytes"] = o.vault_bytes;
  j["backup_bytes"] = o.backup_bytes;
  return j;
}

ordered_json to_json(PacksOverview o) {
  ordered_json j = ordered_json::object();
  j["packs"] = list_of(o.packs, pack_json);
  j["persona_count"] = o.persona_count;
  j["total_bytes"] = o.total_bytes;
  j["missing"] = texts(o.missing);
  return j;
}

}  // namespace corvanel
