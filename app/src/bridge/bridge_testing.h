// Test helpers for the bridge: a launcher that records what it would start, and a headless shell
// wired to a dispatcher over a chosen table.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "bridge/command_dispatcher.h"
#include "shell/headless_shell.h"

namespace corvanel::bridge::testing {

class RecordingLauncher : public Launcher {
 public:
  struct Log {
    std::mutex mutex;
    std::vector<std::vector<std::string>> started;
    std::optional<Error> failure;  // when set, every start fails with it
  };
  explicit RecordingLauncher(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  Status start(const std::vector<std::string>& argv) override {
    std::lock_guard lock(log_->mutex);
    if (log_->failure) return *log_->failure;
    log_->started.push_back(argv);
    return ok_status();
  }

 private:
  std::shared_ptr<Log> log_;
};

// A headless shell whose handler is a CommandBridge over `table`, with a recording launcher unless
// another is given.
struct BridgeRig {
  explicit BridgeRig(std::span<const CommandEntry> table = command_table(), std::unique_ptr<Launcher> launcher = {})
      : launches(std::make_shared<RecordingLauncher::Log>()),
        bridge(shell.app_handle(), table,
               launcher ? std::move(launcher) : std::make_unique<RecordingLauncher>(launches)) {
    shell.set_handler([this](shell::CommandCall& call) { return bridge.dispatch(call); });
  }
  shell::CallAnswer call(std::string name, nlohmann::json args = nlohmann::json::object()) {
    return shell.call(std::move(name), std::move(args));
  }
  std::vector<std::vector<std::string>> started() {
    std::lock_guard lock(launches->mutex);
    return launches->started;
  }

  shell::HeadlessShell shell;
  std::shared_ptr<RecordingLauncher::Log> launches;
  CommandBridge bridge;
};

inline shell::CallAnswer resolved(std::string json_text) { return {true, std::move(json_text)}; }
inline shell::CallAnswer rejected(std::string text) { return {false, std::move(text)}; }

}  // namespace corvanel::bridge::testing
