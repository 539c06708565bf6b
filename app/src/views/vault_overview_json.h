// The reply text of `overview`: the VaultOverview written as compact JSON straight into one text,
// members in the records' order, absent values as null. An overview carries a picture per world
// (megabytes in all), so it is written once, without a JSON tree in between, into a text sized
// for it beforehand; the text then travels to the page as it is.
#pragma once

#include <string>

#include "views/vault_overview.h"

namespace corvanel {

std::string vault_overview_json(const VaultOverview& overview);

}  // namespace corvanel
