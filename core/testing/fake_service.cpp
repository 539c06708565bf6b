/*
 * Runs an HTTPS server on a free loopback port that answers for many host names from a table of
 * handlers keyed by method, host and path. The constructor makes a certificate for those names
 * under a test CA, writes the CA to a temporary file and starts the listening thread; transport()
 * returns settings that point a client at that file and port. Each request passes through
 * State::handle, which logs it, looks up its handler and shapes the reply, cutting it short if
 * asked. The routes and the log are shared by test and server threads and guarded by one mutex.
 */
#include "testing/fake_service.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "testing/temp_dir.h"

namespace corvanel::testing {

namespace {

// Every host the product talks to, and the wildcards under which their sibling hosts (picture
// servers, storage hosts) fall.
const std::vector<std::string>& production_hosts() {
  // A wildcard stands for a single label: *.xboxlive.com covers profile.xboxlive.com but not a
  // host under auth.xboxlive.com, which is why that level has a wildcard of its own.
  static const std::vector<std::string> hosts = {
      "login.live.com",        "www.microsoft.com",        "user.auth.xboxlive.com", "xsts.auth.xboxlive.com",
      "auth.xboxlive.com",     "profile.xboxlive.com",     "*.xboxlive.com",         "*.auth.xboxlive.com",
      "pocket.realms.minecraft.net", "*.realms.minecraft.net", "*.minecraft.net",    "*.blob.core.windows.net",
      "*.fake.test",           "localhost"};
  return hosts;
}

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* x) const { X509_free(x); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// Throws, so a failed setup step surfaces from the FakeService constructor instead of as a
// puzzling TLS error later.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("fake service certificate: ") + what);
}

// The context lets values such as "hash" and "keyid" be computed from the subject's and issuer's
// certificates, so the subject's public key must be set before. X509_add_ext stores a copy, hence
// the free at the end.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Without an issuer this makes a self-signed CA, and issuer_key must then be the certificate's own
// key; with one it makes a server certificate for the hosts.
CertPtr make_cert(EVP_PKEY* key, const std::string& common_name, X509* issuer, EVP_PKEY* issuer_key,
                  long serial, const std::vector<std::string>& hosts) {
  CertPtr cert(X509_new());
  check(cert != nullptr, "new");
  // The field counts from zero, so 2 means X.509 version 3, the version that has extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starting an hour back tolerates a clock that runs slightly behind; the end is seven days
  // ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (!issuer) {
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // "keyid" is copied from the issuer's subject key identifier, which the CA received when it
    // was made.
    add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid");
    add_ext(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
    add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    std::string san = "IP:127.0.0.1";
    for (const std::string& h : hosts) san += ",DNS:" + h;
    add_ext(cert.get(), signer, NID_subject_alt_name, san);
  }
  // Signing comes last because the signature covers everything set above. X509_sign returns the
  // signature's size, or 0 on failure.
  check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "sign");
  return cert;
}

std::string to_pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  // data points into the BIO's own buffer, so the text is copied before the BIO is freed.
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

// One test CA per process, made on first use.
struct TestCa {
  KeyPtr key;
  CertPtr cert;
  std::string pem;
};

const TestCa& test_ca() {
  // A static local is initialised once even when several threads arrive together; if making it
  // throws, the next call tries again.
  static const TestCa ca = [] {
    TestCa c;
    c.key.reset(EVP_EC_gen("P-256"));
    check(c.key != nullptr, "CA key");
    c.cert = make_cert(c.key.get(), "Corvanel Test CA", nullptr, c.key.get(), 1, {});
    c.pem = to_pem(c.cert.get());
    return c;
  }();
  return ca;
}

// A marker passed from handle to the post-routing handler, which erases it before the reply is
// sent.
constexpr const char* kNoContentType = "X-Fake-No-Content-Type";

std::string lower(std::string s) {
  // The unsigned char parameter matters: tolower is undefined for negative char values.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Only the host ignores case: GET, "Pictures.Fake.Test" and "/A" give "GET pictures.fake.test/A".
std::string route_key(const std::string& method, const std::string& host, const std::string& path) {
  return method + " " + lower(host) + path;
}

}  // namespace

