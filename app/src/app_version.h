// The product's name and version, shared by the executable, the shell settings and the command
// bodies.
#pragma once

namespace corvanel {
const char* product_name();
const char* product_version();
}  // namespace corvanel
