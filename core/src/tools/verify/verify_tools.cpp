/*
 * Runs or registers verification commands for a mission, and finds the GitHub Actions run of a
 * commit and hands its watching to a background job. Both tools check their preconditions first
 * and return early with a message, so the later steps can rely on a resolved mission or commit.
 * Verify then either rewrites the plan through register_gate or runs the checks one after another
 * and puts the verdict ahead of their reports. CiWatch goes from git to `gh` to the job table: a
 * full commit name, then a run list parsed by find_run, then a spawned job when that run is not
 * completed. The handlers share one VerifyServices, and with it the remembered answer about what
 * `gh` supports.
 */
#include "tools/verify/verify_tools.hpp"

#include <nlohmann/json.hpp>

#include <vector>

#include "brain/base/write_lock.hpp"
#include "git/base/github_cli.hpp"
#include "jobs/job_table.hpp"
#include "relaunch/mission_board.hpp"
#include "shell/verify.hpp"
#include "tools/base/redaction.hpp"
#include "tools/base/tool_args.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::tools::verify {

namespace {

constexpr std::string_view kModeError = "Verify: mode must be 'run' or 'register'.";
constexpr std::string_view kRegisterNeeds =
    "Verify register mode requires a nonempty command and a resolvable mission (explicit mission_id or this "
    "session's fresh claim). Nothing was registered or executed.";
constexpr std::string_view kNoChecks =
    "No verification command to run. Pass a `command` (e.g. \"cargo test\") to register this mission's executable "
    "Definition-of-Done, or add one to the mission's verification plan.";
// The verdict texts end in a blank line because the report is appended straight after them.
constexpr std::string_view kVerdictFailed =
    "Verification FAILED \u2014 fix the issues below; the mission can't be completed until every check passes.\n\n";
constexpr std::string_view kVerdictPassed = "Verification PASSED.\n\n";
constexpr std::string_view kVerdictPassedMission =
    "All verification checks PASSED \u2014 this is an optional intermediate run. MissionComplete still freshly "
    "executes the current gate; this result is not cached as acceptance.\n\n";

constexpr std::string_view kCiSandboxed =
    "CiWatch needs network and a background process, which the OS sandbox blocks. Watch CI outside the sandbox, or "
    "have the operator relax it.";
constexpr std::string_view kCiNoGh =
    "CiWatch: the GitHub CLI `gh` isn't available on PATH. Install it and run `gh auth login`, or watch CI manually.";
constexpr std::string_view kCiNoCommit = "CiWatch: couldn't resolve a commit to watch (not a git repo?).";
constexpr std::string_view kCiStopped = "CiWatch: stopped before a CI run was found.";

// These are the keys find_run reads, so a change here has to go with a change there; headSha is
// added only for the unfiltered list.
constexpr std::string_view kRunFields = "databaseId,workflowName,status,conclusion";

// The result refers into ctx and is valid only as long as ctx is.
const std::filesystem::path& mission_root(const RunContext& ctx) {
  return ctx.project_root.empty() ? ctx.workspace_root : ctx.project_root;
}

enum class Mode { Run, Register };

// Replaces the mission's command steps by one step running `command`, under
// the brain write lock, released before anything runs.
Status register_gate(relaunch::MissionBoard& board, const std::filesystem::path& project, std::string_view mission,
                     const std::string& command, const Clock& clock) {
  // Held over both the read and the upsert, so that another writer taking the same lock cannot
  // change the plan in between and have its change overwritten.
  auto lock = brain::BrainWriteLock::acquire(project, clock);
  if (!lock) return std::move(lock).error();
  auto quest = board.find_mission(project, mission);
  if (!quest) return std::move(quest).error();
  std::vector<relaunch::VerificationStep> kept;
  // Steps of other kinds keep their order and the new command goes last: a plan of command "make",
  // manual "look", Command "ctest" registered with "cargo test" becomes manual "look", command
  // "cargo test".
  for (relaunch::VerificationStep& step : quest->verification_plan) {
    if (!text::equals_ignore_ascii_case(step.kind, "command")) kept.push_back(std::move(step));
  }
  kept.push_back({"command", command});
  quest->verification_plan = std::move(kept);
  return board.upsert_quest(project, *quest);
}

git::CommandBounds bounds(const RunContext& ctx, const Clock& clock, std::int64_t limit_ms) {
  return git::CommandBounds{limit_ms, &clock, ctx.cancel};
}

struct FoundRun {
  std::int64_t id = 0;
  std::string workflow;
  std::string status;
  std::string conclusion;
};

// The run of `sha` in a `gh run list` output: the first element when gh
// filtered by commit, else the first (newest) whose headSha is the commit.
std::optional<FoundRun> find_run(std::string_view output, std::string_view sha, bool filtered) {
  // The false turns exceptions off, so bad JSON comes back as a discarded value to be tested.
  const Json list = Json::parse(output, nullptr, false);
  if (list.is_discarded() || !list.is_array()) return std::nullopt;
  for (const Json& run : list) {
    // With the filter only the first element counts, so a malformed one ends the search; without
    // it, later elements may still match.
    if (!run.is_object()) {
      if (filtered) return std::nullopt;
      continue;
    }
    if (!filtered && json::string_or(run, "headSha", "") != sha) continue;
    const auto id = run.find("databaseId");
    if (id == run.end() || !id->is_number_integer()) return std::nullopt;
    FoundRun found;
    // The parser stores nonnegative integers as unsigned, so ordinary ids take this branch. A
    // value above INT64_MAX is clamped to it instead of wrapping to a negative id.
    found.id = id->is_number_unsigned() ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                               id->get<std::uint64_t>(), static_cast<std::uint64_t>(INT64_MAX)))
                                        : id->get<std::int64_t>();
    found.workflow = json::string_or(run, "workflowName", "CI");
    found.status = json::string_or(run, "status", "");
    found.conclusion = json::string_or(run, "conclusion", "unknown");
    return found;
  }
  return std::nullopt;
}

}  // namespace

