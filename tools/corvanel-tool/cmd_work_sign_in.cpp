// `corvanel-tool work sign_in`: a whole device-code sign-in on the terminal, as the page and the
// bridge would drive it, polling at the service's interval.
#include <chrono>
#include <iostream>
#include <thread>

#include "commands/signin_commands.h"
#include "subcommand.h"
#include "work.h"

namespace corvanel::tool {
namespace {

// Polls right away, then at the service's interval while the player has not finished.
int run_sign_in(AppHandle&, const std::vector<std::string>&) {
  Result<DeviceAuthorization> begun = realms_begin_login_work();
  if (!begun.ok()) return fail(begun.error().text());
  std::cout << "Open " << begun->verification_uri << " and enter the code " << begun->user_code << std::endl;
  while (true) {
    Result<std::optional<MicrosoftTokens>> polled = realms_poll_login_work(begun->device_code);
    if (!polled.ok()) return fail(polled.error().text());
    if (*polled) {
      Result<XstsToken> signed_in = finish_login_work(std::move(**polled));
      if (!signed_in.ok()) return fail(signed_in.error().text());
      std::cout << "Signed in as " << signed_in->gamertag.value_or("your account") << "\n";
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::seconds(begun->interval));
  }
}

}  // namespace

CORVANEL_TOOL_WORK(sign_in, "sign_in", "", run_sign_in);

}  // namespace corvanel::tool
