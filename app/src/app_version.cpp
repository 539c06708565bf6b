// The product's name and version, shared by the executable and the command bodies.
namespace corvanel {
const char* product_name() { return "Corvanel"; }
const char* product_version() { return "0.1.0"; }
}  // namespace corvanel
