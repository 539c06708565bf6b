/*
 * Checks the request operations against a fake service, and the version functions both directly
 * and through level.dat files in temporary user folders. The request tests share a fixture that
 * holds the fake, its transport, a token and a fixed client version; a test sets up its replies,
 * calls the operations, then compares the result or the recorded request. The client_version tests
 * work without that fixture and set or clear the variable themselves, because a non-blank value
 * there wins over any world.
 */
#include "realms/realms_client.h"

#include <gtest/gtest.h>

#include "net/test_overrides.h"
#include "testing/fake_realms.h"
#include "testing/fake_service.h"
#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::FakeReply;
using testing::FakeService;
using testing::ScopedEnv;
using testing::ScopedUserFolders;
using testing::TempDir;
using testing::write_file;

const std::string kHost = "pocket.realms.minecraft.net";

// A level.dat holding LastPlayed and lastOpenedWithVersion (a list of Int, empty when `version` is).
std::string level_dat_with_version(const std::vector<int32_t>& version, int64_t last_played) {
  // An empty version asks for a list without elements, not for a missing list: client_version
  // treats an empty version text as a version and a missing one as none.
  return testing::level_dat_bytes(
      {.last_played = last_played, .version = version, .empty_version_list = version.empty()});
}

class RealmsRequests : public ::testing::Test {
 protected:
  FakeService fake;
  // Must be declared after fake: members are built in this order and destroyed in reverse, so the
  // fake is there for as long as the transport uses it.
  testing::ScopedFakeTransport transport{fake};
  // With the variable set, client_version returns before it looks for world roots, so the worlds
  // on the machine running the tests cannot change the header.
  ScopedEnv version{kClientVersionVariable, "1.21.50"};
  XstsToken token = testing::fake_realms_token();
};

TEST_F(RealmsRequests, EachRequestCarriesItsHeadersAndBody) {
  struct Case {
    std::string method;
    bool send_json;
    std::string want_body;
    std::string want_type;
  };
  const std::vector<Case> cases = {
      {"GET", false, "", ""},
      {"PUT", false, "", "application/json"},
      {"POST", true, R"({"a":[1,{"b":null,"c":"x y"}],"z":true})", "application/json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // Drops the requests of the previous case; otherwise the check for exactly one logged request
    // would fail from the second case on.
    fake.clear_log();
    fake.reply(c.method, kHost, "/worlds/7", FakeReply::json(200, "{}"));
    // The keys are out of order on purpose for this check: nlohmann::json keeps object keys
    // sorted, so the expected text has a before z and b before c, while the array keeps its order.
    const nlohmann::json body = nlohmann::json::parse(R"({"z":true,"a":[1,{"c":"x y","b":null}]})");
    Result<nlohmann::json> reply = c.send_json ? realms_send_json(token, c.method, "/worlds/7", body)
                                               : realms_request(token, c.method, "/worlds/7");
    ASSERT_TRUE(reply.ok()) << reply.error().text();
    const auto log = fake.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, c.method);
    EXPECT_EQ(log[0].host, kHost);
    EXPECT_EQ(log[0].path, "/worlds/7");
    EXPECT_EQ(log[0].header("Authorization"), "XBL3.0 x=uhs;tok");
    EXPECT_EQ(log[0].header("Client-Version"), "1.21.50");
    EXPECT_EQ(log[0].header("User-Agent"), "MCPE/UWP");
    EXPECT_EQ(log[0].header("Accept"), "*/*");
    EXPECT_EQ(log[0].header("Content-Type"), c.want_type);
    // A header that was not sent reads as an empty text, so the count is what shows that GET
    // carries no Content-Type at all.
    EXPECT_EQ(log[0].headers.count("content-type"), c.want_type.empty() ? 0u : 1u);
    EXPECT_EQ(log[0].body, c.want_body);
  }
}

TEST(RealmsHeaders, ComeInTheirFixedOrder) {
  const XstsToken token = testing::fake_realms_token();
  const HttpHeaders want = {{"Authorization", "XBL3.0 x=uhs;tok"},
                            {"Client-Version", "1.2.3"},
                            {"User-Agent", "MCPE/UWP"},
                            {"Accept", "*/*"},
                            {"Content-Type", "application/json"}};
  EXPECT_EQ(realms_headers(token, "1.2.3", true), want);
  // The expected list without its last element, which also pins Content-Type to the end of the
  // order.
  EXPECT_EQ(realms_headers(token, "1.2.3", false), HttpHeaders(want.begin(), want.end() - 1));
  EXPECT_EQ(realms_base_url(), "https://pocket.realms.minecraft.net");
}

