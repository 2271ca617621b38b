/*
 * Lets a tool body reach the operator through the event sink of the pass it runs in. A
 * process-wide table, guarded by one mutex, maps a channel's address to a stack of sinks:
 * ScopedAskSink pushes on construction and pops on destruction, and ask_from_tool takes the top
 * one and passes the question to ask_operator. A run without an operator channel registers nothing
 * and gets an error when it asks.
 */
#include "agent/tool_phase/app_control_asker.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "agent/tool_phase/ask_operator.hpp"
#include "agent/tools/app_control/operator_ask.hpp"

namespace vessarin::tool_phase {
namespace {

struct SinkTable {
  std::mutex mu;
  std::map<const void*, std::vector<agent::EventSink>> sinks;
};

SinkTable& table() {
  static SinkTable* t = new SinkTable();  // never destroyed: tool workers may outlive main
  return *t;
}

// Returns a copy of the sink, so the table's lock is released before the question is asked.
std::optional<agent::EventSink> sink_for(const agent::RunContext& ctx) {
  if (!ctx.operator_channel) return std::nullopt;
  SinkTable& t = table();
  std::lock_guard lock(t.mu);
  auto it = t.sinks.find(ctx.operator_channel.get());
  if (it == t.sinks.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

Result<std::string> ask_from_tool(const agent::RunContext& ctx, const app_control::OperatorQuestion& q) {
  std::optional<agent::EventSink> sink = sink_for(ctx);
  if (!sink) return Error(ErrorKind::Other, "the operator cannot be asked from here");
  Json args = Json::object();
  args["question"] = q.question;
  args["options"] = q.options;
  const AskOutcome outcome = ask_operator(q.request_id, args, ctx, *sink);
  if (!outcome.answered) return Error(ErrorKind::Other, outcome.text);
  // The full-access notice is an answer without any option in it: a tool
  // that looks for its approving option treats it as a refusal.
  return outcome.text;
}

}  // namespace

ScopedAskSink::ScopedAskSink(const agent::RunContext& ctx, const agent::EventSink& sink) {
  if (!ctx.operator_channel) return;
  key_ = ctx.operator_channel.get();
  SinkTable& t = table();
  std::lock_guard lock(t.mu);
  t.sinks[key_].push_back(sink);
}

ScopedAskSink::~ScopedAskSink() {
  if (key_ == nullptr) return;
  SinkTable& t = table();
  std::lock_guard lock(t.mu);
  auto it = t.sinks.find(key_);
  if (it == t.sinks.end()) return;
  // Pops the newest sink whoever pushed it, so objects on one channel must end in reverse order of
  // creation.
  if (!it->second.empty()) it->second.pop_back();
  if (it->second.empty()) t.sinks.erase(it);
}

void install_app_control_asker() {
  static std::once_flag once;
  std::call_once(once, [] { app_control::set_operator_asker(ask_from_tool); });
}

}  // namespace vessarin::tool_phase
