/*
 * Holds the parts of a Copilot run that need no live connection: finding the CLI, composing what
 * the session is given, judging permission requests and translating notifications. Before the
 * prompt goes out, the CLI command, the server map, the system note and the prompt text are each
 * built from the run's data. While the session works, its notifications pass through
 * map_copilot_event, which must get the same reply_text in arrival order, because that string is
 * how it knows what text was already relayed. Permission requests go through
 * PlanModePermissionGate::decide, which settles them by rule or ends in ask, and
 * permission_result_json wraps the outcome for the CLI.
 */
#include "agent/copilot/copilot_route.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "agent/copilot/copilot_client.hpp"
#include "shell/command_allowlist.hpp"
#include "shell/command_risk.hpp"
#include "tool_phase/ask_operator.hpp"
#include "util/env.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::agent::copilot {
namespace {

bool has_string(const Json& data, std::string_view key) { return json::text_member(data, key) != nullptr; }

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Sends nothing when the notification names no model. The callers run it before their own report,
// so the sink hears of the model ahead of the usage, text or error that belongs to it.
void copilot_model_selected(const Json& data, const EventSink& sink) {
  const std::string model = json::string_or(data, "model");
  if (!model.empty()) sink(AgentEvent(ev::ModelSelected{model}));
}

// Counts UTF-8 characters, not bytes, so a cut never splits a character. With a limit of 2, "aéb"
// (4 bytes) gives "aé" (3 bytes) and sets cut; a text of exactly limit characters comes back whole
// with cut false.
std::string cut_chars(std::string_view text, std::size_t limit, bool& cut) {
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (chars == limit) {
      cut = true;
      return std::string(text.substr(0, i));
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the sequence: 0xC3 shifted right by 5 is 0x6, so 2 bytes.
    // A byte that can't start a sequence counts as one character, so the loop always moves on.
    std::size_t step = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // The min keeps i within the text when the last sequence is incomplete.
    i += std::min(step, text.size() - i);
    ++chars;
  }
  cut = false;
  return std::string(text);
}

std::optional<std::string> lookup_env(std::string_view name) { return env::text(name); }

}  // namespace

// Takes the texts first and the prices last, while the struct declares the prices first. The
// initializer below follows the struct's order, so a field moved there must be moved here too: two
// strings or two prices swapped would still compile.
CopilotModelRow new_copilot_model_row(std::string id, std::string label, std::string category, std::string cost_tier,
                                      std::optional<double> input_price, std::optional<double> output_price) {
  return CopilotModelRow{input_price,         output_price,         std::move(id),
                         std::move(label),    std::move(category),  std::move(cost_tier)};
}

// The two numbers of a row are the input and the output price. The tier is written by hand and not
// worked out from them, so a price change needs a look at the tier as well.
std::vector<CopilotModelRow> builtin_copilot_model_rows() {
  return {
      new_copilot_model_row("gpt-5.4", "GPT-5.4", "Versatile", "medium", 2.5, 15.0),
      new_copilot_model_row("gpt-5.4-mini", "GPT-5.4 mini", "Lightweight", "low", 0.75, 4.5),
      new_copilot_model_row("gpt-5.5", "GPT-5.5", "Powerful", "high", 5.0, 30.0),
      new_copilot_model_row("gpt-5.3-codex", "GPT-5.3-Codex", "Powerful", "medium", 1.75, 14.0),
      new_copilot_model_row("claude-sonnet-4.6", "Claude Sonnet 4.6", "Versatile", "medium", 3.0, 15.0),
      new_copilot_model_row("claude-haiku-4.5", "Claude Haiku 4.5", "Versatile", "low", 1.0, 5.0),
      new_copilot_model_row("gemini-2.5-pro", "Gemini 2.5 Pro", "Powerful", "medium", 1.25, 10.0),
  };
}

