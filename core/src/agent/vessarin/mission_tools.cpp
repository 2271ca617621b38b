/*
 * Turns mission and campaign tool calls into calls on the mission board, and the board's results
 * into the text the agent reads. An arm typically checks that a board exists, settles which
 * mission is meant, makes its board call and passes a failure message on unchanged. Records are
 * keyed by brain_workspace(call.ctx), while verification commands run in ctx.workspace_root; in a
 * worktree run these can be different folders, so the two must not be swapped. MissionComplete is
 * the long path: it walks a fixed series of gates, and the order of those steps is part of its
 * behaviour. The campaign arms just forward their arguments and wrap the answer.
 */
#include "agent/vessarin/mission_tools.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "agent/vessarin/brain_args.hpp"
#include "agent/vessarin/dispatcher.hpp"
#include "brain/base/maintenance_services.hpp"
#include "brain/base/tool_labels.hpp"
#include "hooks/hooks.hpp"
#include "jobs/job_table.hpp"
#include "relaunch/mission_board.hpp"
#include "relaunch/mission_rules.hpp"
#include "shell/verify.hpp"
#include "tools/base/tool_args.hpp"
#include "util/text.hpp"

namespace vessarin::agent::vessarin {

namespace {

namespace stdfs = std::filesystem;
using relaunch::BoardColumn;
using relaunch::MissionBoard;
using relaunch::Quest;
using tools::ToolCallContext;
using tools::ToolOutput;
using text::join;

// Without a board there is nothing to claim, list or complete.
ToolOutput no_board(std::string_view tool) {
  return ToolOutput::error(std::string(tool) + ": no mission board is available here.");
}

// The filesystem is asked first, so a symlink and its target count as one folder. When that gives
// no match, for instance because a path does not exist, the spellings are compared instead.
// Appending an empty component gives both sides a trailing separator, so "/work/app" and
// "/work/app/" come out equal.
bool same_folder(const stdfs::path& a, const stdfs::path& b) {
  std::error_code ec;
  if (stdfs::equivalent(a, b, ec)) return true;
  return (a.lexically_normal() / "").lexically_normal() == (b.lexically_normal() / "").lexically_normal();
}

// The run works in an isolated worktree (a campaign or mission run) rather
// than in the project itself.
bool isolated_run(const RunContext& ctx) {
  // An unset project root counts as not isolated, so MissionRelease stays available and
  // MissionBlock then looks at the mission's campaign alone.
  return !ctx.project_root.empty() && !same_folder(ctx.project_root, ctx.workspace_root);
}

// The target of a targeted tool: the resolution's error unchanged, else the
// mission, else the tool's own "no mission" error.
Result<std::string> target_of(const Json& args, const ToolCallContext& call, MissionBoard& board,
                              std::string_view tool) {
  // Passing the session id lets the session's own claim stand in when the arguments name no
  // mission. An outer failure and an empty optional are separate outcomes and need separate checks
  // before the double dereference below.
  auto resolved = relaunch::resolve_tool_mission(&board, brain_workspace(call.ctx), call.ctx.session_id, args);
  if (!resolved) return resolved.error();
  if (!*resolved) return Error(std::string(tool) + ": no mission is claimed for this session.");
  return std::move(**resolved);
}

// The explicit keys alone (no fallback to the session's claim).
Result<std::optional<std::string>> explicit_target(const Json& args, const ToolCallContext& call,
                                                   MissionBoard& board) {
  // The empty session id switches the fallback off. An empty optional then means that the call
  // named no mission, which MissionResume answers with a search and MissionAbort with an error.
  return relaunch::resolve_tool_mission(&board, brain_workspace(call.ctx), {}, args);
}

// The checklist of the call: "todos" read by the board's rule.
std::vector<relaunch::TodoItem> todos_arg(const Json& args) {
  // Arguments that are no object, or that lack the key, count as an empty checklist and not as an
  // error; mission_todos_arm compares and passes on that empty list like any other.
  if (!args.is_object()) return {};
  const auto list = args.find("todos");
  return list == args.end() ? std::vector<relaunch::TodoItem>{} : relaunch::parse_todo_items(*list);
}

// Text for the end of MissionComplete's two success replies, asked for after finish_mission has
// succeeded. It is empty when the maintenance services are absent, so callers can append it
// without a check.
std::string closeout_review(const BrainToolServices& s, const stdfs::path& workspace, std::string_view mission) {
  const brain::MaintenanceServices* m = s.signals.maintenance;
  if (m == nullptr || !m->maintenance) return {};
  return m->maintenance->memory_closeout_review(workspace, mission);
}

// A background job still running from the project or from the folder this
// run works in (a campaign worktree's jobs keep its mission open too).
bool background_job_running(const BrainToolServices& s, const RunContext& ctx) {
  // Without a job table no job can be seen, so this gate lets the completion go on.
  if (s.jobs == nullptr) return false;
  const stdfs::path project = brain_workspace(ctx);
  return s.jobs->workspace_has_running_job(project) ||
         (!ctx.workspace_root.empty() && s.jobs->workspace_has_running_job(ctx.workspace_root));
}

constexpr std::string_view kJobBlocked =
    "MissionComplete blocked \u2014 this run still has a background job running. Wait for it with BashOutput (so "
    "you see whether it passed or failed), or kill it with BashKill first; the mission stays open until no "
    "background jobs are running.";

// Sent when no verification command is registered, the mission changed the workspace and it
// belongs to no campaign. The campaign counterpart below covers the same case for a mission with a
// campaign id.
constexpr std::string_view kChatNoGate =
    "MissionComplete blocked \u2014 this chat mission mutated the workspace and has no verify command. Call Verify "
    "with mode:'register' and a verification command to save the gate without executing it, then retry "
    "MissionComplete for final execution. The mission stays open until a verification command is registered and "
    "passes.";

constexpr std::string_view kCampaignNoGate =
    "MissionComplete blocked \u2014 this campaign mission has no executable verification gate (no verify command). "
    "Code-changing or unclassified campaign work cannot reach Done without a nonempty command that freshly passes. "
    "Call Verify with mode:'register' and a verification command to save the gate without executing it, then retry "
    "MissionComplete for final execution. The mission stays open until a verification command is registered and "
    "passes.";

// Sent for a campaign mission that has no verification command and did not change the workspace,
// when the evidence check fails as well.
constexpr std::string_view kNoArtifactEvidence =
    "MissionComplete blocked \u2014 this non-code campaign mission has no executable gate, so completion requires "
    "artifact-backed evidence (a portable file path, URL, or memory id). A prose label alone is not enough.";

}  // namespace

// Traced results: 7200 gives 7200, while 0, -5, 1.5, "60" and a missing key all give 3600. A bad
// value is replaced silently, so a claim never fails because of its lease argument.
std::uint64_t claim_ttl_arg(const Json& args) {
  if (!args.is_object()) return kDefaultClaimSeconds;
  const auto it = args.find("ttl_secs");
  if (it == args.end()) return kDefaultClaimSeconds;
  // This test has to come first. The JSON library also reports unsigned values as integers, and
  // one above the signed 64-bit maximum would be misread by the signed branch.
  if (it->is_number_unsigned()) {
    const std::uint64_t v = it->get<std::uint64_t>();
    return v >= 1 ? v : kDefaultClaimSeconds;
  }
  // Reached by signed values: negative numbers from parsed text, and positive ones when the JSON
  // was built in code from a signed integer. The check against 1 must precede the cast, since -5
  // cast to unsigned would become an enormous lease.
  if (it->is_number_integer()) {
    const std::int64_t v = it->get<std::int64_t>();
    return v >= 1 ? static_cast<std::uint64_t>(v) : kDefaultClaimSeconds;
  }
  return kDefaultClaimSeconds;
}

std::string mission_id_head(std::string_view id) { return std::string(text::take_bytes(id, 12)); }

// -- Board reads ----------------------------------------------------------------

ToolOutput mission_scan_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  if (!s.board) return no_board("MissionScan");
  std::string section = s.board->mission_board_prompt_section(brain_workspace(call.ctx), text_arg(args, "prompt"));
  // An empty section is a normal answer, so it is reported as a success; an error would tell the
  // agent that the scan itself had failed.
  if (section.empty()) return ToolOutput::success("No open missions on the board.");
  return ToolOutput::success(std::move(section));
}

