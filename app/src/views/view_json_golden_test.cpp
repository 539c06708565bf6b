// The reply text of every result record, compared byte for byte with the files in
// app/testdata/golden, which the page's own tests feed to the page. CORVANEL_WRITE_GOLDEN=1
// rewrites the files from the records below instead of comparing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>

#include "testing/temp_dir.h"
#include "views/json_text.h"
#include "views/vault_overview_json.h"
#include "views/view_json.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

// Written into size fields so the golden files pin all twenty digits, 18446744073709551615. A
// writer that passed through a signed 64-bit type or a double would change them.
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
// The lowest value, -9223372036854775808, has no positive counterpart in int64_t, so a writer that
// negated before printing the digits would overflow.
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();

// Every kind of character a name may bring: the escaped ones, the control characters, DEL, the
// solidus, non-ASCII text and a byte that is not UTF-8 (written as U+FFFD).
const std::string kAwkwardName = "A \"quoted\" back\\slash/solidus\b\f\n\r\t\x01\x1f\x7f é 世界 🌍 bad\xff";

// ASSERT_TRUE returns from this helper only, so after a record whose text failed the calling test
// still goes on to its next golden file.
void expect_golden(const std::string& file, const Result<std::string>& text) {
  ASSERT_TRUE(text.ok()) << text.error().text();
  const fs::path path = fs::path(CORVANEL_GOLDEN_DIR) / file;
  // Only the variable's presence counts, so setting it to 0 rewrites the files too. Nothing is
  // compared in this mode.
  if (std::getenv("CORVANEL_WRITE_GOLDEN") != nullptr) {
    // The line break is added here and again in the comparison below, not by the JSON writer.
    // Change both together or every file stops matching.
    testing::write_file(path, *text + "\n");
    return;
  }
  EXPECT_EQ(testing::read_file(path), *text + "\n") << file;
}

// Each list pairs a well-filled record with a sparse one, so optional members are compared both
// with a value and without one.
TEST(GoldenJson, VaultOverview) {
  VaultOverview o;
  o.vault_root = "/home/player/Corvanel";
  o.game_running = {"Minecraft.Windows.exe"};
  LiveWorld full;
  full.folder = "Zx8AAA==";
  full.name = kAwkwardName;
  full.mode = "Creative";
  full.version = "1.21.50";
  full.last_played = 1734300000;
  full.size_bytes = kU64Max;
  full.saved = true;
  full.saved_label = "Saved in the vault";
  full.packs = {"Faithful Textures", "Mob Pack"};
  full.missing_packs = 1;
  full.icon = "data:image/jpeg;base64,/9j/4AAQ";
  LiveWorld unreadable;
  // Puts a byte that is not UTF-8 into a folder name as well, not just into a display name.
  unreadable.folder = "folder\xff";
  unreadable.name = "<unnamed>";
  unreadable.mode = "-";
  unreadable.version = "-";
  unreadable.saved_label = "Not in the vault yet";
  unreadable.error = "reading level.dat: unexpected end of file";
  o.live = {full, unreadable};
  VaultWorld kept;
  kept.id = "Zx8AAA==";
  kept.name = "Hill";
  kept.mode = "Survival";
  kept.version = "1.20.0";
  kept.last_played = kI64Min;
  kept.size_bytes = 4096;
  kept.in_game = true;
  kept.packs = {"Mob Pack"};
  kept.backup_count = 3;
  kept.icon = "data:image/jpeg;base64,/9j/";
  kept.source = "realm";
  // Sets the four text members alone. Time, sizes, icon and source keep the record's defaults,
  // which the golden file therefore fixes as well.
  VaultWorld bare;
  bare.id = "bare";
  bare.name = "Bare";
  bare.mode = "?";
  bare.version = "-";
  o.vault = {kept, bare};
  // The group total is given by hand and agrees with its entries, 200 + 100 = 300. The second
  // group covers an empty list of backups.
  o.backups = {BackupGroup{"Hill",
                           300,
                           {BackupEntry{"14 Dec 2024, 02:15 · kept when deleted", 200,
                                        "/home/player/Corvanel/backups/Zx8AAA==/20241214-021500-deleted.mcworld"},
                            BackupEntry{"manual copy", 100, "/home/player/Corvanel/backups/Zx8AAA==/manual copy.mcworld"}}},
               BackupGroup{"Empty", 0, {}}};
  // The totals fit the records above: one live world is not saved, 4096 is the size of the one
  // vault world that has a size, and 300 is the first group's total.
  o.unsaved = 1;
  o.live_bytes = kU64Max;
  o.vault_bytes = 4096;
  o.backup_bytes = 300;
  // This record has a writer that gives the text directly; the records below go through to_json
  // and then compact_json.
  expect_golden("vault_overview.json", vault_overview_json(o));
}

