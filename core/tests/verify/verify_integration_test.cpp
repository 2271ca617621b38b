#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "git/base/git_runner.hpp"
#include "jobs/job_table.hpp"
#include "relaunch/mission_board.hpp"
#include "support/fake_gh.hpp"
#include "support/fake_mission_board.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "tools/verify/verify_tools.hpp"

namespace vessarin::tools::verify {
namespace {

using relaunch::Quest;
using relaunch::QuestStatus;
using relaunch::VerificationStep;
using relaunch::testing::FakeBoard;
using vessarin::testing::FakeGh;
using vessarin::testing::TempDir;

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

class VerifyTool : public ::testing::Test {
 protected:
  VerifyTool() {
    ctx.workspace_root = dir.path();
    ctx.project_root = dir.path();
    ctx.session_id = "s1";
    ctx.sandbox_mode = agent::SandboxMode::Off;
    board->prefix_match = true;
    Quest q = relaunch::testing::quest("M1", QuestStatus::Active);
    q.verification_plan = {{"command", "echo one; exit 1"}, {"note", "read the diff"}, {"command", "echo two"},
                           {"Command", "echo three >&2; exit 2"}};
    board->quests = {q};
  }

  ToolOutput verify(const Json& args) {
    return verify_tool(args, call_context_without_run(ctx), VerifyServices{table, {}, board, clock});
  }
  const std::vector<VerificationStep>& plan() const { return board->quests.front().verification_plan; }

  TempDir dir;
  RunContext ctx;
  jobs::JobTable table;
  std::shared_ptr<FakeBoard> board = std::make_shared<FakeBoard>();
  ManualClock clock;
};

TEST_F(VerifyTool, RunsEveryGateCheckEvenAfterFailuresAndReportsFailed) {
  const ToolOutput out = verify(Json{{"mission_id", "M1"}});
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_TRUE(out.text.starts_with(
      "Verification FAILED \u2014 fix the issues below; the mission can't be completed until every check passes.\n\n"
      "Mission M1.\n\n$ echo one; exit 1\nFAIL\n"))
      << out.text;
  EXPECT_TRUE(contains(out.text, "[exit 1]\n\n$ echo two\nPASS\nstdout:\ntwo")) << out.text;
  EXPECT_TRUE(contains(out.text, "[exit 0]\n\n$ echo three >&2; exit 2\nFAIL\nstderr:\nthree")) << out.text;
  EXPECT_TRUE(out.text.ends_with("[exit 2]\n\n")) << out.text;
  EXPECT_EQ(board->upserts, 0u);
}

TEST_F(VerifyTool, ModeMustBeExactlyRunOrRegister) {
  for (const Json& mode : {Json("Run"), Json("REGISTER"), Json(5), Json(nullptr)}) {
    const ToolOutput out = verify(Json{{"mode", mode}, {"command", "true"}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text, "Verify: mode must be 'run' or 'register'.") << mode.dump();
  }
}

TEST_F(VerifyTool, RegisterReplacesTheCommandStepsAndRunsNothing) {
  const std::filesystem::path marker = dir.path() / "ran";
  const std::string command = "touch " + marker.string();
  const ToolOutput out = verify(Json{{"mode", "register"}, {"mission_id", "M1"}, {"command", "  " + command + " "}});
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_EQ(out.text, "Mission M1.\nVerification gate registered (replaced): " + command +
                          "\nNot executed; no PASS evidence recorded. When ready, call MissionComplete to freshly "
                          "execute the current gate and enforce completion hooks. Use Verify mode:'run' only for an "
                          "optional intermediate check.");
  EXPECT_EQ(board->upserts, 1u);
  ASSERT_EQ(plan().size(), 2u);
  EXPECT_EQ(plan()[0].kind, "note");
  EXPECT_EQ(plan()[0].value, "read the diff");
  EXPECT_EQ(plan()[1].kind, "command");
  EXPECT_EQ(plan()[1].value, command);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(VerifyTool, RunModeWithACommandRunsOnlyItAndNeverWritesTheGate) {
  const auto before = plan().size();
  const ToolOutput out = verify(Json{{"command", "echo diag"}});  // the session's claim resolves M1
  board->claimed = "M1";
  const ToolOutput claimed = verify(Json{{"command", "echo diag"}});
  ASSERT_TRUE(out.ok);
  EXPECT_TRUE(out.text.starts_with("Verification PASSED.\n\n$ echo diag\nPASS\n")) << out.text;
  ASSERT_TRUE(claimed.ok);
  EXPECT_TRUE(claimed.text.starts_with(
      "All verification checks PASSED \u2014 this is an optional intermediate run. MissionComplete still freshly "
      "executes the current gate; this result is not cached as acceptance.\n\nMission M1.\n\n$ echo diag\nPASS\n"))
      << claimed.text;
  EXPECT_FALSE(contains(claimed.text, "echo two"));
  EXPECT_EQ(board->upserts, 0u);
  EXPECT_EQ(plan().size(), before);
}

TEST_F(VerifyTool, AnswersWithoutAnythingToRun) {
  const ToolOutput none = verify(Json::object());
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.text.starts_with("No verification command to run. Pass a `command`")) << none.text;
  board->quests.front().verification_plan = {{"note", "x"}};
  const ToolOutput mission = verify(Json{{"id", "M1"}});
  EXPECT_TRUE(mission.ok);
  EXPECT_TRUE(mission.text.starts_with("Mission M1.\nNo verification command to run.")) << mission.text;
}

TEST_F(VerifyTool, RefusalsComeBeforeAnythingRuns) {
  board->claimed = "M1";
  struct Case {
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Json{{"mission_id", "nope"}, {"command", "true"}},
       "Explicit mission target 'nope' not found or ambiguous; no fallback was used."},
      {Json{{"mode", "register"}},
       "Verify register mode requires a nonempty command and a resolvable mission (explicit mission_id or this "
       "session's fresh claim). Nothing was registered or executed."},
  };
  for (const Case& c : cases) {
    const ToolOutput out = verify(c.args);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text, c.error);
  }
  board->claimed.reset();
  const ToolOutput unclaimed = verify(Json{{"mode", "register"}, {"command", "make"}});
  EXPECT_FALSE(unclaimed.ok);
  EXPECT_TRUE(unclaimed.text.starts_with("Verify register mode requires")) << unclaimed.text;
  EXPECT_EQ(board->upserts, 0u);
}

TEST_F(VerifyTool, ASaveFailureIsTheError) {
  board->fail_upsert = "quests.json: read-only file system";
  const ToolOutput out = verify(Json{{"mode", "register"}, {"mission_id", "M1"}, {"command", "make"}});
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.text, "quests.json: read-only file system");
}