ToolOutput mission_claim_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  if (!s.board) return no_board("MissionClaim");
  const stdfs::path workspace = brain_workspace(call.ctx);
  // Resolves directly instead of through target_of, because the failure text here repeats the id
  // that was asked for. The session id is still passed, so a call without an id can renew the
  // claim the session already holds.
  auto resolved = relaunch::resolve_tool_mission(s.board.get(), workspace, call.ctx.session_id, args);
  if (!resolved) return ToolOutput::error(resolved.error().message);
  if (!*resolved) {
    return ToolOutput::error("MissionClaim: mission '" + brain::mission_id_arg(args) +
                             "' not found and no mission is claimed.");
  }
  const std::string& mission = **resolved;
  const ActingIdentity who = acting_identity(call.ctx);
  // The lease and the force flag come from the caller here, in contrast to MissionResume, which
  // fixes both. Whether the claim is granted is the board's decision, and its message is returned
  // as it stands.
  if (auto st = s.board->claim_mission_for_tool(workspace, mission, who.session_id, who.agent_id, who.agent_name,
                                                claim_ttl_arg(args), bool_arg(args, "force"));
      !st) {
    return ToolOutput::error(st.error().message);
  }
  // The card is read after the claim. Failing to get one is no error, because the claim already
  // stands; the reply then shrinks to the bare confirmation.
  if (auto card = s.board->mission_card(workspace, mission)) {
    return ToolOutput::success("Claimed mission " + mission + ".\n\n" + *card);
  }
  return ToolOutput::success("Claimed mission " + mission + ".");
}