TEST(GoldenJson, PacksOverview) {
  PacksOverview o;
  PackInfo pack;
  pack.uuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
  pack.name = "Faithful \"HD\"";
  // The line break here and the quotes in the name above must come out escaped.
  pack.description = "Sharper\ntextures";
  pack.version = "1.2.3";
  pack.category = "Resource packs";
  pack.icon = "data:image/png;base64,iVBORw0K";
  pack.size_bytes = kU64Max;
  pack.used_by = {"Hill", "Valley"};
  // Leaves description, icon and used_by unset, the counterpart of the filled pack above.
  PackInfo bare;
  bare.uuid = "?";
  bare.name = "Unnamed";
  bare.version = "?";
  bare.category = "Add-on";
  o.packs = {pack, bare};
  o.persona_count = 12;
  o.total_bytes = kU64Max;
  o.missing = {"00112233445566778899aabbccddeeff"};
  expect_golden("packs_overview.json", compact_json(to_json(o)));
}

TEST(GoldenJson, DeviceCodeAndProgress) {
  expect_golden("device_code.json",
                compact_json(to_json(DeviceCode{"ABCD-EFGH", "https://www.microsoft.com/link", 5})));
  expect_golden("progress.json", compact_json(to_json(ProgressPayload{3, kU64Max, kAwkwardName})));
  // Both numbers are zero beside a message, kept in a file of its own next to the one with the
  // largest number.
  expect_golden("progress_step.json", compact_json(to_json(ProgressPayload{0, 0, "Packing your world"})));
}

TEST(GoldenJson, RealmsRecords) {
  // The three summaries cover the optional numbers in turn: both present here, both absent in the
  // next, and the first alone in the last.
  RealmSummary mine{7, kAwkwardName, "OPEN", "12 days left", false, 1, 10, "yours", true};
  RealmSummary lapsed{kI64Min, "Old", "CLOSED", "expired", true, std::nullopt, std::nullopt, "yours", true};
  RealmSummary joined{9, "Friends", "OPEN", "active", false, 2, std::nullopt, "joined", false};
  RealmsOverview overview{true, Profile{"BlockBuilder", "data:image/png;base64,iVBORw0K", "12345"},
                          {mine}, {lapsed}, {joined}, std::nullopt};
  expect_golden("realms_overview.json", compact_json(to_json(overview)));
  // A default-built record, so this file also changes when a member's default does.
  expect_golden("realms_overview_signed_out.json", compact_json(to_json(RealmsOverview{})));
  RealmsOverview failed{true, std::nullopt, {}, {}, {}, "not signed in"};
  expect_golden("realms_overview_error.json", compact_json(to_json(failed)));
  expect_golden("realm_targets.json", compact_json(to_json(std::vector<RealmSummary>{mine})));
  // Wrapped in std::optional so that a present profile and the absent one on the next line go
  // through the same to_json.
  expect_golden("profile.json", compact_json(to_json(std::optional<Profile>(Profile{"Alex", std::nullopt, std::nullopt}))));
  expect_golden("profile_none.json", compact_json(to_json(std::optional<Profile>())));
}

// The detail's parts are generic JSON, so their members come in byte order of their names.
TEST(GoldenJson, RealmDetailParts) {
  RealmSlot slot;
  slot.slot_id = 1;
  slot.name = kAwkwardName;
  slot.game_mode = "Survival";
  slot.difficulty = "Normal";
  slot.seed = "-123456789";
  slot.active = true;
  slot.can_backup = true;
  slot.stored_is_older_world = false;
  // One pack has an icon and true, the other no icon and false, so both forms stand in one array.
  slot.packs = {SlotPack{"Mob Pack", "data:image/png;base64,iVBORw0K", true}, SlotPack{"Missing", std::nullopt, false}};
  slot.rules = {{"Keep inventory", "on"}, {"Daylight cycle", "off"}};
  slot.icon = "data:image/jpeg;base64,/9j/";
  // Only the number, the name and the flag are set; the second slot file thus shows the defaults
  // of everything else.
  RealmSlot empty;
  empty.slot_id = 3;
  empty.name = "Unnamed world";
  empty.empty = true;
  expect_golden("realm_slot.json", compact_json(to_json(slot)));
  expect_golden("realm_slot_empty.json", compact_json(to_json(empty)));
  expect_golden("realm_player.json", compact_json(to_json(RealmPlayer{"Steve", "OPERATOR", true, 1734300000})));
  expect_golden("realm_player_bare.json", compact_json(to_json(RealmPlayer{"Player", std::nullopt, false, std::nullopt})));
}

}  // namespace
}  // namespace corvanel
