// corvanel-tool session: whether a signed-in session is stored, and for whom. Never prints a token.
#include "signin/auth_file.h"
#include "subcommand.h"

namespace corvanel::tool {
namespace {

int run_session(const ToolOptions&, const std::vector<std::string>& args) {
  if (!args.empty()) return usage_error("session");
  const Session session = read_session();
  std::optional<std::string> gamertag;
  if (session.profile) {
    gamertag = session.profile->gamertag;
  } else if (session.realms && session.realms->gamertag) {
    gamertag = session.realms->gamertag;
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["signed_in"] = session.microsoft.has_value();
  out["gamertag"] = gamertag ? nlohmann::ordered_json(*gamertag) : nlohmann::ordered_json(nullptr);
  return print_json(out);
}

}  // namespace

CORVANEL_TOOL_SUBCOMMAND(session, "session", "", "whether a session is stored, and its gamertag", run_session);

}  // namespace corvanel::tool
