// corvanel-tool [GLOBAL OPTIONS] SUBCOMMAND [ARGS]
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "subcommand.h"

namespace corvanel::tool {

namespace {
std::vector<Subcommand>& registry() {
  static std::vector<Subcommand> all;
  return all;
}

void print_help() {
  std::cout << "usage: corvanel-tool [--vault DIR] [--service-ca FILE] [--service-at HOST:PORT] "
               "SUBCOMMAND [ARGS]\n\nsubcommands:\n";
  for (const Subcommand& c : subcommands()) {
    std::string head = std::string(c.name) + " " + c.usage;
    if (head.size() < 28) head.resize(28, ' ');
    std::cout << "  " << head << "  " << c.summary << "\n";
  }
}
}  // namespace

Registration::Registration(Subcommand command) { registry().push_back(command); }
const std::vector<Subcommand>& subcommands() { return registry(); }

int fail(const std::string& text) {
  std::cerr << text << "\n";
  return 1;
}

int usage_error(const char* name) {
  for (const Subcommand& c : subcommands()) {
    if (std::strcmp(c.name, name) == 0) std::cerr << "usage: corvanel-tool " << c.name << " " << c.usage << "\n";
  }
  return 2;
}

int print_json(const nlohmann::ordered_json& value) {
  // Written straight to the stream: an overview with its pictures runs to many MB, and dump()
  // would first grow a string of that size.
  nlohmann::detail::serializer<nlohmann::ordered_json> out(nlohmann::detail::output_adapter<char>(std::cout), ' ',
                                                          nlohmann::json::error_handler_t::replace);
  out.dump(value, true, false, 2);
  std::cout << "\n";
  return 0;
}

namespace {

int run_tool(int argc, char** argv) {
  ToolOptions options;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    const std::string flag = argv[i];
    if (flag == "--help") {
      print_help();
      return 0;
    }
    if (i + 1 >= argc) return fail("missing value for " + flag);
    const std::string value = argv[++i];
    if (flag == "--vault") {
      options.vault = value;
    } else if (!corvanel::take_service_redirect_option(flag, value, options.services)) {
      return fail("unknown option " + flag);
    }
  }
  if (i >= argc) {
    print_help();
    return 2;
  }
  const std::string name = argv[i++];
  corvanel::Result<corvanel::TransportSettings> transport = service_transport(options);
  if (!transport.ok()) return fail(transport.error().text());
  corvanel::set_default_transport(std::move(transport).value());
  for (const Subcommand& c : subcommands()) {
    if (name == c.name) return c.run(options, std::vector<std::string>(argv + i, argv + argc));
  }
  return fail("unknown subcommand " + name + " (see --help)");
}

// Ends the process without exit()'s clean-ups, as the window does: the command runtime's threads
// may still be ending, and the TLS library's global clean-up must not run under them. The output
// is flushed first; a result that never reached its reader (a full disk, say) is a failure.
[[noreturn]] void leave(int status) {
  std::cout.flush();
  if (std::fflush(stdout) != 0 || !std::cout) {
    if (status == 0) status = 1;
    std::cerr << "could not write the output\n";
  }
  std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
  // The leak check exit() would have made.
  __lsan_do_leak_check();
#endif
  ::_exit(status);
}

}  // namespace
}  // namespace corvanel::tool

int main(int argc, char** argv) { corvanel::tool::leave(corvanel::tool::run_tool(argc, argv)); }
