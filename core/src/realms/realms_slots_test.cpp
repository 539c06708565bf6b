/*
 * Drives the Realms slot calls against an in-process fake service and checks both sides: the
 * result or error sentence the caller gets, and the requests that reached the fake. The shared
 * fixture sends HTTP traffic to the fake and keeps one Realm, number 5, whose state the fake
 * changes as requests arrive. Tests either let that stateful fake answer or put a fixed reply on
 * one route, which then takes precedence over it. The upload tests extend the fixture with an
 * archive on disk, and the token decoding tests need no service. Waiting is recorded instead of
 * slept, so the polling tests finish at once.
 */
#include "realms/realms_slots.h"

#include <gtest/gtest.h>

#include "net/http_client.h"
#include "net/test_overrides.h"
#include "realms/realms_client.h"
#include "testing/base64_encode.h"
#include "testing/fake_realms.h"
#include "testing/fake_service.h"
#include "testing/temp_dir.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::base64url_encode;
using testing::FakeRealm;
using testing::FakeRealms;
using testing::FakeReply;
using testing::FakeRequest;
using testing::FakeService;
using testing::TempDir;
using testing::write_file;

// Routes and log lookups both use this host, so it has to equal the one the Realms calls really
// contact; otherwise the fixed replies would not be hit and the lookups would come back empty.
const std::string kHost = "pocket.realms.minecraft.net";

// Member order matters: the transport and the fake Realms are both built from the fake service, so
// it is declared first and, by the reverse order of destruction, goes away last.
class RealmsSlots : public ::testing::Test {
 protected:
  // Slot numbers start at 1 while the array starts at 0, so slots[0] is slot 1. It holds a name,
  // an unrelated option and an enabled pack, so a rewrite that drops or keeps the wrong thing
  // shows up. Slot 2 starts with an empty object, so a rename there sends nothing but the name.
  RealmsSlots() {
    FakeRealm r;
    r.id = 5;
    r.slots[0].options = {{"slotName", "First"}, {"gameMode", 0}, {"enabledPacks", {{"resourcePacks", {"x"}}}}};
    r.slots[1].options = json::object();
    realms.add(r);
  }

  // Filters by host and path but not by method: a PUT that switches to the same slot would be
  // counted along with the option updates.
  std::vector<FakeRequest> posts(int64_t slot) const {
    return fake.requests_to(kHost, "/worlds/5/slot/" + std::to_string(slot));
  }

  FakeService fake;
  testing::ScopedFakeTransport transport{fake};
  testing::ScopedEnv version{kClientVersionVariable, "1.21.50"};
  XstsToken token = testing::fake_realms_token();
  FakeRealms realms{fake};
};

TEST_F(RealmsSlots, OpenCloseAndSwitch) {
  ASSERT_TRUE(open_realm(token, 5).ok());
  EXPECT_EQ(realms.realm_json(5)["state"], "CLOSED");  // the countdown ends at the next look
  ASSERT_TRUE(close_realm(token, 5).ok());
  ASSERT_TRUE(switch_realm_slot(token, 5, 3).ok());
  EXPECT_EQ(realms.realm(5).active_slot, 3);
  // A copy of the log, taken before the refused close below adds a fourth request. The size of
  // exactly three also shows that none of the calls makes an extra request, such as reading the
  // Realm first.
  const auto log = fake.requests();
  ASSERT_EQ(log.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(log[i].method, "PUT");
    EXPECT_EQ(log[i].header("Content-Type"), "application/json");
    EXPECT_EQ(log[i].body, "");
  }
  EXPECT_EQ(log[0].path, "/worlds/5/open");
  EXPECT_EQ(log[1].path, "/worlds/5/close");
  EXPECT_EQ(log[2].path, "/worlds/5/slot/3");
  // The status picks the sentence, and the service's own errorMsg is appended in parentheses.
  fake.reply("PUT", kHost, "/worlds/5/close", FakeReply::json(403, R"({"errorMsg":"no"})"));
  EXPECT_EQ(close_realm(token, 5).error().text(),
            "Minecraft would not allow that \u2014 only a Realm's owner can download or replace its world. (no)");
}