TEST_F(RealmsRequests, ErrorStatusesBecomeTheirSentences) {
  // This body is not JSON, so the detail is its first 300 characters: the 6 of the tag and 294 of
  // the 994 x.
  const std::string html = "<html>" + std::string(994, 'x');  // 1,000 characters
  struct Case {
    int status;
    std::string body;
    std::string want_request;
    std::string want_send_json;
  };
  // An empty errorMsg is still a text, so the second row expects empty parentheses and not the raw
  // body. The last two rows, 500 and 418, have no sentence of their own and take the general one.
  const std::vector<Case> cases = {
      {404, R"({"errorMsg":"World not found"})", "Realms has no such Realm, slot or backup. (World not found)",
       "HTTP 404: World not found"},
      {404, R"({"errorMsg":""})", "Realms has no such Realm, slot or backup. ()", "HTTP 404: "},
      {404, html, "Realms has no such Realm, slot or backup. (" + html.substr(0, 300) + ")",
       "HTTP 404: " + html.substr(0, 300)},
      // A non-text errorMsg is no detail: the body stands in.
      {401, R"({"errorMsg":5})",
       R"(Realms would not accept the sign-in. Signing out and back in usually fixes it. ({"errorMsg":5}))",
       R"(HTTP 401: {"errorMsg":5})"},
      {403, R"({"errorMsg":"Not owner"})",
       "Minecraft would not allow that \u2014 only a Realm's owner can download or replace its world. (Not owner)",
       "HTTP 403: Not owner"},
      {426, R"({"errorMsg":"old"})",
       "Realms says this client version is too old \u2014 the version sent was 1.21.50. (old)", "HTTP 426: old"},
      {503, "", "Realms is busy or unavailable right now. ()", "HTTP 503: "},
      {500, R"({"errorMsg":"boom"})", "Realms returned HTTP 500: boom", "HTTP 500: boom"},
      {418, "teapot", "Realms returned HTTP 418: teapot", "HTTP 418: teapot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 30));
    fake.reply("GET", kHost, "/worlds/1", FakeReply::json(c.status, c.body));
    // Both operations get the same reply, so each row sets the two wordings of one failure side by
    // side.
    fake.reply("POST", kHost, "/worlds/1/slot/1", FakeReply::json(c.status, c.body));
    Result<nlohmann::json> got = realms_request(token, "GET", "/worlds/1");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), c.want_request);
    EXPECT_EQ(got.error().http_status(), c.status);
    Result<nlohmann::json> sent = realms_send_json(token, "POST", "/worlds/1/slot/1", nlohmann::json::object());
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().text(), c.want_send_json);
    EXPECT_EQ(sent.error().http_status(), c.status);
  }
}

TEST_F(RealmsRequests, ErrorTextsCarryNoPartOfAnEchoedToken) {
  // Real tokens are longer than the 300 characters of body a sentence keeps, so the body is cleaned
  // before it is cut: cleaning the cut text would find no whole token and show its first part.
  XstsToken secret = token;
  // 607 characters, about twice what an excerpt keeps.
  secret.token = "SECRET-" + std::string(600, 'q');
  // The token stands alone, then after 281 other characters, where a cut at 300 would leave its
  // first 19 in view, and last inside errorMsg, which is returned without any cut.
  const std::vector<std::string> bodies = {
      secret.token,
      std::string(280, 'x') + " " + secret.token,
      R"({"errorMsg":"bad ticket )" + secret.token + R"("})",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 40));
    fake.reply("GET", kHost, "/worlds/1", FakeReply::json(500, body));
    fake.reply("POST", kHost, "/worlds/1/slot/1", FakeReply::json(500, body));
    // Both requests have finished before the first pass of the loop, since the list is built in
    // full first.
    for (const Result<nlohmann::json>& got :
         {realms_request(secret, "GET", "/worlds/1"),
          realms_send_json(secret, "POST", "/worlds/1/slot/1", nlohmann::json::object())}) {
      ASSERT_FALSE(got.ok());
      // SECRET would show the start of the token and qqqq a piece from its middle, so a partly
      // removed token fails as well.
      EXPECT_EQ(got.error().text().find("SECRET"), std::string::npos) << got.error().text();
      EXPECT_EQ(got.error().text().find("qqqq"), std::string::npos) << got.error().text();
    }
  }
}

