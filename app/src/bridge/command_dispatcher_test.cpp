/*
 * Drives the dispatcher from outside, through a headless shell, and compares whole answers, error
 * texts included. Most tests use a table of small bodies that each provoke one behaviour: echoing
 * arguments, throwing inside or outside blocking work, never answering, answering twice, or
 * waiting. The slow body blocks on a latch reached through a global pointer, so a test must set
 * slow_gate before calling it and keep the latch alive until those calls finish.
 */
#include "bridge/command_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>

#include "bridge/bridge_testing.h"
#include "bridge/command_answers.h"
#include "testing/temp_dir.h"

namespace corvanel::bridge {
namespace {

using testing::BridgeRig;
using testing::rejected;
using testing::resolved;
using nlohmann::json;

// Bodies of a table of our own, to drive the dispatcher's own steps.
CommandTask echo_args(Invocation call) {
  // Reads positions 0 to 2 of kEchoArgs, so the answer shows which value landed in which slot. An
  // empty slot is written as null to tell it apart from a number.
  json out = json::array();
  out.push_back(call.args.text(0));
  out.push_back(call.args.integer(1));
  std::optional<int64_t> slot = call.args.optional_integer(2);
  out.push_back(slot ? json(*slot) : json(nullptr));
  call.reply.resolve(out);
  co_return;
}

CommandTask throwing_work(Invocation call) {
  // The return type is spelled out because a body that only throws would deduce void, which
  // answer_message cannot take.
  auto work = run_blocking(call, []() -> Result<std::string> { throw std::runtime_error("boom"); });
  auto outcome = co_await work;
  answer_message(call.reply, std::move(outcome));
}

// Finishing without using the reply leaves the answer to the reply's own destruction.
CommandTask silent(Invocation) { co_return; }

CommandTask twice(Invocation call) {
  call.reply.resolve(json("first"));
  call.reply.reject("second");
  co_return;
}

CommandTask throwing_task(Invocation) {
  throw std::logic_error("bad step");
  // Unreachable, but it makes this function a coroutine. Without it the throw would leave the
  // plain call directly instead of going through the promise's unhandled_exception.
  co_return;
}

// A body is a plain function pointer and cannot capture a test's local, so the latch is passed
// through this global.
std::latch* slow_gate = nullptr;

CommandTask slow(Invocation call) {
  auto work = run_blocking(call, [] {
    slow_gate->wait();
    return Result<std::string>(std::string("slow done"));
  });
  auto outcome = co_await work;
  answer_message(call.reply, std::move(outcome));
}

CommandTask quick(Invocation call) {
  auto work = run_blocking(call, [] { return Result<std::string>(std::string("quick")); });
  auto outcome = co_await work;
  answer_message(call.reply, std::move(outcome));
}

constexpr ArgSpec kEchoArgs[] = {{"name", ArgKind::Text}, {"realmId", ArgKind::Integer},
                                 {"slot", ArgKind::OptionalInteger}, {"app", ArgKind::AppHandle}};
// Integer comes before text, the reverse of what echo_args reads. The order command is therefore
// usable only for calls whose decoding fails; a successful one would make std::get throw in the
// body.
constexpr ArgSpec kOrderArgs[] = {{"first", ArgKind::Integer}, {"second", ArgKind::Text}};

const CommandEntry kTestCommands[] = {
    {"echo", kEchoArgs, echo_args},
    {"order", kOrderArgs, echo_args},
    {"throwing_work", {}, throwing_work},
    {"silent", {}, silent},
    {"twice", {}, twice},
    {"throwing_task", {}, throwing_task},
    {"slow", {}, slow},
    {"quick", {}, quick},
};

// Our own commands beside the program's game_status.
const std::vector<CommandEntry> kTestTable = [] {
  std::vector<CommandEntry> table(std::begin(kTestCommands), std::end(kTestCommands));
  table.push_back(*find_command(command_table(), "game_status"));
  return table;
}();

TEST(CommandDispatcher, OnlyTheExactNameSelectsACommand) {
  BridgeRig rig;
  // Covers a capital, a trailing and a leading blank, a prefix, a longer name and the empty name,
  // each of which must fall through to the shell's own answer.
  for (const char* name : {"Overview", "overview ", " overview", "over", "overviews", "", "OVERVIEW"}) {
    EXPECT_EQ(rig.call(name), rejected(std::string("Command ") + name + " not found")) << name;
  }
  EXPECT_TRUE(rig.call("game_status").ok);
}

TEST(CommandDispatcher, TheShellsOwnCallsAreDecidedByTheGrantList) {
  BridgeRig rig;
  EXPECT_EQ(rig.call("shell.event.listen", {{"event", "progress"}}).ok, true);
  EXPECT_EQ(rig.shell.listened_events(), std::vector<std::string>{"progress"});
  EXPECT_EQ(rig.call("shell.dialog.open", {{"directory", true}}), resolved("null"));
  for (const char* name : {"shell.dialog.save", "shell.window.set_title", "shell.", "shell.event.listen2"}) {
    EXPECT_EQ(rig.call(name), rejected(std::string("Command ") + name + " not allowed by ACL")) << name;
  }
  // Repeats the call granted above with a different last argument, and is refused even though the
  // command name is the same.
  EXPECT_EQ(rig.shell.call("shell.event.listen", json{{"event", "progress"}}, "other"),
            rejected("Command shell.event.listen not allowed by ACL"));
}

TEST(CommandDispatcher, ArgumentsDecodeByKindWithTheShellsTexts) {
  BridgeRig rig(kTestTable);
  const std::string prefix_name = "invalid args `name` for command `echo`: ";
  const std::string prefix_id = "invalid args `realmId` for command `echo`: ";
  const std::string prefix_slot = "invalid args `slot` for command `echo`: ";
  struct Case {
    const char* args;
    shell::CallAnswer answer;
  };
  // The accepted cases include both ends of the signed 64-bit range and an unknown member, which
  // is ignored. Among the refused ones, 1e2 is a whole number but parses as floating point, so its
  // text shows 100.0.
  const Case cases[] = {
      {R"({"name":"n","realmId":12})", resolved(R"(["n",12,null])")},
      {R"({"name":"n","realmId":12,"slot":null})", resolved(R"(["n",12,null])")},
      {R"({"name":"n","realmId":-9223372036854775808,"slot":9223372036854775807,"extra":[1]})",
       resolved(R"(["n",-9223372036854775808,9223372036854775807])")},
      {R"({"name":" padded ","realmId":0})", resolved(R"([" padded ",0,null])")},
      {R"({"realmId":12})", rejected(prefix_name + "command echo missing required key name")},
      {R"({"Name":"n","realmId":12})", rejected(prefix_name + "command echo missing required key name")},
      {R"({"name":null,"realmId":12})", rejected(prefix_name + "invalid type: null, expected a string")},
      {R"({"name":7,"realmId":12})", rejected(prefix_name + "invalid type: integer `7`, expected a string")},
      {R"({"name":["n"],"realmId":12})", rejected(prefix_name + "invalid type: array, expected a string")},
      {R"({"name":"n"})", rejected(prefix_id + "command echo missing required key realmId")},
      {R"({"name":"n","realmId":12.0})",
       rejected(prefix_id + "invalid type: floating point `12.0`, expected a signed 64-bit integer")},
      {R"({"name":"n","realmId":1e2})",
       rejected(prefix_id + "invalid type: floating point `100.0`, expected a signed 64-bit integer")},
      {R"({"name":"n","realmId":9223372036854775808})",
       rejected(prefix_id + "invalid value: integer `9223372036854775808`, expected a signed 64-bit integer")},
      {R"({"name":"n","realmId":"12"})",
       rejected(prefix_id + "invalid type: string \"12\", expected a signed 64-bit integer")},
      {R"({"name":"n","realmId":true})",
       rejected(prefix_id + "invalid type: boolean `true`, expected a signed 64-bit integer")},
      {R"({"name":"n","realmId":null})", rejected(prefix_id + "invalid type: null, expected a signed 64-bit integer")},
      {R"({"name":"n","realmId":1,"slot":"2"})",
       rejected(prefix_slot + "invalid type: string \"2\", expected a signed 64-bit integer")},
      {R"({"name":"n","realmId":1,"slot":2.5})",
       rejected(prefix_slot + "invalid type: floating point `2.5`, expected a signed 64-bit integer")},
  };
  for (const Case& c : cases) EXPECT_EQ(rig.call("echo", json::parse(c.args)), c.answer) << c.args;

  // A bytes payload has no keys, so decoding fails at the first declared argument, name.
  EXPECT_EQ(rig.shell.call("echo", shell::BytesPayload{"raw"}),
            rejected(prefix_name + "command echo expected a value for key name but the IPC call used a bytes payload"));
}

TEST(CommandDispatcher, DecodingStopsAtTheFirstFailingArgumentInDeclaredOrder) {
  BridgeRig rig(kTestTable);
  // Both members have the wrong type and second is written first in the JSON, yet the error names
  // first: the declaration sets the order, not the text.
  EXPECT_EQ(rig.call("order", json::parse(R"({"second":1,"first":"x"})")),
            rejected("invalid args `first` for command `order`: invalid type: string \"x\", expected a signed "
                     "64-bit integer"));
  EXPECT_EQ(rig.call("order", json::parse(R"({"first":1})")),
            rejected("invalid args `second` for command `order`: command order missing required key second"));
}

TEST(CommandDispatcher, EveryCallIsAnsweredExactlyOnce) {
  BridgeRig rig(kTestTable);
  // This exception is caught on the blocking pool and comes back as an error outcome, while the
  // next one escapes the coroutine itself. Both must produce the same prefix.
  EXPECT_EQ(rig.call("throwing_work"), rejected("background task failed: the task faulted: boom"));
  EXPECT_EQ(rig.call("throwing_task"), rejected("background task failed: the task faulted: bad step"));
  EXPECT_EQ(rig.call("silent"), rejected("background task failed: the task ended without answering"));
  // The first answer wins and the later reject is dropped.
  EXPECT_EQ(rig.call("twice"), resolved(R"("first")"));
  // The dispatcher goes on answering after each of them.
  EXPECT_EQ(rig.call("quick"), resolved(R"("quick")"));
  // Shows that the second answer from twice never reached the shell, rather than arriving and
  // being ignored there.
  EXPECT_EQ(rig.shell.extra_replies(), 0u);
}

TEST(CommandDispatcher, ASlowWorkDoesNotDelayOtherCalls) {
  BridgeRig rig(kTestTable);
  std::latch gate(1);
  slow_gate = &gate;
  // More slow calls than there are task workers: waiting for work must not hold a worker.
  std::vector<std::future<shell::CallAnswer>> slow_calls;
  // rig.call waits for its answer, so each slow call needs its own thread. The async policy
  // matters: a deferred future would not start the call until get.
  for (int i = 0; i < 6; ++i) slow_calls.push_back(std::async(std::launch::async, [&] { return rig.call("slow"); }));
  EXPECT_EQ(rig.call("quick"), resolved(R"("quick")"));
  EXPECT_TRUE(rig.call("game_status").ok);
  // A zero wait only polls. A timeout shows that each slow call was still unanswered after the
  // quick ones had returned.
  for (auto& f : slow_calls) EXPECT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // The latch must open before the get calls below, which would otherwise wait forever. The
  // pointer is cleared only once every slow body has answered and no longer reads it.
  gate.count_down();
  for (auto& f : slow_calls) EXPECT_EQ(f.get(), resolved(R"("slow done")"));
  slow_gate = nullptr;
}

TEST(CommandDispatcher, ManyCallsAtOnceGetTheirOwnReplies) {
  BridgeRig rig(kTestTable);
  std::vector<std::future<shell::CallAnswer>> calls;
  for (int i = 0; i < 40; ++i) {
    // Each call carries its own number twice, as text and as integer. Call 7 must get
    // ["7",7,null], so a reply delivered to the wrong caller shows up as a mismatch.
    calls.push_back(std::async(std::launch::async, [&rig, i] {
      return rig.call("echo", json{{"name", std::to_string(i)}, {"realmId", i}});
    }));
  }
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(calls[i].get(), resolved("[\"" + std::to_string(i) + "\"," + std::to_string(i) + ",null]"));
  }
}

}  // namespace
}  // namespace corvanel::bridge
