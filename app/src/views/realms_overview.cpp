/*
 * Sorts the signed-in player's Realms into lists and picks those a world can be put on. Both
 * commands check for a stored session, then get a token and list the Realms, but
 * realms_overview_work turns a failure into a field while realm_targets_work returns it.
 */
#include "views/realms_overview.h"

#include "commands/vault_opener.h"
#include "signin/auth_file.h"
#include "signin/session.h"

namespace corvanel {

RealmSummary realm_summary(const Realm& realm, std::string role) {
  RealmSummary summary;
  summary.id = realm.id;
  summary.name = realm.name;
  summary.state = realm.state;
  summary.subscription = days_left_text(realm);
  summary.expired = realm.expired;
  summary.active_slot = realm.active_slot;
  summary.max_players = realm.max_players;
  // The role must be read before the move below, which leaves it unspecified.
  summary.can_download = role == "yours";
  summary.role = std::move(role);
  return summary;
}

RealmsOverview realms_overview_work() {
  RealmsOverview overview;
  if (!load_session()) return overview;
  overview.signed_in = true;
  // The lambda takes the early return of CV_TRY_ASSIGN, so a failed renewal lands in realms
  // instead of leaving the whole function.
  Result<std::vector<Realm>> realms = []() -> Result<std::vector<Realm>> {
    CV_TRY_ASSIGN(const XstsToken token, current_session());
    return list_realms(token);
  }();
  // Set before the error check, so the profile is there also when the listing failed.
  overview.profile = cached_profile();
  if (!realms.ok()) {
    overview.error = error_text(realms.error());
    return overview;
  }
  for (const Realm& realm : *realms) {
    switch (realm.ownership) {
      case RealmOwnership::Owner:
        (realm.expired ? overview.expired : overview.mine).push_back(realm_summary(realm, "yours"));
        break;
      case RealmOwnership::NotOwner:
        overview.joined.push_back(realm_summary(realm, "joined"));
        break;
      case RealmOwnership::Unknown:
        overview.joined.push_back(realm_summary(realm, "?"));
        break;
    }
  }
  return overview;
}

std::optional<RealmSummary> realm_target_entry(const Realm& realm) {
  if (realm.ownership != RealmOwnership::Owner || realm.expired) return std::nullopt;
  return realm_summary(realm, "yours");
}

Result<std::vector<RealmSummary>> realm_targets_work() {
  std::vector<RealmSummary> targets;
  if (!load_session()) return targets;
  CV_TRY_ASSIGN(const XstsToken token, current_session());
  CV_TRY_ASSIGN(const std::vector<Realm> realms, list_realms(token));
  for (const Realm& realm : realms) {
    if (std::optional<RealmSummary> entry = realm_target_entry(realm)) targets.push_back(std::move(*entry));
  }
  return targets;
}

}  // namespace corvanel
