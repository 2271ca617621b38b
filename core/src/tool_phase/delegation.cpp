/*
 * Runs a subtask in a sub-run with its own prompt and turns the outcome into a report or an error.
 * run_delegation does one such task from start to finish on the calling thread. Swarm runs several
 * through a caller-supplied runner, one thread per job, with a semaphore limiting how many work at
 * once. Finished results pass through a queue guarded by a mutex, from which next hands them out
 * until each job has been accounted for.
 */
#include "tool_phase/delegation.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>

#include "agent/model/chat_message.hpp"
#include "agent/model/run_outcome.hpp"
#include "tool_phase/mission_claim.hpp"
#include "tools/base/tool_args.hpp"
#include "util/text.hpp"

namespace vessarin::tool_phase {
namespace {

using tools::trimmed_arg;

void log_line(const agent::AgentLog* log, std::string_view label, std::string_view tag, std::string_view detail) {
  if (log) agent::append_agent_log(*log, label, tag, detail);
}

}  // namespace

std::string delegate_system_prompt(std::string_view agent_name, std::string_view class_display_name,
                                   std::string_view specialty, std::optional<agent::ToolPosture> posture) {
  std::string out = "You are ";
  out += agent_name;
  out += ", a ";
  out += class_display_name;
  out += " specialist delegated a focused subtask by the lead agent. Your specialty: ";
  out += specialty;
  out +=
      ". You are READ-ONLY: inspect the workspace with Read/Glob/Grep and the Vessarin memory tools, but do not "
      "modify anything.";
  // An empty posture compares unequal to ReadWeb, so the web sentence appears only when that
  // posture was given explicitly.
  if (posture == agent::ToolPosture::ReadWeb) out += kDelegateWebSentence;
  out +=
      " A task-specific Vessarin substrate brief is injected below; use its recalled memories, artifacts, and active "
      "skills as first-class context. If the task needs more project history, call `VessarinPrepare` or "
      "`MemoryRecall` before continuing. You have a small consult budget: use at most ";
  out += std::to_string(kDelegateConsultBudget);
  out +=
      " tool calls, prefer broad searches/maps before repeated reads, and stop early once you can answer. Investigate "
      "the task and reply with your findings, analysis, and a concrete recommendation \u2014 include exact file:line "
      "references and any proposed changes as text. Be concise and specific; the lead will act on your report. "
      "Always finish with a written report as your final message \u2014 even if the task is unclear or you find "
      "little, state what you checked and your conclusion; never end on a tool call without summarizing.";
  return out;
}

Result<std::string> delegation_report(std::string_view agent_name, std::string_view class_slug,
                                      std::string_view stop_reason, std::string_view final_text) {
  const std::string_view text = text::trim(final_text);
  // Success needs both a normal stop and some text. A run ended for another reason fails even with
  // text, which is then kept as partial notes; a normal stop with blank text fails without notes.
  if (stop_reason == agent::stop_reason::kStop && !text.empty()) {
    return std::string(agent_name) + " (" + std::string(class_slug) + ") reports:\n\n" + std::string(text);
  }
  std::string failure = std::string(agent_name) + " did not complete a report (stop: " + std::string(stop_reason) +
                        ").";
  if (!text.empty()) failure += "\n\nPartial notes (not a completed report):\n" + std::string(text);
  return Error(ErrorKind::Other, std::move(failure));
}

// Passes the same agent and task arguments to the resolver as run_delegation does, so the label
// and the roster entry follow the same choice rule as the run itself.
std::optional<RosterAgent> delegate_target(const RosterSeams& roster, const std::filesystem::path& root,
                                           const Json& args) {
  return resolve_target_agent(roster, root, tools::arg_string(args, "agent"), trimmed_arg(args, "task"));
}

std::string delegate_call_label(const RosterSeams& roster, const std::filesystem::path& root, const Json& args) {
  std::string name;
  if (auto target = delegate_target(roster, root, args)) {
    name = target->display_name;
  } else {
    name = trimmed_arg(args, "agent");
    if (name.empty()) name = "best-fit";
  }
  const std::string task = trimmed_arg(args, "task");
  return "Delegate \u2192 " + name + ": " + std::string(text::take_chars(task, kDelegateLabelTaskChars));
}

std::optional<agent::RosterEntry> delegate_roster_entry(const RosterSeams& roster, const std::filesystem::path& root,
                                                        const Json& args) {
  auto target = delegate_target(roster, root, args);
  if (!target) return std::nullopt;
  return agent::roster_entry_from_record(target->record);
}

Result<std::string> run_delegation(const DelegationServices& services, const Json& args, const agent::RunContext& ctx,
                                   const agent::EventSink& sink) {
  // 1. The task.
  const std::string task = trimmed_arg(args, "task");
  if (task.empty()) return Error(ErrorKind::InvalidInput, std::string(kDelegateNoTaskText));

  // 2. The agent.
  const std::filesystem::path& root = ctx.workspace_root;
  auto target = resolve_target_agent(services.roster, root, tools::arg_string(args, "agent"), task);
  if (!target) return Error(ErrorKind::NotFound, std::string(kDelegateNoAgentText));
  // Checked before the start is logged and the run counted, so a delegation refused for its task,
  // agent or missing starter leaves neither trace.
  if (!services.start_sub_run) return Error(ErrorKind::Other, "Delegation is not available in this run.");

  // 3. The sub-run's label tags its log lines.
  const std::string label = "delegate:" + target->display_name;
  log_line(services.log, label, "delegate-start", text::take_chars(task, kDelegateLogTaskChars));

  // 4. The agent's run count.
  if (services.roster.record_agent_run) services.roster.record_agent_run(root, target->id);

  // 5. Class, specialty and posture.
  DelegateAgentProfile profile;
  if (services.agent_profile) {
    profile = services.agent_profile(root, *target);
  } else {
    // Without a profile service the specialty stays empty, and the explicit read-only posture is
    // used both for the prompt and for the derived context.
    profile.class_display_name = target->class_slug;
    profile.posture = agent::ToolPosture::ReadOnly;
  }

  // 6. and 7. The prompt, with the briefing (whose recall bookkeeping the
  // briefing service does).
  std::string prompt =
      delegate_system_prompt(target->display_name, profile.class_display_name, profile.specialty, profile.posture);
  if (services.briefing) {
    const std::string briefing = services.briefing(root, task);
    if (!briefing.empty()) prompt += "\n\n" + briefing;
  }

  // 8. and 9. The sub-run.
  agent::SubRunSpec spec;
  spec.run_label = label;
  // The prompt is moved away here, so the briefing must already be appended. The task goes in as
  // the user message, apart from the system text.
  spec.conversation = {agent::ChatMessage::system(std::move(prompt)), agent::ChatMessage::user(task)};
  spec.ctx = agent::derive_sub_run_context(ctx, profile.posture);
  spec.sink = sink;
  const agent::RunOutcome outcome = services.start_sub_run(std::move(spec));

  // 10. and 11. The report.
  const std::string_view final_text = text::trim(outcome.final_text);
  log_line(services.log, label, "delegate-end",
           "stop=" + outcome.stop_reason + " chars=" + std::to_string(text::char_count(final_text)));
  return delegation_report(target->display_name, target->class_slug, outcome.stop_reason, final_text);
}

// For example, 0 gives 4, 2 gives 2 and 32 gives 8.
std::size_t parallelism_cap(unsigned processors) {
  if (processors == 0) return 4;
  return std::min<std::size_t>(processors, 8);
}

std::size_t parallelism_cap() { return parallelism_cap(std::thread::hardware_concurrency()); }

Swarm::Swarm(std::vector<SwarmJob> jobs, std::size_t cap, SwarmRunner run)
    : permits_(static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, std::min(cap, jobs.size())))),
      remaining_(jobs.size()) {
  // The threads share this one function object and may call it at the same time, so whatever it
  // captures must allow concurrent use.
  auto runner = std::make_shared<SwarmRunner>(std::move(run));
  threads_.reserve(jobs.size());
  for (SwarmJob& job : jobs) {
    // Copied first because the job is moved into start, and the handler below still needs the id
    // if the thread cannot be created.
    const std::string call_id = job.call_id;
    try {
      start(runner, std::move(job));
    } catch (const std::system_error& e) {
      // No thread for this one (the system is out of them): it fails alone.
      std::lock_guard lock(mu_);
      // A result is queued even for a job that never started. remaining_ already counts it, so
      // next would otherwise wait for a result that never comes.
      done_.push_back(SwarmResult{call_id, Error(ErrorKind::Other, std::string("the delegation could not start: ") +
                                                                         e.what())});
    }
  }
}

