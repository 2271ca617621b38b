// Team sharing as the running program reaches it: the headless driver's run,
// where a scripted model promotes a project memory into the team brain (it is
// staged in the team outbox) and then publishes it, which commits exactly
// the staged bytes and pushes them to a bare upstream in a temporary folder.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/loop/loop_test_support.hpp"
#include "brain/team/outbox.hpp"
#include "git/base/git_test_repo.hpp"
#include "memory/store.hpp"
#include "platform/process.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"

namespace vessarin::engine {
namespace team_publish_driver_test {

namespace stdfs = std::filesystem;
using git::testing::git_ok;

// One driver run in which the model makes one tool call, then answers.
std::vector<testing::RecordedRequest> run_one_call(const stdfs::path& dir, const stdfs::path& ws,
                                                   const std::string& tool, const nlohmann::ordered_json& args) {
  // The server stands in for the model. Replies added first are used first, so their order here is
  // the order of the conversation.
  testing::ScriptServer server;
  auto call = testing::sse_response(agent::loop::test::cc_tool_call_reply("call_1", tool, args));
  // The tool call is answered only once. The next request, which carries the tool's result, then
  // falls through to the plain "done" reply and the run can end.
  call.times = 1;
  server.add(call);
  server.add(testing::sse_response(agent::loop::test::cc_reply("done")));
  platform::ProcessSpec spec;
  spec.argv = {(testing::bin_dir() / "vessarin-agent").string(), "run", "--workspace", ws.string(), "--session",
               "ses-team", "--provider", "custom", "--base-url", server.base_url() + "/v1", "--model", "m",
               "--sandbox", "off", "--command-approval", "off", "share the lesson"};
  // Settings, data and the global brain all live under dir, so a run neither reads nor changes the
  // user's own. Two runs given the same dir share that state.
  spec.env.set["XDG_CONFIG_HOME"] = (dir / "config").string();
  spec.env.set["XDG_DATA_HOME"] = (dir / "data").string();
  spec.env.set["VESSARIN_GLOBAL_BRAIN"] = (dir / "global").string();
  spec.timeout = std::chrono::seconds(60);
  auto ran = platform::run_process(spec);
  // EXPECT is used because gtest's ASSERT macros only work in functions returning void. A run that
  // failed to start gives an empty list, which the caller's size check then reports.
  EXPECT_TRUE(ran) << ran.error().message;
  if (!ran) return {};
  EXPECT_EQ(ran->exit_code, 0) << ran->stderr_text;
  return server.requests();
}

TEST(TeamPublishDriver, PromotionStagesAndAConfirmedPublicationCommitsAndPushes) {
  REQUIRE_PEER("git");
  // Must come before the first git command, so that the machine's own git settings cannot change
  // the outcome.
  git::testing::isolate_git_config();
  testing::TempDir dir{"vessarin-driver-team"};
  const stdfs::path origin = dir.path() / "origin.git";
  const stdfs::path ws = dir.path() / "ws";
  git_ok(dir.path(), {"init", "-q", "--bare", origin.string()});
  git_ok(dir.path(), {"clone", "-q", origin.string(), ws.string()});
  git_ok(ws, {"checkout", "-q", "-b", "main"});
  // git refuses to commit without an identity, and the clone has none of its own yet.
  git_ok(ws, {"config", "user.name", "Team Test"});
  git_ok(ws, {"config", "user.email", "team@example.invalid"});
  git::testing::commit_file(ws, "README.md", "hello\n", "first");
  // The -u makes origin/main the upstream of main, which gives the later publication a branch to
  // push to.
  git_ok(ws, {"push", "-q", "-u", "origin", "main"});
  memory::MemoryRecord lesson;
  lesson.id = "mem_share";
  lesson.text = "Run the migrations before the tests.";
  lesson.summary = lesson.text;
  lesson.created_at = "2026-01-01T00:00:00.000Z";
  lesson.updated_at = lesson.created_at;
  ASSERT_TRUE(memory::save_memory_store(ws, {lesson}));

  auto promoted = run_one_call(dir.path(), ws, "MemoryPromoteTeam", {{"id", "mem_share"}, {"confirm", true}});
  // Request 0 is the user's prompt and request 1 sends the tool's output back to the model, so the
  // tool's wording is looked for in the second body.
  ASSERT_EQ(promoted.size(), 2u);
  EXPECT_NE(promoted[1].body.find("to the TEAM brain"), std::string::npos) << promoted[1].body.substr(0, 4000);
  auto outbox = team::load_team_outbox(ws);
  ASSERT_TRUE(outbox.ok()) << outbox.error().message;
  ASSERT_EQ(outbox->proposals.size(), 1u);
  EXPECT_EQ(outbox->proposals[0].kind, "memory");
  // Copied now, because publishing empties the outbox and the path is needed afterwards to check
  // the commit.
  const std::string rel_path = outbox->proposals[0].rel_path;

  auto published = run_one_call(dir.path(), ws, "MemoryPublishTeam", {{"confirm", true}});
  ASSERT_EQ(published.size(), 2u);
  EXPECT_NE(published[1].body.find("Shared 1 team brain files with your team."), std::string::npos)
      << published[1].body.substr(0, 4000);
  EXPECT_EQ(git_ok(ws, {"log", "-1", "--format=%s"}), "brain: share exact approved team content\n");
  // Listing the commit's files in full shows that nothing but the staged file went in.
  EXPECT_EQ(git_ok(ws, {"diff-tree", "--no-commit-id", "--name-only", "-r", "HEAD"}), rel_path + "\n");
  // Asks the bare repository itself, so a commit that was made but not pushed fails here. The 40
  // characters are the commit hash without the newline that rev-parse prints.
  EXPECT_EQ(git_ok(ws, {"ls-remote", origin.string(), "refs/heads/main"}),
            git_ok(ws, {"rev-parse", "HEAD"}).substr(0, 40) + "\trefs/heads/main\n");
  EXPECT_TRUE(team::load_team_outbox(ws)->proposals.empty());
}

}  // namespace team_publish_driver_test
}  // namespace vessarin::engine
