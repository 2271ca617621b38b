// RestartVessarin's refusals and bookkeeping, without running a build (the
// build and the relaunch run for real in restart_integration_test.cpp).
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "app_control/app_control.hpp"
#include "app_control/restart_build.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/quest_board.hpp"
#include "brain/rpg/quest_store.hpp"
#include "relaunch/fake_board.hpp"
#include "util/time.hpp"
#include "support/temp_dir.hpp"
#include "support/files.hpp"

namespace vessarin::app_control {
namespace {

namespace stdfs = std::filesystem;
using agent::RunContext;
using relaunch::testing::FakeBoard;

using TempDir = ::vessarin::testing::TempDir;

// An empty file, or one holding `text`, with its folders.
void touch(const stdfs::path& p, std::string_view text = "") { vessarin::testing::write_text(p, text); }

// A source tree with the program's layout (never built here).
void make_source_tree(const stdfs::path& root) {
  // The three files are what makes a folder count as the program's source: the temp folder itself
  // has none of them, and BuildsOnlyTheConfiguredSourceRoot expects it to be refused.
  touch(root / "CMakeLists.txt", "project(x NONE)\n");
  touch(root / "app" / "CMakeLists.txt");
  touch(root / "core" / "CMakeLists.txt");
}

// Runs the real tool against a fake board and a fake restarter, so no test here starts a process.
// Tests that need to get past the build step pass `rebuild` false and plant a program with
// leave_earlier_build(); the others expect a refusal before any build.
class Restart : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = agent::make_attended_run_context();
    ctx.workspace_root = tmp.path() / "ws";
    ctx.project_root = ctx.workspace_root;
    stdfs::create_directories(ctx.workspace_root);
    make_source_tree(source());
    board = std::make_shared<FakeBoard>();
    // Deps are callbacks and plain fields, so a test can swap one after SetUp and before its next
    // run().
    deps.source_root = [this] { return std::optional<stdfs::path>(source()); };
    deps.board = board;
    deps.data_dir = [this] { return std::optional<stdfs::path>(tmp.path() / "data"); };
    deps.spawn_restarter = [this](std::uint32_t pid, const stdfs::path& program,
                                  const stdfs::path& ws) -> Result<std::uint32_t> {
      // Recorded before the error check, so `spawned` lists attempts, failed ones included. An
      // empty list means the tool never reached the restarter.
      spawned.push_back(program);
      if (spawn_error) return Error(*spawn_error);
      return restarter_pid;
    };
    // A made-up pid is harmless here because the fake restarter ignores it and nothing waits for
    // that process.
    deps.self_pid = 4242;
  }
  stdfs::path source() const { return tmp.path() / "src"; }
  void close_out() {
    // These three marks are the whole closeout. Tests about missing closeout set them one by one
    // instead of calling this.
    ctx.marks->remembered = true;
    ctx.marks->mission_closed = true;
    ctx.marks->notes_set = true;
  }
  // An earlier build the tool can relaunch without building.
  void leave_earlier_build() {
    // Same place under the source root where a real build leaves its program, which is where
    // `rebuild` false looks.
    touch(source() / "build-next" / "bin" / "vessarin", "#!/bin/sh\n");
  }
  // A call of the window's own run.
  WindowLink window() { return WindowLink::for_call(channel, tools::ToolCallContext{ctx, &lead, "call-1"}); }
  // Builds a new window link for each call, so one test can call the tool several times and change
  // `ctx` or `deps` in between.
  ToolOutput run(const Json& args) { return restart_vessarin_tool(args, ctx, window(), deps); }