std::string FakeRequest::header(const std::string& name) const {
  // Names were lowercased when the request was recorded, so any spelling finds them. A missing
  // header and an empty one both give an empty text.
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

FakeReply FakeReply::json(int status, std::string body) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

FakeReply FakeReply::typed(int status, std::string body, std::string content_type) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

// Members are destroyed from the last to the first, so the server goes before the key and
// certificate it was built from, and the directory with the CA file goes last.
struct FakeService::State {
  TempDir dir;
  std::filesystem::path ca_path;
  KeyPtr key;
  CertPtr cert;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  mutable std::mutex mutex;
  std::map<std::string, FakeHandler> routes;
  std::vector<FakeRequest> log;

  void handle(const httplib::Request& req, httplib::Response& res) {
    FakeRequest r;
    r.method = req.method;
    r.path = req.path;
    // "/a?b=1" is recorded as path "/a" and query "b=1"; routes match on the path alone.
    const size_t q = req.target.find('?');
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) {
      // httplib adds these itself; they were not sent.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      r.headers.emplace(lower(k), v);
    }
    std::string host = req.get_header_value("Host");
    // A client may send the port along with the host, and routes are registered without one.
    if (const size_t colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
    r.host = lower(host);
    r.body = req.body;
    FakeHandler handler;
    {
      // Logging happens before the lookup, so requests without a route are recorded too. The
      // handler is copied out and called after the lock is released: it may call route() or
      // requests() without a deadlock, and a delayed reply does not hold up others.
      std::lock_guard lock(mutex);
      log.push_back(r);
      auto it = routes.find(route_key(r.method, r.host, r.path));
      if (it != routes.end()) handler = it->second;
    }
    FakeReply reply;
    if (handler) {
      reply = handler(r);
    } else {
      reply.status = 404;
      reply.body = "no route";
      reply.content_type = "text/plain";
    }
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    const std::string type = reply.content_type;
    // The content providers below run after this function has returned, so they share ownership of
    // the body.
    auto body = std::make_shared<std::string>(std::move(reply.body));
    if (reply.drop_after && reply.no_content_length) {
      // The cut is capped at the body's size: dropping after 10 bytes of a 4-byte body sends all 4
      // and then breaks off.
      const size_t keep = std::min(*reply.drop_after, body->size());
      res.set_chunked_content_provider(type, [body, keep](size_t offset, httplib::DataSink& sink) {
        if (offset < keep) sink.write(body->data() + offset, keep - offset);
        return false;  // closes the connection before the last chunk
      });
    } else if (reply.drop_after) {
      // The full size is still announced: for 100 bytes dropped after 40, the client is told 100
      // and receives 40.
      const size_t keep = std::min(*reply.drop_after, body->size());
      res.set_content_provider(
          body->size(), type,
          [body, keep](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset < keep) sink.write(body->data() + offset, keep - offset);
            return false;  // closes the connection mid-body
          });
    } else if (reply.no_content_length) {
      res.set_chunked_content_provider(type, [body](size_t offset, httplib::DataSink& sink) {
        if (offset < body->size()) {
          // Sent in pieces, each call continuing at offset: 150 KiB goes out as 64, 64 and 22 KiB,
          // and the call after that ends the body properly.
          const size_t n = std::min<size_t>(64 * 1024, body->size() - offset);
          sink.write(body->data() + offset, n);
        } else {
          sink.done();
        }
        return true;
      });
    } else {
      res.set_content(std::move(*body), type.c_str());
    }
    // httplib types every body; the post-routing handler takes the type away again.
    if (type.empty()) res.set_header(kNoContentType, "1");
  }
};

