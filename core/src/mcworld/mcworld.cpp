#include "mcworld/mcworld.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "nbt/level_dat.h"
#include "platform/clock.h"
#include "platform/tree_walk.h"
#include "removal/removal.h"
#include "util/durability.h"
#include "util/file_io.h"
#include "util/file_steps.h"
#include "util/text.h"
#include "zip/entry_path.h"
#include "zip/zip_reader.h"
#include "zip/zip_writer.h"

namespace corvanel {
namespace fs = std::filesystem;

namespace {

bool is_regular_file_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::regular;
}

// The entry name of a file: its path relative to the world as text, "/" between components.
std::string entry_name(const fs::path& relative) {
  std::string name = utf8_lossy(relative.generic_string());
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// Unique per run, so two exports to one name never write one file.
fs::path partial_path(const fs::path& output) { return unique_temp_path(output, ".partial"); }

Result<uint64_t> write_archive(const fs::path& world_dir, const fs::path& partial) {
  zip::ZipWriterOptions options;
  options.modified_unix = static_cast<int64_t>(now_unix_seconds());
  CV_TRY_ASSIGN(auto writer, zip::ZipWriter::create(partial, options));
  uint64_t files = 0;
  CV_TRY_STATUS(walk_tree(world_dir, WalkErrors::Stop, [&](const WalkEntry& entry) -> Status {
    if (entry.kind != EntryKind::RegularFile || entry.path == partial) return ok_status();
    CV_TRY_STATUS(writer->add_file(entry_name(entry.relative), entry.path));
    ++files;
    return ok_status();
  }));
  CV_TRY_STATUS(writer->finish());
  return files;
}

// Free bytes for an unprivileged writer on the file system that holds `path` or, while it does
// not exist yet, its nearest existing parent.
std::optional<uint64_t> free_bytes(fs::path path) {
  path = fs::absolute(path);
  while (true) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) == 0) return uint64_t{st.f_bavail} * st.f_frsize;
    if (errno != ENOENT || !path.has_relative_path()) return std::nullopt;
    path = path.parent_path();
  }
}

struct FileJob {
  fs::path target;
  size_t entry = 0;  // the one entry that writes this path
};

Status extract_job(const zip::ZipReader& reader, const FileJob& job) {
  int fd = ::open(job.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return file_step_errno(creating_step(job.target));
  Status st = reader.extract_to_fd(job.entry, fd, job.target);
  // Start writing this file back now, so the flush at the end of the import has little left to do.
  if (st.ok()) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (::close(fd) != 0 && st.ok()) st = file_step_errno(writing_step(job.target));
  return st;
}

// Runs the jobs on all cores; the error of the earliest failing job in archive order wins.
Status extract_all(const zip::ZipReader& reader, const std::vector<FileJob>& jobs) {
  unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 64u);
  threads = static_cast<unsigned>(std::min<size_t>(threads, jobs.size()));
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mu;
  std::optional<std::pair<size_t, Error>> first_error;
  auto run = [&] {
    while (!failed.load(std::memory_order_relaxed)) {
      size_t i = next.fetch_add(1);
      if (i >= jobs.size()) return;
      Status st = extract_job(reader, jobs[i]);
      if (!st.ok()) {
        std::lock_guard lock(mu);
        if (!first_error || first_error->first > i) first_error.emplace(i, std::move(st).error());
        failed = true;
      }
    }
  };
  if (threads <= 1) {
    run();
  } else {
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(run);
    for (auto& t : pool) t.join();
  }
  if (first_error) return std::move(first_error->second);
  return ok_status();
}

Status check_destination(const fs::path& destination) {
  std::error_code ec;
  auto status = fs::symlink_status(destination, ec);
  if (ec || status.type() == fs::file_type::not_found) return ok_status();
  fs::directory_iterator it(destination, ec);
  if (ec) return file_step_error(reading_step(destination), ec);
  if (it != fs::directory_iterator()) {
    return Error(display_path(destination) + " already exists and is not empty");
  }
  return ok_status();
}

// Every folder below `destination` that the unpacked tree needs: the entries' folders and all
// their parents up to `destination`, each once, a parent before its children.
std::vector<fs::path> folders_of_tree(const fs::path& destination, const std::vector<fs::path>& folders) {
  std::set<fs::path> all;
  for (fs::path folder : folders) {
    while (folder != destination && folder.has_relative_path() && all.insert(folder).second) {
      folder = folder.parent_path();
    }
  }
  return {all.begin(), all.end()};
}

// The first path that two file entries unpack to, as enclosed_path gives it and compared exactly
// (letter case included: the worlds live on case-sensitive file systems). Such an archive holds
// two worlds' files under one name, so what is read from it need not be what is unpacked.
// Folder entries may repeat; unsafe names are left to the import's own refusal.
std::optional<std::string> repeated_file_path(const std::vector<zip::ZipEntry>& entries) {
  std::unordered_set<std::string> seen;
  seen.reserve(entries.size());
  for (const zip::ZipEntry& entry : entries) {
    if (entry.is_folder()) continue;
    const auto path = zip::enclosed_path(entry.name);
    if (!path || path->empty()) continue;
    if (!seen.insert(path->native()).second) return path->generic_string();
  }
  return std::nullopt;
}

