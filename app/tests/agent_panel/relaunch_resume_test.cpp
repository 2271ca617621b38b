// The chats' side of a self-restart quit, headless, over real session files
// and a fake mission board: rows closed, the notice, the continuation, the
// checkpoint and hand-off, and the restart called off by a failed save.
#include "agent_panel/agent_panel.hpp"
#include "mission_views/relaunch_resume.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "agent_panel/run_start/operator_queue.hpp"
#include "agent_panel/parts/session_save.hpp"
#include "relaunch/restart_handoff.hpp"
#include "sessions/session_store.hpp"
#include "support/fake_mission_board.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::agent_panel {
namespace {

namespace stdfs = std::filesystem;
using sessions::EntryRole;
using sessions::ToolStatus;
using sessions::TranscriptEntry;

// Drives prepare_relaunch over a panel, its projects and a board that the fixture seeds, then
// checks where the outcome lands: the chats in memory, the session files and hand-off on disk, and
// the calls the board recorded. The fixture starts with one chat whose session holds a claimed
// mission, and each test changes a condition before the call: a paused queue, a parked project, a
// lost claim, a writer that fails. Such changes must come first, because the call reads the panel,
// writer and board as they stand. On success the chats stay marked and queued; on a failed save
// the same state has to be back as it was.
TranscriptEntry relaunch_entry(EntryRole role, std::string text) {
  TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  return e;
}

// The tool part of an entry is optional, so it has to be emplaced before its fields are set. The
// id is the same for every row, which does no harm here because no transcript in these tests holds
// two of them.
TranscriptEntry tool_row(ToolStatus status, std::string result) {
  TranscriptEntry e = relaunch_entry(EntryRole::Tool, "");
  e.tool.emplace();
  e.tool->id = "call-1";
  e.tool->name = "Bash";
  e.tool->status = status;
  e.tool->result = std::move(result);
  return e;
}

// Matches on the display label, so prompts the operator queued are not counted. A result of 2
// would mean a second quit had queued the continuation again.
std::size_t continuations(const ChatChannel& chat) {
  return static_cast<std::size_t>(std::count_if(chat.prompts.operator_queue.begin(), chat.prompts.operator_queue.end(),
                                                [](const OperatorQueueEntry& e) {
                                                  return e.display == kContinueAfterRestartLabel;
                                                }));
}

class RelaunchResume : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: ctx has to exist before the panel is
  // created from it, and dir outlives the panel and the board.
  vessarin::testing::TempDir dir{"vessarin-relaunch-resume"};
  ui::Context ctx;
  AgentPanel panel = AgentPanel::create(ctx);
  relaunch::testing::FakeBoard board;
  stdfs::path ws;

  void SetUp() override {
    ws = dir.path() / "project";
    stdfs::create_directories(ws);
    // Same key as the session in the mission's claim below, and the one a request names as its
    // origin when this chat asked for the restart.
    panel.visible().session_key = "ses-1-1";
    panel.visible().transcript.entries = {relaunch_entry(EntryRole::User, "build it")};
    relaunch::Quest q;
    q.id = "m-1";
    q.next_action = "Run the tests";
    q.claim = relaunch::MissionClaim{"ses-1-1", "agent-7", "Builder", "", ""};
    board.quests.push_back(q);
    // This field decides whether a continuation is queued: the test without a claim resets it
    // alone, leaves the quest's own claim in place, and finds the queue empty.
    board.claimed = "m-1";
  }
  // An empty origin means no chat asked for the restart. The board is lent by pointer, so a
  // request must not outlive the fixture.
  RelaunchRequest request(std::string origin = "") {
    RelaunchRequest r;
    r.origin_session = std::move(origin);
    r.workspace = ws;
    r.board = &board;
    return r;
  }
  // A second open project, parked, with its active chat.
  ProjectSession& park_project(const stdfs::path& folder) {
    // visible() follows the project on show, so the key and transcript set between the two
    // switches belong to the new project, and the second switch parks it. The reference returned
    // points into the panel's own session, which lets a test look at the parked chat after the
    // quit.
    panel.show_project(ws, folder);
    panel.visible().session_key = "ses-1-2";
    panel.visible().transcript.entries = {relaunch_entry(EntryRole::User, "other work")};
    panel.show_project(folder, ws);
    return *panel.session_of(folder);
  }
  // Every save fails with `why`.
  void failing_writes(std::string why) {
    // Swaps the writer held in services, so it must run before prepare_relaunch. The lambda keeps
    // its own copy of the text because it is called after this function has returned.
    panel.services.session_writer = std::make_shared<sessions::SessionWriter>(
        BlockingPool::global(), [why](const stdfs::path&, const sessions::SessionSaveValue&) -> Status {
          return Error(ErrorKind::Io, why);
        });
  }
};

