#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "bridge/bridge_testing.h"
#include "settings/config_file.h"
#include "testing/temp_dir.h"

namespace corvanel::bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::BridgeRig;
using testing::rejected;
using testing::resolved;
using Argv = std::vector<std::string>;

class OpenerCommandsTest : public ::testing::Test {
 protected:
  corvanel::testing::TempDir temp;
  corvanel::testing::ScopedUserFolders user{temp.path()};
  BridgeRig rig;
};

TEST_F(OpenerCommandsTest, OpenFolderOpensTheChosenVaultFolder) {
  const fs::path root = temp / "vault";
  ASSERT_TRUE(set_vault_root(root).ok());
  const std::pair<const char*, fs::path> cases[] = {
      {"exports", root / "exports"}, {"backups", root / "backups"}, {"root", root},       {"", root},
      {"Backups", root},             {"exports/", root},            {" exports", root},
  };
  for (const auto& [which, folder] : cases) {
    EXPECT_EQ(rig.call("open_folder", {{"which", which}}), resolved(json("Opened " + folder.string()).dump())) << which;
    EXPECT_EQ(rig.started().back(), (Argv{"xdg-open", folder.string()})) << which;
  }
  // The folder need not exist: the opener is started in any case.
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(OpenerCommandsTest, OpenFolderPassesTheVaultRootAbsolute) {
  ASSERT_TRUE(set_vault_root("-x").ok());
  const fs::path absolute = fs::current_path() / "-x";
  EXPECT_EQ(rig.call("open_folder", {{"which", "root"}}), resolved(json("Opened " + absolute.string()).dump()));
  EXPECT_EQ(rig.started().back(), (Argv{"xdg-open", absolute.string()}));
}

TEST_F(OpenerCommandsTest, OpenFolderWithoutConfigOpensTheDefaultVault) {
  const fs::path folder = user.home() / "Corvanel" / "backups";
  EXPECT_EQ(rig.call("open_folder", {{"which", "backups"}}), resolved(json("Opened " + folder.string()).dump()));
}

TEST_F(OpenerCommandsTest, OpenUrlOpensOnlyTheSignInAddresses) {
  const std::pair<std::string, bool> cases[] = {
      {"https://www.microsoft.com/link", true},
      {"https://www.microsoft.com/link/", false},
      {"https://www.microsoft.com/lin", false},
      {"https://login.live.com/", true},
      {"https://login.live.com/oauth20_remoteconnect.srf?otc=ABCD", true},
      {"https://login.live.com/abcdefg", true},  // 30 bytes, yet not the device-login page
      {"https://login.live.com", false},
      {"HTTPS://login.live.com/", false},
      {"http://login.live.com/", false},
      {"https://login.live.com.evil.example/", false},
      {" https://login.live.com/", false},
      {"", false},
  };
  for (const auto& [url, opens] : cases) {
    const size_t before = rig.started().size();
    if (opens) {
      EXPECT_EQ(rig.call("open_url", {{"url", url}}), resolved(R"("")")) << url;
      EXPECT_EQ(rig.started().back(), (Argv{"xdg-open", url})) << url;
    } else {
      EXPECT_EQ(rig.call("open_url", {{"url", url}}), rejected("refused to open that address")) << url;
      EXPECT_EQ(rig.started().size(), before) << url;
    }
  }
}

TEST_F(OpenerCommandsTest, AnAddressWithShellCharactersIsOneArgument) {
  const std::string url = "https://login.live.com/?a=\"b\"&c='d' $(touch x) `id`; rm -rf /";
  EXPECT_EQ(rig.call("open_url", {{"url", url}}), resolved(R"("")"));
  EXPECT_EQ(rig.started().back(), (Argv{"xdg-open", url}));
}

TEST_F(OpenerCommandsTest, AnOpenerThatCannotStartIsReported) {
  rig.launches->failure = Error::from_errno(ENOENT);
  EXPECT_EQ(rig.call("open_url", {{"url", "https://login.live.com/"}}),
            rejected("could not open the browser: No such file or directory"));
  EXPECT_EQ(rig.call("open_folder", {{"which", "root"}}),
            rejected("could not open Explorer: No such file or directory"));
}

// The real launcher, on a stand-in opener that writes down the arguments it was given.
TEST(ProcessLauncher, StartsTheProgramWithExactlyItsArgumentVector) {
  corvanel::testing::TempDir temp;
  const fs::path script = temp / "opener";
  const fs::path out = temp / "args";
  corvanel::testing::write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                            out.string() + ".part'\nmv '" + out.string() + ".part' '" + out.string() +
                                            "'\n");
  fs::permissions(script, fs::perms::owner_all);
  const std::string tricky = "https://login.live.com/?q=\"x\" $(touch " + (temp / "pwned").string() + ") `id`";
  auto launcher = make_process_launcher();
  ASSERT_TRUE(launcher->start({script.string(), tricky, "-x"}).ok());
  for (int i = 0; i < 500 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(corvanel::testing::read_file(out), tricky + "\n-x\n");
  EXPECT_FALSE(fs::exists(temp / "pwned"));

  Status missing = launcher->start({(temp / "no-such-program").string()});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "No such file or directory");
}

}  // namespace
}  // namespace corvanel::bridge
