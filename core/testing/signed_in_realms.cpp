/*
 * Sets up a test environment where a player session can be stored and requests go to a fake.
 * Members are built in declaration order, so the environment variables already point into the
 * temporary folder when the constructor body saves the vault root.
 */
#include "testing/signed_in_realms.h"

#include <stdexcept>

#include "realms/realms_client.h"
#include "signin/auth_file.h"
#include "settings/config_file.h"

namespace corvanel::testing {

Session fake_player_session() {
  Session session;
  session.microsoft = MicrosoftTokens{"ms-access", "ms-refresh", 4'000'000'000};
  session.realms = fake_realms_token();
  session.profile = Profile{"Fake Player", std::nullopt, "10"};
  return session;
}

SignedInRealms::SignedInRealms() : version(kClientVersionVariable, "1.21.50") {
  if (!set_vault_root(vault_root).ok()) throw std::runtime_error("could not write config.json");
}

void SignedInRealms::sign_in() { sign_in(fake_player_session()); }

void SignedInRealms::sign_in(const Session& session) {
  if (!save_session(session).ok()) throw std::runtime_error("could not write auth.json");
}

// The qualified name reaches the free function; a plain sign_out() would call this member again
// without end.
void SignedInRealms::sign_out() { (void)corvanel::sign_out(); }

Sleeper SignedInRealms::recording_sleeper() {
  // Captures a copy of the shared pointer, so the sleeper may outlive the fixture.
  return [waits = waits](std::chrono::milliseconds wait) { waits->push_back(wait); };
}

FakeRealm SignedInRealms::owned_realm(int64_t id, std::string name) {
  FakeRealm realm;
  realm.id = id;
  realm.name = std::move(name);
  realm.owner_uuid = kFakePlayerXuid;
  return realm;
}

}  // namespace corvanel::testing