TEST_F(RealmsRequests, TheVersionTooOldSentenceAsksForTheVersionAgain) {
  fake.route("GET", kHost, "/worlds", [](const testing::FakeRequest&) {
    // The version changes between the request and the reading of its answer.
    setenv(kClientVersionVariable, "1.22.0", 1);
    return FakeReply::json(426, "{}");
  });
  Result<nlohmann::json> got = realms_request(token, "GET", "/worlds");
  ASSERT_FALSE(got.ok());
  // The sentence is put together after the reply and calls client_version anew, hence 1.22.0,
  // while the recorded header was built before the handler ran. The body {} has no errorMsg, so it
  // appears itself as the detail.
  EXPECT_EQ(got.error().text(), "Realms says this client version is too old \u2014 the version sent was 1.22.0. ({})");
  EXPECT_EQ(fake.requests().at(0).header("Client-Version"), "1.21.50");
}

TEST_F(RealmsRequests, SuccessBodiesThatAreNotJsonReadAsNull) {
  struct Case {
    int status;
    std::string body;
    nlohmann::json want;
  };
  // The text {} {} starts with a valid object but is not one JSON value, so it reads as null just
  // like an empty body or HTML. A bare true is a whole JSON value and is kept, which shows that a
  // reply need not be an object.
  const std::vector<Case> cases = {
      {204, "", nullptr},
      {200, "<html>ok</html>", nullptr},
      {200, "{} {}", nullptr},
      {200, R"({"servers":[]})", nlohmann::json::parse(R"({"servers":[]})")},
      {200, "true", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    fake.reply("GET", kHost, "/worlds", FakeReply::json(c.status, c.body));
    Result<nlohmann::json> got = realms_request(token, "GET", "/worlds");
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(*got, c.want);
    fake.reply("POST", kHost, "/worlds", FakeReply::json(c.status, c.body));
    // The nullptr becomes JSON null, so the request body is the text null; only the handling of
    // the reply is under test here.
    Result<nlohmann::json> sent = realms_send_json(token, "POST", "/worlds", nullptr);
    ASSERT_TRUE(sent.ok()) << sent.error().text();
    EXPECT_EQ(*sent, c.want);
  }
}

TEST_F(RealmsRequests, NoReplyIsCouldNotReach) {
  TransportSettings closed = fake.transport();
  // In curl's connect-to form the empty host and port in front match every request, so the call
  // goes to a local port where nothing listens.
  closed.connect_to = {"::127.0.0.1:" + std::to_string(testing::closed_local_port())};
  ScopedTransport scoped(closed);
  Result<nlohmann::json> got = realms_request(token, "GET", "/worlds");
  ASSERT_FALSE(got.ok());
  // rfind from position 0 can match only at the very start. What follows the prefix comes from the
  // transport and may vary, so the next check asks only that there is something.
  EXPECT_EQ(got.error().text().rfind("could not reach Realms: ", 0), 0u) << got.error().text();
  EXPECT_GT(got.error().text().size(), std::string("could not reach Realms: ").size());
  // Without a reply there is no status, and 0 keeps this failure apart from every HTTP one.
  EXPECT_EQ(got.error().http_status(), 0);
  Result<nlohmann::json> sent = realms_send_json(token, "POST", "/worlds/1/slot/1", nlohmann::json::object());
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().text().rfind("could not reach Realms: ", 0), 0u) << sent.error().text();
}