  TempDir tmp;
  // Shared with the links made by window(). Tests read what the tool posted either with pending(),
  // which only counts, or with take_all().
  std::shared_ptr<AppRequestChannel> channel = std::make_shared<AppRequestChannel>();
  agent::Run lead;
  // Refers into `lead`, so it must stay declared after it: members are initialized in declaration
  // order. Changing `ctx` therefore changes the run that window() hands to the tool.
  RunContext& ctx = lead.ctx;
  std::shared_ptr<FakeBoard> board;
  RestartDeps deps;
  std::vector<stdfs::path> spawned;
  // Once set, the fake restarter fails with this text.
  std::optional<std::string> spawn_error;
  std::uint32_t restarter_pid = 0;  // what the fake restarter start gives
};

TEST_F(Restart, HeadlessAndSubAgentRunsOnlyExplain) {
  // Closeout and an earlier build are both in place, so only the absence of a window can hold the
  // restart back.
  close_out();
  leave_earlier_build();
  auto sub = std::make_unique<agent::Run>();
  // The sub-run is given the live channel, yet must still be turned away because it is not the
  // window's own run. The second call is the reverse: the lead's own context with an empty link.
  sub->ctx = agent::derive_sub_run_context(ctx, std::nullopt);
  sub->label = "delegate:scout";
  const WindowLink sub_window = WindowLink::for_call(channel, tools::ToolCallContext{sub->ctx, sub.get(), "call-2"});
  // The answer is a success, not an error: the tool explains itself and does nothing.
  EXPECT_EQ(restart_vessarin_tool(Json{{"rebuild", false}}, sub->ctx, sub_window, deps),
            ToolOutput::success("(No desktop app here to restart \u2014 headless/sub-agent context.)"));
  EXPECT_EQ(restart_vessarin_tool(Json{{"rebuild", false}}, ctx, WindowLink{}, deps),
            ToolOutput::success("(No desktop app here to restart \u2014 headless/sub-agent context.)"));
  EXPECT_TRUE(spawned.empty());
  EXPECT_EQ(channel->pending(), 0u);
}

TEST_F(Restart, RefusedInTheOsSandboxAndWithoutAnOperator) {
  close_out();
  leave_earlier_build();
  ctx.sandbox_mode = agent::SandboxMode::Os;
  auto out = run(Json{{"rebuild", false}});
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.text.starts_with("RestartVessarin refused: the OS sandbox is on")) << out.text;
  // The sandbox has to be off again before the operator is removed, or the second refusal could
  // still be the sandbox one.
  ctx.sandbox_mode = agent::SandboxMode::Off;
  ctx.operator_channel.reset();
  out = run(Json{{"rebuild", false}});
  EXPECT_FALSE(out.ok);
  EXPECT_NE(out.text.find("needs the operator's approval"), std::string::npos) << out.text;
  EXPECT_TRUE(spawned.empty());
  EXPECT_EQ(channel->pending(), 0u);
}

TEST_F(Restart, BuildsOnlyTheConfiguredSourceRoot) {
  close_out();
  // A source tree in the workspace is not enough: only the setting counts.
  make_source_tree(ctx.workspace_root);
  // Unset setting: the tree just made in the workspace must not be picked up as a substitute.
  deps.source_root = [] { return std::optional<stdfs::path>(); };
  auto out = run(Json::object());
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.text.starts_with("RestartVessarin needs the Vessarin source root configured")) << out.text;

  // Three ways to be wrong: a relative path, a folder that does not exist, and `ws/..`, which is
  // the temp folder and exists but holds no CMakeLists.txt. The message quotes the path as
  // configured, so `ws/..` is expected unresolved.
  for (stdfs::path bad : {stdfs::path("src"), tmp.path() / "nowhere", tmp.path() / "ws" / ".."}) {
    deps.source_root = [bad] { return std::optional<stdfs::path>(bad); };
    out = run(Json::object());
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.text.starts_with("RestartVessarin: the configured source root " + bad.string() + " is not"))
        << out.text;
  }
  EXPECT_FALSE(stdfs::exists(ctx.workspace_root / "build-next"));
  EXPECT_TRUE(spawned.empty());
}

