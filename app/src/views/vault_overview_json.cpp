/*
 * Goes over the overview twice: once to add up the lengths of its texts, which gives the writer
 * its starting size, and once to write the members through a single JsonWriter. The record is only
 * read. The write helpers share that writer and close whatever they open, so the caller can go
 * straight on with its next key or array item. A text member added to a record needs a line in
 * both passes, or the estimate falls short by its length.
 */
#include "views/vault_overview_json.h"

#include "views/json_writer.h"

namespace corvanel {
namespace {

// Members, quotes and separators of one world besides its texts; a guess that errs high.
constexpr size_t kWorldFrameBytes = 256;

// An absent text counts as nothing here; the null written for it comes out of the fixed allowance
// per world.
size_t text_bytes(const std::optional<std::string>& text) { return text ? text->size() : 0; }

// The 3 stands for two quotes and a comma. For "ab" and "c" this gives 5 + 4 = 9, while ["ab","c"]
// takes 10: the brackets are left to the caller's fixed allowance.
size_t texts_bytes(const std::vector<std::string>& texts) {
  size_t bytes = 0;
  for (const std::string& text : texts) bytes += text.size() + 3;
  return bytes;
}

// The text's size, near enough that it is written without being moved as it grows (escapes may
// make it a little longer, which costs one move at most).
size_t expected_bytes(const VaultOverview& o) {
  size_t bytes = 256 + o.vault_root.size() + texts_bytes(o.game_running);
  for (const LiveWorld& w : o.live) {
    bytes += kWorldFrameBytes + w.folder.size() + w.name.size() + w.mode.size() + w.version.size() +
             w.saved_label.size() + texts_bytes(w.packs) + text_bytes(w.icon) + text_bytes(w.error);
  }
  for (const VaultWorld& w : o.vault) {
    bytes += kWorldFrameBytes + w.id.size() + w.name.size() + w.mode.size() + w.version.size() +
             texts_bytes(w.packs) + text_bytes(w.icon) + text_bytes(w.source);
  }
  for (const BackupGroup& g : o.backups) {
    bytes += 64 + g.name.size();
    for (const BackupEntry& b : g.backups) bytes += 64 + b.label.size() + b.path.size();
  }
  // A sixty-fourth on top leaves room for some escapes: 6400 bytes become 6500.
  return bytes + bytes / 64;
}

void write_texts(JsonWriter& out, const std::vector<std::string>& texts) {
  out.begin_array();
  for (const std::string& text : texts) out.string(text);
  out.end_array();
}

// Every key must be followed by exactly one value, and the order of the calls is the order of the
// members in the text. An unknown last play is written as null, which keeps it apart from a
// recorded time of 0.
void write_live(JsonWriter& out, const LiveWorld& w) {
  out.begin_object();
  out.key("folder");
  out.string(w.folder);
  out.key("name");
  out.string(w.name);
  out.key("mode");
  out.string(w.mode);
  out.key("version");
  out.string(w.version);
  out.key("last_played");
  out.number_or_null(w.last_played);
  out.key("size_bytes");
  out.number(w.size_bytes);
  out.key("saved");
  out.boolean(w.saved);
  out.key("saved_label");
  out.string(w.saved_label);
  out.key("packs");
  write_texts(out, w.packs);
  out.key("missing_packs");
  out.number(w.missing_packs);
  out.key("icon");
  out.string_or_null(w.icon);
  out.key("error");
  out.string_or_null(w.error);
  out.end_object();
}

void write_vault(JsonWriter& out, const VaultWorld& w) {
  out.begin_object();
  out.key("id");
  out.string(w.id);
  out.key("name");
  out.string(w.name);
  out.key("mode");
  out.string(w.mode);
  out.key("version");
  out.string(w.version);
  out.key("last_played");
  out.number_or_null(w.last_played);
  out.key("size_bytes");
  out.number(w.size_bytes);
  out.key("in_game");
  out.boolean(w.in_game);
  out.key("packs");
  write_texts(out, w.packs);
  out.key("missing_packs");
  out.number(w.missing_packs);
  out.key("backup_count");
  out.number(w.backup_count);
  out.key("icon");
  out.string_or_null(w.icon);
  out.key("source");
  out.string_or_null(w.source);
  out.end_object();
}

void write_group(JsonWriter& out, const BackupGroup& g) {
  out.begin_object();
  out.key("name");
  out.string(g.name);
  out.key("total_bytes");
  out.number(g.total_bytes);
  out.key("backups");
  out.begin_array();
  // Written in the order the group holds them, since nothing is sorted at this stage.
  for (const BackupEntry& b : g.backups) {
    out.begin_object();
    out.key("label");
    out.string(b.label);
    out.key("size_bytes");
    out.number(b.size_bytes);
    out.key("path");
    out.string(b.path);
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

}  // namespace

std::string vault_overview_json(const VaultOverview& o) {
  // The size is an estimate, not a limit: a longer text still comes out whole.
  JsonWriter out(expected_bytes(o));
  out.begin_object();
  out.key("vault_root");
  out.string(o.vault_root);
  out.key("game_running");
  write_texts(out, o.game_running);
  out.key("live");
  out.begin_array();
  for (const LiveWorld& w : o.live) write_live(out, w);
  out.end_array();
  out.key("vault");
  out.begin_array();
  for (const VaultWorld& w : o.vault) write_vault(out, w);
  out.end_array();
  out.key("backups");
  out.begin_array();
  for (const BackupGroup& g : o.backups) write_group(out, g);
  out.end_array();
  out.key("unsaved");
  out.number(o.unsaved);
  out.key("live_bytes");
  out.number(o.live_bytes);
  out.key("vault_bytes");
  out.number(o.vault_bytes);
  out.key("backup_bytes");
  out.number(o.backup_bytes);
  out.end_object();
  return out.take();
}

}  // namespace corvanel
