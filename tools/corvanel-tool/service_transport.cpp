/*
 * Takes the tool's transport settings from its service redirect options alone.
 */
#include "subcommand.h"

namespace corvanel::tool {

Result<TransportSettings> service_transport(const ToolOptions& options) {
  return service_redirect_transport(options.services);
}

}  // namespace corvanel::tool