TEST(RelaunchRows, RunningRowsCloseAndOnlyBlankOnesReadTheInterruptedText) {
  struct Case {
    ToolStatus status;
    std::string result;
    ToolStatus want_status;
    std::string want_result;
  };
  // Whitespace counts as blank: "  \n" is replaced just like "", while "half the output" is kept.
  // Rows already Done or Failed pass through untouched, even the Done row with an empty result.
  const std::vector<Case> cases = {
      {ToolStatus::Running, "half the output", ToolStatus::Failed, "half the output"},
      {ToolStatus::Running, "  \n", ToolStatus::Failed, std::string(kInterruptedRowText)},
      {ToolStatus::Running, "", ToolStatus::Failed, std::string(kInterruptedRowText)},
      {ToolStatus::Done, "", ToolStatus::Done, ""},
      {ToolStatus::Failed, "exit 1", ToolStatus::Failed, "exit 1"},
  };
  for (const Case& c : cases) {
    // The assistant row in front carries no tool, so the pass has to step over it without reading
    // or creating one.
    std::vector<TranscriptEntry> transcript = {relaunch_entry(EntryRole::Assistant, ""), tool_row(c.status, c.result)};
    mark_interrupted_rows(transcript);
    EXPECT_FALSE(transcript[0].tool);
    EXPECT_EQ(transcript[1].tool->status, c.want_status) << c.result;
    // Pins the number behind ToolStatus::Failed to 2. Reordering the enum would break this line
    // even if the named comparison above still passed.
    EXPECT_EQ(static_cast<int>(transcript[1].tool->status) == 2, c.want_status == ToolStatus::Failed);
    EXPECT_EQ(transcript[1].tool->result, c.want_result);
  }
}

TEST_F(RelaunchResume, TwoQuitsLeaveOneNoticeAndOneContinuationAndSaveTheChat) {
  panel.visible().prompts.queue_paused = true;
  panel.visible().run.running = true;
  panel.visible().view.lights.output_heartbeat = 9;
  const RelaunchOutcome first = prepare_relaunch(panel.services, panel.open_sessions(), request());
  // Runs on the chat the first quit already changed, so it has to recognise the notice and the
  // continuation that are there.
  const RelaunchOutcome second = prepare_relaunch(panel.services, panel.open_sessions(), request());
  ASSERT_TRUE(first.saved);
  ASSERT_TRUE(second.saved);
  const ChatChannel& chat = panel.visible();
  EXPECT_EQ(std::count_if(chat.transcript.entries.begin(), chat.transcript.entries.end(),
                          [](const TranscriptEntry& e) { return e.text == kRestartNotice; }),
            1);
  EXPECT_EQ(chat.transcript.entries.back().role, EntryRole::Note);
  EXPECT_EQ(continuations(chat), 1u);
  EXPECT_FALSE(chat.prompts.queue_paused);
  EXPECT_EQ(chat.view.lights.output_heartbeat, 0u);
  EXPECT_EQ(first.phone_body, kRestartPhoneBodyInterrupted);

  // The relaunched window reads the notice and the queued continuation back.
  const auto saved = sessions::list_saved_sessions(ws);
  // Two saves of one chat give one file, so the second wrote over the first.
  ASSERT_EQ(saved.size(), 1u);
  const Json file = Json::parse(vessarin::testing::read_text(*sessions::session_file_path(ws, saved[0].id)));
  ASSERT_EQ(file["queuedPrompts"].size(), 1u);
  EXPECT_EQ(file["queuedPrompts"][0]["display"], kContinueAfterRestartLabel);
  EXPECT_EQ(file["queuedPrompts"][0]["prompt"], kContinueAfterRestartPrompt);
  // The pause set at the start is lifted in the file as well; a queue read back as paused would
  // hold the continuation.
  EXPECT_EQ(file["queuePaused"], false);
}

TEST_F(RelaunchResume, TheContinuationGoesFirstAndTheCheckpointAndHandOffFollowIt) {
  OperatorQueueEntry waiting;
  waiting.display = "later";
  waiting.prompt = "Then tidy the docs";
  // Queued before the quit, so finding it second proves the continuation is put in front, not
  // appended.
  panel.visible().prompts.operator_queue.push_back(waiting);
  ASSERT_TRUE(prepare_relaunch(panel.services, panel.open_sessions(), request()).saved);

  const ChatChannel& chat = panel.visible();
  ASSERT_EQ(chat.prompts.operator_queue.size(), 2u);
  EXPECT_EQ(chat.prompts.operator_queue[0].display, kContinueAfterRestartLabel);
  EXPECT_GT(chat.prompts.operator_queue[0].sequence_id, 0u);
  // The texts come from the prompt field, not the label: "Then tidy the docs" appears and "later"
  // does not.
  EXPECT_EQ(queued_prompt_texts(chat),
            (std::vector<std::string>{std::string(kContinueAfterRestartPrompt), "Then tidy the docs"}));
  ASSERT_EQ(board.checkpoints.size(), 1u);
  EXPECT_EQ(board.checkpoints[0].summary, relaunch::kRelaunchCheckpointSummary);
  // Taken from the quest seeded in SetUp, not from the chat.
  EXPECT_EQ(board.checkpoints[0].next_action, "Run the tests");
  ASSERT_EQ(board.claims.size(), 1u);
  EXPECT_EQ(board.claims[0].session_id, "ses-1-1");
  EXPECT_EQ(board.claims[0].lease, 3600u);
  const std::string handoff = vessarin::testing::read_text(relaunch::restart_handoff_path(ws));
  EXPECT_NE(handoff.find("Then tidy the docs"), std::string::npos);
  EXPECT_NE(handoff.find("The desktop just relaunched."), std::string::npos);
}

