// The mission and campaign arms of the brain-tool dispatcher on a fake board,
// with MissionComplete's gates run against real commands, real background
// jobs and real hook processes.
#include "agent/vessarin/mission_tools.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "agent/model/run.hpp"
#include "agent/vessarin/dispatcher.hpp"
#include "brain/base/maintenance_services.hpp"
#include "brain/consolidate/file_maintenance.hpp"
#include "brain/rpg/quest_store.hpp"
#include "hooks/hooks.hpp"
#include "jobs/job_table.hpp"
#include "memory/store.hpp"
#include "relaunch/mission_rules.hpp"
#include "support/fake_mission_board.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_output_print.hpp"
#include "support/wait.hpp"
#include "util/time.hpp"

namespace vessarin::agent::vessarin {
namespace mission_tools_test {

namespace stdfs = std::filesystem;
using relaunch::BoardColumn;
using relaunch::QuestStatus;
using relaunch::TodoItem;
using relaunch::TodoStatus;
using relaunch::testing::FakeBoard;
using relaunch::testing::quest;
using tools::ToolOutput;

// Brain maintenance giving only a memory closeout review.
class CloseoutReview final : public brain::BrainMaintenance {
 public:
  using Review = std::function<std::string(const stdfs::path&, std::string_view)>;
  // The callback must not be empty, since calling an empty `std::function` throws
  // `std::bad_function_call`.
  explicit CloseoutReview(Review review) : review_(std::move(review)) {}
  brain::ReviewCandidates build_review_candidates(const stdfs::path&) override { return {}; }
  brain::MemoryScorecard memory_scorecard(const stdfs::path&, const std::vector<memory::MemoryRecord>&) override {
    return {};
  }
  std::string memory_closeout_review(const stdfs::path& ws, std::string_view id) override { return review_(ws, id); }

 private:
  Review review_;
};

// Project, worktree and config folders with a fake board, wired into the services the dispatcher
// receives. `services` keeps raw pointers to `clock`, `maintenance` and `jobs` of this same
// object, so a fixture must stay where it was built: a copy would still point into the original.
struct Fixture {
  testing::TempDir dir{"vessarin-missions"};
  ManualClock clock{1'800'000'000'000};
  std::shared_ptr<FakeBoard> board = std::make_shared<FakeBoard>();
  brain::MaintenanceServices maintenance;
  jobs::JobTable jobs;
  BrainToolServices services;
  RunContext ctx;
  stdfs::path project, worktree, config;

  // Replaces only the inner maintenance object. `services` already points at `maintenance`, so
  // nothing needs wiring again, and the change holds for the next call.
  void closeout_review(CloseoutReview::Review review) {
    maintenance.maintenance = std::make_shared<CloseoutReview>(std::move(review));
  }

  Fixture() {
    project = dir.path() / "project";
    worktree = dir.path() / "worktree";
    config = dir.path() / "config";
    stdfs::create_directories(project / ".vessarin");
    stdfs::create_directories(worktree / ".vessarin");
    services.memory.clock = &clock;
    services.board = board;
    services.signals.maintenance = &maintenance;
    services.jobs = &jobs;
    services.hooks_trust =
        std::make_shared<const hooks::HooksTrustStore>(hooks::HooksTrustStore::in_folder(config));
    ctx.workspace_root = project;
    ctx.project_root = project;
    ctx.session_id = "ses-1";
    // m1 is an ordinary chat mission and m2 belongs to campaign cmp-1. Blocking and completion
    // without commands follow different rules for the two, so tests choose the id by the rule they
    // need.
    board->quests = {quest("m1", QuestStatus::Active), quest("m2", QuestStatus::Active, "cmp-1")};
  }

