// The script the shell puts into the page before the page's own script runs: it creates
// window.corvanel with invoke, listen and openDialog over the web view's "corvanel" message
// channel, and the hook through which the shell delivers events.
//
// The channel's protocol: the page posts {name, args}; the shell replies with one text whose first
// character says how the call ended, "r" followed by the answer's JSON text or "e" followed by the
// error text. Events arrive as calls of window.__corvanelEvent(name, payload).
#pragma once

#include <string>
#include <string_view>

namespace corvanel::shell {

std::string_view page_api_script();

// The reply texts of the channel.
std::string resolved_reply(std::string_view json_text);
std::string rejected_reply(std::string_view error_text);

// The script that delivers event `name` with the payload's JSON text to the page's listeners.
std::string event_delivery_script(std::string_view name, std::string_view payload_json);

}  // namespace corvanel::shell