TEST_F(Restart, TheSettingIsReadFromSettingsJson) {
  const stdfs::path file = tmp.path() / "settings.json";
  // A missing file, a blank value, a value of the wrong type and broken JSON all read as "not
  // configured" rather than as an error. Spaces around a real path are trimmed.
  EXPECT_EQ(configured_source_root_in(file), std::nullopt);
  touch(file, R"({"theme":"dark","self_rebuild_source_root":"  /srv/vessarin  "})");
  EXPECT_EQ(configured_source_root_in(file), stdfs::path("/srv/vessarin"));
  touch(file, R"({"self_rebuild_source_root":"   "})");
  EXPECT_EQ(configured_source_root_in(file), std::nullopt);
  touch(file, R"({"self_rebuild_source_root":7})");
  EXPECT_EQ(configured_source_root_in(file), std::nullopt);
  touch(file, "{not json");
  EXPECT_EQ(configured_source_root_in(file), std::nullopt);
}

TEST_F(Restart, ListsTheMissingCloseoutMemoryFirst) {
  // No mission is claimed yet, so the list has no MissionCheckpoint line although `mission_closed`
  // is unset.
  auto out = run(Json::object());
  EXPECT_EQ(out, ToolOutput::error(
                     "RestartVessarin refused \u2014 closeout first so memory survives the reboot:\n"
                     "- MemoryRemember \u2014 file lessons, facts, or a handoff so they survive the reboot\n"
                     "- NotesSet \u2014 working notes the next prompt will inject\n"
                     "File those, then call RestartVessarin again. Do not skip this when rebuilding Vessarin."));

  // With a session and a claimed mission the checkpoint line appears, between the memory and the
  // notes lines. The expected text spans both line breaks to pin that order.
  ctx.session_id = "s1";
  board->claimed = "m1";
  out = run(Json::object());
  EXPECT_NE(out.text.find("\n- MissionCheckpoint (or Complete/Release) \u2014 claimed mission next-action must be on "
                          "the board\n- NotesSet"),
            std::string::npos)
      << out.text;

  // Notes already on disk and the mission closed out: only the memory is missing.
  touch(ctx.workspace_root / ".vessarin" / "brain" / "agent-notes.md", "next: ship\n");
  // `notes_set` is still false here: the notes file on disk is enough to drop the NotesSet line.
  // The claim also stays, and the mark alone settles it.
  ctx.marks->mission_closed = true;
  out = run(Json::object());
  EXPECT_EQ(out.text,
            "RestartVessarin refused \u2014 closeout first so memory survives the reboot:\n"
            "- MemoryRemember \u2014 file lessons, facts, or a handoff so they survive the reboot\n"
            "File those, then call RestartVessarin again. Do not skip this when rebuilding Vessarin.");
  EXPECT_TRUE(spawned.empty());
}

TEST_F(Restart, WithoutABoardNoMissionIsClaimedAndNoCampaignArmed) {
  deps.board = nullptr;
  ctx.session_id = "s1";
  // `mission_closed` is left unset on purpose. The call can pass only because, without a board,
  // there is no claim to close out.
  ctx.marks->remembered = true;
  ctx.marks->notes_set = true;
  // No board: no claim to close out, and no campaign to arm.
  leave_earlier_build();
  EXPECT_TRUE(run(Json{{"rebuild", false}}).ok);
  EXPECT_EQ(run(Json{{"rebuild", false}, {"resume_campaign_id", "c1"}}), ToolOutput::error("Campaign not found."));
}

TEST_F(Restart, CampaignIdMustBeAText) {
  close_out();
  leave_earlier_build();
  // An explicit null is refused like a number or an array; it does not count as leaving the
  // argument out.
  for (const Json& id : {Json(nullptr), Json(12), Json::array()}) {
    EXPECT_EQ(run(Json{{"rebuild", false}, {"resume_campaign_id", id}}),
              ToolOutput::error("RestartVessarin `resume_campaign_id` must name a campaign."));
  }
  // A text that matches no campaign gets a different error from a value that is no text.
  EXPECT_EQ(run(Json{{"rebuild", false}, {"resume_campaign_id", "nope"}}), ToolOutput::error("Campaign not found."));
  EXPECT_TRUE(spawned.empty());
}