  ToolOutput call(std::string_view name, const Json& args = Json::object()) {
    return dispatch_brain_tool(name, args, tools::call_context_without_run(ctx), services);
  }
  // Moves only the workspace. `project_root` stays on the project, and that difference between the
  // two is what marks a run as isolated. Call it before `hooks`, which writes to the current
  // workspace.
  void in_worktree() { ctx.workspace_root = worktree; }
  // Gives a reference into the board's own mission, so tests change board state directly without
  // adding to `calls`. The id must exist, because the result is dereferenced unchecked.
  relaunch::Quest& m(std::string_view id) { return *board->mission(id); }
  // Appends to the plan and keeps the given order, which is the order the commands run in.
  void gate(std::string_view id, std::vector<std::string> commands) {
    for (std::string& c : commands) m(id).verification_plan.push_back({"command", std::move(c)});
  }
  // Trusted hooks of the folder the run works in.
  void hooks(const Json& list) {
    Json doc = Json::object();
    doc["hooks"] = list;
    // The file is written, loaded back and only then recorded as allowed, so the trust entry is
    // made from the configuration as the loader reads it.
    testing::write_text(hooks::hooks_config_path(ctx.workspace_root), doc.dump());
    auto cfg = hooks::load_hooks_config(ctx.workspace_root);
    // A failed ASSERT leaves only this helper, not the calling test, which would then carry on
    // without trusted hooks.
    ASSERT_TRUE(cfg.ok());
    ASSERT_TRUE(hooks::record_hooks_allowed(ctx.workspace_root, *cfg, *services.hooks_trust).ok());
  }
  static Json hook(std::string command, std::string name) {
    return Json{{"event", "PreMissionComplete"}, {"command", std::move(command)}, {"name", std::move(name)}};
  }
  // Completion is read from the fake's call log, where it appears as an entry such as `finish m1
  // 0`. A refused call must leave no such entry, whatever its message says.
  bool finished() const {
    for (const std::string& c : board->calls) {
      if (c.starts_with("finish ")) return true;
    }
    return false;
  }
};

// -- Targets ------------------------------------------------------------------

TEST(MissionTargets, ExplicitKeysAreCheckedBeforeAnyFallback) {
  // The cases are a blank string, a value that is not a string, two keys naming different
  // missions, and an id the board does not know. Each one must end the call rather than lead to
  // another way of finding a mission.
  const struct {
    Json args;
    std::string error;
  } cases[] = {
      {{{"mission_id", "   "}}, "Invalid explicit mission target `mission_id`: expected a nonempty string."},
      {{{"missionId", 7}}, "Invalid explicit mission target `missionId`: expected a nonempty string."},
      {{{"mission_id", "m1"}, {"id", "m2"}}, "Conflicting explicit mission targets; no fallback was used."},
      {{{"id", "nope"}}, "Explicit mission target 'nope' not found or ambiguous; no fallback was used."},
  };
  for (const char* tool : {"MissionClaim", "MissionCheckpoint", "MissionTodos", "MissionBlock", "MissionRelease",
                           "MissionAbort", "MissionComplete", "MissionResume"}) {
    for (const auto& c : cases) {
      Fixture f;
      f.board->claimed = "m1";  // never used once a key is present
      Json args = c.args;
      // `query` offers MissionResume another way to find a mission, and `reason` gives the tools
      // that take one something to read. The answer must still be the target error.
      args["query"] = "auth";
      args["reason"] = "credentials";
      EXPECT_EQ(f.call(tool, args), ToolOutput::error(c.error)) << tool << " " << c.args.dump();
      // The refusal comes before any logged board operation, so a bad key cannot change the
      // mission that happens to be claimed.
      EXPECT_TRUE(f.board->calls.empty()) << tool;
    }
  }
}

TEST(MissionTargets, WithoutKeysTheSessionsClaimOrTheToolsOwnError) {
  Fixture f;
  for (const char* tool : {"MissionCheckpoint", "MissionTodos", "MissionBlock", "MissionRelease", "MissionComplete"}) {
    EXPECT_EQ(f.call(tool), ToolOutput::error(std::string(tool) + ": no mission is claimed for this session."));
  }
  // MissionClaim has its own wording, which quotes the requested id. None was given, so the quotes
  // are empty.
  EXPECT_EQ(f.call("MissionClaim"), ToolOutput::error("MissionClaim: mission '' not found and no mission is claimed."));
  // MissionAbort never falls back to the claim.
  f.board->claimed = "m1";
  EXPECT_EQ(f.call("MissionAbort", {{"reason", "stale"}}), ToolOutput::error("MissionAbort: 'mission_id' is required."));
  // No id is passed here, so m1 in the answer comes from the session's claim set above.
  EXPECT_EQ(f.call("MissionCheckpoint", {{"summary", "half way"}}),
            ToolOutput::success("Checkpoint recorded on mission m1."));
  ASSERT_EQ(f.board->checkpoints.size(), 1u);
  EXPECT_EQ(f.board->checkpoints[0].summary, "half way");
}

TEST(MissionTargets, WithoutABoardNothingIsPretended) {
  Fixture f;
  // With a null board the tools must answer with an error carrying their own name, neither
  // dereferencing the pointer nor reporting an empty board.
  f.services.board = nullptr;
  for (std::string_view tool : {"MissionScan", "MissionClaim", "MissionComplete", "CampaignPlan", "CampaignStatus"}) {
    EXPECT_EQ(f.call(tool), ToolOutput::error(std::string(tool) + ": no mission board is available here."));
  }
}

// -- Claims, resume, scan -------------------------------------------------------

TEST(MissionClaim, LeaseIsAnIntegerOfAtLeastOneElseAnHour) {
  // Only an integer of at least 1 is taken as given. 1.5 is not cut down to 1 and the string "60"
  // is not parsed: both become 3600, as do 0, -5 and null. The last row is 2^63, one more than a
  // signed 64-bit integer holds, so the value has to stay unsigned all the way.
  const struct {
    Json ttl;
    std::uint64_t lease;
  } cases[] = {{0, 3600},        {2.5, 3600},    {1.5, 3600}, {1e30, 3600}, {-5, 3600},
               {"60", 3600},     {nullptr, 3600}, {120, 120},  {1, 1},
               // Passed on whole: the board decides about a lease that long.
               {Json(9223372036854775808ULL), 9223372036854775808ULL}};
  // A new fixture for each row keeps `tool_claims[0]` the claim made by that row.
  for (const auto& c : cases) {
    Fixture f;
    f.ctx.agent_name = "Rhea";
    EXPECT_EQ(f.call("MissionClaim", {{"mission_id", "m1"}, {"ttl_secs", c.ttl}, {"force", true}}),
              ToolOutput::success("Claimed mission m1."));
    ASSERT_EQ(f.board->tool_claims.size(), 1u);
    EXPECT_EQ(f.board->tool_claims[0].lease, c.lease) << c.ttl.dump();
    EXPECT_TRUE(f.board->tool_claims[0].force);
    EXPECT_EQ(f.board->tool_claims[0].session_id, "ses-1");
    // The context's agent name travels only in `agent_name`; the id is "operator" even when a name
    // is set.
    EXPECT_EQ(f.board->tool_claims[0].agent_id, "operator");
    EXPECT_EQ(f.board->tool_claims[0].agent_name, "Rhea");
  }
  Fixture f;
  f.board->card = "**Mission m1** goal: ship";
  f.board->fail = "m1";
  // `force` is the string "yes" here and must count as false. The fake records the claim even
  // though it then refuses it, which is why entry 0 can be inspected after an error.
  EXPECT_EQ(f.call("MissionClaim", {{"mission_id", "m1"}, {"force", "yes"}}), ToolOutput::error("claim failed"));
  EXPECT_FALSE(f.board->tool_claims[0].force);
  f.board->fail.reset();
  // A card from the board is added after a blank line. The rows above set no card, and their
  // answer ends with the first sentence.
  EXPECT_EQ(f.call("MissionClaim", {{"mission_id", "m1"}}),
            ToolOutput::success("Claimed mission m1.\n\n**Mission m1** goal: ship"));
}

TEST(MissionResume, ClaimsAnExplicitTargetOrListsMatchesWithShortIds) {
  Fixture f;
  f.board->checklist = "## Where we are \u2014 mission m1";
  // The explicit id wins over `query`. The claim it makes is forced and lasts 3600 seconds, though
  // the caller gave neither value.
  EXPECT_EQ(f.call("MissionResume", {{"mission_id", "m1"}, {"query", "ignored"}}),
            ToolOutput::success("Resumed mission m1.\n\n## Where we are \u2014 mission m1"));
  ASSERT_EQ(f.board->tool_claims.size(), 1u);
  EXPECT_EQ(f.board->tool_claims[0].lease, 3600u);
  EXPECT_TRUE(f.board->tool_claims[0].force);

  // A query of spaces counts as missing and is an error, while a real query without matches is a
  // success with nothing to resume.
  EXPECT_EQ(f.call("MissionResume", {{"query", "  "}}),
            ToolOutput::error("MissionResume: provide a `query` (what to resume) or a `mission_id`."));
  EXPECT_EQ(f.call("MissionResume", {{"query", "auth"}}),
            ToolOutput::success("No missions match that \u2014 nothing to resume."));

  // "qst_abcdefgh\u00e9..." : the 12th byte is the first half of a two-byte
  // character, so the id is cut before it.
  relaunch::Quest a = quest("qst_abcdefg\u00e9xyz", QuestStatus::Active);
  a.name = "Auth flow";
  a.next_action = "  wire the token refresh  ";
  relaunch::Quest b = quest("qst_0123456789", QuestStatus::Blocked);
  b.name = "Auth docs";
  // Scores are shown with two decimals, so 0.876 becomes 0.88 and 0.5 becomes 0.50. The second id
  // has 14 bytes and is cut to 12, giving `qst_01234567`. Its mission sets no next action, so the
  // `next:` line is left out, while the first mission's is trimmed.
  f.board->matches = {{a, 0.876}, {b, 0.5}};
  EXPECT_EQ(f.call("MissionResume", {{"query", "auth"}}),
            ToolOutput::success("Matching missions (name the right one to the operator, then call MissionResume "
                                "again with its mission_id):\n"
                                "\n- [qst_abcdefg] Auth flow (Hailing) \u2014 match 0.88"
                                "\n    next: wire the token refresh"
                                "\n- [qst_01234567] Auth docs (Blocked) \u2014 match 0.50"));
  EXPECT_EQ(f.board->tool_claims.size(), 1u);  // a search claims nothing
}

TEST(MissionScan, TheBoardSectionOrNoOpenMissions) {
  Fixture f;
  // An empty board section turns into a fixed sentence so that the model never gets a blank
  // answer; a section with text is returned unchanged.
  EXPECT_EQ(f.call("MissionScan", {{"prompt", "fix login"}}), ToolOutput::success("No open missions on the board."));
  EXPECT_EQ(f.board->calls.back(), "scan fix login");
  f.board->prompt_section = "## Mission board\n- m1";
  EXPECT_EQ(f.call("MissionScan"), ToolOutput::success("## Mission board\n- m1"));
}

// -- Checklist, block, release, abort -----------------------------------------

TEST(MissionTodos, IdenticalListIsSuppressedUnlessAssignedAndBadItemsAreSkipped) {
  Fixture f;
  // Four of the eight entries survive: "write test", "fix bug", "ship" and "capitals" after
  // trimming. The bare string, the blank text, the missing text and the numeric text are dropped
  // without failing the call.
  const Json todos = Json::array({{{"text", "write test"}, {"status", "done"}},
                                  {{"text", "fix bug"}, {"status", "in-progress"}},
                                  {{"text", "ship"}},
                                  "not an object",
                                  {{"text", " capitals "}, {"status", "COMPLETED"}},
                                  {{"text", "   "}, {"status", "done"}},
                                  {{"status", "done"}},
                                  {{"text", 3}}});
  EXPECT_EQ(f.call("MissionTodos", {{"mission_id", "m1"}, {"todos", todos}}),
            ToolOutput::success("To-do list updated (4 step(s)) on mission m1."));
  ASSERT_EQ(f.m("m1").todos.size(), 4u);
  EXPECT_EQ(f.m("m1").todos[1].status, TodoStatus::InProgress);
  // An item without a status is Pending. The checks around it show that the hyphenated
  // "in-progress" is understood and that "COMPLETED" counts as Done whatever its case.
  EXPECT_EQ(f.m("m1").todos[2].status, TodoStatus::Pending);
  EXPECT_EQ(f.m("m1").todos[3].text, "capitals");
  EXPECT_EQ(f.m("m1").todos[3].status, TodoStatus::Done);
  // The comparison uses the cleaned list, so the dropped entries do not make it look new, and this
  // title does not count as a change either. The call count stays at 1 because nothing is written.
  EXPECT_EQ(f.call("MissionTodos", {{"mission_id", "m1"}, {"todos", todos}, {"title", "Mission m1"}}),
            ToolOutput::success("MissionTodos unchanged; duplicate suppressed. Mission m1."));
  EXPECT_EQ(f.board->calls.size(), 1u);
  // A new title is enough to write the same list again. It is trimmed before it is stored and
  // shown.
  EXPECT_EQ(f.call("MissionTodos", {{"mission_id", "m1"}, {"todos", todos}, {"title", " Login fix "}}),
            ToolOutput::success("To-do list updated (4 step(s)) on mission m1 and title set to 'Login fix'."));
  // On an Assigned mission the same list is written again.
  f.m("m1").column = BoardColumn::Assigned;
  EXPECT_EQ(f.call("MissionTodos", {{"mission_id", "m1"}, {"todos", todos}}),
            ToolOutput::success("To-do list updated (4 step(s)) on mission m1."));
  // Three writes out of four calls: the first list, the new title, and the repeat on the Assigned
  // mission.
  EXPECT_EQ(f.board->calls.size(), 3u);
  f.board->fail = "m1";
  // An empty list differs from the stored four items, so it gets past the duplicate check and
  // reaches the board's failure.
  EXPECT_EQ(f.call("MissionTodos", {{"mission_id", "m1"}, {"todos", Json::array()}}),
            ToolOutput::error("todos failed"));
}

TEST(MissionBlock, IsolatedAndCampaignRunsNeedAnOperatorGate) {
  const std::string refused_prefix = "MissionBlock refused \u2014 that reason is self-healable";
  {
    Fixture f;  // an ordinary chat mission blocks for any reason
    EXPECT_EQ(f.call("MissionBlock", {{"mission_id", "m1"}, {"reason", " tests flaky "}, {"blocked_on", "m2"}}),
              ToolOutput::success("Blocker recorded; mission m1 moved to Blocked."));
    // The log shows the reason trimmed and the mission given in `blocked_on` placed after "on".
    EXPECT_EQ(f.board->calls.back(), "block m1 tests flaky on m2");
  }
  // Either condition is enough by itself: the first round uses the chat mission m1 from a
  // worktree, the second uses the campaign mission m2 from the project folder.
  for (bool worktree : {true, false}) {
    Fixture f;
    if (worktree) f.in_worktree();
    const std::string mission = worktree ? "m1" : "m2";  // m2 belongs to a campaign
    const ToolOutput out = f.call("MissionBlock", {{"mission_id", mission}, {"reason", "  verify fails  "}});
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.text.starts_with(refused_prefix)) << out.text;
    EXPECT_TRUE(out.text.ends_with("Reason was: verify fails")) << out.text;
    // An empty reason is refused as well, and the next check shows that neither refusal reached
    // the board.
    EXPECT_EQ(f.call("MissionBlock", {{"mission_id", mission}, {"reason", ""}}).ok, false);
    EXPECT_TRUE(f.board->calls.empty());
    // This reason names a 403, credentials and their refusal, which together make it a matter for
    // the operator, so the same mission may now block.
    EXPECT_EQ(f.call("MissionBlock", {{"mission_id", mission}, {"reason", "HTTP 403: the OAuth credentials were refused"}}),
              ToolOutput::success("Blocker recorded; mission " + mission + " moved to Blocked."));
  }
}

TEST(MissionRelease, RefusedInAWorktreeRunBeforeAnyTargetIsRead) {
  Fixture f;
  f.in_worktree();
  // The blank id would give the invalid-target error if targets were read first. Getting the
  // worktree refusal instead proves the order of the two checks.
  const ToolOutput out = f.call("MissionRelease", {{"mission_id", "   "}});
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.text.starts_with("MissionRelease is not available in an autonomous campaign mission run")) << out.text;
  EXPECT_TRUE(f.board->calls.empty());

