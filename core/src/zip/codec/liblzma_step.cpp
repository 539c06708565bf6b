/*
 * Runs a liblzma decoder one call at a time over buffers the caller owns and turns its return
 * codes into this library's errors. The end of the stream and failures are remembered, so later
 * steps answer from those flags without calling liblzma again. Setup failures are worded
 * separately because no data has been read by then.
 */
#include "zip/codec/liblzma_step.h"

#include <string>

#include "zip/codec/decoder_support.h"

namespace corvanel::codec {

Error LiblzmaStream::setup_error(lzma_ret rc) const {
  if (rc == LZMA_MEM_ERROR) {
    return Error("could not start the " + std::string(codec_) + " decoder: out of memory");
  }
  return Error("could not start the " + std::string(codec_) + " decoder: liblzma error " +
               std::to_string(static_cast<int>(rc)));
}

Error LiblzmaStream::failure(lzma_ret rc) const {
  switch (rc) {
    // The shift turns bytes into MiB, so a limit of 512 << 20 prints as 512.
    case LZMA_MEMLIMIT_ERROR:
      return corrupt_data(codec_, "it needs more than the " +
                                      std::to_string(kLzmaMemoryLimit >> 20) +
                                      " MiB of memory a decoder may use");
    case LZMA_MEM_ERROR:
      return Error("could not decode " + std::string(codec_) + " data: out of memory");
    case LZMA_FORMAT_ERROR:
      return corrupt_data(codec_, "not a valid stream header");
    case LZMA_OPTIONS_ERROR:
      return corrupt_data(codec_, "unsupported options in the stream header");
    case LZMA_DATA_ERROR:
      return corrupt_data(codec_, "invalid compressed data");
    case LZMA_BUF_ERROR:
      return truncated_data(codec_);
    case LZMA_UNSUPPORTED_CHECK:
      return corrupt_data(codec_, "unsupported integrity check");
    default:
      return corrupt_data(codec_, "liblzma error " + std::to_string(static_cast<int>(rc)));
  }
}

Result<DecodeStep> LiblzmaStream::step(std::span<const std::uint8_t> in,
                                       std::span<std::uint8_t> out, bool in_is_last) {
  if (failed_) return decoder_spent(codec_);
  if (finished_) return DecodeStep{0, 0, true};
  // The pointers are set afresh on each step, so input left unconsumed must be passed in again.
  stream_.next_in = in.data();
  stream_.avail_in = in.size();
  stream_.next_out = out.data();
  stream_.avail_out = out.size();
  const lzma_ret rc = lzma_code(&stream_, LZMA_RUN);
  // liblzma counts the avail fields down: 100 bytes in with 30 left gives 70 consumed.
  DecodeStep step{in.size() - stream_.avail_in, out.size() - stream_.avail_out, false};
  if (rc == LZMA_STREAM_END) {
    finished_ = true;
    step.finished = true;
    return step;
  }
  // The XZ check types a decoder cannot verify are reported once and decoding goes on; the
  // container's CRC-32 still covers the data.
  if (rc != LZMA_OK && rc != LZMA_BUF_ERROR && rc != LZMA_UNSUPPORTED_CHECK) {
    failed_ = true;
    return failure(rc);
  }
  // Free output space after the last input means nothing decoded is still waiting, so the stream
  // was cut short. With a full output the step succeeds, as more bytes may follow on the next
  // call.
  if (in_is_last && stream_.avail_in == 0 && stream_.avail_out > 0) {
    failed_ = true;
    return truncated_data(codec_);
  }
  return step;
}

}  // namespace corvanel::codec
