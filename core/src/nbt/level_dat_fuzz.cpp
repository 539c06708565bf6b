// libFuzzer target: any bytes given to the level.dat reader give a summary or an error, never a
// crash, a hang or an allocation beyond what the input can hold.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nbt/level_dat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto summary = corvanel::read_level_summary(bytes);
  if (!summary.ok()) {
    (void)summary.error().text();
    return 0;
  }
  // A summary exists exactly when the whole file decodes.
  if (!corvanel::read_level_dat(bytes).ok()) __builtin_trap();
  return 0;
}
