// Fuzzes the Deflate64 inflater: any input must decode or fail cleanly, and feeding it in small
// pieces into small output buffers must give exactly what one call over the whole input gives.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "zip/codec/inflate64.h"

namespace {

// Output beyond this is not looked at, so highly compressible inputs stay quick.
constexpr std::size_t kMaxOutput = 256 << 10;

struct Outcome {
  bool ok = false;
  std::string error;
  std::vector<std::uint8_t> out;
};

Outcome run(std::span<const std::uint8_t> data, std::size_t in_chunk, std::size_t out_chunk,
            std::size_t max_output) {
  // One inflater for every run: the fuzzer runs fast without large allocations each time.
  static corvanel::codec::Inflate64 inflater;
  inflater.reset();
  Outcome o;
  std::vector<std::uint8_t> buf(out_chunk);
  std::size_t fed = 0;
  std::span<const std::uint8_t> pending;
  while (!inflater.finished() && o.out.size() < max_output) {
    if (pending.empty() && fed < data.size()) {
      const std::size_t n = std::min(in_chunk, data.size() - fed);
      pending = data.subspan(fed, n);
      fed += n;
    }
    auto step = inflater.decode(pending, buf, fed == data.size());
    if (!step.ok()) {
      o.error = step.error().text();
      return o;
    }
    pending = pending.subspan(step->consumed);
    o.out.insert(o.out.end(), buf.begin(), buf.begin() + step->produced);
  }
  o.ok = true;
  if (o.out.size() > max_output) o.out.resize(max_output);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the piece sizes of the second run.
  const std::size_t in_chunk = 1 + (data[0] & 0x0F);
  const std::size_t out_chunk = 1 + (data[0] >> 4) * 97;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  // Tiny output buffers mean many calls: they look at less of the output.
  const std::size_t max_output = std::min(kMaxOutput, out_chunk * 256);
  const Outcome whole = run(stream, stream.size() + 1, 16 * 1024, kMaxOutput);
  const Outcome pieces = run(stream, in_chunk, out_chunk, max_output);
  const std::size_t common = std::min(whole.out.size(), pieces.out.size());
  if (!std::equal(whole.out.begin(), whole.out.begin() + common, pieces.out.begin())) std::abort();
  const bool capped = whole.out.size() >= kMaxOutput || pieces.out.size() >= max_output;
  // Output decoded just before an error may or may not have been handed over, so sizes are
  // compared only when both runs succeed.
  if (!capped && (whole.ok != pieces.ok || whole.error != pieces.error ||
                  (whole.ok && whole.out.size() != pieces.out.size()))) {
    std::abort();
  }
  return 0;
}