TEST_F(RelaunchResume, OnceSavedTheClosingWindowStartsNoQueuedPrompt) {
  ASSERT_TRUE(prepare_relaunch(panel.services, panel.open_sessions(), request()).saved);
  EXPECT_TRUE(panel.services.closing_for_restart);
  // The continuation is for the relaunched window: this one, still drawing
  // its last frames, leaves it queued.
  EXPECT_FALSE(run_operator_queue(panel.services, panel.shown(), panel.visible(), ws, ctx, "", settings::PermissionMode::AcceptEdits));
  // The refused call must not consume the entry either: a popped prompt would be lost to the
  // window that opens next.
  ASSERT_EQ(panel.visible().prompts.operator_queue.size(), 1u);
  EXPECT_EQ(panel.visible().prompts.operator_queue[0].display, kContinueAfterRestartLabel);
  EXPECT_FALSE(panel.visible().run.running);
}

TEST_F(RelaunchResume, TheChatThatAskedForTheRestartGetsNoSecondCheckpoint) {
  ASSERT_TRUE(prepare_relaunch(panel.services, panel.open_sessions(), request("ses-1-1")).saved);
  // Naming the origin suppresses the checkpoint alone; the continuation and the hand-off still
  // come.
  EXPECT_TRUE(board.checkpoints.empty());
  EXPECT_EQ(continuations(panel.visible()), 1u);
  EXPECT_TRUE(stdfs::exists(relaunch::restart_handoff_path(ws)));
}

TEST_F(RelaunchResume, WithoutAClaimNothingIsQueuedButRowsCloseAndTheChatIsSaved) {
  board.claimed.reset();
  panel.visible().transcript.entries.push_back(tool_row(ToolStatus::Running, ""));
  const RelaunchOutcome out = prepare_relaunch(panel.services, panel.open_sessions(), request());
  ASSERT_TRUE(out.saved);
  EXPECT_TRUE(panel.visible().prompts.operator_queue.empty());
  EXPECT_EQ(panel.visible().transcript.entries[1].tool->result, kInterruptedRowText);
  EXPECT_EQ(sessions::list_saved_sessions(ws).size(), 1u);
  // The tool row was Running but the chat's run was not, and nothing was claimed: an open row by
  // itself does not make the phone text say interrupted.
  EXPECT_EQ(out.phone_body, kRestartPhoneBodyIdle);
}

TEST_F(RelaunchResume, AParkedProjectIsMarkedQueuedAndSavedWithoutTheNotice) {
  const stdfs::path other = dir.path() / "other";
  stdfs::create_directories(other);
  ProjectSession& parked = park_project(other);
  // Pushed last, so the role of the final entry later shows whether a notice was added behind it.
  parked.visible.transcript.entries.push_back(tool_row(ToolStatus::Running, "partial"));
  parked.visible.run.running = true;
  const RelaunchOutcome out = prepare_relaunch(panel.services, panel.open_sessions(), request());
  ASSERT_TRUE(out.saved);
  // The parked chat is the one marked running here; the shown chat is idle.
  EXPECT_EQ(out.phone_body, kRestartPhoneBodyInterrupted);
  EXPECT_EQ(parked.visible.transcript.entries[1].tool->status, ToolStatus::Failed);
  EXPECT_EQ(parked.visible.transcript.entries.back().role, EntryRole::Tool);  // no notice
  EXPECT_EQ(continuations(parked.visible), 1u);
  EXPECT_EQ(sessions::list_saved_sessions(other).size(), 1u);
  EXPECT_TRUE(stdfs::exists(relaunch::restart_handoff_path(other)));
}

