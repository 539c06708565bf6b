/*
 * Supplies the JavaScript that links the page to the shell: one script that installs the page's
 * interface, and one built for each event. The installed hook is what the event script calls, so
 * the first must have run before the second.
 */
#include "shell/page_api_script.h"

#include <nlohmann/json.hpp>

namespace corvanel::shell {

std::string_view page_api_script() {
  // A second run returns early and keeps the existing listeners. A handler is stored only once the
  // shell has answered the listen call, and one that throws is logged so the remaining handlers
  // still run.
  return R"JS((() => {
  "use strict";
  if (window.corvanel) return;
  const channel = window.webkit.messageHandlers.corvanel;
  const call = (name, args) =>
    channel.postMessage({ name, args: args === undefined ? {} : args }).then((reply) => {
      if (typeof reply === "string" && reply.length > 0) return JSON.parse(reply);
      if (reply !== null && typeof reply === "object" && typeof reply.error === "string") throw reply.error;
      throw "the window gave no answer";
    });
  const listeners = new Map();
  let nextListener = 1;
  Object.defineProperty(window, "__corvanelEvent", {
    value: (event, payload) => {
      for (const listener of [...listeners.values()]) {
        if (listener.event !== event) continue;
        try {
          listener.handler({ event, payload });
        } catch (error) {
          console.error(error);
        }
      }
    },
  });
  const listen = (event, handler) =>
    call("shell.event.listen", { event }).then(() => {
      const id = nextListener++;
      listeners.set(id, { event, handler });
      return () => {
        if (!listeners.delete(id)) return;
        call("shell.event.unlisten", { event, id }).catch(() => {});
      };
    });
  Object.defineProperty(window, "corvanel", {
    value: Object.freeze({
      invoke: (command, args) => call(command, args),
      listen,
      openDialog: (options) => call("shell.dialog.open", options === undefined ? {} : options),
    }),
  });
})();
)JS";
}

// The payload is pasted in unquoted, so it must already be valid JSON: progress with {"n":1} gives
// window.__corvanelEvent("progress",{"n":1});
std::string event_delivery_script(std::string_view name, std::string_view payload_json) {
  // The replace handler keeps dump from throwing on invalid UTF-8.
  const std::string quoted_name = nlohmann::json(std::string(name)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "window.__corvanelEvent(" + quoted_name + "," + std::string(payload_json) + ");";
}

}  // namespace corvanel::shell
