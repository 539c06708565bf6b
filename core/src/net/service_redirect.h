// The two options that point the service requests of a run at a test server, shared by the
// program and the developer tool: --service-ca FILE (trust this CA besides the system's) and
// --service-at HOST:PORT (connect there, keeping the production host names in the requests).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "util/error.h"

namespace corvanel {

struct ServiceRedirect {
  std::optional<std::filesystem::path> ca_file;  // --service-ca
  std::optional<std::string> host_port;          // --service-at
};

// True when `flag` is --service-ca or --service-at; its `value` is then stored in `redirect`.
bool take_service_redirect_option(std::string_view flag, const std::string& value, ServiceRedirect& redirect);

// The transport settings of the options (redirected_transport: the product defaults when neither
// was given). Fails with redirected_transport's texts.
Result<TransportSettings> service_redirect_transport(const ServiceRedirect& redirect);

}  // namespace corvanel
