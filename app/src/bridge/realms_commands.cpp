// The bridge of the Realms, packs and profile commands: each decodes its arguments, runs its work
// on the blocking pool and answers the work's message, record or error text. The Realm detail is
// generic JSON already, so its members come out in byte order of their names.
#include "bridge/command_answers.h"
#include "bridge/command_table.h"
#include "commands/realm_commands.h"
#include "commands/realm_download.h"
#include "commands/realm_upload.h"
#include "commands/signin_commands.h"
#include "views/packs_overview.h"
#include "views/realm_detail.h"
#include "views/realms_overview.h"
#include "views/view_json.h"

namespace corvanel::bridge {
namespace {

// Writes a record with its own writer.
constexpr auto kRecord = [](auto value) { return to_json(std::move(value)); };

// The views that take no arguments and cannot fail: only their task can.
template <auto Work>
CommandTask record_command(Invocation call) {
  auto work = run_blocking(call, [] { return Work(); });
  auto outcome = co_await work;
  answer_value(call.reply, std::move(outcome), kRecord);
}

CommandTask realms_sign_out(Invocation call) {
  auto work = run_blocking(call, [] { return realms_sign_out_work(); });
  auto outcome = co_await work;
  answer_message(call.reply, std::move(outcome));
}

// The transfers between a Realm's slot and the vault: the app for progress, the Realm, an optional
// slot and a text (the new world's name, or the vault world's id).
template <auto Work>
CommandTask transfer_command(Invocation call) {
  auto work = run_blocking(call, [&app = call.app(), realm = call.args.integer(1), slot = call.args.optional_integer(2),
                                  text = std::move(call.args.text(3))] { return Work(app, realm, slot, text); });
  auto outcome = co_await work;
  answer_message(call.reply, std::move(outcome));
}

constexpr auto kDownloadWork = [](AppHandle& app, int64_t realm, std::optional<int64_t> slot, std::string name) {
  return realm_download_work(app, realm, slot, std::move(name));
};
constexpr auto kUploadWork = [](AppHandle& app, int64_t realm, std::optional<int64_t> slot, std::string id) {
  return realm_upload_work(app, realm, slot, std::move(id));
};

CommandTask realm_detail(Invocation call) {
  auto work = run_blocking(call, [realm = call.args.integer(0)] { return realm_detail_work(realm); });
  auto outcome = co_await work;
  answer(call.reply, std::move(outcome), [](nlohmann::json detail) { return detail; });
}

CommandTask realm_targets(Invocation call) {
  auto work = run_blocking(call, [] { return realm_targets_work(); });
  auto outcome = co_await work;
  answer(call.reply, std::move(outcome), kRecord);
}

CommandTask realm_rename_slot(Invocation call) {
  auto work = run_blocking(call, [realm = call.args.integer(0), slot = call.args.integer(1),
                                  name = std::move(call.args.text(2))] {
    return realm_rename_slot_work(realm, slot, name);
  });
  auto outcome = co_await work;
  answer_message(call.reply, std::move(outcome));
}

// The slot actions that take the Realm and the slot and answer a message.
template <Result<std::string> (*Work)(int64_t, int64_t)>
CommandTask slot_command(Invocation call) {
  auto work = run_blocking(call, [realm = call.args.integer(0), slot = call.args.integer(1)] { return Work(realm, slot); });
  auto outcome = co_await work;
  answer_message(call.reply, std::move(outcome));
}

CommandTask realm_open(Invocation call) {
  auto work = run_blocking(call, [realm = call.args.integer(0)] { return realm_open_work(realm); });
  auto outcome = co_await work;
  answer_message(call.reply, std::move(outcome));
}

constexpr ArgSpec kDownload[] = {{"app", ArgKind::AppHandle},
                                 {"realmId", ArgKind::Integer},
                                 {"slot", ArgKind::OptionalInteger},
                                 {"name", ArgKind::Text}};
constexpr ArgSpec kUpload[] = {{"app", ArgKind::AppHandle},
                               {"realmId", ArgKind::Integer},
                               {"slot", ArgKind::OptionalInteger},
                               {"id", ArgKind::Text}};
constexpr ArgSpec kRealm[] = {{"realmId", ArgKind::Integer}};
constexpr ArgSpec kRealmSlot[] = {{"realmId", ArgKind::Integer}, {"slot", ArgKind::Integer}};
constexpr ArgSpec kRename[] = {{"realmId", ArgKind::Integer}, {"slot", ArgKind::Integer}, {"name", ArgKind::Text}};

constexpr CommandEntry kRealmsCommands[] = {
    {"realms_overview", {}, record_command<realms_overview_work>},
    {"realms_sign_out", {}, realms_sign_out},
    {"realm_download", kDownload, transfer_command<kDownloadWork>},
    {"realm_detail", kRealm, realm_detail},
    {"realm_targets", {}, realm_targets},
    {"realm_upload", kUpload, transfer_command<kUploadWork>},
    {"realm_rename_slot", kRename, realm_rename_slot},
    {"realm_clear_packs", kRealmSlot, slot_command<realm_clear_packs_work>},
    {"realm_switch_slot", kRealmSlot, slot_command<realm_switch_slot_work>},
    {"realm_open", kRealm, realm_open},
    {"packs_overview", {}, record_command<packs_overview_work>},
    {"profile", {}, record_command<profile_work>},
};

}  // namespace

std::span<const CommandEntry> realms_commands() { return kRealmsCommands; }

}  // namespace corvanel::bridge
