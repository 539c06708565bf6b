/*
 * Tests the configuration functions on real files under a temporary folder, with the user's
 * folders redirected there so that the developer's own settings stay out of it. Most tests write a
 * file or change the environment, call the function and then compare the resolved root, the error
 * text or the exact bytes on disk. Parsing is tested twice: through load_config, where a fault
 * shows only as the default root, and through config_from_slice, where the error itself can be
 * seen.
 */
#include "settings/config_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

namespace corvanel {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::ScopedUserFolders;
using testing::TempDir;
using testing::write_file;

// The member order matters: folders is built from tmp.path(), so tmp has to be constructed first,
// and it is destroyed last.
class ConfigFile : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedUserFolders folders{tmp.path()};
  std::filesystem::path app() const { return folders.roaming() / "Corvanel"; }
  std::filesystem::path file() const { return app() / "config.json"; }
  std::filesystem::path default_root() const { return folders.home() / "Corvanel"; }
};

TEST_F(ConfigFile, LiesInTheApplicationFolder) {
  EXPECT_EQ(config_path().value(), file());
  ScopedEnv appdata("APPDATA", "/roam");
  EXPECT_EQ(config_path().value(), "/roam/Corvanel/config.json");
}

TEST_F(ConfigFile, ReadsTheStoredRootOrFallsBackToTheDefault) {
  struct Case {
    const char* content;  // nullptr: no file
    const char* root;     // nullptr: the default root
  } cases[] = {
      {nullptr, nullptr},
      {R"({"vault_root":"/v"})", "/v"},
      {"{\"vault_root\": \"/v\"}\r\n\t ", "/v"},
      {R"({"other":[1,{"vault_root":5}],"vault_root":"rel/v","more":null})", "rel/v"},
      {R"(["/v"])", "/v"},
      {R"({"vault_root":null})", nullptr},
      {R"({})", nullptr},
      {R"({"vault_root":5})", nullptr},
      {R"({"vault_root":["/v"]})", nullptr},
      {R"({"vault_root":"/a","vault_root":"/b"})", nullptr},
      {R"({"vault_root":"/v"} x)", nullptr},
      {R"({"vault_root":"/v"}{})", nullptr},
      {R"([])", nullptr},
      {R"(["/a","/b"])", nullptr},
      {R"([null])", nullptr},
      {R"([5])", nullptr},
      {R"("/v")", nullptr},
      {"", nullptr},
      {"{\"vault_root\":\"/v\"", nullptr},
  };
  for (const Case& c : cases) {
    // Clears the previous case's file; otherwise a case without content would read the root left
    // by the one before.
    std::filesystem::remove(file());
    if (c.content) write_file(file(), c.content);
    const std::filesystem::path want = c.root ? std::filesystem::path(c.root) : default_root();
    EXPECT_EQ(load_config(), want) << (c.content ? c.content : "<no file>");
    // Tells a stored root from the fallback, which the path from load_config alone does not show.
    EXPECT_EQ(read_config().vault_root.has_value(), c.root != nullptr) << (c.content ? c.content : "<no file>");
  }
  // A read leaves even an invalid file as it was.
  EXPECT_EQ(read_file(file()), "{\"vault_root\":\"/v\"");
}

TEST_F(ConfigFile, UnreadableFileGivesTheDefault) {
  std::filesystem::create_directories(file());  // a folder where the file should be
  EXPECT_EQ(load_config(), default_root());
}

TEST_F(ConfigFile, DefaultRootIsInTheProfileFolderElseRelative) {
  EXPECT_EQ(default_vault_root(), default_root());
  {
    ScopedEnv profile("USERPROFILE", "/profile");
    EXPECT_EQ(default_vault_root(), "/profile/Corvanel");
  }
  {
    // The byte 0xff never occurs in valid UTF-8, so the lookup fails although the variable is set.
    ScopedEnv profile("USERPROFILE", "/bad\xff");
    EXPECT_EQ(default_vault_root(), "./Corvanel");
  }
  // The USERPROFILE overrides ended with their blocks, so without HOME no profile folder is found.
  ScopedEnv home("HOME", std::nullopt);
  EXPECT_EQ(default_vault_root(), "./Corvanel");
  EXPECT_EQ(load_config(), "./Corvanel");
}

