// corvanel-fake-services [--polls N]: the fake sign-in and Realms services of core/testing over
// HTTPS on 127.0.0.1, on their own, so the real window can be driven against them (by tests, or by
// hand with `corvanel --service-ca FILE --service-at 127.0.0.1:PORT`). Prints one JSON line,
// {"port": PORT, "ca_file": PATH}, then serves until SIGTERM or SIGINT, or until standard input
// ends when it is a pipe.
//
// What it serves: a device-code sign-in whose token poll answers "authorization_pending" N times
// (default 2) and then the tokens; the Xbox user and security tokens and the profile of the player
// "Fake Player"; and one open Realm of that player with three slots, the first named "Survival"
// with a saved copy of a world "Survival" to download, the second "Creative", the third unnamed.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "mcworld/mcworld.h"
#include "testing/fake_realms.h"
#include "testing/fake_service.h"
#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"

namespace {

using corvanel::testing::FakeRealm;
using corvanel::testing::FakeRealms;
using corvanel::testing::FakeReply;
using corvanel::testing::FakeRequest;
using corvanel::testing::FakeService;

constexpr const char* kGamertag = "Fake Player";

void route_sign_in(FakeService& fake, int pending_polls) {
  fake.reply("POST", "login.live.com", "/oauth20_connect.srf",
             FakeReply::json(200, nlohmann::json{{"user_code", "FAKE-CODE"},
                                                 {"device_code", "fake-device-code"},
                                                 {"verification_uri", "https://www.microsoft.com/link"},
                                                 {"interval", 1},
                                                 {"expires_in", 900}}
                                      .dump()));
  auto polls = std::make_shared<std::atomic<int>>(0);
  fake.route("POST", "login.live.com", "/oauth20_token.srf", [polls, pending_polls](const FakeRequest& r) {
    const bool device_poll = r.body.find("device_code=") != std::string::npos;
    if (device_poll && polls->fetch_add(1) < pending_polls) {
      return FakeReply::json(400, R"({"error":"authorization_pending"})");
    }
    return FakeReply::json(200, R"({"access_token":"fake-ms-access","refresh_token":"fake-ms-refresh","expires_in":3600})");
  });
  fake.reply("POST", "user.auth.xboxlive.com", "/user/authenticate", FakeReply::json(200, R"({"Token":"fake-user-token"})"));
  const std::string claims = nlohmann::json{{"xui", {{{"uhs", "uhs"}, {"gtg", kGamertag}, {"xid", corvanel::testing::kFakePlayerXuid}}}}}.dump();
  fake.route("POST", "xsts.auth.xboxlive.com", "/xsts/authorize", [claims](const FakeRequest& r) {
    const bool identity = r.body.find("\"http://xboxlive.com\"") != std::string::npos;
    return FakeReply::json(200, std::string(R"({"Token":")") + (identity ? "fake-identity" : "tok") +
                                    R"(","NotAfter":"2099-01-01T00:00:00.000Z","DisplayClaims":)" + claims + "}");
  });
  fake.reply("GET", "profile.xboxlive.com", "/users/me/profile/settings",
             FakeReply::json(200, nlohmann::json{{"profileUsers",
                                                  {{{"settings",
                                                     {{{"id", "Gamertag"}, {"value", kGamertag}},
                                                      {{"id", "Gamerscore"}, {"value", "1234"}}}}}}}}
                                      .dump()));
}

// The .mcworld of a small world named `name`, made in a folder that is gone again on return.
std::string saved_world_archive(const std::string& name) {
  corvanel::testing::TempDir dir;
  const auto world = dir / name;
  corvanel::testing::write_world_folder(world, corvanel::testing::LevelFields{.level_name = name, .random_seed = 42});
  const auto file = dir / (name + ".mcworld");
  if (!corvanel::export_mcworld(world, file).ok()) throw std::runtime_error("could not make " + name + ".mcworld");
  return corvanel::testing::read_file(file);
}

FakeRealm scripted_realm() {
  FakeRealm realm;
  realm.id = 1001;
  realm.name = "Fake Realm";
  realm.owner_uuid = corvanel::testing::kFakePlayerXuid;
  realm.state = "OPEN";
  realm.days_left = 30;
  realm.players = nlohmann::json::array({{{"name", kGamertag}, {"uuid", corvanel::testing::kFakePlayerXuid},
                                          {"operator", true}, {"accepted", true}, {"online", false}}});
  realm.slots[0].options = {{"slotName", "Survival"}, {"gameMode", 0}};
  realm.slots[0].saved_world = saved_world_archive("Survival");
  realm.slots[1].options = {{"slotName", "Creative"}, {"gameMode", 1}};
  return realm;
}

}  // namespace

int main(int argc, char** argv) {
  int pending_polls = 2;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--polls") == 0 && i + 1 < argc) {
      pending_polls = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: corvanel-fake-services [--polls N]\n");
      return 2;
    }
  }
  // The serving threads must not take the stop signals: the main thread waits for them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  FakeService fake({FakeRealms::kUploadHost, FakeRealms::kDownloadHost});
  FakeRealms realms(fake);
  realms.add(scripted_realm());
  route_sign_in(fake, pending_polls);

  std::cout << nlohmann::json{{"port", fake.port()}, {"ca_file", fake.ca_file().string()}}.dump() << std::endl;

  // When standard input is a pipe, its end stops the services too, so a test that dies leaves
  // nothing behind.
  struct stat in {};
  if (::fstat(0, &in) == 0 && S_ISFIFO(in.st_mode)) std::thread([] {
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    ::kill(::getpid(), SIGTERM);
  }).detach();
  int signal_number = 0;
  sigwait(&stop, &signal_number);
  std::fflush(nullptr);
  _exit(0);
}
