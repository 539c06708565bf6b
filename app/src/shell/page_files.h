// The page files carried inside the program: a read-only table from key ("/index.html",
// "/backgrounds/snow.jpg") to the file's Brotli-compressed bytes, fixed when the program is built,
// and the answer to the web view's request for one of them. Nothing is cached: every request
// decompresses afresh. Safe to read from any thread; nothing here includes GTK.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::shell {

struct StoredPageFile {
  std::string key;                      // "/" + the path under ui/, parts joined by "/"
  std::span<const uint8_t> compressed;  // Brotli (RFC 7932); the bytes outlive the table
};

class PageFiles {
 public:
  PageFiles() = default;
  explicit PageFiles(std::vector<StoredPageFile> files);

  // The decompressed bytes of `key`, or nothing when the key is not carried or its bytes do not
  // decompress (such a file counts as not carried).
  std::optional<std::string> get(std::string_view key) const;
  // Every key with its stored bytes, sorted by key.
  const std::vector<StoredPageFile>& entries() const { return files_; }

 private:
  std::vector<StoredPageFile> files_;
};

// What a request for a page file is answered with.
struct PageResponse {
  std::string key;           // the file finally taken
  std::string content_type;  // the MIME type of the taken key, by its extension
  std::string body;
};

// Answers a request for `path` (the request's path after the origin, without its query): trailing
// "/" dropped, percent escapes decoded, the empty path taken as "index.html", then the key itself,
// the key with ".html", with "/index.html", and "/index.html", the first carried one winning. Parts
// such as ".." are looked up as they stand, never resolved, so they find nothing. HTML is sent as
// UTF-8 text with invalid bytes replaced. Nothing only when even "/index.html" is missing.
std::optional<PageResponse> answer_page_request(const PageFiles& files, std::string_view path);

// The content type the web view is told for a key, by its extension.
std::string page_content_type(std::string_view key);

}  // namespace corvanel::shell
