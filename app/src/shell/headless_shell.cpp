/*
 * Runs the shell's call and event protocol in memory. A call is wrapped so that its replies are
 * counted, then sorted by its name and window: refused, answered here, or offered to the command
 * handler. Events sent through the handle are turned into JSON text, recorded and shown to the
 * observer. One mutex guards the handler, observer, events, listeners and dialog choice, while the
 * count of extra replies is a separate atomic. The handler should be set before the first program
 * command arrives, since without one such a command is rejected as not found.
 */
#include "shell/headless_shell.h"

#include <algorithm>
#include <future>

#include "views/json_text.h"
#include "views/view_json.h"

namespace corvanel::shell {

// Events go to the shell's record, in sending order.
class HeadlessShell::Handle : public AppHandle {
 public:
  explicit Handle(HeadlessShell& shell) : shell_(shell) {}
  // Records the event whether or not a page call has asked to listen for its name; listeners_ is
  // not consulted.
  Status emit(std::string_view name, ProgressPayload payload) override {
    CV_TRY_ASSIGN(std::string text, compact_json(to_json(std::move(payload))));
    SentEvent event{std::string(name), std::move(text)};
    std::function<void(const SentEvent&)> observer;
    {
      std::lock_guard lock(shell_.mutex_);
      shell_.events_.push_back(event);
      // Copied under the lock and called after it is released, so an observer may itself call
      // events() or emit() without deadlocking on the non-recursive mutex.
      observer = shell_.observer_;
    }
    if (observer) observer(event);
    return ok_status();
  }

 private:
  HeadlessShell& shell_;
};

// Passes the first reply on and counts any later one.
class HeadlessShell::CountingResponder : public Responder {
 public:
  CountingResponder(std::unique_ptr<Responder> inner, std::shared_ptr<std::atomic<uint64_t>> extra)
      : inner_(std::move(inner)), extra_(std::move(extra)) {}
  void resolve(std::string json_text) override {
    if (auto inner = take()) inner->resolve(std::move(json_text));
  }
  void reject(std::string error_text) override {
    if (auto inner = take()) inner->reject(std::move(error_text));
  }

 private:
  // Hands out the inner responder once: the move leaves inner_ null, so each later reply finds
  // nothing to pass on and adds one to the count. The reply itself runs after this lock is
  // released.
  std::unique_ptr<Responder> take() {
    std::lock_guard lock(mutex_);
    if (!inner_) ++*extra_;
    return std::move(inner_);
  }
  std::mutex mutex_;
  std::unique_ptr<Responder> inner_;
  // Shared with the shell, so a responder held by a late task can still count after the shell is
  // gone.
  std::shared_ptr<std::atomic<uint64_t>> extra_;
};

namespace {

// Hands the reply to a waiting caller. Shares the promise, since a late task may still hold the
// responder after the caller stopped waiting.
class PromiseResponder : public Responder {
 public:
  // set_value throws on a second call; the CountingResponder that invoke puts in front lets only
  // the first reply through.
  explicit PromiseResponder(std::shared_ptr<std::promise<CallAnswer>> promise) : promise_(std::move(promise)) {}
  void resolve(std::string json_text) override { promise_->set_value({true, std::move(json_text)}); }
  void reject(std::string error_text) override { promise_->set_value({false, std::move(error_text)}); }

 private:
  std::shared_ptr<std::promise<CallAnswer>> promise_;
};

}  // namespace

// The handle is built before events_ and the members declared after it, which works because its
// constructor only stores the reference.
HeadlessShell::HeadlessShell()
    : handle_(std::make_unique<Handle>(*this)), extra_replies_(std::make_shared<std::atomic<uint64_t>>(0)) {}

// Defined here, where Handle is a complete type, as the unique_ptr needs for deleting it.
HeadlessShell::~HeadlessShell() = default;

void HeadlessShell::set_handler(CommandHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

AppHandle& HeadlessShell::app_handle() { return *handle_; }

void HeadlessShell::invoke(std::string name, std::variant<nlohmann::json, BytesPayload> args,
                           std::unique_ptr<Responder> responder, std::string_view window) {
  // Wrapped before the decision, so refusals and the shell's own answers are counted like the
  // handler's replies.
  auto counted = std::make_unique<CountingResponder>(std::move(responder), extra_replies_);
  switch (shell_call_rule(name, window)) {
    case ShellCallRule::Granted: {
      const nlohmann::json* json_args = std::get_if<nlohmann::json>(&args);
      // Raw bytes become an empty object, so a listen call sent with bytes is rejected for its
      // missing event name.
      return answer_shell_call(name, json_args ? *json_args : nlohmann::json::object(), *counted);
    }
    case ShellCallRule::Refused:
      return counted->reject(not_allowed_text(name));
    case ShellCallRule::NotShellCall:
      break;
  }
  // The handler runs on a copy, outside the lock, because it may send events, and emit takes the
  // same mutex.
  CommandHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  // The name is copied, not moved, because the rejection below still needs it.
  CommandCall call{name, std::move(args), std::move(counted)};
  // Relies on a handler that returns false having left the responder in the call.
  if (!handler || !handler(call)) call.responder->reject(not_found_text(name));
}

CallAnswer HeadlessShell::call(std::string name, std::variant<nlohmann::json, BytesPayload> args,
                               std::string_view window, std::chrono::milliseconds patience) {
  auto promise = std::make_shared<std::promise<CallAnswer>>();
  std::future<CallAnswer> answer = promise->get_future();
  invoke(std::move(name), std::move(args), std::make_unique<PromiseResponder>(promise), window);
  if (answer.wait_for(patience) != std::future_status::ready) return {false, "no answer"};
  return answer.get();
}

// Replies are given with mutex_ held, so a responder for these calls must not call back into the
// shell from resolve or reject.
void HeadlessShell::answer_shell_call(const std::string& name, const nlohmann::json& args, Responder& responder) {
  std::lock_guard lock(mutex_);
  if (name == kListenCall) {
    auto event = args.find("event");
    if (event == args.end() || !event->is_string()) return responder.reject("shell.event.listen needs an event name");
    listeners_.emplace_back(next_listener_, event->get<std::string>());
    // The reply is the id just stored, then the counter moves on: the first listener gets "1" and
    // next_listener_ becomes 2.
    return responder.resolve(std::to_string(next_listener_++));
  }
  if (name == kUnlistenCall) {
    auto id = args.find("id");
    if (id == args.end() || !id->is_number_integer()) return responder.reject("shell.event.unlisten needs a listener id");
    // An unknown id removes nothing and is still answered with "null".
    std::erase_if(listeners_, [&](const auto& l) { return l.first == id->get<int64_t>(); });
    return responder.resolve("null");
  }
  // shell.dialog.open: no chooser here, only the choice a test set.
  responder.resolve(dialog_choice_ ? compact_json(nlohmann::json(*dialog_choice_)).value_or("null") : "null");
}

std::vector<SentEvent> HeadlessShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void HeadlessShell::on_event(std::function<void(const SentEvent&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

// A name listened to twice appears twice, in the order the listeners were added.
std::vector<std::string> HeadlessShell::listened_events() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& l : listeners_) names.push_back(l.second);
  return names;
}

void HeadlessShell::set_dialog_choice(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  dialog_choice_ = std::move(path);
}

uint64_t HeadlessShell::extra_replies() const { return *extra_replies_; }

}  // namespace corvanel::shell
