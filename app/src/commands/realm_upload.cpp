/*
 * Replaces the world on a Realm slot with one from the vault, keeping the slot's previous world
 * when the service has a copy. `realm_upload_work` holds the vault lock, checks world, session and
 * ownership, and settles whether a copy must be saved before anything changes.
 * `replace_realm_world` then carries out the steps on the Realm, whose order matters: pack, save
 * the copy, close, upload, reopen, name, switch back. Only after that succeeds is the uploaded
 * world marked and bound to the slot.
 */
#include "commands/realm_upload.h"

#include "commands/realm_download.h"
#include "commands/realm_fetch.h"
#include "commands/vault_opener.h"
#include "mcworld/mcworld.h"
#include "removal/removal.h"
#include "signin/session.h"
#include "vault/layout.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

// Realm 3 and slot 2 give "3-slot2", the part both archive names share.
std::string slot_file_part(int64_t realm_id, int64_t slot) {
  return std::to_string(realm_id) + "-slot" + std::to_string(slot);
}

// A transfer's archive, once it is imported or its upload is over: the vault holds what it holds.
void remove_transfer_archive(const fs::path& file) { remove_store_temporary(file); }

// Recognises the refusal by its wording, so changing that message where it is made would turn a
// busy reply into a failed close.
bool is_busy_refusal(const Error& error) { return error.text().find("busy or unavailable") != std::string::npos; }

// The slot's saved copy into the vault, marked as coming from the Realm.
Result<LibraryWorld> save_current_world(const XstsToken& token, const Vault& vault, const ReplaceRequest& request,
                                        AppHandle& app) {
  emit_step(app, "Saving the Realm's current world to your vault");
  Result<DownloadAddress> address = download_address(token, request.realm_id, request.slot);
  if (!address.ok()) return std::move(address).error().context("asking the Realm for its current world");
  const fs::path archive = before_archive_path(vault, request.realm_id, request.slot, request.stamp);
  // No byte progress is passed, because this command reports steps by label only.
  if (Status fetched = fetch_realm_archive(*address, archive, nullptr); !fetched.ok()) {
    return std::move(fetched).error().context("downloading the Realm's current world");
  }
  Result<ImportOutcome> imported = import_world(vault, archive, request.stamp, request.saved_copy_binding);
  if (!imported.ok()) return std::move(imported).error().context("saving the Realm's current world into the vault");
  // Reached only after a successful import; if the import fails, the downloaded archive stays in
  // exports.
  remove_transfer_archive(archive);
  CV_TRY_STATUS(set_world_source(vault, imported->world.id, "realm"));
  // Looked up again so that the returned record includes the source just set.
  return find_library_world(vault, imported->world.id);
}

// Asks the Realm to close and waits for it in steps of four seconds, asking once more half-way.
Status close_and_wait(const XstsToken& token, int64_t realm_id, AppHandle& app, const Sleeper& sleep) {
  emit_step(app, "Closing the Realm");
  // A busy refusal does not end the run, because the looks below decide whether the Realm really
  // closed.
  if (Status closed = close_realm(token, realm_id); !closed.ok() && !is_busy_refusal(closed.error())) {
    return std::move(closed).error().context("closing the Realm");
  }
  for (int look = 1; look <= kCloseLooks; ++look) {
    // The wait comes before each look, so the first look is at 4 seconds and the twentieth at 80.
    sleep(kCloseLookInterval);
    Result<std::string> state = realm_state(token, realm_id);
    if (!state.ok()) return std::move(state).error().context("closing the Realm");
    if (*state == "CLOSED") return ok_status();
    // Time slept so far, not measured time: look 3 gives 12 seconds.
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(kCloseLookInterval * look).count();
    emit_step(app, "Waiting for the Realm to close (" + std::to_string(waited) + "s)");
    // After look 10, at 40 seconds. The result is ignored since the following looks show whether
    // it helped.
    if (look == kSecondCloseLook) (void)close_realm(token, realm_id);
  }
  return Error("the Realm did not close in time \u2014 try again in a minute").context("closing the Realm");
}