TEST_F(Restart, ABlankCampaignIdDisarmsAnEarlierArmingAndRelaunches) {
  close_out();
  leave_earlier_build();
  // c1 starts armed, so the test can see the flag being cleared rather than merely never set.
  board->campaigns = {
      {.id = "c1", .status = relaunch::CampaignState::Running, .auto_run = true, .restart_resume_pending = true}};
  // The clock's milliseconds become the suffix of the staged file's name, which makes the whole
  // answer predictable.
  ManualClock clock(1'767'268'800'123);
  deps.clock = &clock;
  auto out = run(Json{{"rebuild", false}, {"resume_campaign_id", "  "}});
  const stdfs::path staged = tmp.path() / "data" / "run" / "vessarin-1767268800123";
  EXPECT_EQ(out, ToolOutput::success("Vessarin is restarting with " + staged.string() +
                                     ".\nThis window will close; the phone companion will drop until the new window is "
                                     "up \u2014 wait about a minute, then reconnect if it does not come back on its "
                                     "own.\nDo not call more tools this turn."));
  // Blank text is a valid choice meaning "no campaign", so the relaunch goes ahead and the old
  // arming is dropped.
  EXPECT_FALSE(board->campaigns[0].restart_resume_pending);
  ASSERT_EQ(spawned, std::vector<stdfs::path>{staged});
  EXPECT_TRUE(stdfs::is_regular_file(staged));
  // The restarter has to execute this copy, so the owner's execute bit matters as much as the
  // content.
  EXPECT_TRUE((stdfs::status(staged).permissions() & stdfs::perms::owner_exec) != stdfs::perms::none);
  const std::vector<PostedAppRequest> posted = channel->take_all();
  ASSERT_EQ(posted.size(), 1u);
  // Equal to a default request because the fake restarter returned pid 0.
  EXPECT_EQ(posted[0].request, AppRequest(QuitForRestartRequest{}));
}

TEST_F(Restart, ArmsTheChosenCampaignAndCheckpointsTheClaimedMission) {
  close_out();
  leave_earlier_build();
  ctx.session_id = "s1";
  board->claimed = "m1";
  board->quests = {relaunch::testing::quest("m1", relaunch::QuestStatus::Active, "c2")};
  board->campaigns = {
      {.id = "c1", .status = relaunch::CampaignState::Running, .auto_run = true, .restart_resume_pending = true},
      {.id = "c2", .status = relaunch::CampaignState::Running, .auto_run = true}};
  // The padded id must still find c2.
  auto out = run(Json{{"rebuild", false}, {"resume_campaign_id", " c2 "}});
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_NE(out.text.find(". The explicitly selected agent-owned campaign is armed for one safe continuation after "
                          "relaunch.\n"),
            std::string::npos);
  // Arming moves: c1 loses the flag as c2 gains it, so only one campaign continues after the
  // relaunch.
  EXPECT_FALSE(board->campaigns[0].restart_resume_pending);
  EXPECT_TRUE(board->campaigns[1].restart_resume_pending);
  // The tool checkpoints the claimed mission itself, even though closeout was already marked done.
  ASSERT_EQ(board->checkpoints.size(), 1u);
  EXPECT_EQ(board->checkpoints[0].id, "m1");
  EXPECT_TRUE(stdfs::is_regular_file(ctx.workspace_root / ".vessarin" / "brain" / "restart-handoff.md"));
}

