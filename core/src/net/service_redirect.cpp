/*
 * Stores the two service options in a ServiceRedirect, a repeated flag replacing the earlier
 * value, and passes both, set or not, to redirected_transport.
 */
#include "net/service_redirect.h"

namespace corvanel {

bool take_service_redirect_option(std::string_view flag, const std::string& value, ServiceRedirect& redirect) {
  if (flag == "--service-ca") {
    redirect.ca_file = value;
    return true;
  }
  if (flag == "--service-at") {
    redirect.host_port = value;
    return true;
  }
  return false;
}

Result<TransportSettings> service_redirect_transport(const ServiceRedirect& redirect) {
  return redirected_transport(redirect.ca_file, redirect.host_port);
}

}  // namespace corvanel
