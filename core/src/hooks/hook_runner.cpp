/*
 * Runs one hook as a child process and turns what it prints and how it exits into a verdict. A
 * payload builder makes the JSON text, run_hook_command feeds it to the command on standard input
 * and captures the output, and hook_verdict reads that output through parse_hook_decision and
 * pick_hook_text. The remaining functions wrap a reason or text with the hook's name for display.
 * The functions share no mutable state, so the caller carries the payload and the HookRunOutput
 * from one step to the next.
 */
#include "hooks/hook_runner.hpp"

#include <nlohmann/json.hpp>

#include <array>

#include "platform/process.hpp"
#include "util/text.hpp"

namespace vessarin::hooks {

namespace {

constexpr std::string_view kDefaultBlockReason = "blocked by a PreToolUse hook";
constexpr std::string_view kDefaultApprovalReason = "a PreToolUse hook requires operator approval";
constexpr std::size_t kPromptEnvBytes = 64 * 1024;

// Each value is stored under two keys, tool with tool_name and args with tool_input, so a hook may
// read either one. Both keys of a pair must keep the same value.
Json payload_head(HookEvent event, std::string_view tool_name, const Json& args,
                  const std::filesystem::path& workspace_root) {
  Json doc = Json::object();
  doc["event"] = std::string(agent::hook_event_name(event));
  doc["tool"] = std::string(tool_name);
  doc["tool_name"] = std::string(tool_name);
  doc["args"] = args;
  doc["tool_input"] = args;
  doc["workspace"] = workspace_root.string();
  return doc;
}

// The first key of `keys` present in `obj`.
const Json* first_present(const Json& obj, std::initializer_list<std::string_view> keys) {
  // The order of `keys` is a priority. Presence alone decides, so a key holding the wrong type
  // still hides the later ones, and callers check the type themselves.
  for (std::string_view k : keys) {
    if (const Json* found = json::find_member(obj, k)) return found;
  }
  return nullptr;
}

}  // namespace

std::string hook_payload(HookEvent event, std::string_view tool_name, const Json& args,
                         const std::filesystem::path& workspace_root, const std::optional<std::string>& result_text) {
  Json doc = payload_head(event, tool_name, args, workspace_root);
  // An empty result string still adds both keys; only an absent optional leaves them out.
  if (result_text) {
    doc["result"] = *result_text;
    doc["tool_response"] = *result_text;
  }
  return json::dump_compact(doc);
}

std::string prompt_hook_payload(std::string_view prompt, const std::filesystem::path& workspace_root) {
  Json doc = payload_head(HookEvent::UserPromptSubmitted, "", Json::object(), workspace_root);
  doc["prompt"] = std::string(prompt);
  doc["user_prompt"] = std::string(prompt);
  return json::dump_compact(doc);
}

Result<HookRunOutput> run_hook_command(std::string_view command, HookEvent event, std::string_view tool_name,
                                       const std::filesystem::path& workspace_root, std::string_view payload,
                                       const HookRunLimits& limits, const CancelFlag& cancel) {
  platform::ProcessSpec spec;
  spec.argv = platform::shell_argv(command);
  spec.cwd = workspace_root;
  spec.env.set["VESSARIN_HOOK_EVENT"] = std::string(agent::hook_event_name(event));
  spec.env.set["VESSARIN_TOOL_NAME"] = std::string(tool_name);
  spec.env.set["VESSARIN_WORKSPACE"] = workspace_root.string();
  std::optional<std::string> prompt;
  // The prompt is read back out of the payload, which ties this to the "prompt" key written by
  // prompt_hook_payload. A payload that does not parse or lacks that text leaves `prompt` unset
  // and takes the removal branch below.
  if (event == HookEvent::UserPromptSubmitted) {
    if (auto doc = json::parse(payload)) prompt = json::text_if(*doc, "prompt");
  }
  // An environment entry ends at its first NUL byte, and the kernel refuses
  // to start a program with one entry above 128 KiB: a long pasted prompt
  // would make every prompt hook fail to launch. The variable therefore holds
  // at most kPromptEnvBytes (cut at a character boundary); the whole prompt is
  // always in the payload on standard input.
  if (prompt) {
    std::string_view value(*prompt);
    // Without a NUL byte, find gives npos and substr keeps the whole prompt. With one, "ab", NUL,
    // "cd" becomes "ab".
    value = value.substr(0, value.find('\0'));
    spec.env.set["VESSARIN_HOOK_PROMPT"] = std::string(text::take_bytes(value, kPromptEnvBytes));
  } else {
    // A value inherited from an enclosing hook run would describe another prompt.
    spec.env.remove.push_back("VESSARIN_HOOK_PROMPT");
  }
  spec.stdin_payload = std::string(payload);
  spec.timeout = limits.time_limit;
  spec.poll_interval = limits.poll_interval;
  spec.kill_grace = limits.kill_grace;
  spec.max_capture_bytes = limits.max_output_bytes;
  spec.cancel = cancel;
  // A hook leaves nothing running behind it, not even a process that left
  // the group (setsid) and let go of the pipes.
  spec.end_tree_at_exit = true;

  auto ran = platform::run_process(spec);
  // The error kind and OS code are passed on unchanged; only the message gains a prefix.
  if (!ran) return Error(ran.error().kind, "hook failed to launch: " + ran.error().message, ran.error().os_code);
  HookRunOutput out;
  out.stdout_text = std::move(ran->stdout_text);
  out.stderr_text = std::move(ran->stderr_text);
  // A killed process has no exit status of its own to report. Leaving exit_code empty keeps
  // hook_verdict from reading the kill as a choice the hook made.
  if (!ran->timed_out && !ran->cancelled) out.exit_code = ran->exit_code;
  return out;
}

std::optional<HookVerdict> parse_hook_decision(std::string_view text) {
  std::string_view t = text::trim(text);
  // Ordinary text output is turned away here without being parsed.
  if (t.empty() || t.front() != '{') return std::nullopt;
  auto doc = json::parse(t);
  if (!doc || !doc->is_object()) return std::nullopt;
  const Json* obj = &*doc;
  // Once "hookSpecificOutput" is present it replaces the outer object for all lookups below, so a
  // decision or reason beside it is not consulted.
  if (const Json* specific = json::find_member(*obj, "hookSpecificOutput")) obj = specific;
  if (!obj->is_object()) return std::nullopt;

  const Json* decision = first_present(*obj, {"permissionDecision", "decision", "action"});
  // The string check must come before get_ref below, which throws when the stored type differs.
  if (!decision || !decision->is_string()) return std::nullopt;
  std::string reason;
  if (const Json* r = first_present(*obj, {"permissionDecisionReason", "reason", "message"}); r && r->is_string()) {
    reason = std::string(text::trim(r->get_ref<const std::string&>()));
  }
  // Case and surrounding blanks do not matter: " Deny " is read as "deny".
  const std::string word = text::to_lower_ascii(text::trim(decision->get_ref<const std::string&>()));
  if (word == "allow" || word == "approve" || word == "approved" || word == "continue") return verdict::Allow{};
  if (word == "deny" || word == "block") {
    return verdict::Block{reason.empty() ? std::string(kDefaultBlockReason) : reason};
  }
  if (word == "ask" || word == "prompt" || word == "approval" || word == "request_approval" ||
      word == "request-approval") {
    return verdict::NeedsApproval{reason.empty() ? std::string(kDefaultApprovalReason) : reason};
  }
  // An unknown word counts as no decision, so hook_verdict goes on to the other stream and then to
  // the exit code.
  return std::nullopt;
}

HookVerdict hook_verdict(const HookRunOutput& output) {
  // Exit code 2 is tested first, so it blocks even when stdout holds {"decision":"allow"}. The
  // reason then comes from stderr, or from stdout if stderr is blank.
  if (output.exit_code && *output.exit_code == 2) {
    return verdict::Block{pick_hook_text(output.stderr_text, output.stdout_text, kDefaultBlockReason)};
  }
  // A decision outranks every other exit code: exit 1 with {"decision":"allow"} on stdout allows.
  // It also counts when exit_code is absent, if the hook printed it before being killed.
  if (auto d = parse_hook_decision(output.stdout_text)) return *d;
  if (auto d = parse_hook_decision(output.stderr_text)) return *d;
  if (output.exit_code && *output.exit_code == 0) return verdict::Allow{};
  // Reached without a decision and with a code other than 0 and 2. Exit 1 with "no config" on
  // stderr warns "PreToolUse hook exited 1 (non-blocking): no config".
  if (output.exit_code) {
    return verdict::Warning{"PreToolUse hook exited " + std::to_string(*output.exit_code) +
                            " (non-blocking): " + pick_hook_text(output.stderr_text, output.stdout_text, "no output")};
  }
  return verdict::Warning{"PreToolUse hook did not exit cleanly (timed out)"};
}

std::string pick_hook_text(std::string_view first, std::string_view second, std::string_view fallback) {
  std::string_view a = text::trim(first);
  if (!a.empty()) return std::string(a);
  std::string_view b = text::trim(second);
  if (!b.empty()) return std::string(b);
  return std::string(fallback);
}

std::string hook_labelled_text(std::string_view name, std::string_view text_value) {
  // Only the name is trimmed; the text keeps its own blanks and line breaks.
  std::string_view n = text::trim(name);
  if (n.empty()) return std::string(text_value);
  return std::string(n) + ": " + std::string(text_value);
}

std::string hook_block_text(std::string_view name, std::string_view reason) {
  std::string_view n = text::trim(name);
  if (n.empty()) return "[blocked by a PreToolUse hook] " + std::string(reason);
  return "[blocked by hook \"" + std::string(n) + "\"] " + std::string(reason);
}

std::string hook_approval_text(std::string_view name, std::string_view reason) {
  std::string_view n = text::trim(name);
  if (n.empty()) return "[approval required by a PreToolUse hook] " + std::string(reason);
  return "[approval required by hook \"" + std::string(n) + "\"] " + std::string(reason);
}

}  // namespace vessarin::hooks
