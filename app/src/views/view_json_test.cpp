/*
 * Compares the JSON text of two overview records with literals kept in the test itself. The
 * records are mostly left at their defaults, so the literals also fix what an untouched member
 * looks like. The vault record is written straight to text, the packs record through a JSON value
 * that is then dumped.
 */
#include "views/view_json.h"

#include <gtest/gtest.h>

#include "views/vault_overview_json.h"

namespace corvanel {
namespace {

TEST(ViewJson, MembersInTheRecordsOrderWithAbsentValuesAsNull) {
  VaultOverview overview;
  overview.vault_root = "/v";
  LiveWorld live;
  live.folder = "w";
  live.name = "W";
  live.mode = "-";
  live.version = "-";
  live.saved_label = std::string(kNotInVaultLabel);
  live.error = "bad";
  overview.live.push_back(live);
  VaultWorld world;
  world.id = "id";
  world.last_played = -3;
  world.packs = {"Kit"};
  overview.vault.push_back(world);
  // The backup holds 3 bytes while backup_bytes is left at 0, and 0 is expected: the writer copies
  // totals and does not add them up.
  overview.backups.push_back(BackupGroup{"G", 3, {BackupEntry{"manual", 3, "/v/b/manual.mcworld"}}});
  overview.unsaved = 1;
  EXPECT_EQ(vault_overview_json(overview),
            R"({"vault_root":"/v","game_running":[],"live":[{"folder":"w","name":"W","mode":"-","version":"-",)"
            R"("last_played":null,"size_bytes":0,"saved":false,"saved_label":"Not in the vault yet","packs":[],)"
            R"("missing_packs":0,"icon":null,"error":"bad"}],"vault":[{"id":"id","name":"","mode":"","version":"",)"
            R"("last_played":-3,"size_bytes":0,"in_game":false,"packs":["Kit"],"missing_packs":0,"backup_count":0,)"
            R"("icon":null,"source":null}],"backups":[{"name":"G","total_bytes":3,"backups":[{"label":"manual",)"
            R"("size_bytes":3,"path":"/v/b/manual.mcworld"}]}],"unsaved":1,"live_bytes":0,"vault_bytes":0,)"
            R"("backup_bytes":0})");

  PacksOverview packs;
  PackInfo pack;
  pack.uuid = "?";
  pack.name = "P";
  pack.version = "1.0";
  pack.category = "Add-on";
  pack.used_by = {"W"};
  packs.packs.push_back(pack);
  packs.missing = {"ab"};
  // The expected order is not alphabetical, so a JSON value that sorted its members by name would
  // fail here.
  EXPECT_EQ(to_json(packs).dump(),
            R"({"packs":[{"uuid":"?","name":"P","description":null,"version":"1.0","category":"Add-on",)"
            R"("icon":null,"size_bytes":0,"used_by":["W"]}],"persona_count":0,"total_bytes":0,"missing":["ab"]})");
}

}  // namespace
}  // namespace corvanel
