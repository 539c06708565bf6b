#include "bridge/command_dispatcher.h"

namespace corvanel::bridge {
namespace {

// The call's task: decode in the declared order, answer the first failure, else hand the call to
// the command's body.
void start_task(const CommandEntry& entry, shell::CommandCall call, BridgeServices& services) {
  Reply reply(std::move(call.responder));
  try {
    Result<DecodedArgs> args = decode_args(entry.name, entry.args, call.args);
    if (!args.ok()) return reply.reject(args.error().text());
    entry.body(Invocation{std::move(call.name), std::move(args).value(), std::move(reply), &services});
  } catch (...) {
    // Only a failed allocation gets here; a body that had started answers for itself.
    reply.task_failed(describe_fault(std::current_exception()));
  }
}

}  // namespace

CommandBridge::CommandBridge(AppHandle& app, std::span<const CommandEntry> table, std::unique_ptr<Launcher> launcher)
    : table_(table), launcher_(std::move(launcher)), services_{app, *launcher_, runtime_, {}} {}

bool CommandBridge::dispatch(shell::CommandCall& call) {
  const CommandEntry* entry = find_command(table_, call.name);
  if (entry == nullptr) return false;
  runtime_.spawn(Job([entry, call = std::move(call), &services = services_]() mutable {
    start_task(*entry, std::move(call), services);
  }));
  return true;
}

}  // namespace corvanel::bridge

namespace corvanel {

shell::CommandHandler make_command_dispatcher(shell::ShellContext& shell) {
  auto bridge = std::make_shared<bridge::CommandBridge>(shell.app_handle());
  return [bridge](shell::CommandCall& call) { return bridge->dispatch(call); };
}

}  // namespace corvanel
