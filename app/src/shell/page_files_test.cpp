// The answer to the web view's requests for page files, over a small table of our own.
#include "shell/page_files.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanel::shell {
namespace {

std::vector<uint8_t> compressed(const std::string& text) {
  std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Goes in as the buffer's capacity and comes back as the number of bytes written, to which the
  // buffer is then cut.
  size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// Builds a table of six compressed files and one broken one. The table only views the bytes, so
// stored and broken own them for the whole test and must not change once the table is built.
class PageFileRequests : public ::testing::Test {
 protected:
  PageFileRequests() {
    // The lone 0xff byte is invalid UTF-8, there to show the replacement in HTML bodies.
    add("/index.html", "<p>home \xff</p>");
    add("/app.js", "run()");
    add("/style.css", "body{}");
    add("/backgrounds/warm_ocean.jpg", "JPEG-ocean");
    add("/backgrounds/snow.jpg", "JPEG-snow");
    add("/guide/index.html", "<p>guide</p>");
    std::vector<StoredPageFile> files;
    // Runs after the last add, because the spans point into the vectors held by stored.
    for (const auto& [key, bytes] : stored) files.push_back({key, bytes});
    broken = {0x1b, 0x03, 0x00, 0xff, 0xff, 0xff};  // a stream that ends mid-way
    files.push_back({"/broken.js", broken});
    table = PageFiles(std::move(files));
  }
  void add(const std::string& key, const std::string& text) { stored.emplace_back(key, compressed(text)); }

  std::vector<std::pair<std::string, std::vector<uint8_t>>> stored;
  std::vector<uint8_t> broken;
  PageFiles table;
};

// Checks key, type and body together, so a fallback to the home page cannot pass for a direct hit.
TEST_F(PageFileRequests, AnswersEachPathWithTheFileTheLookupFinds) {
  const std::string home = "<p>home \xef\xbf\xbd</p>";  // HTML goes out as UTF-8, invalid bytes replaced
  struct Case {
    const char* path;
    const char* key;
    const char* type;
    std::string body;
  };
  // The rows from "/favicon.ico" on end at "/index.html" for different reasons: an unknown name,
  // ".." plain and escaped, an invalid escape, and a file that does not decompress.
  // "/backgrounds/" does too, since that folder has no index of its own.
  const Case cases[] = {
      {"/", "/index.html", "text/html", home},
      {"", "/index.html", "text/html", home},
      {"/index", "/index.html", "text/html", home},
      {"/app.js", "/app.js", "text/javascript", "run()"},
      {"/style.css/", "/style.css", "text/css", "body{}"},
      {"/backgrounds/", "/index.html", "text/html", home},
      {"/backgrounds/warm%5Focean.jpg", "/backgrounds/warm_ocean.jpg", "image/jpeg", "JPEG-ocean"},
      {"/backgrounds/warm%5focean.jpg", "/backgrounds/warm_ocean.jpg", "image/jpeg", "JPEG-ocean"},
      {"/backgrounds//snow.jpg", "/backgrounds/snow.jpg", "image/jpeg", "JPEG-snow"},
      {"/guide", "/guide/index.html", "text/html", "<p>guide</p>"},
      {"/favicon.ico", "/index.html", "text/html", home},
      {"/backgrounds/../app.js", "/index.html", "text/html", home},
      {"/backgrounds/%2E%2E/app.js", "/index.html", "text/html", home},
      {"/%zz", "/index.html", "text/html", home},
      {"/broken.js", "/index.html", "text/html", home},
  };
  for (const Case& c : cases) {
    std::optional<PageResponse> answer = answer_page_request(table, c.path);
    // Stops the test here on a missing answer, before the lines below dereference it.
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->key, c.key) << c.path;
    EXPECT_EQ(answer->content_type, c.type) << c.path;
    EXPECT_EQ(answer->body, c.body) << c.path;
  }
}

TEST_F(PageFileRequests, ReadsStoredBytesAfreshAndTreatsUndecodableOnesAsNotCarried) {
  EXPECT_EQ(table.get("/app.js"), "run()");
  // The repeat shows that a read does not use up or alter the stored bytes.
  EXPECT_EQ(table.get("/app.js"), "run()");
  EXPECT_EQ(table.get("/broken.js"), std::nullopt);
  // get takes the key literally; adding the leading "/" is the work of answer_page_request.
  EXPECT_EQ(table.get("app.js"), std::nullopt) << "keys start with /";
  // Six files from add plus the broken one, which stays listed although get finds nothing for it.
  ASSERT_EQ(table.entries().size(), 7u);
  EXPECT_EQ(table.entries().front().key, "/app.js") << "sorted by key";
}

// With no "/index.html" in the table the last candidate fails too, so only a direct hit is
// answered.
TEST(PageFileRequestsWithoutIndex, FailOnlyWhenNothingIsLeftToAnswerWith) {
  std::vector<uint8_t> js = compressed("x");
  PageFiles table({{"/app.js", js}});
  EXPECT_TRUE(answer_page_request(table, "/app.js"));
  EXPECT_FALSE(answer_page_request(table, "/"));
  EXPECT_FALSE(answer_page_request(table, "/missing"));
}

}  // namespace
}  // namespace corvanel::shell
