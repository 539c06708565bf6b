// A fake of the online services for tests: an HTTPS server on 127.0.0.1 (cpp-httplib with OpenSSL)
// whose certificate, signed by a test CA made when the process first needs it, names every
// production host. `transport()` gives the client that CA and a CONNECT_TO mapping of every host to
// the fake, so tests exercise the production host names and paths unchanged.
//
// Requests are routed by Host header, method and path (without the query); each one is logged
// (method, host, path, query, headers, body). A route answers with a scripted FakeReply or with a
// handler of the test's own, which may keep state. Unrouted requests get 404 "no route".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/http_client.h"
#include "net/test_overrides.h"

namespace corvanel::testing {

struct FakeRequest {
  std::string method;
  std::string host;   // the Host header without a port
  std::string path;   // without the query
  std::string query;  // what followed "?" in the request target, as sent (empty when none)
  // Header names lower-cased; one entry per header line.
  std::multimap<std::string, std::string> headers;
  std::string body;

  // The first value of the header (name in any case), or empty.
  std::string header(const std::string& name) const;
};

struct FakeReply {
  int status = 200;
  std::string body;
  // Sent as Content-Type unless empty (then no Content-Type header at all).
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Sends the body chunked, without a Content-Length.
  bool no_content_length = false;
  // Waits this long before answering.
  std::chrono::milliseconds delay{0};
  // Closes the connection after this many bytes of the body: with a Content-Length announcing the
  // whole body, or in the middle of the chunks with `no_content_length`.
  std::optional<size_t> drop_after;

  static FakeReply json(int status, std::string body);
  // A reply with `body` typed `content_type` (none at all when empty).
  static FakeReply typed(int status, std::string body, std::string content_type);
};

using FakeHandler = std::function<FakeReply(const FakeRequest&)>;

class FakeService {
 public:
  // `extra_hosts`: host names the certificate must name besides the production hosts (for example a
  // storage host that a reply hands out).
  explicit FakeService(std::vector<std::string> extra_hosts = {});
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // Routes method + host + path to `handler` (replacing an earlier route of the same key).
  void route(const std::string& method, const std::string& host, const std::string& path, FakeHandler handler);
  // Routes to a fixed reply.
  void reply(const std::string& method, const std::string& host, const std::string& path, FakeReply reply);
  // Routes to these replies in turn; the last one repeats.
  void reply_sequence(const std::string& method, const std::string& host, const std::string& path,
                      std::vector<FakeReply> replies);

  // Every request so far, in arrival order.
  std::vector<FakeRequest> requests() const;
  // The requests that went to one host and path.
  std::vector<FakeRequest> requests_to(const std::string& host, const std::string& path) const;
  void clear_log();

  int port() const { return port_; }
  // The test CA's certificate as a PEM file.
  const std::filesystem::path& ca_file() const;
  // The client settings that reach this fake under every host name and trust its CA, with short
  // limits so a test of a silent server ends quickly.
  TransportSettings transport() const;
  // The CONNECT_TO entry that sends every host and port here: "::127.0.0.1:PORT".
  std::string connect_to_entry() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  int port_ = 0;
};

// Installs a fake's transport as the default for the scope (for code that takes no settings).
class ScopedFakeTransport {
 public:
  explicit ScopedFakeTransport(const FakeService& fake) : scoped_(fake.transport()) {}

 private:
  ScopedTransport scoped_;
};

// A port on 127.0.0.1 with nothing listening (bound, then closed).
int closed_local_port();

}  // namespace corvanel::testing
