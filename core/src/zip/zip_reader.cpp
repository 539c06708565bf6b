/*
 * Turns an archive on disk into a list of entries and hands out their decompressed bytes, checked.
 * Opening finds the end record near the end of the file, follows a ZIP64 locator if one stands
 * before it, and parses the central directory into the State. Sizes, CRC-32 and offsets come from
 * that directory; the local header only confirms its signature and tells where the data starts.
 * Reading a whole entry or extracting it decodes small entries at once in per-thread memory and
 * sends larger ones through the streaming reader, which borrows the descriptor and the entry from
 * the State. Both ways end in the same size and CRC-32 check.
 */
#include "zip/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "util/file_io.h"
#include "util/file_steps.h"
#include "zip/codec/entry_decoder.h"
#include "zip/crc32.h"
#include "zip/zip_format.h"

namespace corvanel::zip {
namespace {

// Upper bound for the compressed bytes a streaming reader holds at a time; a smaller entry
// allocates just its own compressed size.
constexpr size_t kReadChunk = 256 * 1024;
// Entries up to this size are decoded in one buffer, which is faster than streaming.
constexpr uint64_t kWholeBufferLimit = 8 * 1024 * 1024;

// Puts "reading zip" around the text, so callers can tell a bad archive from a file that could not
// be opened.
Error directory_error(std::string text) { return Error(std::move(text)).context("reading zip"); }

std::string hex32(uint32_t v) {
  // Eight digits and the terminating NUL; 0x1a2b becomes "00001a2b".
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

// Reads exactly `n` bytes at `offset`; a short read is an error of its own.
Status pread_exact(int fd, void* buf, size_t n, uint64_t offset) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    // One pread may deliver less than asked for, so the loop moves pointer, count and offset on
    // together until nothing is left. With n = 0 nothing is read and the result is success.
    ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    if (got == 0) return Error("the archive ends too early");
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return ok_status();
}

// Continues after partial writes and interrupted calls, at the descriptor's own position. On an
// error the bytes written so far stay in the file.
Status write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t put = ::write(fd, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    p += put;
    n -= static_cast<size_t>(put);
  }
  return ok_status();
}

// Takes the checksum so far and returns it extended by these bytes; a new entry starts with 0.
uint32_t crc_update(uint32_t crc, const uint8_t* p, size_t n) {
  return crc32_update(crc, std::span<const uint8_t>(p, n));
}

std::string entry_label(const ZipEntry& e) { return "zip entry " + e.name; }

Error too_large(const ZipEntry& e) {
  return Error(entry_label(e) + " decompresses to more than its declared size of " +
               std::to_string(e.size) + " bytes");
}

// The size is compared first, so an entry that stops at 90 of 100 bytes is reported as short and
// not as a CRC-32 mismatch, which it would nearly always be as well.
Status check_end(const ZipEntry& e, uint64_t produced, uint32_t crc) {
  if (produced != e.size) {
    return Error(entry_label(e) + " is shorter than its declared size: " + std::to_string(produced) +
                 " of " + std::to_string(e.size) + " bytes");
  }
  if (crc != e.crc32) {
    return Error(entry_label(e) + " is damaged: CRC-32 mismatch (stored " + hex32(e.crc32) +
                 ", computed " + hex32(crc) + ")");
  }
  return ok_status();
}

// Pulls compressed chunks from the file and pushes them through the decoder until the caller's
// buffer has received something. It owns neither the descriptor nor the entry, so the State behind
// the ZipReader must outlive it. Moving the ZipReader is fine, since the State stays at its place
// on the heap.
class StreamingEntryReader final : public EntryReader {
 public:
  StreamingEntryReader(int fd, const ZipEntry& entry, uint64_t data_offset,
                       std::unique_ptr<EntryDecoder> decoder)
      : fd_(fd), entry_(entry), offset_(data_offset), remaining_(entry.compressed_size),
        decoder_(std::move(decoder)) {}

  Result<size_t> read(std::span<uint8_t> out) override {
    // An error is final: the decoder and the counters may have stopped halfway through a step, so
    // later calls fail without touching them.
    if (failed_) return Error(entry_label(entry_) + " cannot be read further");
    // An empty buffer also gives 0, without the end check having run. Callers that take 0 for the
    // end must pass room for at least one byte.
    if (done_ || out.empty()) return size_t{0};
    auto result = read_some(out);
    if (!result.ok()) failed_ = true;
    return result;
  }