TEST_F(Restart, AFailedRestarterRestoresThePriorArmingAndPostsNoQuit) {
  close_out();
  leave_earlier_build();
  board->quests = {relaunch::testing::quest("m1", relaunch::QuestStatus::Active, "c2")};
  board->campaigns = {
      {.id = "c1", .status = relaunch::CampaignState::Running, .auto_run = true, .restart_resume_pending = true},
      {.id = "c2", .status = relaunch::CampaignState::Running, .auto_run = true}};
  // Fails the last step before the quit, when the arming has already been asked to move to c2.
  spawn_error = "spawn restarter: No such file or directory";
  auto out = run(Json{{"rebuild", false}, {"resume_campaign_id", "c2"}});
  EXPECT_EQ(out, ToolOutput::error("spawn restarter: No such file or directory"));
  // Both flags are back at their starting values, c1 armed and c2 not. With no quit posted, the
  // window stays open and the earlier arming still holds.
  EXPECT_TRUE(board->campaigns[0].restart_resume_pending);
  EXPECT_FALSE(board->campaigns[1].restart_resume_pending);
  EXPECT_EQ(channel->pending(), 0u);
}

TEST_F(Restart, ArmsARealCampaignInTheProjectsCampaignsFile) {
  close_out();
  leave_earlier_build();
  const SystemClock clock;
  const NoticeSink quiet([](const std::string&) {});
  // Real stores instead of the fake board, so the flags are checked after a round trip through the
  // project's files.
  auto store = std::make_shared<brain::rpg::QuestStore>(brain::rpg::real_quest_files(clock), clock, quiet);
  deps.board = std::make_shared<brain::missions::QuestBoard>(store);
  const std::vector<brain::campaign::Campaign> stored = {
      {.id = "qst_c1", .title = "Old", .status = relaunch::CampaignState::Running, .auto_run = true,
       .restart_resume_pending = true},
      {.id = "qst_c2", .title = "Release", .status = relaunch::CampaignState::Running, .auto_run = true},
      {.id = "qst_c3", .title = "Held", .status = relaunch::CampaignState::Running, .auto_run = true}};
  ASSERT_TRUE(brain::campaign::save_campaigns(ctx.workspace_root, stored, clock, quiet));
  // The blocked mission belongs to qst_c3 and the active one to qst_c2, so the two campaigns
  // differ in whether they may be continued.
  relaunch::Quest blocked = relaunch::testing::quest("qst_m2", relaunch::QuestStatus::Blocked, "qst_c3");
  for (const relaunch::Quest& q : {relaunch::testing::quest("qst_m1", relaunch::QuestStatus::Active, "qst_c2"),
                                   blocked}) {
    ASSERT_TRUE(store->upsert(ctx.workspace_root, q));
  }

  EXPECT_EQ(run(Json{{"rebuild", false}, {"resume_campaign_id", "qst_c3"}}),
            ToolOutput::error("Restart continuation will not override a blocked mission."));
  // A refused choice must leave the file's campaigns as they were, including the arming of qst_c1.
  EXPECT_EQ(brain::campaign::load_campaigns(ctx.workspace_root), stored);

  auto out = run(Json{{"rebuild", false}, {"resume_campaign_id", "qst_c2"}});
  ASSERT_TRUE(out.ok) << out.text;
  // Starts from the stored list and flips two flags, so the comparison also fails if arming alters
  // any other compared field.
  std::vector<brain::campaign::Campaign> armed = stored;
  armed[0].restart_resume_pending = false;
  armed[1].restart_resume_pending = true;
  EXPECT_EQ(brain::campaign::load_campaigns(ctx.workspace_root), armed);
}

TEST_F(Restart, WithoutAnEarlierBuildRebuildFalseFails) {
  close_out();
  // Closeout is done, so the error concerns the absent program alone. The tool does not fall back
  // to building.
  EXPECT_EQ(run(Json{{"rebuild", false}}),
            ToolOutput::error("No previously built Vessarin in build-next. Call again with rebuild=true."));
  EXPECT_TRUE(spawned.empty());
}

