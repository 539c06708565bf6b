#include "signin/auth_file.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "platform/environment.h"
#include "settings/app_folder.h"
#include "signin/private_file.h"
#include "util/file_io.h"
#include "util/file_steps.h"

namespace corvanel {
namespace {

constexpr std::string_view kMagic = "CVA1";
constexpr size_t kKeyBytes = crypto_secretbox_KEYBYTES;
constexpr size_t kNonceBytes = crypto_secretbox_NONCEBYTES;
constexpr size_t kHeaderBytes = 4 + kNonceBytes;
// Far above any real session (a gamer picture is at most 2 MiB before base64).
constexpr uint64_t kMaxFileBytes = 64ull << 20;

static_assert(kKeyBytes == 32 && kNonceBytes == 24);

// Bytes that are wiped when they go out of scope.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string bytes) : bytes_(std::move(bytes)) {}
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() { wipe(); }
  void wipe() {
    if (!bytes_.empty()) sodium_memzero(bytes_.data(), bytes_.size());
    bytes_.clear();
  }
  std::string& str() { return bytes_; }
  const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(bytes_.data()); }
  size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

Status start_sodium() {
  static const int started = sodium_init();
  if (started < 0) return Error("the cryptography library could not start");
  return {};
}

// Creates `folder` with its missing parents and narrows it to the owner.
Status make_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error::from_error_code(ec);
  if (::chmod(folder.c_str(), 0700) != 0) return Error::from_errno(errno);
  return {};
}

// auth.key as it stands: a key, none yet, or bytes that are no key.
enum class KeyState { Usable, Missing, Damaged };
struct StoredKey {
  KeyState state = KeyState::Missing;
  std::string bytes;  // the key, when usable
};

// Fails, naming the file, when auth.key is there but may not be used: unreadable, a link, not a
// regular file, another user's, or not made private. Such a key is neither used nor replaced.
Result<StoredKey> read_stored_key(const std::filesystem::path& path) {
  auto bytes = read_private_file(path, 4096);
  if (!bytes.ok()) {
    if (bytes.error().os_error() == ENOENT) return StoredKey{};
    return std::move(bytes).error().context(reading_step(path));
  }
  if (bytes->size() != kKeyBytes) {
    sodium_memzero(bytes->data(), bytes->size());
    return StoredKey{KeyState::Damaged, {}};
  }
  return StoredKey{KeyState::Usable, std::move(bytes).value()};
}

// The key, or the reason there is none to use.
Result<std::string> read_key(const std::filesystem::path& path) {
  CV_TRY_ASSIGN(StoredKey stored, read_stored_key(path));
  if (stored.state == KeyState::Missing) return Error::from_errno(ENOENT).context(reading_step(path));
  if (stored.state == KeyState::Damaged) return Error("the key is damaged").context(reading_step(path));
  return std::move(stored.bytes);
}