// A backslash is doubled, quotes and the tab are escaped, and the two bytes of the accented letter
// stay as they are. An absent root is written as null and reads back as absent.
TEST_F(ConfigFile, WritesTheExactByteForm) {
  struct Case {
    Config config;
    std::string bytes;
  } cases[] = {
      {{"C:\\Vault"}, "{\n  \"vault_root\": \"C:\\\\Vault\"\n}"},
      {{"/mnt/Caf\xc3\xa9 \"q\"\t"}, "{\n  \"vault_root\": \"/mnt/Caf\xc3\xa9 \\\"q\\\"\\t\"\n}"},
      {{std::nullopt}, "{\n  \"vault_root\": null\n}"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(write_config(c.config).ok());
    EXPECT_EQ(read_file(file()), c.bytes);
    EXPECT_EQ(read_config().vault_root, c.config.vault_root);
  }
  // Nothing but the file is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app()), {}), 1);
}

TEST_F(ConfigFile, SetVaultRootKeepsThePathAsGivenAndDropsOtherKeys) {
  write_file(file(), R"({"vault_root":"/old","theme":"dark"})");
  ASSERT_TRUE(set_vault_root("vaults/../here/").ok());
  // The dots and the trailing slash survive because the path is never normalised. The theme key
  // goes because a Config carries only vault_root from the read to the write.
  EXPECT_EQ(read_file(file()), "{\n  \"vault_root\": \"vaults/../here/\"\n}");
  EXPECT_EQ(load_config(), "vaults/../here/");

  // Text that does not parse reads as an empty Config, so the change still goes through.
  write_file(file(), "not json");
  ASSERT_TRUE(set_vault_root("/new").ok());
  EXPECT_EQ(load_config(), "/new");
}

TEST_F(ConfigFile, FirstWriteCreatesTheFolderAndItsParents) {
  ScopedEnv appdata("APPDATA", (tmp / "a/b/c").string());
  ASSERT_TRUE(set_vault_root("/v").ok());
  EXPECT_EQ(read_file(tmp / "a/b/c/Corvanel/config.json"), "{\n  \"vault_root\": \"/v\"\n}");
}

TEST_F(ConfigFile, WriteFailuresCarryTheirCause) {
  {
    ScopedEnv appdata("APPDATA", std::nullopt), config_home("XDG_CONFIG_HOME", std::nullopt),
        home("HOME", std::nullopt);
    auto r = set_vault_root("/v");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "APPDATA is not set: environment variable not found");
    EXPECT_EQ(config_path().error().text(), "APPDATA is not set: environment variable not found");
    // The same missing variables that fail a write only give a read the empty Config.
    EXPECT_FALSE(read_config().vault_root.has_value());
  }
  {
    // The application folder cannot be made: the system's error alone, no context.
    write_file(tmp / "plain-file", "x");
    ScopedEnv appdata("APPDATA", (tmp / "plain-file").string());
    auto r = set_vault_root("/v");
    ASSERT_FALSE(r.ok());
    // A chain of one means that no step such as "writing" was put over the system's error.
    EXPECT_EQ(r.error().chain().size(), 1u) << r.error().text();
    EXPECT_EQ(r.error().text(), std::strerror(ENOTDIR));
  }
  {
    auto r = set_vault_root("/bad\xff");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "path contains invalid UTF-8 characters");
    // write_config makes the folder before it converts the path to text, so the folder is there
    // and the file is not.
    EXPECT_TRUE(std::filesystem::is_directory(app()));
    EXPECT_FALSE(std::filesystem::exists(file()));
  }
  {
    // Needs the block above to have left no config.json, since a folder cannot be created over a
    // file. The write then fails when it puts its file in the folder's place.
    std::filesystem::create_directories(file());
    auto r = set_vault_root("/v");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "writing " + file().string() + ": " + std::strerror(EISDIR));
  }
}

TEST_F(ConfigFile, ConcurrentWritesNeverLeaveAMixture) {
  // The lengths differ so that a mixture of the two files would not pass for either one.
  const std::vector<std::string> roots = {"/short", "/a/much/longer/vault/root/that/differs/in/size"};
  // Written before the threads start, or an early read could find no file and return the default
  // root.
  ASSERT_TRUE(set_vault_root(roots[0]).ok());
  std::vector<std::thread> writers;
  for (const std::string& root : roots) {
    // The captured reference is to an element of roots, which outlives the threads because they
    // are joined below.
    writers.emplace_back([&root] {
      for (int i = 0; i < 10; ++i) EXPECT_TRUE(set_vault_root(root).ok());
    });
  }
  // Every read finds one whole file or the other.
  for (int i = 0; i < 100; ++i) {
    const std::filesystem::path got = load_config();
    // A half-written file would not parse and would come back as the default root, which fails
    // here too. EXPECT lets the test go on to the joins; leaving with a joinable thread would end
    // the process.
    EXPECT_TRUE(got == roots[0] || got == roots[1]) << got;
  }
  for (std::thread& t : writers) t.join();
}

TEST(ConfigFromSlice, ReadsTheWholeInputOrNamesTheFault) {
  EXPECT_EQ(config_from_slice(R"({"vault_root":"/v"})").value().vault_root, "/v");
  EXPECT_EQ(config_from_slice(R"({"vault_root":"/v"} [])").error().text(), "trailing characters");
  // Both values also have the wrong type, so this shows that the repeated key is what gets
  // reported.
  EXPECT_EQ(config_from_slice(R"({"vault_root":1,"vault_root":2})").error().text(),
            "duplicate field `vault_root`");
  EXPECT_FALSE(config_from_slice(R"({"vault_root":true})").ok());
}

}  // namespace
}  // namespace corvanel