  Fixture g;
  g.board->claimed = "m1";
  EXPECT_EQ(g.call("MissionRelease", {{"next_action", "  "}, {"summary", "half"}}),
            ToolOutput::success("Released the claim with a next action; mission m1 is open for the next agent."));
  // The blank `next_action` shows up as `-` in the log, with the summary after the slash. The
  // target came from the session's claim.
  EXPECT_EQ(g.board->calls.back(), "release m1 - / half");
}

TEST(MissionAbort, PassesTheBoardsAnswerThrough) {
  Fixture f;
  EXPECT_EQ(f.call("MissionAbort", {{"mission_id", "m1"}, {"reason", "moved on"}, {"force", true}}),
            ToolOutput::success("Aborted mission m1."));
  // The caller's session id and the force flag both reach the board, which writes the answer; the
  // tool hands that text back as it is.
  EXPECT_EQ(f.board->calls.back(), "abort m1 moved on by ses-1 forced");
  f.ctx.session_id.clear();
  f.board->fail = "m1";
  EXPECT_EQ(f.call("MissionAbort", {{"mission_id", "m1"}}), ToolOutput::error("abort failed"));
  // With an empty session id the abort is attributed to `ses-live`. The two spaces after m1 are
  // where the missing reason would stand.
  EXPECT_EQ(f.board->calls.back(), "abort m1  by ses-live");
}

