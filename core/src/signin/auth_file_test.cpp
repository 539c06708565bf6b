/*
 * Exercises saving, reading back and removing the session file on real files below a temporary
 * folder. The fixture points the user folders there, so the state that passes between calls lies
 * in two files: the session file and the key that seals it. Most tests save first, then alter
 * bytes, owner, mode or links, and compare what later calls return and what they leave on disk.
 * `read_session` gives an empty `Session` for anything it cannot use, `load_session` serves as the
 * signed-in test, and `save_session` reports its failure with a cause.
 */
#include "signin/auth_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "signin/test_overrides.h"
#include "testing/temp_dir.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::ScopedUserFolders;
using testing::TempDir;
using testing::write_file;

// Returns the same values on every call, so a result can be compared with a fresh copy and the
// length of its JSON can be computed. The tokens share the word DISTINCT, so one search of a file
// or an error text finds any of them that got out.
Session signed_in() {
  Session s;
  s.microsoft = MicrosoftTokens{"DISTINCT-ms-access-91c2", "DISTINCT-ms-refresh-77ab", 1800000000};
  s.realms = XstsToken{"DISTINCT-xsts-realms-03", "uhs", "Alex", "2535400", std::nullopt, 1800000000};
  s.profile = Profile{"Alex", "data:image/png;base64,AAAA", "10"};
  return s;
}

// The mask drops the file type and keeps the permission bits together with setuid, setgid and
// sticky. `stat` follows links, so for a link this is the mode of its target. If `stat` fails, the
// failure is recorded and the result is 0.
mode_t mode_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

class AuthFile : public ::testing::Test {
 protected:
  TempDir dir;
  // Must stay below `dir`, because members are constructed in the order of their declaration and
  // this one needs the path of `dir`.
  ScopedUserFolders folders{dir.path()};
  // The expected paths are put together here without the code under test, so a change of either
  // place shows up as a failure.
  fs::path auth() const { return folders.roaming() / "Corvanel" / "auth.json"; }
  fs::path key() const { return folders.local() / "Corvanel" / "auth.key"; }
};

TEST_F(AuthFile, PathsLieInTheRoamingAndTheLocalFolder) {
  EXPECT_EQ(session_path().value(), auth());
  EXPECT_EQ(session_key_path().value(), key());
}

TEST_F(AuthFile, SavesSealedWithPrivateModesAndReadsBack) {
  // Without a key at the start, the save below has to create one.
  ASSERT_FALSE(fs::exists(key()));
  ASSERT_TRUE(save_session(signed_in()).ok());

  const std::string bytes = read_file(auth());
  // Stops the test on a file that is too short, as the nonce is cut out at offset 4 further down
  // and `substr` throws when the offset lies past the end.
  ASSERT_GT(bytes.size(), 4u + 24 + 16);
  EXPECT_EQ(bytes.substr(0, 4), "CVA1");
  // Sealing adds exactly 44 bytes and no padding: a session of 300 bytes of JSON would give a file
  // of 344.
  EXPECT_EQ(bytes.size(), 4 + 24 + 16 + session_to_json(signed_in()).size());
  EXPECT_EQ(bytes.find("DISTINCT"), std::string::npos);
  EXPECT_EQ(bytes.find("Alex"), std::string::npos);
  EXPECT_EQ(read_file(key()).size(), 32u);
  EXPECT_EQ(mode_of(auth()), 0600u);
  EXPECT_EQ(mode_of(auth().parent_path()), 0700u);
  EXPECT_EQ(mode_of(key()), 0600u);
  EXPECT_EQ(mode_of(key().parent_path()), 0700u);

  EXPECT_EQ(read_session(), signed_in());
  EXPECT_TRUE(load_session());

  // The key stays; every save takes a fresh nonce; nothing temporary is left behind.
  const std::string key_bytes = read_file(key());
  ASSERT_TRUE(save_session(signed_in()).ok());
  EXPECT_EQ(read_file(key()), key_bytes);
  // The session and the key are the same as before, so only a new nonce can make these 24 bytes
  // differ.
  EXPECT_NE(read_file(auth()).substr(4, 24), bytes.substr(4, 24));
  size_t entries = 0;
  // An entry's file name is not empty, so the sum counts the entries. One entry means that only
  // auth.json is in the folder.
  for (const auto& e : fs::directory_iterator(auth().parent_path())) entries += e.path().filename() != "";
  EXPECT_EQ(entries, 1u);
  entries = 0;
  for (const auto& e : fs::directory_iterator(key().parent_path())) entries += e.path().filename() != "";
  EXPECT_EQ(entries, 1u);
}

