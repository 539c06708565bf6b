// The product's name and version, shared by the executable and the command bodies.
#include "app_version.h"

namespace corvanel {
const char* product_name() { return "Corvanel"; }
const char* product_version() { return "0.2.0"; }
}  // namespace corvanel
