// The `realms_overview` and `realm_targets` commands: who is signed in and the player's Realms in
// three lists (their own, their own that expired, everybody else's), and the Realms a vault world
// can be put on. They read the stored session and the Realms service and change nothing (a renewal
// of the sign-in on the way may rewrite auth.json).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "realms/realms_worlds.h"
#include "signin/session_record.h"
#include "util/error.h"

namespace corvanel {

// One Realm in a list.
struct RealmSummary {
  int64_t id = 0;
  std::string name;
  std::string state;
  std::string subscription;  // days_left_text
  bool expired = false;
  std::optional<int64_t> active_slot;
  std::optional<int64_t> max_players;
  std::string role;  // "yours", "joined" or "?"
  bool can_download = false;
};

struct RealmsOverview {
  bool signed_in = false;
  std::optional<Profile> profile;
  std::vector<RealmSummary> mine;
  std::vector<RealmSummary> expired;
  std::vector<RealmSummary> joined;
  std::optional<std::string> error;  // why the sign-in could not be renewed or the list read
};

// The Realm's summary with the role the list gives it; only "yours" may download and replace.
RealmSummary realm_summary(const Realm& realm, std::string role);

// Never fails: signed out without a stored sign-in (and then sends nothing); a failing renewal or
// listing goes into `error` beside the cached profile and three empty lists.
RealmsOverview realms_overview_work();

// The summary of a Realm the player owns and whose subscription runs; none for any other.
std::optional<RealmSummary> realm_target_entry(const Realm& realm);

// The player's own running Realms in the service's order; the empty list without a stored
// sign-in; else the error text of the renewal or the listing.
Result<std::vector<RealmSummary>> realm_targets_work();

}  // namespace corvanel
