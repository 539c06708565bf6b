/*
 * Gives tests a throwaway folder, whole-file reads and writes, and environment changes undone by
 * destructors. ScopedUserFolders builds on ScopedEnv, one per variable, and expects its root to
 * outlive it, as the old values come back only when it is destroyed.
 */
#include "testing/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace corvanel::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X's in this buffer, so the buffer
  // holds the real folder name afterwards.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/corvanel-test-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so the removal succeeds.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Permissions are widened before the iterator advances, because advancing is what opens the
    // folder. Links are skipped since changing permissions through one would alter its target,
    // which may lie outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is copied before the change, as setenv may invalidate the pointer. A variable
  // that was unset leaves old_ empty, which makes the destructor unset it; one set to "" is
  // restored as "".
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedUserFolders::ScopedUserFolders(const std::filesystem::path& root)
    : root_(root),
      appdata_("APPDATA", std::nullopt),
      localappdata_("LOCALAPPDATA", std::nullopt),
      userprofile_("USERPROFILE", std::nullopt),
      home_("HOME", (root / "home").string()),
      xdg_config_("XDG_CONFIG_HOME", (root / "roaming").string()),
      xdg_data_("XDG_DATA_HOME", (root / "local").string()) {
  // Just home/ is created; roaming/ and local/ are left for the code under test to make.
  std::filesystem::create_directories(root / "home");
}

}  // namespace corvanel::testing
