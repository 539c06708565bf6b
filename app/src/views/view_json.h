// The JSON form of the view records: members in the records' order, absent values as null. The
// records are taken by value so their texts (pictures above all) move into the JSON value.
#pragma once

#include <nlohmann/json.hpp>

#include "views/packs_overview.h"
#include "views/vault_overview.h"

namespace corvanel {

nlohmann::ordered_json to_json(VaultOverview overview);
nlohmann::ordered_json to_json(PacksOverview overview);

}  // namespace corvanel