// -- MissionComplete's gates ------------------------------------------------------

TEST(MissionComplete, AnAlreadyCompletedMissionOnlyCleansUp) {
  Fixture f;
  f.m("m1").status = QuestStatus::Completed;
  f.closeout_review([](const stdfs::path&, std::string_view id) {
    return "\n\nMemory closeout: 1 lesson from " + std::string(id) + ".";
  });
  // `false` exits with a failure, so the success below is possible only if the verification gate
  // is skipped for a completed mission.
  f.gate("m1", {"false"});  // never run
  EXPECT_EQ(f.call("MissionComplete", {{"mission_id", "m1"}, {"evidence", Json::array({"x"})}}),
            ToolOutput::success("Mission was already durably completed; handoff cleanup verified (no additional XP). "
                                "Mission m1.\n\nMemory closeout: 1 lesson from m1."));
  // Cleanup still goes through the board's finish, once. The 0 shows that the evidence in the
  // arguments was not counted in.
  EXPECT_EQ(f.board->calls, std::vector<std::string>{"finish m1 0"});
}

TEST(MissionComplete, ARunningBackgroundJobOfTheWorktreeBlocks) {
  Fixture f;
  f.in_worktree();
  jobs::SpawnRequest req;
  req.working_folder = f.worktree;
  req.workspace = f.worktree;  // started by a run with no project of its own
  // Long enough to be still running when MissionComplete checks, and ended by the kill further
  // down.
  req.command = "sleep 30";
  auto id = f.jobs.spawn(req);
  ASSERT_TRUE(id.ok()) << id.error().message;
  // The mission has no verification command yet, but the answer is about the job, so jobs are
  // checked before the missing gate is noticed.
  const ToolOutput out = f.call("MissionComplete", {{"mission_id", "m1"}});
  EXPECT_EQ(out, ToolOutput::error("MissionComplete blocked \u2014 this run still has a background job running. Wait "
                                   "for it with BashOutput (so you see whether it passed or failed), or kill it with "
                                   "BashKill first; the mission stays open until no background jobs are running."));
  // The advice has to name a tool the model can call, which the expected text gives as BashKill.
  EXPECT_EQ(out.text.find("KillJob"), std::string::npos);
  EXPECT_FALSE(f.finished());
  f.jobs.kill(*id);
  // Once the job is gone the mission still needs an executable gate, because the fake reports a
  // changed workspace by default. `true` provides one that passes.
  f.gate("m1", {"true"});
  EXPECT_TRUE(f.call("MissionComplete", {{"mission_id", "m1"}}).ok);
}