// Works in two modes. With an explicit mission it claims that mission and returns its checklist;
// without one it searches by the query, lists the matches and claims nothing, so the agent has to
// call again with the chosen id.
ToolOutput mission_resume_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  if (!s.board) return no_board("MissionResume");
  const stdfs::path workspace = brain_workspace(call.ctx);
  auto target = explicit_target(args, call, *s.board);
  if (!target) return ToolOutput::error(target.error().message);
  if (*target) {
    const std::string& mission = **target;
    const ActingIdentity who = acting_identity(call.ctx);
    // The claim is forced and gets the default lease of 3600 seconds. "ttl_secs" and "force" in
    // the arguments are not read on this path.
    if (auto st = s.board->claim_mission_for_tool(workspace, mission, who.session_id, who.agent_id, who.agent_name,
                                                  kDefaultClaimSeconds, true);
        !st) {
      return ToolOutput::error(st.error().message);
    }
    // A mission without a checklist prompt is still resumed; the reply then ends after the
    // confirmation and its blank line.
    return ToolOutput::success("Resumed mission " + mission + ".\n\n" +
                               s.board->mission_checklist_prompt(workspace, mission).value_or(""));
  }
  const std::string query = text_arg(args, "query");
  if (query.empty()) {
    return ToolOutput::error("MissionResume: provide a `query` (what to resume) or a `mission_id`.");
  }
  const std::vector<relaunch::MissionMatch> matches = s.board->search_missions(workspace, query);
  if (matches.empty()) return ToolOutput::success("No missions match that \u2014 nothing to resume.");
  std::string out =
      "Matching missions (name the right one to the operator, then call MissionResume again with its mission_id):\n";
  for (const relaunch::MissionMatch& m : matches) {
    // snprintf never writes past the given size, so an unusually large score is cut short instead
    // of overrunning the buffer. A score of 0.876 is shown as 0.88.
    char score[32];
    std::snprintf(score, sizeof score, "%.2f", m.score);
    // The column is worked out for the current clock time and not read as a stored field, so the
    // same mission can be listed under another column later.
    out += "\n- [" + mission_id_head(m.quest.id) + "] " + m.quest.name + " (" +
           std::string(relaunch::board_column_display_name(m.quest.board_column(s.clock()))) + ") \u2014 match " + score;
    // The view points into the match being visited, so it is valid just within this pass of the
    // loop. A next action made of blanks trims to nothing and gets no line.
    const std::string_view next = m.quest.next_action ? text::trim(*m.quest.next_action) : std::string_view{};
    if (!next.empty()) out += "\n    next: " + std::string(next);
  }
  return ToolOutput::success(std::move(out));
}

