/*
 * Finds and unpacks the page file for a requested path. The path is cleaned into a key, a few
 * candidate keys are tried in turn against a sorted table, and the first one that decompresses
 * becomes the body. The content type follows the key that was found, not the path that was asked
 * for.
 */
#include "shell/page_files.h"

#include <brotli/decode.h>

#include <algorithm>

#include "util/text.h"

namespace corvanel::shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%5F" -> "_"; a "%" that does not start two hex digits stays as it is.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // "%5F" gives 5 * 16 + 15 = 95, which is "_". Decoded output is not scanned again, so
        // "%255F" ends as "%5F".
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// All input is offered at once, so a decoder asking for more input means a truncated stream; the
// loop then ends and the partial output is discarded.
std::optional<std::string> brotli_decompressed(std::span<const uint8_t> compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  size_t available_in = compressed.size();
  const uint8_t* next_in = compressed.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t buffer[64 * 1024];
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    // available_out is what the decoder left unused, so the difference is what it wrote in this
    // round.
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Trailing bytes after the end of the stream make it as undecodable as a broken one.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

PageFiles::PageFiles(std::vector<StoredPageFile> files) : files_(std::move(files)) {
  // get searches by halves and depends on this order.
  std::sort(files_.begin(), files_.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
}

std::optional<std::string> PageFiles::get(std::string_view key) const {
  auto it = std::lower_bound(files_.begin(), files_.end(), key,
                             [](const StoredPageFile& f, std::string_view k) { return f.key < k; });
  // lower_bound gives the first key not less than the wanted one, which may be a different key.
  if (it == files_.end() || it->key != key) return std::nullopt;
  return brotli_decompressed(it->compressed);
}

std::string page_content_type(std::string_view key) {
  struct Kind {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html"}, {".js", "text/javascript"},
      {".css", "text/css"},   {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},               {".png", "image/png"},
      {".svg", "image/svg+xml"},             {".json", "application/json"},
  };
  // The comparison is case-sensitive: "/a.JPG" falls through to the general binary type.
  for (const Kind& k : kinds) {
    if (ends_with(key, k.extension)) return std::string(k.type);
  }
  return "application/octet-stream";
}

std::optional<PageResponse> answer_page_request(const PageFiles& files, std::string_view path) {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // Decoding comes before the split into parts, so an escaped "%2F" separates parts like a plain
  // "/".
  std::string decoded = utf8_lossy(percent_decoded(path));
  if (decoded.empty()) {
    decoded = "index.html";
  } else if (decoded.front() == '/') {
    decoded.erase(0, 1);
  }
  // The key joins the path's parts with single "/"; empty parts ("a//b") are no parts.
  std::string key;
  // For "a//b", start goes 0, 2, 3, 5: "/a" is added, the empty part at 2 is skipped, "/b" is
  // added, and 5 is past the end.
  for (size_t start = 0; start <= decoded.size();) {
    size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    if (end > start) key += "/" + decoded.substr(start, end - start);
    start = end + 1;
  }
  // "/guide" tries "/guide", "/guide.html", "/guide/index.html" and last "/index.html".
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    std::optional<std::string> body = files.get(candidate);
    if (!body) continue;
    // Only HTML is repaired as text; doing this to an image would damage its bytes.
    if (ends_with(candidate, ".html")) *body = utf8_lossy(*body);
    return PageResponse{candidate, page_content_type(candidate), std::move(*body)};
  }
  return std::nullopt;
}

}  // namespace corvanel::shell
