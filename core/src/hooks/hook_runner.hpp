// Running one hook command and reading its answer: the payload it reads on
// standard input, the process itself (own process group, time limit that
// kills the whole group, capped output), the verdict read from its exit code
// or JSON decision, and the texts made from it.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "agent/model/hook_event.hpp"
#include "util/cancel.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::hooks {

using agent::HookEvent;

// Limits of one hook process.
struct HookRunLimits {
  std::chrono::milliseconds time_limit{60'000};
  std::chrono::milliseconds poll_interval{20};
  // Per stream; bytes beyond it are read and dropped, so a hook printing
  // gigabytes neither blocks on a full pipe nor fills memory.
  std::size_t max_output_bytes = 1 << 20;
  // Between SIGTERM and SIGKILL to the hook's process group at the limit.
  // (Processes the hook leaves behind holding its output pipes are killed by
  // the process runner shortly after the hook itself exits.)
  std::chrono::milliseconds kill_grace{1'000};
};

struct HookRunOutput {
  std::string stdout_text;         // as read (lossy UTF-8, untrimmed, capped)
  std::optional<int> exit_code;    // absent when the hook was killed (time limit, stop)
  std::string stderr_text;
  bool operator==(const HookRunOutput&) const = default;
};

// One hook's verdict.
namespace verdict {
struct Allow { bool operator==(const Allow&) const = default; };
struct NeedsApproval { std::string reason; bool operator==(const NeedsApproval&) const = default; };
struct Block { std::string reason; bool operator==(const Block&) const = default; };
struct Warning { std::string text; bool operator==(const Warning&) const = default; };
}  // namespace verdict
using HookVerdict = std::variant<verdict::Allow, verdict::NeedsApproval, verdict::Block, verdict::Warning>;

// Compact JSON, keys in order: event, tool, tool_name, args, tool_input,
// workspace, then (with a result) result and tool_response.
std::string hook_payload(HookEvent event, std::string_view tool_name, const Json& args,
                         const std::filesystem::path& workspace_root,
                         const std::optional<std::string>& result_text = std::nullopt);
// The UserPromptSubmitted payload: the first six keys with an empty tool and
// {} arguments, then prompt and user_prompt.
std::string prompt_hook_payload(std::string_view prompt, const std::filesystem::path& workspace_root);

// Runs `command` through /bin/bash -c (or /bin/sh -c) in the workspace, in its
// own process group, with the payload on standard input and the variables
// VESSARIN_HOOK_EVENT, VESSARIN_TOOL_NAME, VESSARIN_WORKSPACE and, for
// UserPromptSubmitted with a "prompt" text in the payload, VESSARIN_HOOK_PROMPT
// (its first 64 KiB: the system limits one variable to 128 KiB; the payload
// always carries the whole prompt).
// Past the time limit (or on `cancel`) the whole group is killed and
// exit_code is absent. A hook that never reads its input is harmless.
// Errors: "hook failed to launch: <reason>", "hook wait failed: <reason>".
Result<HookRunOutput> run_hook_command(std::string_view command, HookEvent event, std::string_view tool_name,
                                       const std::filesystem::path& workspace_root, std::string_view payload,
                                       const HookRunLimits& limits = {}, const CancelFlag& cancel = {});

// A JSON decision in one output text (the whole trimmed text must be one JSON
// object; "hookSpecificOutput" is looked into). nullopt: no decision.
std::optional<HookVerdict> parse_hook_decision(std::string_view text);

// The gate reading: exit 2 blocks; else a JSON decision (stdout first); else
// exit 0 allows; else a warning naming the exit code or the time-out.
HookVerdict hook_verdict(const HookRunOutput& output);

// The trimmed first text when not blank, else the trimmed second, else `fallback`.
std::string pick_hook_text(std::string_view first, std::string_view second, std::string_view fallback = {});
// "<name>: <text>" with the trimmed name, or the text alone when it is blank.
std::string hook_labelled_text(std::string_view name, std::string_view text);
// "[blocked by hook \"<name>\"] <reason>" / "[blocked by a PreToolUse hook] <reason>".
std::string hook_block_text(std::string_view name, std::string_view reason);
// "[approval required by hook \"<name>\"] <reason>" / "[approval required by a PreToolUse hook] <reason>".
std::string hook_approval_text(std::string_view name, std::string_view reason);

}  // namespace vessarin::hooks
