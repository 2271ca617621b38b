// The headless driver keeps a claimed mission honest on the real board, with
// a scripted model on the loopback script server: a MissionTodos call sends
// the mission's card; investigation that never ticks the card gets three
// stale-card nudges, then none, and the run does not auto-continue; a run in
// a worktree of the project gets its stale-card and continue nudges from
// the project's board, and waits on the project's background job instead
// of continuing; and an empty shell is aborted at the run's end with its Notice,
// which a brain lock held elsewhere keeps from being written and announced.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "agent/loop/loop_test_support.hpp"
#include "brain/base/layout.hpp"
#include "brain/rpg/quest_store.hpp"
#include "platform/process.hpp"
#include "support/foreign_lock.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::engine {
namespace mission_upkeep_driver_test {

namespace stdfs = std::filesystem;
using brain::rpg::Quest;

// The same id goes into the mission's claim and into the driver's --session switch, so the run
// counts as the holder of the claim. The continue nudge checked below says as much: "you hold its
// claim".
constexpr const char* kSession = "ses-upkeep";

// A mission the driver's session holds, made just now (an idle unplanned
// card would be swept off the board by the prompt build's tidy).
Quest claimed_mission(std::vector<brain::rpg::TodoItem> todos) {
  // One clock reading serves the creation time, the claim and the event, so they agree to the
  // millisecond. The claim's second time is 3'600'000 ms, one hour, after its first, far beyond
  // the 90 seconds a driver run may take.
  const std::int64_t now = system_clock().now_ms();
  Quest q;
  q.id = "qst_7a1e2d3c-0000-4000-8000-000000000007";
  q.name = "Harden the export job";
  q.description = "The nightly export must survive a full disk.";
  q.created_at = timefmt::rfc3339_ms(now);
  q.column = brain::rpg::BoardColumn::InProgress;
  q.todos = std::move(todos);
  q.claim = brain::rpg::MissionClaim{kSession, "agt_x", "X", timefmt::rfc3339_ms(now),
                                     timefmt::rfc3339_ms(now + 3'600'000)};
  q.event_log.push_back({timefmt::rfc3339_ms(now), "claimed", "Claimed", {}});
  return q;
}

// Puts a board holding just this mission under `root`, with the brain layout ensured before the
// file is written. The assertions return from this helper only, so after a failure here the
// calling test still goes on, with the failure recorded.
void write_board(const stdfs::path& root, const Quest& quest) {
  brain::rpg::QuestStoreFile board;
  board.quests = {quest};
  ASSERT_TRUE(brain::ensure_brain_layout(root));
  ASSERT_TRUE(fs::write_file_atomic(brain::rpg::quest_file_path(root), brain::rpg::encode_quest_store(board)));
}

// Reads the board back from disk, so a test sees what the driver process saved and not what its
// events claimed. A board that does not decode, or holds other than one mission, records a
// failure; an undecodable or empty one then gives a default Quest, so the caller's own comparison
// still runs.
Quest read_mission(const stdfs::path& root) {
  auto saved = brain::rpg::decode_quest_store_strict(fs::read_file(brain::rpg::quest_file_path(root)).value());
  EXPECT_TRUE(saved && saved->quests.size() == 1);
  return saved && !saved->quests.empty() ? saved->quests.front() : Quest{};
}

// A model turn that asks for one tool. With `times` at 1 the reply answers a single request and
// the next one queued answers the following request, so the order of the add calls is the order of
// the model's turns.
testing::ScriptedResponse call_reply(const std::string& id, const std::string& name, const Json& args) {
  auto reply = testing::sse_response(agent::loop::test::cc_tool_call_reply(id, name, args));
  reply.times = 1;
  return reply;
}
// A model turn with no tool call, which is where the driver decides whether to end the run,
// continue it or park it. It too is served once.
testing::ScriptedResponse text_reply(const std::string& text) {
  auto reply = testing::sse_response(agent::loop::test::cc_reply(text));
  reply.times = 1;
  return reply;
}

struct DriverEvents {
  std::vector<Json> events;
  // The data of each event of the type: the named field of an object, or
  // the text itself (Notice).
  std::vector<std::string> of_type(std::string_view type, std::string_view field = "") const {
    // The result has one entry per matching event, in output order. Events without data are passed
    // over, and so is data that is neither text nor an object. An object lacking the field still
    // adds an empty string, so the size counts events even when the field is absent.
    std::vector<std::string> out;
    for (const Json& e : events) {
      if (e.value("type", "") != type || !e.contains("data")) continue;
      const Json& data = e["data"];
      if (data.is_string()) out.push_back(data.get<std::string>());
      if (data.is_object()) out.push_back(data.value(std::string(field), ""));
    }
    return out;
  }
};

// `vessarin-agent run` in `workspace` (with `extra` switches) for the
// session against the script server, its per-user folders under `dir`.
DriverEvents run_driver(const stdfs::path& dir, const stdfs::path& workspace, const testing::ScriptServer& server,
                        const std::vector<std::string>& extra) {
  platform::ProcessSpec spec;
  spec.argv = {(testing::bin_dir() / "vessarin-agent").string(), "run", "--workspace", workspace.string(),
               "--session", kSession, "--provider", "custom", "--base-url", server.base_url() + "/v1", "--model", "m",
               "--sandbox", "off", "--command-approval", "off"};
  // The extra switches must go in before the prompt, which is the last argument.
  spec.argv.insert(spec.argv.end(), extra.begin(), extra.end());
  spec.argv.push_back("harden the export job against a full disk");
  // These keep the run away from the settings, data and global brain of whoever runs the tests,
  // which could otherwise change what the driver does.
  spec.env.set["XDG_CONFIG_HOME"] = (dir / "config").string();
  spec.env.set["XDG_DATA_HOME"] = (dir / "data").string();
  spec.env.set["VESSARIN_GLOBAL_BRAIN"] = (dir / "global").string();
  spec.timeout = std::chrono::seconds(90);
  DriverEvents out;
  auto ran = platform::run_process(spec);
  EXPECT_TRUE(ran) << (ran ? "" : ran.error().message);
  if (!ran) return out;
  // A non-zero exit code is recorded with the driver's error output, but its events are still
  // parsed, so the caller's checks can show how far the run got.
  EXPECT_EQ(ran->exit_code, 0) << ran->stderr_text;
  std::stringstream lines(ran->stdout_text);
  std::string line;
  while (std::getline(lines, line)) {
    // With exceptions turned off, a line that is not JSON parses to a discarded value, which is
    // not an object and is skipped. Plain text on standard output therefore does not break the
    // parse.
    Json e = Json::parse(line, nullptr, false);
    if (e.is_object()) out.events.push_back(std::move(e));
  }
  return out;
}

TEST(MissionUpkeepDriver, TheCardFollowsMissionTodosAndAStaleCardIsNudgedThreeTimes) {
  testing::TempDir dir{"vessarin-upkeep-driver"};
  const stdfs::path ws = dir.path() / "ws";
  stdfs::create_directories(ws);
  ASSERT_TRUE(fs::write_file_atomic(ws / "notes.txt", "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n"));
  write_board(ws, claimed_mission({}));

  testing::ScriptServer server;
  server.add(call_reply("t0", "MissionTodos",
                        {{"todos", Json::array({{{"text", "find the writer"}, {"status", "done"}},
                                                {{"text", "guard the disk"}, {"status", "in-progress"}},
                                                {{"text", "add a test"}, {"status", "pending"}}})}}));
  // Eight passes of investigation, each a different Read, never ticking.
  for (int i = 1; i <= 8; ++i) {
    // The offset makes each call differ from the one before, and the file's ten lines keep offsets
    // 1 to 8 inside it.
    server.add(call_reply("r" + std::to_string(i), "Read", {{"file_path", "notes.txt"}, {"offset", i}}));
  }
  server.add(text_reply("looked around"));

  const DriverEvents run = run_driver(dir.path(), ws, server, {});

  // The MissionTodos call is followed by its card: the mission and its list.
  const auto todos_done = std::find_if(run.events.begin(), run.events.end(), [](const Json& e) {
    return e.value("type", "") == "ToolDone" && e.contains("data") && e["data"].value("id", "") == "t0";
  });
  ASSERT_NE(todos_done, run.events.end());
  // The search starts at the finished MissionTodos call, so a Mission event sent earlier in the
  // run cannot satisfy it.
  const auto mission = std::find_if(todos_done, run.events.end(),
                                    [](const Json& e) { return e.value("type", "") == "Mission"; });
  ASSERT_NE(mission, run.events.end());
  EXPECT_EQ((*mission)["data"].value("id", ""), claimed_mission({}).id);
  EXPECT_EQ((*mission)["data"].value("status", ""), "In progress");
  // The list must come directly after the mission, and the end check has to precede the two reads
  // of that next event.
  ASSERT_NE(mission + 1, run.events.end());
  EXPECT_EQ((mission + 1)->value("type", ""), "Todos");
  EXPECT_NE((mission + 1)->dump().find("guard the disk"), std::string::npos) << (mission + 1)->dump();

  std::vector<std::string> stale;
  for (const std::string& n : run.of_type("Notice")) {
    if (n.starts_with("Mission card is stale")) stale.push_back(n);
  }
  // Comparing the whole list fixes the order and the count: a fourth nudge during the remaining
  // reads would fail here.
  EXPECT_EQ(stale, (std::vector<std::string>{
                       "Mission card is stale \u2014 tick the finished step before continuing (nudge 1 of 3).",
                       "Mission card is stale \u2014 tick the finished step before continuing (nudge 2 of 3).",
                       "Mission card is stale \u2014 tick the finished step before continuing (nudge 3 of 3)."}));

  // After the third nudge auto-continue is off: the final answer ends the
  // run although two steps are open.
  const auto requests = server.requests();
  // One MissionTodos call, eight reads and the final text make ten requests. An auto-continue
  // would have sent an eleventh.
  EXPECT_EQ(requests.size(), 10u);
  for (const auto& r : requests) EXPECT_EQ(r.body.find("You are not done yet"), std::string::npos);
  // Each request carries the conversation so far, so the last one shows how many nudges reached
  // the model, as opposed to the notices shown to the operator.
  const std::string& last = requests.back().body;
  std::size_t harness = 0;
  for (std::size_t at = last.find("Harness: the mission card is stale"); at != std::string::npos;
       at = last.find("Harness: the mission card is stale", at + 1)) {
    ++harness;
  }
  EXPECT_EQ(harness, 3u);
}

TEST(MissionUpkeepDriver, AWorktreeRunIsNudgedFromTheProjectsBoard) {
  testing::TempDir dir{"vessarin-upkeep-driver"};
  const stdfs::path repo = dir.path() / "repo";
  const stdfs::path worktree = dir.path() / "worktree";
  stdfs::create_directories(repo);
  stdfs::create_directories(worktree);
  // Only the repo gets a board, so a nudge in the worktree run can come from nowhere else. One
  // step of three is done, which gives the "2 of 3 step(s) left" expected below.
  write_board(repo, claimed_mission({{"find the writer", brain::rpg::TodoStatus::Done},
                                     {"guard the disk", brain::rpg::TodoStatus::InProgress},
                                     {"add a test", brain::rpg::TodoStatus::Pending}}));

  ASSERT_TRUE(fs::write_file_atomic(worktree / "notes.txt", "one\ntwo\n"));

  testing::ScriptServer server;
  server.add(call_reply("r1", "Read", {{"file_path", "notes.txt"}}));
  server.add(call_reply("r2", "Read", {{"file_path", "notes.txt"}, {"offset", 2}}));
  server.add(text_reply("done, I think"));
  // This answers the continue nudge. Once the mission is blocked, the next plain text ends the
  // run, which is why exactly five requests are expected.
  server.add(call_reply("b1", "MissionBlock", {{"reason", "the disk quota needs the operator"}}));
  server.add(text_reply("blocked"));

  const DriverEvents run = run_driver(dir.path(), worktree, server, {"--project-root", repo.string()});

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  // Two passes of investigation: the stale-card nudge, from the project's board.
  EXPECT_NE(requests[2].body.find("Harness: the mission card is stale"), std::string::npos);
  EXPECT_NE(requests[3].body.find("You are not done yet \u2014 the mission still has 2 of 3 step(s) left and you "
                                  "hold its claim. Still open: guard the disk; add a test."),
            std::string::npos);
  EXPECT_EQ(read_mission(repo).column, std::optional(brain::rpg::BoardColumn::Blocked));
  // The worktree must not gain a board of its own, or the mission would exist in two places.
  EXPECT_FALSE(stdfs::exists(brain::rpg::quest_file_path(worktree)));
}

TEST(MissionUpkeepDriver, AnUnfinishedMissionWaitsOnTheProjectsBackgroundJob) {
  testing::TempDir dir{"vessarin-upkeep-driver"};
  const stdfs::path repo = dir.path() / "repo";
  const stdfs::path worktree = dir.path() / "worktree";
  stdfs::create_directories(repo);
  stdfs::create_directories(worktree);
  write_board(repo, claimed_mission({{"build it", brain::rpg::TodoStatus::InProgress}}));

  testing::ScriptServer server;
  // The job sleeps for 30 seconds, so it is still running when the model's text reply arrives
  // straight afterwards.
  server.add(call_reply("j1", "Bash", {{"command", "sleep 30"}, {"run_in_background", true}}));
  server.add(text_reply("waiting for the build"));

  const DriverEvents run = run_driver(dir.path(), worktree, server, {"--project-root", repo.string()});

  // The open step would normally bring a continue nudge and with it a third request. Two requests
  // show that the run parked instead.
  EXPECT_EQ(server.requests().size(), 2u);
  const std::vector<std::string> notices = run.of_type("Notice");
  EXPECT_NE(std::find_if(notices.begin(), notices.end(),
                         [](const std::string& n) { return n.starts_with("Waiting on a background job"); }),
            notices.end());
  EXPECT_EQ(run.of_type("End", "stop_reason"), (std::vector<std::string>{"parked-on-bg"}));
  EXPECT_EQ(read_mission(repo).column, std::optional(brain::rpg::BoardColumn::InProgress));
}

TEST(MissionUpkeepDriver, AnEmptyShellIsAbortedAtTheEndUnlessTheBrainLockKeepsTheWriteOut) {
  const std::string aborted_notice =
      "Auto-aborted an empty mission shell (no plan, no file changes) so it doesn't clutter the board.";
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "free");
    testing::TempDir dir{"vessarin-upkeep-driver"};
    const stdfs::path ws = dir.path() / "ws";
    stdfs::create_directories(ws);
    write_board(ws, claimed_mission({}));
    testing::ScriptServer server;
    server.add(text_reply("nothing to change"));

    // The holder is declared outside the `if` so that it keeps the lock for the whole driver run.
    // It must report ready first, or the driver could reach the board before the lock is taken.
    std::optional<testing::LockHolder> holder;
    if (locked) {
      holder.emplace(ws);
      ASSERT_TRUE(holder->ready());
    }
    const DriverEvents run = run_driver(dir.path(), ws, server, {});
    holder.reset();

    const std::vector<std::string> notices = run.of_type("Notice");
    const bool announced = std::find(notices.begin(), notices.end(), aborted_notice) != notices.end();
    // The notice and the saved column must agree. With the lock free the mission is Aborted and
    // announced; with it held the mission stays InProgress and nothing is said.
    EXPECT_EQ(announced, !locked);
    EXPECT_EQ(read_mission(ws).column,
              std::optional(locked ? brain::rpg::BoardColumn::InProgress : brain::rpg::BoardColumn::Aborted));
    EXPECT_FALSE(run.of_type("Mission", "status").empty());
  }
}

}  // namespace mission_upkeep_driver_test
}  // namespace vessarin::engine