// -- Progress -----------------------------------------------------------------

ToolOutput mission_checkpoint_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  if (!s.board) return no_board("MissionCheckpoint");
  auto mission = target_of(args, call, *s.board, "MissionCheckpoint");
  if (!mission) return ToolOutput::error(mission.error().message);
  // Summary, next action and evidence are handed over without checks here; whatever the board
  // rejects comes back as its own message.
  if (auto st = s.board->checkpoint_mission(brain_workspace(call.ctx), *mission, text_arg(args, "summary"),
                                            text_arg(args, "next_action"), text_list_arg(args, "evidence"));
      !st) {
    return ToolOutput::error(st.error().message);
  }
  return ToolOutput::success("Checkpoint recorded on mission " + *mission + ".");
}

// Loads the stored mission before writing, so that it can tell a repeated list from a real change.
// The write is reached when the steps, their order, a status or the title differ, or when the
// mission is still Assigned.
ToolOutput mission_todos_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  if (!s.board) return no_board("MissionTodos");
  auto mission = target_of(args, call, *s.board, "MissionTodos");
  if (!mission) return ToolOutput::error(mission.error().message);
  const stdfs::path workspace = brain_workspace(call.ctx);
  const std::vector<relaunch::TodoItem> todos = todos_arg(args);
  // The title as the board stores it; the reply names it as it was sent.
  const std::optional<std::string> sent_title = tools::arg_text(args, "title");
  const std::optional<std::string> title =
      sent_title ? relaunch::normalize_mission_title(*sent_title) : std::optional<std::string>();

  auto quests = s.board->load_quests(workspace);
  if (!quests) return ToolOutput::error(quests.error().message);
  // Points into the loaded list, which therefore has to stay alive and unchanged until the
  // comparison below is done. The loop does not stop at a match, so with duplicate ids the last
  // one would count.
  const Quest* quest = nullptr;
  for (const Quest& q : *quests) {
    if (q.id == *mission) quest = &q;
  }
  if (quest == nullptr) return ToolOutput::error("Mission not found: " + *mission);

  // Agents re-send the whole list often; an identical one changes nothing,
  // except on an Assigned mission, where sending it is what starts the work.
  bool same = todos.size() == quest->todos.size() && (!title || *title == quest->name) &&
              quest->board_column(s.clock()) != BoardColumn::Assigned;
  // Sizes are compared before this loop, and a mismatch keeps it from starting, so both indexes
  // stay in range: 2 steps sent against 3 stored go straight to the write. Comparison is by
  // position, which makes a reordered list a change even when its texts and statuses are the same.
  for (std::size_t i = 0; same && i < todos.size(); ++i) {
    same = todos[i].text == quest->todos[i].text && todos[i].status == quest->todos[i].status;
  }
  if (same) return ToolOutput::success("MissionTodos unchanged; duplicate suppressed. Mission " + *mission + ".");

  // The title goes to the board in the normalized form used for the comparison, so sending the
  // same title again is recognised as a repeat next time.
  if (auto st = s.board->set_mission_todos(workspace, *mission, todos, title); !st) {
    return ToolOutput::error(st.error().message);
  }
  const std::string head = "To-do list updated (" + std::to_string(todos.size()) + " step(s)) on mission " + *mission;
  if (title) return ToolOutput::success(head + " and title set to '" + std::string(text::trim(*sent_title)) + "'.");
  return ToolOutput::success(head + ".");
}

