// The bridge of the vault and game commands: each decodes its arguments, runs its work on the
// blocking pool and answers the work's message, record or error text.
#include "bridge/command_answers.h"
#include "bridge/command_table.h"
#include "commands/save_all.h"
#include "commands/vault_location.h"
#include "commands/world_commands.h"
#include "views/vault_overview.h"
#include "views/vault_overview_json.h"
#include "views/view_json.h"

namespace corvanel::bridge {
namespace {

// The commands whose one argument is a text handed to a work answering a message.
template <Result<std::string> (*Work)(std::string_view)>
CommandTask text_command(Invocation call) {
  auto work = run_blocking(call, [arg = std::move(call.args.text(0))] { return Work(arg); });
  auto outcome = co_await work;
  answer_message(call.reply, std::move(outcome));
}

// The overview reads its worlds side by side on the blocking pool and is written into its reply
// text there too, so the task only hands that text on.
CommandTask overview(Invocation call) {
  auto work = run_blocking(call, [&runtime = call.services->runtime]() -> Result<std::string> {
    CV_TRY_ASSIGN(const VaultOverview overview, overview_work(blocking_pool_loop(runtime)));
    return vault_overview_json(overview);
  });
  auto outcome = co_await work;
  if (std::optional<std::string> text = take_value(call.reply, std::move(outcome))) {
    call.reply.resolve_json_text(std::move(*text));
  }
}

CommandTask game_status(Invocation call) {
  auto work = run_blocking(call, [] { return game_status_work(); });
  auto outcome = co_await work;
  answer_value(call.reply, std::move(outcome), texts_json);
}

CommandTask save_all(Invocation call) {
  auto work = run_blocking(call, [&app = call.app()] { return save_all_work(app); });
  auto outcome = co_await work;
  answer_message(call.reply, std::move(outcome));
}

CommandTask set_vault_location(Invocation call) {
  auto work = run_blocking(
      call, [&app = call.app(), path = std::move(call.args.text(1))] { return set_vault_location_work(app, path); });
  auto outcome = co_await work;
  answer_message(call.reply, std::move(outcome));
}

constexpr ArgSpec kFolder[] = {{"folder", ArgKind::Text}};
constexpr ArgSpec kId[] = {{"id", ArgKind::Text}};
constexpr ArgSpec kPath[] = {{"path", ArgKind::Text}};
constexpr ArgSpec kApp[] = {{"app", ArgKind::AppHandle}};
constexpr ArgSpec kAppPath[] = {{"app", ArgKind::AppHandle}, {"path", ArgKind::Text}};

constexpr CommandEntry kVaultCommands[] = {
    {"overview", {}, overview},
    {"save_to_vault", kFolder, text_command<save_to_vault_work>},
    {"save_all", kApp, save_all},
    {"put_away", kFolder, text_command<put_away_work>},
    {"play", kId, text_command<play_work>},
    {"back_up", kId, text_command<back_up_work>},
    {"delete", kId, text_command<delete_work>},
    {"restore", kPath, text_command<restore_work>},
    {"delete_backup", kPath, text_command<delete_backup_work>},
    {"import", kPath, text_command<import_work>},
    {"export", kId, text_command<export_work>},
    {"game_status", {}, game_status},
    {"set_vault_location", kAppPath, set_vault_location},
};

}  // namespace

std::span<const CommandEntry> vault_commands() { return kVaultCommands; }

}  // namespace corvanel::bridge
