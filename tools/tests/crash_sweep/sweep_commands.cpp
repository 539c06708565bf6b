/*
 * Ties each command id to the arguments that run it on one player's folders, and to the proof that
 * its work was done. A command goes from the constant table through command_args to the tool;
 * later missing_effect compares what a PlayerView shows with the fingerprints in FixtureFacts.
 * Worlds are recognised by content wherever the command picks the id or folder itself, and by key
 * where the fixture fixed it. A new CommandId needs a case in each switch, because falling through
 * yields empty arguments, no outside source, or an empty string that reads as done.
 */
#include "sweep_commands.h"

namespace corvanel::sweep {

namespace {

using F = FixtureFacts;

const char* kSavedLabel = "Saved in the vault";

// Tells two failures apart for the message: a world without a label gives "", a world missing from
// the game gives "(not in the game)". Neither equals kSavedLabel, so both count as not saved.
std::string saved_label(const PlayerView& view, const std::string& folder) {
  const nlohmann::json* live = view.live_entry(folder);
  return live ? live->value("saved_label", "") : std::string("(not in the game)");
}

}  // namespace

const std::vector<SweepCommand>& sweep_commands() {
  // Built once and never changed, so pointers to its elements stay valid; chosen_commands hands
  // such pointers out.
  static const std::vector<SweepCommand> all = {
      {CommandId::FirstSave, "first save"},   {CommandId::Resave, "re-save"},
      {CommandId::PutAway, "put away"},       {CommandId::Play, "play", true},
      {CommandId::Import, "import"},          {CommandId::Restore, "restore"},
      {CommandId::Delete, "delete"},          {CommandId::MoveVault, "vault move"},
      {CommandId::RealmDownload, "Realm download"},
  };
  return all;
}

std::vector<std::string> command_args(const SweepCommand& command, const PlayerFolders& folders,
                                      const SweepTemplate& fixture) {
  switch (command.id) {
    case CommandId::FirstSave: return {"work", "save_to_vault", F::kNewGameFolder};
    case CommandId::Resave: return {"work", "save_to_vault", F::kChangedGameFolder};
    case CommandId::PutAway: return {"work", "put_away", F::kNewGameFolder};
    case CommandId::Play: return {"work", "play", F::kLibraryOnlyId};
    case CommandId::Import: return {"work", "import", folders.picked_archive().string()};
    case CommandId::Restore:
      return {"work", "restore", (folders.vault() / "backups" / F::kDeletedId / F::kDeletedBackup).string()};
    case CommandId::Delete: return {"work", "delete", F::kLibraryOnlyId};
    case CommandId::MoveVault: return {"work", "set_vault_location", folders.move_target().string()};
    case CommandId::RealmDownload: {
      // The service options come before "work", so the command is appended to them rather than the
      // other way round.
      std::vector<std::string> args = fixture.service_options();
      args.insert(args.end(), {"work", "realm_download", std::to_string(F::kRealmId), std::to_string(F::kRealmSlot),
                               "Islands"});
      return args;
    }
  }
  return {};
}

std::vector<OutsideSource> outside_sources(const SweepCommand& command, const PlayerFolders& folders,
                                           const FixtureFacts& facts) {
  switch (command.id) {
    case CommandId::Import: return {{facts.harbour, folders.picked_archive()}};
    case CommandId::Restore: return {{facts.deleted, {}}};
    default: return {};
  }
}

std::string missing_effect(const SweepCommand& command, const PlayerView& view, const PlayerFolders& folders,
                           const FixtureFacts& facts) {
  if (!view.error.empty()) return view.error;
  switch (command.id) {
    case CommandId::FirstSave: {
      const std::string label = saved_label(view, F::kNewGameFolder);
      if (label != kSavedLabel) return "the game's Meadow reads \"" + label + "\"";
      return with_content(view.library, facts.meadow.fingerprint) ? "" : "the library holds no copy of Meadow";
    }
    case CommandId::PutAway:
      // Both halves are needed: a world gone from the game without a copy in the library fails the
      // second check.
      if (view.live_entry(F::kNewGameFolder)) return "Meadow is still in the game";
      return with_content(view.library, facts.meadow.fingerprint) ? "" : "the library holds no copy of Meadow";
    case CommandId::Resave: {
      const std::string label = saved_label(view, F::kChangedGameFolder);
      if (label != kSavedLabel) return "the game's Canyon reads \"" + label + "\"";
      // Looked up by id, not by content: a re-save must replace the existing library world, and
      // the new Canyon under another id does not count.
      const ShownWorld* canyon = view.library_world(F::kCanyonId);
      const bool replaced = canyon && canyon->fingerprint == facts.canyon_game.fingerprint;
      return replaced ? "" : "the library's Canyon is not the new one";
    }
    case CommandId::Play:
      // The fixture's own two folders are skipped, so the content has to appear in a folder that
      // Play made.
      for (const ShownWorld& world : view.game) {
        if (world.key != F::kNewGameFolder && world.key != F::kChangedGameFolder &&
            world.fingerprint == facts.library_only.fingerprint) {
          return "";
        }
      }
      return "no new game folder holds Library";
    case CommandId::Import:
      return with_content(view.library, facts.harbour.fingerprint) ? "" : "the library holds no Harbour";
    case CommandId::Restore:
      return with_content(view.library, facts.deleted.fingerprint) ? "" : "the library holds no Ruins";
    case CommandId::Delete: {
      if (view.library_world(F::kLibraryOnlyId)) return "the library still shows Library";
      // The fixture already holds a backup of Library under this id with this very content,
      // 20240103-100000.mcworld. Only the "-deleted.mcworld" ending tells the copy kept by the
      // delete from that one.
      for (const ShownWorld& backup : view.backups) {
        if (backup.path.parent_path().filename() == F::kLibraryOnlyId &&
            backup.path.filename().string().ends_with("-deleted.mcworld") &&
            backup.fingerprint == facts.library_only.fingerprint) {
          return "";
        }
      }
      return "no kept copy of Library is shown";
    }
    case CommandId::MoveVault:
      // Paths compare by spelling, not by the directory they reach, so the view must name the
      // target as move_target() does.
      return view.vault_root == folders.move_target() ? "" : "the vault in use is " + view.vault_root.string();
    case CommandId::RealmDownload: {
      const ShownWorld* island = with_content(view.library, facts.realm.fingerprint);
      if (!island) return "the library holds no Island";
      const nlohmann::json* entry = view.vault_entry(island->key);
      // The null default makes an entry without a source fail like one with another source.
      if (!entry || entry->value("source", nlohmann::json()) != "realm") return "Island is not marked as the Realm's";
      return "";
    }
  }
  return "";
}

}  // namespace corvanel::sweep
