// The settings the window starts from.
#include "shell/shell_settings.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvanel::shell {
namespace {

// Covers both the fixed values and the two arguments, which must come through unchanged.
TEST(ShellSettings, DescribeTheOneWindowAndKeepWhatTheyAreGiven) {
  // Has to outlive the settings, which keep only a span over these bytes.
  const uint8_t icon[] = {1, 2, 3};
  const ShellSettings s = build_context(PageFiles(std::vector<StoredPageFile>{{"/index.html", {}}}), icon);
  EXPECT_EQ(s.identifier, "app.corvanel.desktop");
  EXPECT_EQ(s.product_name, "Corvanel");
  EXPECT_EQ(s.version, "0.2.0");
  EXPECT_EQ(s.window.label, "main");
  EXPECT_EQ(s.window.page, "index.html");
  EXPECT_EQ(s.window.title, "Corvanel");
  EXPECT_EQ(std::make_pair(s.window.width, s.window.height), std::make_pair(1180.0, 820.0));
  EXPECT_EQ(std::make_pair(s.window.min_width, s.window.min_height), std::make_pair(900.0, 600.0));
  ASSERT_EQ(s.page_files.entries().size(), 1u);
  EXPECT_EQ(s.icon_png.data(), icon) << "the icon's bytes are placed in, not copied";
}

// Compares the whole list, so a newly granted call fails this test until it is added here.
TEST(ShellSettings, GrantThePageItsListeningAndTheOpenChooserOnly) {
  // Empty page files and no icon are enough, since the grants do not depend on either.
  const ShellSettings s = build_context(PageFiles(), {});
  std::vector<std::string> calls;
  for (const ShellGrant& g : s.granted_calls) {
    calls.push_back(g.call);
    EXPECT_EQ(g.windows, std::vector<std::string>{"main"}) << g.call;
  }
  // Sorted so that the order of the grants does not matter.
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"shell.dialog.open", "shell.event.listen", "shell.event.unlisten"}));
}

}  // namespace
}  // namespace corvanel::shell