// `save_copy` is set only when `holds_world` is. A world held without a copy to save leads to the
// answer that none could be kept.
struct SlotCopyDecision {
  bool holds_world = false;
  bool save_copy = false;
};

// Whether to keep the slot's current world first: a slot that holds a world (or whose contents
// cannot be told) is saved when the service has a copy of it. Fails, before anything changes,
// when the service cannot say whether it has one.
Result<SlotCopyDecision> decide_slot_copy(const XstsToken& token, int64_t realm_id, int64_t slot) {
  Result<RealmInfo> info = get_realm(token, realm_id);
  SlotCopyDecision decision;
  // A failed or incomplete reading counts as holding a world, so the doubt leads to a lookup of
  // the copy and not to a silent overwrite.
  decision.holds_world = !info.ok() || !info->slots_read || slot_has_world(slot, *info);
  if (!decision.holds_world) return decision;
  Result<bool> has_copy = slot_has_download(token, realm_id, slot);
  if (!has_copy.ok()) {
    return Error("could not tell whether the Realm has a saved copy of slot " + std::to_string(slot) +
                 ", so nothing was changed: " + has_copy.error().text());
  }
  decision.save_copy = *has_copy;
  return decision;
}

}  // namespace

// Fixed per slot, so a later upload to the same slot packs to the same path.
fs::path upload_archive_path(const Vault& vault, int64_t realm_id, int64_t slot) {
  return exports_dir(vault.root) / ("upload-" + slot_file_part(realm_id, slot) + ".mcworld");
}

// The stamp keeps the copies of separate runs apart.
fs::path before_archive_path(const Vault& vault, int64_t realm_id, int64_t slot, std::string_view stamp) {
  return exports_dir(vault.root) /
         ("realm-" + slot_file_part(realm_id, slot) + "-before-" + std::string(stamp) + ".mcworld");
}

// A slot the list does not mention counts as empty, so the caller must first make sure that the
// list was read.
bool slot_has_world(int64_t slot, const RealmInfo& info) {
  for (const SlotSettings& settings : info.slots) {
    if (settings.slot_id == slot && !settings.empty) return true;
  }
  return false;
}

std::string default_world_name() { return "World"; }

void emit_step(AppHandle& app, std::string label) { send_progress(app, 0, 0, std::move(label)); }

Result<std::optional<LibraryWorld>> replace_realm_world(const XstsToken& token, const Vault& vault,
                                                        const ReplaceRequest& request, AppHandle& app,
                                                        const Sleeper& sleep) {
  // Read before the upload so the Realm can be put back on this slot at the end.
  CV_TRY_ASSIGN(const std::optional<int64_t> previous_slot, active_slot(token, request.realm_id));

  // Packed before the slot's copy comes in: that import may touch vault worlds, and what goes up
  // must be the world as the player left it.
  emit_step(app, "Packing your world");
  const fs::path packed = upload_archive_path(vault, request.realm_id, request.slot);
  if (Result<uint64_t> exported = export_mcworld(request.world_folder, packed); !exported.ok()) {
    return std::move(exported).error().context("packing the world to upload");
  }

  std::optional<LibraryWorld> saved;
  if (request.save_current) {
    CV_TRY_ASSIGN(saved, save_current_world(token, vault, request, app));
  }

  // Returning here leaves the packed archive in exports, and no upload has been attempted.
  CV_TRY_STATUS(close_and_wait(token, request.realm_id, app, sleep));

  emit_step(app, "Uploading");
  // The status is held back, so the archive is removed and the Realm reopened whether or not the
  // upload worked. If both fail, the upload's error is the one reported.
  Status uploaded = upload_realm_world(token, request.realm_id, request.slot, packed);
  remove_transfer_archive(packed);
  emit_step(app, "Reopening the Realm");
  Status reopened = open_realm(token, request.realm_id);
  if (!uploaded.ok()) return std::move(uploaded).error().context("uploading the world to the Realm");
  if (!reopened.ok()) {
    return std::move(reopened).error().context(
        "the world uploaded, but the Realm could not be reopened \u2014 open it from the game");
  }

  emit_step(app, "Naming the world on the Realm");
  // The new world is already in place, so a failure to name the slot or to switch back below does
  // not fail the command.
  const std::string name = world_name_of(request.world_folder).value_or(default_world_name());
  (void)set_slot_name_and_packs(token, request.realm_id, request.slot, request.world_folder, name);

  // Nothing to switch when the replaced slot was the one being played, or when the active slot was
  // not known.
  if (previous_slot && *previous_slot != request.slot) {
    emit_step(app, "Putting the Realm back on the world it was playing");
    (void)switch_realm_slot(token, request.realm_id, *previous_slot);
  }
  return saved;
}

