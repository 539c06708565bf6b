// Any bytes read as a session either fail or give a session that writes and reads back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "signin/session_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto session = corvanel::session_from_slice(bytes);
  if (!session.ok()) return 0;
  const std::string text = corvanel::session_to_json(*session);
  auto again = corvanel::session_from_slice(text);
  if (!again.ok()) std::abort();
  // Texts that are not valid UTF-8 are written with U+FFFD, so only the form is compared then.
  if (corvanel::session_to_json(*again) != text) std::abort();
  return 0;
}
