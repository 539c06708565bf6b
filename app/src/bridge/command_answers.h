// Turning a work's outcome into the call's one reply: a failed task gives its "background task
// failed: {}" text, a work's error its text unchanged, a value the JSON text its encoder makes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/reply.h"
#include "util/error.h"

namespace corvanel::bridge {

// The value of a work that answers Result<T>; for a failed task or work, answers its text and
// gives nothing.
template <typename T>
std::optional<T> take_value(Reply& reply, Result<Result<T>> outcome) {
  if (!outcome.ok()) {
    reply.reject(outcome.error().text());
    return std::nullopt;
  }
  Result<T>& work = *outcome;
  if (!work.ok()) {
    reply.reject(work.error().text());
    return std::nullopt;
  }
  return std::move(work).value();
}

// For a work that answers Result<T>.
template <typename T, typename Encode>
void answer(Reply& reply, Result<Result<T>> outcome, Encode&& encode) {
  std::optional<T> value = take_value(reply, std::move(outcome));
  if (value) reply.resolve(encode(std::move(*value)));
}

// For a work that cannot fail: only its task can.
template <typename T, typename Encode>
void answer_value(Reply& reply, Result<T> outcome, Encode&& encode) {
  if (!outcome.ok()) return reply.reject(outcome.error().text());
  reply.resolve(encode(std::move(outcome).value()));
}

inline nlohmann::ordered_json message_json(std::string message) { return nlohmann::ordered_json(std::move(message)); }

inline nlohmann::ordered_json texts_json(std::vector<std::string> texts) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (std::string& text : texts) out.push_back(std::move(text));
  return out;
}

// For the works that answer a message.
inline void answer_message(Reply& reply, Result<Result<std::string>> outcome) {
  answer(reply, std::move(outcome), message_json);
}

}  // namespace corvanel::bridge