bool GhRunListSupport::has_commit_filter(const std::function<std::optional<bool>()>& probe) {
  // The lock stays held while the probe runs, so concurrent first callers wait for one answer
  // instead of each starting `gh`. The probe must not call back into this object, as the mutex is
  // not recursive.
  std::lock_guard lock(mu_);
  if (!commit_filter_) commit_filter_ = probe();
  // An unanswered probe counts as "no filter" for this call only; the next call probes again.
  return commit_filter_.value_or(false);
}

std::vector<std::string> run_list_args(std::string_view commit, bool commit_filter) {
  if (commit_filter) {
    return {"run", "list", "--commit=" + std::string(commit), "--limit=1", "--json=" + std::string(kRunFields)};
  }
  // Unfiltered output mixes runs of many commits, so headSha is requested for find_run to compare.
  return {"run", "list", "--limit=" + std::to_string(kCiFallbackRunCount),
          "--json=" + std::string(kRunFields) + ",headSha"};
}

// Matches the flag as a whole word: "--commit" is found in "-c, --commit SHA" but not in
// "--commits", where an 's' follows the hit. The flag must not be empty, since the search advances
// by its length.
bool help_offers_flag(std::string_view help_text, std::string_view flag) {
  std::size_t at = 0;
  while ((at = help_text.find(flag, at)) != std::string_view::npos) {
    const std::size_t end = at + flag.size();
    const bool starts = at == 0 || help_text[at - 1] == ' ' || help_text[at - 1] == '\t' || help_text[at - 1] == ',';
    const bool ends = end == help_text.size() || help_text[end] == ' ' || help_text[end] == '\n' ||
                      help_text[end] == '=' || help_text[end] == '\r';
    if (starts && ends) return true;
    at = end;
  }
  return false;
}

std::string short_commit(std::string_view commit) {
  // A byte of the form 10xxxxxx continues a UTF-8 character, and cutting before it would split
  // that character. The text may be a ref name rather than a hash: "feature/login" is shown as
  // "feature".
  if (commit.size() >= 8 && (static_cast<unsigned char>(commit[7]) & 0xC0) != 0x80) {
    return std::string(commit.substr(0, 7));
  }
  return std::string(commit);
}