// -- CiWatch --------------------------------------------------------------------

class CiWatchTool : public ::testing::Test {
 protected:
  CiWatchTool() {
    ctx.workspace_root = dir.path();
    ctx.project_root = dir.path();
    ctx.session_id = "s1";
    ctx.sandbox_mode = agent::SandboxMode::Advisory;
    git::run_git(dir.path(), {"init", "-q"});
    git::run_git(dir.path(), {"-c", "user.name=t", "-c", "user.email=t@e", "commit", "-q", "--allow-empty", "-m", "x"});
    sha = std::string(text_trim(git::run_git(dir.path(), {"rev-parse", "HEAD"}).stdout_text));
    gh.ready();
    gh.answer("run_list_help", "out", "FLAGS\n  -b, --branch string     Filter runs by branch\n");
  }
  static std::string_view text_trim(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
    return s;
  }
  std::string runs(const std::string& status, const std::string& conclusion) const {
    return R"([{"databaseId": 7, "workflowName": "Old", "status": "completed", "conclusion": "success", "headSha": "0000"},)"
           R"({"databaseId": 42, "workflowName": "Build", "status": ")" +
           status + R"(", "conclusion": ")" + conclusion + R"(", "headSha": ")" + sha + "\"}]";
  }
  ToolOutput watch(const Json& args) {
    return ci_watch_tool(args, ToolCallContext{ctx, nullptr, "call-9"}, services);
  }

  FakeGh gh;
  TempDir dir;
  RunContext ctx;
  std::string sha;
  jobs::JobTable table;
  ManualClock clock;
  VerifyServices services{table, {}, nullptr, clock};
};

TEST_F(CiWatchTool, ACompletedFailureGivesTheHintAndUsesTheFallbackList) {
  gh.answer("run_list", "out", runs("completed", "failure"));
  const ToolOutput out = watch(Json::object());
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_EQ(out.text, "CI run 42 (Build) for " + sha.substr(0, 7) +
                          " already completed: failure. Inspect failures with `gh run view 42 --log-failed`.");
  const auto lists = gh.calls_of("run", "list");
  ASSERT_EQ(lists.size(), 2u);  // the --help probe, then the list
  EXPECT_EQ(lists[1], (std::vector<std::string>{"run", "list", "--limit=100",
                                                "--json=databaseId,workflowName,status,conclusion,headSha"}));
}

TEST_F(CiWatchTool, ASuccessHasNoHintAndTheCommitFilterIsUsedWhenGhHasIt) {
  gh.answer("run_list_help", "out", "FLAGS\n  -c, --commit SHA   Filter runs by the SHA of the commit\n");
  gh.answer("run_list", "out",
            R"([{"databaseId": 42, "workflowName": "Build", "status": "completed", "conclusion": "success"}])");
  const ToolOutput out = watch(Json{{"commit", " " + sha + " "}});
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_EQ(out.text, "CI run 42 (Build) for " + sha.substr(0, 7) + " already completed: success.");
  EXPECT_EQ(gh.calls_of("run", "list").back(),
            (std::vector<std::string>{"run", "list", "--commit=" + sha, "--limit=1",
                                      "--json=databaseId,workflowName,status,conclusion"}));
  // Asked once per owner.
  ASSERT_TRUE(watch(Json::object()).ok);
  int probes = 0;
  for (const auto& call : gh.calls_of("run", "list")) probes += call.size() == 3 && call[2] == "--help";
  EXPECT_EQ(probes, 1);
}

