// corvanel-tool call: one command through the program's dispatcher, as the page calls it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"
#include "tool_process.h"

namespace corvanel {
namespace {

using testing::run_tool;
using testing::ToolRun;

// The order of the fields matters: folders and vault are both built from dir, so dir comes first
// and, being destroyed last, outlives them.
class CallCommand : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::ScopedUserFolders folders{dir.path()};
  std::string vault = (dir / "vault").string();

  // The arguments are taken by value, so the global option and the subcommand can be put in front:
  // {"overview", "not json"} runs as --vault, the vault path, call, overview, not json.
  ToolRun call(std::vector<std::string> args) {
    args.insert(args.begin(), {"--vault", vault, "call"});
    return run_tool(args);
  }
};

TEST_F(CallCommand, AnswersAndErrorsAsThePageSeesThem) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"open_url", R"({"url":"http://example.com/"})"}, 1, "", "refused to open that address\n"},
      {{"Overview"}, 1, "", "Command Overview not found\n"},
      {{"shell.window.set_title"}, 1, "", "Command shell.window.set_title not allowed by ACL\n"},
      {{"save_to_vault", "{}"},
       1,
       "",
       "invalid args `folder` for command `save_to_vault`: command save_to_vault missing required key folder\n"},
      {{"realms_poll_login"}, 1, "", "no sign-in is in progress\n"},
      {{"realms_cancel_login"}, 0, "null\n", ""},
      {{"overview", "not json"}, 1, "", ""},
  };
  // The status check prints the tool's standard error too, so an unexpected failure shows its
  // reason.
  for (const Case& c : cases) {
    ToolRun r = call(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
    // An empty err leaves standard error unchecked. For the malformed JSON the case asks just for
    // status 1 and nothing on standard output, not for a certain parser message.
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err) << c.args[0];
    }
  }
}

TEST_F(CallCommand, ProgressGoesToStandardErrorAsJsonLines) {
  testing::write_world_folder(dir / "roaming" / "Minecraft Bedrock" / "Users" / "u1" / "games" / "com.mojang" /
                                  "minecraftWorlds" / "w1",
                              {.level_name = "Hill", .last_played = 100});
  ToolRun r = call({"save_all", "{}"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\"Saved 1 world to the vault\"\n");
  // One world gives two lines: its name with 0 done before it is saved, then 1 done with an empty
  // name. The result stays apart on standard output, as a quoted JSON string.
  EXPECT_EQ(r.err,
            "{\"event\":\"progress\",\"done\":0,\"total\":1,\"current\":\"Hill\"}\n"
            "{\"event\":\"progress\",\"done\":1,\"total\":1,\"current\":\"\"}\n");
}

}  // namespace
}  // namespace corvanel