// The summary of the archive's level.dat entry, read whole up to the bound.
std::optional<LevelSummary> archive_level_summary(const zip::ZipReader& reader) {
  auto index = reader.find("level.dat");
  if (!index) return std::nullopt;
  auto bytes = reader.read_entry(*index, kArchiveLevelDatLimit);
  if (!bytes.ok()) return std::nullopt;
  auto summary = read_level_summary(*bytes);
  if (!summary.ok()) return std::nullopt;
  return std::move(summary).value();
}

}  // namespace

Status check_archivable_names(const fs::path& world_dir) {
  return walk_tree(world_dir, WalkErrors::Skip, [](const WalkEntry& entry) -> Status {
    if (entry.kind != EntryKind::RegularFile) return ok_status();
    const std::string name = entry.relative.generic_string();
    if (is_valid_utf8(name) && name.find('\\') == std::string::npos) return ok_status();
    return Error(display_path(entry.path) + " has a name that a .mcworld archive cannot hold, so nothing was changed");
  });
}

Result<uint64_t> export_mcworld(const fs::path& world_dir, const fs::path& output) {
  if (!is_regular_file_no_follow(world_dir / "level.dat")) {
    return Error(display_path(world_dir) + " has no level.dat — not a world folder");
  }
  CV_TRY_STATUS(check_archivable_names(world_dir));
  fs::path partial = partial_path(output);
  auto written = write_archive(world_dir, partial);
  if (written.ok() && ::rename(partial.c_str(), output.c_str()) != 0) written = Error::from_errno(errno);
  if (!written.ok()) {
    remove_store_temporary(partial);
    // The partial file is the store's own: a failure in it is the archive's, over the system's error.
    return without_path_in(partial, std::move(written).error().context(creating_step(output)), creating_step(output));
  }
  // The archive counts only once its name is on disk too.
  if (Status flushed = flush_folder(output.parent_path()); !flushed.ok()) {
    return std::move(flushed).error().context(creating_step(output));
  }
  return written;
}

Result<uint64_t> import_mcworld(const fs::path& archive, const fs::path& destination) {
  CV_TRY_STATUS(check_destination(destination));
  CV_TRY_ASSIGN(zip::ZipReader reader, zip::ZipReader::open(archive));
  const auto& entries = reader.entries();

  // Check every entry before anything is written: its name, that no other file entry has its
  // path, that it can be read, and the total.
  if (const auto repeated = repeated_file_path(entries)) {
    return Error("zip archive holds more than one entry named " + *repeated);
  }
  std::vector<fs::path> folders;
  std::vector<FileJob> jobs;
  uint64_t total = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const zip::ZipEntry& e = entries[i];
    auto rel = zip::enclosed_path(e.name);
    if (!rel || (!e.is_folder() && rel->empty())) {
      return Error("zip entry " + e.name + " has an unsafe path");
    }
    if (e.is_folder()) {
      if (!rel->empty()) folders.push_back(destination / *rel);
      continue;
    }
    CV_TRY_ASSIGN(auto probe, reader.open_entry(i));  // encrypted, unknown method, bad header
    (void)probe;
    fs::path target = destination / *rel;
    if (rel->has_parent_path()) folders.push_back(target.parent_path());
    jobs.push_back(FileJob{std::move(target), i});
    total = e.size > UINT64_MAX - total ? UINT64_MAX : total + e.size;
  }
  if (auto space = free_bytes(destination); space && total > *space) {
    return Error("not enough free space to unpack " + display_path(archive) + ": it needs " +
                 std::to_string(total) + " bytes and " + std::to_string(*space) + " are free");
  }

  CV_TRY_STATUS(create_folders_durably(destination));
  const std::vector<fs::path> tree_folders = folders_of_tree(destination, folders);
  for (const fs::path& folder : tree_folders) {
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return file_step_errno(creating_step(folder));
  }
  CV_TRY_STATUS(extract_all(reader, jobs));
  const uint64_t files = jobs.size();

  if (!is_regular_file_no_follow(destination / "level.dat")) {
    return Error("unpacked archive has no level.dat at the root — not a valid .mcworld");
  }
  // On disk before the caller records the world or puts it in place: its files, then every folder's
  // listing.
  std::vector<fs::path> written;
  written.reserve(jobs.size());
  for (const FileJob& job : jobs) written.push_back(job.target);
  CV_TRY_STATUS(flush_files(written));
  CV_TRY_STATUS(flush_folder(destination));
  for (const fs::path& folder : tree_folders) CV_TRY_STATUS(flush_folder(folder));
  return files;
}

std::optional<std::string> archive_world_name(const fs::path& archive) {
  auto reader = zip::ZipReader::open(archive);
  if (!reader.ok() || repeated_file_path(reader->entries())) return std::nullopt;
  if (auto i = reader->find("levelname.txt")) {
    auto text = reader->read_entry(*i, kArchiveLevelDatLimit);
    if (text.ok() && is_valid_utf8(*text)) {
      std::string_view trimmed = trim_white_space(*text);
      if (!trimmed.empty()) return std::string(trimmed);
    }
  }
  auto summary = archive_level_summary(*reader);
  if (summary && summary->level_name && !summary->level_name->empty()) return summary->level_name;
  return std::nullopt;
}

std::optional<int64_t> archive_seed(const fs::path& archive) {
  auto reader = zip::ZipReader::open(archive);
  if (!reader.ok() || repeated_file_path(reader->entries())) return std::nullopt;
  auto summary = archive_level_summary(*reader);
  return summary ? summary->random_seed : std::nullopt;
}

}  // namespace corvanel
