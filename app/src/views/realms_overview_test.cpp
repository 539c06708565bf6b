/*
 * Runs both commands against a fake service with five Realms and checks how these are spread over
 * the lists. The fixture leaves the player signed out, so a test that needs a session calls
 * sign_in itself. The last test makes first the renewal and then the listing fail, and expects the
 * same error text from both commands.
 */
#include "views/realms_overview.h"

#include <gtest/gtest.h>

#include "testing/signed_in_realms.h"
#include "views/view_json.h"

namespace corvanel {
namespace {

using testing::FakeRealm;

std::vector<int64_t> ids(const std::vector<RealmSummary>& list) {
  std::vector<int64_t> out;
  for (const RealmSummary& r : list) out.push_back(r.id);
  return out;
}

// The ids 1 to 5 stand for one Realm of each kind plus a second running one, which lets the tests
// check the order within a list.
class RealmsLists : public ::testing::Test, public testing::SignedInRealms {
 protected:
  void SetUp() override {
    FakeRealm mine = owned_realm(1, "Mine");
    mine.days_left = 1;
    realms.add(mine);
    FakeRealm lapsed = owned_realm(2, "Lapsed");
    lapsed.expired = true;
    realms.add(lapsed);
    FakeRealm theirs = owned_realm(3, "Theirs");
    theirs.owner_uuid = "someone-else";
    theirs.expired = true;  // another owner's Realm keeps its own flag
    realms.add(theirs);
    FakeRealm unknown = owned_realm(4, "Unknown");
    // An empty owner can neither be matched with the player nor ruled out, so the Realm is listed
    // as joined with the role "?".
    unknown.owner_uuid = "";
    realms.add(unknown);
    FakeRealm more = owned_realm(5, "More");
    realms.add(more);
  }
};

TEST_F(RealmsLists, SignedOutNothingIsAskedAndTheListsAreEmpty) {
  EXPECT_EQ(to_json(realms_overview_work()).dump(),
            R"({"signed_in":false,"profile":null,"mine":[],"expired":[],"joined":[],"error":null})");
  Result<std::vector<RealmSummary>> targets = realm_targets_work();
  ASSERT_TRUE(targets.ok());
  EXPECT_TRUE(targets->empty());
  // Checked after both commands, so neither may send a request without a session.
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(RealmsLists, EachRealmGoesIntoOneListInTheServicesOrder) {
  sign_in();
  const RealmsOverview overview = realms_overview_work();
  EXPECT_TRUE(overview.signed_in);
  EXPECT_EQ(overview.profile, testing::fake_player_session().profile);
  EXPECT_EQ(ids(overview.mine), (std::vector<int64_t>{1, 5}));
  EXPECT_EQ(ids(overview.expired), (std::vector<int64_t>{2}));
  EXPECT_EQ(ids(overview.joined), (std::vector<int64_t>{3, 4}));
  EXPECT_EQ(overview.error, std::nullopt);

  EXPECT_EQ(to_json(overview.mine[0]).dump(),
            R"({"id":1,"name":"Mine","state":"CLOSED","subscription":"1 day left","expired":false,)"
            R"("active_slot":1,"max_players":10,"role":"yours","can_download":true})");
  // The realm member is a reference into overview, whose lists must stay unchanged while this
  // table is in use.
  const struct {
    const RealmSummary& realm;
    const char* role;
    bool can_download;
    bool expired;
  } roles[] = {{overview.expired[0], "yours", true, true},
               {overview.joined[0], "joined", false, true},
               {overview.joined[1], "?", false, false}};
  for (const auto& c : roles) {
    EXPECT_EQ(c.realm.role, c.role) << c.realm.name;
    EXPECT_EQ(c.realm.can_download, c.can_download) << c.realm.name;
    EXPECT_EQ(c.realm.expired, c.expired) << c.realm.name;
  }

  Result<std::vector<RealmSummary>> targets = realm_targets_work();
  ASSERT_TRUE(targets.ok());
  // Realm 2 is owned but expired, and 3 and 4 are not known to be the player's, so none of them is
  // a target.
  EXPECT_EQ(ids(*targets), (std::vector<int64_t>{1, 5}));
}

TEST_F(RealmsLists, AFailedRenewalOrListingIsTheErrorBesideTheCachedProfile) {
  Session stale = testing::fake_player_session();
  // An expiry of 0 is long past, so current_session has to renew the token before any Realm can be
  // listed.
  stale.realms->expires_at = 0;
  sign_in(stale);  // the renewal goes to sign-in hosts that have no route on the fake
  const RealmsOverview renewal = realms_overview_work();
  EXPECT_TRUE(renewal.signed_in);
  EXPECT_EQ(renewal.profile, stale.profile);
  EXPECT_TRUE(renewal.mine.empty() && renewal.expired.empty() && renewal.joined.empty());
  ASSERT_TRUE(renewal.error.has_value());
  EXPECT_NE(renewal.error->find("HTTP 404"), std::string::npos) << *renewal.error;
  EXPECT_EQ(realm_targets_work().error().text(), *renewal.error);

  // A fresh session gets past the renewal. The reply set next holds no server list, so the error
  // now comes from the listing.
  sign_in();
  fake.reply("GET", "pocket.realms.minecraft.net", "/worlds", testing::FakeReply::json(200, "{}"));
  EXPECT_EQ(realms_overview_work().error, "the Realms service did not return a server list");
  EXPECT_EQ(realm_targets_work().error().text(), "the Realms service did not return a server list");
}

}  // namespace
}  // namespace corvanel