TEST_F(RealmsSlots, SlotOptionsAreReadFromTheirText) {
  Result<json> options = realm_slot_options(token, 5, 1);
  ASSERT_TRUE(options.ok()) << options.error().text();
  EXPECT_EQ((*options)["slotName"], "First");

  struct Case {
    std::string body;
    int64_t slot;
    std::string want;
  };
  // A "slots" value that is not a list counts as no slots at all, while an empty list is a list
  // that lacks the wanted number. Options must arrive as text holding JSON: an object placed there
  // directly is refused just like text that does not parse.
  const std::vector<Case> cases = {
      {"null", 1, "the Realm reported no slots"},
      {R"({"slots":{}})", 1, "the Realm reported no slots"},
      {R"({"slots":[]})", 1, "the Realm has no slot 1"},
      {R"({"slots":[{"slotId":1},{"slotId":2},{"slotId":3}]})", 4, "the Realm has no slot 4"},
      {R"({"slots":[{"slotId":1,"options":{"slotName":"x"}}]})", 1, "could not read the slot's settings"},
      {R"({"slots":[{"slotId":1,"options":"{bad"}]})", 1, "could not read the slot's settings"},
      // The first slot of the number decides, even when a later one could be read.
      {R"({"slots":[{"slotId":1,"options":"{bad"},{"slotId":1,"options":"{}"}]})", 1,
       "could not read the slot's settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    fake.reply("GET", kHost, "/worlds/5", FakeReply::json(200, c.body));
    Result<json> got = realm_slot_options(token, 5, c.slot);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), c.want);
  }
  // The text "null" parses to a JSON null and is a success, not a read failure. The rename relies
  // on this to start from nothing for a slot without settings.
  fake.reply("GET", kHost, "/worlds/5", FakeReply::json(200, R"({"slots":[{"slotId":2,"options":"null"}]})"));
  EXPECT_EQ(*realm_slot_options(token, 5, 2), nullptr);
}

TEST_F(RealmsSlots, RenameAndClearPacksSendTheRestBackUnchanged) {
  ASSERT_TRUE(rename_realm_slot(token, 5, 2, "Castle").ok());
  ASSERT_EQ(posts(2).size(), 1u);
  EXPECT_EQ(posts(2)[0].method, "POST");
  EXPECT_EQ(posts(2)[0].body, R"({"slotName":"Castle"})");
  EXPECT_EQ(posts(2)[0].header("Content-Type"), "application/json");

  ASSERT_TRUE(clear_realm_packs(token, 5, 1).ok());
  ASSERT_EQ(posts(1).size(), 1u);
  // The comparison is on exact text, which works because nlohmann::json keeps object keys sorted:
  // enabledPacks, gameMode, slotName. Both pack lists are written out empty although the stored
  // options had only resourcePacks.
  EXPECT_EQ(posts(1)[0].body, R"({"enabledPacks":{"behaviorPacks":[],"resourcePacks":[]},"gameMode":0,"slotName":"First"})");
  EXPECT_EQ(realms.realm(5).slots[0].options["enabledPacks"]["resourcePacks"], json::array());
}

TEST_F(RealmsSlots, OptionsThatAreNotAnObjectAreNotRewritten) {
  struct Case {
    std::string options_text;
    bool ok;
    std::string want_body;
  };
  // Each text is the JSON inside the "options" string. Null becomes a new object with just the
  // name; a list, a text or a number has no named values to preserve, so it is refused before the
  // POST.
  const std::vector<Case> cases = {
      {"null", true, R"({"slotName":"Castle"})"},
      {"[1]", false, ""},
      {"\"text\"", false, ""},
      {"3", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options_text);
    // Without this, posts(1) would still count the request of the first case, and the refused
    // cases expect zero.
    fake.clear_log();
    // The innermost braces form the slot object and the pair around them makes "slots" a list of
    // one. With one pair fewer it would be an object, and the call would fail with "the Realm
    // reported no slots" instead.
    fake.reply("GET", kHost, "/worlds/5",
               FakeReply::json(200, json{{"slots", {{{"slotId", 1}, {"options", c.options_text}}}}}.dump()));
    Status renamed = rename_realm_slot(token, 5, 1, "Castle");
    EXPECT_EQ(renamed.ok(), c.ok);
    EXPECT_EQ(posts(1).size(), c.ok ? 1u : 0u);
    if (c.ok) {
      EXPECT_EQ(posts(1)[0].body, c.want_body);
    } else {
      EXPECT_EQ(renamed.error().text(), "the slot's settings are not a set of named values");
    }
  }
}

TEST_F(RealmsSlots, NameAndPacksComeFromTheWorldFolder) {
  TempDir world;
  // The pack listed twice must be sent twice: "b-2" loses its dash and stays as two "b2" entries,
  // in file order. There is no behavior pack file in the folder, which gives an empty list and not
  // an error.
  write_file(world / "world_resource_packs.json",
             R"([{"pack_id":"0a1b2c3d-aaaa-bbbb-cccc-0123456789ab","version":[1,0,0]},{"pack_id":"b-2"},{"pack_id":"b-2"}])");
  ASSERT_TRUE(set_slot_name_and_packs(token, 5, 1, world.path(), "Home").ok());
  ASSERT_EQ(posts(1).size(), 1u);
  const json sent = json::parse(posts(1)[0].body);
  EXPECT_EQ(sent["slotName"], "Home");
  EXPECT_EQ(sent["gameMode"], 0);
  EXPECT_EQ(sent["enabledPacks"]["resourcePacks"], json::parse(R"(["0a1b2c3daaaabbbbcccc0123456789ab","b2","b2"])"));
  EXPECT_EQ(sent["enabledPacks"]["behaviorPacks"], json::array());
  EXPECT_EQ(realms.realm(5).slots[0].options, sent);
}

TEST_F(RealmsSlots, UpdateFailuresAreHttpSentences) {
  // Only the POST is overridden. The read of the slot's options still succeeds, so the error comes
  // from the update itself.
  fake.reply("POST", kHost, "/worlds/5/slot/1", FakeReply::json(500, R"({"errorMsg":"broken"})"));
  EXPECT_EQ(rename_realm_slot(token, 5, 1, "x").error().text(), "HTTP 500: broken");
}

// Stands in for real waiting by noting each requested pause. The returned function keeps a pointer
// to this object, so the object must outlive it and must not be moved while it is in use.
struct Waited {
  std::vector<std::chrono::milliseconds> sleeps;
  Sleeper sleeper() {
    return [this](std::chrono::milliseconds d) { sleeps.push_back(d); };
  }
};

TEST_F(RealmsSlots, OpenAndWait) {
  struct Case {
    std::string name;
    int looks_until_open;
    int open_status;
    bool want;
    size_t want_sleeps;
  };
  // The pause comes before each look, so a Realm that is open at the first look still costs one
  // sleep. With two looks to go it is found open at the third, after three sleeps. With six to go
  // it would open at the seventh look, which is not made, so the result is false after six sleeps.
  const std::vector<Case> cases = {
      {"open at the first look", 0, 204, true, 1},
      {"a starting Realm's 503 is waited out", 2, 503, true, 3},
      {"six looks and no more", 6, 204, false, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRealm r;
    r.id = 8;
    r.looks_until_open = c.looks_until_open;
    r.open_status = c.open_status;
    // The number 8 is used again in each case, so adding has to replace the earlier Realm; if it
    // did not, the last case would find one that is already open.
    realms.add(r);
    Waited waited;
    Result<bool> got = open_realm_and_wait(token, 8, waited.sleeper());
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(*got, c.want);
    EXPECT_EQ(waited.sleeps, std::vector<std::chrono::milliseconds>(c.want_sleeps, std::chrono::milliseconds(3000)));
  }
}

TEST_F(RealmsSlots, OpenAndWaitReturnsOtherFailures) {
  // Only the status counts: another failure that quotes the busy sentence's words is not waited out.
  fake.reply("PUT", kHost, "/worlds/5/open", FakeReply::json(500, R"({"errorMsg":"busy or unavailable"})"));
  Waited waited;
  Result<bool> refused = open_realm_and_wait(token, 5, waited.sleeper());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "Realms returned HTTP 500: busy or unavailable");
  // A failed open ends the call before the first pause. The same recorder is used again below, so
  // this also makes the later count start from zero.
  EXPECT_TRUE(waited.sleeps.empty());

  fake.reply("PUT", kHost, "/worlds/5/open", FakeReply::json(204, ""));
  // The state is compared exactly: lower-case "open" is not "OPEN", so a second look follows and
  // meets the 401. That gives two sleeps and an error; a comparison ignoring case would have
  // returned true after one.
  fake.reply_sequence("GET", kHost, "/worlds/5",
                      {FakeReply::json(200, R"({"state":"open"})"), FakeReply::json(401, R"({"errorMsg":"expired"})")});
  Result<bool> looked = open_realm_and_wait(token, 5, waited.sleeper());
  ASSERT_FALSE(looked.ok());
  EXPECT_EQ(looked.error().text(),
            "Realms would not accept the sign-in. Signing out and back in usually fixes it. (expired)");
  EXPECT_EQ(waited.sleeps.size(), 2u);
}

// Builds a three-piece token around a payload of the test's choice. The first and last pieces are
// fixed because reading the packs uses only the middle one.
std::string token_with_payload(const std::string& payload) {
  return "eyJhbGciOiJub25lIn0." + base64url_encode(payload) + ".sig";
}

TEST_F(RealmsSlots, DownloadAddress) {
  auto route = [&](const std::string& body) {
    fake.reply("GET", kHost, "/archive/download/world/5/1/latest", FakeReply::json(200, body));
  };
  route(R"({"downloadUrl":"https://download.fake.test/a","token":"t","size":12})");
  Result<DownloadAddress> got = download_address(token, 5, 1);
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(got->download_url, "https://download.fake.test/a");
  EXPECT_EQ(got->token, "t");
  EXPECT_EQ(got->size, 12u);

  // Only the address is required. A token that is not text falls back to an empty one and a
  // negative size to 0, instead of failing the call or wrapping to a huge unsigned number.
  route(R"({"downloadUrl":"https://x.fake.test/","token":5,"size":-1})");
  EXPECT_EQ(download_address(token, 5, 1)->token, "");
  EXPECT_EQ(download_address(token, 5, 1)->size, 0u);

  struct Case {
    std::string body;
    std::string want;
  };
  // An empty address is still a text, so it passes the first check and is stopped by the HTTPS
  // one; a number or a missing value already fails the first.
  const std::vector<Case> failures = {
      {"null", "the service did not return a download address"},
      {R"({"downloadUrl":7})", "the service did not return a download address"},
      {R"({"downloadUrl":""})", "the service gave an address that is not HTTPS"},
      {R"({"downloadUrl":"http://download.fake.test/a"})", "the service gave an address that is not HTTPS"},
      {R"({"downloadUrl":"file:///etc/passwd"})", "the service gave an address that is not HTTPS"},
  };
  for (const Case& c : failures) {
    route(c.body);
    EXPECT_EQ(download_address(token, 5, 1).error().text(), c.want) << c.body;
  }

  // The backup id takes the place of "latest" at the end of the path. This reply exists on that
  // path alone, so a success shows the right one was asked for.
  fake.reply("GET", kHost, "/archive/download/world/5/2/backup-9", FakeReply::json(200, R"({"downloadUrl":"https://d.fake.test/"})"));
  EXPECT_TRUE(download_address(token, 5, 2, std::string("backup-9")).ok());
}

TEST_F(RealmsSlots, SlotHasDownloadIsFalseOnlyOn404) {
  EXPECT_EQ(*slot_has_download(token, 5, 1), false);  // nothing saved: the fake answers 404
  struct Case {
    int status;
    std::string body;
    std::optional<bool> want;  // nothing: an error
  };
  // The last row matters as much as the statuses: a 200 without an address is an error too,
  // because it does not prove that the slot is empty.
  const std::vector<Case> cases = {
      {200, R"({"downloadUrl":"https://download.fake.test/5/1"})", true},
      {404, R"({"errorMsg":"No saved world"})", false},
      {503, "", std::nullopt},
      {401, "", std::nullopt},
      {500, "", std::nullopt},
      {200, "{}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    fake.reply("GET", kHost, "/archive/download/world/5/1/latest", FakeReply::json(c.status, c.body));
    Result<bool> got = slot_has_download(token, 5, 1);
    ASSERT_EQ(got.ok(), c.want.has_value()) << (got.ok() ? "" : got.error().text());
    if (c.want) {
      EXPECT_EQ(*got, *c.want);
    }
  }
  TransportSettings closed = fake.transport();
  // An entry with an empty host and port applies to every connection, so all requests go to a
  // local port where nothing listens. No reply at all must come back as an error and not as false.
  closed.connect_to = {"::127.0.0.1:" + std::to_string(testing::closed_local_port())};
  ScopedTransport unreachable(closed);
  EXPECT_FALSE(slot_has_download(token, 5, 1).ok());
}

TEST(TokenPackEntries, DecodesThePayload) {
  // Entries keep their order and duplicates, resource packs first. The number as a ref, the bare
  // "junk" and the entry without packId are dropped one by one without spoiling the rest, while an
  // empty packId is still a text and stays.
  const std::string payload = R"({"resourcePacks":[{"ref":"b","packId":"p1"},{"ref":"a","packId":"p2"},
      {"ref":"b","packId":""},{"ref":3,"packId":"x"},"junk"],"behaviorPacks":[{"ref":"c","packId":"p4"},{"ref":"d"}]})";
  const std::vector<SlotPackRef> want = {{"b", "p1"}, {"a", "p2"}, {"b", ""}, {"c", "p4"}};
  EXPECT_EQ(token_pack_entries(token_with_payload(payload)), want);
  // Without a signature piece the payload is still the second piece.
  EXPECT_EQ(token_pack_entries("h." + base64url_encode(payload)), want);

  // Each piece of damage gives an empty list, not an error: too few pieces, "=" padding,
  // characters outside the alphabet, a payload that is not JSON, and a pack list that is an
  // object.
  const std::vector<std::string> unreadable = {
      "",
      "no-dots",
      "h." + base64url_encode(payload) + "=.s",  // padded
      "h.!!!.s",
      "h." + base64url_encode("{not json") + ".s",
      "h." + base64url_encode(R"({"resourcePacks":{"ref":"a","packId":"b"}})") + ".s",
  };
  for (const std::string& t : unreadable) EXPECT_TRUE(token_pack_entries(t).empty()) << t;
  // The parentheses around the expected value are needed: braces do not protect a comma from the
  // macro, which would otherwise see three arguments.
  EXPECT_EQ(pack_ref_id(json::parse(R"({"ref":"","packId":""})")), (SlotPackRef{"", ""}));
  EXPECT_EQ(pack_ref_id(json::parse(R"({"ref":"a","packId":null})")), std::nullopt);
}

TEST_F(RealmsSlots, RealmSlotPacks) {
  auto route = [&](const json& reply) {
    fake.reply("GET", kHost, "/archive/download/world/5/1/latest", FakeReply::json(200, reply.dump()));
  };
  // The refs b, a, b become the sorted pair a, b, while the entries keep all three because their
  // pack ids differ.
  route({{"downloadUrl", "https://download.fake.test/5/1"},
         {"size", 77},
         {"token", token_with_payload(R"({"resourcePacks":[{"ref":"b","packId":"1"},{"ref":"a","packId":"2"},
             {"ref":"b","packId":"3"}]})")}});
  std::optional<SlotPackRefs> packs = realm_slot_packs(token, 5, 1);
  ASSERT_TRUE(packs);
  EXPECT_EQ(packs->refs, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(packs->entries.size(), 3u);
  EXPECT_EQ(packs->size, 77u);

  // No token is different from no address: the packs come back with empty lists and the size is
  // still filled in. Only the 503 further down gives nothing at all.
  route({{"downloadUrl", "https://download.fake.test/5/1"}, {"size", 9}});
  packs = realm_slot_packs(token, 5, 1);
  ASSERT_TRUE(packs);
  EXPECT_TRUE(packs->refs.empty());
  EXPECT_TRUE(packs->entries.empty());
  EXPECT_EQ(packs->size, 9u);

  fake.reply("GET", kHost, "/archive/download/world/5/1/latest", FakeReply::json(503, ""));
  EXPECT_FALSE(realm_slot_packs(token, 5, 1));
}

class RealmsUpload : public RealmsSlots {
 protected:
  // The space after \x04 ends the escape. Without it the following "a" would be read as another
  // hex digit and change the bytes.
  RealmsUpload() { write_file(archive, "PK\x03\x04 a world archive"); }

  std::vector<FakeRequest> uploads() const { return fake.requests_to(FakeRealms::kUploadHost, "/5/2"); }

  // Declared before the archive path, which is built from it; the constructor body then writes the
  // file once both exist.
  TempDir tmp;
  fs::path archive = tmp / "world.mcworld";
};

TEST_F(RealmsUpload, AnUploadedWorldBecomesTheNextDownload) {
  EXPECT_FALSE(*slot_has_download(token, 5, 2));
  ASSERT_TRUE(upload_realm_world(token, 5, 2, archive).ok());
  const auto sent = uploads();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].header("User-Agent"), "MCPE/UWP");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer upload-token");
  EXPECT_EQ(sent[0].header("Client-Version"), "");
  // The file is streamed from disk, so comparing the whole body shows that it arrived complete and
  // unaltered.
  EXPECT_EQ(sent[0].body, testing::read_file(archive));
  EXPECT_EQ(fake.requests_to(kHost, "/archive/upload/world/5/2").size(), 1u);

  EXPECT_TRUE(*slot_has_download(token, 5, 2));
  Result<DownloadAddress> address = download_address(token, 5, 2);
  ASSERT_TRUE(address.ok());
  EXPECT_EQ(address->size, testing::read_file(archive).size());
  // Fetches the address that was handed out, through the same redirected transport, which closes
  // the circle: the bytes downloaded are the bytes uploaded.
  HttpRequest get;
  get.url = address->download_url;
  Result<HttpResponse> downloaded = http_send(get);
  ASSERT_TRUE(downloaded.ok());
  EXPECT_EQ(downloaded->body, testing::read_file(archive));
}

TEST_F(RealmsUpload, MethodRetriesAndRefusals) {
  struct Case {
    std::string name;
    int post;
    int put;
    std::vector<std::string> want_methods;
    std::string want_error;  // empty: success
  };
  // A PUT is tried only after a 405, and only once. In the 413 and 302 rows the PUT would succeed,
  // so a wrong retry would turn the expected error into a success and add a method to the list.
  const std::vector<Case> cases = {
      {"405 then PUT", 405, 200, {"POST", "PUT"}, ""},
      {"405 to both", 405, 405, {"POST", "PUT"}, "the upload server rejected the request method"},
      {"413 is not retried", 413, 200, {"POST"}, "the upload failed with HTTP 413: upload refused"},
      {"the PUT's failure is returned", 405, 500, {"POST", "PUT"}, "the upload failed with HTTP 500: upload refused"},
      {"a redirect is a failure", 302, 200, {"POST"}, "the upload address redirected (HTTP 302)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clear_log();
    realms.set_upload_statuses(c.post, c.put);
    Status got = upload_realm_world(token, 5, 2, archive);
    EXPECT_EQ(got.ok() ? "" : got.error().text(), c.want_error);
    std::vector<std::string> methods;
    for (const FakeRequest& r : uploads()) methods.push_back(r.method);
    EXPECT_EQ(methods, c.want_methods);
    // Holds for the PUT as well: the second request must send the file from its beginning, not
    // from where the rejected POST stopped reading.
    for (const FakeRequest& r : uploads()) EXPECT_EQ(r.body, testing::read_file(archive));
  }
}

TEST_F(RealmsUpload, AFollowedRedirectWouldLoseTheBody) {
  FakeReply moved{302, "", "", {{"Location", "https://elsewhere.fake.test/"}}, false, {}, {}};
  fake.reply("POST", FakeRealms::kUploadHost, "/5/2", moved);
  // The target answers 200 on purpose. HTTP clients commonly turn a redirected POST into a GET
  // without a body, so following it would report a sent world although no archive had arrived.
  fake.reply("GET", "elsewhere.fake.test", "/", FakeReply::json(200, "{}"));
  EXPECT_EQ(upload_realm_world(token, 5, 2, archive).error().text(), "the upload address redirected (HTTP 302)");
  EXPECT_TRUE(fake.requests_to("elsewhere.fake.test", "/").empty());
}

TEST_F(RealmsUpload, AnEmptyUploadTokenSendsNoAuthorization) {
  realms.set_upload_token("");
  ASSERT_TRUE(upload_realm_world(token, 5, 2, archive).ok());
  ASSERT_EQ(uploads().size(), 1u);
  // Counts the header instead of reading its value, so a "Bearer " header with nothing after it
  // would fail here.
  EXPECT_EQ(uploads()[0].headers.count("authorization"), 0u);
}

TEST_F(RealmsUpload, FailuresBeforeAnythingIsSent) {
  write_file(tmp / "empty.mcworld", "");
  EXPECT_EQ(upload_realm_world(token, 5, 2, tmp / "empty.mcworld").error().text(), "refusing to upload an empty file");
  const Status missing = upload_realm_world(token, 5, 2, tmp / "missing.mcworld");
  ASSERT_FALSE(missing.ok());
  // message() holds only the outer sentence with the path. The cause beneath it is left out of the
  // comparison because its wording comes from the system.
  EXPECT_EQ(missing.error().message(), "reading " + (tmp / "missing.mcworld").string());

  realms.set_address_scheme("http");
  EXPECT_EQ(upload_realm_world(token, 5, 2, archive).error().text(), "the service gave an address that is not HTTPS");
  EXPECT_TRUE(uploads().empty());

  // An empty object, a null address and a null reply all mean the same to the caller.
  for (const char* body : {"{}", R"({"uploadUrl":null})", "null"}) {
    fake.reply("GET", kHost, "/archive/upload/world/5/2", FakeReply::json(200, body));
    EXPECT_EQ(upload_realm_world(token, 5, 2, archive).error().text(), "the service did not return an upload address");
  }
  fake.reply("GET", kHost, "/archive/upload/world/5/2", FakeReply::json(403, R"({"errorMsg":"owner only"})"));
  EXPECT_EQ(upload_realm_world(token, 5, 2, archive).error().text(),
            "Minecraft would not allow that \u2014 only a Realm's owner can download or replace its world. (owner only)");
  // The log is not cleared in this test, so this covers every attempt above, the empty and the
  // missing file included.
  EXPECT_TRUE(uploads().empty());
}

TEST_F(RealmsUpload, AnUnreachableUploadServer) {
  const int closed = testing::closed_local_port();
  TransportSettings t = fake.transport();
  // Only the upload host is sent to the closed port; the fake's own entry follows for the other
  // hosts. The request for the upload address therefore succeeds and the failure happens at the
  // upload itself.
  t.connect_to = {std::string(FakeRealms::kUploadHost) + "::127.0.0.1:" + std::to_string(closed),
                  fake.connect_to_entry()};
  ScopedTransport scoped(t);
  const Status got = upload_realm_world(token, 5, 2, archive);
  ASSERT_FALSE(got.ok());
  // rfind with position 0 tests for a prefix. What follows it is the transport's own wording,
  // which can differ between systems.
  EXPECT_EQ(got.error().text().rfind("could not reach the upload server: ", 0), 0u) << got.error().text();
}

TEST(UploadFileTo, ErrorBodiesAreCutAndCarryNoToken) {
  FakeService fake;
  TempDir tmp;
  write_file(tmp / "a", "x");
  ScopedTransport scoped(fake.transport());
  const std::string long_token = "LONG-" + std::string(500, 'q');
  struct Case {
    std::string token;
    std::string body;
    std::string want;
  };
  // The quoted body is limited to 300 characters after the token is replaced. In the first case
  // "[redacted] " takes 11, leaving 289 of the 400 e's. In the second, 295 e's leave room for five
  // characters of the marker, "[reda"; cutting first would have left "LONG-", the start of the
  // token.
  const std::vector<Case> cases = {
      // The token is taken out before the body is cut.
      {"token-123", "token-123 " + std::string(400, 'e'),
       "the upload failed with HTTP 400: [redacted] " + std::string(289, 'e')},
      // A token running past the cut leaves no part of itself behind.
      {long_token, std::string(295, 'e') + long_token,
       "the upload failed with HTTP 400: " + std::string(295, 'e') + "[reda"},
  };
  for (const Case& c : cases) {
    fake.reply("POST", "upload.fake.test", "/u", FakeReply{400, c.body, "text/plain", {}, false, {}, {}});
    Result<UploadOutcome> got = upload_file_to("https://upload.fake.test/u", c.token, "POST", tmp / "a");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), c.want);
    // The status also stays available as a number, so callers need not parse it out of the
    // sentence.
    EXPECT_EQ(got.error().http_status(), 400);
  }
}

}  // namespace
}  // namespace corvanel