 private:
  Result<size_t> read_some(std::span<uint8_t> out) {
    while (true) {
      // The end is examined before more decoding, so the last bytes are returned by one call and
      // judged by the next. A caller that stops before it sees 0 has not had the CRC-32 checked.
      if (decoder_->finished()) {
        CV_TRY_STATUS(check_end(entry_, produced_, crc_));
        done_ = true;
        return size_t{0};
      }
      // Refill only once the decoder has taken everything, because pending_ points into buffer_
      // and a new read overwrites it.
      if (pending_.empty() && remaining_ > 0) {
        // Sized on the first refill, when remaining_ is still the whole compressed size. An entry
        // of 600 KiB is then read in pieces of 256, 256 and 88 KiB.
        if (buffer_.empty()) buffer_.resize(std::min<uint64_t>(kReadChunk, remaining_));
        size_t n = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), remaining_));
        if (auto st = pread_exact(fd_, buffer_.data(), n, offset_); !st.ok()) {
          return std::move(st).error().context(entry_label(entry_));
        }
        offset_ += n;
        remaining_ -= n;
        pending_ = std::span<const uint8_t>(buffer_.data(), n);
      }
      // Tells the decoder that nothing follows the pending bytes; for an entry without compressed
      // data this is true from the first step.
      bool last = remaining_ == 0;
      auto step = decoder_->decode(pending_, out, last);
      if (!step.ok()) return std::move(step).error().context(entry_label(entry_));
      pending_ = pending_.subspan(step->consumed);
      if (step->produced > 0) {
        // Comparing with what is left cannot wrap, since produced_ never exceeds the declared
        // size. With 90 of 100 bytes delivered, a step of 20 is more than 10 and fails before it
        // is counted.
        if (step->produced > entry_.size - produced_) return too_large(entry_);
        crc_ = crc_update(crc_, out.data(), step->produced);
        produced_ += step->produced;
        return step->produced;
      }
      // No input taken, no output made and no new input to offer means the next round would be the
      // same, so this ends the loop. When pending_ is empty but the file has more, the loop goes
      // round to refill instead.
      if (step->consumed == 0 && !decoder_->finished() && (!pending_.empty() || last)) {
        return Error(entry_label(entry_) + ": the compressed data is truncated");
      }
    }
  }

  int fd_;
  const ZipEntry& entry_;
  uint64_t offset_;
  // Compressed bytes not yet read from the file; offset_ advances by what this loses.
  uint64_t remaining_;
  std::unique_ptr<EntryDecoder> decoder_;
  std::vector<uint8_t> buffer_;
  // The part of buffer_ the decoder has not consumed yet.
  std::span<const uint8_t> pending_;
  uint64_t produced_ = 0;
  uint32_t crc_ = 0;
  bool done_ = false;
  bool failed_ = false;
};

// Says which 32-bit fields of a central record held the all-ones marker and must be replaced.
struct Zip64Fields {
  bool size, compressed, offset;
};

// Applies the ZIP64 extended-information field of a central record: each 32-bit field that reads
// 0xFFFFFFFF takes its 64-bit value from the field, in the order size, compressed size, offset.
Status apply_extra(std::string_view extra, ZipEntry& e, Zip64Fields need) {
  const std::optional<std::string_view> field = find_extra_field(extra, kZip64ExtraId);
  if (!field) {
    // A missing field matters only if some value depends on it; ordinary entries have none.
    if (need.size || need.compressed || need.offset) {
      return Error("the ZIP64 extra field of " + e.name + " is missing");
    }
    return ok_status();
  }
  e.zip64 = true;
  const auto* f = reinterpret_cast<const unsigned char*>(field->data());
  size_t left = field->size();
  // Values lie packed without gaps, only the needed ones present. If just the offset is marked, it
  // is the first eight bytes of the field, which is why the three calls below must keep their
  // order.
  auto take = [&](uint64_t& value) -> Status {
    if (left < 8) return Error("the ZIP64 extra field of " + e.name + " is too short");
    value = get64(f);
    f += 8;
    left -= 8;
    return ok_status();
  };
  if (need.size) CV_TRY_STATUS(take(e.size));
  if (need.compressed) CV_TRY_STATUS(take(e.compressed_size));
  if (need.offset) CV_TRY_STATUS(take(e.local_header_offset));
  return ok_status();
}