TEST(MissionComplete, UntickedItemsBlock) {
  Fixture f;
  // An item in progress counts as unticked just like a pending one, and both are listed with an
  // empty box. The finished "write test" is left out, so the list holds only what remains.
  f.m("m1").todos = {TodoItem{"write test", TodoStatus::Done}, TodoItem{"fix bug", TodoStatus::InProgress},
                     TodoItem{"ship", TodoStatus::Pending}};
  EXPECT_EQ(f.call("MissionComplete", {{"mission_id", "m1"}}),
            ToolOutput::error("MissionComplete blocked \u2014 the mission checklist still has unticked item(s):\n\n"
                              "- [ ] fix bug\n- [ ] ship\n\nFinish the work and tick completed items off via "
                              "MissionTodos, or revise the checklist via MissionTodos if an item no longer applies, "
                              "then call MissionComplete again."));
  EXPECT_FALSE(f.finished());
}

TEST(MissionComplete, TheFirstFailingCommandEndsTheCallAndNothingAfterItRuns) {
  Fixture f;
  // The markers lie outside the project and are given as absolute paths, so they would be found
  // whichever folder the command or hook ran in.
  const stdfs::path marker = f.dir.path() / "third-ran";
  const stdfs::path hook_marker = f.dir.path() / "hook-ran";
  // The first command passes, the second writes to stderr and exits with 3, and the third would
  // leave a marker. A missing marker therefore means the list stopped at the second.
  f.gate("m1", {"true", "bash -c 'echo broken >&2; exit 3'", "touch '" + marker.string() + "'"});
  // This hook is trusted and would run after verification, so its missing marker shows that hooks
  // wait until all commands have passed.
  f.hooks(Json::array({Fixture::hook("touch '" + hook_marker.string() + "'", "audit")}));
  const ToolOutput out = f.call("MissionComplete", {{"mission_id", "m1"}});
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.text.starts_with("MissionComplete blocked \u2014 a verification command failed:\n\n$ bash -c 'echo "
                                   "broken >&2; exit 3'\nFAIL\n"))
      << out.text;
  EXPECT_NE(out.text.find("broken"), std::string::npos);
  EXPECT_NE(out.text.find("[exit 3]"), std::string::npos);
  EXPECT_TRUE(out.text.ends_with("use Verify mode:'register'. An intermediate Verify run is optional.")) << out.text;
  EXPECT_FALSE(stdfs::exists(marker));
  EXPECT_FALSE(stdfs::exists(hook_marker));
  EXPECT_FALSE(f.finished());
}

