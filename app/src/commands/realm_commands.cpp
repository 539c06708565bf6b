/*
 * Turns four Realm actions into sentences for the page. Each body gets the session's token first
 * and hands it to one Realms call; a failure of either returns early as the error, so a success
 * sentence is built only after the call succeeded.
 */
#include "commands/realm_commands.h"

#include "signin/session.h"
#include "util/text.h"

namespace corvanel {

Result<std::string> realm_open_work(int64_t realm_id, const Sleeper& sleep) {
  CV_TRY_ASSIGN(const XstsToken token, current_session());
  CV_TRY_ASSIGN(const bool open, open_realm_and_wait(token, realm_id, sleep));
  // False is no failure: the Realm had not opened by the last look, and the player is told to
  // check later.
  if (open) return std::string("The Realm is open \u2014 everyone can join it again");
  return std::string("Minecraft is starting the Realm up. It can take a minute \u2014 press Refresh to check.");
}

Result<std::string> realm_clear_packs_work(int64_t realm_id, int64_t slot) {
  CV_TRY_ASSIGN(const XstsToken token, current_session());
  CV_TRY_STATUS(clear_realm_packs(token, realm_id, slot));
  return "Add-ons turned off on slot " + std::to_string(slot);
}

Result<std::string> realm_rename_slot_work(int64_t realm_id, int64_t slot, std::string name) {
  const std::string trimmed(trim_white_space(utf8_lossy(name)));
  // Checked ahead of the session, so a blank name gets this answer even when signed out.
  if (trimmed.empty()) return Error("give the world a name");
  CV_TRY_ASSIGN(const XstsToken token, current_session());
  CV_TRY_STATUS(rename_realm_slot(token, realm_id, slot, trimmed));
  return "The world on slot " + std::to_string(slot) + " is now called \"" + trimmed + "\"";
}

Result<std::string> realm_switch_slot_work(int64_t realm_id, int64_t slot) {
  CV_TRY_ASSIGN(const XstsToken token, current_session());
  CV_TRY_STATUS(switch_realm_slot(token, realm_id, slot));
  return "The Realm is now playing slot " + std::to_string(slot);
}

}  // namespace corvanel
