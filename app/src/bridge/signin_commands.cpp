// The bridge of the device-code sign-in: beginning it stores the sign-in in PendingLogin, each
// poll polls the stored device code once and completes the sign-in when the player has finished,
// and cancelling forgets it. The lock is never held while a work runs.
#include "bridge/command_answers.h"
#include "bridge/command_table.h"
#include "commands/signin_commands.h"
#include "views/view_json.h"

namespace corvanel::bridge {
namespace {

CommandTask realms_begin_login(Invocation call) {
  auto begin = run_blocking(call, [] { return realms_begin_login_work(); });
  auto sign_in = take_value(call.reply, co_await begin);
  if (!sign_in) co_return;
  DeviceCode code = device_code_of(*sign_in);
  Status stored = call.pending().store(std::move(*sign_in));
  if (!stored.ok()) co_return call.reply.reject(stored.error().text());
  call.reply.resolve(to_json(std::move(code)));
}

// The name a completed sign-in answers; the page takes an empty answer for "still waiting".
std::string signed_in_name(const XstsToken& token) {
  if (token.gamertag && !token.gamertag->empty()) return *token.gamertag;
  return "your account";
}

CommandTask realms_poll_login(Invocation call) {
  Result<std::string> device_code = call.pending().device_code();
  if (!device_code.ok()) co_return call.reply.reject(device_code.error().text());
  auto poll = run_blocking(call, [code = std::move(*device_code)] { return realms_poll_login_work(code); });
  auto polled = take_value(call.reply, co_await poll);
  if (!polled) co_return;
  if (!*polled) co_return call.reply.resolve(nlohmann::json(nullptr));
  auto finish = run_blocking(call, [tokens = std::move(**polled)] { return finish_login_work(tokens); });
  auto token = take_value(call.reply, co_await finish);
  if (!token) co_return;
  Status cleared = call.pending().clear();
  if (!cleared.ok()) co_return call.reply.reject(cleared.error().text());
  call.reply.resolve(nlohmann::json(signed_in_name(*token)));
}

CommandTask realms_cancel_login(Invocation call) {
  Status cleared = call.pending().clear();
  if (!cleared.ok()) co_return call.reply.reject(cleared.error().text());
  call.reply.resolve(nlohmann::json(nullptr));
}

constexpr ArgSpec kPending[] = {{"pending", ArgKind::PendingLogin}};

constexpr CommandEntry kSignInCommands[] = {
    {"realms_begin_login", kPending, realms_begin_login},
    {"realms_poll_login", kPending, realms_poll_login},
    {"realms_cancel_login", kPending, realms_cancel_login},
};

}  // namespace

std::span<const CommandEntry> signin_commands() { return kSignInCommands; }

}  // namespace corvanel::bridge