TEST_F(RelaunchResume, AParkedProjectWhoseFolderWasDeletedIsMarkedButNeverWritten) {
  const stdfs::path gone = dir.path() / "gone";
  stdfs::create_directories(gone);
  ProjectSession& parked = park_project(gone);
  parked.visible.transcript.entries.push_back(tool_row(ToolStatus::Running, ""));
  // Must follow park_project, so the panel still has the project open while its folder is gone.
  stdfs::remove_all(gone);
  const RelaunchOutcome out = prepare_relaunch(panel.services, panel.open_sessions(), request());
  // A missing folder is skipped rather than counted as a failed save, so it does not hold up the
  // restart.
  ASSERT_TRUE(out.saved);
  EXPECT_EQ(parked.visible.transcript.entries[1].tool->result, kInterruptedRowText);
  EXPECT_TRUE(parked.visible.prompts.operator_queue.empty());
  // A write that created its parent folders would bring the deleted project back.
  EXPECT_FALSE(stdfs::exists(gone));
}

TEST_F(RelaunchResume, AQuitWithNoWorkspaceWritesNothing) {
  RelaunchRequest r = request();
  r.workspace.reset();
  const RelaunchOutcome out = prepare_relaunch(panel.services, panel.open_sessions(), r);
  // Here saved means that no save failed, not that a file exists.
  ASSERT_TRUE(out.saved);
  EXPECT_EQ(panel.visible().transcript.entries.back().text, kRestartNotice);
  EXPECT_TRUE(panel.visible().prompts.operator_queue.empty());
  EXPECT_FALSE(stdfs::exists(sessions::sessions_dir(ws)));
  EXPECT_FALSE(stdfs::exists(relaunch::restart_handoff_path(ws)));
}

TEST_F(RelaunchResume, AHundredQueuedPromptsKeepTheHandOffWithinItsLimit) {
  for (int i = 0; i < 100; ++i) {
    OperatorQueueEntry e;
    e.display = "p" + std::to_string(i);
    // Each prompt is 301 or 302 bytes, 30190 in total for the hundred, before any other hand-off
    // text.
    e.prompt = std::string(300, 'x') + std::to_string(i);
    panel.visible().prompts.operator_queue.push_back(std::move(e));
  }
  ASSERT_TRUE(prepare_relaunch(panel.services, panel.open_sessions(), request()).saved);
  EXPECT_EQ(panel.visible().prompts.operator_queue.size(), 101u);
  const std::string handoff = vessarin::testing::read_text(relaunch::restart_handoff_path(ws));
  // The marker may come on top of the limit, so the bound is the sum of both sizes.
  EXPECT_LE(handoff.size(), relaunch::kHandoffMaxBytes + relaunch::kHandoffTruncatedMarker.size());
}

TEST_F(RelaunchResume, AFailedSaveCallsTheRestartOffAndKeepsTheChatsAsTheyWere) {
  const stdfs::path other = dir.path() / "other";
  stdfs::create_directories(other);
  ProjectSession& parked = park_project(other);
  parked.visible.transcript.entries.push_back(tool_row(ToolStatus::Running, ""));
  panel.visible().transcript.entries.push_back(tool_row(ToolStatus::Running, ""));
  panel.visible().prompts.queue_paused = true;
  relaunch::Campaign armed;
  armed.id = "c-1";
  armed.restart_resume_pending = true;
  board.campaigns.push_back(armed);
  // Installed after both chats are seeded and before the quit, so each save it makes meets the
  // error.
  failing_writes("sessions: read-only file system");

  const RelaunchOutcome out = prepare_relaunch(panel.services, panel.open_sessions(), request("ses-1-1"));
  EXPECT_FALSE(out.saved);
  ASSERT_FALSE(out.failures.empty());
  EXPECT_EQ(out.failures[0].error, "sessions: read-only file system");

  const std::string told =
      "Vessarin did not restart: this chat could not be saved (sessions: read-only file system). Nothing was lost.";
  for (ChatChannel* chat : {&panel.visible(), &parked.visible}) {
    // Three entries are the user's line, the tool row and the failure message; a leftover restart
    // notice would make four.
    ASSERT_EQ(chat->transcript.entries.size(), 3u);
    // The row was closed for the save and has to be Running again, with its blank result, since
    // its run goes on.
    EXPECT_EQ(chat->transcript.entries[1].tool->status, ToolStatus::Running);
    EXPECT_EQ(chat->transcript.entries[1].tool->result, "");
    EXPECT_EQ(chat->transcript.entries[2].text, told);
    EXPECT_TRUE(chat->prompts.operator_queue.empty());
  }
  EXPECT_TRUE(panel.visible().prompts.queue_paused);
  EXPECT_FALSE(stdfs::exists(relaunch::restart_handoff_path(ws)));
  EXPECT_FALSE(stdfs::exists(relaunch::restart_handoff_path(other)));
  // Armed above; calling the restart off disarms it.
  EXPECT_FALSE(board.campaigns[0].restart_resume_pending);
  EXPECT_FALSE(panel.services.closing_for_restart);
}

}  // namespace
}  // namespace vessarin::agent_panel
