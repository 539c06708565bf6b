/*
 * Exercises the client end to end against a FakeService, and the settings and text helpers on
 * their own. A network test registers replies by method, host and path, sends a request with the
 * fake's transport settings, then checks the Result and often the fake's request log as well.
 * Production host names can be used because those settings redirect the connection while the host
 * name in the request stays the same. A transport failure shows up as a Result that is not ok,
 * whereas an HTTP error status is an ok Result carrying that status.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include "testing/fake_service.h"
#include "testing/temp_dir.h"

namespace corvanel {
namespace {

using testing::FakeReply;
using testing::FakeRequest;
using testing::FakeService;

// Leaves the method at its default, GET; tests that need another verb set it on the returned
// request.
HttpRequest get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

TEST(HttpClient, ReachesProductionHostNamesThroughTheFake) {
  FakeService fake;
  FakeReply reply = FakeReply::json(200, R"({"ok":true})");
  reply.headers = {{"X-Thing", "value 1"}};
  // Registered without the query; the request below adds one, and the log reports path and query
  // separately.
  fake.reply("GET", "profile.xboxlive.com", "/users/me", reply);
  HttpRequest request = get("https://profile.xboxlive.com/users/me?settings=A,B");
  request.headers = {{"Authorization", "XBL3.0 x=h;t"}, {"Accept", "application/json"}};
  Result<HttpResponse> response = http_send(request, std::nullopt, fake.transport());
  ASSERT_TRUE(response.ok()) << response.error().text();
  EXPECT_EQ(response->status, 200);
  EXPECT_FALSE(response->is_error_status());
  EXPECT_EQ(response->body, R"({"ok":true})");
  // The reply spells this header "X-Thing", so the match depends on the case-insensitive
  // comparison in HttpResponse::header.
  EXPECT_EQ(response->header("x-thing"), "value 1");
  EXPECT_EQ(response->header("content-type"), "application/json");
  EXPECT_EQ(response->header("missing"), std::nullopt);

  const std::vector<FakeRequest> log = fake.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].host, "profile.xboxlive.com");
  EXPECT_EQ(log[0].path, "/users/me");
  EXPECT_EQ(log[0].query, "settings=A,B");
  EXPECT_EQ(log[0].header("Authorization"), "XBL3.0 x=h;t");
  EXPECT_EQ(log[0].header("Accept"), "application/json");
  // perform adds an "Expect:" entry to curl's header list, which removes the header instead of
  // sending it blank.
  EXPECT_EQ(log[0].header("Expect"), "");
}

TEST(HttpClient, ErrorStatusIsAReplyWithItsBody) {
  FakeService fake;
  fake.reply("POST", "login.live.com", "/x", FakeReply::json(400, R"({"error":"authorization_pending"})"));
  HttpRequest request = get("https://login.live.com/x");
  request.method = "POST";
  request.body = "a=b";
  Result<HttpResponse> response = http_send(request, std::nullopt, fake.transport());
  // ok() says only that a reply arrived; the 400 is visible through the status.
  ASSERT_TRUE(response.ok()) << response.error().text();
  EXPECT_EQ(response->status, 400);
  EXPECT_TRUE(response->is_error_status());
  EXPECT_EQ(response->body, R"({"error":"authorization_pending"})");
}

TEST(HttpClient, BodiesAndContentTypes) {
  struct Case {
    std::string method;
    std::string body;
    HttpHeaders headers;
    std::string want_type;
  };
  // PUT and DELETE with empty bodies cover the path where perform sets up a POST and replaces the
  // verb. Some curl releases add Expect to bodies above 1024 bytes, a size the 3000-byte case
  // exceeds.
  const std::vector<Case> cases = {
      {"POST", "client_id=1&scope=x", {{"Content-Type", "application/x-www-form-urlencoded"}},
       "application/x-www-form-urlencoded"},
      {"POST", R"({"a":1})", {{"Content-Type", "application/json"}}, "application/json"},
      // Without a type of the caller's the body goes out untyped, not as a form.
      {"PUT", "", {}, ""},
      {"DELETE", "", {}, ""},
      {"POST", std::string(3000, 'z'), {{"Content-Type", "application/octet-stream"}}, "application/octet-stream"},
  };
  FakeService fake;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.want_type);
    // Starts each case with an empty log, which the size check of 1 below depends on.
    fake.clear_log();
    fake.reply(c.method, "pocket.realms.minecraft.net", "/p", FakeReply::json(204, ""));
    HttpRequest request = get("https://pocket.realms.minecraft.net/p");
    request.method = c.method;
    request.body = c.body;
    request.headers = c.headers;
    Result<HttpResponse> response = http_send(request, std::nullopt, fake.transport());
    ASSERT_TRUE(response.ok()) << response.error().text();
    EXPECT_EQ(response->status, 204);
    const std::vector<FakeRequest> log = fake.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, c.method);
    EXPECT_EQ(log[0].body, c.body);
    // An empty want_type checks that curl's default form type was suppressed when the caller gave
    // none.
    EXPECT_EQ(log[0].header("Content-Type"), c.want_type);
    EXPECT_EQ(log[0].header("Expect"), "");
  }
}

TEST(HttpClient, BodyCapStopsReadingAndCountsAsSuccess) {
  constexpr uint64_t kCap = 2 * 1024 * 1024;
  struct Case {
    size_t size;
    bool chunked;
    bool want_truncated;
  };
  // The 3 MiB bodies pass the 2 MiB cap with and without a Content-Length, so the cut cannot
  // depend on a declared size. A body of exactly kCap must not count as truncated, because on_body
  // stops only when a piece would go beyond the cap.
  const std::vector<Case> cases = {
      {3 * 1024 * 1024, false, true},
      {3 * 1024 * 1024, true, true},
      {kCap, false, false},
      {10, false, false},
  };
  FakeService fake;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.chunked ? " chunked" : ""));
    std::string body(c.size, 'p');
    // Scatters varying letters through the filler so that lost, repeated or shifted pieces change
    // the content and not just the length.
    for (size_t i = 0; i < body.size(); i += 997) body[i] = static_cast<char>('a' + i % 26);
    FakeReply reply;
    reply.body = body;
    reply.content_type = "image/png";
    reply.no_content_length = c.chunked;
    fake.reply("GET", "images-eds-ssl.xboxlive.com", "/image", reply);
    Result<HttpResponse> response =
        http_send(get("https://images-eds-ssl.xboxlive.com/image"), kCap, fake.transport());
    ASSERT_TRUE(response.ok()) << response.error().text();
    EXPECT_EQ(response->truncated, c.want_truncated);
    // substr returns the whole string when it is shorter than kCap, so one check serves both cut
    // and complete bodies.
    EXPECT_EQ(response->body, body.substr(0, kCap));
  }
}

TEST(HttpClient, MissingContentLengthIsReadToTheEnd) {
  FakeService fake;
  // 200,000 bytes is more than curl hands over in a single call, so on_body has to append several
  // pieces.
  FakeReply reply = FakeReply::json(200, std::string(200'000, 'q'));
  reply.no_content_length = true;
  fake.reply("GET", "pocket.realms.minecraft.net", "/big", reply);
  Result<HttpResponse> response = http_send(get("https://pocket.realms.minecraft.net/big"), std::nullopt, fake.transport());
  ASSERT_TRUE(response.ok()) << response.error().text();
  EXPECT_FALSE(response->header("Content-Length").has_value());
  EXPECT_EQ(response->body.size(), 200'000u);
}

TEST(HttpClient, TransportFailuresAreErrorsWithTheClientsDescription) {
  FakeService fake;
  FakeReply dropped = FakeReply::json(200, std::string(10'000, 'd'));
  // The reply declares 10,000 bytes but ends after 100, so a 200 status line has already arrived
  // when the transfer fails.
  dropped.drop_after = 100;
  fake.reply("GET", "login.live.com", "/dropped", dropped);

  {
    SCOPED_TRACE("connection dropped mid-body");
    Result<HttpResponse> r = http_send(get("https://login.live.com/dropped"), std::nullopt, fake.transport());
    // The status seen before the break does not turn this into a reply; perform reports curl's
    // error instead.
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().text().empty());
  }
  {
    SCOPED_TRACE("certificate not trusted");
    TransportSettings untrusted = fake.transport();
    // Leaves only the system's certificates, while the connection still goes to the fake.
    untrusted.extra_ca_file.reset();
    Result<HttpResponse> r = http_send(get("https://login.live.com/dropped"), std::nullopt, untrusted);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().text().find("certificate"), std::string::npos) << r.error().text();
    // The single entry is the one from the dropped-connection block above, so that block must run
    // first. The failed handshake ended the second attempt before any request was sent.
    EXPECT_TRUE(fake.requests_to("login.live.com", "/dropped").size() == 1u);
  }
  {
    SCOPED_TRACE("host name not in the certificate");
    TransportSettings t = fake.transport();
    // The redirected connection still reaches the fake, so it is the host name check that has to
    // refuse this one.
    Result<HttpResponse> r = http_send(get("https://unlisted.example.org/x"), std::nullopt, t);
    ASSERT_FALSE(r.ok());
  }
  {
    SCOPED_TRACE("closed port");
    TransportSettings t = fake.transport();
    // Replaces only the target address and keeps the fake's CA, so the failure comes from
    // connecting and not from trust.
    t.connect_to = {"::127.0.0.1:" + std::to_string(testing::closed_local_port())};
    Result<HttpResponse> r = http_send(get("https://login.live.com/x"), std::nullopt, t);
    ASSERT_FALSE(r.ok());
    // Leaving out the first letter matches both "Connect" and "connect" in curl's wording.
    EXPECT_NE(r.error().text().find("onnect"), std::string::npos) << r.error().text();
  }
}

TEST(HttpClient, OnlyHttpsIsEverFetched) {
  FakeService fake;
  FakeReply to_file;
  to_file.status = 302;
  to_file.headers = {{"Location", "file:///etc/passwd"}};
  fake.reply("GET", "images-eds-ssl.xboxlive.com", "/to-file", to_file);
  // Copies the 302 status along with the headers, so only Location needs replacing.
  FakeReply to_http = to_file;
  to_http.headers = {{"Location", "http://images-eds-ssl.xboxlive.com/plain"}};
  fake.reply("GET", "images-eds-ssl.xboxlive.com", "/to-http", to_http);
  FakeReply to_https = to_file;
  to_https.headers = {{"Location", "https://other.xboxlive.com/final"}};
  fake.reply("GET", "images-eds-ssl.xboxlive.com", "/to-https", to_https);
  fake.reply("GET", "other.xboxlive.com", "/final", FakeReply::json(200, "final"));

  // The first two addresses are refused as starting URLs through the allowed protocols. The last
  // two start on https and are refused when the redirect is followed, which is a separate curl
  // option.
  for (const char* url : {"file:///etc/passwd", "http://images-eds-ssl.xboxlive.com/plain",
                          "https://images-eds-ssl.xboxlive.com/to-file", "https://images-eds-ssl.xboxlive.com/to-http"}) {
    SCOPED_TRACE(url);
    Result<HttpResponse> r = http_send(get(url), std::nullopt, fake.transport());
    // The streamed text is evaluated only when the assertion fails, that is when `r` does hold a
    // response, so reading it there is valid.
    ASSERT_FALSE(r.ok()) << r->status << " " << r->body.substr(0, 40);
  }
  // The allowed counterpart: a redirect to another host is followed as long as it stays on https.
  Result<HttpResponse> r = http_send(get("https://images-eds-ssl.xboxlive.com/to-https"), std::nullopt, fake.transport());
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "final");
}

TEST(HttpClient, StreamsToAndFromFiles) {
  testing::TempDir dir;
  FakeService fake;
  std::string world(1'500'000, 'w');
  // Puts a NUL at index 0 and byte values up to 250 further on, so any handling of the data as C
  // strings or text would show.
  for (size_t i = 0; i < world.size(); i += 1013) world[i] = static_cast<char>(i % 251);
  FakeReply download;
  download.body = world;
  download.content_type = "application/octet-stream";
  fake.reply("GET", "download.fake.test", "/world.zip", download);
  fake.reply("GET", "download.fake.test", "/gone", FakeReply::json(404, R"({"error":"gone"})"));
  // Replies with the number of body bytes received, which lets the upload block compare sizes
  // through the response as well as the log.
  fake.route("PUT", "upload.fake.test", "/archive", [](const FakeRequest& r) {
    return FakeReply::json(200, std::to_string(r.body.size()));
  });

  {
    SCOPED_TRACE("download");
    uint64_t last_done = 0;
    HttpRequest request = get("https://download.fake.test/world.zip");
    // Each call overwrites the value, so the check below sees the last report, which must equal
    // the full size.
    request.on_progress = [&](uint64_t done, uint64_t) { last_done = done; };
    Result<HttpResponse> r = http_download(request, dir / "world.zip", fake.transport());
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(r->body.empty());
    EXPECT_EQ(testing::read_file(dir / "world.zip"), world);
    EXPECT_EQ(last_done, world.size());
  }
  {
    SCOPED_TRACE("error status body goes to memory");
    Result<HttpResponse> r = http_download(get("https://download.fake.test/gone"), dir / "gone.zip", fake.transport());
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->body, R"({"error":"gone"})");
    // http_download creates the file before sending, and on_body diverts the 404 body to memory,
    // so the file exists but is empty.
    EXPECT_EQ(testing::read_file(dir / "gone.zip"), "");
  }
  {
    SCOPED_TRACE("destination cannot be created");
    Result<HttpResponse> r =
        http_download(get("https://download.fake.test/world.zip"), dir / "no-such-folder" / "w.zip", fake.transport());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "creating " + (dir / "no-such-folder" / "w.zip").string());
  }
  {
    SCOPED_TRACE("upload");
    testing::write_file(dir / "up.mcworld", world);
    HttpRequest request = get("https://upload.fake.test/archive");
    request.method = "PUT";
    request.body_file = dir / "up.mcworld";
    request.headers = {{"Content-Type", "application/octet-stream"}};
    uint64_t last_total = 0;
    // For an upload the total comes from the size of body_file and not from the reply, because
    // perform sets progress_from_upload.
    request.on_progress = [&](uint64_t, uint64_t total) { last_total = total; };
    Result<HttpResponse> r = http_send(request, std::nullopt, fake.transport());
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->body, std::to_string(world.size()));
    EXPECT_EQ(last_total, world.size());
    const auto log = fake.requests_to("upload.fake.test", "/archive");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].body, world);
  }
  {
    SCOPED_TRACE("upload source missing");
    HttpRequest request = get("https://upload.fake.test/archive");
    request.method = "PUT";
    request.body_file = dir / "missing.mcworld";
    // The method and URL match the registered route, so the missing source file is the only reason
    // to fail; perform finds out before it contacts the server.
    Result<HttpResponse> r = http_send(request, std::nullopt, fake.transport());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "opening " + (dir / "missing.mcworld").string());
  }
}

TEST(HttpClient, DefaultTransportCanBeScoped) {
  FakeService fake;
  fake.reply("GET", "login.live.com", "/d", FakeReply::json(200, "scoped"));
  // These checks need the plain defaults, so no other scoped transport may be active at this
  // point.
  EXPECT_TRUE(default_transport().connect_to.empty());
  EXPECT_EQ(default_transport().connect_timeout, std::chrono::seconds(30));
  EXPECT_EQ(default_transport().low_speed_bytes, 1);
  EXPECT_EQ(default_transport().low_speed_time, std::chrono::seconds(60));
  {
    testing::ScopedFakeTransport scoped(fake);
    // Passes no settings, so the default argument calls default_transport() and picks up the
    // scoped ones.
    Result<HttpResponse> r = http_send(get("https://login.live.com/d"));
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->body, "scoped");
  }
  // Leaving the block must have put the earlier settings back.
  EXPECT_TRUE(default_transport().connect_to.empty());
}

TEST(HttpClient, RedirectedTransportForTheDeveloperTool) {
  testing::TempDir dir;
  // One letter is not a certificate, yet it is enough here: redirected_transport checks only that
  // the path is a regular file.
  testing::write_file(dir / "ca.pem", "x");
  // The expected entries start with "::", an empty host and port that match every request. Ports 1
  // and 65535 are the ends of the accepted range, and the bracketed address shows the split at the
  // last colon.
  const std::vector<std::pair<std::string, std::string>> good = {
      {"127.0.0.1:8443", "::127.0.0.1:8443"},
      {"fake.local:1", "::fake.local:1"},
      {"[::1]:65535", "::[::1]:65535"},
  };
  for (const auto& [at, entry] : good) {
    Result<TransportSettings> t = redirected_transport(std::nullopt, at);
    ASSERT_TRUE(t.ok()) << at << ": " << t.error().text();
    EXPECT_EQ(t->connect_to, std::vector<std::string>{entry});
    EXPECT_FALSE(t->extra_ca_file.has_value());
    EXPECT_EQ(t->connect_timeout, std::chrono::seconds(30));
  }
  // In order: no colon at all (twice), no port, no host, a port below and one above the range,
  // trailing text after the digits, an IPv6 address without brackets, and a comma and a space in
  // the host. "::1:443" splits into host "::1", which is refused for its bare colons.
  for (const char* at : {"", "host", "host:", ":443", "host:0", "host:65536", "host:44x", "::1:443", "a,b:443", "a b:1"}) {
    Result<TransportSettings> t = redirected_transport(std::nullopt, std::string(at));
    ASSERT_FALSE(t.ok()) << at;
    EXPECT_EQ(t.error().text(), "--service-at wants HOST:PORT, got \"" + std::string(at) + "\"");
  }
  Result<TransportSettings> with_ca = redirected_transport(dir / "ca.pem", std::nullopt);
  ASSERT_TRUE(with_ca.ok());
  EXPECT_EQ(with_ca->extra_ca_file, dir / "ca.pem");
  EXPECT_TRUE(with_ca->connect_to.empty());
  // A missing path and an existing directory both fail the regular-file check with the same
  // message.
  for (const std::filesystem::path& bad : {dir / "missing.pem", dir.path()}) {
    Result<TransportSettings> t = redirected_transport(bad, std::nullopt);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().text(), "--service-ca: " + bad.string() + " is not a readable file");
  }
}

TEST(HttpText, FormEncoding) {
  // The third case mixes the rules: spaces become "+", "*" stays, "~" is escaped although many URL
  // encoders keep it, and "é" becomes its two UTF-8 bytes, %C3%A9. An empty value keeps its "=",
  // and no fields give an empty string.
  const std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, std::string>> cases = {
      {{{"client_id", "0000000048183522"}, {"scope", "service::user.auth.xboxlive.com::MBI_SSL"}},
       "client_id=0000000048183522&scope=service%3A%3Auser.auth.xboxlive.com%3A%3AMBI_SSL"},
      {{{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}},
       "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code"},
      {{{"a b", "x+y/z=*~é&"}}, "a+b=x%2By%2Fz%3D*%7E%C3%A9%26"},
      {{{"empty", ""}}, "empty="},
      {{}, ""},
  };
  for (const auto& [fields, want] : cases) EXPECT_EQ(form_urlencode(fields), want);
}

TEST(HttpText, BodyExcerptCountsCharacters) {
  std::string e1000;
  for (int i = 0; i < 1000; ++i) e1000 += "é";
  // The limit counts characters, and each "é" takes two bytes, so 300 of them make 600 bytes.
  EXPECT_EQ(body_excerpt(e1000, 300).size(), 600u);
  EXPECT_EQ(body_excerpt("short", 300), "short");
  EXPECT_EQ(body_excerpt("abc", 0), "");
  // The invalid byte becomes one U+FFFD, three bytes long but counted as the third character, so
  // "cd" is cut. The literal is split because c and d are hex digits and would otherwise extend
  // the escape.
  EXPECT_EQ(body_excerpt("ab\xff" "cd", 3), "ab\xEF\xBF\xBD");
}

}  // namespace
}  // namespace corvanel
