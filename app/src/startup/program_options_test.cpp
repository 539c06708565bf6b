// The program's command line.
#include "startup/program_options.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

// An empty list must parse too, giving the defaults.
TEST(ProgramOptions, TakeAutomationAndTheServiceOptionsInAnyOrder) {
  Result<ProgramOptions> none = parse_program_options({});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->automation);
  EXPECT_FALSE(none->services.ca_file || none->services.host_port);

  // The flag without a value stands between two options that have one, so the parser must step
  // over exactly one value each time.
  Result<ProgramOptions> all =
      parse_program_options({"--service-at", "127.0.0.1:4443", "--automation", "--service-ca", "/tmp/ca.pem"});
  ASSERT_TRUE(all.ok()) << all.error().text();
  EXPECT_TRUE(all->automation);
  EXPECT_EQ(all->services.host_port, "127.0.0.1:4443");
  EXPECT_EQ(all->services.ca_file, std::filesystem::path("/tmp/ca.pem"));
}

TEST(ProgramOptions, RefuseWhatTheyDoNotKnowAndOptionsWithoutTheirValue) {
  // The first case stops at --vault and never looks at "x"; a bare file name is refused the same
  // way. In the last case --automation is taken first, and the missing value is noticed because
  // index 1 is the end of the list.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--vault", "x"}, "unknown option --vault"},
      {{"file.mcworld"}, "unknown option file.mcworld"},
      {{"--service-ca"}, "missing value for --service-ca"},
      {{"--automation", "--service-at"}, "missing value for --service-at"},
  };
  for (const auto& [args, text] : cases) {
    Result<ProgramOptions> parsed = parse_program_options(args);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().text(), text);
  }
}

}  // namespace
}  // namespace corvanel
