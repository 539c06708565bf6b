#include <charconv>
#include <filesystem>
#include <system_error>

#include "subcommand.h"
#include "util/file_steps.h"

namespace corvanel::tool {

Result<TransportSettings> service_transport(const ToolOptions& options) {
  TransportSettings settings;
  if (options.service_ca) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*options.service_ca, ec)) {
      return Error("--service-ca: " + display_path(*options.service_ca) + " is not a readable file");
    }
    settings.extra_ca_file = *options.service_ca;
  }
  if (options.service_at) {
    const std::string& at = *options.service_at;
    const size_t colon = at.rfind(':');
    int port = 0;
    const char* end = at.data() + at.size();
    const bool port_ok = colon != std::string::npos && colon + 1 < at.size() &&
                         std::from_chars(at.data() + colon + 1, end, port).ptr == end && port > 0 && port < 65536;
    const std::string host = colon == std::string::npos ? std::string() : at.substr(0, colon);
    if (!port_ok || host.empty() || host.find_first_of(" ,") != std::string::npos) {
      return Error("--service-at wants HOST:PORT, got \"" + at + "\"");
    }
    // Every service host on any port goes to HOST:PORT; names and certificate checks stay the same.
    settings.connect_to = {"::" + host + ":" + std::to_string(port)};
  }
  return settings;
}

}  // namespace corvanel::tool