TEST(MissionComplete, CommandsRunInTheWorktreeAndPassedOnesAreCounted) {
  Fixture f;
  f.in_worktree();
  // The first command writes its working folder to a relative path. The file therefore appears in
  // the worktree only if the command was started there, and its content confirms the same thing.
  f.gate("m1", {"test -d .vessarin && pwd > where", "true"});
  // The callback puts the folder it receives into the answer. "review of project" below shows that
  // the review gets the project root, even though the commands ran in the worktree.
  f.closeout_review([](const stdfs::path& ws, std::string_view) {
    return " (review of " + ws.filename().string() + ")";
  });
  EXPECT_EQ(f.call("MissionComplete", {{"mission_id", "m1"}, {"evidence", Json::array({"ran tests", 4})}}),
            ToolOutput::success("Mission completed and verified. Mission m1. 2 verification command(s) passed. "
                                "Awarded 65 XP across 2 skill(s). (review of project)"));
  EXPECT_EQ(testing::read_text(f.worktree / "where"), f.worktree.string() + "\n");
  // Two evidence entries were sent but the log shows 1: the number 4 is not a string and is not
  // counted.
  EXPECT_EQ(f.board->calls.back(), "finish m1 1");
  EXPECT_EQ(f.m("m1").status, QuestStatus::Completed);
}

// The programs' maintenance reads the completed mission's evidence from the
// quest file and points at the older memory naming the same file.
TEST(MissionComplete, EndsWithTheRealCloseoutReview) {
  Fixture f;
  f.gate("m1", {"true"});
  // Puts the real maintenance in place of the stub, on the fixture's clock, so the ages worked out
  // below are fixed.
  f.maintenance.maintenance = std::make_shared<brain::consolidate::FileBrainMaintenance>(f.clock, nullptr, nullptr);
  // 86,400,000 ms is one day. The mission dates from a day ago and the memory below from ten days
  // ago, so the memory is nine days older than the mission it is compared with.
  const std::string created = timefmt::rfc3339_ms(f.clock.now_ms() - 86'400'000);
  // The fake board does not stand in for this file, so the completed mission is written by hand
  // for the review to read. Its evidence wraps the path in backticks and adds `:12` and a comma;
  // the review must reduce that to `src/parse.c` to match the memory's text.
  testing::write_text(brain::rpg::quest_file_path(f.project),
                      R"({"quests":[{"id":"m1","name":"m","description":"","status":"completed","createdAt":")" +
                          created + R"(","eventLog":[{"at":")" + created +
                          R"(","kind":"verified","summary":"","evidence":["fixed `src/parse.c:12`,"]}]}]})");
  memory::MemoryRecord old;
  old.id = "mem_old";
  old.text = "src/parse.c skips byte-order marks";
  old.summary = old.text;
  old.created_at = timefmt::rfc3339_ms(f.clock.now_ms() - 10 * 86'400'000);
  old.updated_at = old.created_at;
  ASSERT_TRUE(memory::save_memory_store(f.project, {old}, f.clock));
  EXPECT_EQ(f.call("MissionComplete", {{"mission_id", "m1"}}),
            ToolOutput::success(
                "Mission completed and verified. Mission m1. 1 verification command(s) passed. Awarded 65 XP across 2 "
                "skill(s).\n\nMemory closeout review (suggestions only; no memories changed):\nReview older claims, if "
                "listed, against recorded mission evidence. Overlap is not contradiction; inspect the current source and "
                "claim before correcting anything. Do not supersede based on this list alone.\n- mem_old: src/parse.c "
                "skips byte-order marks\n  Evidence reference(s): src/parse.c\n"));
}

TEST(MissionComplete, PreMissionCompleteHooksBlockAskOrWarn) {
  {
    Fixture f;
    f.gate("m1", {"true"});
    // Exit code 2 blocks, and the hook's stderr becomes the reason shown. The second hook must not
    // run after that, which the missing file `never` confirms.
    f.hooks(Json::array({Fixture::hook("echo 'release freeze' >&2; exit 2", "freeze"),
                         Fixture::hook("touch never", "later")}));
    EXPECT_EQ(f.call("MissionComplete", {{"mission_id", "m1"}}),
              ToolOutput::error("MissionComplete blocked by a PreMissionComplete hook after verification passed:\n\n"
                                "[blocked by hook \"freeze\"] release freeze\n\nThe mission stays open until the hook "
                                "policy passes; this does not bypass the mission's executable verification gate."));
    EXPECT_FALSE(stdfs::exists(f.project / "never"));
    EXPECT_FALSE(f.finished());
  }
  {
    Fixture f;
    f.gate("m1", {"true"});
    // This hook exits with 0 and asks through JSON on stdout, so the decision has to be read from
    // its output and not from the exit code.
    f.hooks(Json::array({Fixture::hook(R"(echo '{"decision":"ask"}')", "signoff")}));
    const ToolOutput out = f.call("MissionComplete", {{"mission_id", "m1"}});
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.text.starts_with("MissionComplete blocked \u2014 a PreMissionComplete hook requires operator "
                                     "approval after verification passed:\n\n[approval required by hook "
                                     "\"signoff\"]"))
        << out.text;
    EXPECT_TRUE(out.text.ends_with("The mission stays open until the hook policy is approved; this does not bypass "
                                   "the mission's executable verification gate."));
    EXPECT_FALSE(f.finished());
  }
  {
    Fixture f;
    f.gate("m1", {"true"});
    // The hook reads its payload: the tool and its arguments.
    f.hooks(Json::array({Fixture::hook("grep -q '\"tool\":\"MissionComplete\"' && echo 'changelog missing' >&2 && "
                                       "exit 1",
                                       "notes")}));
    // Exit code 1 only warns: the mission completes, and the warning sits between the command
    // count and the award.
    EXPECT_EQ(f.call("MissionComplete", {{"mission_id", "m1"}}),
              ToolOutput::success("Mission completed and verified. Mission m1. 1 verification command(s) passed. "
                                  "PreMissionComplete hook warning(s): notes: PreToolUse hook exited 1 (non-blocking): "
                                  "changelog missing Awarded 65 XP across 2 skill(s)."));
  }
}