// Sole owner of a file descriptor; -1 stands for none. A move leaves -1 behind, so the descriptor
// is closed once.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

bool ZipEntry::is_folder() const {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

bool ZipEntry::encrypted() const { return (flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0; }

// Everything an open archive needs. It is filled while opening and only read afterwards, which
// lets threads share it without a lock.
struct ZipReader::State {
  std::filesystem::path path;
  Fd fd;
  uint64_t file_size = 0;
  uint64_t directory_start = 0;  // where entry data must end
  std::vector<ZipEntry> entries;
};

ZipReader::ZipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

const std::vector<ZipEntry>& ZipReader::entries() const { return state_->entries; }
const std::filesystem::path& ZipReader::path() const { return state_->path; }

// A linear scan, so looking up many names costs the number of entries each time.
std::optional<size_t> ZipReader::find(std::string_view name) const {
  for (size_t i = 0; i < state_->entries.size(); ++i) {
    if (state_->entries[i].name == name) return i;
  }
  return std::nullopt;
}

namespace {

Status read_directory(ZipReader::State& s);

}  // namespace

Result<ZipReader> ZipReader::open(const std::filesystem::path& archive) {
  auto state = std::make_unique<State>();
  state->path = archive;
  // Only a regular file, opened without waiting: a FIFO or a device named like an archive fails
  // at once instead of stalling the command.
  auto opened = open_regular_file(archive);
  if (!opened.ok()) return std::move(opened).error().context(opening_step(archive));
  const int fd = *opened;
  // Ownership is taken before anything else can fail, so the returns below close the file.
  state->fd = Fd(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return file_step_errno(opening_step(archive));
  state->file_size = static_cast<uint64_t>(st.st_size);
  CV_TRY_STATUS(read_directory(*state));
  return ZipReader(std::move(state));
}

namespace {

Status read_directory(ZipReader::State& s) {
  const int fd = s.fd.get();
  // Also keeps the subtraction at the start of the search below from wrapping.
  if (s.file_size < kEndOfCentralSize) {
    return directory_error("not a zip archive: the file is too short");
  }
  // The end record lies in the last 22 bytes plus at most a 65535-byte comment.
  uint64_t tail_len = std::min<uint64_t>(s.file_size, kEndOfCentralSize + 65535);
  std::vector<unsigned char> tail(tail_len);
  uint64_t tail_start = s.file_size - tail_len;
  if (auto st = pread_exact(fd, tail.data(), tail_len, tail_start); !st.ok()) {
    return std::move(st).error().context("reading zip");
  }
  std::optional<uint64_t> eocd;
  // Goes backwards to find the last record that fits. The test comes before the decrement, so with
  // a 30-byte tail i starts at 8 and still reaches 0 without an unsigned wrap.
  for (uint64_t i = tail_len - kEndOfCentralSize + 1; i-- > 0;) {
    const unsigned char* p = tail.data() + i;
    if (get32(p) != kEndOfCentralSignature) continue;
    uint16_t comment_len = get16(p + 20);
    // A signature whose comment would run past the end of the file is chance data, and the search
    // goes on.
    if (i + kEndOfCentralSize + comment_len <= tail_len) {
      eocd = i;
      break;
    }
  }
  if (!eocd) return directory_error("not a zip archive: no end of central directory record");
  const unsigned char* e = tail.data() + *eocd;
  uint64_t eocd_pos = tail_start + *eocd;
  uint32_t disk = get16(e + 4), cd_disk = get16(e + 6);
  uint64_t entries_on_disk = get16(e + 8), total = get16(e + 10);
  uint64_t cd_size = get32(e + 12), cd_offset = get32(e + 16);
  // Where the central directory must end: at the end record, or at the ZIP64 end record if there
  // is one.
  uint64_t end_of_data = eocd_pos;

  // A ZIP64 locator right before the end record points at the ZIP64 end record.
  if (eocd_pos >= kZip64LocatorSize) {
    unsigned char loc[kZip64LocatorSize];
    if (auto st = pread_exact(fd, loc, sizeof loc, eocd_pos - kZip64LocatorSize); !st.ok()) {
      return std::move(st).error().context("reading zip");
    }
    if (get32(loc) == kZip64LocatorSignature) {
      uint64_t z64_pos = get64(loc + 8);
      if (get32(loc + 16) > 1 || get32(loc + 4) != 0) {
        return directory_error("split zip archives are not supported");
      }
      // The first comparison keeps the subtraction in the second from wrapping. With the end
      // record at 1000 the locator starts at 980, and the 56-byte ZIP64 record may start at 924 at
      // the latest.
      if (z64_pos > eocd_pos - kZip64LocatorSize ||
          eocd_pos - kZip64LocatorSize - z64_pos < kZip64EndSize) {
        return directory_error("the ZIP64 end of central directory record is out of place");
      }
      unsigned char z[kZip64EndSize];
      if (auto st = pread_exact(fd, z, sizeof z, z64_pos); !st.ok()) {
        return std::move(st).error().context("reading zip");
      }
      if (get32(z) != kZip64EndSignature) {
        return directory_error("the ZIP64 end of central directory record is missing");
      }
      // The ZIP64 values replace all those of the plain end record, whether or not those held the
      // all-ones marker.
      disk = get32(z + 16);
      cd_disk = get32(z + 20);
      entries_on_disk = get64(z + 24);
      total = get64(z + 32);
      cd_size = get64(z + 40);
      cd_offset = get64(z + 48);
      end_of_data = z64_pos;
    }
  }
  if (disk != 0 || cd_disk != 0 || entries_on_disk != total) {
    return directory_error("split zip archives are not supported");
  }
  // Must come before the subtraction that gives the directory's start, which would wrap otherwise.
  if (cd_size > end_of_data) {
    return directory_error("the central directory is larger than the archive");
  }
  // Data prepended to the archive (a self-extracting stub) shifts every offset by the same amount.
  uint64_t expected_start = end_of_data - cd_size;
  if (cd_offset > expected_start) {
    return directory_error("the central directory lies outside the archive");
  }
  // With a 17-byte stub in front, a directory recorded at 100 is found at 117, and 17 is added to
  // each local header offset below.
  uint64_t shift = expected_start - cd_offset;
  // Bounds the count by what the directory can hold before memory is reserved for it; 460 bytes
  // have room for at most ten 46-byte headers.
  if (total > cd_size / kCentralHeaderSize) {
    return directory_error("the central directory is too small for its " + std::to_string(total) +
                           " entries");
  }
  s.directory_start = expected_start;

  std::vector<unsigned char> cd(cd_size);
  if (auto st = pread_exact(fd, cd.data(), cd_size, expected_start); !st.ok()) {
    return std::move(st).error().context("reading zip");
  }
  s.entries.reserve(total);
  size_t pos = 0;
  for (uint64_t i = 0; i < total; ++i) {
    // The subtraction cannot wrap: pos grows only by records that were found to fit.
    if (cd_size - pos < kCentralHeaderSize || get32(cd.data() + pos) != kCentralHeaderSignature) {
      return directory_error("central directory record " + std::to_string(i + 1) + " is damaged");
    }
    const unsigned char* h = cd.data() + pos;
    ZipEntry entry;
    entry.version_made_by = get16(h + 4);
    entry.flags = get16(h + 8);
    entry.method = get16(h + 10);
    entry.dos_time = get16(h + 12);
    entry.dos_date = get16(h + 14);
    entry.crc32 = get32(h + 16);
    entry.compressed_size = get32(h + 20);
    entry.size = get32(h + 24);
    size_t name_len = get16(h + 28), extra_len = get16(h + 30), comment_len = get16(h + 32);
    uint32_t start_disk = get16(h + 34);
    entry.external_attributes = get32(h + 38);
    entry.local_header_offset = get32(h + 42);
    size_t record = kCentralHeaderSize + name_len + extra_len + comment_len;
    if (cd_size - pos < record) {
      return directory_error("central directory record " + std::to_string(i + 1) + " is damaged");
    }
    entry.raw_name.assign(reinterpret_cast<const char*>(h + kCentralHeaderSize), name_len);
    std::string_view extra(reinterpret_cast<const char*>(h + kCentralHeaderSize + name_len),
                           extra_len);
    // Decoded before the ZIP64 field is applied, because the errors there quote the name.
    entry.name = entry_name_text({entry.raw_name, entry.flags, entry.version_made_by, extra});
    // Taken from the values as stored, before apply_extra overwrites them.
    Zip64Fields need{entry.size == 0xFFFFFFFFu, entry.compressed_size == 0xFFFFFFFFu,
                     entry.local_header_offset == 0xFFFFFFFFu};
    if (auto st = apply_extra(extra, entry, need); !st.ok()) {
      return std::move(st).error().context("reading zip");
    }
    if (start_disk != 0 && start_disk != 0xFFFF) {
      return directory_error("split zip archives are not supported");
    }
    entry.local_header_offset += shift;
    // From here on an entry's header offset is at most directory_start, which data_offset relies
    // on when it subtracts the two.
    if (entry.local_header_offset > s.directory_start ||
        entry.compressed_size > s.directory_start - entry.local_header_offset) {
      return directory_error("zip entry " + entry.name + " lies outside the archive");
    }
    s.entries.push_back(std::move(entry));
    pos += record;
  }
  return ok_status();
}

}  // namespace

namespace {

// Checks the entry's local header and returns where its data starts.
Result<uint64_t> data_offset(const ZipReader::State& s, const ZipEntry& e) {
  unsigned char h[kLocalHeaderSize];
  if (s.directory_start - e.local_header_offset < kLocalHeaderSize) {
    return Error(entry_label(e) + " has a damaged local header");
  }
  if (auto st = pread_exact(s.fd.get(), h, sizeof h, e.local_header_offset); !st.ok()) {
    return std::move(st).error().context(entry_label(e));
  }
  if (get32(h) != kLocalHeaderSignature) return Error(entry_label(e) + " has a damaged local header");
  // The name and extra lengths come from the local header because its extra field may differ in
  // length from the central one. A header at 100 with a 9-byte name and 28 extra bytes puts the
  // data at 100 + 30 + 9 + 28 = 167.
  uint64_t start = e.local_header_offset + kLocalHeaderSize + get16(h + 26) + get16(h + 28);
  if (start > s.directory_start || e.compressed_size > s.directory_start - start) {
    return Error(entry_label(e) + " lies outside the archive");
  }
  return start;
}

Status check_readable(const ZipEntry& e) {
  if (e.encrypted()) return Error(entry_label(e) + " is encrypted and needs a password");
  if (!zip_method_supported(e.method)) {
    // For an unsupported method the decoder is requested just for its error, which names the
    // method.
    auto decoder = make_entry_decoder({.method = e.method, .flags = e.flags, .uncompressed_size = e.size});
    if (!decoder.ok()) return std::move(decoder).error().context(entry_label(e));
  }
  return ok_status();
}

}  // namespace

Result<std::unique_ptr<EntryReader>> ZipReader::open_entry(size_t index) const {
  // An index outside the list throws std::out_of_range instead of returning an Error.
  const ZipEntry& e = state_->entries.at(index);
  CV_TRY_STATUS(check_readable(e));
  CV_TRY_ASSIGN(uint64_t start, data_offset(*state_, e));
  auto decoder = make_entry_decoder({.method = e.method, .flags = e.flags, .uncompressed_size = e.size});
  if (!decoder.ok()) return std::move(decoder).error().context(entry_label(e));
  return std::unique_ptr<EntryReader>(
      new StreamingEntryReader(state_->fd.get(), e, start, std::move(decoder).value()));
}

namespace {

// Scratch memory for whole-buffer decoding, kept per thread: reusing it spares the page faults of
// fresh allocations for every entry. Never larger than the whole-buffer limits allow.
struct Scratch {
  std::unique_ptr<uint8_t[]> in, out;
  size_t in_cap = 0, out_cap = 0;
  // Gives memory for at least n bytes, growing but never shrinking. Growth drops the old contents,
  // and new memory is uninitialised. The capacity changes after the allocation, so a throwing new
  // leaves the pair consistent.
  static uint8_t* room(std::unique_ptr<uint8_t[]>& p, size_t& cap, size_t n) {
    if (cap < n) {
      p.reset(new uint8_t[n]);
      cap = n;
    }
    return p.get();
  }
};

// Decodes a small entry in one buffer. The output has room for one byte more than declared, so
// data that runs past its declared size is caught. The result lives in this thread's scratch
// memory until the next call.
Result<std::span<const uint8_t>> decode_whole(const ZipReader::State& s, const ZipEntry& e,
                                              uint64_t start) {
  thread_local Scratch scratch;
  size_t in_len = static_cast<size_t>(e.compressed_size);
  size_t out_len = static_cast<size_t>(e.size) + 1;
  // At least one byte, so an entry without compressed data still gets a real pointer instead of
  // null on a fresh thread.
  uint8_t* in = Scratch::room(scratch.in, scratch.in_cap, std::max<size_t>(in_len, 1));
  uint8_t* out = Scratch::room(scratch.out, scratch.out_cap, out_len);
  if (auto st = pread_exact(s.fd.get(), in, in_len, start); !st.ok()) {
    return std::move(st).error().context(entry_label(e));
  }
  auto n = decode_entry_buffer({.method = e.method, .flags = e.flags, .uncompressed_size = e.size},
                               std::span<const uint8_t>(in, in_len), std::span<uint8_t>(out, out_len));
  if (!n.ok()) return std::move(n).error().context(entry_label(e));
  // An entry declared as 5 bytes gets room for 6; if 6 come out it is too large, and fewer than 5
  // are caught by check_end.
  if (*n > e.size) return too_large(e);
  CV_TRY_STATUS(check_end(e, *n, crc_update(0, out, *n)));
  return std::span<const uint8_t>(out, *n);
}

}  // namespace

Result<std::string> ZipReader::read_entry(size_t index, uint64_t max_bytes) const {
  const ZipEntry& e = state_->entries.at(index);
  // Tests the declared size before anything is read or allocated. Decoding fails beyond that size,
  // so max_bytes limits the result too.
  if (e.size > max_bytes) {
    return Error(entry_label(e) + " is larger than " + std::to_string(max_bytes) + " bytes");
  }
  CV_TRY_STATUS(check_readable(e));
  // Both sizes count, because the scratch memory holds the compressed and the decompressed bytes.
  if (e.size <= kWholeBufferLimit && e.compressed_size <= kWholeBufferLimit) {
    CV_TRY_ASSIGN(uint64_t start, data_offset(*state_, e));
    CV_TRY_ASSIGN(auto bytes, decode_whole(*state_, e, start));
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  CV_TRY_ASSIGN(auto reader, open_entry(index));
  std::string out;
  out.resize(static_cast<size_t>(e.size));
  size_t filled = 0;
  // Once the string is full, reading goes on into this spare byte, since an empty span would give
  // 0 without the end check. A surplus byte makes the reader fail, so filled never passes the
  // declared size.
  uint8_t overflow[1];
  while (true) {
    std::span<uint8_t> room =
        filled < out.size() ? std::span(reinterpret_cast<uint8_t*>(out.data()) + filled, out.size() - filled)
                            : std::span<uint8_t>(overflow);
    CV_TRY_ASSIGN(size_t n, reader->read(room));
    if (n == 0) break;
    filled += n;
  }
  return out;
}

Status ZipReader::extract_to_fd(size_t index, int fd, const std::filesystem::path& target) const {
  const ZipEntry& e = state_->entries.at(index);
  CV_TRY_STATUS(check_readable(e));
  const std::string reading = reading_step(state_->path);
  const std::string writing = writing_step(target);
  // Here nothing is written until the whole entry has passed its checks. The streaming loop below
  // writes as it goes, so after a failure there `fd` can already hold part of the content.
  if (e.size <= kWholeBufferLimit && e.compressed_size <= kWholeBufferLimit) {
    CV_TRY_ASSIGN(uint64_t start, data_offset(*state_, e).context(reading));
    CV_TRY_ASSIGN(auto bytes, decode_whole(*state_, e, start).context(reading));
    return write_all(fd, bytes.data(), bytes.size()).context(writing);
  }
  CV_TRY_ASSIGN(auto reader, open_entry(index).context(reading));
  std::vector<uint8_t> buf(1024 * 1024);
  while (true) {
    CV_TRY_ASSIGN(size_t n, reader->read(buf).context(reading));
    if (n == 0) return ok_status();
    CV_TRY_STATUS(write_all(fd, buf.data(), n).context(writing));
  }
}

}  // namespace corvanel::zip
