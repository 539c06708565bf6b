// Test-only override of the default transport settings, for requests sent to the fake services.
// Product code never includes this header.
#pragma once

#include "net/http_client.h"

namespace corvanel {

// Installs `settings` as the default for the scope, then restores the previous one.
class ScopedTransport {
 public:
  explicit ScopedTransport(TransportSettings settings);
  ~ScopedTransport();
  ScopedTransport(const ScopedTransport&) = delete;
  ScopedTransport& operator=(const ScopedTransport&) = delete;

 private:
  TransportSettings previous_;
};

}  // namespace corvanel