ToolOutput mission_block_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  if (!s.board) return no_board("MissionBlock");
  auto mission = target_of(args, call, *s.board, "MissionBlock");
  if (!mission) return ToolOutput::error(mission.error().message);
  const stdfs::path workspace = brain_workspace(call.ctx);
  const std::string reason = text_arg(args, "reason");
  const std::optional<std::string> blocked_on = tools::arg_text(args, "blocked_on");

  // When the lookup finds no mission this stays false, and the isolation test alone decides
  // whether the reason is examined. A missing mission is then left for block_mission to report.
  bool campaign_mission = false;
  if (auto quest = s.board->find_mission(workspace, *mission)) campaign_mission = quest->campaign_id.has_value();
  // Runs in a worktree, and missions of a campaign, may block just for reasons that
  // is_blocking_provider_error accepts; others are told to keep working. For a mission outside any
  // campaign, worked on in the project folder itself, both flags are false and the reason is not
  // tested.
  if ((isolated_run(call.ctx) || campaign_mission) && !relaunch::is_blocking_provider_error(reason)) {
    return ToolOutput::error(
        "MissionBlock refused \u2014 that reason is self-healable, not an operator gate. Keep working in THIS run: "
        "fix the verify/fmt/todos, retry, take another path, or Handoff. MissionBlock is only for credentials, an "
        "unavailable model, money/irreversible work, or a product decision only the operator can make. Reason "
        "was: " +
        reason);
  }
  if (auto st = s.board->block_mission(workspace, *mission, reason, blocked_on); !st) {
    return ToolOutput::error(st.error().message);
  }
  return ToolOutput::success("Blocker recorded; mission " + *mission + " moved to Blocked.");
}

ToolOutput mission_release_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  // An isolated run has no later wakeup and no next agent to pick a released
  // claim up, so the refusal comes before anything is looked up.
  if (isolated_run(call.ctx)) {
    return ToolOutput::error(
        "MissionRelease is not available in an autonomous campaign mission run \u2014 it runs in an isolated "
        "worktree with no later wakeup and no next agent to take a released claim. Finish the mission in THIS run: "
        "run its verification gate and call MissionComplete, or call MissionBlock with the reason if you are "
        "genuinely stuck.");
  }
  // The board check comes second here, so an isolated run gets the refusal above whether or not a
  // board exists.
  if (!s.board) return no_board("MissionRelease");
  auto mission = target_of(args, call, *s.board, "MissionRelease");
  if (!mission) return ToolOutput::error(mission.error().message);
  if (auto st = s.board->release_mission(brain_workspace(call.ctx), *mission, tools::arg_text(args, "next_action"),
                                         text_arg(args, "summary"));
      !st) {
    return ToolOutput::error(st.error().message);
  }
  return ToolOutput::success("Released the claim with a next action; mission " + *mission +
                             " is open for the next agent.");
}

ToolOutput mission_abort_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  if (!s.board) return no_board("MissionAbort");
  // The session's claim is deliberately not consulted: a call that names no mission ends in an
  // error, even while the session holds one, so a mission cannot be aborted by implication.
  auto target = explicit_target(args, call, *s.board);
  if (!target) return ToolOutput::error(target.error().message);
  if (!*target) return ToolOutput::error("MissionAbort: 'mission_id' is required.");
  // The acting session and the force flag go along so that the board can judge who is asking. The
  // success text also comes from the board and is returned whole.
  auto aborted = s.board->abort_mission(brain_workspace(call.ctx), **target, text_arg(args, "reason"),
                                        acting_identity(call.ctx).session_id, bool_arg(args, "force"));
  if (!aborted) return ToolOutput::error(aborted.error().message);
  return ToolOutput::success(std::move(*aborted));
}

// -- Completion -----------------------------------------------------------------