// A configured path is decisive: when it names no regular file the search ends with an error and
// does not go on to PATH, so a mistyped setting is not hidden by another installed copy. A value
// of blanks counts as not set.
Result<std::vector<std::string>> find_copilot_cli(
    const std::function<std::optional<std::string>(std::string_view)>& env) {
  const auto read = env ? env : lookup_env;
  if (auto configured = read(kCopilotCliEnv); configured && !text::trim(*configured).empty()) {
    const std::filesystem::path path(std::string(text::trim(*configured)));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
      return Error(ErrorKind::NotFound, "no Copilot CLI is installed at " + path.string() + " (" +
                                            std::string(kCopilotCliEnv) + ")");
    }
    return std::vector<std::string>{path.string()};
  }
  if (auto path_var = read("PATH")) {
    std::string_view rest = *path_var;
    while (true) {
      const std::size_t colon = rest.find(':');
      // Without a further colon, colon is npos and substr takes the whole rest, which is the last
      // entry. For "/usr/bin::/opt/bin" the loop sees "/usr/bin", an empty entry that is skipped,
      // and "/opt/bin".
      const std::string_view dir = rest.substr(0, colon);
      if (!dir.empty()) {
        const std::filesystem::path candidate = std::filesystem::path(std::string(dir)) / "copilot";
        // The error_code overload returns false for a directory that can't be examined, where the
        // other overload would throw and end the search early.
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return std::vector<std::string>{candidate.string()};
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return Error(ErrorKind::NotFound, "no Copilot CLI is installed (install `copilot` on PATH or set " +
                                        std::string(kCopilotCliEnv) + " to its path)");
}

// An absent posture equals neither value, so then read_only alone decides.
bool copilot_plan_mode(bool read_only, std::optional<ToolPosture> posture) {
  return read_only || posture == ToolPosture::ReadOnly || posture == ToolPosture::ReadWeb;
}

PlanModePermissionGate::PlanModePermissionGate(bool plan_mode, RunContext ctx, EventSink sink,
                                               tool_phase::AllowListStore allowlist, const Clock* clock)
    : plan_mode_(plan_mode),
      ctx_(std::move(ctx)),
      sink_(std::move(sink)),
      allowlist_(std::move(allowlist)),
      clock_(clock) {}

// The order of the checks is the policy. Reads and fetches come before the plan mode test, so they
// pass in plan mode too; plan mode comes before full access, so full access can't lift it. Shell
// and write requests leave before the full access test below and apply their own settings.
CopilotPermissionDecision PlanModePermissionGate::decide(std::string_view /*session_id*/, std::string_view request_id,
                                                         const Json& request) const {
  const std::string kind = json::string_or(request, "kind");
  // Reads and URL fetches pass everywhere: the program's own Read and
  // WebFetch do not ask either.
  if (kind == "read" || kind == "url") return {true, {}};
  if (plan_mode_) return {false, std::string(kPlanModeDeniedText)};
  if (kind == "shell") return shell(request_id, request);
  if (kind == "write") return write(request_id, request);
  if (ctx_.full_access) return {true, {}};
  // A request without a kind is not refused outright but shown as "an unknown kind of" permission.
  // The loop below adds a line for each listed field that has text, such as "toolName: search", so
  // that the operator sees what is being asked.
  std::string what = kind.empty() ? std::string("an unknown kind of") : "a `" + kind + "`";
  std::string detail;
  for (const char* key : {"serverName", "toolName", "toolTitle", "url", "fileName", "intention"}) {
    const std::string value = json::string_or(request, key);
    if (!value.empty()) detail += std::string("\n") + key + ": " + value;
  }
  return ask(request_id, "Approve this Copilot request? It asks for " + what + " permission." + detail,
             {"Deny", "Allow once"}, "Allow once");
}

// Four ways lead past the question: full access, command approval switched off, a command with no
// risk found, and a risky command on the workspace's allow-list. The allow-list is loaded only
// once a risk is found, and anew for each such request.
CopilotPermissionDecision PlanModePermissionGate::shell(std::string_view request_id, const Json& request) const {
  if (ctx_.full_access || !ctx_.command_approval) return {true, {}};
  const std::string command(text::trim(json::string_or(request, "fullCommandText")));
  // Without a command there is nothing to classify, and finding no risk would mean approval, so an
  // empty command must be asked about before the classification.
  if (command.empty()) {
    return ask(request_id, "Approve this Copilot shell request? It names no command.", {"Deny", "Allow once"},
               "Allow once");
  }
  const std::optional<std::string> risk = shell::classify_command_risk(command);
  if (!risk) return {true, {}};
  if (allowlist_.load && shell::command_allowlisted(command, allowlist_.load(ctx_.workspace_root))) return {true, {}};
  // The risk text completes the sentence that starts with "It", so it has to read as a verb
  // phrase.
  return ask(request_id, "Approve this command? It " + *risk + ".\n\n$ " + command, {"Deny", "Allow once"},
             "Allow once");
}

// Two settings can ask for a review: edit_review for every write, and review_first_edit only while
// the run's first edit is still pending. When both apply, the edit_review wording is used.
CopilotPermissionDecision PlanModePermissionGate::write(std::string_view request_id, const Json& request) const {
  const bool first_pending = ctx_.review_first_edit && flag_is_set(ctx_.first_edit_pending);
  if (!ctx_.edit_review && !first_pending) return {true, {}};
  const std::string file = json::string_or(request, "fileName");
  std::string text = ctx_.edit_review ? "Apply this edit?" : "This is the first file edit of the run. Apply it?";
  if (!file.empty()) text += "\n\nCopilot edits `" + file + "`.";
  CopilotPermissionDecision decision = ask(request_id, std::move(text), {"Reject", "Apply edit"}, "Apply edit");
  // Only an approved edit clears the pending flag, so after a rejection the next write asks again.
  // The flag is reached through a pointer, which is why this const method can change it. With
  // edit_review on it is left alone, since every write asks anyway.
  if (decision.approved && !ctx_.edit_review && ctx_.first_edit_pending) ctx_.first_edit_pending->store(false);
  return decision;
}

// Every question of the gate goes through here. The label in approving must be one of the options,
// spelled the same, because approval is recognised by finding that label in the answer.
CopilotPermissionDecision PlanModePermissionGate::ask(std::string_view request_id, std::string question,
                                                      std::vector<std::string> options,
                                                      std::string_view approving) const {
  if (!ctx_.can_ask_operator() || ctx_.questions_unseen) {
    return {false, "No operator can approve this request here, so Vessarin denied it."};
  }
  // The run is ending: no new question may show after its End.
  if (ctx_.cancel.is_cancelled()) return {false, std::string(tool_phase::kAskCancelledText)};
  // The CLI's request id makes the question's id: request "7" becomes "approve-copilot-7".
  const std::string id = "approve-copilot-" + std::string(request_id);
  const Json q = tool_phase::operator_question(std::move(question), std::move(options));
  const tool_phase::AskOutcome outcome =
      clock_ ? tool_phase::ask_operator(id, q, ctx_, sink_, *clock_) : tool_phase::ask_operator(id, q, ctx_, sink_);
  if (outcome.answered && contains(outcome.text, approving)) return {true, {}};
  // When nobody answered, the outcome's text gives the reason and is passed on as the denial
  // message.
  return {false, outcome.answered ? "The operator denied this request." : outcome.text};
}

// The decision sits in a "result" member of its own. The client sends the returned value as the
// reply's "result", so an approval reaches the CLI as {"result": {"result": {"kind":
// "approved"}}}. The message is sent for denials only.
Json permission_result_json(const CopilotPermissionDecision& decision) {
  Json result = Json::object();
  if (decision.approved) {
    result["kind"] = "approved";
  } else {
    result["kind"] = "denied-interactively-by-user";
    result["message"] = decision.message;
  }
  Json reply = Json::object();
  reply["result"] = std::move(result);
  return reply;
}

// Only the values of env go through expand; command, args and the variable names are passed on as
// written. Without an expand function the values stay unchanged too.
Json copilot_mcp_servers(const std::vector<tools::McpServerConfig>& servers,
                         const std::function<std::string(std::string_view)>& expand) {
  Json map = Json::object();
  for (const auto& server : servers) {
    if (!server.enabled || server.transport != tools::McpTransport::Stdio || !server.command) continue;
    Json entry = Json::object();
    entry["command"] = *server.command;
    entry["args"] = server.args;
    Json env = Json::object();
    for (const auto& [key, value] : server.env) env[key] = expand ? expand(value) : value;
    entry["env"] = std::move(env);
    entry["tools"] = Json::array({"*"});
    // Two entries may share a name. Dropping the earlier one first means that nothing of it
    // remains and the later entry stands alone.
    map.erase(server.name);
    map[server.name] = std::move(entry);
  }
  return map;
}

// A prompt of blanks counts as none, so the note then stands alone without leading empty lines.
std::string copilot_system_note(std::string_view system_prompt) {
  if (text::trim(system_prompt).empty()) return std::string(kCopilotNote);
  return std::string(system_prompt) + "\n\n" + std::string(kCopilotNote);
}

// The order is history, image note, attached files, prompt. The prompt comes last, after the
// separators, so that it reads as the current request and not as part of the context.
std::string copilot_prompt_text(const Conversation& history, std::size_t image_count,
                                const std::vector<context::AttachedFile>& attached, std::string_view prompt) {
  std::string out;
  if (!history.empty()) {
    out += "Conversation context from Vessarin:\n\n";
    // Keeps the last 12 messages: with 20 in the history, first is 8 and messages 8 to 19 are
    // looked at. The size test prevents the unsigned subtraction from wrapping for a short
    // history. Messages that print nothing, such as system messages or assistant messages without
    // text, still count toward the 12.
    const std::size_t first = history.size() > 12 ? history.size() - 12 : 0;
    for (std::size_t i = first; i < history.size(); ++i) {
      const ChatMessage& message = history[i];
      if (const auto* user = message.as<UserMessage>()) {
        out += "User: " + user->text + "\n\n";
      } else if (const auto* assistant = message.as<AssistantMessage>()) {
        if (assistant->content && !assistant->content->empty()) out += "Assistant: " + *assistant->content + "\n\n";
      } else if (const auto* tool = message.as<ToolMessage>()) {
        out += "Tool " + tool->tool_call_id + ": " + tool->content + "\n\n";
      }
    }
    out += "---\n\n";
  }
  if (image_count > 0) {
    out += "Note: " + std::to_string(image_count) +
           " image attachment(s) were dropped into Vessarin, but this experimental Copilot adapter does not forward "
           "image data yet.\n\n";
  }
  if (!attached.empty()) out += context::render_attached_files(attached) + "\n---\n\n";
  out += prompt;
  return out;
}

std::uint32_t copilot_token_count(const Json& value) {
  constexpr std::uint64_t cap = std::numeric_limits<std::uint32_t>::max();
  // The unsigned test must come first, because is_number_integer is true for unsigned values as
  // well, and a large one read as int64 would turn negative and count as 0.
  if (value.is_number_unsigned()) return static_cast<std::uint32_t>(std::min(value.get<std::uint64_t>(), cap));
  if (value.is_number_integer()) {
    const std::int64_t n = value.get<std::int64_t>();
    return n < 0 ? 0 : static_cast<std::uint32_t>(std::min(static_cast<std::uint64_t>(n), cap));
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // A whole number written as a float still counts: 1200.0 gives 1200, while 12.5 and -1.0 give
    // 0.
    if (!std::isfinite(d) || d < 0 || d != std::floor(d)) return 0;
    // The comparison comes before the cast because converting a double beyond the target's range
    // is undefined.
    return d >= static_cast<double>(cap) ? static_cast<std::uint32_t>(cap) : static_cast<std::uint32_t>(d);
  }
  return 0;
}

// Types not named here are ignored without an event, and that includes session.idle, which the
// wait loop handles itself.
void map_copilot_event(std::string_view type, const Json& data, std::string& reply_text, const EventSink& sink) {
  if (type == "session.error") {
    const std::string message = json::string_or(data, "message");
    sink(AgentEvent(ev::Error{"Copilot session error: " +
                              (has_string(data, "message") ? message : std::string("unknown Copilot session error"))}));
  } else if (type == "assistant.usage") {
    copilot_model_selected(data, sink);
    TokenUsage usage;
    const Json none;
    // value() throws on anything but an object, hence the test; the null fallback makes a missing
    // count 0.
    usage.prompt_tokens = copilot_token_count(data.is_object() ? data.value("inputTokens", none) : none);
    usage.completion_tokens = copilot_token_count(data.is_object() ? data.value("outputTokens", none) : none);
    // Added in 64 bits because two capped counts can exceed 32: 4294967295 + 1 would wrap to 0,
    // but here it stays at the cap.
    const std::uint64_t total = std::uint64_t{usage.prompt_tokens} + usage.completion_tokens;
    usage.total_tokens = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 4294967295u));
    const std::uint32_t reasoning = copilot_token_count(data.is_object() ? data.value("reasoningTokens", none) : none);
    if (reasoning > 0) usage.reasoning_tokens = reasoning;
    sink(AgentEvent(ev::Usage{usage}));
  } else if (type == "assistant.message") {
    copilot_model_selected(data, sink);
    // Text that was streamed as deltas is already in reply_text and with the sink, so the full
    // content is used only when nothing was streamed. Relaying it in both cases would show the
    // reply twice.
    if (reply_text.empty()) {
      const std::string content = json::string_or(data, "content");
      if (!content.empty()) {
        reply_text += content;
        sink(AgentEvent(ev::Text{content}));
      }
    }
    const std::string reasoning = json::string_or(data, "reasoningText");
    if (!reasoning.empty()) sink(AgentEvent(ev::Reasoning{reasoning}));
  } else if (type == "assistant.message_delta") {
    if (has_string(data, "deltaContent")) {
      const std::string delta = json::string_or(data, "deltaContent");
      reply_text += delta;
      sink(AgentEvent(ev::Text{delta}));
    }
  } else if (type == "model.call_failure") {
    copilot_model_selected(data, sink);
    std::string text;
    if (data.is_object() && data.contains("statusCode") && data["statusCode"].is_number_integer()) {
      // Gives for example "HTTP 429: " before the message; without an integer status the message
      // stands alone.
      text = "HTTP " + data["statusCode"].dump() + ": ";
    }
    text += has_string(data, "errorMessage") ? json::string_or(data, "errorMessage") : "Copilot model call failed";
    sink(AgentEvent(ev::Error{text}));
  } else if (type == "tool.execution_start") {
    // The completion branch uses the same fallback id, so a start and an end without an id still
    // match.
    const std::string id = has_string(data, "toolCallId") ? json::string_or(data, "toolCallId") : "copilot-tool";
    const std::string name = has_string(data, "toolName") ? json::string_or(data, "toolName") : "tool";
    std::string summary = name;
    if (data.is_object() && data.contains("arguments") && !data["arguments"].is_null()) {
      bool cut = false;
      // The replace handler matters: by default dump throws on invalid UTF-8, and arguments may
      // hold any bytes a tool was given. The indent of -1 keeps the summary on one line.
      summary += " " + cut_chars(data["arguments"].dump(-1, ' ', false, Json::error_handler_t::replace), 140, cut);
      if (cut) summary += "...";
    }
    sink(AgentEvent(ev::ToolStart{id, name, summary}));
  } else if (type == "tool.execution_complete") {
    const std::string id = has_string(data, "toolCallId") ? json::string_or(data, "toolCallId") : "copilot-tool";
    // A missing or non-boolean success counts as success.
    const bool ok = data.is_object() && data.contains("success") && data["success"].is_boolean()
                        ? data["success"].get<bool>()
                        : true;
    std::optional<std::string> result;
    if (data.is_object() && data.contains("result") && data["result"].is_object()) {
      const Json& r = data["result"];
      const char* key = r.contains("detailedContent") ? "detailedContent" : "content";
      if (has_string(r, key)) result = json::string_or(r, key);
    }
    // The error's message is used only when the result gave no text. If both are missing, the
    // outcome becomes "done" or "failed", so the sink gets a text either way.
    if (!result && data.is_object() && data.contains("error") && data["error"].is_object() &&
        has_string(data["error"], "message")) {
      result = json::string_or(data["error"], "message");
    }
    sink(AgentEvent(ev::ToolDone{id, ok, result.value_or(ok ? "done" : "failed")}));
  }
}

}  // namespace vessarin::agent::copilot