TEST(VersionNumbers, PiecesReadAsSignedIntegers) {
  struct Case {
    std::string text;
    std::vector<int64_t> want;
  };
  // In the fourth row a single sign belongs to its number, while 5x, a lone minus and a lone plus
  // count as 0. The last two rows sit at the ends of int64: the largest and smallest values fit,
  // and one above the largest counts as 0. A doubled sign or a space in front of a digit also
  // gives 0.
  const std::vector<Case> cases = {
      {"1.21.50.7", {1, 21, 50, 7}},
      {"", {0}},
      {"1..2", {1, 0, 2}},
      {"+3.-4.5x.-.+", {3, -4, 0, 0, 0}},
      {"9223372036854775807.9223372036854775808", {INT64_MAX, 0}},
      {"-9223372036854775808.++1. 1", {INT64_MIN, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(version_numbers(c.text), c.want) << c.text;
}

TEST(VersionPrefix, KeepsThePiecesAsWritten) {
  EXPECT_EQ(version_prefix("1.21.50.7", 3), "1.21.50");
  EXPECT_EQ(version_prefix("01.+2.3.4", 3), "01.+2.3");
  EXPECT_EQ(version_prefix("1.21", 3), "1.21");
  EXPECT_EQ(version_prefix("", 3), "");
  // The text splits into 1 and two empty pieces, and joining those three gives both dots back.
  EXPECT_EQ(version_prefix("1..", 3), "1..");
}

TEST(NewestWorldVersion, ComparesNumbersAndLaterEqualsWin) {
  struct Case {
    std::vector<std::string> candidates;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {{"1.21.2.5", "1.21.10.1", "1.20.99"}, "1.21.10.1"},
      {{"1.21.0.0", "1.21"}, "1.21.0.0"},
      {{"1.21", "1.21.0.0"}, "1.21.0.0"},
      {{"1.21.050", "1.21.50"}, "1.21.50"},
      {{"1.21.50", "1.21.050"}, "1.21.050"},
      {{"", "0.0.1"}, "0.0.1"},
      {{""}, ""},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(newest_world_version(c.candidates), c.want) << ::testing::PrintToString(c.candidates);
  }
  // A starting value stays when every candidate is older.
  EXPECT_EQ(newest_world_version({"1.20"}, std::string("1.21")), "1.21");
}

TEST(ClientVersion, VariableThenWorldsThenDefault) {
  struct World {
    std::vector<int32_t> version;
    int64_t last_played;
  };
  struct Case {
    std::string name;
    std::optional<std::string> variable;
    std::vector<World> worlds;  // in the Linux launcher's worlds folder
    std::string want;
  };
  const std::vector<Case> cases = {
      {"the variable, trimmed", " \t1.20.80\u3000 ", {{{1, 21, 2, 5}, 1}}, "1.20.80"},
      {"a blank variable is ignored", "  ", {{{1, 21, 2, 5}, 1}}, "1.21.2"},
      {"numbers, not text, decide", std::nullopt, {{{1, 21, 2, 5}, 3}, {{1, 21, 10, 1}, 2}, {{1, 20, 99}, 1}},
       "1.21.10"},
      {"a longer equal list is newer", std::nullopt, {{{1, 21}, 2}, {{1, 21, 0, 0}, 1}}, "1.21.0"},
      {"an empty version loses to any other", std::nullopt, {{{}, 2}, {{0, 0, 1}, 1}}, "0.0.1"},
      {"an empty version alone is sent empty", std::nullopt, {{{}, 1}}, ""},
      {"no worlds", std::nullopt, {}, "1.21.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder and both scoped objects live for one pass only, so no world or variable of one
    // case reaches the next.
    TempDir tmp;
    ScopedUserFolders user(tmp.path());
    ScopedEnv variable(kClientVersionVariable, c.variable);
    const fs::path worlds = user.local() / "mcpelauncher" / "games" / "com.mojang" / "minecraftWorlds";
    fs::create_directories(worlds);
    for (size_t i = 0; i < c.worlds.size(); ++i) {
      write_file(worlds / ("w" + std::to_string(i)) / "level.dat",
                 level_dat_with_version(c.worlds[i].version, c.worlds[i].last_played));
    }
    EXPECT_EQ(client_version(), c.want);
  }
}

TEST(ClientVersion, UnreadableWorldsAndMissingInstallationsGiveTheDefault) {
  TempDir tmp;
  ScopedUserFolders user(tmp.path());
  ScopedEnv variable(kClientVersionVariable, std::nullopt);
  EXPECT_EQ(client_version(), "1.21.0");  // no installation at all
  const fs::path worlds = user.local() / "mcpelauncher" / "games" / "com.mojang" / "minecraftWorlds";
  // This world is listed, but its level.dat does not parse and yields no version. The next one has
  // no level.dat and is passed over before any read, so no candidate remains.
  write_file(worlds / "broken" / "level.dat", "not a level.dat");
  write_file(worlds / "no-dat" / "db" / "CURRENT", "x");
  EXPECT_EQ(client_version(), "1.21.0");
}

TEST(ClientVersion, AnEmptyVersionIsStillAHeader) {
  // The fake's server drops header lines without a value, so the request's own list is checked; the
  // client writes such a header "Client-Version;" so that curl sends it.
  TempDir tmp;
  ScopedUserFolders user(tmp.path());
  ScopedEnv no_variable(kClientVersionVariable, std::nullopt);
  write_file(user.local() / "mcpelauncher" / "games" / "com.mojang" / "minecraftWorlds" / "w" / "level.dat",
             level_dat_with_version({}, 1));
  // A single world with an empty version list is enough to keep the default from being used.
  ASSERT_EQ(client_version(), "");
  const HttpHeaders headers = realms_headers(testing::fake_realms_token(), client_version(), false);
  ASSERT_EQ(headers.size(), 4u);
  // The fixed header order puts Client-Version second, right after Authorization.
  EXPECT_EQ(headers[1], (std::pair<std::string, std::string>("Client-Version", "")));
}

}  // namespace
}  // namespace corvanel
