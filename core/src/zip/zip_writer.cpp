/*
 * Turns added entries into chunks, compresses them in parallel and writes them as one sequential
 * archive. The adding thread puts each chunk into two queues at once: workers take from one in
 * whatever order they come free, while the writer thread takes from the other strictly from the
 * front, waiting until that chunk is done. One mutex guards both queues, the byte budget and the
 * stop flags; reading, compressing and writing happen outside it. The first failure the writer
 * meets stops all threads and is returned to later callers. finish() joins the threads, then
 * appends the central directory itself.
 */
#include "zip/zip_writer.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/tree_open.h"
#include "util/durability.h"
#include "util/file_steps.h"
#include "zip/crc32.h"
#include "zip/zip_format.h"

namespace corvanel::zip {
namespace {

constexpr uint64_t kDefaultChunk = 4 * 1024 * 1024;
// Deflate back references reach at most 32 KiB, so a longer dictionary would gain nothing.
constexpr size_t kWindow = 32 * 1024;
constexpr uint16_t kVersionNeeded = 45;              // ZIP64
constexpr uint16_t kVersionMadeBy = (3 << 8) | 45;   // Unix, 4.5
// The Unix mode belongs in the upper 16 bits of the attributes field.
constexpr uint32_t kExternalAttributes = 0100644u << 16;
constexpr uint16_t kMethodDeflate = 8;

// Where an entry's bytes come from: an open file shared by its chunks, or bytes in memory.
struct Source {
  int fd = -1;
  std::filesystem::path path;
  std::string bytes;
  // Runs when the last chunk sharing the source is released, so the descriptor stays open while a
  // chunk still has to be read.
  ~Source() {
    if (fd >= 0) ::close(fd);
  }
};

// Created by enqueue(), filled by one worker, then consumed by the writer. The same object sits in
// both queues, which is how the writer sees the worker's result.
struct Chunk {
  std::shared_ptr<Source> source;
  size_t entry = 0;  // index into the entry list
  uint64_t offset = 0;
  uint64_t length = 0;
  bool first = false;
  bool last = false;
  // Filled by a worker.
  std::string compressed;
  uint32_t crc = 0;
  std::optional<Error> error;
  bool done = false;
};

// The caller's thread supplies the name; the writer thread fills in the rest as chunks reach the
// file, and finish() reads it for the central directory.
struct EntryRecord {
  std::string name;
  uint64_t size = 0;
  uint64_t compressed_size = 0;
  uint32_t crc = 0;
  uint64_t header_offset = 0;
};

// Reads exactly `n` bytes or fails. The offset is passed explicitly instead of using the
// descriptor's own file position, so several workers can read one file at the same time.
Status pread_exact(const Source& src, char* buf, uint64_t n, uint64_t offset) {
  if (src.fd < 0) {
    if (offset + n > src.bytes.size()) return Error("read past the end of the data");
    std::copy_n(src.bytes.data() + offset, n, buf);
    return ok_status();
  }
  while (n > 0) {
    // A read may return less than asked, and each request is capped at 1 GiB, so the loop advances
    // by what arrived.
    ssize_t got = ::pread(src.fd, buf, static_cast<size_t>(std::min<uint64_t>(n, 1u << 30)),
                          static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return file_step_errno(reading_step(src.path));
    }
    // End of file with bytes still owed: the size was fixed when the entry was added, and its
    // chunks were cut to match.
    if (got == 0) {
      return Error("the file became shorter while it was being read").context(reading_step(src.path));
    }
    buf += got;
    n -= static_cast<uint64_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return ok_status();
}

// A worker's compressors, made once per thread.
struct Compressors {
  explicit Compressors(int level) : level(level) {
    // A failed allocation leaves null here, which compress_chunk() reports when it first needs
    // this compressor.
    deflater = libdeflate_alloc_compressor(level);
  }
  ~Compressors() {
    if (deflater) libdeflate_free_compressor(deflater);
    if (zlib_ready) deflateEnd(&z);
  }
  int level;
  libdeflate_compressor* deflater = nullptr;
  z_stream z{};
  bool zlib_ready = false;
};

// `raw` receives the dictionary followed by the chunk's own bytes in a single read. It belongs to
// the worker and is reused from chunk to chunk.
Status compress_chunk(Chunk& c, Compressors& k, std::string& raw) {
  // With 4 MiB chunks, the second one starts at 4 MiB and reads from 32 KiB earlier. With
  // 1024-byte chunks, the second has only 1024 bytes before it, so the minimum picks those.
  uint64_t dict_len = c.first ? 0 : std::min<uint64_t>(kWindow, c.offset);
  raw.resize(static_cast<size_t>(dict_len + c.length));
  CV_TRY_STATUS(pread_exact(*c.source, raw.data(), dict_len + c.length, c.offset - dict_len));
  const auto* data = reinterpret_cast<const uint8_t*>(raw.data()) + dict_len;
  // Covers the chunk without its dictionary; otherwise the writer would count the overlapping
  // bytes twice when it joins the checksums.
  c.crc = crc32_of(std::span<const uint8_t>(data, static_cast<size_t>(c.length)));
  if (c.first && c.last) {
    // The whole entry in one piece: libdeflate, which is the faster compressor.
    if (k.deflater == nullptr) return Error("out of memory");
    size_t bound = libdeflate_deflate_compress_bound(k.deflater, static_cast<size_t>(c.length));
    c.compressed.resize(bound);
    size_t n = libdeflate_deflate_compress(k.deflater, data, static_cast<size_t>(c.length),
                                           c.compressed.data(), bound);
    // libdeflate returns 0 when the output does not fit. An empty entry still gives a few bytes,
    // since a Deflate stream needs a final block.
    if (n == 0) return Error("compression failed");
    c.compressed.resize(n);
    return ok_status();
  }
  // One piece of a larger entry: zlib, primed with the 32 KiB before the piece and ended with a
  // sync flush (the last piece with a final block), so the pieces join into one Deflate stream.
  if (!k.zlib_ready) {
    // Negative window bits select raw Deflate. A zlib header and trailer around each piece would
    // break the joined stream.
    if (deflateInit2(&k.z, k.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      return Error("out of memory");
    }
    // Set only after a successful init, because the destructor relies on it to decide whether to
    // call deflateEnd().
    k.zlib_ready = true;
  } else {
    // Keeps the allocated state but forgets the previous chunk, which may come from another entry.
    deflateReset(&k.z);
  }
  if (dict_len > 0) {
    deflateSetDictionary(&k.z, reinterpret_cast<const Bytef*>(raw.data()),
                         static_cast<uInt>(dict_len));
  }
  // deflateBound() is meant for a single finishing call; a sync flush appends an empty stored
  // block, hence the spare bytes.
  c.compressed.resize(deflateBound(&k.z, static_cast<uLong>(c.length)) + 16);
  k.z.next_in = const_cast<Bytef*>(data);
  k.z.avail_in = static_cast<uInt>(c.length);
  k.z.next_out = reinterpret_cast<Bytef*>(c.compressed.data());
  k.z.avail_out = static_cast<uInt>(c.compressed.size());
  // A sync flush ends on a byte boundary without a final block, so the next piece can be appended
  // directly.
  int rc = deflate(&k.z, c.last ? Z_FINISH : Z_SYNC_FLUSH);
  if ((c.last && rc != Z_STREAM_END) || (!c.last && rc != Z_OK) || k.z.avail_in != 0) {
    return Error("compression failed");
  }
  c.compressed.resize(c.compressed.size() - k.z.avail_out);
  return ok_status();
}

// The local header of `e`, with its CRC and sizes as `e` holds them: zeros for an entry whose data
// is still to come, patched once it is complete.
std::string local_header(const EntryRecord& e, DosTime when) {
  std::string h;
  put32(h, kLocalHeaderSignature);
  put16(h, kVersionNeeded);
  put16(h, kFlagUtf8);
  put16(h, kMethodDeflate);
  put16(h, when.time);
  put16(h, when.date);
  put32(h, e.crc);
  // All ones in the 32-bit size fields sends readers to the ZIP64 field below. It is written for
  // small entries too, so the header's length depends only on the name and later patches fit in
  // place.
  put32(h, 0xFFFFFFFFu);
  put32(h, 0xFFFFFFFFu);
  put16(h, static_cast<uint16_t>(e.name.size()));
  // Extra field length: a 2-byte id, a 2-byte length and two 8-byte sizes make 20.
  put16(h, 20);
  h += e.name;
  put16(h, kZip64ExtraId);
  put16(h, 16);
  put64(h, e.size);
  put64(h, e.compressed_size);
  return h;
}

std::string central_header(const EntryRecord& e, DosTime when) {
  // 0xFFFFFFFF is itself the marker for "see the ZIP64 field", so an offset of exactly that value
  // must also go there. The extra field then grows by 8 bytes, from 20 to 28.
  bool far = e.header_offset >= 0xFFFFFFFFu;
  std::string h;
  put32(h, kCentralHeaderSignature);
  put16(h, kVersionMadeBy);
  put16(h, kVersionNeeded);
  put16(h, kFlagUtf8);
  put16(h, kMethodDeflate);
  put16(h, when.time);
  put16(h, when.date);
  put32(h, e.crc);
  put32(h, 0xFFFFFFFFu);
  put32(h, 0xFFFFFFFFu);
  put16(h, static_cast<uint16_t>(e.name.size()));
  put16(h, far ? 28 : 20);
  put16(h, 0);  // comment
  put16(h, 0);  // disk
  put16(h, 0);  // internal attributes
  put32(h, kExternalAttributes);
  put32(h, far ? 0xFFFFFFFFu : static_cast<uint32_t>(e.header_offset));
  h += e.name;
  put16(h, kZip64ExtraId);
  put16(h, far ? 24 : 16);
  put64(h, e.size);
  put64(h, e.compressed_size);
  if (far) put64(h, e.header_offset);
  return h;
}

}  // namespace

struct ZipWriter::Impl {
  std::filesystem::path output;
  int fd = -1;
  DosTime when;
  int level = 6;
  uint64_t chunk_bytes = kDefaultChunk;
  uint64_t budget = 0;        // raw bytes allowed in flight
  size_t max_in_flight = 0;   // chunks allowed in flight (each may hold a file open)

  std::mutex mu;
  std::condition_variable work_cv;   // workers: a chunk is waiting
  std::condition_variable done_cv;   // writer: a chunk is done
  std::condition_variable room_cv;   // caller: room in the budget
  std::deque<std::shared_ptr<Chunk>> todo;      // not yet taken by a worker
  std::deque<std::shared_ptr<Chunk>> in_order;  // every chunk not yet written, in order
  uint64_t bytes_in_flight = 0;
  bool closing = false;   // no more chunks will come
  bool stopping = false;  // give up at once
  std::optional<Error> failure;
  std::deque<EntryRecord> records;  // grows under mu; an element never moves
  std::vector<std::thread> workers;
  std::thread writer;
  // finish() takes it over once the writer thread has been joined.
  uint64_t position = 0;  // owned by the writer thread

  void work() {
    Compressors k(level);
    std::string raw;
    std::unique_lock lock(mu);
    while (true) {
      work_cv.wait(lock, [&] { return stopping || !todo.empty() || closing; });
      if (stopping || (todo.empty() && closing)) return;
      auto c = todo.front();
      todo.pop_front();
      // Compression runs unlocked. The writer does not look at the results until it sees `done`,
      // which is set under the lock.
      lock.unlock();
      Status st = compress_chunk(*c, k, raw);
      // Swapping with an empty string gives the memory back, which clear() need not do. At the
      // default chunk size the limit is 8 MiB + 32 KiB, while a chunk needs at most 4 MiB + 32
      // KiB.
      if (raw.capacity() > 2 * chunk_bytes + kWindow) std::string().swap(raw);
      lock.lock();
      if (!st.ok()) c->error = std::move(st).error();
      c->done = true;
      done_cv.notify_all();
    }
  }

  // Appends everything, continuing after short writes. `position` counts each byte written,
  // because header offsets are taken from it.
  Status write_at_end(const std::string& bytes) {
    const char* p = bytes.data();
    size_t n = bytes.size();
    while (n > 0) {
      ssize_t put = ::write(fd, p, n);
      if (put < 0) {
        if (errno == EINTR) continue;
        return file_step_errno(writing_step(output));
      }
      p += put;
      n -= static_cast<size_t>(put);
      position += static_cast<uint64_t>(put);
    }
    return ok_status();
  }

  // pwrite() leaves the file position alone, so the next append still goes to the end.
  Status patch(uint64_t at, const std::string& bytes) {
    if (::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) !=
        static_cast<ssize_t>(bytes.size())) {
      return file_step_errno(writing_step(output));
    }
    return ok_status();
  }

  // Runs on the writer thread without the lock. Chunks of an entry must arrive in order and
  // unmixed with others, since the output is purely appended and the sizes and CRC accumulate in
  // `e`.
  Status write_chunk(Chunk& c, EntryRecord& e) {
    if (c.first && c.last) {
      // A file of one chunk is whole already: its header is written complete, and nothing is
      // written back into it. Some FAT drivers refuse to grow a small file once a write went back
      // into it.
      e.header_offset = position;
      e.crc = c.crc;
      e.size = c.length;
      e.compressed_size = c.compressed.size();
      CV_TRY_STATUS(write_at_end(local_header(e, when)));
      return write_at_end(c.compressed);
    }
    if (c.first) {
      e.header_offset = position;
      e.crc = 0;
      e.size = 0;
      e.compressed_size = 0;
      CV_TRY_STATUS(write_at_end(local_header(e, when)));
    }
    CV_TRY_STATUS(write_at_end(c.compressed));
    // Derives the CRC of the joined data from the two CRCs and the second length, without
    // rereading. A 10 MiB file in 4 MiB chunks takes `e.size` through 4, 8 and 10 MiB.
    e.crc = c.first ? c.crc : crc32_concat(e.crc, c.crc, c.length);
    e.size += c.length;
    e.compressed_size += c.compressed.size();
    if (c.last) {
      std::string crc;
      put32(crc, e.crc);
      // The CRC follows the 4-byte signature and five 2-byte fields: 4 + 10 = 14.
      CV_TRY_STATUS(patch(e.header_offset + 14, crc));
      std::string sizes;
      put64(sizes, e.size);
      put64(sizes, e.compressed_size);
      // The extra 4 skips the ZIP64 field's id and length. With a 30-byte fixed header and a
      // 5-byte name, the sizes start 39 bytes into the entry.
      CV_TRY_STATUS(patch(e.header_offset + kLocalHeaderSize + e.name.size() + 4, sizes));
    }
    return ok_status();
  }

  // Writer thread body. Only the front chunk matters: later ones that finish early wait in the
  // queue, still counted against the budget.
  void write_loop() {
    std::unique_lock lock(mu);
    while (true) {
      done_cv.wait(lock, [&] {
        return stopping || (!in_order.empty() && in_order.front()->done) ||
               (in_order.empty() && closing);
      });
      // Without `stopping`, an empty queue gets past the wait only when `closing` is set, so
      // everything has been written.
      if (stopping || in_order.empty()) return;
      auto c = in_order.front();
      in_order.pop_front();
      // Looked up under the lock because a caller may be appending records; the element itself
      // stays put, so the pointer can be used after unlocking.
      EntryRecord* e = &records[c->entry];
      lock.unlock();
      Status st = c->error ? Status(*c->error) : write_chunk(*c, *e);
      uint64_t freed = c->length;
      // Drops the compressed data, and perhaps the source's descriptor, before the budget is
      // credited and the caller may add more.
      c.reset();
      lock.lock();
      bytes_in_flight -= std::min(bytes_in_flight, freed);
      room_cv.notify_all();
      if (!st.ok()) {
        failure = std::move(st).error();
        stopping = true;
        work_cv.notify_all();
        room_cv.notify_all();
        return;
      }
    }
  }

  // Queues the chunks of one entry, blocking while the budget is spent.
  Status enqueue(std::string name, std::shared_ptr<Source> source, uint64_t size) {
    // The headers store the name's length in 16 bits.
    if (name.size() > 0xFFFF) {
      return Error("the name is too long for a zip entry: " + name.substr(0, 200) + "...");
    }
    std::unique_lock lock(mu);
    if (failure) return *failure;
    size_t entry = records.size();
    records.push_back(EntryRecord{std::move(name)});
    uint64_t offset = 0;
    // The body runs once even for size 0, so an empty entry gets one chunk that is both first and
    // last. A 10 MiB entry gives offsets 0, 4 and 8 MiB, and the last chunk is 2 MiB long.
    do {
      uint64_t length = std::min(chunk_bytes, size - offset);
      room_cv.wait(lock, [&] {
        // An empty queue admits a chunk whatever the budget says.
        return stopping || in_order.empty() ||
               (bytes_in_flight + length <= budget && in_order.size() < max_in_flight);
      });
      if (failure) return *failure;
      if (stopping) return Error("the archive was abandoned");
      auto c = std::make_shared<Chunk>();
      c->source = source;
      c->entry = entry;
      c->offset = offset;
      c->length = length;
      c->first = offset == 0;
      offset += length;
      c->last = offset == size;
      bytes_in_flight += length;
      // Both queues are extended under the same lock, so file order is the order of adding.
      todo.push_back(c);
      in_order.push_back(std::move(c));
      work_cv.notify_one();
    } while (offset < size);
    return ok_status();
  }

  void stop_threads() {
    {
      // Changed under the mutex so that a thread between testing its condition and going to sleep
      // cannot miss the wakeup.
      std::lock_guard lock(mu);
      stopping = true;
    }
    work_cv.notify_all();
    done_cv.notify_all();
    room_cv.notify_all();
    for (auto& t : workers) {
      // After finish() the threads are already joined, and joining again would throw.
      if (t.joinable()) t.join();
    }
    if (writer.joinable()) writer.join();
  }
};

ZipWriter::ZipWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ZipWriter::~ZipWriter() {
  if (!impl_) return;
  // The threads must be gone before the descriptor is closed, because the writer uses it.
  impl_->stop_threads();
  if (impl_->fd >= 0) ::close(impl_->fd);
}

Result<std::unique_ptr<ZipWriter>> ZipWriter::create(const std::filesystem::path& output,
                                                     const ZipWriterOptions& options) {
  auto impl = std::make_unique<Impl>();
  impl->output = output;
  impl->when = dos_time_from_unix(options.modified_unix);
  impl->level = options.level;
  if (options.chunk_bytes > 0) impl->chunk_bytes = std::max<uint64_t>(options.chunk_bytes, 1024);
  // hardware_concurrency() may return 0 when the count is unknown; the clamp turns that into one
  // thread.
  unsigned threads = options.threads ? options.threads : std::thread::hardware_concurrency();
  threads = std::clamp(threads, 1u, 64u);
  // Three chunks per thread, but at least 64 MiB: 8 threads with 4 MiB chunks get 96 MiB, while 4
  // threads would need 48 and get 64.
  impl->budget = std::max<uint64_t>(64ull << 20, uint64_t{threads} * 3 * impl->chunk_bytes);
  impl->max_in_flight = 64 + 8 * size_t{threads};
  int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Error::from_errno(errno);
  impl->fd = fd;
  // The threads keep this plain pointer. Moving the unique_ptr into the ZipWriter does not move
  // the Impl it points to.
  Impl* raw = impl.get();
  for (unsigned i = 0; i < threads; ++i) impl->workers.emplace_back([raw] { raw->work(); });
  impl->writer = std::thread([raw] { raw->write_loop(); });
  return std::unique_ptr<ZipWriter>(new ZipWriter(std::move(impl)));
}

Status ZipWriter::add_file(const std::string& name, const std::filesystem::path& source) {
  {
    std::lock_guard lock(impl_->mu);
    // Checked before opening, so a failed archive reports its own error and not one about this
    // source.
    if (impl_->failure) return *impl_->failure;
  }
  auto src = std::make_shared<Source>();
  src->path = source;
  src->fd = open_tree_file_for_reading(source);
  if (src->fd < 0) return file_step_errno(reading_step(source));
  struct stat st {};
  if (::fstat(src->fd, &st) != 0) return file_step_errno(reading_step(source));
  if (!S_ISREG(st.st_mode)) return file_step_errno(reading_step(source), EINVAL);
  // The size seen now fixes the entry's length: bytes appended to the file later are not read.
  return impl_->enqueue(name, std::move(src), static_cast<uint64_t>(st.st_size));
}

Status ZipWriter::add_bytes(const std::string& name, std::string data) {
  auto src = std::make_shared<Source>();
  // Taken before the move, which leaves `data` with unspecified content.
  uint64_t size = data.size();
  src->bytes = std::move(data);
  return impl_->enqueue(name, std::move(src), size);
}

// Call once, after the last entry has been added. Once the joins return, no other thread touches
// the state, so the rest reads it without the lock.
Result<uint64_t> ZipWriter::finish() {
  Impl& m = *impl_;
  {
    std::lock_guard lock(m.mu);
    m.closing = true;
  }
  m.work_cv.notify_all();
  m.done_cv.notify_all();
  for (auto& t : m.workers) t.join();
  m.writer.join();
  if (m.failure) return *m.failure;

  uint64_t cd_start = m.position;
  std::string cd;
  for (const auto& e : m.records) {
    cd += central_header(e, m.when);
    // Written out in pieces of about 1 MiB, so a directory of many entries is not held in memory
    // as a whole.
    if (cd.size() >= (1u << 20)) {
      CV_TRY_STATUS(m.write_at_end(cd));
      cd.clear();
    }
  }
  CV_TRY_STATUS(m.write_at_end(cd));
  cd.clear();
  uint64_t cd_size = m.position - cd_start;
  uint64_t count = m.records.size();
  std::string end;
  // The largest value of each field is the marker for ZIP64, hence `>=`: 65534 entries fit the
  // classic record, 65535 do not.
  bool zip64 = count >= 0xFFFF || cd_start >= 0xFFFFFFFFu || cd_size >= 0xFFFFFFFFu;
  if (zip64) {
    uint64_t z64_at = m.position;
    put32(end, kZip64EndSignature);
    // The record's size field leaves out the signature and itself, 12 bytes together.
    put64(end, kZip64EndSize - 12);
    put16(end, kVersionMadeBy);
    put16(end, kVersionNeeded);
    put32(end, 0);
    put32(end, 0);
    put64(end, count);
    put64(end, count);
    put64(end, cd_size);
    put64(end, cd_start);
    put32(end, kZip64LocatorSignature);
    put32(end, 0);
    // The locator lets a reader that starts at the end of the file find the ZIP64 record.
    put64(end, z64_at);
    put32(end, 1);
  }
  put32(end, kEndOfCentralSignature);
  put16(end, 0);
  put16(end, 0);
  // Values too large for the classic record are clamped to the marker that refers readers to the
  // ZIP64 one.
  put16(end, static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF)));
  put16(end, static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF)));
  put32(end, static_cast<uint32_t>(std::min<uint64_t>(cd_size, 0xFFFFFFFFu)));
  put32(end, static_cast<uint32_t>(std::min<uint64_t>(cd_start, 0xFFFFFFFFu)));
  put16(end, 0);
  CV_TRY_STATUS(m.write_at_end(end));
  int fd = m.fd;
  // From here the local `fd` owns the descriptor, so the destructor will not close it a second
  // time.
  m.fd = -1;
  Status flushed = flush_open_file(fd, m.output);
  // Closes even if the flush failed, and saves errno before another call can change it. The flush
  // error takes precedence below.
  const int close_err = ::close(fd) == 0 ? 0 : errno;
  if (!flushed.ok()) return std::move(flushed).error();
  if (close_err != 0) return file_step_errno(writing_step(m.output), close_err);
  return count;
}

}  // namespace corvanel::zip