TEST(Staging, KeepsTheThreeNewestEarlierProgramsBesideTheNewOne) {
  TempDir tmp;
  const stdfs::path run_dir = tmp.path() / "data" / "run";
  // Gives vessarin-1700000000001 to vessarin-1700000000005. After staging, the three newest (3, 4,
  // 5) remain beside the new one, and 1 and 2 are gone.
  for (int i = 1; i <= 5; ++i) touch(run_dir / ("vessarin-170000000000" + std::to_string(i)));
  touch(run_dir / "vessarin-");  // too short to be a staged program
  touch(run_dir / "notes.txt");
  touch(tmp.path() / "built", "#!/bin/sh\n");
  // The last argument is the time in milliseconds that ends up in the new file's name.
  auto staged = stage_program(tmp.path() / "built", tmp.path() / "data", 1'800'000'000'000);
  ASSERT_TRUE(staged.ok()) << staged.error().message;
  EXPECT_EQ(*staged, run_dir / "vessarin-1800000000000");
  std::vector<std::string> names;
  for (const auto& p : staged_programs(run_dir)) names.push_back(p.filename().string());
  // Oldest first, with the new program last. The bare `vessarin-` is not listed.
  EXPECT_EQ(names, (std::vector<std::string>{"vessarin-1700000000003", "vessarin-1700000000004",
                                             "vessarin-1700000000005", "vessarin-1800000000000"}));
  // Pruning must touch staged programs only; other files in the folder stay.
  EXPECT_TRUE(stdfs::exists(run_dir / "notes.txt"));

  EXPECT_EQ(stage_program(tmp.path() / "gone", tmp.path() / "data", 1).error().message,
            "built Vessarin is missing at " + (tmp.path() / "gone").string());
  // The built file exists here, so the error can come only from the unresolved data folder.
  EXPECT_EQ(stage_program(tmp.path() / "built", std::nullopt, 1).error().message, "cannot resolve Vessarin data dir");
}

TEST(ExitStatus, CodesAndSignals) {
  // Exactly one of the two values is given in each call: an exit code for a normal end, a signal
  // number for a killed process.
  EXPECT_EQ(exit_status_text(101, std::nullopt), "exit code: 101");
  EXPECT_EQ(exit_status_text(std::nullopt, 9), "signal: 9");
}


TEST_F(Restart, TheQuitNamesTheRestarterSoACalledOffRestartCanEndIt) {
  close_out();
  leave_earlier_build();
  // Nonzero, so the pid can be followed from the restarter's start into the posted request.
  restarter_pid = 31337;
  auto out = run(Json{{"rebuild", false}});
  ASSERT_TRUE(out.ok) << out.text;
  const std::vector<PostedAppRequest> posted = channel->take_all();
  ASSERT_EQ(posted.size(), 1u);
  QuitForRestartRequest want;
  want.restarter_pid = 31337;
  EXPECT_EQ(posted[0].request, AppRequest(want));
  // The stored form keeps it, and reads back.
  const Json stored = app_request_to_json(posted[0].request);
  // Pins the key's spelling in the stored form, which a round trip alone would not notice
  // changing.
  EXPECT_EQ(stored["restarterPid"], 31337);
  auto read = app_request_from_json(stored);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, AppRequest(want));
  // Zero, a negative number, a text and a number too large for the 32-bit pid: 2^33 is 8589934592,
  // past the limit of 4294967295, and cutting it to 32 bits would give 0.
  for (const Json& bad : {Json(0), Json(-4), Json("12"), Json(std::uint64_t{1} << 33)}) {
    // Works on a copy of a form that was just read successfully, so the altered pid is the only
    // possible cause of the failure.
    Json j = stored;
    j["restarterPid"] = bad;
    EXPECT_FALSE(app_request_from_json(j).ok()) << bad.dump();
  }
}

}  // namespace
}  // namespace vessarin::app_control
