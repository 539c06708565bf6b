// libFuzzer target for the record reader: any text parses to the same value nlohmann's own parser
// gives (the last of repeated keys winning) or fails with a text, never crashes, hangs or takes
// memory beyond a small multiple of its size; the typed readers then give values or errors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/json_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = corvanel::parse_json_document(text);
  if (!doc.ok()) {
    (void)doc.error().text();
    return 0;
  }
  const nlohmann::json reference = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (reference.is_discarded() || reference != doc->root) std::abort();

  // The records' own shapes: flat fields, a nested record, a list of texts.
  auto root = corvanel::JsonRecordReader::open_root(*doc, {"vault_root", "inner", "names", "count"});
  if (!root.ok()) return 0;
  (void)root->optional_text("vault_root");
  (void)root->text_list("names");
  (void)root->optional_i64("count");
  (void)root->u64("count", 0);
  (void)root->boolean("count", false);
  auto inner = root->optional_record("inner", {"token", "expires_at"});
  if (inner.ok() && inner->has_value()) {
    (void)(*inner)->text("token");
    (void)(*inner)->i64("expires_at", 0);
  }
  return 0;
}
