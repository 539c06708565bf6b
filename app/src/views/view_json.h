// The JSON form of the view records: members in the records' order, absent values as null. The
// records are taken by value so their texts (pictures above all) move into the JSON value. The Realm
// detail group (a slot, its packs, a player) is generic JSON, its members in byte order of keys.
// The overview is written straight into its text instead (views/vault_overview_json.h).
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

#include "commands/progress.h"
#include "commands/signin_commands.h"
#include "signin/session_record.h"
#include "views/packs_overview.h"
#include "views/realm_detail.h"
#include "views/realms_overview.h"
#include "views/vault_overview.h"

namespace corvanel {

nlohmann::ordered_json to_json(ProgressPayload progress);

nlohmann::ordered_json to_json(PacksOverview overview);
nlohmann::ordered_json to_json(RealmsOverview overview);
nlohmann::ordered_json to_json(RealmSummary realm);
// The answer of realm_targets: an array of summaries.
nlohmann::ordered_json to_json(std::vector<RealmSummary> realms);
nlohmann::ordered_json to_json(Profile profile);
// The answer of profile: the profile, or null.
nlohmann::ordered_json to_json(std::optional<Profile> profile);
nlohmann::ordered_json to_json(DeviceCode code);

nlohmann::json to_json(RealmSlot slot);
nlohmann::json to_json(SlotPack pack);
nlohmann::json to_json(RealmPlayer player);

}  // namespace corvanel
