// The script the shell puts into the page before the page's own script runs: it creates
// window.corvanel with invoke, listen and openDialog over the web view's "corvanel" message
// channel, and the hook through which the shell delivers events.
//
// The channel's protocol: the page posts {name, args}; the shell replies with the answer's JSON
// text itself as a string (so a large answer reaches the page without being copied into another
// text first), or with an object {error: text} for a failed call. Events arrive as calls of
// window.__corvanelEvent(name, payload).
#pragma once

#include <string>
#include <string_view>

namespace corvanel::shell {

std::string_view page_api_script();

// The member of a failed call's reply object that holds its error text.
inline constexpr const char* kReplyErrorMember = "error";

// The script that delivers event `name` with the payload's JSON text to the page's listeners.
std::string event_delivery_script(std::string_view name, std::string_view payload_json);

}  // namespace corvanel::shell
