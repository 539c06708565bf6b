/*
 * Checks the profile request, the choice of values from its reply, the error texts and the picture
 * download, with scripted replies in place of the real hosts. Most tests are tables: each case
 * installs its reply, calls fetch_xbox_profile or download_data_url and compares the result. The
 * request log then shows what was sent to which host. One test swaps in a transport aimed at a
 * closed port to get a real connection failure.
 */
#include "signin/xbox_profile.h"

#include <gtest/gtest.h>

#include "net/test_overrides.h"
#include "testing/fake_service.h"
#include "util/base64.h"

namespace corvanel {
namespace {

using nlohmann::json;
using testing::FakeReply;
using testing::FakeService;

constexpr const char* kProfileHost = "profile.xboxlive.com";
constexpr const char* kProfilePath = "/users/me/profile/settings";
constexpr const char* kPictureHost = "images-eds-ssl.xboxlive.com";

// Wraps the settings in the one place they are read from, the first entry of "profileUsers".
std::string profile_reply(const json& settings) {
  return json{{"profileUsers", json::array({{{"id", "2533"}, {"settings", settings}}})}}.dump();
}

// Carries no gamertag, so the last fallback gives "Signed in" unless a case sets one.
XstsToken identity_token() {
  XstsToken t;
  t.token = "ID-TOKEN";
  t.user_hash = "UHS";
  return t;
}

// `transport` is built on `fake`, so `fake` has to be declared first.
class XboxProfile : public ::testing::Test {
 protected:
  FakeService fake;
  testing::ScopedFakeTransport transport{fake};
};

TEST_F(XboxProfile, RequestAddressAndHeaders) {
  // An empty settings list is still a list, so the call succeeds. It names no picture either,
  // which is why exactly one request is expected below.
  fake.reply("GET", kProfileHost, kProfilePath, FakeReply::json(200, profile_reply(json::array())));
  Result<Profile> p = fetch_xbox_profile(identity_token());
  ASSERT_TRUE(p.ok()) << p.error().text();
  const auto log = fake.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].query, "settings=Gamertag,GameDisplayPicRaw,Gamerscore,ModernGamertag");
  EXPECT_EQ(log[0].header("Authorization"), "XBL3.0 x=UHS;ID-TOKEN");
  EXPECT_EQ(log[0].header("x-xbl-contract-version"), "3");
  EXPECT_EQ(log[0].header("Accept"), "application/json");
  EXPECT_EQ(log[0].header("Accept-Language"), "en-GB");
  EXPECT_EQ(log[0].body, "");
}

TEST_F(XboxProfile, SettingsDecideTheProfile) {
  struct Case {
    const char* name;
    json settings;
    std::optional<std::string> token_gamertag;
    std::string gamertag;
    std::optional<std::string> gamerscore;
  };
  // The rows walk the gamertag fallbacks in order: modern, older, the token's own, then the fixed
  // text. In the last row a bare number, a numeric id, an element without an id and a lower-case
  // "gamerscore" are all skipped, as ids must be text and match by case, so "77" is found.
  const std::vector<Case> cases = {
      {"modern first",
       json::array({{{"id", "Gamertag"}, {"value", "Old"}}, {{"id", "ModernGamertag"}, {"value", "New"}},
                    {{"id", "Gamerscore"}, {"value", "1200"}}}),
       std::nullopt, "New", "1200"},
      {"empty modern falls through", json::array({{{"id", "ModernGamertag"}, {"value", ""}}, {{"id", "Gamertag"}, {"value", "Old"}}}),
       std::nullopt, "Old", std::nullopt},
      {"token's gamertag", json::array({{{"id", "ModernGamertag"}, {"value", ""}}}), "FromToken", "FromToken",
       std::nullopt},
      {"nothing anywhere", json::array({{{"id", "Gamertag"}}}), std::nullopt, "Signed in", std::nullopt},
      {"first match decides", json::array({{{"id", "Gamerscore"}, {"value", ""}}, {{"id", "Gamerscore"}, {"value", "1200"}}}),
       std::nullopt, "Signed in", std::nullopt},
      {"number value is absent", json::array({{{"id", "Gamerscore"}, {"value", 1200}}}), std::nullopt, "Signed in",
       std::nullopt},
      {"odd elements passed over",
       json::array({5, {{"id", 3}, {"value", "x"}}, {{"value", "y"}}, {{"id", "gamerscore"}, {"value", "9"}},
                    {{"id", "Gamerscore"}, {"value", "77"}}}),
       std::nullopt, "Signed in", "77"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.reply("GET", kProfileHost, kProfilePath, FakeReply::json(200, profile_reply(c.settings)));
    XstsToken identity = identity_token();
    identity.gamertag = c.token_gamertag;
    Result<Profile> p = fetch_xbox_profile(identity);
    ASSERT_TRUE(p.ok()) << p.error().text();
    EXPECT_EQ(p->gamertag, c.gamertag);
    EXPECT_EQ(p->gamerscore, c.gamerscore);
    // No case lists GameDisplayPicRaw, so the picture must stay empty.
    EXPECT_EQ(p->picture, std::nullopt);
  }
}

TEST_F(XboxProfile, Failures) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::string error;
  };
  // The 500-character body shows the cut at 200. The final row, "[]", is valid JSON and so gets
  // past the parser; it fails only because no settings can be found in it.
  const std::vector<Case> cases = {
      {"error status keeps 200 characters", FakeReply::json(500, std::string(500, 'e')),
       "the Xbox profile service returned HTTP 500: " + std::string(200, 'e')},
      {"not JSON", FakeReply::json(200, "<p>"),
       "reading the Xbox profile: parse error at line 1, column 1: syntax error while parsing value - invalid literal"},
      {"no users", FakeReply::json(200, R"({"profileUsers":[]})"), "the Xbox profile had no settings"},
      {"user without settings", FakeReply::json(200, R"({"profileUsers":[{"id":"1"}]})"),
       "the Xbox profile had no settings"},
      {"settings not a list", FakeReply::json(200, R"({"profileUsers":[{"settings":{}}]})"),
       "the Xbox profile had no settings"},
      {"not an object", FakeReply::json(200, "[]"), "the Xbox profile had no settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.reply("GET", kProfileHost, kProfilePath, c.reply);
    Result<Profile> p = fetch_xbox_profile(identity_token());
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().text(), c.error);
  }
  TransportSettings closed;
  // The first two fields are left empty so that the rule is not tied to a host or port, and the
  // request for the profile host goes to a local port where nothing listens.
  closed.connect_to = {"::127.0.0.1:" + std::to_string(testing::closed_local_port())};
  // Takes the place of the fixture's scripted transport until the end of the test, so this block
  // has to come last.
  ScopedTransport scoped(closed);
  Result<Profile> p = fetch_xbox_profile(identity_token());
  ASSERT_FALSE(p.ok());
  // rfind with position 0 is a starts-with check; the rest of the message holds details such as
  // the port, which vary between runs.
  EXPECT_EQ(p.error().text().rfind("could not reach the Xbox profile service: Failed to connect", 0), 0u)
      << p.error().text();
}

