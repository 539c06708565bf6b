/*
 * Turns a world folder into one continuous byte stream and hashes it, with reading and hashing on
 * separate threads. StreamReader fills blocks and passes them on through BlockExchange, the
 * calling thread hashes them in queue order and hands them back empty, and the thread is joined
 * before its totals are read. If the thread cannot start, the same reader runs against a single
 * block, giving the same text because the hash goes byte by byte and block boundaries leave no
 * trace.
 */
#include "vault/fingerprint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/tree_open.h"
#include "platform/tree_walk.h"
#include "util/text.h"

namespace corvanel {
namespace {

constexpr size_t kBlockBytes = size_t{1} << 20;
// Caps the buffers at 4 MiB: one block being filled, one being hashed and two queued between them.
constexpr size_t kBlocksInFlight = 4;

struct Block {
  std::unique_ptr<char[]> data{new char[kBlockBytes]};
  size_t size = 0;
};

// Hands filled blocks from the reader to the hasher and empty ones back, at most kBlocksInFlight
// in all, so memory stays bounded whatever the world's size.
class BlockExchange {
 public:
  BlockExchange() {
    for (auto& b : blocks_) free_.push_back(&b);
  }
  Block* take_free() { return pop(free_); }
  void give_free(Block* b) { push(free_, b); }
  Block* take_full() { return pop(full_); }  // nullptr once the reader has finished
  void give_full(Block* b) { push(full_, b); }
  void finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }

 private:
  Block* pop(std::deque<Block*>& q) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Only the full queue ends at finish(). Blocks still queued at that point are handed out
    // first, since nullptr is returned only once the queue is empty.
    changed_.wait(lock, [&] { return !q.empty() || (&q == &full_ && finished_); });
    if (q.empty()) return nullptr;
    Block* b = q.front();
    q.pop_front();
    return b;
  }
  void push(std::deque<Block*>& q, Block* b) {
    std::lock_guard<std::mutex> lock(mutex_);
    q.push_back(b);
    changed_.notify_all();
  }

  std::array<Block, kBlocksInFlight> blocks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block*> free_, full_;
  bool finished_ = false;
};

// Turns the world into the byte stream the hash runs over (each file's path text, then its
// content), packed into blocks. `emit` takes each full block and returns an empty one.
class StreamReader {
 public:
  using Emit = std::function<Block*(Block*)>;
  StreamReader(Block* first, Emit emit) : block_(first), emit_(std::move(emit)) {}

  // Returns false when the world cannot be read completely.
  bool run(const std::filesystem::path& world) {
    const Status walked = walk_tree(world, WalkErrors::Stop, [&](const WalkEntry& e) -> Status {
      if (e.kind != EntryKind::RegularFile || e.relative.empty()) return {};
      std::string name = utf8_lossy(e.relative.native());
      for (char& c : name) {
        if (c == '\\') c = '/';
      }
      append(name);
      files_ += 1;
      if (!append_file(e.path)) return Error("unreadable");
      return {};
    });
    if (!walked.ok()) return false;
    // The last block is usually partly filled and would otherwise never be hashed.
    if (block_->size > 0) block_ = emit_(block_);
    return true;
  }

  uint64_t files() const { return files_; }
  uint64_t bytes() const { return bytes_; }
  Block* last_block() const { return block_; }

 private:
  void append(std::string_view bytes) {
    while (!bytes.empty()) {
      const size_t n = std::min(bytes.size(), kBlockBytes - block_->size);
      std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), block_->data.get() + block_->size);
      block_->size += n;
      bytes.remove_prefix(n);
      // Passing a block on as soon as it fills keeps room in the current one, which append_file()
      // relies on.
      if (block_->size == kBlockBytes) block_ = emit_(block_);
    }
  }

  bool append_file(const std::filesystem::path& path) {
    const int fd = open_tree_file_for_reading(path);
    if (fd < 0) return false;
    for (;;) {
      // The request is never for zero bytes, so a result of 0 can only mean end of file. With just
      // the nine bytes "level.dat" in the block, at most 1048567 are asked for.
      const ssize_t n = ::read(fd, block_->data.get() + block_->size, kBlockBytes - block_->size);
      if (n < 0) {
        if (errno == EINTR) continue;
        ::close(fd);
        return false;
      }
      if (n == 0) break;
      block_->size += static_cast<size_t>(n);
      // Counts content only; path text feeds the hash but not this total.
      bytes_ += static_cast<uint64_t>(n);
      if (block_->size == kBlockBytes) block_ = emit_(block_);
    }
    ::close(fd);
    return true;
  }

  Block* block_;
  Emit emit_;
  uint64_t files_ = 0;
  uint64_t bytes_ = 0;
};

bool has_regular_level_dat(const std::filesystem::path& world) {
  struct stat st;
  // lstat does not follow links, so a symbolic link named level.dat is refused.
  return ::lstat((world / "level.dat").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads and hashes on this thread alone (when a second thread cannot be started).
std::string fingerprint_inline(const std::filesystem::path& world) {
  Block block;
  uint64_t hash = kFingerprintHashStart;
  StreamReader reader(&block, [&](Block* b) {
    hash = fingerprint_hash(hash, std::string_view(b->data.get(), b->size));
    b->size = 0;
    return b;
  });
  if (!reader.run(world)) return {};
  return format_fingerprint(reader.files(), reader.bytes(), hash);
}

}  // namespace

std::string format_fingerprint(uint64_t files, uint64_t bytes, uint64_t hash) {
  // Sixteen digits and the terminating zero. 2 files, 300 bytes and hash 0xab give
  // "2-300-00000000000000ab".
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::to_string(files) + "-" + std::to_string(bytes) + "-" + hex;
}

uint64_t fingerprint_hash(uint64_t h, std::string_view bytes) {
  // Bytes must be unsigned: a signed 0xff would widen to all ones and flip the upper 56 bits of
  // the hash too.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  for (; p != end; ++p) {
    h ^= *p;
    h *= kFingerprintHashMultiplier;
  }
  return h;
}

std::string world_fingerprint(const std::filesystem::path& world) {
  if (!has_regular_level_dat(world)) return {};

  auto exchange = std::make_unique<BlockExchange>();
  bool read_ok = false;
  uint64_t files = 0, bytes = 0;
  std::thread reader_thread;
  try {
    reader_thread = std::thread([&] {
      StreamReader reader(exchange->take_free(), [&](Block* b) {
        exchange->give_full(b);
        return exchange->take_free();
      });
      read_ok = reader.run(world);
      files = reader.files();
      bytes = reader.bytes();
      exchange->give_free(reader.last_block());
      // Runs after a failed read as well, or the hashing loop would wait forever for another
      // block.
      exchange->finish();
    });
  } catch (const std::system_error&) {
    return fingerprint_inline(world);
  }

  uint64_t hash = kFingerprintHashStart;
  while (Block* b = exchange->take_full()) {
    hash = fingerprint_hash(hash, std::string_view(b->data.get(), b->size));
    // Must come before the block is given back, because the reader appends at `size`.
    b->size = 0;
    exchange->give_free(b);
  }
  // Joining makes the reader's writes to read_ok, files and bytes visible here. After a failed
  // read the hash covers only part of the world and is dropped.
  reader_thread.join();
  if (!read_ok) return {};
  return format_fingerprint(files, bytes, hash);
}

}  // namespace corvanel
