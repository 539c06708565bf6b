#include "subcommand.h"

namespace corvanel::tool {

Result<TransportSettings> service_transport(const ToolOptions& options) {
  return redirected_transport(options.service_ca, options.service_at);
}

}  // namespace corvanel::tool