void Swarm::start(const std::shared_ptr<SwarmRunner>& runner, SwarmJob job) {
  threads_.emplace_back([this, runner, job = std::move(job)]() mutable {
    permits_.acquire();
    Result<std::string> result = Error(ErrorKind::Other, "the delegation did not run");
    try {
      // An exception leaving a thread's function would end the whole process, so a std::exception
      // becomes this job's own error result.
      result = (*runner)(job);
    } catch (const std::exception& e) {
      result = Error(ErrorKind::Other, std::string("the delegation failed: ") + e.what());
    }
    // Released before the result is queued, so a waiting job can start without depending on the
    // mutex.
    permits_.release();
    {
      std::lock_guard lock(mu_);
      done_.push_back(SwarmResult{job.call_id, std::move(result)});
    }
    ready_.notify_all();
  });
}

Swarm::~Swarm() {
  // Joining comes before any member is destroyed, because the threads still use the semaphore, the
  // mutex, the queue and the condition variable through this. Results nobody took are dropped with
  // the queue.
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

std::optional<SwarmResult> Swarm::next() {
  std::unique_lock lock(mu_);
  // remaining_ counts results not yet taken, not threads still running, so results that finished
  // earlier are still handed out. An empty swarm returns nothing at once instead of waiting.
  if (remaining_ == 0) return std::nullopt;
  ready_.wait(lock, [this] { return !done_.empty(); });
  SwarmResult out = std::move(done_.front());
  done_.pop_front();
  --remaining_;
  return out;
}

}  // namespace vessarin::tool_phase