TEST(MissionComplete, HooksOfAnUntrustedFileDoNotRunOutsideARunAndARunUsesItsKeptList) {
  Fixture f;
  f.gate("m1", {"true"});
  Json doc = Json::object();
  // The file is written without the `hooks` helper, so no trust is recorded. Exit 2 would block if
  // the hook ran, so success means it was skipped.
  doc["hooks"] = Json::array({Fixture::hook("exit 2", "untrusted")});
  testing::write_text(hooks::hooks_config_path(f.project), doc.dump());
  EXPECT_TRUE(f.call("MissionComplete", {{"mission_id", "m1"}}).ok);

  Fixture g;
  g.gate("m1", {"true"});
  agent::Run run;
  run.ctx = g.ctx;
  // The list is placed in the run's slot before the call. No hooks file exists in this project, so
  // a block can only come from the kept list.
  const auto kept = run.slots.obtain<hooks::RunHooks>();
  kept->workspace_root = g.project;
  kept->hooks = hooks::parse_hooks_config(
                    Json{{"hooks", Json::array({Fixture::hook("echo kept >&2; exit 2", "kept")})}}.dump())
                    ->hooks;
  // Passes the run itself, unlike `Fixture::call`, which dispatches without one and so cannot
  // reach the run's kept hooks.
  const ToolOutput out = dispatch_brain_tool("MissionComplete", {{"mission_id", "m1"}},
                                             tools::ToolCallContext{g.ctx, &run, "call-1"}, g.services);
  EXPECT_FALSE(out.ok);
  EXPECT_NE(out.text.find("[blocked by hook \"kept\"] kept"), std::string::npos) << out.text;
}

TEST(MissionComplete, TheQualityGateSendsToReview) {
  Fixture f;
  f.ctx.quality_gate = true;
  f.gate("m1", {"true"});
  EXPECT_EQ(f.call("MissionComplete", {{"mission_id", "m1"}}),
            ToolOutput::success("Verification passed. 1 verification command(s) passed. Mission m1 sent to REVIEW for "
                                "operator/reviewer sign-off (the quality gate is on for this supervised agent) \u2014 "
                                "it completes, and XP is awarded, once a reviewer approves."));
  // Passing verification only moves the mission to the Review column. Nothing is finished, so no
  // XP is awarded yet.
  EXPECT_EQ(f.m("m1").column, BoardColumn::Review);
  EXPECT_FALSE(f.finished());
  // The quality gate stays on in the context; only the board's answer about needing a review
  // changes. Clearing the column takes the mission out of Review, so the second call starts as the
  // first one did.
  f.board->needs_review = false;
  f.m("m1").column.reset();
  EXPECT_TRUE(f.call("MissionComplete", {{"mission_id", "m1"}}).text.starts_with("Mission completed and verified."));
}

TEST(MissionComplete, WithoutCommandsTheGateDependsOnTheKindOfMission) {
  Fixture f;
  // The fake reports a changed workspace at first, so a mission without commands is refused
  // whatever its kind. Only the wording differs between chat and campaign missions.
  const ToolOutput chat = f.call("MissionComplete", {{"mission_id", "m1"}});
  EXPECT_TRUE(chat.text.starts_with("MissionComplete blocked \u2014 this chat mission mutated the workspace")) << chat.text;
  const ToolOutput campaign = f.call("MissionComplete", {{"mission_id", "m2"}});
  EXPECT_TRUE(campaign.text.starts_with("MissionComplete blocked \u2014 this campaign mission has no executable "
                                        "verification gate"))
      << campaign.text;
  f.board->mutated = false;
  // "docs/plan.md" would count inside a list, as the call further down shows, but a bare string is
  // not read as evidence. A list of prose and an object give the same refusal.
  for (const Json& evidence : {Json("docs/plan.md"), Json::array({"looked good"}), Json::object()}) {
    EXPECT_EQ(f.call("MissionComplete", {{"mission_id", "m2"}, {"evidence", evidence}}),
              ToolOutput::error("MissionComplete blocked \u2014 this non-code campaign mission has no executable "
                                "gate, so completion requires artifact-backed evidence (a portable file path, URL, or "
                                "memory id). A prose label alone is not enough."))
        << evidence.dump();
  }
  EXPECT_FALSE(f.finished());
  // No command ran, so the sentence about passed commands is missing from the answer.
  EXPECT_EQ(f.call("MissionComplete", {{"mission_id", "m2"}, {"evidence", Json::array({"docs/plan.md"})}}),
            ToolOutput::success("Mission completed and verified. Mission m2. Awarded 65 XP across 2 skill(s)."));
  // A chat mission that changed nothing completes without a gate.
  EXPECT_TRUE(f.call("MissionComplete", {{"mission_id", "m1"}, {"evidence", "not a list"}}).ok);
  EXPECT_EQ(f.board->calls.back(), "finish m1 0");
}