// The key, made when there is none or the stored one is damaged. A key made at the same moment by
// another process wins over ours, so both seal with the same key.
Result<std::string> key_for_sealing() {
  CV_TRY_ASSIGN(const std::filesystem::path path, session_key_path());
  CV_TRY_ASSIGN(StoredKey existing, read_stored_key(path));
  if (existing.state == KeyState::Usable) return std::move(existing.bytes);
  const bool missing = existing.state == KeyState::Missing;

  const std::filesystem::path folder = path.parent_path();
  if (Status st = make_private_folder(folder); !st.ok()) return std::move(st).error().context(creating_step(folder));
  Secret key;
  key.str().resize(kKeyBytes);
  randombytes_buf(key.str().data(), kKeyBytes);

  // Written complete under a name of its own, then put in place.
  std::array<unsigned char, 8> tag;
  randombytes_buf(tag.data(), tag.size());
  std::string name = ".auth.key.";
  static const char* hex = "0123456789abcdef";
  for (unsigned char c : tag) (name += hex[c >> 4]) += hex[c & 15];
  const std::filesystem::path fresh = folder / name;
  if (Status st = write_private_file_atomically(fresh, key.str()); !st.ok()) {
    return std::move(st).error().context(writing_step(path));
  }
  int placed = 0;
  if (missing) {
    placed = ::link(fresh.c_str(), path.c_str());
    const int err = errno;
    ::unlink(fresh.c_str());
    if (placed != 0 && err == EEXIST) return read_key(path);
    if (placed != 0) return Error::from_errno(err).context(writing_step(path));
  } else if (::rename(fresh.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(fresh.c_str());
    return Error::from_errno(err).context(writing_step(path));
  }
  return std::string(std::move(key.str()));
}

Result<std::string> seal(const std::string& plain) {
  CV_TRY_STATUS(start_sodium());
  CV_TRY_ASSIGN(std::string key_bytes, key_for_sealing());
  Secret key(std::move(key_bytes));
  std::string out(kHeaderBytes + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* raw = reinterpret_cast<unsigned char*>(out.data());
  std::copy(kMagic.begin(), kMagic.end(), out.begin());
  randombytes_buf(raw + kMagic.size(), kNonceBytes);
  if (crypto_secretbox_easy(raw + kHeaderBytes, reinterpret_cast<const unsigned char*>(plain.data()),
                            plain.size(), raw + kMagic.size(), key.data()) != 0) {
    return Error("the session could not be sealed");
  }
  return out;
}

// The JSON text inside a sealed file, or nothing when it does not open with the stored key.
bool unseal(const std::string& blob, Secret& plain) {
  if (blob.size() < kHeaderBytes + crypto_secretbox_MACBYTES || blob.compare(0, kMagic.size(), kMagic) != 0) {
    return false;
  }
  if (!start_sodium().ok()) return false;
  auto path = session_key_path();
  if (!path.ok()) return false;
  auto key_bytes = read_key(*path);
  if (!key_bytes.ok()) return false;
  Secret key(std::move(key_bytes).value());
  const auto* raw = reinterpret_cast<const unsigned char*>(blob.data());
  plain.str().resize(blob.size() - kHeaderBytes - crypto_secretbox_MACBYTES);
  return crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.str().data()), raw + kHeaderBytes,
                                    blob.size() - kHeaderBytes, raw + kMagic.size(), key.data()) == 0;
}

}  // namespace

Result<std::filesystem::path> session_path() {
  CV_TRY_ASSIGN(std::filesystem::path folder, app_folder());
  return folder / "auth.json";
}

Result<std::filesystem::path> session_key_path() {
  auto local = local_app_data_folder();
  if (!local.ok()) return std::move(local).error().context("LOCALAPPDATA is not set");
  return *local / "Corvanel" / "auth.key";
}

Session read_session() {
  auto path = session_path();
  if (!path.ok()) return {};
  auto bytes = read_private_file(*path, kMaxFileBytes);
  if (!bytes.ok()) return {};
  Secret file(std::move(bytes).value());
  if (auto plain = session_from_slice(file.str()); plain.ok()) return std::move(plain).value();
  Secret text;
  if (!unseal(file.str(), text)) return {};
  auto sealed = session_from_slice(text.str());
  return sealed.ok() ? std::move(sealed).value() : Session{};
}

bool load_session() { return read_session().microsoft.has_value(); }

Status save_session(const Session& session) {
  CV_TRY_ASSIGN(const std::filesystem::path path, session_path());
  CV_TRY_STATUS(make_private_folder(path.parent_path()));
  Secret text(session_to_json(session));
  auto blob = seal(text.str());
  text.wipe();
  if (!blob.ok()) return std::move(blob).error().context("protecting the session");
  if (Status st = write_private_file_atomically(path, *blob); !st.ok()) {
    return std::move(st).error().context(writing_step(path));
  }
  return {};
}

Status sign_out() {
  auto lock = session_lock();
  CV_TRY_ASSIGN(const std::filesystem::path path, session_path());
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    const int err = errno;
    // ENOTDIR: a folder on the way is a file, so there is no auth.json either.
    if (err == ENOENT || err == ENOTDIR) return {};
    return file_step_errno(removing_step(path), err);
  }
  if (::unlink(path.c_str()) != 0) {
    const int err = errno;
    return file_step_errno(removing_step(path), err);
  }
  return {};
}

std::unique_lock<std::mutex> session_lock() {
  static std::mutex mutex;
  return std::unique_lock<std::mutex>(mutex);
}

}  // namespace corvanel
