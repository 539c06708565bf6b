/*
 * Gives the recovery a world with a shared folder bind-mounted inside it, and reports what the
 * recovery changed in that folder. bind_mount_a_folder only prepares the two folders; the mount is
 * made when the recovery is started through the command that MountWatch::wrapper returns.
 * why_no_mounts tries the same command on two empty folders first, so the step is not taken where
 * mounting is impossible. The watch compares snapshots of the source folder, which stays visible
 * outside the recovery's mount namespace.
 */
#include "mount_step.h"

#include <unistd.h>

#include <stdexcept>

#include "folder_watch.h"
#include "leftover_places.h"
#include "testing/temp_dir.h"

namespace corvanel::sweep {

namespace fs = std::filesystem;

namespace {

// In a mount namespace of its own (inside a user namespace of its own without root), mounts $1 at
// $2 and runs the rest; 125 when the mount fails.
std::vector<std::string> mounting(const fs::path& source, const fs::path& at) {
  std::vector<std::string> out = {"unshare"};
  // Mounting needs privileges; mapped to root in a new user namespace, an ordinary user has them
  // for the mount namespace made along with it.
  if (::geteuid() != 0) out.insert(out.end(), {"--user", "--map-root-user"});
  // "bind-mount" fills $0, so the two paths are $1 and $2. After shift 2 only the tool and its
  // arguments are left in "$@", and exec puts the tool in the shell's place, so its exit status
  // comes back unchanged.
  out.insert(out.end(),
             {"--mount", "--propagation", "private", "sh", "-c",
              R"(mount --bind "$1" "$2" || exit 125; shift 2; exec "$@")", "bind-mount", source.string(), at.string()});
  return out;
}

bool mount_failed(const testing::ToolRun& run) {
  // The tool could end with 125 too, so the error text has to speak of a mount as well.
  return run.status == 125 && run.err.find("mount") != std::string::npos;
}

void write_shared_pack(const fs::path& pack) {
  testing::write_file(pack / "manifest.json", R"({"format_version": 2, "header": {"name": "Shared Pack"}})");
  testing::write_file(pack / "pack_icon.png", std::string("\x89PNG\r\n\x1a\n", 8) + "shared pack icon");
  testing::write_file(pack / "texts" / "en_US.lang", "pack.name=Shared Pack\n");
}

// A world set aside first, then one staged, then one the game lists.
fs::path world_to_mount_into(const PlayerFolders& folders) {
  for (const auto& found : {set_aside_worlds(folders), staged_copies(folders), listed_worlds(folders)}) {
    if (!found.empty()) return found.front();
  }
  return {};
}

class MountWatch : public StepWatch {
 public:
  MountWatch(fs::path root, fs::path source, fs::path at)
      : root_(std::move(root)), source_(std::move(source)), at_(std::move(at)) {}

  std::vector<std::string> wrapper() const override { return mounting(source_, at_); }

  void before_recovery() override { before_ = testing::snapshot_tree(source_); }

  std::vector<std::string> after_recovery(const testing::ToolRun& run) override {
    // After a failed mount the tool was never started, and an unchanged folder would look like a
    // pass. Hence an exception and not a fault. Only the first line of the error is kept, or all
    // of it when it has no line end.
    if (mount_failed(run)) throw std::runtime_error("the bind mount failed: " + run.err.substr(0, run.err.find('\n')));
    std::vector<std::string> out;
    const std::string mounted = source_.lexically_relative(root_).string();
    const std::string where = at_.lexically_relative(root_).string();
    for (const std::string& change : content_changes(before_, testing::snapshot_tree(source_))) {
      out.push_back("the folder " + mounted + " mounted at " + where + ": " + change);
    }
    return out;
  }

 private:
  fs::path root_;
  fs::path source_;
  fs::path at_;
  testing::TreeSnapshot before_;
};

}  // namespace

std::string why_no_mounts() {
  // The static makes the probe run once per process; later calls get the same answer. Any status
  // but 0 counts as a refusal, so an unshare that is not permitted is covered too.
  static const std::string why = [] {
    testing::TempDir probe;
    fs::create_directories(probe / "from");
    fs::create_directories(probe / "at");
    testing::ToolLaunch launch;
    launch.wrapper = mounting(probe / "from", probe / "at");
    launch.tool = "true";
    const testing::ToolRun run = testing::run_tool({}, launch);
    if (run.status == 0) return std::string();
    return "mounts cannot be made here (" + run.err.substr(0, run.err.find('\n')) + ")";
  }();
  return why;
}

StepTaken bind_mount_a_folder(const PlayerFolders& folders) {
  const fs::path world = world_to_mount_into(folders);
  // The world is looked for first, so no probe is started when there is nothing to mount into.
  if (world.empty() || !why_no_mounts().empty()) return {};
  const fs::path source = folders.root / "shared-pack";
  const fs::path at = world / "resource_packs" / "shared";
  write_shared_pack(source);
  // A bind mount needs its target folder to exist already.
  fs::create_directories(at);
  StepTaken out;
  out.applies = true;
  out.did = "mounted shared-pack at " + at.lexically_relative(folders.root).string();
  out.watch = std::make_shared<MountWatch>(folders.root, source, at);
  return out;
}

}  // namespace corvanel::sweep
