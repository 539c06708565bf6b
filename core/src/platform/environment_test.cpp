/*
 * Checks the order in which the folder lookups try their variables: the Windows name, then the XDG
 * folder, then a path under HOME. The cases set these variables through ScopedEnv, so the results
 * don't hang on the environment of the machine.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace corvanel {
namespace {

using testing::ScopedEnv;

TEST(Environment, WindowsNamesWinOverTheirLinuxStandIns) {
  ScopedEnv appdata("APPDATA", "/roam"), xdg("XDG_CONFIG_HOME", "/xdg"), home("HOME", "/home/p");
  EXPECT_EQ(roaming_app_data_folder().value(), "/roam");
}

TEST(Environment, LinuxStandInsFollowXdgThenHome) {
  ScopedEnv appdata("APPDATA", std::nullopt), local("LOCALAPPDATA", std::nullopt),
      profile("USERPROFILE", std::nullopt), home("HOME", "/home/p");
  {
    // An empty XDG_DATA_HOME counts as unset: the answer is /home/p/.local/share, not an empty
    // path.
    ScopedEnv xc("XDG_CONFIG_HOME", std::nullopt), xd("XDG_DATA_HOME", "");
    EXPECT_EQ(roaming_app_data_folder().value(), "/home/p/.config");
    EXPECT_EQ(local_app_data_folder().value(), "/home/p/.local/share");
  }
  ScopedEnv xc("XDG_CONFIG_HOME", "/cfg"), xd("XDG_DATA_HOME", "/data");
  EXPECT_EQ(roaming_app_data_folder().value(), "/cfg");
  EXPECT_EQ(local_app_data_folder().value(), "/data");
  EXPECT_EQ(user_profile_folder().value(), "/home/p");
}

TEST(Environment, NothingSetReportsTheWindowsVariablesLookup) {
  ScopedEnv appdata("APPDATA", std::nullopt), xc("XDG_CONFIG_HOME", std::nullopt), home("HOME", std::nullopt);
  auto r = roaming_app_data_folder();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "environment variable not found");
  // The byte 0xFF never occurs in UTF-8; the message shows it as EF BF BD, the encoding of the
  // replacement character U+FFFD.
  ScopedEnv bad("APPDATA", "\xFF");
  EXPECT_EQ(roaming_app_data_folder().error().text(), "environment variable was not valid unicode: \"\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace corvanel
