// The one reply of a call. Wraps the shell's responder so that a call is answered exactly once:
// later answers are ignored, and a call whose task ends without answering (a fault in the task's
// own steps) is failed with "background task failed: {}" instead of leaving the page waiting.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/shell.h"
#include "util/error.h"

namespace corvanel::bridge {

// The prefix of every answer for work whose task failed.
inline constexpr std::string_view kTaskFailedPrefix = "background task failed: ";

class Reply {
 public:
  explicit Reply(std::unique_ptr<shell::Responder> responder) : responder_(std::move(responder)) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) = delete;
  ~Reply();

  // Answers success with `value` written as compact JSON text, or, should writing fail, failure
  // with the writer's message.
  void resolve(const nlohmann::ordered_json& value);
  void resolve(const nlohmann::json& value);
  // Answers success with a JSON text already written (compact, as the writers of the records
  // make it), handed on as it is.
  void resolve_json_text(std::string json_text);
  // Answers failure with this text, unchanged.
  void reject(std::string error_text);
  // Answers "background task failed: {}" with `description`.
  void task_failed(const std::string& description);

 private:
  void send(Result<std::string> text);
  std::unique_ptr<shell::Responder> responder_;
};

}  // namespace corvanel::bridge