FakeService::FakeService(std::vector<std::string> extra_hosts) : state_(std::make_unique<State>()) {
  const TestCa& ca = test_ca();
  state_->ca_path = state_->dir / "test-ca.pem";
  write_file(state_->ca_path, ca.pem);
  std::vector<std::string> hosts = production_hosts();
  hosts.insert(hosts.end(), extra_hosts.begin(), extra_hosts.end());
  state_->key.reset(EVP_EC_gen("P-256"));
  check(state_->key != nullptr, "server key");
  static std::atomic<long> serial{100};
  // Certificates from one issuer need distinct serial numbers; the CA has 1 and services count up
  // from 100, atomically because several may be made at once.
  state_->cert = make_cert(state_->key.get(), "Corvanel fake service", ca.cert.get(), ca.key.get(), serial++, hosts);
  state_->server = std::make_unique<httplib::SSLServer>(state_->cert.get(), state_->key.get());
  check(state_->server->is_valid(), "server setup");
  State* s = state_.get();
  // The plain pointer is enough because the destructor ends the server thread before State is
  // destroyed.
  auto handler = [s](const httplib::Request& req, httplib::Response& res) { s->handle(req, res); };
  s->server->Get(".*", handler);
  s->server->Post(".*", handler);
  s->server->Put(".*", handler);
  s->server->Patch(".*", handler);
  s->server->Delete(".*", handler);
  s->server->Options(".*", handler);
  s->server->set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.has_header(kNoContentType)) {
      res.headers.erase(kNoContentType);
      res.headers.erase("Content-Type");
    }
  });
  // Binding happens here rather than in the thread, so the port is known, and a failure reported,
  // before anything listens.
  port_ = s->server->bind_to_any_port("127.0.0.1");
  check(port_ > 0, "bind");
  s->thread = std::thread([s] { s->server->listen_after_bind(); });
  // stop() only ends a server that has begun listening.
  while (!s->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeService::~FakeService() {
  // The thread uses State, so it must be stopped and joined before the members go.
  state_->server->stop();
  if (state_->thread.joinable()) state_->thread.join();
}

void FakeService::route(const std::string& method, const std::string& host, const std::string& path,
                        FakeHandler handler) {
  std::lock_guard lock(state_->mutex);
  // Routing the same method, host and path again replaces the handler, also while the server runs;
  // the next request sees the new one.
  state_->routes[route_key(method, host, path)] = std::move(handler);
}

void FakeService::reply(const std::string& method, const std::string& host, const std::string& path,
                        FakeReply reply) {
  route(method, host, path, [reply](const FakeRequest&) { return reply; });
}

void FakeService::reply_sequence(const std::string& method, const std::string& host, const std::string& path,
                                 std::vector<FakeReply> replies) {
  // The list and the counter sit behind shared pointers because handle copies the handler for each
  // request; a counter inside the lambda would start at 0 every time.
  auto shared = std::make_shared<std::vector<FakeReply>>(std::move(replies));
  auto next = std::make_shared<std::atomic<size_t>>(0);
  route(method, host, path, [shared, next](const FakeRequest&) {
    const size_t i = next->fetch_add(1);
    // The last reply repeats once the list is used up: with two, requests get the first, the
    // second, the second and so on. The list must hold at least one, as size() - 1 would wrap
    // around.
    return (*shared)[std::min(i, shared->size() - 1)];
  });
}

// Returns a copy, so requests that arrive later do not appear in it.
std::vector<FakeRequest> FakeService::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

std::vector<FakeRequest> FakeService::requests_to(const std::string& host, const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  std::vector<FakeRequest> out;
  for (const FakeRequest& r : state_->log) {
    // The host is compared without regard to case, the path exactly and without its query.
    if (r.host == lower(host) && r.path == path) out.push_back(r);
  }
  return out;
}

void FakeService::clear_log() {
  std::lock_guard lock(state_->mutex);
  state_->log.clear();
}

const std::filesystem::path& FakeService::ca_file() const { return state_->ca_path; }

// In curl's connect-to form the two empty fields in front match any host and port. Only the
// connection is redirected; the URL keeps its host name for the Host header and the certificate
// check.
std::string FakeService::connect_to_entry() const { return "::127.0.0.1:" + std::to_string(port_); }

TransportSettings FakeService::transport() const {
  TransportSettings t;
  // As long as the product's own: a TLS handshake under a sanitizer on a busy machine can take seconds.
  t.connect_timeout = std::chrono::seconds(30);
  t.low_speed_time = std::chrono::seconds(5);
  t.extra_ca_file = state_->ca_path;
  t.connect_to = {connect_to_entry()};
  return t;
}

// Port 0 lets the system choose a free port, which getsockname then reads back. The socket never
// listens and is closed, so connections to the port are refused until some other process takes it.
int closed_local_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace corvanel::testing
