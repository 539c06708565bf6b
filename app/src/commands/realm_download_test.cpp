/*
 * Runs the download command against fake Realms hosts and a temporary vault, then checks the
 * answer text, the progress events, the requests sent and what the vault holds. The fixture signs
 * in and registers Realm 9; a test packs a real world folder into an archive, puts its bytes on a
 * slot and calls `realm_download_work`. Replies registered on `fake` take the place of what the
 * fake Realm would have answered, which is how failures, redirects and missing facts are staged.
 * The seed decision also has a table test of its own, without a Realm.
 */
#include "commands/realm_download.h"

#include <gtest/gtest.h>

#include "commands/test_overrides.h"
#include "mcworld/mcworld.h"
#include "testing/signed_in_realms.h"
#include "testing/vault_worlds.h"
#include "testing/zip_fixture.h"
#include "vault/library.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakeRealm;
using testing::FakeRealms;
using testing::FakeReply;
using testing::LevelFields;

// The service's host, for tests that replace one of its replies; the archives themselves come from
// `FakeRealms::kDownloadHost`.
const std::string kRealmsHost = "pocket.realms.minecraft.net";
constexpr uint64_t kMiB = 1024 * 1024;

// Bytes that do not compress, so an archive is as large as its payload.
std::string noise(size_t size) {
  // The start value is fixed, so a given size yields the same bytes in each run. The
  // multiplication is meant to wrap, which is defined for unsigned 64-bit numbers.
  std::string out(size, '\0');
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (char& c : out) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    // The top byte is taken because the low bits of such a generator repeat quickly: the lowest
    // one merely alternates between 0 and 1.
    c = static_cast<char>(x >> 56);
  }
  return out;
}

// The world's bytes, the connection closed after 100 KiB of them.
FakeReply broken_off(const std::string& world, bool chunked) {
  // With `chunked` the reply has no Content-Length, so the break must be noticed from the
  // unfinished chunks and not from a count of missing bytes. The world has to be larger than 100
  // KiB for anything to be cut off.
  FakeReply reply = FakeReply::typed(200, world, "application/octet-stream");
  reply.no_content_length = chunked;
  reply.drop_after = 100 * 1024;
  return reply;
}

// Folds success and failure into one string, so a single comparison covers both; the prefix keeps
// a failure from matching an expected success.
std::string answer_text(const Result<std::string>& r) { return r.ok() ? *r : "error: " + r.error().text(); }

// The base `SignedInRealms` brings the fake network, the fake Realms and the temporary folders;
// this class adds Realm 9 and helpers that make archives and put them on its slots.
class RealmDownload : public ::testing::Test, public testing::SignedInRealms {
 protected:
  // The active slot is 2 while slot 1 carries the name and seed, so a test can tell an explicit
  // slot from the default one. Archives made with seed 7 agree with slot 1; another seed makes
  // them count as an older world.
  void SetUp() override {
    sign_in();
    FakeRealm realm = owned_realm(9, "Nine");
    realm.active_slot = 2;
    realm.slots[0].options = {{"slotName", "Slot One"}};
    realm.slots[0].settings = json::array({{{"name", "RandomSeed"}, {"value", 7}}});
    realms.add(realm);
  }

  // A .mcworld of a world named `name` with `seed` and `payload` bytes of world data.
  std::string archive(const std::string& name, int64_t seed, const std::string& payload = "chunks") {
    // Source folder and archive are both named after the world, so two calls with one name within
    // a test write to the same paths.
    const fs::path world = dir / "src" / name;
    testing::write_world_folder(world, LevelFields{.level_name = name, .random_seed = seed}, payload);
    const fs::path file = dir / "src" / (name + ".mcworld");
    EXPECT_TRUE(export_mcworld(world, file).ok());
    return testing::read_file(file);
  }

