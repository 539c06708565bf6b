// The bodies of the four small actions on a Realm the player owns: opening it again, turning off a
// slot's add-ons, renaming a slot's world and switching the slot it plays. Each asks for the Realms
// token, makes one call of the Realms client and answers the page's sentence or the error text;
// nothing is written on this side.
#pragma once

#include <cstdint>
#include <string>

#include "realms/realms_slots.h"
#include "util/error.h"

namespace corvanel {

// Opens the Realm and looks at it up to six times, three seconds apart (through `sleep`): "The
// Realm is open — everyone can join it again", or the sentence that it is still starting up.
Result<std::string> realm_open_work(int64_t realm_id, const Sleeper& sleep = real_sleeper());

Result<std::string> realm_clear_packs_work(int64_t realm_id, int64_t slot);

// The name is trimmed of Unicode white space first; a blank one fails with "give the world a
// name" before anything is asked of the service.
Result<std::string> realm_rename_slot_work(int64_t realm_id, int64_t slot, std::string name);

Result<std::string> realm_switch_slot_work(int64_t realm_id, int64_t slot);

}  // namespace corvanel