ToolOutput mission_complete_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  // Between the cleanup of an already completed mission and the last two steps there is no call
  // that moves or finishes the mission, which is why a blocked gate can simply return. A retry
  // starts again at the first gate, since no gate result is remembered here.
  if (!s.board) return no_board("MissionComplete");
  MissionBoard& board = *s.board;
  const RunContext& ctx = call.ctx;
  auto target = target_of(args, call, board, "MissionComplete");
  if (!target) return ToolOutput::error(target.error().message);
  const std::string& mission = *target;
  const stdfs::path workspace = brain_workspace(ctx);
  const std::vector<std::string> evidence = text_list_arg(args, "evidence");

  auto quests = board.load_quests(workspace);
  if (!quests) return ToolOutput::error(quests.error().message);
  // The match is moved out of the loaded list, so the list must not be used for it afterwards.
  // This copy is a snapshot taken before the commands run; the later steps use just its campaign
  // id and ask the board again for the checklist, commands and evidence.
  std::optional<Quest> quest;
  for (Quest& q : *quests) {
    if (q.id == mission) quest = std::move(q);
  }
  if (!quest) return ToolOutput::error("Mission not found: " + mission);

  // 1. A retry after a durable completion only checks the handoff cleanup.
  if (quest->status == relaunch::QuestStatus::Completed) {
    // The retry passes no evidence and ignores the returned awards. It runs ahead of the other
    // gates so that a background job or a failing command cannot turn a finished mission's retry
    // into a refusal.
    if (auto cleaned = board.finish_mission(workspace, mission, {}); !cleaned) {
      return ToolOutput::error(cleaned.error().message);
    }
    return ToolOutput::success(
        "Mission was already durably completed; handoff cleanup verified (no additional XP). Mission " + mission +
        "." + closeout_review(s, workspace, mission));
  }

  // 2. Running background jobs.
  if (background_job_running(s, ctx)) return ToolOutput::error(std::string(kJobBlocked));

  // 3. The checklist.
  auto unticked = board.unticked_todos(workspace, mission);
  // A checklist that cannot be read stops the completion just as an unticked one does; it is not
  // treated as empty.
  if (!unticked) return ToolOutput::error(unticked.error().message);
  if (!unticked->empty()) {
    return ToolOutput::error(
        "MissionComplete blocked \u2014 the mission checklist still has unticked item(s):\n\n" + join(*unticked, "\n") +
        "\n\nFinish the work and tick completed items off via MissionTodos, or revise the checklist via MissionTodos "
        "if an item no longer applies, then call MissionComplete again.");
  }

  // 4. The verification commands, freshly run; the first failure ends it.
  const std::vector<std::string> commands = board.verification_commands(workspace, mission);
  // Commands run one at a time in the run's own folder, so in a worktree run the changed files
  // there are what gets tested. If the second of three fails, the third never starts, the report
  // covers the second alone, and the next MissionComplete begins with the first again.
  for (const std::string& command : commands) {
    // The time limit is passed for each command, not for the list as a whole, so several slow
    // commands can together take a multiple of it.
    const shell::VerifyCommandResult result =
        shell::run_verify_command(ctx.workspace_root, command, shell::kVerifyTimeLimitMs, ctx.sandbox_mode,
                                  s.os_sandbox, std::optional<CancelFlag>(ctx.cancel));
    if (!result.passed) {
      return ToolOutput::error("MissionComplete blocked \u2014 a verification command failed:\n\n" +
                               shell::format_verify_report(command, result) +
                               "\n\nThe mission stays open until every verification command exits 0. Fix the "
                               "failure and retry MissionComplete directly. To replace a broken command, use Verify "
                               "mode:'register'. An intermediate Verify run is optional.");
    }
  }
  // Without commands the outcome depends on two facts. A mission that changed the workspace is
  // refused, in campaign or chat wording. One that did not is asked for artifact evidence if it
  // has a campaign, and passes straight on if it has none.
  if (commands.empty()) {
    const bool campaign_mission = quest->campaign_id.has_value();
    if (board.mission_mutated_workspace(workspace, mission, ctx.session_id)) {
      return ToolOutput::error(std::string(campaign_mission ? kCampaignNoGate : kChatNoGate));
    }
    if (campaign_mission && !board.has_artifact_backed_evidence(workspace, mission, evidence)) {
      return ToolOutput::error(std::string(kNoArtifactEvidence));
    }
  }
  // Starts with a space because it is joined behind a finished sentence. Two commands give " 2
  // verification command(s) passed."; without commands the reply makes no such claim.
  const std::string passed =
      commands.empty() ? std::string() : " " + std::to_string(commands.size()) + " verification command(s) passed.";

  // 5. The operator's PreMissionComplete hooks.
  const hooks::HooksTrustStore store = s.hooks_trust ? *s.hooks_trust : hooks::HooksTrustStore::per_user();
  // Hooks receive the arguments of the call and run after the commands, so a mission with a
  // failing command never reaches them. The trust store supplied by the services is preferred,
  // with the per-user one as the fallback.
  const hooks::PreMissionCompleteHookOutcome hooked =
      hooks::run_pre_mission_complete_hooks(hooks::run_hooks_of(call, store), args);
  // A block outranks an approval request: when a hook run returns both, the agent is told about
  // the block alone.
  if (hooked.block) {
    return ToolOutput::error("MissionComplete blocked by a PreMissionComplete hook after verification passed:\n\n" +
                             *hooked.block +
                             "\n\nThe mission stays open until the hook policy passes; this does not bypass the "
                             "mission's executable verification gate.");
  }
  if (hooked.approval) {
    return ToolOutput::error(
        "MissionComplete blocked \u2014 a PreMissionComplete hook requires operator approval after verification "
        "passed:\n\n" +
        *hooked.approval +
        "\n\nThe mission stays open until the hook policy is approved; this does not bypass the mission's executable "
        "verification gate.");
  }
  // Warnings do not stop the completion; they travel into the success text of both remaining
  // steps, joined with "; ".
  const std::string warnings =
      hooked.warnings.empty() ? std::string() : " PreMissionComplete hook warning(s): " + join(hooked.warnings, "; ");

  // 6. A supervised agent's verified work waits for a reviewer.
  if (ctx.quality_gate && board.mission_needs_review(workspace, mission)) {
    // Returning here skips finish_mission, so no award is made in this call. With the quality gate
    // on, a mission that needs no review still goes on to completion below.
    if (auto st = board.move_mission(workspace, mission, BoardColumn::Review); !st) {
      return ToolOutput::error(st.error().message);
    }
    return ToolOutput::success("Verification passed." + passed + warnings + " Mission " + mission +
                               " sent to REVIEW for operator/reviewer sign-off (the quality gate is on for this "
                               "supervised agent) \u2014 it completes, and XP is awarded, once a reviewer approves.");
  }

  // 7. Completion and its award.
  auto awards = board.finish_mission(workspace, mission, evidence);
  if (!awards) return ToolOutput::error(awards.error().message);
  // Adds up the gains for the reply: awards of 30 and 20 read as 50 XP across 2 skills, and an
  // empty award list reads as 0 across 0.
  std::uint64_t xp = 0;
  for (const relaunch::XpAward& a : *awards) xp += a.gained;
  return ToolOutput::success("Mission completed and verified. Mission " + mission + "." + passed + warnings +
                             " Awarded " + std::to_string(xp) + " XP across " + std::to_string(awards->size()) +
                             " skill(s)." + closeout_review(s, workspace, mission));
}

