#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <tuple>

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

// The real launcher through the bridge, with a stand-in xdg-open first on PATH: an opener that
// fails within the short wait is a failure of the command, with its own message or else its exit
// status; one that succeeds, or still runs once the wait is over, has opened.
TEST(OpenerOutcome, AnOpenerThatFailsAtOnceIsAFailureAndOneStillRunningHasOpened) {
  corvanel::testing::TempDir temp;
  corvanel::testing::ScopedUserFolders user{temp.path()};
  const fs::path root = temp / "vault";
  ASSERT_TRUE(set_vault_root(root).ok());
  const std::string backups = (root / "backups").string();
  struct Case {
    const char* name;
    const char* script;  // the body of the stand-in opener; $1 is what it was asked to open
    const char* failure;  // what follows the command's own words, or nullptr when it opened
  };
  const Case cases[] = {
      // As xdg-open tells it: each browser it tried, then its verdict.
      {"no method",
       "echo \"$0: 882: www-browser: not found\" >&2\necho \"xdg-open: no method available for opening '$1'\" >&2\n"
       "exit 3\n",
       "xdg-open: no method available for opening '{}'"},
      // Its verdict comes after more than the message's limit of what it tried.
      {"talkative",
       "yes \"$0: 882: a-browser: not found\" | head -c 6000 >&2\necho >&2\n"
       "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n",
       "xdg-open: no method available for opening '{}'"},
      {"silent", "exit 2\n", "xdg-open exited with status 2"},
      {"killed", "kill -9 $$\n", "xdg-open was ended by signal 9"},
      {"succeeds", "echo 'opened it' >&2\nexit 0\n", nullptr},
      // Writes on its error stream after the wait, then leaves a mark: it must not be stopped by a
      // closed pipe.
      {"still running", "sleep 3\necho 'still here' >&2\ntouch \"$(dirname \"$0\")/ended\"\nexit 4\n", nullptr},
  };
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  BridgeRig rig(command_table(), make_process_launcher());
  std::vector<fs::path> still_running;
  for (const Case& c : cases) {
    const std::tuple<const char*, json, std::string, std::string, std::string> commands[] = {
        {"open_folder", {{"which", "backups"}}, backups, "could not open Explorer: ", json("Opened " + backups).dump()},
        {"open_url", {{"url", "https://login.live.com/"}}, "https://login.live.com/", "could not open the browser: ",
         R"("")"},
    };
    for (const auto& [command, args, target, failed, opened] : commands) {
      const fs::path bin = temp / (std::string(c.name) + " " + command);
      fs::create_directories(bin);
      corvanel::testing::write_file(bin / "xdg-open", std::string("#!/bin/sh\n") + c.script);
      fs::permissions(bin / "xdg-open", fs::perms::owner_all);
      corvanel::testing::ScopedEnv on_path("PATH", bin.string() + ":" + path);
      const shell::CallAnswer answer = rig.call(command, args);
      if (c.failure) {
        std::string message = c.failure;
        if (size_t at = message.find("{}"); at != std::string::npos) message.replace(at, 2, target);
        EXPECT_EQ(answer, rejected(failed + message)) << c.name << " " << command;
      } else {
        EXPECT_EQ(answer, resolved(opened)) << c.name << " " << command;
      }
      if (std::string(c.name) == "still running") {
        EXPECT_FALSE(fs::exists(bin / "ended")) << "answered only once the opener ended: " << command;
        still_running.push_back(bin / "ended");
      }
    }
  }
  for (const fs::path& mark : still_running) {
    for (int i = 0; i < 1000 && !fs::exists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(mark)) << mark;
  }
}

// An opener still running after the wait is reaped once it ends, although a program it started
// keeps its error stream, as a browser the opener runs itself does.
TEST(ProcessLauncher, AnOpenerThatEndsAfterTheWaitIsReapedWhileWhatItStartedRuns) {
  corvanel::testing::TempDir temp;
  const fs::path script = temp / "opener";
  corvanel::testing::write_file(script, "#!/bin/sh\nsleep 30 &\necho $! > '" + (temp / "started").string() +
                                            "'\necho $$ > '" + (temp / "opener.pid").string() +
                                            "'\nsleep 0.3\necho 'opened it' >&2\n");
  fs::permissions(script, fs::perms::owner_all);
  ASSERT_TRUE(make_process_launcher(std::chrono::milliseconds(50))->start({script.string()}).ok());
  for (int i = 0; i < 500 && !fs::exists(temp / "opener.pid"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const fs::path proc = "/proc/" + std::to_string(std::stoi(corvanel::testing::read_file(temp / "opener.pid")));
  for (int i = 0; i < 300 && fs::exists(proc); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(proc)) << "the ended opener is still a zombie";
  ::kill(std::stoi(corvanel::testing::read_file(temp / "started")), SIGKILL);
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
