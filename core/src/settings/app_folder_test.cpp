/*
 * Checks app_folder against changed environment variables, each put back when its ScopedEnv leaves
 * scope.
 */
#include "settings/app_folder.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace corvanel {
namespace {

using testing::ScopedEnv;

TEST(AppFolder, LiesInTheRoamingFolderAndFailsWithItsCauseWhenUnset) {
  {
    ScopedEnv appdata("APPDATA", "/roam");
    EXPECT_EQ(app_folder().value(), "/roam/Corvanel");
  }
  // All three go, since a home or configuration folder could otherwise stand in for APPDATA.
  ScopedEnv appdata("APPDATA", std::nullopt), xc("XDG_CONFIG_HOME", std::nullopt), home("HOME", std::nullopt);
  auto r = app_folder();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "APPDATA is not set: environment variable not found");
  // Set but not valid UTF-8 fails too.
  ScopedEnv bad("APPDATA", "\xFF");
  EXPECT_EQ(app_folder().error().message(), "APPDATA is not set");
}

}  // namespace
}  // namespace corvanel
