#include "tools/bash/bash_tool.hpp"

#include <algorithm>

#include "jobs/job_tools.hpp"
#include "jobs/readiness.hpp"
#include "shell/command_allowlist.hpp"
#include "shell/command_risk.hpp"
#include "tools/base/redaction.hpp"
#include "tools/base/tool_args.hpp"
#include "util/text.hpp"

namespace vessarin::tools::bash {
namespace {

std::vector<std::string_view> words_of(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < s.size() && !(s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::optional<ToolOutput> refusal(const std::string& command, const RunContext& ctx) {
  const auto mode = ctx.sandbox_mode;
  if (mode == agent::SandboxMode::Advisory || mode == agent::SandboxMode::Os) {
    if (auto reason = shell::detect_network_command(command)) {
      return ToolOutput::error("Bash refused: the sandbox is on and this command " + *reason +
                               ". Network egress is blocked in the sandbox \u2014 work offline, or the operator can "
                               "turn the sandbox off (Settings \u2192 Agents) for steps that need the network.");
    }
  }
  if (auto reason = shell::catastrophic_reason(command)) {
    return ToolOutput::error("Bash refused: this command is blocked as catastrophic (" + *reason +
                             "). If this was intentional and scoped, do it in smaller, explicit steps.");
  }
  // Without an operator there is nobody to ask; full access means the
  // operator already said yes to everything in this run.
  if (ctx.command_approval && !ctx.can_ask_operator() && !ctx.full_access) {
    if (auto risk = shell::classify_command_risk(command)) {
      if (!shell::command_allowlisted(command, shell::load_command_allowlist(ctx.workspace_root))) {
        return ToolOutput::error("Bash refused: command approval is on, this command " + *risk +
                                 ", and there is no operator here to approve it. Work around it, or ask the "
                                 "lead/operator to allowlist the command.");
      }
    }
  }
  return std::nullopt;
}

ToolOutput start_in_background(const Json& args, const std::string& command, const RunContext& ctx,
                               jobs::JobTable& table) {
  if (ctx.sandbox_mode == agent::SandboxMode::Os) {
    return ToolOutput::error(
        "Bash: background commands aren't supported inside the OS sandbox yet \u2014 run it in the foreground, or "
        "the operator can relax the sandbox.");
  }
  std::optional<jobs::ReadinessRequest> readiness;
  const std::string url(text::trim(arg_string(args, "readiness_url")));
  if (!url.empty()) {
    auto target = jobs::check_readiness_url(url);
    if (!target) return ToolOutput::error(target.error().message);
    const std::int64_t seconds = std::clamp<std::int64_t>(arg_i64(args, "readiness_timeout_seconds", 60), 1, 120);
    readiness = jobs::ReadinessRequest{std::move(*target), seconds};
  }
  const jobs::JobScope scope = jobs::scope_of(ctx);
  jobs::SpawnRequest request;
  request.working_folder = ctx.workspace_root;
  request.workspace = scope.workspace;
  request.owner = scope.owner;
  request.command = command;
  if (ctx.running_call) request.tool_call_id = ctx.running_call->peek();
  return jobs::start_background_command(request, readiness, ctx.cancel, table);
}

}  // namespace

std::optional<std::string> locked_executable_hint(std::string_view command, std::string_view stdout_text,
                                                  std::string_view stderr_text) {
  const std::string_view trimmed = text::trim(command);
  if (trimmed.find("cargo build") == std::string_view::npos && trimmed.find("cargo run") == std::string_view::npos)
    return std::nullopt;
  std::string combined(stdout_text);
  combined += "\n";
  combined += stderr_text;
  if (combined.find("failed to remove file") == std::string::npos || combined.find(".exe") == std::string::npos)
    return std::nullopt;
  if (combined.find("Access is denied") == std::string::npos && combined.find("os error 5") == std::string::npos)
    return std::nullopt;
  std::string suggestion = "cargo check";
  const auto words = words_of(trimmed);
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "-p" || words[i] == "--package") {
      suggestion = "cargo check -p " + std::string(words[i + 1]);
      break;
    }
  }
  return "hint: this failed because a RUNNING binary holds its own .exe (a Windows file lock), NOT because of a "
         "compile error. To verify this package compiles, run `" +
         suggestion +
         "` \u2014 cargo check links nothing, so it produces no .exe and cannot be blocked. Only a real `cargo "
         "build`/`cargo run` needs the app closed first. Do NOT retry into a fresh --target-dir; that triggers a "
         "slow cold rebuild and fixes nothing.";
}

ToolOutput bash_tool(const Json& args, const RunContext& ctx, jobs::JobTable& table,
                     const shell::SandboxWrapper& os_sandbox) {
  const std::string command = arg_string(args, "command");
  if (command.empty()) return ToolOutput::error("Bash: missing command");
  if (auto refused = refusal(command, ctx)) return *refused;

  if (args.is_object() && arg_is_true(args, "run_in_background")) return start_in_background(args, command, ctx, table);

  const std::int64_t limit =
      std::clamp(arg_i64(args, "timeout", kBashDefaultTimeoutMs), kBashMinTimeoutMs, kBashMaxTimeoutMs);
  auto run = shell::run_shell_command(ctx.workspace_root, command, static_cast<std::uint64_t>(limit), ctx.sandbox_mode,
                                      os_sandbox, std::optional<CancelFlag>(ctx.cancel));
  if (!run) return ToolOutput::error(run.error().message);

  std::string out = "$ " + command;
  out += run->stdout_text.empty() ? "\n(no stdout)" : "\nstdout:\n" + run->stdout_text;
  if (!run->stderr_text.empty()) out += "\nstderr:\n" + run->stderr_text;
  if (run->killed) {
    out += ctx.cancel.is_cancelled() ? "\n[killed: the operator stopped the run.]"
                                     : "\n[killed after " + std::to_string(limit) + "ms]";
  } else if (run->exited) {
    out += "\nexit " + std::to_string(run->exit_code);
  } else if (run->signal) {
    // A shell that died by a signal reports 128 + its number, as shells do.
    out += "\nexit " + std::to_string(128 + *run->signal);
  } else {
    out += "\nexit unknown";
  }
  if (auto hint = locked_executable_hint(command, run->stdout_text, run->stderr_text)) out += "\n" + *hint;
  return ToolOutput::success(redact_secrets(out));
}

}  // namespace vessarin::tools::bash
