/*
 * Turns replies of the Realms service into Realm, SlotSettings and RealmMember records. The
 * request functions send a GET through realms_request, leave at once with its error through
 * CV_TRY_ASSIGN, and hand the reply to readers that work on plain JSON and keep no state between
 * calls. get_realm runs read_realm first, because the active slot found there marks the slots read
 * after it. A slot's data comes from two places, an options text that is itself JSON and a list of
 * named settings, and read_slot_settings merges them field by field.
 */
#include "realms/realms_worlds.h"

#include <algorithm>

#include "net/reply_json.h"
#include "realms/realms_client.h"

namespace corvanel {

namespace {

// Gives read_slot_settings a lasting null to refer to when a slot has no settings; settings_map
// then returns an empty map, because null is not an array.
const nlohmann::json& null_json() {
  static const nlohmann::json null_value;
  return null_value;
}

std::optional<std::string> named(const std::array<std::string_view, 4>& names, std::optional<int64_t> number,
                                 size_t count) {
  // A negative number is refused before the cast, which would turn -1 into a huge unsigned value.
  // With a count of 3, number 2 gives names[2] and 3 gives nothing.
  if (!number || *number < 0 || static_cast<uint64_t>(*number) >= count) return std::nullopt;
  return std::string(names[static_cast<size_t>(*number)]);
}

// The options' member decides when it is an integer; otherwise the settings entry does.
std::optional<int64_t> option_or_setting(const nlohmann::json& options, std::string_view option_key,
                                         const std::map<std::string, nlohmann::json>& settings,
                                         const std::string& setting_key) {
  // An integer decides here even when it is out of range: gameMode 5 beside GameType 1 ends as no
  // mode, because named refuses the 5 and the setting is not looked at.
  if (std::optional<int64_t> v = json_i64(options, option_key)) return v;
  const auto it = settings.find(setting_key);
  if (it == settings.end()) return std::nullopt;
  return json_integer_value(it->second);
}

nlohmann::json parsed_options(const nlohmann::json& slot) {
  // The options travel as JSON written inside a text, so they need a second parse. Options sent as
  // a plain object are not a text and give null, in which the later lookups find nothing.
  const std::optional<std::string> text = json_text(slot, "options");
  if (!text) return nullptr;
  return parse_reply_json_or_null(*text);
}

std::vector<std::string> enabled_packs(const nlohmann::json& options) {
  std::vector<std::string> packs;
  const nlohmann::json* enabled = json_member(options, "enabledPacks");
  if (!enabled) return packs;
  for (const char* key : {"resourcePacks", "behaviorPacks"}) {
    const nlohmann::json* list = json_member(*enabled, key);
    if (!list || !list->is_array()) continue;
    for (const nlohmann::json& id : *list) {
      if (id.is_string()) packs.push_back(id.get<std::string>());
    }
  }
  // std::unique drops only equal neighbours, so the sort must come first: b, a from one list and a
  // from the other become a, a, b and then a, b.
  std::sort(packs.begin(), packs.end());
  packs.erase(std::unique(packs.begin(), packs.end()), packs.end());
  return packs;
}

SlotSettings placeholder_slot(int64_t number, std::optional<int64_t> active) {
  SlotSettings slot;
  slot.slot_id = number;
  slot.empty = true;
  // A placeholder can be empty and active at once, when activeSlot names a number that the reply
  // did not list.
  slot.active = active && *active == number;
  return slot;
}

bool every_slot_numbered(const nlohmann::json& slots) {
  if (!slots.is_array()) return false;
  // std::all_of is true for an empty array, so a reply with "slots":[] counts as fully read.
  return std::all_of(slots.begin(), slots.end(),
                     [](const nlohmann::json& slot) { return json_i64(slot, "slotId").has_value(); });
}

std::string world_path(int64_t realm_id) { return "/worlds/" + std::to_string(realm_id); }

}  // namespace

Realm read_realm(const nlohmann::json& realm, const std::optional<std::string>& player_xuid) {
  Realm r;
  r.id = json_i64(realm, "id").value_or(0);
  r.name = json_text(realm, "name").value_or("<unnamed>");
  r.motd = json_text(realm, "motd").value_or("");
  r.state = json_text(realm, "state").value_or("UNKNOWN");
  const std::optional<std::string> owner = json_nonempty_text(realm, "ownerUUID");
  // An empty player id counts as unknown; compared as text it would come out as NotOwner.
  if (!owner || !player_xuid || player_xuid->empty()) {
    r.ownership = RealmOwnership::Unknown;
  } else {
    r.ownership = *owner == *player_xuid ? RealmOwnership::Owner : RealmOwnership::NotOwner;
  }
  r.owner_uuid = json_text(realm, "ownerUUID").value_or("");
  r.expired = json_bool(realm, "expired").value_or(false);
  r.days_left = json_i64(realm, "daysLeft");
  r.active_slot = json_i64(realm, "activeSlot");
  // The count stays unset unless the array is there, which keeps an unknown count apart from the 0
  // of an empty list.
  if (const nlohmann::json* players = json_member(realm, "players"); players && players->is_array()) {
    r.player_count = players->size();
  }
  r.max_players = json_i64(realm, "maxPlayers");
  return r;
}

RealmMember read_realm_member(const nlohmann::json& m) {
  RealmMember out;
  out.uuid = json_text(m, "uuid").value_or("");
  out.name = json_nonempty_text(m, "name");
  out.role = json_nonempty_text(m, "role");
  out.permission = json_nonempty_text(m, "permission");
  out.online = json_bool(m, "online").value_or(false);
  out.last_login = json_i64(m, "lastLogin");
  return out;
}

std::map<std::string, nlohmann::json> settings_map(const nlohmann::json& settings) {
  std::map<std::string, nlohmann::json> map;
  if (!settings.is_array()) return map;
  for (const nlohmann::json& entry : settings) {
    const std::optional<std::string> name = json_text(entry, "name");
    if (!name) continue;
    const nlohmann::json* value = json_member(entry, "value");
    // Assigning through operator[] is what lets a later entry win; emplace would keep the first.
    map[*name] = value ? *value : nlohmann::json();
  }
  return map;
}

std::optional<std::pair<std::string, std::string>> rule_value_text(const std::map<std::string, nlohmann::json>& settings,
                                                                   const GameRuleLabel& rule) {
  const auto it = settings.find(std::string(rule.setting));
  if (it == settings.end()) return std::nullopt;
  std::string text;
  if (it->second.is_boolean()) {
    text = it->second.get<bool>() ? "on" : "off";
  } else if (std::optional<int64_t> n = json_integer_value(it->second)) {
    text = std::to_string(*n);
  } else {
    // A text such as "true", a null or a float such as 1.0 ends here, and the caller leaves the
    // rule out.
    return std::nullopt;
  }
  return std::make_pair(std::string(rule.label), std::move(text));
}

SlotSettings read_slot_settings(const nlohmann::json& slot, std::optional<int64_t> active_slot) {
  // The fourth entry only fills the array to the size that named takes; the count of 3 passed
  // below keeps it from being returned.
  static constexpr std::array<std::string_view, 4> kGameModes = {"Survival", "Creative", "Adventure", ""};
  static constexpr std::array<std::string_view, 4> kDifficulties = {"Peaceful", "Easy", "Normal", "Hard"};

  SlotSettings out;
  out.slot_id = json_i64(slot, "slotId").value_or(0);
  const nlohmann::json options = parsed_options(slot);
  const nlohmann::json* raw_settings = json_member(slot, "settings");
  const std::map<std::string, nlohmann::json> settings = settings_map(raw_settings ? *raw_settings : null_json());

  out.packs = enabled_packs(options);
  for (const GameRuleLabel& rule : kGameRuleLabels) {
    std::optional<std::pair<std::string, std::string>> pair = rule_value_text(settings, rule);
    if (!pair) continue;
    // The first spelling in table order with a usable value takes the label. One whose value is
    // unusable was skipped above, so it does not block the other spelling.
    const bool label_taken = std::any_of(out.rules.begin(), out.rules.end(),
                                         [&](const auto& kept) { return kept.first == pair->first; });
    if (!label_taken) out.rules.push_back(std::move(*pair));
  }
  out.slot_name = json_nonempty_text(options, "slotName");
  out.game_mode = named(kGameModes, option_or_setting(options, "gameMode", settings, "GameType"), 3);
  out.difficulty = named(kDifficulties, option_or_setting(options, "difficulty", settings, "Difficulty"), 4);
  // Only true settles it here. A false falls through to IsHardcore, unlike gameMode, where any
  // integer in the options shuts out the setting.
  if (json_bool(options, "hardcore").value_or(false)) {
    out.hardcore = true;
  } else if (const auto it = settings.find("IsHardcore"); it != settings.end() && it->second.is_boolean()) {
    out.hardcore = it->second.get<bool>();
  }
  if (const auto it = settings.find("RandomSeed"); it != settings.end()) {
    if (std::optional<int64_t> seed = json_integer_value(it->second)) out.seed = std::to_string(*seed);
  }
  out.world_template_image = json_nonempty_text(options, "worldTemplateImage");
  out.active = active_slot && *active_slot == out.slot_id;
  out.empty = false;
  return out;
}

Result<std::vector<Realm>> list_realms(const XstsToken& token) {
  CV_TRY_ASSIGN(const nlohmann::json reply, realms_request(token, "GET", "/worlds"));
  const nlohmann::json* servers = json_member(reply, "servers");
  // A missing list is an error, so that a caller can tell it from a player without Realms, whose
  // empty array gives an empty vector.
  if (!servers || !servers->is_array()) return Error("the Realms service did not return a server list");
  std::vector<Realm> realms;
  for (const nlohmann::json& server : *servers) realms.push_back(read_realm(server, token.xuid));
  return realms;
}

Result<RealmInfo> get_realm(const XstsToken& token, int64_t realm_id) {
  CV_TRY_ASSIGN(const nlohmann::json reply, realms_request(token, "GET", world_path(realm_id)));
  RealmInfo info;
  info.realm = read_realm(reply, token.xuid);
  std::vector<SlotSettings> read;
  const nlohmann::json* slots = json_member(reply, "slots");
  if (slots && slots->is_array()) {
    for (const nlohmann::json& slot : *slots) read.push_back(read_slot_settings(slot, info.realm.active_slot));
  }
  // An element without a number is read as slot_id 0, matches none of 1 to 3 below, and leaves its
  // slot looking empty; this flag is how a caller learns of that.
  info.slots_read = slots && every_slot_numbered(*slots);
  for (int64_t number = 1; number <= 3; ++number) {
    // The first of two slots with one number is taken, and a slot numbered outside 1 to 3 is
    // dropped.
    const auto it = std::find_if(read.begin(), read.end(), [&](const SlotSettings& s) { return s.slot_id == number; });
    info.slots[static_cast<size_t>(number - 1)] =
        it != read.end() ? *it : placeholder_slot(number, info.realm.active_slot);
  }
  if (const nlohmann::json* players = json_member(reply, "players"); players && players->is_array()) {
    for (const nlohmann::json& player : *players) info.members.push_back(read_realm_member(player));
  }
  info.friendly_id = json_nonempty_text(reply, "friendlyId");
  return info;
}

Result<std::string> realm_state(const XstsToken& token, int64_t realm_id) {
  CV_TRY_ASSIGN(const nlohmann::json reply, realms_request(token, "GET", world_path(realm_id)));
  return json_text(reply, "state").value_or("UNKNOWN");
}

Result<std::optional<int64_t>> active_slot(const XstsToken& token, int64_t realm_id) {
  CV_TRY_ASSIGN(const nlohmann::json reply, realms_request(token, "GET", world_path(realm_id)));
  // Callers have two layers to test: an Error means the request failed, while a success holding
  // nothing means the reply had no integer there.
  return json_i64(reply, "activeSlot");
}

std::string days_left_text(const Realm& realm) {
  // The flag goes before the count, so an expired Realm with 30 days left is still "expired".
  if (realm.expired) return "expired";
  if (!realm.days_left) return "active";
  if (*realm.days_left == 1) return "1 day left";
  if (*realm.days_left >= 2) return std::to_string(*realm.days_left) + " days left";
  // Reached with a count of 0 or below.
  return "expired";
}

uint8_t same_string_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Tested before equality, because two empty lists are equal and would otherwise give 1.
  if (a.empty() || b.empty()) return 2;
  return a == b ? 1 : 0;
}

}  // namespace corvanel
