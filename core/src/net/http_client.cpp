/*
 * Runs each HTTPS request on its own libcurl easy handle and turns the outcome into a Result.
 * http_send and http_download both go through perform, which sets the options and blocks in
 * curl_easy_perform while the callbacks fill a Transfer on its stack. The callbacks only record
 * what went wrong; perform reads those flags afterwards and picks the error to return. The shared
 * state is the default TransportSettings, guarded by a mutex and copied out, so replacing it does
 * not touch a transfer already running. The text helpers at the end stand alone.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "net/test_overrides.h"
#include "util/file_steps.h"
#include "util/text.h"

namespace corvanel {

namespace {

std::mutex& transport_mutex() {
  static std::mutex m;
  return m;
}

// Hands out a bare reference, so a caller holds transport_mutex for as long as it reads or
// replaces the settings.
TransportSettings& transport_slot() {
  static TransportSettings settings;
  return settings;
}

// Must run before the first curl_easy_init, which would otherwise do the global setup itself, and
// not every libcurl build guards that against two threads.
void global_curl_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The most an error-status body streamed by http_download keeps in memory.
constexpr size_t kDownloadErrorBodyCap = 64 * 1024;
// The largest piece of a body http_download writes at once.
constexpr long kDownloadPieceBytes = 64 * 1024;

// Folds ASCII letters by hand, so the result does not depend on the process locale.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Owns the handle and its two lists. curl keeps only pointers to the lists, so they have to stay
// alive until the transfer is over.
struct CurlHandle {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  curl_slist* connect_to = nullptr;
  ~CurlHandle() {
    curl_slist_free_all(headers);
    curl_slist_free_all(connect_to);
    if (curl) curl_easy_cleanup(curl);
  }
};

// Drops the result of fclose, which is fine for files being read; http_download closes its output
// itself to see that result.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// What the callbacks of one transfer share.
struct Transfer {
  HttpResponse response;
  long last_status = 0;  // of the reply whose headers arrive now
  std::optional<uint64_t> body_cap;
  // Tells a stop requested by on_body apart from a real write failure, since curl reports the same
  // code for both.
  bool cap_reached = false;
  std::FILE* sink = nullptr;     // the download's file, or null for memory
  bool sink_failed = false;
  // Saved inside the callback because curl's own teardown may change errno before perform looks at
  // it.
  int sink_errno = 0;
  std::FILE* source = nullptr;   // the upload's file
  bool source_failed = false;
  int source_errno = 0;
  // Points into the caller's HttpRequest, which outlives the transfer; the function pointed to may
  // be empty, so both levels are checked before a call.
  const std::function<void(uint64_t, uint64_t)>* on_progress = nullptr;
  bool progress_from_upload = false;
  const std::function<void(uint64_t, const HttpHeaders&)>* on_written = nullptr;
  uint64_t written = 0;
};

// curl calls this once per header line, with no terminating NUL. Returning anything but the full
// byte count would abort the transfer, so lines that are skipped still return n.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // A new reply begins (after a redirect or an interim reply): its headers replace the last ones.
    t->response.headers.clear();
    const size_t space = line.find(' ');
    // For "HTTP/1.1 404 Not Found" the space is at index 8, and the three characters from index 9
    // give 404.
    t->last_status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    return n;
  }
  const size_t colon = line.find(':');
  // The blank line that ends the headers lands here too.
  if (colon == std::string_view::npos) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  t->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Relies on on_header having parsed the status before any body arrives. An error body falls
  // through to memory, so it never ends up in the download's file.
  if (t->sink && t->last_status < 400) {
    if (std::fwrite(data, 1, n, t->sink) != n) {
      t->sink_failed = true;
      t->sink_errno = errno;
      return 0;
    }
    t->written += n;
    if (t->on_written && *t->on_written) (*t->on_written)(t->written, t->response.headers);
    return n;
  }
  std::optional<uint64_t> cap = t->body_cap;
  if (t->sink) cap = kDownloadErrorBodyCap;
  std::string& body = t->response.body;
  // Strictly greater, so a body of exactly the cap is complete. With a cap of 10, 8 bytes held and
  // 5 arriving, 2 are appended and the transfer stops. The size never passes the cap, so the
  // subtraction cannot wrap.
  if (cap && body.size() + n > *cap) {
    body.append(data, static_cast<size_t>(*cap - body.size()));
    t->cap_reached = true;
    // Returning less than was handed over stops the transfer; the rest is never read.
    return 0;
  }
  body.append(data, n);
  return n;
}

size_t on_upload_read(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t got = std::fread(buffer, 1, size * count, t->source);
  // fread returns 0 both at the end of the file and on failure. curl takes 0 as the end of the
  // body, so a read error has to abort explicitly.
  if (got == 0 && std::ferror(t->source)) {
    t->source_failed = true;
    t->source_errno = errno;
    return CURL_READFUNC_ABORT;
  }
  return got;
}

int on_progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if (t->on_progress && *t->on_progress) {
    if (t->progress_from_upload) {
      (*t->on_progress)(static_cast<uint64_t>(ulnow), static_cast<uint64_t>(ultotal));
    } else {
      (*t->on_progress)(static_cast<uint64_t>(dlnow), static_cast<uint64_t>(dltotal));
    }
  }
  // Any other value would make curl abort the transfer.
  return 0;
}

bool has_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return true;
  }
  return false;
}

// The client's description of a request that got no reply.
std::string transport_description(CURLcode code, const char* errbuf) {
  // curl leaves the buffer empty when it has no detail to add; the generic text for the code then
  // stands in.
  std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return utf8_lossy(text);
}

// `sink` and `sink_path` are both set or both null; the path is used only to word a write error.
Result<HttpResponse> perform(const HttpRequest& request, std::optional<uint64_t> body_cap,
                             std::FILE* sink, const std::filesystem::path* sink_path,
                             const TransportSettings& transport) {
  global_curl_init();
  CurlHandle h;
  if (!h.curl) return Error("the HTTPS client could not be started");
  CURL* c = h.curl;
  char errbuf[CURL_ERROR_SIZE] = {0};

  Transfer t;
  t.body_cap = body_cap;
  t.sink = sink;
  t.on_progress = &request.on_progress;
  t.on_written = &request.on_written;

  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 is the setting that requires the certificate to match the host name.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps curl from using signals for timeouts, which does not work with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Corvanel/0.1");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(transport.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, transport.low_speed_bytes);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(transport.low_speed_time.count()));
  if (transport.extra_ca_file) {
    // Replaces the bundle file; the system's certificate folder stays trusted.
    curl_easy_setopt(c, CURLOPT_CAINFO, transport.extra_ca_file->c_str());
  }
  // curl's default receive buffer is 16 KiB; only file downloads ask for the larger one.
  if (sink) curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kDownloadPieceBytes);
  // curl_slist_append copies the string and returns the list's head, which has to be stored again
  // each time.
  for (const std::string& entry : transport.connect_to) h.connect_to = curl_slist_append(h.connect_to, entry.c_str());
  if (h.connect_to) curl_easy_setopt(c, CURLOPT_CONNECT_TO, h.connect_to);

  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // Progress is off by default, and on_progress would never be called without this.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  // Declared outside the branch so the file stays open through curl_easy_perform; Transfer holds
  // only a raw pointer to it.
  FilePtr upload;
  const bool is_get = request.method == "GET";
  if (request.body_file) {
    upload.reset(std::fopen(request.body_file->c_str(), "rb"));
    if (!upload) return file_step_errno(opening_step(*request.body_file));
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(*request.body_file, ec);
    if (ec) return file_step_error(reading_step(*request.body_file), ec);
    t.source = upload.get();
    t.progress_from_upload = true;
    curl_easy_setopt(c, CURLOPT_READFUNCTION, on_upload_read);
    curl_easy_setopt(c, CURLOPT_READDATA, &t);
    if (request.method == "PUT") {
      curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    } else {
      // A POST without POSTFIELDS makes curl pull the body from on_upload_read. Other verbs reuse
      // this path and replace just the method name.
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
      if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  } else if (is_get) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    // Without this curl would wait for the body that the reply's Content-Length announces but a
    // HEAD reply never carries.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    // curl does not copy these bytes, so request.body must stay unchanged until the transfer ends.
    // The explicit size lets the body contain NUL bytes and sends an empty one with length 0.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  for (const auto& [name, value] : request.headers) {
    // To curl, "Name:" means remove that header, while "Name;" sends it with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    h.headers = curl_slist_append(h.headers, line.c_str());
  }
  // No "Expect: 100-continue" pause before large bodies, and no Content-Type the caller did not ask
  // for (curl would call every body a form).
  h.headers = curl_slist_append(h.headers, "Expect:");
  if (!is_get && !has_header(request.headers, "Content-Type")) {
    h.headers = curl_slist_append(h.headers, "Content-Type:");
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);

  const CURLcode code = curl_easy_perform(c);
  // Local file failures come first because curl knows them only as a generic write error or abort,
  // without path or errno.
  if (t.sink_failed) return file_step_errno(writing_step(*sink_path), t.sink_errno);
  if (t.source_failed) {
    return file_step_errno(reading_step(*request.body_file), t.source_errno);
  }
  // A stop at the cap surfaces as CURLE_WRITE_ERROR and is the one failure code accepted as a
  // finished reply.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && t.cap_reached)) {
    return Error(transport_description(code, errbuf));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status == 0) status = t.last_status;
  t.response.status = status;
  // An error body cut at kDownloadErrorBodyCap during a download is not marked truncated.
  t.response.truncated = t.cap_reached && !sink;
  return std::move(t.response);
}

}  // namespace

TransportSettings default_transport() {
  std::lock_guard lock(transport_mutex());
  return transport_slot();
}

void set_default_transport(TransportSettings settings) {
  std::lock_guard lock(transport_mutex());
  transport_slot() = std::move(settings);
}

// previous_ is initialized before the body runs, so the old settings are saved before they are
// replaced. Nested scopes must end in reverse order to restore the right ones.
ScopedTransport::ScopedTransport(TransportSettings settings) : previous_(default_transport()) {
  set_default_transport(std::move(settings));
}

ScopedTransport::~ScopedTransport() { set_default_transport(std::move(previous_)); }

Result<TransportSettings> redirected_transport(const std::optional<std::filesystem::path>& ca_file,
                                              const std::optional<std::string>& host_port) {
  TransportSettings settings;
  if (ca_file) {
    std::error_code ec;
    // The error_code overload turns a missing path into false instead of an exception. Only the
    // file type is checked; the contents are first read when curl uses them.
    if (!std::filesystem::is_regular_file(*ca_file, ec)) {
      return Error("--service-ca: " + display_path(*ca_file) + " is not a readable file");
    }
    settings.extra_ca_file = *ca_file;
  }
  if (host_port) {
    const std::string& at = *host_port;
    // The last colon splits the text, so "[::1]:65535" gives host "[::1]" and port 65535.
    const size_t colon = at.rfind(':');
    const std::string host = colon == std::string::npos ? std::string() : at.substr(0, colon);
    const std::string port_text = colon == std::string::npos ? std::string() : at.substr(colon + 1);
    int port = 0;
    const char* end = port_text.data() + port_text.size();
    // The whole text must be digits: "44x" stops early and fails. A number too large for int
    // leaves port at 0, which the range check then rejects.
    const bool port_ok = !port_text.empty() && std::from_chars(port_text.data(), end, port).ptr == end &&
                         port > 0 && port < 65536;
    // A comma or space would end curl's entry early; a bare IPv6 address needs its brackets.
    const bool host_ok = !host.empty() && host.find_first_of(" ,") == std::string::npos &&
                         (host.find(':') == std::string::npos || (host.front() == '[' && host.back() == ']'));
    if (!port_ok || !host_ok) return Error("--service-at wants HOST:PORT, got \"" + at + "\"");
    settings.connect_to = {"::" + host + ":" + std::to_string(port)};
  }
  return settings;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

Result<HttpResponse> http_send(const HttpRequest& request, std::optional<uint64_t> body_cap,
                               const TransportSettings& transport) {
  return perform(request, body_cap, nullptr, nullptr, transport);
}

Result<HttpResponse> http_download(const HttpRequest& request, const std::filesystem::path& destination,
                                   const TransportSettings& transport) {
  // Opened before any network traffic, so a destination that cannot be created fails without
  // sending the request.
  FilePtr file(std::fopen(destination.c_str(), "wb"));
  if (!file) return file_step_errno(creating_step(destination));
  Result<HttpResponse> result = perform(request, std::nullopt, file.get(), &destination, transport);
  // Closing flushes buffered data, so a full disk may show up only here. release() keeps FilePtr
  // from closing the file a second time.
  const bool close_failed = std::fclose(file.release()) != 0;
  const int close_errno = errno;
  // An error from the transfer itself takes precedence over a failed close.
  if (close_failed && result.ok()) return file_step_errno(writing_step(destination), close_errno);
  return result;
}

std::string body_excerpt(std::string_view body, size_t max_chars) {
  const std::string text = utf8_lossy(body);
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx) and cuts only in front of
    // such a byte, so no character is split. For "éa" (C3 A9 61) and a limit of 1, the cut falls
    // at index 2.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == max_chars) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& fields) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto encode = [](std::string& out, std::string_view s) {
    // Unsigned, because a negative char would give a negative index into kHex. Byte 0xC3 becomes
    // "%C3".
    for (unsigned char ch : s) {
      if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '*' ||
          ch == '-' || ch == '.' || ch == '_') {
        out.push_back(static_cast<char>(ch));
      } else if (ch == ' ') {
        out.push_back('+');
      } else {
        out.push_back('%');
        out.push_back(kHex[ch >> 4]);
        out.push_back(kHex[ch & 15]);
      }
    }
  };
  std::string out;
  for (const auto& [name, value] : fields) {
    // Even a field with an empty name and value writes "=", so `out` is empty only before the
    // first field.
    if (!out.empty()) out.push_back('&');
    encode(out, name);
    out.push_back('=');
    encode(out, value);
  }
  return out;
}

}  // namespace corvanel