TEST_F(AuthFile, NarrowsAnExistingApplicationFolder) {
  fs::create_directories(auth().parent_path());
  // Set explicitly, because the mode that `create_directories` gives depends on the umask of the
  // test run.
  fs::permissions(auth().parent_path(), fs::perms(0755));
  write_file(auth().parent_path() / "config.json", "{}");
  ASSERT_TRUE(save_session(signed_in()).ok());
  EXPECT_EQ(mode_of(auth().parent_path()), 0700u);
  EXPECT_EQ(read_file(auth().parent_path() / "config.json"), "{}");
}

TEST_F(AuthFile, PlainJsonIsReadAndTheNextSaveSealsIt) {
  write_file(auth(), session_to_json(signed_in()));
  // No key exists yet, so plain JSON has to be readable without one.
  EXPECT_EQ(read_session(), signed_in());
  ASSERT_TRUE(save_session(read_session()).ok());
  EXPECT_EQ(read_file(auth()).substr(0, 4), "CVA1");
  EXPECT_EQ(read_session(), signed_in());
}

TEST_F(AuthFile, WhatCannotBeOpenedReadsAsNoSession) {
  ASSERT_TRUE(save_session(signed_in()).ok());
  const std::string sealed = read_file(auth());
  const std::string good_key = read_file(key());

  std::string other_key = good_key;
  // Flipping one bit keeps the key at 32 bytes, so it is refused for its content and not for its
  // length.
  other_key[0] = static_cast<char>(other_key[0] ^ 1);
  std::string tampered = sealed;
  tampered.back() = static_cast<char>(tampered.back() ^ 1);
  struct Case {
    const char* name;
    std::string file;
    // nullopt leaves the key file out altogether.
    std::optional<std::string> key;
  };
  // The lengths are chosen to reach different failures. The key of 31 bytes is one short. The file
  // cut to 30 bytes keeps the mark and the 24 byte nonce (28 together) but only 2 bytes after
  // them. The garbage has 4 + 60 = 64 bytes, more than the 44 that sealing adds, so its length
  // alone does not rule it out.
  const Case cases[] = {
      {"another key", sealed, other_key},
      {"no key", sealed, std::nullopt},
      {"damaged key", sealed, good_key.substr(0, 31)},
      {"changed byte", tampered, good_key},
      {"cut short", sealed.substr(0, 30), good_key},
      {"empty file", "", good_key},
      {"invalid JSON", "{\"microsoft\": ", good_key},
      {"sealed garbage", "CVA1" + std::string(60, 'x'), good_key},
  };
  for (const Case& c : cases) {
    write_file(auth(), c.file);
    // Removed in every round, so that the case without a key does not find the one from the round
    // before.
    fs::remove(key());
    if (c.key) write_file(key(), *c.key);
    EXPECT_EQ(read_session(), Session{}) << c.name;
    EXPECT_FALSE(load_session()) << c.name;
    // Reading must not delete or rewrite what it cannot open: with the right key back in place,
    // the sealed session is readable again.
    EXPECT_EQ(read_file(auth()), c.file) << c.name << ": the file is left as it was";
  }
}

