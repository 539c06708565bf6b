// The two commands that hand something to the desktop's opener: a folder of the vault
// (open_folder) and a Microsoft sign-in page in the browser (open_url). The opener is started and
// watched for its short wait on the blocking pool, so a task worker never waits for it.
#include <filesystem>
#include <system_error>

#include "bridge/command_answers.h"
#include "bridge/command_table.h"
#include "bridge/opener_targets.h"
#include "commands/vault_opener.h"

namespace corvanel::bridge {
namespace {

CommandTask open_folder(Invocation call) {
  std::filesystem::path folder = vault_folder_to_open(vault_root_in_force(), call.args.text(0));
  auto work = run_blocking(call, [&launcher = call.services->launcher, target = folder.string()] {
    return launcher.start({kOpenerProgram, target});
  });
  Result<Status> started = co_await work;
  if (!started.ok()) co_return call.reply.reject(started.error().text());
  if (!started->ok()) co_return call.reply.reject("could not open Explorer: " + started->error().text());
  call.reply.resolve(message_json("Opened " + folder.string()));
}

CommandTask open_url(Invocation call) {
  std::string url = std::move(call.args.text(0));
  if (!may_open_url(url)) co_return call.reply.reject("refused to open that address");
  auto work = run_blocking(call, [&launcher = call.services->launcher, url = std::move(url)] {
    return launcher.start({kOpenerProgram, url});
  });
  Result<Status> started = co_await work;
  if (!started.ok()) co_return call.reply.reject(started.error().text());
  if (!started->ok()) co_return call.reply.reject("could not open the browser: " + started->error().text());
  call.reply.resolve(message_json(""));
}

constexpr ArgSpec kWhich[] = {{"which", ArgKind::Text}};
constexpr ArgSpec kUrl[] = {{"url", ArgKind::Text}};

constexpr CommandEntry kOpenerCommands[] = {
    {"open_folder", kWhich, open_folder},
    {"open_url", kUrl, open_url},
};

}  // namespace

std::span<const CommandEntry> opener_commands() { return kOpenerCommands; }

}  // namespace corvanel::bridge
