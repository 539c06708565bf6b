// The JSON form of the view records: members in the records' order, absent values as null.
#pragma once

#include <nlohmann/json.hpp>

#include "views/packs_overview.h"
#include "views/vault_overview.h"

namespace corvanel {

nlohmann::ordered_json to_json(const VaultOverview& overview);
nlohmann::ordered_json to_json(const PacksOverview& overview);

}  // namespace corvanel