TEST_F(AuthFile, FilesOthersMayReadAreNarrowedBeforeUse) {
  // A copy made with a loose umask, say: the files themselves are narrowed, on reading and on saving.
  for (const mode_t loose : {0644, 0640, 0666, 0755}) {
    // Gives each round a sealed file and a key with private modes before they are loosened.
    ASSERT_TRUE(save_session(signed_in()).ok());
    const std::string key_bytes = read_file(key());
    fs::permissions(auth(), fs::perms(loose));
    fs::permissions(key(), fs::perms(loose));
    EXPECT_EQ(read_session(), signed_in()) << std::oct << loose;
    EXPECT_EQ(mode_of(auth()), 0600u) << std::oct << loose;
    EXPECT_EQ(mode_of(key()), 0600u) << std::oct << loose;

    // The read above has already narrowed the key, so it is loosened again to show that saving
    // narrows it too, without making a new one.
    fs::permissions(key(), fs::perms(loose));
    ASSERT_TRUE(save_session(signed_in()).ok());
    EXPECT_EQ(mode_of(key()), 0600u) << std::oct << loose;
    EXPECT_EQ(read_file(key()), key_bytes) << std::oct << loose;
  }
  // An owner-only mode is left as it is; a plain auth.json is narrowed as well.
  fs::permissions(key(), fs::perms(0400));
  // 0400 gives nothing to group or others, so there is nothing to narrow, and owner write
  // permission must not be added either.
  EXPECT_EQ(read_session(), signed_in());
  EXPECT_EQ(mode_of(key()), 0400u);
  write_file(auth(), session_to_json(signed_in()));
  fs::permissions(auth(), fs::perms(0644));
  EXPECT_EQ(read_session(), signed_in());
  EXPECT_EQ(mode_of(auth()), 0600u);
}

// A key that exists but may not be used must make saving fail. Writing a new key in its place
// would leave the file sealed with the old one unreadable for good.
TEST_F(AuthFile, AKeyThatMayNotBeUsedSignsOutAndIsNeverReplaced) {
  ASSERT_TRUE(save_session(signed_in()).ok());
  const std::string sealed = read_file(auth());
  const std::string good_key = read_file(key());
  const fs::path elsewhere = dir / "elsewhere.key";
  struct Case {
    const char* name;
    mode_t mode;
    bool linked;             // auth.key is a link to a key file elsewhere
    bool other_user;         // the key belongs to another user
    // 0 means that the mode may change as usual.
    int mode_error;          // narrowing the mode fails with this
    const char* cause;       // the end of save_session's error
  };
  const Case cases[] = {
      {"another user's key", 0600, false, true, 0, ": the file belongs to another user"},
      {"another user's readable key", 0644, false, true, 0, ": the file belongs to another user"},
      {"a key that cannot be narrowed", 0644, false, false, EPERM,
       ": the file could not be made private: Operation not permitted"},
      {"a link to a key", 0600, true, false, 0, ": Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    // The file that really holds the key bytes. For the link case it lies outside the key's
    // folder, which therefore still counts one entry.
    const fs::path file = c.linked ? elsewhere : key();
    // Removes a link itself and not its target, so each round starts without a key path.
    fs::remove(key());
    write_file(file, good_key);
    fs::permissions(file, fs::perms(c.mode));
    if (c.linked) fs::create_symlink(elsewhere, key());
    // Held in an optional so that the override lasts to the end of this round and covers the
    // reads, the save and the checks.
    std::optional<ScopedSessionFileUser> user;
    // Any id other than the effective one makes the test's own files count as foreign, so no
    // second account is needed.
    if (c.other_user) user.emplace(::geteuid() + 1);
    std::optional<ScopedSessionFileModeLocked> locked;
    if (c.mode_error) locked.emplace(c.mode_error);

    EXPECT_EQ(read_session(), Session{}) << c.name;
    EXPECT_FALSE(load_session()) << c.name;
    const Status saved = save_session(signed_in());
    ASSERT_FALSE(saved.ok()) << c.name;
    // Compares the whole text: the step, the path of the key and then the cause, such as "the file
    // belongs to another user".
    EXPECT_EQ(saved.error().text(), "protecting the session: reading " + key().string() + c.cause) << c.name;

    // Nothing was removed, replaced or changed, and nothing went through the link.
    EXPECT_EQ(read_file(auth()), sealed) << c.name;
    EXPECT_EQ(read_file(file), good_key) << c.name;
    // A foreign key with mode 0644 stays at 0644: the refusal comes without an attempt that
    // changes it.
    EXPECT_EQ(mode_of(file), c.mode) << c.name;
    EXPECT_EQ(fs::is_symlink(key()), c.linked) << c.name;
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(key().parent_path())) entries += e.path().filename() != "";
    EXPECT_EQ(entries, 1u) << c.name;
  }
  // Once the key is the user's own again, the session is there as it was.
  fs::remove(key());
  write_file(key(), good_key);
  fs::permissions(key(), fs::perms(0600));
  EXPECT_EQ(read_session(), signed_in());
  // A private key with a mode that cannot change is used as it is.
  ScopedSessionFileModeLocked locked(EPERM);
  // The mode is 0600 already, so nothing needs narrowing and the simulated EPERM does not matter.
  EXPECT_EQ(read_session(), signed_in());
  EXPECT_TRUE(save_session(signed_in()).ok());
}