// -- Campaigns: handed to the campaign engine unchanged -----------------------

namespace {

// Shared ending of the campaign arms: the engine's text or error message reaches the agent without
// added words.
ToolOutput campaign_answer(Result<std::string> answer) {
  if (!answer) return ToolOutput::error(answer.error().message);
  return ToolOutput::success(std::move(*answer));
}

// Common body of the four arms that differ just in their action. The tool name is used for the
// missing-board message alone; what the engine does is chosen by the action value, so a new arm
// must pass a matching pair. The whole run context is handed on, unlike the status call, which
// gets a workspace path.
ToolOutput campaign_action_arm(relaunch::CampaignAction action, std::string_view tool, const Json& args,
                               const ToolCallContext& call, const BrainToolServices& s) {
  if (!s.board) return no_board(tool);
  return campaign_answer(s.board->campaign_action(action, call.ctx, args));
}

}  // namespace

ToolOutput campaign_draft_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  if (!s.board) return no_board("CampaignDraft");
  // Drafting is given the run's connected routes and no workspace path, in contrast to the status
  // query.
  return campaign_answer(s.board->campaign_draft(args, call.ctx.connected_routes));
}

ToolOutput campaign_status_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  if (!s.board) return no_board("CampaignStatus");
  return campaign_answer(s.board->campaign_status(brain_workspace(call.ctx), args));
}

ToolOutput campaign_plan_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  return campaign_action_arm(relaunch::CampaignAction::Plan, "CampaignPlan", args, call, s);
}

ToolOutput campaign_promote_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  return campaign_action_arm(relaunch::CampaignAction::Promote, "CampaignPromote", args, call, s);
}

ToolOutput campaign_review_complete_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  return campaign_action_arm(relaunch::CampaignAction::ReviewComplete, "CampaignReviewComplete", args, call, s);
}

ToolOutput campaign_abort_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  return campaign_action_arm(relaunch::CampaignAction::Abort, "CampaignAbort", args, call, s);
}

}  // namespace vessarin::agent::vessarin
