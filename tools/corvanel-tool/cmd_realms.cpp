// realms: the signed-in player's Realms as JSON (`id`, `name`, `state`, `ownership` with `owner`
// true, false or null when unknown, and `days_left_text`, besides the other Realm fields).
// realm ID: one Realm's detail: `realm`, its three `slots`, `members`, `friendly_id` and
// `slots_read`. Both reach the service through --service-ca / --service-at; no token is printed.
#include <charconv>

#include "level_json.h"
#include "realms/realms_worlds.h"
#include "signin/session.h"
#include "subcommand.h"

namespace corvanel::tool {
namespace {

// The return type is JSON and not bool so that the third answer, null, fits. Unknown leaves the
// switch for the shared return, and so would a value outside the enumerators. With no default
// label, a compiler can warn when a new enumerator is left out.
nlohmann::ordered_json owner_json(RealmOwnership ownership) {
  switch (ownership) {
    case RealmOwnership::Owner:
      return true;
    case RealmOwnership::NotOwner:
      return false;
    case RealmOwnership::Unknown:
      break;
  }
  return nullptr;
}

// ordered_json keeps keys in the order they are first assigned, so the order of these lines is the
// order of the output.
nlohmann::ordered_json realm_json(const Realm& realm) {
  nlohmann::ordered_json out;
  out["id"] = realm.id;
  out["name"] = realm.name;
  out["motd"] = realm.motd;
  out["state"] = realm.state;
  // This is the enumerator's number, so reordering RealmOwnership changes the output. `owner`
  // below says the same in a form that does not depend on the numbering.
  out["ownership"] = static_cast<int>(realm.ownership);
  out["owner"] = owner_json(realm.ownership);
  out["owner_uuid"] = realm.owner_uuid;
  out["expired"] = realm.expired;
  // An absent value keeps its key and prints as null, so readers can count on the same set of keys
  // for each Realm.
  out["days_left"] = or_null(realm.days_left);
  out["days_left_text"] = days_left_text(realm);
  out["active_slot"] = or_null(realm.active_slot);
  out["player_count"] = or_null(realm.player_count);
  out["max_players"] = or_null(realm.max_players);
  return out;
}

nlohmann::ordered_json slot_json(const SlotSettings& slot) {
  nlohmann::ordered_json out;
  out["slot_id"] = slot.slot_id;
  out["active"] = slot.active;
  out["empty"] = slot.empty;
  out["slot_name"] = or_null(slot.slot_name);
  out["game_mode"] = or_null(slot.game_mode);
  out["difficulty"] = or_null(slot.difficulty);
  out["hardcore"] = slot.hardcore;
  out["seed"] = or_null(slot.seed);
  out["world_template_image"] = or_null(slot.world_template_image);
  out["packs"] = slot.packs;
  nlohmann::ordered_json rules = nlohmann::ordered_json::array();
  // Each rule becomes its own object with a label and a value, in a list. That keeps the rules'
  // order, and two rules with the same label both survive, which an object keyed by label would
  // not allow.
  for (const auto& [label, value] : slot.rules) rules.push_back({{"label", label}, {"value", value}});
  out["rules"] = std::move(rules);
  return out;
}

nlohmann::ordered_json member_json(const RealmMember& member) {
  nlohmann::ordered_json out;
  out["uuid"] = member.uuid;
  out["name"] = or_null(member.name);
  out["role"] = or_null(member.role);
  out["permission"] = or_null(member.permission);
  out["online"] = member.online;
  out["last_login"] = or_null(member.last_login);
  return out;
}

int run_realms(const ToolOptions&, const std::vector<std::string>& args) {
  if (!args.empty()) return usage_error("realms");
  // The token is fetched after the argument check, so wrong usage is answered without a session,
  // and before list_realms, which needs it.
  Result<XstsToken> token = current_session();
  if (!token.ok()) return fail(token.error().text());
  Result<std::vector<Realm>> realms = list_realms(*token);
  if (!realms.ok()) return fail(realms.error().text());
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const Realm& realm : *realms) out.push_back(realm_json(realm));
  return print_json(out);
}

int run_realm(const ToolOptions&, const std::vector<std::string>& args) {
  if (args.size() != 1) return usage_error("realm");
  int64_t id = 0;
  const std::string& text = args[0];
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  // Both tests are needed. "abc", an empty text or a number too large for int64_t sets ec, while
  // "12x" parses as 12 without an error and is caught because `end` stops at the x. A minus sign
  // is accepted, so "-5" goes on to get_realm.
  if (ec != std::errc() || end != text.data() + text.size()) return fail("not a Realm id: " + text);
  Result<XstsToken> token = current_session();
  if (!token.ok()) return fail(token.error().text());
  Result<RealmInfo> info = get_realm(*token, id);
  if (!info.ok()) return fail(info.error().text());
  nlohmann::ordered_json out;
  out["realm"] = realm_json(info->realm);
  // The key is set to an empty array before the loop, so a Realm without slots prints [] instead
  // of lacking the key. `members` is treated the same way.
  out["slots"] = nlohmann::ordered_json::array();
  for (const SlotSettings& slot : info->slots) out["slots"].push_back(slot_json(slot));
  out["members"] = nlohmann::ordered_json::array();
  for (const RealmMember& member : info->members) out["members"].push_back(member_json(member));
  out["friendly_id"] = or_null(info->friendly_id);
  out["slots_read"] = info->slots_read;
  return print_json(out);
}

}  // namespace

CORVANEL_TOOL_SUBCOMMAND(realms, "realms", "", "the signed-in player's Realms as JSON", run_realms);
CORVANEL_TOOL_SUBCOMMAND(realm, "realm", "ID", "one Realm with its three slots and members as JSON", run_realm);

}  // namespace corvanel::tool
