/*
 * Swaps the content of one run folder for links to a made-up home folder, then reports every
 * change the recovery made behind those links. link_a_run_folder changes the disk at once and
 * returns a HomeWatch for the judging. The watch records content and change times in
 * before_recovery and compares both in after_recovery, so the two must be called in that order
 * around the recovery.
 */
#include "link_step.h"

#include "folder_watch.h"
#include "leftover_places.h"
#include "testing/temp_dir.h"

namespace corvanel::sweep {

namespace fs = std::filesystem;

namespace {

void write_home(const fs::path& home) {
  testing::write_file(home / "notes.txt", "seeds to try: 11, 22, 33\n");
  // Named as the store names its temporaries, and still the player's.
  testing::write_file(home / ".notes.txt.1-0.tmp", "seeds to try: 11, 22\n");
  testing::write_file(home / "Pictures" / "base.png", std::string("\x89PNG\r\n\x1a\n", 8) + "the base at dusk");
}

class HomeWatch : public StepWatch {
 public:
  HomeWatch(fs::path root, fs::path home, std::string links)
      : root_(std::move(root)), home_(std::move(home)), links_(std::move(links)) {}

  void before_recovery() override {
    content_ = testing::snapshot_tree(home_);
    stamps_ = stamp_folder(home_);
  }

  std::vector<std::string> after_recovery(const testing::ToolRun&) override {
    std::vector<std::string> out;
    const std::string home = home_.lexically_relative(root_).string();
    const std::string told = "the home folder " + home + ", linked from " + links_ + ": ";
    for (const std::string& change : content_changes(content_, testing::snapshot_tree(home_))) {
      out.push_back(told + change);
    }
    // A file rewritten with the same bytes leaves the snapshots equal, so the change times are
    // compared as well. The home folder itself comes as "." and is reported by its name.
    for (const std::string& path : written(stamps_, stamp_folder(home_))) {
      out.push_back(told + (path == "." ? home : path) + " was written through the link (its change time moved)");
    }
    return out;
  }

 private:
  fs::path root_;
  fs::path home_;
  std::string links_;  // the links, for the report
  testing::TreeSnapshot content_;
  FolderStamps stamps_;
};

}  // namespace

StepTaken link_a_run_folder(const PlayerFolders& folders) {
  for (const fs::path& run : run_folders(folders)) {
    const std::vector<fs::path> content = run_folder_content(run);
    // A run folder with nothing but its lock is passed over, as there is nothing in it to replace.
    if (content.empty()) continue;
    const fs::path home = folders.root / "player-home";
    write_home(home);
    std::string links;
    for (const fs::path& entry : content) {
      // The entry has to go first, as a link cannot be made where something already lies. If the
      // entry is itself a link, remove_all takes the link and not its target.
      fs::remove_all(entry);
      fs::create_directory_symlink(home, entry);
      links += (links.empty() ? "" : ", ") + entry.lexically_relative(folders.root).string();
    }
    StepTaken out;
    out.applies = true;
    out.did = "linked " + links + " to player-home";
    out.watch = std::make_shared<HomeWatch>(folders.root, home, links);
    // Returning inside the loop limits the step to the first run folder with content, so
    // player-home is written once.
    return out;
  }
  return {};
}

}  // namespace corvanel::sweep
