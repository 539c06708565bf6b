// The Realms and sign-in bodies for corvanel-tool work, arguments in the bodies' order: a Realm id,
// a slot number or "-" for none, then a name or a vault id. Records print as JSON; `sign_in`
// drives a whole device-code sign-in as the page and the bridge would.
#include <charconv>
#include <chrono>
#include <iostream>
#include <thread>

#include "commands/realm_commands.h"
#include "commands/realm_download.h"
#include "commands/realm_upload.h"
#include "commands/signin_commands.h"
#include "subcommand.h"
#include "views/realm_detail.h"
#include "views/realms_overview.h"
#include "views/view_json.h"
#include "work.h"

namespace corvanel::tool {
namespace {

std::optional<int64_t> integer_argument(const std::string& text) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be one number: "7" gives 7, while "7x", "+7" and a number beyond int64_t
  // give nullopt. The sign and size of a valid number are not judged, so "-1" passes.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Reads the Realm id and, when `slot_at` is given, the slot ("-": none) of a body's arguments.
struct RealmArgs {
  int64_t realm_id = 0;
  // Empty in two cases: the command takes no slot, or it takes an optional one and got "-".
  std::optional<int64_t> slot;
};
// Reads args[0], and args[1] when with_slot is set, without looking at the size. That relies on
// run_work, which compares the number of arguments with the words of the registered usage text
// before it calls a body.
Result<RealmArgs> realm_args(const std::vector<std::string>& args, bool with_slot, bool slot_optional) {
  RealmArgs out;
  const std::optional<int64_t> id = integer_argument(args[0]);
  if (!id) return Error("not a Realm id: " + args[0]);
  out.realm_id = *id;
  if (!with_slot) return out;
  // This comes before the number parsing, which would refuse "-". Where the slot is required, "-"
  // falls through and ends as "not a slot number: -".
  if (slot_optional && args[1] == "-") return out;
  out.slot = integer_argument(args[1]);
  if (!out.slot) return Error("not a slot number: " + args[1]);
  return out;
}

// Runs `body` only once the arguments have parsed; otherwise the parse error becomes the exit
// status. When with_slot is true and slot_optional is false, `body` may therefore dereference the
// slot unchecked.
template <typename Body>
int with_realm(const std::vector<std::string>& args, bool with_slot, bool slot_optional, Body&& body) {
  Result<RealmArgs> parsed = realm_args(args, with_slot, slot_optional);
  if (!parsed.ok()) return fail(parsed.error().text());
  return body(*parsed);
}

int run_realms_overview(AppHandle&, const std::vector<std::string>&) {
  return print_record(to_json(realms_overview_work()));
}

int run_realm_targets(AppHandle&, const std::vector<std::string>&) {
  Result<std::vector<RealmSummary>> targets = realm_targets_work();
  // A failure goes to print_record as an error, so both outcomes of the body leave through the
  // same function.
  if (!targets.ok()) return print_record(std::move(targets).error());
  return print_record(to_json(std::move(targets).value()));
}

int run_realm_detail(AppHandle&, const std::vector<std::string>& args) {
  return with_realm(args, false, false, [](const RealmArgs& a) {
    Result<nlohmann::json> detail = realm_detail_work(a.realm_id);
    if (!detail.ok()) return print_record(std::move(detail).error());
    // nlohmann::json holds its keys sorted by name. Turning it into ordered_json keeps that sorted
    // order; it does not bring back the order in which the keys were set.
    return print_record(nlohmann::ordered_json(*detail));
  });
}

int run_realm_open(AppHandle&, const std::vector<std::string>& args) {
  return with_realm(args, false, false, [](const RealmArgs& a) { return print_message(realm_open_work(a.realm_id)); });
}

// The flags ask for a slot and refuse "-", which is what makes `*a.slot` valid in the lambda.
// Setting the second flag to true would break that.
int run_realm_switch_slot(AppHandle&, const std::vector<std::string>& args) {
  return with_realm(args, true, false,
                    [](const RealmArgs& a) { return print_message(realm_switch_slot_work(a.realm_id, *a.slot)); });
}

int run_realm_clear_packs(AppHandle&, const std::vector<std::string>& args) {
  return with_realm(args, true, false,
                    [](const RealmArgs& a) { return print_message(realm_clear_packs_work(a.realm_id, *a.slot)); });
}

int run_realm_rename_slot(AppHandle&, const std::vector<std::string>& args) {
  // Captures by reference to reach args[2], the new name. with_realm calls the lambda before it
  // returns, so the reference stays valid.
  return with_realm(args, true, false, [&](const RealmArgs& a) {
    return print_message(realm_rename_slot_work(a.realm_id, *a.slot, args[2]));
  });
}

int run_realm_download(AppHandle& app, const std::vector<std::string>& args) {
  return with_realm(args, true, true, [&](const RealmArgs& a) {
    // The slot is passed on as an optional, not dereferenced, because "-" leaves it empty. `app`
    // goes along so that the work can emit progress events.
    return print_message(realm_download_work(app, a.realm_id, a.slot, args[2]));
  });
}

int run_realm_upload(AppHandle& app, const std::vector<std::string>& args) {
  return with_realm(args, true, true, [&](const RealmArgs& a) {
    // Has the same argument layout as the download, but the third argument is a vault id here and
    // not a name.
    return print_message(realm_upload_work(app, a.realm_id, a.slot, args[2]));
  });
}

int run_profile(AppHandle&, const std::vector<std::string>&) { return print_record(to_json(profile_work())); }

int run_sign_out(AppHandle&, const std::vector<std::string>&) { return print_message(realms_sign_out_work()); }

// Polls right away, then at the service's interval while the player has not finished.
int run_sign_in(AppHandle&, const std::vector<std::string>&) {
  Result<DeviceAuthorization> begun = realms_begin_login_work();
  if (!begun.ok()) return fail(begun.error().text());
  // std::endl flushes, so the address and the code are visible before the loop starts waiting,
  // even when the output goes to a pipe.
  std::cout << "Open " << begun->verification_uri << " and enter the code " << begun->user_code << std::endl;
  // Has no limit of its own: it ends when a poll fails or when one yields tokens.
  while (true) {
    Result<std::optional<MicrosoftTokens>> polled = realms_poll_login_work(begun->device_code);
    if (!polled.ok()) return fail(polled.error().text());
    // A poll has three answers: an error, handled above; success with an empty optional, meaning
    // not finished yet; and success with tokens. `*polled` is the optional and `**polled` the
    // tokens, which are moved out because the loop ends here.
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

// The third macro argument is more than help text: run_work counts its words to decide how many
// arguments the body needs. An empty text means none are accepted.
CORVANEL_TOOL_WORK(realms_overview, "realms_overview", "", run_realms_overview);
CORVANEL_TOOL_WORK(realm_targets, "realm_targets", "", run_realm_targets);
CORVANEL_TOOL_WORK(realm_detail, "realm_detail", "ID", run_realm_detail);
CORVANEL_TOOL_WORK(realm_open, "realm_open", "ID", run_realm_open);
CORVANEL_TOOL_WORK(realm_switch_slot, "realm_switch_slot", "ID SLOT", run_realm_switch_slot);
CORVANEL_TOOL_WORK(realm_clear_packs, "realm_clear_packs", "ID SLOT", run_realm_clear_packs);
CORVANEL_TOOL_WORK(realm_rename_slot, "realm_rename_slot", "ID SLOT NAME", run_realm_rename_slot);
// "SLOT|-" has no space and so counts as one word, which makes three arguments in all. Writing it
// as "SLOT | -" would demand five.
CORVANEL_TOOL_WORK(realm_download, "realm_download", "ID SLOT|- NAME", run_realm_download);
CORVANEL_TOOL_WORK(realm_upload, "realm_upload", "ID SLOT|- VAULT_ID", run_realm_upload);
CORVANEL_TOOL_WORK(profile, "profile", "", run_profile);
CORVANEL_TOOL_WORK(realms_sign_out, "realms_sign_out", "", run_sign_out);
CORVANEL_TOOL_WORK(sign_in, "sign_in", "", run_sign_in);

}  // namespace corvanel::tool
