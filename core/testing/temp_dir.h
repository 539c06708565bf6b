// Test helpers for the file system and the environment: a temporary folder removed at the end of
// the test, small file writers, and a scoped environment variable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel::testing {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path`, creating its parent folders.
void write_file(const std::filesystem::path& path, std::string_view content);
// The whole content of `path` (empty when it cannot be read).
std::string read_file(const std::filesystem::path& path);

// Sets (or with nullopt unsets) an environment variable for the scope, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Points APPDATA, LOCALAPPDATA, USERPROFILE, HOME and the XDG folders into `root` (roaming/,
// local/, home/) so no test touches the real user's folders.
class ScopedUserFolders {
 public:
  explicit ScopedUserFolders(const std::filesystem::path& root);
  std::filesystem::path roaming() const { return root_ / "roaming"; }
  std::filesystem::path local() const { return root_ / "local"; }
  std::filesystem::path home() const { return root_ / "home"; }

 private:
  std::filesystem::path root_;
  ScopedEnv appdata_, localappdata_, userprofile_, home_, xdg_config_, xdg_data_;
};

}  // namespace corvanel::testing