TEST_F(AuthFile, ASessionFileThatMayNotBeUsedReadsAsSignedOut) {
  // Plain JSON needs no key, so each refusal below concerns the session file itself.
  const std::string plain = session_to_json(signed_in());
  const fs::path elsewhere = dir / "elsewhere.json";
  write_file(elsewhere, plain);
  fs::permissions(elsewhere, fs::perms(0644));
  fs::create_directories(auth().parent_path());
  fs::create_symlink(elsewhere, auth());
  // The target holds a valid session, so the link alone is the reason for the empty result.
  EXPECT_EQ(read_session(), Session{});
  EXPECT_EQ(mode_of(elsewhere), 0644u) << "nothing is changed through the link";
  fs::remove(auth());

  write_file(auth(), plain);
  fs::permissions(auth(), fs::perms(0644));
  {
    ScopedSessionFileUser user(::geteuid() + 1);
    EXPECT_EQ(read_session(), Session{});
    EXPECT_FALSE(load_session());
  }
  {
    // A file that others may read and that cannot be narrowed is refused, even though its content
    // could be read.
    ScopedSessionFileModeLocked locked(EROFS);
    EXPECT_EQ(read_session(), Session{});
  }
  EXPECT_EQ(read_file(auth()), plain);
  EXPECT_EQ(mode_of(auth()), 0644u);
  // With both overrides gone the same file is accepted, which shows that the refusals did not
  // damage it.
  EXPECT_EQ(read_session(), signed_in());
}

TEST_F(AuthFile, OnlyMicrosoftTokensCountAsSignedIn) {
  Session s = signed_in();
  s.microsoft.reset();
  ASSERT_TRUE(save_session(s).ok());
  // The record still holds the realms token and the profile, and `read_session` returns both, but
  // without Microsoft tokens it does not count as a sign-in.
  EXPECT_FALSE(load_session());
  EXPECT_EQ(read_session(), s);
}

// Unlike a key that may not be used, one of the wrong length (5 bytes here, not 32) cannot open
// anything, so saving puts a new one in its place.
TEST_F(AuthFile, ADamagedKeyIsReplacedOnSave) {
  write_file(key(), "short");
  ASSERT_TRUE(save_session(signed_in()).ok());
  EXPECT_EQ(read_file(key()).size(), 32u);
  EXPECT_EQ(read_session(), signed_in());
}