ToolOutput verify_tool(const Json& args, const ToolCallContext& call, const VerifyServices& services) {
  const RunContext& ctx = call.ctx;
  const std::filesystem::path& project = mission_root(ctx);
  auto target = relaunch::resolve_tool_mission(services.board.get(), project, ctx.session_id, args);
  if (!target) return ToolOutput::error(target.error().message);
  // Empty when no mission resolved without that being an error; run mode goes on without one.
  const std::optional<std::string> mission = *target;
  const std::string command(text::trim(arg_string(args, "command")));

  Mode mode = Mode::Run;
  if (const Json* given = arg_member(args, "mode")) {
    if (given->is_string() && given->get_ref<const std::string&>() == "run") {
      mode = Mode::Run;
    } else if (given->is_string() && given->get_ref<const std::string&>() == "register") {
      // Checked before the mode is set, so the register branch can dereference the mission.
      if (command.empty() || !mission) return ToolOutput::error(std::string(kRegisterNeeds));
      mode = Mode::Register;
    } else {
      return ToolOutput::error(std::string(kModeError));
    }
  }

  if (mode == Mode::Register) {
    if (!services.board) return ToolOutput::error(std::string(kRegisterNeeds));
    if (auto saved = register_gate(*services.board, project, *mission, command, services.clock); !saved) {
      return ToolOutput::error(saved.error().message);
    }
    return ToolOutput::success("Mission " + *mission + ".\nVerification gate registered (replaced): " + command +
                               "\nNot executed; no PASS evidence recorded. When ready, call MissionComplete to "
                               "freshly execute the current gate and enforce completion hooks. Use Verify "
                               "mode:'run' only for an optional intermediate check.");
  }

  // Run mode never touches the gate: a supplied command is a diagnostic run
  // of that command alone.
  std::vector<std::string> checks;
  if (!command.empty()) {
    checks.push_back(command);
  } else if (mission && services.board) {
    // Reached only without a supplied command, so the gate's commands and a supplied one are never
    // mixed in one run.
    checks = relaunch::mission_gate_commands(*services.board, project, *mission);
  }
  // Leaving here keeps the initial all_passed value from being reported as a pass when nothing
  // ran.
  if (checks.empty()) {
    return ToolOutput::success((mission ? "Mission " + *mission + ".\n" : std::string()) + std::string(kNoChecks));
  }

  std::string report = mission ? "Mission " + *mission + ".\n\n" : std::string();
  bool all_passed = true;
  // The loop does not stop at a failure, so one report shows the result of every check.
  for (const std::string& check : checks) {
    const shell::VerifyCommandResult result =
        shell::run_verify_command(ctx.workspace_root, check, shell::kVerifyTimeLimitMs, ctx.sandbox_mode,
                                  services.os_sandbox, std::optional<CancelFlag>(ctx.cancel));
    all_passed = all_passed && result.passed;
    report += shell::format_verify_report(check, result);
    report += "\n\n";
  }
  // Failed checks still return a successful tool output; the failure is carried by the verdict
  // text.
  const std::string_view verdict = !all_passed ? kVerdictFailed : mission ? kVerdictPassedMission : kVerdictPassed;
  return ToolOutput::success(std::string(verdict) + report);
}

