/*
 * Builds the answer for one Realm in steps that depend on each other: the session gives the token,
 * the token reads the Realm, and each slot and member becomes a record and then JSON. A failed
 * sign-in or Realm read ends the call with its error, while a slot whose saved copy cannot be had
 * is still shown. The local lookups are made once and shared by all slots.
 */
#include "views/realm_detail.h"

#include <algorithm>

#include "realms/realms_slots.h"
#include "signin/session.h"
#include "views/view_json.h"

namespace corvanel {
namespace {

// Makes two lists comparable whatever their order, spelling or repeats: "B-2", "a1", "b2" becomes
// "a1", "b2". The sort must precede std::unique, which sees only neighbours.
std::vector<std::string> normal_pack_ids(const std::vector<std::string>& ids) {
  std::vector<std::string> keys;
  keys.reserve(ids.size());
  for (const std::string& id : ids) keys.push_back(pack_id_key(id));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

}  // namespace

std::optional<bool> stored_is_older_world(const std::vector<std::string>& saved_refs,
                                          const std::vector<std::string>& slot_packs) {
  // The comparison has three outcomes: 0 for lists that differ, 1 for equal ones, and anything
  // else for no verdict, which must not be read as a match.
  switch (same_string_lists(normal_pack_ids(saved_refs), normal_pack_ids(slot_packs))) {
    case 0:
      return true;
    case 1:
      return false;
    default:
      return std::nullopt;
  }
}

RealmSlot realm_slot_entry(const SlotSettings& slot, const XstsToken& token, int64_t realm_id,
                           const SlotLookups& lookups) {
  // An empty slot has no saved copy to ask about.
  const std::optional<SlotPackRefs> saved =
      slot.empty ? std::nullopt : realm_slot_packs(token, realm_id, slot.slot_id);
  RealmSlot entry;
  entry.slot_id = slot.slot_id;
  entry.name = slot.slot_name.value_or("Unnamed world");
  entry.game_mode = slot.game_mode;
  entry.difficulty = slot.difficulty;
  entry.hardcore = slot.hardcore;
  entry.seed = slot.seed;
  entry.active = slot.active;
  entry.empty = slot.empty;
  // Without a saved copy the history gets an empty list of entries and works from the slot's own
  // packs and the lookups.
  entry.packs = pack_history(slot.packs, slot.seed, lookups.known, lookups.seeds,
                             saved ? saved->entries : std::vector<SlotPackRef>{});
  entry.icon = slot_icon(slot.seed, slot.world_template_image, lookups.seeds, lookups.templates);
  entry.rules = slot.rules;
  entry.can_backup = saved.has_value();
  // Left unset without a saved copy, so the page can tell "unknown" from "matches".
  if (saved) entry.stored_is_older_world = stored_is_older_world(saved->refs, slot.packs);
  return entry;
}

RealmPlayer realm_player_entry(const RealmMember& member) {
  // The values are matched by position, so they must follow the order of RealmPlayer's fields.
  return RealmPlayer{member.name.value_or("Player"), member.role, member.online, member.last_login};
}

Result<nlohmann::json> realm_detail_work(int64_t realm_id) {
  CV_TRY_ASSIGN(const XstsToken token, current_session());
  CV_TRY_ASSIGN(const RealmInfo info, get_realm(token, realm_id));
  const SlotLookups lookups = slot_lookups();
  nlohmann::json slots = nlohmann::json::array();
  // Slots are handled one after another, so each one that is not empty adds its wait for the
  // service to the call.
  for (const SlotSettings& slot : info.slots) slots.push_back(to_json(realm_slot_entry(slot, token, realm_id, lookups)));
  nlohmann::json players = nlohmann::json::array();
  for (const RealmMember& member : info.members) players.push_back(to_json(realm_player_entry(member)));

  const Realm& realm = info.realm;
  // nlohmann::json keeps its keys sorted, so the order of the assignments below has no effect on
  // the answer; ordered_json would break the promised key order.
  nlohmann::json detail = nlohmann::json::object();
  detail["id"] = realm.id;
  detail["name"] = realm.name;
  detail["state"] = realm.state;
  detail["subscription"] = days_left_text(realm);
  detail["expired"] = realm.expired;
  // An absent value is written as null, so the key is there in every answer.
  detail["max_players"] = realm.max_players ? nlohmann::json(*realm.max_players) : nlohmann::json(nullptr);
  detail["slots"] = std::move(slots);
  detail["players"] = std::move(players);
  detail["product"] = info.friendly_id ? nlohmann::json(*info.friendly_id) : nlohmann::json(nullptr);
  return detail;
}

}  // namespace corvanel
