// The window shell as the rest of the program sees it: a page that sends named calls with JSON
// arguments and receives one reply per call, and events pushed to that page. Two backends
// implement it: the GTK/WebKit window (shell/gtk_webkit.cpp, the one file that includes GTK) and
// a headless one for tests and the developers' tool (shell/headless_shell.h).
//
// Threads: the command handler is called on the shell's main thread and must not block.
// Responders and AppHandle::emit may be used from any thread; the backend carries replies and
// events to the page through one queue on its main loop, so an event sent before a reply reaches
// the page before it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "commands/progress.h"

namespace corvanel::shell {

// The reply channel of one call. Exactly one of resolve or reject is called, once; a responder
// destroyed without a reply leaves the page's promise unsettled (the shell does not answer for
// it), which only happens when the process is ending.
class Responder {
 public:
  virtual ~Responder() = default;
  // The success value as compact JSON text: the page's promise resolves with its parsed value.
  virtual void resolve(std::string json_text) = 0;
  // A failure: the page's promise rejects with this text itself, a plain string.
  virtual void reject(std::string error_text) = 0;
};

// Raw bytes in place of a JSON arguments object; the page never sends them, other callers may.
struct BytesPayload {
  std::string bytes;
};

// One call of the program's own commands, as the shell delivers it.
struct CommandCall {
  std::string name;
  std::variant<nlohmann::json, BytesPayload> args = nlohmann::json::object();
  std::unique_ptr<Responder> responder;
};

// The program's command handler. It takes the call over when it knows the name and returns true;
// for any other name it leaves the call untouched and returns false, and the shell rejects it
// with "Command {} not found".
using CommandHandler = std::function<bool(CommandCall& call)>;

// What the command handler needs of the running shell: the handle the command bodies send
// "progress" through (safe from any thread, valid for the life of the process).
class ShellContext {
 public:
  virtual ~ShellContext() = default;
  virtual AppHandle& app_handle() = 0;
};

}  // namespace corvanel::shell
