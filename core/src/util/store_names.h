// Every hidden name the store writes, in one table: where it lies, which code writes it, what it
// means, the rule by which the recovery removes it and what that removal is proved against. The
// code that makes these names and the code that recognises them both read them from here, so a
// name the table does not hold is never taken for one of the store's, and nothing removes what it
// does not recognise. docs/architecture.md shows the same table (store_names_table_markdown).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace corvanel {

struct StoreName {
  // The name itself, or the fixed part a name begins with; `form` says which.
  std::string_view name;
  enum class Form {
    Exact,           // the name itself
    RunTagged,       // name + "{pid}-{n}": a run folder of this release
    RunTaggedFolder, // name + "{pid}-{n}." + a game folder's name: the earlier release's staging
    Temporary,       // "." + a file's name + "." + "{pid}-{n}" + name: a file being written
  } form;
  std::string_view where;    // the folder it lies in
  std::string_view writer;   // the code that writes it
  std::string_view meaning;  // what it holds or says
  std::string_view removal;  // when the recovery removes it
  std::string_view proof;    // what that removal is proved against
};

// The vault's folder.
inline constexpr StoreName kVaultLockName{
    ".corvanel-lock", StoreName::Form::Exact, "a vault's folder", "vault/vault_lock",
    "the file whose flock every command that changes the vault holds",
    "from a folder a move emptied of the vault, once it holds nothing of it (the lock let go first), with "
    "the folder when that leaves it empty; from a move's target the move was undone in, with the folder "
    "when the move made it",
    "the folder holds none of the vault's entries"};
inline constexpr StoreName kMovingToName{
    ".corvanel-moving-to", StoreName::Form::Exact, "the old vault's folder", "commands/vault_location",
    "a move under way, naming its target; written before anything is copied (never on a read-only disk)",
    "once what the move put in the target is settled, or becomes .corvanel-moved-to", "none: a note"};
inline constexpr StoreName kMovedToName{
    ".corvanel-moved-to", StoreName::Form::Exact, "the old vault's folder", "commands/interrupted_move",
    "config.json names the target: the old copy is being taken apart", "once the old copy is gone",
    "none: a note"};
inline constexpr StoreName kMovedFromName{
    ".corvanel-moved-from", StoreName::Form::Exact, "a move's target", "commands/vault_location",
    "the target's pieces are a verified copy of the vault it names",
    "once the move is over or undone, or an answer named an old copy no later try could take apart",
    "none: a note"};
inline constexpr StoreName kIncomingName{
    ".corvanel-incoming", StoreName::Form::Exact, "a move's target", "commands/vault_location",
    "the move's copy until it is verified and placed",
    "piece by piece: each piece the vault in force holds the same of (of a copy never verified, each "
    "whose source it holds whole); a piece it lacks is placed, or stays",
    "the vault in force, piece by piece"};
inline constexpr StoreName kRemovedLibraryName{
    ".corvanel-removing-library", StoreName::Form::Exact, "the old vault's folder", "an earlier version's move",
    "the old copy's library renamed aside", "put back as library, then settled as the old copy's pieces",
    "the vault in force, piece by piece"};

// A library world's folder, library/{id}.
inline constexpr StoreName kStagedWorldName{
    "world.new", StoreName::Form::Exact, "library/{id}", "vault/world_swap",
    "a new copy being made; after an exchange, the copy it replaced",
    "with no world and no .corvanel-swap beside it, with its folder; beside a whole world, as a "
    "temporary while .corvanel-swap names it or is missing, else as world.old",
    "none while it is the staged copy (its source remains); else as world.old"};
inline constexpr StoreName kReplacedWorldName{
    "world.old", StoreName::Form::Exact, "library/{id}", "vault/world_swap",
    "the copy a replacement set aside where the file system cannot exchange two folders",
    "rolled back when world is missing; beside a whole world, once a backup of the world holds it (one "
    "no backup holds is first written as a backup of its own)",
    "a backup archive of the world, by fingerprint"};
