// A signed-in player with the fake Realms service, for tests of the Realms commands: the user's
// folders in a temporary folder, a vault there named by config.json, a stored session whose Realms
// token is the fake's player (valid for years, so no renewal is made), every request sent to the
// fake, and a Sleeper that only records what it was asked to wait.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "realms/realms_slots.h"
#include "signin/session_record.h"
#include "testing/fake_realms.h"
#include "testing/fake_service.h"
#include "testing/temp_dir.h"

namespace corvanel::testing {

// The stored session of the fake's player: Microsoft tokens, the Realms token of
// fake_realms_token() and a profile "Fake Player"; no identity token.
Session fake_player_session();

class SignedInRealms {
 public:
  SignedInRealms();

  // Stores fake_player_session() (or `session`) as auth.json.
  void sign_in();
  void sign_in(const Session& session);
  void sign_out();

  // A Sleeper that returns at once and adds each wait to `waits`.
  Sleeper recording_sleeper();

  // A Realm owned by the fake's player, with `id`, `name` and the other fields at their defaults.
  static FakeRealm owned_realm(int64_t id, std::string name = "Realm");

  TempDir dir;
  ScopedUserFolders folders{dir.path()};
  ScopedEnv version;
  std::filesystem::path vault_root = dir / "vault";
  FakeService fake{{"other.fake.test"}};
  ScopedFakeTransport transport{fake};
  FakeRealms realms{fake};
  std::shared_ptr<std::vector<std::chrono::milliseconds>> waits =
      std::make_shared<std::vector<std::chrono::milliseconds>>();
};

}  // namespace corvanel::testing
