// The view bodies for `corvanel-tool work`: `overview` and `packs_overview`, printed as JSON.
#include "views/packs_overview.h"
#include "views/vault_overview.h"
#include "views/view_json.h"
#include "work.h"

namespace corvanel::tool {
namespace {

int run_overview(AppHandle&, const std::vector<std::string>&) {
  auto overview = overview_work();
  if (!overview.ok()) return print_record(std::move(overview).error());
  return print_record(to_json(std::move(overview).value()));
}

int run_packs_overview(AppHandle&, const std::vector<std::string>&) { return print_record(to_json(packs_overview_work())); }

}  // namespace

CORVANEL_TOOL_WORK(overview, "overview", "", run_overview);
CORVANEL_TOOL_WORK(packs_overview, "packs_overview", "", run_packs_overview);

}  // namespace corvanel::tool