TEST_F(CiWatchTool, ARunningRunIsWatchedByABackgroundJobWhoseNoticeCarriesTheExitCode) {
  gh.answer("run_list", "out", runs("in_progress", ""));
  gh.answer("run_watch", "rc", "1");
  const ToolOutput out = watch(Json::object());
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_EQ(out.text, "[CI watch started] Build run 42 for " + sha.substr(0, 7) +
                          " \u2014 background job 1. End your turn; you'll be notified when CI finishes (exit 0 = "
                          "passed). Then read the result with BashOutput {\"job_id\": 1}; on failure, `gh run view 42 "
                          "--log-failed`.");
  std::vector<std::string> notices;
  ::vessarin::testing::wait_until([&] {
    notices = table.take_finished_job_notices(dir.path(), "s1");
    return !notices.empty();
  });
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].starts_with("[background job 1 finished, exit 1, ")) << notices[0];
  EXPECT_TRUE(notices[0].find("$ gh run watch 42 --exit-status") != std::string::npos) << notices[0];
  EXPECT_EQ(gh.calls_of("run", "watch").back(), (std::vector<std::string>{"run", "watch", "42", "--exit-status"}));
}

TEST_F(CiWatchTool, ThreeFailingListsGiveTheErrorSixSecondsAfterTheFirst) {
  gh.answer("run_list", "rc", "1");
  gh.answer("run_list", "err", "HTTP 502: token ghp_abcdefghijklmnopqrstuvwxyz0123456789 rejected\n");
  const std::int64_t start = clock.monotonic_ms();
  const ToolOutput out = watch(Json::object());
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.text.starts_with("CiWatch: `gh run list` failed \u2014 HTTP 502: token ")) << out.text;
  EXPECT_EQ(out.text.find("ghp_abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos) << out.text;
  EXPECT_EQ(clock.monotonic_ms() - start, 6000);
  EXPECT_EQ(gh.calls_of("run", "list").size(), 4u);  // the probe and three lists
}

TEST_F(CiWatchTool, NoRunYetAfterThreeLooks) {
  for (const char* output : {"[]", "not json", R"([{"databaseId": "42"}])", "[] trailing"}) {
    gh.answer("run_list", "out", output);
    const ToolOutput out = watch(Json{{"commit", "HEAD"}});
    ASSERT_TRUE(out.ok) << output;
    EXPECT_EQ(out.text, "No GitHub Actions run found yet for HEAD (CI may not have started, or this repo has no "
                        "Actions). If you just pushed, call CiWatch again in a few seconds.")
        << output;
  }
}

TEST_F(CiWatchTool, BadCommitsNeverReachGh) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--output=/tmp/x", "CiWatch: `--output=/tmp/x` is not a commit (it begins with '-')."},
      {"-1", "CiWatch: `-1` is not a commit (it begins with '-')."},
      {"HEAD; rm -rf /", "CiWatch: couldn't resolve `HEAD; rm -rf /` to a commit of this repository."},
      {"$(touch pwned)", "CiWatch: couldn't resolve `$(touch pwned)` to a commit of this repository."},
  };
  for (const auto& [commit, error] : cases) {
    const ToolOutput out = watch(Json{{"commit", commit}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text, error);
  }
  EXPECT_TRUE(gh.calls_of("run", "list").empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
}

TEST_F(CiWatchTool, RefusesWithoutGhOrARepositoryOrInTheOsSandbox) {
  ctx.sandbox_mode = agent::SandboxMode::Os;
  EXPECT_EQ(watch(Json::object()).text,
            "CiWatch needs network and a background process, which the OS sandbox blocks. Watch CI outside the "
            "sandbox, or have the operator relax it.");
  ctx.sandbox_mode = agent::SandboxMode::Off;
  TempDir empty;
  ctx.workspace_root = empty.path();
  EXPECT_EQ(watch(Json::object()).text, "CiWatch: couldn't resolve a commit to watch (not a git repo?).");
  gh.answer("--version_", "rc", "1");
  EXPECT_EQ(watch(Json::object()).text,
            "CiWatch: the GitHub CLI `gh` isn't available on PATH. Install it and run `gh auth login`, or watch CI "
            "manually.");
}

struct ShortCase {
  std::string commit, shown;
};
TEST(ShortCommit, AbbreviatesOnlyLongCommitsAtACharacterBoundary) {
  const std::vector<ShortCase> cases = {{std::string(40, 'a'), "aaaaaaa"},
                                        {"HEAD~1", "HEAD~1"},
                                        {"abcdefgh", "abcdefg"},
                                        {"abcdef\xC3\xA9x", "abcdef\xC3\xA9x"}};
  for (const ShortCase& c : cases) EXPECT_EQ(short_commit(c.commit), c.shown) << c.commit;
}

TEST(HelpOffersFlag, MatchesWholeFlagNames) {
  EXPECT_TRUE(help_offers_flag("  -c, --commit SHA  Filter", "--commit"));
  EXPECT_FALSE(help_offers_flag("  --commits string", "--commit"));
  EXPECT_FALSE(help_offers_flag("  -b, --branch string", "--commit"));
}

}  // namespace
}  // namespace vessarin::tools::verify