TEST(MissionComplete, AStopEndsTheRunningCommandsProcessGroupAndTheMissionStaysOpen) {
  Fixture f;
  const stdfs::path pid_file = f.dir.path() / "pid";
  const stdfs::path ready = f.dir.path() / "ready";
  // `$$` is the shell's process id, and `exec` lets `sleep` take over that same id, so the file
  // names the process that has to die. The id is written before `ready` is touched, so whoever
  // sees `ready` can read it.
  f.gate("m1", {"echo $$ > '" + pid_file.string() + "'; touch '" + ready.string() + "'; exec sleep 3600"});
  // The dispatch blocks this thread until the command ends, so the stop has to come from another
  // one.
  std::thread stopper([&] {
    // Stops once the command is up; a run that never starts it is stopped at
    // the wait's limit and fails on its output below.
    ::vessarin::testing::wait_for_file(ready);
    f.ctx.cancel.cancel();
  });
  const ToolOutput out = f.call("MissionComplete", {{"mission_id", "m1"}});
  // The thread uses the fixture by reference and must end before it does. Destroying a thread that
  // was never joined would also terminate the program.
  stopper.join();
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.text.starts_with("MissionComplete blocked \u2014 a verification command failed:")) << out.text;
  EXPECT_FALSE(f.finished());
  EXPECT_EQ(f.m("m1").status, QuestStatus::Active);
  // The recorded id is used as the group id, which relies on the command leading its own process
  // group. Signal 0 to the negative id sends nothing and only asks whether the group exists; ESRCH
  // means no member is left.
  const pid_t pgid = static_cast<pid_t>(std::stol(testing::read_text(pid_file)));
  // A killed process dies (and is reaped) a moment after the signal; only the
  // kill can end its hour's sleep within the wait.
  EXPECT_TRUE(::vessarin::testing::wait_until([&] { return ::kill(-pgid, 0) == -1 && errno == ESRCH; }))
      << "process group " << pgid << " outlived the stop";
}

// -- Campaigns ------------------------------------------------------------------

TEST(CampaignTools, AreHandedToTheCampaignEngineUnchanged) {
  Fixture f;
  // Two routes are enough to see the count in the draft's log entry, `campaign-draft 2`, while the
  // status entry shows the project folder's name instead.
  f.ctx.connected_routes = {ConnectedRoute{"openai/gpt", false, 1}, ConnectedRoute{"local/llama", false, 2}};
  const Json args = {{"goal", "ship"}};
  EXPECT_EQ(f.call("CampaignDraft", args), ToolOutput::success("draft ok"));
  EXPECT_EQ(f.board->calls.back(), "campaign-draft 2 {\"goal\":\"ship\"}");
  EXPECT_EQ(f.call("CampaignStatus", args), ToolOutput::success("status ok"));
  EXPECT_EQ(f.board->calls.back(), "campaign-status project {\"goal\":\"ship\"}");
  const struct {
    const char* tool;
    // The number expected in the log ties each tool name to its own engine action, so two swapped
    // tools would be noticed even though all four give the same answer.
    int action;
  } actions[] = {{"CampaignPlan", 0}, {"CampaignPromote", 1}, {"CampaignReviewComplete", 2}, {"CampaignAbort", 3}};
  for (const auto& a : actions) {
    EXPECT_EQ(f.call(a.tool, args), ToolOutput::success("action ok"));
    EXPECT_EQ(f.board->calls.back(), "campaign-action " + std::to_string(a.action) + " {\"goal\":\"ship\"}");
    // The `fail` argument makes the fake engine refuse. Its message must come back as an error
    // with no wording added by the tool.
    EXPECT_EQ(f.call(a.tool, {{"fail", true}}), ToolOutput::error("campaign engine refused"));
  }
}

TEST(MissionBoardRules, OperatorGatesAndArtifactEvidence) {
  // Each of these contains something only an operator can settle: refused credentials, a missing
  // model route, spending, a product decision, or the loss of named files.
  for (const char* reason : {"HTTP 403: OAuth credentials refused", "model route unavailable", "would spend money",
                             "a product decision for the operator", "delete important files"}) {
    EXPECT_TRUE(relaunch::is_blocking_provider_error(reason)) << reason;
  }
  // A 403 alone, credentials named without a refusal, and irreversible work
  // without naming what is lost are work the run can still heal itself.
  for (const char* reason : {"", "tests fail", "fmt", "merge conflict", "todos unfinished", "Needs OAuth credentials",
                             "HTTP 403 from the registry", "Irreversible deletion"}) {
    EXPECT_FALSE(relaunch::is_blocking_provider_error(reason)) << reason;
  }
  EXPECT_TRUE(relaunch::has_artifact_evidence({"https://example.test/run/1"}));
  // One artifact among the entries is enough, so the prose beside the memory id does no harm.
  EXPECT_TRUE(relaunch::has_artifact_evidence({"prose", "mem_0123"}));
  EXPECT_TRUE(relaunch::has_artifact_evidence({"report.pdf"}));
  // The full stop in "all good." does not make it a file name the way the extension in report.pdf
  // does, and a blank entry counts for nothing.
  EXPECT_FALSE(relaunch::has_artifact_evidence({"all good.", "  ", "done"}));
}

}  // namespace mission_tools_test
}  // namespace vessarin::agent::vessarin
