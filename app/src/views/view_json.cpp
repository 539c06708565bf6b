/*
 * Turns the view records into JSON values, one to_json overload per record, with small helpers for
 * absent values and lists. Each overload owns its record, and the helpers take members by
 * non-const reference so that they can move the texts out; a member must therefore be encoded only
 * once. Replies built as ordered_json keep their members in the order of the assignments, while
 * the slot, pack and player objects use plain json, which sorts them by key.
 */
#include "views/view_json.h"

namespace corvanel {
namespace {

using nlohmann::ordered_json;

// The encoders move the record's texts into the JSON value: pictures make an overview tens of MB.
template <typename T>
ordered_json or_null(std::optional<T>& value) {
  // The optional still holds a value after this, but a moved-from one. Both branches name the JSON
  // type because a conditional needs one common type.
  return value ? ordered_json(std::move(*value)) : ordered_json(nullptr);
}

// The same as or_null for the sorted JSON type, so that those objects are built without converting
// from the ordered one.
template <typename T>
nlohmann::json json_or_null(std::optional<T>& value) {
  return value ? nlohmann::json(std::move(*value)) : nlohmann::json(nullptr);
}

ordered_json texts(std::vector<std::string>& list) {
  // Made as an array from the start, so an empty list is written as [] and not as null.
  ordered_json out = ordered_json::array();
  for (std::string& text : list) out.push_back(std::move(text));
  return out;
}

// `encode` gets each item as a non-const reference and may empty it, as pack_json does.
template <typename T, typename F>
ordered_json list_of(std::vector<T>& items, F&& encode) {
  ordered_json out = ordered_json::array();
  for (T& item : items) out.push_back(encode(item));
  return out;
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

// Leaves the list at its old length with emptied texts, so it is not to be read afterwards.
ordered_json summaries(std::vector<RealmSummary>& realms) {
  ordered_json out = ordered_json::array();
  for (RealmSummary& realm : realms) out.push_back(to_json(std::move(realm)));
  return out;
}

}  // namespace

ordered_json to_json(ProgressPayload p) {
  ordered_json j = ordered_json::object();
  j["done"] = p.done;
  j["total"] = p.total;
  j["current"] = std::move(p.current);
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

ordered_json to_json(RealmSummary r) {
  ordered_json j = ordered_json::object();
  j["id"] = r.id;
  j["name"] = std::move(r.name);
  j["state"] = std::move(r.state);
  j["subscription"] = std::move(r.subscription);
  j["expired"] = r.expired;
  j["active_slot"] = or_null(r.active_slot);
  j["max_players"] = or_null(r.max_players);
  j["role"] = std::move(r.role);
  j["can_download"] = r.can_download;
  return j;
}

ordered_json to_json(std::vector<RealmSummary> realms) { return summaries(realms); }

ordered_json to_json(Profile p) {
  ordered_json j = ordered_json::object();
  j["gamertag"] = std::move(p.gamertag);
  j["picture"] = or_null(p.picture);
  j["gamerscore"] = or_null(p.gamerscore);
  return j;
}

// The inner call passes a Profile, which matches the Profile overload exactly, so this one does
// not call itself.
ordered_json to_json(std::optional<Profile> profile) {
  return profile ? to_json(std::move(*profile)) : ordered_json(nullptr);
}

ordered_json to_json(RealmsOverview o) {
  ordered_json j = ordered_json::object();
  j["signed_in"] = o.signed_in;
  // Passes the optional itself, which picks the overload that gives null when there is no profile.
  j["profile"] = to_json(std::move(o.profile));
  j["mine"] = summaries(o.mine);
  j["expired"] = summaries(o.expired);
  j["joined"] = summaries(o.joined);
  j["error"] = or_null(o.error);
  return j;
}

ordered_json to_json(DeviceCode c) {
  ordered_json j = ordered_json::object();
  j["user_code"] = std::move(c.user_code);
  j["verification_uri"] = std::move(c.verification_uri);
  j["interval_secs"] = c.interval_secs;
  return j;
}

// The detail group's objects order their members by key whatever the order they are set in.
nlohmann::json to_json(SlotPack p) {
  nlohmann::json j = nlohmann::json::object();
  j["name"] = std::move(p.name);
  j["icon"] = json_or_null(p.icon);
  j["installed"] = p.installed;
  return j;
}

// The order of the assignments has no effect on the text: "active" comes out first, wherever it is
// set.
nlohmann::json to_json(RealmSlot s) {
  nlohmann::json j = nlohmann::json::object();
  j["slot_id"] = s.slot_id;
  j["name"] = std::move(s.name);
  j["game_mode"] = json_or_null(s.game_mode);
  j["difficulty"] = json_or_null(s.difficulty);
  j["hardcore"] = s.hardcore;
  j["seed"] = json_or_null(s.seed);
  j["active"] = s.active;
  j["empty"] = s.empty;
  j["can_backup"] = s.can_backup;
  j["stored_is_older_world"] = json_or_null(s.stored_is_older_world);
  nlohmann::json packs = nlohmann::json::array();
  for (SlotPack& pack : s.packs) packs.push_back(to_json(std::move(pack)));
  j["packs"] = std::move(packs);
  nlohmann::json rules = nlohmann::json::array();
  // Each rule becomes a pair [label, value] instead of a member of an object, whose keys would be
  // sorted and where a repeated label would keep just one value.
  for (auto& [label, value] : s.rules) rules.push_back(nlohmann::json::array({std::move(label), std::move(value)}));
  j["rules"] = std::move(rules);
  j["icon"] = json_or_null(s.icon);
  return j;
}

// A player without a known role or last login still has both members, set to null.
nlohmann::json to_json(RealmPlayer p) {
  nlohmann::json j = nlohmann::json::object();
  j["name"] = std::move(p.name);
  j["role"] = json_or_null(p.role);
  j["online"] = p.online;
  j["last_login"] = json_or_null(p.last_login);
  return j;
}

}  // namespace corvanel
