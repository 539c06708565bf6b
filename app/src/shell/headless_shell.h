// The shell without a window, for tests and the developers' tool: calls are delivered to the
// command handler as the window delivers them (the shell's own calls decided by the grant list,
// names nobody takes answered "Command {} not found"), and every event sent is recorded.
//
// Thread-safe: calls may be made and events sent from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"
#include "shell/shell_calls.h"

namespace corvanel::shell {

// A reply as the page sees it: the success value's JSON text, or the failure text.
struct CallAnswer {
  bool ok = false;
  std::string text;
  bool operator==(const CallAnswer&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const CallAnswer& answer) {
  return out << (answer.ok ? "resolved " : "rejected ") << answer.text;
}

// One event sent through the application handle: its name and its payload's JSON text.
struct SentEvent {
  std::string name;
  std::string payload;
};

class HeadlessShell : public ShellContext {
 public:
  HeadlessShell();
  ~HeadlessShell() override;

  void set_handler(CommandHandler handler);
  AppHandle& app_handle() override;

  // Delivers one call from `window`; its reply goes to `responder`.
  void invoke(std::string name, std::variant<nlohmann::json, BytesPayload> args, std::unique_ptr<Responder> responder,
              std::string_view window = kMainWindow);
  // Delivers one call and waits for its reply; a call still unanswered after `patience` comes back
  // as the failure "no answer".
  CallAnswer call(std::string name, std::variant<nlohmann::json, BytesPayload> args = nlohmann::json::object(),
                  std::string_view window = kMainWindow,
                  std::chrono::milliseconds patience = std::chrono::seconds(60));

  // Every event sent so far, in sending order.
  std::vector<SentEvent> events() const;
  // Called with each event as it is sent, on the sending thread.
  void on_event(std::function<void(const SentEvent&)> observer);
  // The names that shell.event.listen is listening to now.
  std::vector<std::string> listened_events() const;
  // What shell.dialog.open answers: the chosen path, or nothing for a cancelled chooser.
  void set_dialog_choice(std::optional<std::string> path);
  // Replies given after a call's first one: always 0 while every call is answered once.
  uint64_t extra_replies() const;

 private:
  class Handle;
  class CountingResponder;
  void answer_shell_call(const std::string& name, const nlohmann::json& args, Responder& responder);

  mutable std::mutex mutex_;
  CommandHandler handler_;
  std::unique_ptr<Handle> handle_;
  std::vector<SentEvent> events_;
  std::function<void(const SentEvent&)> observer_;
  std::vector<std::pair<int64_t, std::string>> listeners_;
  int64_t next_listener_ = 1;
  std::optional<std::string> dialog_choice_;
  std::shared_ptr<std::atomic<uint64_t>> extra_replies_;
};

}  // namespace corvanel::shell