TEST_F(AuthFile, AFailureToSealIsAnErrorAndNothingIsWrittenInTheClear) {
  // The data folder is a file, so no key can be made.
  write_file(folders.local(), "not a folder");
  auto st = save_session(signed_in());
  ASSERT_FALSE(st.ok());
  // `message` gives the outermost step alone, while `text` goes on to the cause and so includes
  // the key's path.
  EXPECT_EQ(st.error().message(), "protecting the session");
  EXPECT_NE(st.error().text().find(key().string()), std::string::npos) << st.error().text();
  // When sealing fails there must be no fallback to plain JSON, so the session file does not
  // appear at all.
  EXPECT_FALSE(fs::exists(auth()));
  EXPECT_EQ(st.error().text().find("DISTINCT"), std::string::npos);
}

TEST_F(AuthFile, MissingFoldersGiveTheirErrors) {
  {
    // The XDG variable and HOME are unset as well, so that no other source for the folder remains.
    ScopedEnv a("APPDATA", std::nullopt), x("XDG_CONFIG_HOME", std::nullopt), h("HOME", std::nullopt);
    EXPECT_EQ(save_session(signed_in()).error().text(), "APPDATA is not set: environment variable not found");
    EXPECT_EQ(sign_out().error().text(), "APPDATA is not set: environment variable not found");
    EXPECT_EQ(read_session(), Session{});
    EXPECT_FALSE(load_session());
  }
  // The roaming folder is available again after the block above, so the save gets as far as the
  // key and its error names that step.
  ScopedEnv l("LOCALAPPDATA", std::nullopt), x("XDG_DATA_HOME", std::nullopt), h("HOME", std::nullopt);
  EXPECT_EQ(save_session(signed_in()).error().text(),
            "protecting the session: LOCALAPPDATA is not set: environment variable not found");
}

TEST_F(AuthFile, WriteFailureNamesTheFile) {
  // A folder in the way of the file: the rename over it fails.
  fs::create_directories(auth() / "inside");
  auto st = save_session(signed_in());
  ASSERT_FALSE(st.ok());
  // The key can be made here, so the error comes from the writing step and not from "protecting
  // the session".
  EXPECT_EQ(st.error().message(), "writing " + auth().string());
}

TEST_F(AuthFile, SignOutRemovesOnlyTheSessionFile) {
  EXPECT_TRUE(sign_out().ok()) << "no file is no error";
  ASSERT_TRUE(save_session(signed_in()).ok());
  write_file(auth().parent_path() / "config.json", "{}");
  ASSERT_TRUE(sign_out().ok());
  EXPECT_FALSE(fs::exists(auth()));
  EXPECT_TRUE(fs::exists(auth().parent_path() / "config.json"));
  EXPECT_FALSE(load_session());
  // Signing out twice is fine: a session file that is already gone counts as success.
  EXPECT_TRUE(sign_out().ok());
}

TEST_F(AuthFile, SignOutFailsWhenTheFileCannotBeExaminedOrRemoved) {
  // A folder named auth.json cannot be removed as a file.
  fs::create_directories(auth() / "inside");
  auto st = sign_out();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "removing " + auth().string());
  // Clears the way, as the link below takes the name of this folder.
  fs::remove_all(auth().parent_path());

  // The application folder is a link to itself: its content cannot be examined.
  fs::create_directories(folders.roaming());
  // The relative target is resolved in the folder that holds the link, so it leads back to the
  // link and every lookup through it ends in ELOOP.
  fs::create_symlink("Corvanel", folders.roaming() / "Corvanel");
  st = sign_out();
  ASSERT_FALSE(st.ok());
  // Only a file known to be missing counts as signed out. When the lookup itself fails, the
  // session may still be there, so an error is due.
  EXPECT_EQ(st.error().text(), "removing " + auth().string() + ": " + std::strerror(ELOOP));
}

}  // namespace
}  // namespace corvanel
