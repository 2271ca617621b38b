/*
 * Turns tool calls on background jobs into text replies: starting a job, reading its output and
 * killing it. A start enters the job in the table and may then poll a URL until it answers, the
 * job exits or time runs out. Later calls find the job by id within the caller's scope, and the
 * first read that sees it finished also removes it. No table lock is held between calls, so a job
 * can vanish or exit between two steps, and the code checks for this after each one.
 */
#include "jobs/job_tools.hpp"

#include <algorithm>

#include "shell/condense.hpp"
#include "tools/base/redaction.hpp"
#include "tools/base/tool_args.hpp"

namespace vessarin::jobs {
namespace {

// Upper bound in milliseconds on one sleep between looks at the job, and so roughly how late its
// end is noticed.
constexpr std::int64_t kOutputPollMs = 200;
constexpr std::int64_t kReadinessPollMs = 100;

std::string id_list(const std::vector<std::uint64_t>& ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(ids[i]);
  }
  return out;
}

// Redacts before testing for emptiness, so the placeholder stands in whenever no text would be
// shown.
std::string new_output_text(std::string raw) {
  std::string text = tools::redact_secrets(raw);
  return text.empty() ? "(no new output)" : text;
}

std::string job_call(std::string_view tool, std::uint64_t id) {
  return std::string(tool) + " {\"job_id\": " + std::to_string(id) + "}";
}

// Job ids are unsigned; a negative or zero argument names no job.
std::optional<std::uint64_t> as_job_id(std::int64_t value) {
  if (value <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

}  // namespace

// The project root labels the scope, with the workspace root as fallback when it is empty. A job
// is found later only if the workspace and owner it was spawned with match this pair.
JobScope scope_of(const tools::RunContext& ctx) {
  return JobScope{ctx.project_root.empty() ? ctx.workspace_root : ctx.project_root, ctx.session_id};
}

tools::ToolOutput bash_output_tool(const Json& args, const JobScope& scope, const CancelFlag& stop, JobTable& table) {
  const std::int64_t raw_id = tools::arg_i64(args, "job_id", 0);
  const std::int64_t wait_given = tools::arg_i64(args, "wait_seconds", 0);
  // Negative waits become 0 and long ones are cut to the maximum. With 0 the deadline is already
  // reached, so the loop below takes one snapshot and leaves without sleeping.
  const std::int64_t wait = std::clamp<std::int64_t>(wait_given, 0, kMaxWaitSeconds);
  const Clock& clock = table.clock();
  const std::int64_t deadline = clock.monotonic_ms() + wait * 1000;
  const auto id = as_job_id(raw_id);

  auto absent = [&] {
    return tools::ToolOutput::error("BashOutput: no background job " + std::to_string(raw_id) + ". Live jobs: [" +
                                    id_list(table.ids(&scope)) + "]");
  };

  std::optional<JobSnapshot> snap;
  while (true) {
    snap = id ? table.snapshot(*id, &scope) : std::nullopt;
    if (!snap) return absent();
    if (snap->exit_code) break;
    const std::int64_t left = deadline - clock.monotonic_ms();
    if (left <= 0) break;
    // The last sleep is cut to the time left: with 50 ms remaining it sleeps 50, not 200. A
    // cancelled wait leaves the loop but still returns the output gathered so far.
    if (!sleep_unless_cancelled(stop, std::min(left, kOutputPollMs), clock)) break;
  }

  if (snap->exit_code) {
    // Reaping: the entry goes, and with it anything the job left running.
    auto job = table.remove(*id, &scope);
    // Another call may have removed the job since the snapshot. Once removed, the entry belongs to
    // this call alone, so its output can be read without the table.
    if (!job) return absent();
    return tools::ToolOutput::success("[job " + std::to_string(*id) + " FINISHED, exit " +
                                      std::to_string(*snap->exit_code) + "] $ " + job->command() + "\n" +
                                      new_output_text(job->output().take_unread()));
  }
  // The job may have ended since the last snapshot. It is still reported as running here, and its
  // entry stays for the next call to report the exit code.
  auto unread = table.take_unread(*id, &scope);
  if (!unread) return absent();
  const std::string text = new_output_text(std::move(*unread));
  if (wait_given <= 0) {
    return tools::ToolOutput::success("[job " + std::to_string(*id) + " running, " + std::to_string(snap->elapsed) +
                                      "s] " + text);
  }
  return tools::ToolOutput::success("[job " + std::to_string(*id) + " still running after waiting " +
                                    std::to_string(wait) + "s; " + std::to_string(snap->elapsed) + "s total] " + text);
}

tools::ToolOutput bash_kill_tool(const Json& args, const JobScope& scope, JobTable& table) {
  const std::int64_t raw_id = tools::arg_i64(args, "job_id", 0);
  const auto id = as_job_id(raw_id);
  // Blocks while the process tree is ended, so the output read below includes what the job wrote
  // while stopping, as far as it arrived within the kill's wait.
  auto job = id ? table.kill(*id, &scope) : nullptr;
  if (!job) return tools::ToolOutput::error("BashKill: no background job " + std::to_string(raw_id) + ".");
  const std::string last = tools::redact_secrets(shell::tail_lines(job->output().unread(), kKillTailLines));
  return tools::ToolOutput::success("[job " + std::to_string(*id) + " killed] $ " + job->command() +
                                    "\nLast output:\n" + last);
}

tools::ToolOutput start_background_command(const SpawnRequest& request, const std::optional<ReadinessRequest>& readiness,
                                           const CancelFlag& stop, JobTable& table) {
  // From here on the job runs on its own: none of the returns below stops it, including a
  // cancelled or timed-out readiness wait.
  auto spawned = table.spawn(request);
  if (!spawned) return tools::ToolOutput::error(spawned.error().message);
  const std::uint64_t id = *spawned;
  const std::string ids = std::to_string(id);
  const std::string& command = request.command;

  if (!readiness) {
    return tools::ToolOutput::success(
        "[background job " + ids + " started] $ " + command +
        "\nKeep working, or END YOUR TURN \u2014 only background jobs need that. You are auto-notified when it "
        "finishes (it also shows in the Tasks tab). If you need its result in this same turn, block once with "
        "BashOutput {\"job_id\": " +
        ids + ", \"wait_seconds\": N}. Stop it with " + job_call("BashKill", id) + ".");
  }

  const Clock& clock = table.clock();
  const std::int64_t deadline = clock.monotonic_ms() + readiness->timeout_seconds * 1000;
  auto client = ReadinessProbe::create();
  if (!client) return tools::ToolOutput::error(client.error().message);

  // Each pass checks cancellation, then the job, then the URL, and the deadline last, so even a
  // timeout of 0 seconds gets one probe. Checking for an exit before probing keeps a dead job from
  // being called ready because something else answers at that URL.
  while (true) {
    if (stop.is_cancelled()) {
      return tools::ToolOutput::success("[background job " + ids +
                                        " readiness wait cancelled] The service may still be running; inspect it "
                                        "with BashOutput or stop it with " +
                                        job_call("BashKill", id) + ".");
    }
    auto snap = table.snapshot(id);
    if (!snap) {
      return tools::ToolOutput::error("Bash: background job " + ids + " disappeared while waiting for readiness.");
    }
    if (snap->exit_code) {
      return tools::ToolOutput::success("[background job " + ids + " exited before becoming ready, exit " +
                                        std::to_string(*snap->exit_code) + "] $ " + command +
                                        "\nCollect its diagnostics with " + job_call("BashOutput", id) + ".");
    }
    // An answer counts only if the job is still running when the outcome is recorded. If it exited
    // during the probe, set_readiness refuses and the next pass reports the exit, or the code
    // after the loop does when the deadline has passed.
    if ((*client)->probe(readiness->target) && table.set_readiness(id, {ReadinessState::Ready, readiness->target.url})) {
      // Taken again because the probe itself may have used up time; the earlier figure serves if
      // the job was removed meanwhile.
      const auto now = table.snapshot(id);
      const std::uint64_t elapsed = now ? now->elapsed : snap->elapsed;
      return tools::ToolOutput::success(
          "[background job " + ids + " READY after " + std::to_string(elapsed) + "s] $ " + command + "\n" +
          readiness->target.url +
          " responded successfully. The service is still running for your next tools (for example Playwright); do "
          "NOT wait for it to exit. Stop it after testing with " +
          job_call("BashKill", id) + ".");
    }
    if (clock.monotonic_ms() >= deadline) break;
    clock.sleep_ms(kReadinessPollMs);
  }

  auto snap = table.snapshot(id);
  if (!snap) {
    return tools::ToolOutput::error("Bash: background job " + ids + " disappeared while timing out readiness.");
  }
  // The second test catches a job that exits or is removed after the snapshot above, so the
  // closing reply is given only when the timeout was recorded on a running job.
  if (snap->exit_code || !table.set_readiness(id, {ReadinessState::TimedOut, readiness->target.url})) {
    return tools::ToolOutput::success("[background job " + ids +
                                      " exited before becoming ready] Collect its diagnostics with " +
                                      job_call("BashOutput", id) + ".");
  }
  return tools::ToolOutput::success("[background job " + ids + " not ready after " +
                                    std::to_string(readiness->timeout_seconds) + "s] $ " + command +
                                    "\nThe job is still running and was NOT killed. Inspect logs with BashOutput or "
                                    "stop it with " +
                                    job_call("BashKill", id) + ".");
}

}  // namespace vessarin::jobs