TEST_F(XboxProfile, PictureAddressQueryAndDataUrl) {
  struct Case {
    const char* name;
    std::string address;
    FakeReply reply;
    std::string want_query;
    std::optional<std::string> picture;
  };
  auto png = [](std::string body, std::string type) {
    FakeReply r;
    r.body = std::move(body);
    r.content_type = std::move(type);
    return r;
  };
  // The bytes of "PNG", 50 4E 47 in hex, encode to UE5H without padding. An address that already
  // has a query is extended with "&", one without with "?". In the last two rows the picture fails
  // while the profile still succeeds.
  const std::vector<Case> cases = {
      {"address with a query", "https://images-eds-ssl.xboxlive.com/image?url=abc", png("PNG", "image/png"),
       "url=abc&format=png&w=128&h=128", "data:image/png;base64,UE5H"},
      {"address without a query", "https://images-eds-ssl.xboxlive.com/image", png("PNG", "image/jpeg; charset=x"),
       "format=png&w=128&h=128", "data:image/jpeg; charset=x;base64,UE5H"},
      {"no Content-Type", "https://images-eds-ssl.xboxlive.com/image", png("PNG", ""), "format=png&w=128&h=128",
       "data:image/png;base64,UE5H"},
      {"empty picture", "https://images-eds-ssl.xboxlive.com/image", png("", "image/png"), "format=png&w=128&h=128",
       std::nullopt},
      {"picture missing", "https://images-eds-ssl.xboxlive.com/image", FakeReply::json(404, "{}"),
       "format=png&w=128&h=128", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's requests, so the count of picture requests below belongs to this
    // case alone.
    fake.clear_log();
    fake.reply("GET", kProfileHost, kProfilePath,
               FakeReply::json(200, profile_reply(json::array({{{"id", "GameDisplayPicRaw"}, {"value", c.address}},
                                                               {{"id", "Gamertag"}, {"value", "Steve"}}}))));
    fake.reply("GET", kPictureHost, "/image", c.reply);
    Result<Profile> p = fetch_xbox_profile(identity_token());
    ASSERT_TRUE(p.ok()) << p.error().text();
    EXPECT_EQ(p->gamertag, "Steve");
    EXPECT_EQ(p->picture, c.picture);
    const auto pictures = fake.requests_to(kPictureHost, "/image");
    // Exactly one request is expected even where the picture is empty or missing, so a failed
    // download is not tried again.
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].query, c.want_query);
    // The picture address comes from the reply and may name another host, so the identity token
    // must not go along with the request.
    EXPECT_EQ(pictures[0].header("Authorization"), "");
  }
}

TEST_F(XboxProfile, DownloadDataUrl) {
  std::string big(3 * 1024 * 1024, 'b');
  // Spreads varied byte values through the body, starting with a zero byte at index 0, so a
  // download that treated the body as a C string would come out wrong.
  for (size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>(i % 256);
  FakeReply large;
  large.body = big;
  large.content_type = "image/png";
  fake.reply("GET", kPictureHost, "/big", large);
  Result<std::string> url = download_data_url("https://images-eds-ssl.xboxlive.com/big");
  ASSERT_TRUE(url.ok()) << url.error().text();
  // The body is 3 MiB and the cap 2 MiB, so the expected URL is built from the first 2 MiB only.
  EXPECT_EQ(*url, data_url("image/png", big.substr(0, kPictureCapBytes)));

  struct Case {
    std::string address;
    std::string error_prefix;
  };
  fake.reply("GET", kPictureHost, "/empty", FakeReply::json(200, ""));
  fake.reply("GET", kPictureHost, "/gone", FakeReply::json(410, "gone"));
  // The last address is the one that was downloaded above over https, so its refusal comes from
  // the scheme alone. For the two refused schemes only the start of the text is fixed.
  const std::vector<Case> cases = {
      {"https://images-eds-ssl.xboxlive.com/empty", "the picture was empty"},
      {"https://images-eds-ssl.xboxlive.com/gone", "could not download the picture: HTTP 410"},
      {"file:///etc/passwd", "could not download the picture: "},
      {"http://images-eds-ssl.xboxlive.com/big", "could not download the picture: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Result<std::string> r = download_data_url(c.address);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text().rfind(c.error_prefix, 0), 0u) << r.error().text();
  }
}

}  // namespace
}  // namespace corvanel
