// The `realm_detail` command: one Realm with its three slots (their worlds, add-ons, rules and
// pictures) and its members, answered as one JSON object whose members, and those of every slot,
// pack and player inside it, are in ascending byte order of their keys. Reads the service and the
// local worlds and packs (once per call) and changes nothing.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "realms/realms_worlds.h"
#include "signin/session_record.h"
#include "util/error.h"
#include "views/realm_slot_packs.h"

namespace corvanel {

// One slot of a Realm as the page shows it.
struct RealmSlot {
  int64_t slot_id = 0;
  std::string name;  // the slot's name, or "Unnamed world"
  std::optional<std::string> game_mode;
  std::optional<std::string> difficulty;
  bool hardcore = false;
  std::optional<std::string> seed;
  bool active = false;
  bool empty = false;
  // The service hands out the slot's latest saved copy, so it can be copied into the vault.
  bool can_backup = false;
  // True when the saved copy evidently holds an older world than the slot (its add-on list
  // differs), false when it matches, none when that cannot be told.
  std::optional<bool> stored_is_older_world;
  std::vector<SlotPack> packs;
  std::vector<std::pair<std::string, std::string>> rules;
  std::optional<std::string> icon;
};

// One member of a Realm.
struct RealmPlayer {
  std::string name;  // "Player" when the service gives none
  std::optional<std::string> role;
  bool online = false;
  std::optional<int64_t> last_login;
};

// The slot as shown, asking the service for the download address of a slot that is not empty
// (its token names the saved copy's packs) and possibly downloading the slot's picture.
RealmSlot realm_slot_entry(const SlotSettings& slot, const XstsToken& token, int64_t realm_id,
                           const SlotLookups& lookups);

// Whether the saved copy is an older world, by its pack identifiers against the slot's, both in
// one normal form (lower case, no dashes, sorted, each once): none when either list is empty.
std::optional<bool> stored_is_older_world(const std::vector<std::string>& saved_refs,
                                          const std::vector<std::string>& slot_packs);

RealmPlayer realm_player_entry(const RealmMember& member);

// The detail object, or the error text of the sign-in or of reading the Realm.
Result<nlohmann::json> realm_detail_work(int64_t realm_id);

}  // namespace corvanel
