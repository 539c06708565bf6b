#include "bridge/launcher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace corvanel::bridge {
namespace {

// Waits for the child in a detached thread, so it leaves no zombie behind and nobody waits for it.
void reap_later(pid_t pid) {
  try {
    std::thread([pid] {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child stays a zombie until the process ends, which harms nothing else.
  }
}

class ProcessLauncher : public Launcher {
 public:
  Status start(const std::vector<std::string>& argv) override {
    if (argv.empty()) return Error("no program to start");
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int err = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (err != 0) return Error::from_errno(err);
    reap_later(pid);
    return ok_status();
  }
};

}  // namespace

std::unique_ptr<Launcher> make_process_launcher() { return std::make_unique<ProcessLauncher>(); }

}  // namespace corvanel::bridge
