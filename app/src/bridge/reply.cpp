/*
 * Answers a call at most once: each path moves the responder out before using it, so a later
 * answer is dropped, and a reply destroyed while still unanswered rejects the call.
 */
#include "bridge/reply.h"

#include "views/json_text.h"

namespace corvanel::bridge {

Reply::~Reply() {
  if (responder_) task_failed("the task ended without answering");
}

void Reply::resolve(const nlohmann::ordered_json& value) {
  if (responder_) send(compact_json(value));
}

void Reply::resolve(const nlohmann::json& value) {
  if (responder_) send(compact_json(value));
}

void Reply::resolve_json_text(std::string json_text) {
  if (!responder_) return;
  auto responder = std::move(responder_);
  responder->resolve(std::move(json_text));
}

// Callers must check responder_ first, as nothing here does. A value that could not be written as
// text turns the answer into a rejection.
void Reply::send(Result<std::string> text) {
  auto responder = std::move(responder_);
  if (text.ok()) {
    responder->resolve(std::move(text).value());
  } else {
    responder->reject(text.error().text());
  }
}

void Reply::reject(std::string error_text) {
  if (!responder_) return;
  auto responder = std::move(responder_);
  responder->reject(std::move(error_text));
}

void Reply::task_failed(const std::string& description) { reject(std::string(kTaskFailedPrefix) + description); }

}  // namespace corvanel::bridge
