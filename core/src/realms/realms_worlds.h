// The player's Realms as the system's own records: the list of Realms, one Realm's details (its
// three world slots and its members), its state alone and its active slot alone, and two helpers of
// the Realms views. Replies are read leniently: a member that is missing or of the wrong type gives
// the field's default. Requests go through realms_request, whose errors are passed on unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/reply_json.h"
#include "signin/session_record.h"
#include "util/error.h"

namespace corvanel {

// Whether the signed-in player owns a Realm.
enum class RealmOwnership : uint8_t {
  NotOwner = 0,
  Owner = 1,
  Unknown = 2,  // the Realm names no owner, or the player's Xbox user id is not known
};

struct Realm {
  int64_t id = 0;
  std::string name = "<unnamed>";
  std::string motd;
  std::string state = "UNKNOWN";
  RealmOwnership ownership = RealmOwnership::Unknown;
  std::string owner_uuid;
  bool expired = false;
  std::optional<int64_t> days_left;
  std::optional<int64_t> active_slot;
  std::optional<uint64_t> player_count;
  std::optional<int64_t> max_players;
};

struct RealmMember {
  std::string uuid;
  std::optional<std::string> name;
  std::optional<std::string> role;
  std::optional<std::string> permission;
  bool online = false;
  std::optional<int64_t> last_login;
};

// One world slot of a Realm.
struct SlotSettings {
  int64_t slot_id = 0;
  bool active = false;
  // True only for the placeholder of a slot number that the reply did not list.
  bool empty = false;
  std::optional<std::string> slot_name;
  std::optional<std::string> game_mode;   // "Survival", "Creative", "Adventure"
  std::optional<std::string> difficulty;  // "Peaceful", "Easy", "Normal", "Hard"
  bool hardcore = false;
  std::optional<std::string> seed;  // decimal
  std::optional<std::string> world_template_image;
  std::vector<std::string> packs;  // sorted, without duplicates
  std::vector<std::pair<std::string, std::string>> rules;  // (label, value)
};

struct RealmInfo {
  Realm realm;
  std::array<SlotSettings, 3> slots;  // numbers 1, 2, 3 in that order
  std::vector<RealmMember> members;
  std::optional<std::string> friendly_id;
  // Whether the reply held a "slots" array in which every element had an integer "slotId". When
  // false, the placeholders say nothing about what the slots hold: a caller about to overwrite a
  // slot's world must not take one for an empty slot.
  bool slots_read = false;
};

struct GameRuleLabel {
  std::string_view setting;  // the name in the slot's settings
  std::string_view label;
};

// The game rules shown for a slot, in the order shown. Two spellings of the day/night cycle share a
// label; at most one of them is shown.
inline constexpr std::array<GameRuleLabel, 10> kGameRuleLabels = {{
    {"keepinventory", "Keep inventory"},
    {"pvp", "Player vs player"},
    {"commandsEnabled", "Cheats"},
    {"showcoordinates", "Coordinates"},
    {"doDayLightCycle", "Day/night cycle"},
    {"dodaylightcycle", "Day/night cycle"},
    {"doweathercycle", "Weather"},
    {"domobspawning", "Mob spawning"},
    {"doimmediaterespawn", "Immediate respawn"},
    {"doinsomnia", "Phantoms"},
}};

// GET "/worlds": the Realms in reply order. Fails with "the Realms service did not return a server
// list" when the reply has no "servers" array.
Result<std::vector<Realm>> list_realms(const XstsToken& token);
// GET "/worlds/{id}": the Realm with its three slots, members and friendly id.
Result<RealmInfo> get_realm(const XstsToken& token, int64_t realm_id);
// The Realm's "state" as sent (even empty), "UNKNOWN" when it is not a text.
Result<std::string> realm_state(const XstsToken& token, int64_t realm_id);
// The Realm's "activeSlot", when it is an integer.
Result<std::optional<int64_t>> active_slot(const XstsToken& token, int64_t realm_id);

// The readers; they never fail.
Realm read_realm(const nlohmann::json& realm, const std::optional<std::string>& player_xuid);
SlotSettings read_slot_settings(const nlohmann::json& slot, std::optional<int64_t> active_slot);
RealmMember read_realm_member(const nlohmann::json& member);
// Each element's "name" (when a text) with a copy of its "value" (null when missing); a later
// element of the same name replaces an earlier one.
std::map<std::string, nlohmann::json> settings_map(const nlohmann::json& settings);
// The rule's (label, value text): "on"/"off" for a bool, the decimal digits of an integer; nothing
// for any other value or a missing one.
std::optional<std::pair<std::string, std::string>> rule_value_text(const std::map<std::string, nlohmann::json>& settings,
                                                                   const GameRuleLabel& rule);

// "expired", "active", "1 day left" or "{} days left".
std::string days_left_text(const Realm& realm);

// 2 when either list is empty, 1 when both are equal element by element, else 0.
uint8_t same_string_lists(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace corvanel