  // Slots are numbered from 1 and stored from 0: slot 2 is `slots[1]`. The Realm is changed as a
  // local copy, so it must be added again before the fake serves the new bytes.
  void save_on_slot(int64_t slot, std::string bytes) {
    FakeRealm realm = realms.realm(9);
    realm.slots[slot - 1].saved_world = std::move(bytes);
    realms.add(realm);
  }

  // A failed listing reads as an empty vault.
  std::vector<LibraryWorld> library() {
    auto listed = list_library_worlds(Vault{vault_root, {}});
    return listed.ok() ? *listed : std::vector<LibraryWorld>{};
  }

  // Collects the events of each run in a test; the progress test uses a fresh recorder per case
  // instead, since it compares whole event lists.
  RecordingProgress app;
};

// An archive a little over 3.5 MiB has the expected total 3. Events come once more than 1, 2 and 3
// MiB are written and once more at the end, where 3.5 MiB again rounds down to 3, hence 1, 2, 3,
// 3. For 400 KiB the total would be 0 and is raised to 1, and only the final event comes, with 0
// done.
TEST_F(RealmDownload, ProgressCountsWholeMebibytesAndEndsAtTheExpectedLength) {
  struct Case {
    const char* name;
    size_t payload;
    bool without_length;
    std::vector<uint64_t> done;  // empty: one event per piece, each with total 1
    uint64_t total;
  };
  const Case cases[] = {
      {"3.5 MiB", 3 * kMiB + kMiB / 2, false, {1, 2, 3, 3}, 3},
      {"400 KiB", 400 * 1024, false, {0}, 1},
      {"no length, no size", 400 * 1024, true, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The payload must not compress, or the archive would be far smaller than the size the
    // expected events are worked out from.
    save_on_slot(1, archive(c.name, 7, noise(c.payload)));
    FakeRealm realm = realms.realm(9);
    realm.slots[0].download_without_length = c.without_length;
    realms.add(realm);
    // This address reply names no size, and the download has no Content-Length either. The
    // expected length is then 0, each piece already reaches it, and each one sends an event.
    if (c.without_length) {
      fake.reply("GET", kRealmsHost, "/archive/download/world/9/1/latest",
                 FakeReply::json(200, R"({"downloadUrl":"https://download.fake.test/9/1"})"));
    }
    RecordingProgress events;
    // The answer names the world found in the archive, while the events below carry the label
    // passed in.
    EXPECT_EQ(answer_text(realm_download_work(events, 9, 1, "Shown name")), "\"" + std::string(c.name) + "\" is now in your vault");
    const std::vector<ProgressPayload> sent = events.progress();
    ASSERT_FALSE(sent.empty());
    std::vector<uint64_t> done;
    for (const ProgressPayload& p : sent) {
      done.push_back(p.done);
      EXPECT_EQ(p.total, c.total);
      EXPECT_EQ(p.current, "Shown name");
    }
    if (c.done.empty()) {
      // Pieces are at most 64 KiB, so 400 KiB takes at least seven; the test asks only for more
      // than two, leaving the piece size free.
      EXPECT_GT(sent.size(), 2u);
    } else {
      EXPECT_EQ(done, c.done);
    }
  }
}

// Walks one slot through its possible answers in order; each step relies on the vault state the
// previous one left behind.
TEST_F(RealmDownload, TheThreeAnswers) {
  save_on_slot(1, archive("Alpha", 7));
  EXPECT_EQ(answer_text(realm_download_work(app, 9, 1, "Shown")), "\"Alpha\" is now in your vault");
  ASSERT_EQ(library().size(), 1u);
  EXPECT_EQ(library()[0].source, "realm");
  EXPECT_EQ(library()[0].realm_slot, "9/1");
  // A successful import removes the archive it was read from.
  EXPECT_FALSE(fs::exists(vault_root / "exports" / "realm-9-slot1.mcworld"));
  // Unchanged since the last copy: said so, even though the seeds would tell of an older world.
  EXPECT_EQ(answer_text(realm_download_work(app, 9, 1, "Shown")),
            "\"Alpha\" is already in your vault and has not changed since you copied it");

  // Seed 42 against the slot's 7 is what makes this copy an older world. The two names are only
  // quoted in the answer.
  save_on_slot(1, archive("Beta", 42));
  EXPECT_EQ(answer_text(realm_download_work(app, 9, 1, "Shown")),
            "Minecraft's saved copy of slot 1 is an older world \u2014 \"Beta\", not \"Slot One\" \u2014 so that is "
            "what came into your vault. Minecraft only saves a slot again once somebody plays there.");
  // Without the Realm's facts there is no telling.
  save_on_slot(1, archive("Gamma", 43));
  // With this reply failing, the slot's seed is unknown, so seed 43 is not held against the copy
  // and the plain answer is given. The download itself still succeeds.
  fake.reply("GET", kRealmsHost, "/worlds/9", FakeReply::json(500, "{}"));
  EXPECT_EQ(answer_text(realm_download_work(app, 9, 1, "Shown")), "\"Gamma\" is now in your vault");
}

// Text that does not parse counts as different, as with the trailing space, the lone sign and the
// twenty nines, which exceed 64 bits. "+-42" is paired with -42 on purpose: dropping the plus and
// parsing the rest would wrongly find the seeds equal. When either side is absent the answer is
// false.
TEST(IsOlderWorld, ReadsTheSlotsSeedAsASignedDecimal) {
  const struct {
    std::optional<std::string> slot;
    std::optional<int64_t> archive;
    bool older;
  } cases[] = {
      {"-42", -42, false}, {"+42", 42, false}, {"-42", 7, true},   {"42 ", 42, true},
      {"", 42, true},      {"+", 42, true},    {"+-42", -42, true}, {"99999999999999999999", 42, true},
      {std::nullopt, 42, false}, {"42", std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_older_world(c.slot, c.archive), c.older) << c.slot.value_or("none");
}

// Slot 2 is the active one, so the request must go to its path.
TEST_F(RealmDownload, WithoutASlotTheActiveOneIsFetched) {
  save_on_slot(2, archive("Two", 5));
  EXPECT_EQ(answer_text(realm_download_work(app, 9, std::nullopt, "x")), "\"Two\" is now in your vault");
  EXPECT_EQ(fake.requests_to(FakeRealms::kDownloadHost, "/9/2").size(), 1u);

  // Drops the first run's requests, so the loop below sees only those of the second.
  fake.clear_log();
  EXPECT_EQ(answer_text(realm_download_work(app, 77, std::nullopt, "x")), "error: could not tell which slot to download");
  // Realm 77 is not on the account, so no active slot can be found; the run must end after the
  // list of Realms, before a download address is asked for.
  for (const auto& r : fake.requests()) EXPECT_EQ(r.path, "/worlds");
}

// Each case ends in an error with the library still empty; they differ in whether the archive file
// stays. Bytes that arrived before a break are kept, while a file nothing was written to is
// removed.
TEST_F(RealmDownload, FailedDownloadsImportNothing) {
  const std::string world = archive("Alpha", 7, noise(200 * 1024));
  // Longer than the 300 characters an error quotes, so the cut shows in the expected text.
  const std::string long_body(400, 'x');
  const fs::path leftover = vault_root / "exports" / "realm-9-slot1.mcworld";
  struct Case {
    const char* name;
    FakeReply reply;
    std::string want;  // the whole answer, or its start when `prefix`
    bool prefix;
    bool file_kept;
  };
  const Case cases[] = {
      {"error status", FakeReply::typed(503, long_body, "text/html"),
       "error: the download failed with HTTP 503: " + long_body.substr(0, 300), false, false},
      {"empty", FakeReply::typed(200, "", "application/octet-stream"), "error: the download was empty", false, false},
      {"short of its length", broken_off(world, false), "error: could not reach the download server: ", true, true},
      {"chunks broken off", broken_off(world, true), "error: could not reach the download server: ", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The slot needs a saved copy for the service to hand out an address; the reply registered
    // next then replaces the download itself.
    save_on_slot(1, world);
    fake.reply("GET", FakeRealms::kDownloadHost, "/9/1", c.reply);
    const std::string answer = answer_text(realm_download_work(app, 9, 1, "x"));
    // After this start comes the network layer's own wording, which the test leaves open.
    if (c.prefix) {
      EXPECT_TRUE(answer.starts_with(c.want)) << answer;
    } else {
      EXPECT_EQ(answer, c.want);
    }
    EXPECT_EQ(fs::exists(leftover), c.file_kept);
    EXPECT_TRUE(library().empty());
    // The next case must not find this one's file when it checks whether a file was kept.
    fs::remove(leftover);
  }
}

// A saved copy with two level.dat entries, the first of the bound world (so the seeds agree) and
// the second of another world: refused, and the bound world keeps its content.
TEST_F(RealmDownload, AnArchiveWithTwoLevelDatsLeavesTheBoundWorldAlone) {
  // The first run creates the vault world bound to slot 1, the one the second archive would
  // otherwise update.
  save_on_slot(1, archive("Alpha", 7));
  ASSERT_EQ(answer_text(realm_download_work(app, 9, 1, "Shown")), "\"Alpha\" is now in your vault");
  // "level.dat" and "./level.dat" are different entry names for the same file once unpacked, so
  // comparing the raw names would miss the duplicate.
  const fs::path twice = dir / "twice.mcworld";
  testing::write_zip_file(twice, {{"level.dat", testing::level_dat_bytes({.level_name = "Alpha", .random_seed = 7})},
                                  {"./level.dat", testing::level_dat_bytes({.level_name = "Other", .random_seed = 99})},
                                  {"db/000001.ldb", "other chunks"}});
  save_on_slot(1, testing::read_file(twice));
  const std::string before = testing::read_file(library()[0].world / "level.dat");

  EXPECT_EQ(answer_text(realm_download_work(app, 9, 1, "Shown")),
            "error: zip archive holds more than one entry named level.dat");
  ASSERT_EQ(library().size(), 1u);
  EXPECT_EQ(library()[0].name, "Alpha");
  EXPECT_EQ(testing::read_file(library()[0].world / "level.dat"), before);
}

TEST_F(RealmDownload, TheTokenGoesOnlyToTheHostTheServiceNamed) {
  FakeRealm realm = realms.realm(9);
  realm.slots[0].saved_world = archive("Alpha", 7);
  realm.slots[0].download_token = "download-token";
  realms.add(realm);
  // The named host redirects to a second one that serves the world, so a successful answer shows
  // that the redirect was followed.
  FakeReply moved_away = FakeReply::typed(302, "", "");
  moved_away.headers = {{"Location", "https://other.fake.test/moved"}};
  fake.reply("GET", FakeRealms::kDownloadHost, "/9/1", moved_away);
  fake.reply("GET", "other.fake.test", "/moved", FakeReply::typed(200, *realm.slots[0].saved_world, "application/octet-stream"));
  EXPECT_EQ(answer_text(realm_download_work(app, 9, 1, "x")), "\"Alpha\" is now in your vault");
  const auto first = fake.requests_to(FakeRealms::kDownloadHost, "/9/1");
  const auto moved = fake.requests_to("other.fake.test", "/moved");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(first[0].header("Authorization"), "Bearer download-token");
  EXPECT_EQ(first[0].header("User-Agent"), "MCPE/UWP");
  // The token was sent to the first host, but the redirected request has no Authorization header.
  EXPECT_EQ(moved[0].header("Authorization"), "");
}

// The session is checked before the network is used, so not even the list of Realms is requested.
TEST_F(RealmDownload, SignedOutNothingIsAsked) {
  sign_out();
  EXPECT_EQ(answer_text(realm_download_work(app, 9, 1, "x")), "error: not signed in");
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace corvanel