ToolOutput ci_watch_tool(const Json& args, const ToolCallContext& call, const VerifyServices& services) {
  const RunContext& ctx = call.ctx;
  if (ctx.sandbox_mode == agent::SandboxMode::Os) return ToolOutput::error(std::string(kCiSandboxed));
  if (!git::gh_available(bounds(ctx, services.clock, git::kGhProbeLimitMs))) {
    return ToolOutput::error(std::string(kCiNoGh));
  }

  // The commit is resolved by git first, so gh is only ever given a full
  // object name, never the model's text.
  const std::string given(text::trim(arg_string(args, "commit")));
  if (git::looks_like_option(given)) {
    return ToolOutput::error("CiWatch: `" + given + "` is not a commit (it begins with '-').");
  }
  // The ^{commit} suffix peels an annotated tag to its commit and makes git refuse a tree or blob:
  // "v1" is asked as "v1^{commit}".
  const std::string rev = (given.empty() ? std::string("HEAD") : given) + "^{commit}";
  auto resolved = git::run_git_bounded(ctx.workspace_root, {"rev-parse", "--verify", "--quiet", "--end-of-options", rev},
                                       bounds(ctx, services.clock, git::kGhProbeLimitMs));
  if (!resolved) return ToolOutput::error(resolved.error().message);
  // A nonzero exit is turned into an empty name, so a failed lookup and empty output share the
  // branch below.
  const std::string sha(resolved->exited_zero() ? text::trim(resolved->stdout_text) : std::string_view());
  if (sha.empty()) {
    if (given.empty()) return ToolOutput::error(std::string(kCiNoCommit));
    return ToolOutput::error("CiWatch: couldn't resolve `" + given + "` to a commit of this repository.");
  }
  const std::string shown = short_commit(given.empty() ? sha : given);

  // The probe keeps "could not ask" (nullopt) apart from "asked, flag absent" (false), because
  // only the second may be remembered.
  const bool filtered = services.gh_support->has_commit_filter([&]() -> std::optional<bool> {
    auto help = git::run_gh_command(ctx.workspace_root, {"run", "list", "--help"},
                                    bounds(ctx, services.clock, git::kGhProbeLimitMs));
    if (!help || !help->exited_zero()) return std::nullopt;
    return help_offers_flag(help->stdout_text + "\n" + help->stderr_text, "--commit");
  });
  const std::vector<std::string> list_args = run_list_args(sha, filtered);

  std::optional<FoundRun> run;
  // Pauses come before the second and third attempts only, so listing takes at most about 3 x
  // 20000 + 2 x 3000 = 66000 ms.
  for (int attempt = 1; attempt <= kCiListAttempts && !run; ++attempt) {
    if (attempt > 1 && !sleep_unless_cancelled(ctx.cancel, kCiRetryPauseMs, services.clock)) {
      return ToolOutput::error(std::string(kCiStopped));
    }
    auto listed = git::run_gh_command(ctx.workspace_root, list_args, bounds(ctx, services.clock, kCiListLimitMs));
    if (!listed) return ToolOutput::error(listed.error().message);
    // Tested before the exit code, so a cancelled call ends the loop and is not retried as a
    // failure.
    if (listed->stopped) return ToolOutput::error(std::string(kCiStopped));
    if (!listed->exited_zero()) {
      if (attempt < kCiListAttempts) continue;
      std::string reason(text::trim(listed->stderr_text));
      // A command cut off by the time limit may have written nothing, which would leave the
      // message without a reason.
      if (listed->timed_out && reason.empty()) {
        reason = "no answer within " + std::to_string(kCiListLimitMs) + "ms";
      }
      return ToolOutput::error("CiWatch: `gh run list` failed \u2014 " + redact_secrets(reason));
    }
    run = find_run(listed->stdout_text, sha, filtered);
  }

  if (!run) {
    return ToolOutput::success("No GitHub Actions run found yet for " + shown +
                               " (CI may not have started, or this repo has no Actions). If you just pushed, call "
                               "CiWatch again in a few seconds.");
  }
  const std::string id = std::to_string(run->id);
  // Any other status, including an empty one, goes on to the background watch.
  if (run->status == "completed") {
    std::string suffix;
    if (run->conclusion != "success") suffix = " Inspect failures with `gh run view " + id + " --log-failed`.";
    return ToolOutput::success("CI run " + id + " (" + run->workflow + ") for " + shown +
                               " already completed: " + run->conclusion + "." + suffix);
  }

  jobs::SpawnRequest request;
  request.working_folder = ctx.workspace_root;
  request.workspace = mission_root(ctx);
  request.owner = ctx.session_id;
  // The id is printed from an integer, so no text from the caller or from `gh` enters this command
  // line. --exit-status makes a failed run exit nonzero, which the "exit 0 = passed" message below
  // depends on.
  request.command = "gh run watch " + id + " --exit-status";
  if (!call.call_id.empty()) request.tool_call_id = std::string(call.call_id);
  auto job = services.jobs.spawn(request);
  if (!job) return ToolOutput::error(job.error().message);
  const std::string job_id = std::to_string(*job);
  return ToolOutput::success("[CI watch started] " + run->workflow + " run " + id + " for " + shown +
                             " \u2014 background job " + job_id +
                             ". End your turn; you'll be notified when CI finishes (exit 0 = passed). Then read the "
                             "result with BashOutput {\"job_id\": " +
                             job_id + "}; on failure, `gh run view " + id + " --log-failed`.");
}

void register_verify_tools(ToolRegistry& registry, VerifyServices services) {
  // Both handlers hold this one object, which lives as long as either of them. It is const, yet
  // the remembered `gh` answer can still change because it sits behind a pointer.
  auto shared = std::make_shared<const VerifyServices>(std::move(services));
  registry.register_handler("Verify", [shared](const Json& args, const ToolCallContext& call) {
    return verify_tool(args, call, *shared);
  });
  registry.register_handler("CiWatch", [shared](const Json& args, const ToolCallContext& call) {
    return ci_watch_tool(args, call, *shared);
  });
}

}  // namespace vessarin::tools::verify
