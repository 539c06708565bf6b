// corvanel-tool ending after a failed Realm upload, many times over: the command runtime's threads
// have spoken to the services over TLS and may still be ending when the tool leaves, which must
// never turn the answer into a crash. The race is rare (about one run in a few hundred), so the
// uploads run side by side, each with a vault and a Realm of its own, and fail at the same moment;
// the test runs alone, since that loads the machine.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "net/service_hosts.h"
#include "testing/game_fixtures.h"
#include "testing/signed_in_realms.h"
#include "testing/vault_worlds.h"
#include "tool_process.h"

namespace corvanel {
namespace {

using testing::FakeReply;
using testing::FakeRequest;
using testing::ToolProcess;
using testing::ToolRun;

constexpr int kSideBySide = 40;
// Each round waits out the upload's four seconds before its first look at the closing Realm. The
// sanitizers' build runs one round: its tools take several times the processor time, and there the
// TLS library's thread state that the early clean-up cuts loose shows up as a leak in most runs.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kRounds = 1;
#else
constexpr int kRounds = 3;
#endif

class ExitAfterAFailedUpload : public ::testing::Test, public testing::SignedInRealms {
 protected:
  void SetUp() override {
    sign_in();
    for (int lane = 0; lane < kSideBySide; ++lane) {
      const int64_t id = 100 + lane;
      testing::FakeRealm realm = owned_realm(id, "Realm " + std::to_string(lane));
      realm.state = "OPEN";
      realm.active_slot = 1;
      realm.slots[2].listed = false;  // slot 3 holds nothing, so nothing is saved before the close
      realms.add(realm);
      fail_the_first_look_after_a_close(id);
      testing::write_library_world(vault_of(lane), "up", testing::LevelFields{.level_name = "Up", .random_seed = 7},
                                   testing::meta_json(std::nullopt));
    }
  }

  // The Realm's "is it closed yet?" right after the close answers 500; every other look answers
  // the Realm as it stands.
  void fail_the_first_look_after_a_close(int64_t id) {
    const std::string host(services::kRealmsHost);
    const std::string base = "/worlds/" + std::to_string(id);
    auto closed = std::make_shared<std::pair<std::mutex, bool>>();
    fake.route("PUT", host, base + "/close", [closed](const FakeRequest&) {
      std::lock_guard lock(closed->first);
      closed->second = true;
      return FakeReply::json(204, "");
    });
    fake.route("GET", host, base, [closed, id, this](const FakeRequest&) {
      {
        std::lock_guard lock(closed->first);
        if (std::exchange(closed->second, false)) return FakeReply::json(500, R"({"errorMsg":"Internal error"})");
      }
      return FakeReply::json(200, realms.realm_json(id).dump());
    });
  }

  std::filesystem::path vault_of(int lane) const { return dir / ("vault-" + std::to_string(lane)); }

  ToolProcess start_upload(int lane) {
    return testing::start_tool({"--vault", vault_of(lane).string(), "--service-ca", fake.ca_file().string(),
                                "--service-at", "127.0.0.1:" + std::to_string(fake.port()), "work", "realm_upload",
                                std::to_string(100 + lane), "3", "up"});
  }
};

TEST_F(ExitAfterAFailedUpload, EveryRunAnswersItsErrorWithStatusOne) {
  const std::string expected_err =
      R"({"event":"progress","done":0,"total":0,"current":"Packing your world"})"
      "\n"
      R"({"event":"progress","done":0,"total":0,"current":"Closing the Realm"})"
      "\n"
      "closing the Realm: Realms returned HTTP 500: Internal error\n";
  int wrong = 0;
  std::set<std::string> endings;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<ToolProcess> running;
    for (int lane = 0; lane < kSideBySide; ++lane) running.push_back(start_upload(lane));
    for (ToolProcess& process : running) {
      const ToolRun r = testing::finish_tool(process);
      if (r.status == 1 && r.out.empty() && r.err == expected_err) continue;
      ++wrong;
      endings.insert("status " + std::to_string(r.status) + ", stderr:\n" + r.err + "stdout:\n" + r.out);
    }
  }
  std::string seen;
  for (const std::string& ending : endings) seen += ending + "\n";
  EXPECT_EQ(wrong, 0) << "of " << kRounds * kSideBySide << " runs ended otherwise:\n" << seen;
}

}  // namespace
}  // namespace corvanel