inline constexpr StoreName kSwapNoteName{
    ".corvanel-swap", StoreName::Form::Exact, "library/{id}", "vault/world_swap",
    "a replacement under way: the inode of the folder staged as world.new, written before the copy",
    "once world.new is settled", "none: a note"};
inline constexpr StoreName kRemovingWorldName{
    "world.removing", StoreName::Form::Exact, "library/{id}", "vault/world_removal",
    "a world leaving the library, set aside whole",
    "with its folder once the kept -deleted backup its record names holds it; else put back",
    "the recorded kept backup, by fingerprint"};

// Any folder of the store's.
inline constexpr StoreName kTemporaryFileName{
    ".tmp", StoreName::Form::Temporary, "beside the file it replaces", "util/file_io",
    "a file being written, renamed over its target once flushed", "once its process has ended",
    "none: never the only copy of anything"};
inline constexpr StoreName kPartialArchiveName{
    ".partial", StoreName::Form::Temporary, "beside the archive", "mcworld/mcworld, commands/realm_fetch",
    "an archive being written or downloaded", "once its process has ended", "none: never the only copy of anything"};
inline constexpr StoreName kTrashName{
    ".corvanel-trash.", StoreName::Form::RunTagged, "beside what it removes", "removal/removal",
    "a tree whose removal is decided, taken apart",
    "once it holds its lock file (a regular file) and no run holds that lock, or is empty; never while it "
    "holds a level.dat at its top",
    "proved before it went in"};
inline constexpr StoreName kRunLockName{
    ".corvanel-run.lock", StoreName::Form::Exact, "in every run folder", "platform/run_folder",
    "the file whose flock the run holds while it lives; never made by a tidy-up",
    "with its run folder, after all else in it", "none"};

// In and beside the game's worlds folders.
inline constexpr StoreName kPlayRunName{
    ".corvanel-play.", StoreName::Form::RunTagged, "beside the game's worlds folder, or in it", "vault/moving",
    "the copy play makes, one level down, until it is renamed in",
    "as .corvanel-trash.{pid}-{n}; never while the game runs", "none: a copy of a library world, never listed"};
inline constexpr StoreName kRemovalRunName{
    ".corvanel-removing.", StoreName::Form::RunTagged, "the game's worlds folder", "vault/moving",
    "a game world set aside one level down while it is put away",
    "claimed as .corvanel-trash.{pid}-{n}; each world in it once the library world whose record names its "
    "folder holds it, else put back under its own name; never while the game runs",
    "that library world: by fingerprint, or file by file when its level.dat went"};
inline constexpr StoreName kEarlierPlayName{
    ".corvanel-play.", StoreName::Form::RunTaggedFolder, "the game's worlds folder, or beside it",
    "the earlier release's play",
    "a copy staged for play, listed by the game when it lies in the worlds folder",
    "once its process has ended, only while a library world holds every file of it; else in the worlds "
    "folder it comes back under its folder name, and beside it it stays; never while the game runs",
    "a library world, file by file"};
inline constexpr StoreName kEarlierRemovalName{
    ".corvanel-removing.", StoreName::Form::RunTaggedFolder, "the game's worlds folder",
    "the earlier release's put away", "a game world set aside at the top of the worlds folder",
    "once its process has ended, moved one level down into a run folder and settled as one; never while "
    "the game runs",
    "as .corvanel-removing.{pid}-{n}"};

inline constexpr std::array<const StoreName*, 18> kStoreNames = {
    &kVaultLockName,      &kMovingToName,    &kMovedToName,      &kMovedFromName,    &kIncomingName,
    &kRemovedLibraryName, &kStagedWorldName, &kReplacedWorldName, &kSwapNoteName,     &kRemovingWorldName,
    &kTemporaryFileName,  &kPartialArchiveName, &kTrashName,     &kRunLockName,      &kPlayRunName,
    &kRemovalRunName,     &kEarlierPlayName, &kEarlierRemovalName,
};

// The name as the table shows it: ".corvanel-play.{pid}-{n}", ".{name}.{pid}-{n}.tmp".
std::string shown_store_name(const StoreName& entry);

// The table as the architecture notes show it: a Markdown table, one row an entry.
std::string store_names_table_markdown();

}  // namespace corvanel