Result<std::string> realm_upload_work(AppHandle& app, int64_t realm_id, std::optional<int64_t> slot, std::string id,
                                      const Sleeper& sleep) {
  // Held for the whole run: the vault gains a world and its temporary archives lie in exports/.
  CV_TRY_ASSIGN(const LockedVault locked, open_vault_for_change());
  const Vault& vault = locked.vault;
  // Looked up before the session, so an unknown id ends the run without a request.
  CV_TRY_ASSIGN(const LibraryWorld world, find_library_world(vault, id));
  CV_TRY_ASSIGN(const XstsToken token, current_session());
  CV_TRY_ASSIGN(const std::vector<Realm> realms, list_realms(token));
  // Points into `realms`, which must stay alive and unchanged while `realm` is used.
  const Realm* realm = find_realm_by_id(realms, realm_id);
  if (!realm) return Error("that Realm is no longer on this account");
  // Anything but certain ownership is refused, an unknown owner included.
  if (realm->ownership != RealmOwnership::Owner) return Error("only a Realm's owner can replace its world");
  if (!slot) slot = realm->active_slot;
  if (!slot) return Error("could not tell which slot to replace");

  CV_TRY_ASSIGN(const SlotCopyDecision decision, decide_slot_copy(token, realm_id, *slot));
  // Filled by position, so the order must match the fields of `ReplaceRequest`.
  ReplaceRequest request{world.world, now_stamp(), realm_id, *slot, decision.save_copy,
                         RealmSlotBinding{realm_id, *slot}};
  CV_TRY_ASSIGN(const std::optional<LibraryWorld> bound, find_by_realm_slot(vault, realm_id, *slot));
  // A copy imported with this binding would go into the very world being uploaded and overwrite
  // the player's edits; without it the copy becomes a separate world.
  if (bound && bound->id == world.id) request.saved_copy_binding.reset();

  CV_TRY_ASSIGN(const std::optional<LibraryWorld> saved, replace_realm_world(token, vault, request, app, sleep));
  CV_TRY_STATUS(set_world_source(vault, world.id, "realm"));
  // Binding comes last and moves the slot to the uploaded world: a copy that was imported as bound
  // to the slot no longer is afterwards.
  CV_TRY_STATUS(bind_realm_slot(vault, world.id, realm_id, *slot));

  const std::string head = "\"" + world.name + "\" is now on " + realm->name;
  // A saved copy has its own answer; without one, the slot is named and `holds_world` tells a lost
  // world from an empty slot.
  if (saved) return head + " \u2014 its previous world was saved to your vault as \"" + saved->name + "\"";
  const std::string on_slot = head + " slot " + std::to_string(*slot);
  if (decision.holds_world) return on_slot + ". Minecraft had no saved copy of what was there, so none could be kept.";
  return on_slot;
}

}  // namespace corvanel
