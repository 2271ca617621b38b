// The event drain and applier on a headless panel: coalescing, tool entries
// found from the end, progress lines, questions, notices and images, usage,
// unread counts of background and parked chats, the per-frame bound, the
// run end (footer, run record, telemetry line, archiving, sign-in class), the
// codec's cue marks and the job results.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent/roster/roster.hpp"
#include "agent_panel/runs/apply_events.hpp"
#include "agent_panel/runs/run_end.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "chat_text/notice_records.hpp"
#include "files/checkpoints.hpp"
#include "memory/store.hpp"
#include "sessions/run_telemetry.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {
namespace {

namespace ev = agent::ev;
using sessions::EntryRole;

// Drives the applier without a window, an engine or a real run: a test puts events into a chat's
// channel, calls apply() for one pass, and then records() or learned() for answers that arrive off
// the frame. The panel is created from ctx, so ctx has to be declared before it; settings and
// clock also come first, so they are destroyed after the panel whose services point to them.
struct DrainFixture {
  ui::Context ctx;
  settings::Settings settings;
  // Time stands still until a test advances it, so durations can be compared exactly: advancing
  // 2500 ms gives a footer that says 2.5s.
  ManualClock clock{1'700'000'000'000};
  AgentPanel panel = AgentPanel::create(ctx);
  testing::TempDir dir{"drain"};

  DrainFixture() {
    auto svc = std::make_shared<PanelRunServices>();
    // These are plain pointers into the fixture, so the services must not be used once it is gone.
    svc->settings = &settings;
    svc->clock = &clock;
    // With an hour to spend, a pass on a slow machine is ended by the count limit or an empty
    // channel and not by the time budget, so one apply() is enough for a handful of events.
    svc->intake_budget = std::chrono::hours(1);
    panel.services.run_services = svc;
    // The hand-off tests find the issuing chat by this key together with the project folder.
    panel.visible().session_key = "ses-1";
    // The project is the temporary folder, so telemetry, session logs, checkpoints and memories
    // that the tests read back all lie in it.
    panel.visible().project_folder = dir.path();
  }

  // A failed ASSERT returns from this helper only; the test that called it goes on with the
  // failure recorded.
  void send(ChatChannel& chat, agent::AgentEvent e) { ASSERT_TRUE(chat.events->send(std::move(e))); }
  void send(agent::AgentEvent e) { send(panel.visible(), std::move(e)); }
  // One pass of the applier alone. Answers to work done off the frame are not taken here, which
  // lets a test look at the state before records() or learned() collects them.
  void apply() { apply_events(panel.services, *panel.commands, panel.open_sessions(), ctx, dir.path(), true); }
  // Until the run end's file work (on the folder's brain lane) is done and
  // its answers are taken.
  void records() {
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      // The lane is asked before the drain, and that earlier answer is returned. Asked afterwards,
      // an answer posted between the drain and the question would be left behind; this way one
      // full drain always follows the moment the lane was seen idle.
      const bool idle = !panel.services.jobs.brain_lanes->busy(dir.path());
      (void)drain_run_end_records(panel.open_sessions(), panel.services);
      return idle;
    }));
  }
  // Until the memories a run left are read (on the brain lane) and taken.
  void learned() {
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      // The same order as in records(), idle first and drain second, but on the queue that carries
      // the progression card and its memories.
      const bool idle = !panel.services.jobs.brain_lanes->busy(dir.path());
      (void)drain_agent_runs_recorded(panel.open_sessions(), panel.services);
      return idle;
    }));
  }
  // The live vector of the visible chat. Take a reference to an entry only after the last pass
  // that may append, since growth moves the entries.
  std::vector<sessions::TranscriptEntry>& t() { return panel.visible().transcript.entries; }

  // A run in progress as run start leaves it.
  void start_run(bool with_agent = true) {
    // Fills in by hand the fields the run's end works from. It can be called again in the same
    // test for a second run of the chat.
    ChatChannel& c = panel.visible();
    c.run.running = true;
    // An empty value means that the run has produced no output yet; clearing it is what lets a
    // second run raise the first-output mark again.
    c.report.first_output_at.reset();
    // The report keeps the start in seconds while the clock counts milliseconds, hence the
    // division.
    c.report.run_started_at = static_cast<double>(clock.monotonic_ms()) / 1000.0;
    c.report.run_model_label = "Grok · grok-4";
    // The worktree folder is what makes this a run with an agent: without it the run's end still
    // writes its footer, but no run record and no telemetry line.
    if (with_agent) c.worktree_folder = dir.path();
    // The prompt takes the next place in the transcript, so in a fresh fixture the reply of the
    // run starts at index 1.
    c.transcript.entries.push_back(new_transcript_entry(EntryRole::User, "do it"));
  }
};

// Neighbouring chunks of one kind merge, while a chunk of another kind between them starts a new
// entry, so the order of thought and speech survives.
TEST(EventApplier, TextAndReasoningChunksCoalesce) {
  DrainFixture f;
  f.send(ev::Text{"a"});
  f.send(ev::Text{"b"});
  f.send(ev::Reasoning{"r"});
  f.send(ev::Text{"c"});
  // Takes the events by hand to see the counts: four arrive, "b" is merged into "a", and three are
  // kept.
  const EventIntake intake = take_events(*f.panel.visible().events, kMaxEventsPerFrame, std::chrono::hours(1));
  EXPECT_EQ(intake.received, 4u);
  EXPECT_EQ(intake.coalesced, 1u);
  // Taking the events removed them from the channel, so the merged ones are sent again for the
  // applier to find.
  for (auto& e : intake.kept) f.send(std::move(e));
  f.apply();
  // The entries are "ab", the reasoning "r" and "c"; "c" does not join "ab", because the reasoning
  // came between them.
  ASSERT_EQ(f.t().size(), 3u);
  EXPECT_EQ(f.t()[0].role, EntryRole::Assistant);
  EXPECT_EQ(f.t()[0].text, "ab");
  EXPECT_EQ(f.t()[1].role, EntryRole::Reasoning);
  EXPECT_EQ(f.t()[2].text, "c");
  // The index of the entry that received the latest text, here the third one.
  EXPECT_EQ(f.panel.visible().view.last_stream_entry, 2u);
  EXPECT_TRUE(f.panel.visible().record.save_requested);
  // The visible chat is being looked at, so its new entries do not count as unread.
  EXPECT_EQ(f.panel.visible().unread, 0u);
  EXPECT_TRUE(f.ctx.repaint_requested());
}

TEST(EventApplier, AReplyStartsStreamingIntoTheRunsEmptyEntry) {
  DrainFixture f;
  f.start_run();
  // The empty reply entry sits at index 1, after the prompt. The first chunk has to fill it; a new
  // entry would leave an empty one above the reply.
  f.t().push_back(new_transcript_entry(EntryRole::Assistant, {}));
  f.send(ev::Text{"Hel"});
  f.apply();
  EXPECT_EQ(f.panel.visible().view.last_stream_entry, 1u);
  // Once the mark is cleared, a further chunk still lands in the same entry, "Hel" and "lo" making
  // "Hello", but must not set the mark again.
  f.panel.visible().view.last_stream_entry.reset();  // the conversation host revealed it
  f.send(ev::Text{"lo"});
  f.apply();
  EXPECT_EQ(f.t()[1].text, "Hello");
  EXPECT_FALSE(f.panel.visible().view.last_stream_entry);
}

TEST(EventApplier, ToolEntriesAreFoundFromTheEnd) {
  DrainFixture f;
  // Two calls share the id "t1". The search from the end must settle the later one and leave the
  // first running with an empty result.
  f.send(ev::ToolStart{"t1", "Read", "a.txt"});
  f.send(ev::ToolStart{"t1", "Read", "b.txt"});
  // A result or a progress line for an id with no entry is dropped; the transcript stays at the
  // two started calls.
  f.send(ev::ToolDone{"unknown", true, "x"});
  f.send(ev::SubProgress{"unknown", "x"});
  f.apply();
  // The time between start and result becomes the elapsed time of the entry, 1500 ms.
  f.clock.advance_ms(1500);
  f.send(ev::ToolDone{"t1", false, "boom"});
  for (int i = 1; i <= 9; ++i) f.send(ev::SubProgress{"t1", "line " + std::to_string(i)});
  f.apply();
  ASSERT_EQ(f.t().size(), 2u);
  EXPECT_EQ(f.t()[0].tool->status, sessions::ToolStatus::Running);
  EXPECT_TRUE(f.t()[0].tool->result.empty());
  const sessions::TranscriptTool& later = *f.t()[1].tool;
  EXPECT_EQ(later.status, sessions::ToolStatus::Failed);
  EXPECT_EQ(later.result, "boom");
  EXPECT_EQ(later.elapsed_ms, 1500u);
  ASSERT_EQ(later.progress.size(), 8u);
  EXPECT_EQ(later.progress.front(), "line 2");
  EXPECT_EQ(later.progress.back(), "line 9");
}

TEST(EventApplier, QuestionsWaitUntilTheirOwnIdResolves) {
  DrainFixture f;
  // An answer left over from before must be gone when a new question arrives, or it would be taken
  // as the answer to a question the user has not seen.
  f.panel.visible().approval_slot->put("stale answer");
  f.send(ev::AskUser{"q1", "Which one?", {"A", "B"}, false, 1});
  // Resolves another question, which must leave "q1" waiting although both events are handled in
  // the same pass.
  f.send(ev::AskResolved{"q2"});
  f.apply();
  EXPECT_FALSE(f.panel.visible().approval_slot->has_value());
  ASSERT_TRUE(f.panel.visible().run.pending_question);
  EXPECT_EQ(f.panel.visible().run.pending_question->question, "Which one?");
  // One flag for each offered answer, so two options start as two unset flags.
  EXPECT_EQ(f.panel.visible().run.pending_question->selected, (std::vector<bool>{false, false}));
  EXPECT_EQ(f.panel.visible().run.pending_question->recommended, 1u);
  f.send(ev::AskResolved{"q1"});
  f.apply();
  EXPECT_FALSE(f.panel.visible().run.pending_question);
}

TEST(EventApplier, NotesOfNoticesImagesWorkspacesAndHooks) {
  DrainFixture f;
  // The notice is shortened for the chat: the bracketed status stays, the command follows a dollar
  // sign, and the hint about collecting the output is dropped.
  f.send(ev::Notice{"[background job 7 finished, exit 0, after 12s]: make \u2014 collect it with BashOutput"});
  // The payload is not valid base64 and the caption is blank, so what remains is a plain text
  // entry, "Screenshot (image)".
  f.send(ev::Image{"data:image/png;base64,!!!", "  "});
  // Has two effects: a note in the chat and a request stored on the channel, which the applier
  // itself does not carry out.
  f.send(ev::OpenWorkspace{"/tmp/other"});
  f.send(ev::Hook{"PreToolUse", "blocked", "hook said no"});
  const std::string png =
      "data:image/png;base64,"
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
  // The caption is trimmed before it becomes the text of the entry, and the image is kept as the
  // data URL it came in.
  f.send(ev::Image{png, " Build page "});
  f.apply();
  ASSERT_EQ(f.t().size(), 5u);
  EXPECT_EQ(f.t()[4].text, "Build page");
  ASSERT_EQ(f.t()[4].images.size(), 1u);
  EXPECT_EQ(f.t()[4].images[0].data_url, png);
  EXPECT_EQ(f.t()[0].text, "[background job 7 finished, exit 0, after 12s] $ make");
  EXPECT_EQ(f.t()[1].text, "Screenshot (image)");
  EXPECT_EQ(f.t()[2].text, "Opening /tmp/other in Vessarin.");
  EXPECT_EQ(f.panel.visible().open_workspace_request, "/tmp/other");
  EXPECT_EQ(f.t()[3].text, "hook said no");
  // The hook's note carries its record for the Timeline's hook row.
  ASSERT_TRUE(f.t()[3].notice && f.t()[3].notice->hook);
  EXPECT_EQ(f.t()[3].notice->hook->event, "PreToolUse");
  EXPECT_EQ(f.t()[3].notice->hook->outcome, ::vessarin::chat_text::HookOutcome::Blocked);
  // A job notice is text only; the structured record belongs to notes such as the hook's.
  EXPECT_FALSE(f.t()[0].notice);
}

// Tokens are counted in every case, but money only while the run has a price, so an unpriced model
// shows no invented cost.
TEST(EventApplier, UsageCountsAndCostsOnlyWithAPrice) {
  DrainFixture f;
  agent::TokenUsage u;
  // One million of each kind makes the cost equal to the price per million, which keeps the sum
  // below readable.
  u.prompt_tokens = 1'000'000;
  u.completion_tokens = 1'000'000;
  u.total_tokens = 2'000'000;
  u.cache_read_tokens = 1'000'000;
  f.send(ev::Usage{u});
  f.apply();
  EXPECT_EQ(f.panel.visible().usage.session_tokens, 2'000'000u);
  EXPECT_EQ(f.panel.visible().usage.session_cache_read, 1'000'000u);
  EXPECT_EQ(f.panel.visible().report.run_cost_usd, 0.0);
  // The pair holds the prices per million tokens, input first and output second.
  f.panel.visible().report.run_price = std::pair<double, double>{3.0, 15.0};
  f.send(ev::Usage{u});
  f.apply();
  // One million input tokens cost 3.0 and one million output tokens 15.0; the million read from
  // the cache adds 0.3, a tenth of the input price.
  EXPECT_DOUBLE_EQ(f.panel.visible().report.run_cost_usd, 3.0 + 15.0 + 0.3);
  // The session also stands at 18.3: the first usage, counted before there was a price, is not
  // charged afterwards.
  EXPECT_DOUBLE_EQ(f.panel.visible().usage.session_cost_usd, 18.3);
  EXPECT_EQ(f.panel.visible().report.last_usage->usage, u);
}

TEST(EventApplier, OpenProjectWithAPromptCarriesTheOrigin) {
  DrainFixture f;
  f.send(ev::AppControl{agent::app_action::OpenProject{"/work/other", "  fix it ", std::nullopt, true}});
  // A prompt of blanks counts as no prompt: the project is still opened, but nothing is handed
  // over, so the action has no origin.
  f.send(ev::AppControl{agent::app_action::OpenProject{"/work/other", "   ", std::nullopt, true}});
  f.send(ev::AppControl{agent::app_action::Quit{}});
  f.apply();
  const auto& actions = f.panel.visible().pending_app_actions;
  // The applier only stores the actions, in the order they came; even Quit waits here for whoever
  // carries them out.
  ASSERT_EQ(actions.size(), 3u);
  ASSERT_TRUE(actions[0].origin);
  // The origin names the folder and the chat the work came from, so that its outcome can find the
  // way back.
  EXPECT_EQ(actions[0].origin->origin_folder, f.dir.path());
  EXPECT_EQ(actions[0].origin->origin_session_key, "ses-1");
  EXPECT_EQ(actions[0].origin->target_project, "/work/other");
  EXPECT_FALSE(actions[1].origin);
  // Having handed work to another project, the chat holds its own prompts.
  EXPECT_TRUE(f.panel.visible().prompts.holding);
}

TEST(EventApplier, HandOffAssignsTheAgentAndQueuesItsKickoff) {
  DrainFixture f;
  agent::roster::Agent scout;
  scout.id = "scout";
  scout.display_name = "Scout";
  // The event carries just an id and a name; the full agent is looked up by id in this roster.
  f.panel.services.roster = {scout};
  f.send(ev::Handoff{"scout", "Scout"});
  f.apply();
  EXPECT_EQ(f.panel.visible().record.assigned_agent, scout);
  EXPECT_EQ(f.t().back().text, "\u2192 Handed off to Scout \u2014 you're now working with them.");
  // The new agent does not start inside the applier. A kickoff is left on the chat for a later
  // step to run.
  ASSERT_TRUE(f.panel.visible().prompts.pending_kickoff);
  EXPECT_EQ(f.panel.visible().prompts.pending_kickoff->display, "Scout taking over");
}

TEST(EventApplier, AParkedChatsHandOffTakesTheAgentOfItsOwnProject) {
  // The cached roster belongs to the shown project; the chat's own project
  // holds an agent with the same id.
  DrainFixture f;
  testing::TempDir shown("shown-project");
  agent::roster::Agent theirs;
  theirs.id = "scout";
  theirs.display_name = "Shown Scout";
  f.panel.services.roster = {theirs};
  // Marks the cached roster as belonging to a folder other than the chat's own, so a lookup by id
  // alone would return the wrong agent.
  f.panel.services.roster_workspace = shown.path();
  // The copy keeps the id and changes only the name, which makes the name the proof of where the
  // agent was read.
  agent::roster::Agent ours = theirs;
  ours.display_name = "Scout";
  // Written to the chat's own project folder, from which the applier has to load it.
  ASSERT_TRUE(agent::roster::save_agents(f.dir.path(), {ours}, agent::roster::RosterServices{}).ok());
  f.send(ev::Handoff{"scout", "Scout"});
  f.apply();
  ASSERT_TRUE(f.panel.visible().record.assigned_agent);
  EXPECT_EQ(f.panel.visible().record.assigned_agent->display_name, "Scout");
}

TEST(EventApplier, AFrameTakesAtMost128EventsInOrder) {
  DrainFixture f;
  // All events are queued before the first pass, so the limit per frame is what decides how many
  // passes are needed.
  for (int i = 0; i < 10'000; ++i) f.send(ev::Notice{"n" + std::to_string(i)});
  f.apply();
  const std::size_t first = f.t().size();
  EXPECT_GT(first, 0u);
  // An upper limit and not an exact count, since a pass may also end earlier on its time budget.
  EXPECT_LE(first, kMaxEventsPerFrame);
  int frames = 1;
  // The count of frames ends the loop should a pass ever take nothing, so the test fails instead
  // of hanging.
  while (f.panel.visible().events->size() > 0 && frames < 10'000) {
    f.apply();
    ++frames;
  }
  ASSERT_EQ(f.t().size(), 10'000u);
  // ASSERT stops at the first entry out of place, where EXPECT could report thousands.
  for (int i = 0; i < 10'000; ++i) ASSERT_EQ(f.t()[i].text, "n" + std::to_string(i));
  // 10,000 events at 128 a pass fill 78 passes with 16 events left over, so at least 79 are
  // needed.
  EXPECT_GE(frames, 79);
}

TEST(EventApplier, AClosedChannelEndsTheIntake) {
  DrainFixture f;
  f.send(ev::Notice{"last"});
  // Closing comes after the send: the event already in the channel is still delivered, and the
  // second pass on the closed, empty channel adds nothing.
  f.panel.visible().events->mark_closed();
  f.apply();
  f.apply();
  ASSERT_EQ(f.t().size(), 1u);
}

// Follows one complete run, from its tool call, reply and usage through to the footer, the run
// record and the line in the telemetry file.
TEST(RunEnd, EndAppendsTheFooterRecordAndOneTelemetryLine) {
  DrainFixture f;
  f.start_run();
  f.send(ev::ToolStart{"t1", "Bash", "ls"});
  // The result is ten characters long, which the telemetry line below counts as 2 tokens for Bash.
  f.send(ev::ToolDone{"t1", true, "0123456789"});
  f.send(ev::Text{"Done.\n```review-findings\n[{\"file\":\"a\",\"severity\":\"low\",\"title\":\"t\",\"detail\":\"d\"},"
                  "{\"file\":\"b\",\"severity\":\"critical\",\"title\":\"t\",\"detail\":\"d\"}]\n```"});
  agent::TokenUsage u;
  u.prompt_tokens = 1000;
  u.completion_tokens = 500;
  u.total_tokens = 1500;
  f.send(ev::Usage{u});
  f.apply();
  // The clock moves only between output and end, so the run lasts exactly 2500 ms.
  f.clock.advance_ms(2500);
  f.send(ev::End{"EndTurn"});
  f.apply();
  const sessions::TranscriptEntry& summary = f.t().back();
  ASSERT_EQ(summary.role, EntryRole::Summary);
  EXPECT_TRUE(summary.text.starts_with("completed · 2.5s · ")) << summary.text;
  // The usage in short form: 1500 tokens become 1.5k, 1000 in become 1k, and 500 out stay as they
  // are. The start and the end of the footer are checked apart, leaving its middle open.
  EXPECT_TRUE(summary.text.ends_with(" · Grok · grok-4 · 1.5k tok · in 1k / out 500 · 1 tools")) << summary.text;
  ASSERT_TRUE(summary.run_record);
  EXPECT_EQ(summary.run_record->tool_calls, 1u);
  // No question was asked in this run, yet its one successful tool call counts as approved.
  EXPECT_EQ(summary.run_record->approvals.approved, 1u);
  EXPECT_EQ(summary.run_record->duration_ms, 2500u);
  ASSERT_TRUE(f.panel.visible().report.review_findings);
  // The block in the reply lists two findings, of which one is kept.
  EXPECT_EQ(f.panel.visible().report.review_findings->size(), 1u);
  EXPECT_FALSE(f.panel.visible().run.running);
  EXPECT_TRUE(f.panel.visible().record.save_requested);
  // A second End adds no second summary and no second line.
  f.send(ev::End{"EndTurn"});
  f.apply();
  // The prompt, the tool call, the reply and one summary.
  EXPECT_EQ(f.t().size(), 4u);
  // The telemetry line is written off the frame, so reading the file before this wait could find
  // nothing.
  f.records();
  const auto lines = sessions::load_run_telemetry(f.dir.path());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].tokens_total, 1500u);
  EXPECT_EQ(lines[0].tool_calls, 1u);
  EXPECT_EQ(lines[0].extra.dump(), R"({"tool_result_producers":[{"tool":"Bash","calls":1,"tokens":2}]})");
}

TEST(RunEnd, TheProgressionRecordTakesTheToolkitTimeItsRowAnimatesFrom) {
  DrainFixture f;
  // Sets the toolkit's own time. The card must carry this value and not the fixture's clock,
  // because the row's animation is measured against the toolkit.
  f.ctx.begin_frame(12.5, std::nullopt);
  f.start_run();
  ev::Progression prog;
  prog.agent = "Scout";
  prog.level = 3;
  prog.bar_before = 0.2f;
  prog.bar = 0.6f;
  f.panel.visible().report.pending_progression = prog;
  f.send(ev::End{"EndTurn"});
  f.apply();
  // The end alone does not complete the card; it is attached once the memories of the run have
  // been read.
  f.learned();
  const sessions::TranscriptEntry& summary = f.t().back();
  ASSERT_EQ(summary.role, EntryRole::Summary);
  ASSERT_TRUE(summary.notice);
  ASSERT_TRUE(summary.notice->progression);
  EXPECT_EQ(summary.notice->progression_time, 12.5);
}

// The roster's count of a run is recorded off the frame: an answer while
// the run goes on fills the pending card's level and bar; a run that ended
// first leaves its summary without the card, which the answer then puts on
// it; an answer of an earlier run of the chat is dropped.
TEST(RunEnd, AProgressionCardTakesTheRostersCountWhenItAnswers) {
  // Posts an answer for the visible chat under a given ask number and drains at once, as if the
  // roster had just replied.
  const auto answer = [](DrainFixture& f, std::uint64_t ask, agent::roster::AgentRunProgress progress) {
    ASSERT_TRUE(f.panel.services.jobs.agent_run_recorded->send(AgentRunRecorded{f.panel.visible().channel_id, ask, progress}));
    (void)drain_agent_runs_recorded(f.panel.open_sessions(), f.panel.services);
  };
  // Both orders must lead to the same card, so the checks after the branch are shared.
  for (const bool ended_first : {false, true}) {
    SCOPED_TRACE(ended_first ? "ended first" : "answered first");
    DrainFixture f;
    f.start_run();
    ChatChannel& chat = f.panel.visible();
    ev::Progression prog;
    prog.agent = "Scout";
    chat.report.pending_progression = prog;
    // The number of the answer the chat is waiting for. Taking that answer sets it back to 0.
    chat.report.progression_ask = 7;
    if (ended_first) {
      f.send(ev::End{"EndTurn"});
      f.apply();
      f.learned();
      // The run is over and the memories are read, but the roster's count is still open, so the
      // summary stands without its card.
      ASSERT_EQ(f.t().back().role, EntryRole::Summary);
      EXPECT_FALSE(f.t().back().notice);
    }
    // Number 6 belongs to an earlier run: its level 9 must not appear, and the chat goes on
    // waiting for 7.
    answer(f, 6, {9, 0.9f, 0.1f, 40, true});
    EXPECT_EQ(chat.report.progression_ask, 7u);
    // Level 3, the bar moving from 0.2 to 0.6, and 12 runs; these values return on the card below.
    answer(f, 7, {3, 0.6f, 0.2f, 12, false});
    EXPECT_EQ(chat.report.progression_ask, 0u);
    if (!ended_first) {
      ASSERT_TRUE(chat.report.pending_progression);
      EXPECT_EQ(chat.report.pending_progression->level, 3u);
      f.send(ev::End{"EndTurn"});
      f.apply();
      f.learned();
    }
    const sessions::TranscriptEntry& summary = f.t().back();
    ASSERT_EQ(summary.role, EntryRole::Summary);
    ASSERT_TRUE(summary.notice);
    ASSERT_TRUE(summary.notice->progression);
    const auto& card = *summary.notice->progression;
    EXPECT_EQ(card.name, "Scout");
    EXPECT_EQ(card.level, 3u);
    EXPECT_FLOAT_EQ(card.xp_after, 0.6f);
    EXPECT_FLOAT_EQ(card.xp_before, 0.2f);
    EXPECT_EQ(card.runs, 12u);
    // The pending card has moved to the summary; left here, it could be attached to the next run
    // as well.
    EXPECT_FALSE(chat.report.pending_progression);
    // Taken once: a repeated answer changes nothing.
    answer(f, 7, {5, 0.1f, 0.0f, 1, true});
    EXPECT_EQ(f.t().back().notice->progression->level, 3u);
  }
}

// The card lists the memories the run left, read on the brain lane after its
// end: active ones not known at its start, never events or archived ones.
TEST(RunEnd, TheProgressionCardListsTheMemoriesTheRunLeft) {
  DrainFixture f;
  // Builds a record whose text equals its summary, so the card shows the same words whichever of
  // the two it uses.
  const auto record = [](std::string id, memory::MemoryKind kind, memory::MemoryStatus status, std::string summary) {
    memory::MemoryRecord r;
    r.id = std::move(id);
    r.kind = kind;
    r.status = status;
    r.summary = std::move(summary);
    r.text = r.summary;
    return r;
  };
  // Each unwanted record fails for one reason only: m_old was known at the start, m_evt is an
  // event and m_gone is archived. That leaves m_new.
  ASSERT_TRUE(memory::save_memory_store(
                  f.dir.path(), {record("m_old", memory::MemoryKind::Lesson, memory::MemoryStatus::Active, "known before"),
                                 record("m_new", memory::MemoryKind::Lesson, memory::MemoryStatus::Active, "found now"),
                                 record("m_evt", memory::MemoryKind::Event, memory::MemoryStatus::Active, "an event"),
                                 record("m_gone", memory::MemoryKind::Lesson, memory::MemoryStatus::Archived, "archived")})
                  .ok());
  f.start_run();
  ChatChannel& chat = f.panel.visible();
  // The ids known when the run began. Without them "known before" would be listed as something
  // this run learned.
  chat.report.run_start_memory_ids = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"m_old"});
  ev::Progression prog;
  prog.agent = "Scout";
  chat.report.pending_progression = prog;
  f.send(ev::End{"EndTurn"});
  f.apply();
  EXPECT_FALSE(f.t().back().notice) << "the card waits for the memories' read";
  f.learned();
  const sessions::TranscriptEntry& summary = f.t().back();
  ASSERT_TRUE(summary.notice);
  ASSERT_TRUE(summary.notice->progression);
  ASSERT_EQ(summary.notice->progression->learned.size(), 1u);
  EXPECT_EQ(summary.notice->progression->learned[0].text, "found now");
}

// What a paired phone gets of a run's end: the progression card, once, while
// the companion is on; nothing without a link or with the companion off.
class RecordingPhoneLink final : public agent::run_start::PhoneLink {
 public:
  // Keeps each published event in order, so a test can count them and look inside.
  void publish(const agent::AgentEvent& event) override { events.push_back(event); }
  bool ask(const std::string&, const std::string&, const std::string&, const std::vector<std::string>&) override {
    return false;
  }
  void withdraw(const std::string&) override {}
  std::vector<agent::AgentEvent> events;
};

TEST(RunEnd, TheProgressionCardGoesToPairedPhonesWhileTheCompanionIsOn) {
  struct Case {
    const char* name;
    bool link;
    bool active;
    std::size_t sent;
  };
  // A card is sent only when there is both a link and an active companion; each of the other two
  // cases lacks one of them.
  for (const Case c : {Case{"on", true, true, 1}, Case{"off", true, false, 0}, Case{"no companion", false, true, 0}}) {
    SCOPED_TRACE(c.name);
    DrainFixture f;
    auto link = std::make_shared<RecordingPhoneLink>();
    // The recorder exists in every case but is handed over only here, so its list can also be
    // checked, and found empty, where the panel has no link.
    if (c.link) f.panel.services.run_services->phone.link = link;
    f.panel.services.run_services->phone_active = std::make_shared<std::atomic<bool>>(c.active);
    f.start_run();
    ev::Progression prog;
    prog.agent = "Scout";
    prog.level = 4;
    prog.leveled_up = true;
    prog.bar_before = 0.9f;
    // JSON has no form for a value that is not a number, so this bar shows what the phone's format
    // does with one.
    prog.bar = std::numeric_limits<float>::quiet_NaN();
    prog.mission = "Parser";
    f.panel.visible().report.pending_progression = prog;
    f.send(ev::End{"EndTurn"});
    f.apply();
    f.learned();
    // ASSERT and not EXPECT, because the first event is read right after it.
    ASSERT_EQ(link->events.size(), c.sent);
    if (c.sent == 0) continue;
    const auto* sent = std::get_if<ev::Progression>(&link->events[0]);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->agent, "Scout");
    EXPECT_EQ(sent->level, 4u);
    EXPECT_TRUE(sent->leveled_up);
    EXPECT_EQ(sent->mission, std::optional<std::string>("Parser"));
    // A bar that is not a number goes out as null, never as a made-up value.
    const Json wire = agent::event_to_json(link->events[0], agent::EventForm::Phone);
    EXPECT_TRUE(wire["data"]["bar"].is_null()) << wire.dump();
  }
}

TEST(RunEnd, StopReasonsAndWhatTheyLeave) {
  // The expected effects of one stop reason: whether a summary is added, how many telemetry lines
  // are written, and how the footer begins.
  struct Case {
    std::string reason;
    bool agent;
    bool summary;
    std::size_t lines;
    std::string word;
  };
  // A parked run is not over and leaves neither summary nor line. The cancelled case runs without
  // an agent, which is why its footer comes with no line.
  const std::vector<Case> cases = {
      {"parked-on-bg", true, false, 0, ""},
      {"max-turns-reached", true, true, 1, "stopped (max-turns-reached) · "},
      {"cancelled", false, true, 0, "cancelled · "},
      {"not-signed-in", true, true, 1, "sign-in needed · "},
  };
  for (const Case& c : cases) {
    DrainFixture f;
    f.start_run(c.agent);
    agent::roster::Agent a;
    a.id = "a";
    // Assigned in every case, so the last check can tell whether the run's end cleared the agent
    // or kept it.
    f.panel.visible().record.assigned_agent = a;
    f.send(ev::End{c.reason});
    f.apply();
    f.records();
    EXPECT_EQ(f.t().back().role == EntryRole::Summary, c.summary) << c.reason;
    if (c.summary) {
      EXPECT_TRUE(f.t().back().text.starts_with(c.word)) << f.t().back().text;
      // The record depends on whether the run had an agent, not on the reason it stopped.
      EXPECT_EQ(f.t().back().run_record.has_value(), c.agent) << c.reason;
    }
    EXPECT_EQ(sessions::load_run_telemetry(f.dir.path()).size(), c.lines) << c.reason;
    EXPECT_EQ(f.panel.visible().prompts.parked_on_background, c.reason == "parked-on-bg");
    // A parked run will go on with the same agent and must keep it; the other endings release it.
    EXPECT_EQ(f.panel.visible().record.assigned_agent.has_value(), c.reason == "parked-on-bg") << c.reason;
  }
}

TEST(RunEnd, OldProviderMessagesAreArchived) {
  // One count that triggers archiving and one that does not: of 130 messages the last 60 stay and
  // 70 move to the log, while 120 are left untouched.
  for (const std::size_t count : {std::size_t{130}, std::size_t{120}}) {
    DrainFixture f;
    f.start_run();
    // The log of evicted messages is named after the session id, so the chat needs one.
    f.panel.visible().record.session_id = "0f0e0d0c-0000-4000-8000-000000000001";
    for (std::size_t i = 0; i < count; ++i) f.panel.visible().transcript.api_messages.push_back(agent::ChatMessage::user(std::to_string(i)));
    f.send(ev::End{"EndTurn"});
    f.apply();
    // The messages stay until the evicted log is written.
    if (count == 130) {
      EXPECT_TRUE(f.panel.visible().transcript.archive_in_flight);
    }
    f.records();
    EXPECT_FALSE(f.panel.visible().transcript.archive_in_flight);
    const auto log = fs::read_file(f.dir.path() / ".vessarin" / "sessions" /
                                   (*f.panel.visible().record.session_id + ".evicted.jsonl"));
    if (count == 130) {
      EXPECT_EQ(f.panel.visible().transcript.api_messages.size(), 60u);
      ASSERT_TRUE(log);
      // One line for each archived message: 130 less the 60 that stay.
      EXPECT_EQ(std::count(log->begin(), log->end(), '\n'), 70);
      // The note is the last entry, so it stands after the run's summary.
      EXPECT_EQ(f.t().back().text,
                "Consolidated 70 older turns - durable knowledge is in memory + the mission; the raw words are "
                "archived and recoverable.");
    } else {
      EXPECT_EQ(f.panel.visible().transcript.api_messages.size(), 120u);
      EXPECT_FALSE(log);
    }
  }
}

// The checkpoint a run's summary offers to restore is read from the index
// off the frame: the summary has none until the answer is taken, then the
// newest checkpoint of the chat's session; a chat closed meanwhile drops
// the answer.
TEST(RunEnd, TheSummarysCheckpointFollowsTheIndexsAnswer) {
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    DrainFixture f;
    f.start_run();
    ChatChannel& chat = f.panel.visible();
    chat.record.session_id = "0f0e0d0c-0000-4000-8000-000000000002";
    // Three checkpoints of one file under the chat's scope get the numbers 1 to 3, so the newest
    // is recognised by its number.
    for (const char* text : {"one\n", "two\n", "three\n"}) {
      ASSERT_TRUE(files::record_checkpoint(f.dir.path(), files::checkpoint_scope(chat.session_key), "a.txt", text));
    }
    f.send(ev::End{"EndTurn"});
    f.apply();
    ASSERT_TRUE(f.t().back().run_record);
    // The summary is already shown, but the index has not been read yet, so there is nothing to
    // offer for restoring.
    EXPECT_FALSE(f.t().back().run_record->restore_seq);
    // The answer is addressed to a channel id. With another id on the chat it finds no receiver,
    // just as after closing, and the summary can still be inspected.
    if (closed) chat.channel_id += 1000;
    f.records();
    if (closed) {
      EXPECT_FALSE(f.t().back().run_record->restore_seq);
      continue;
    }
    EXPECT_EQ(f.t().back().run_record->restore_seq, std::optional<std::uint64_t>(3));
    EXPECT_EQ(f.t().back().run_record->restore_label, "checkpoint #3");
  }
}

TEST(RunEnd, ErrorsKeepTheMessageAndTheSignInClass) {
  DrainFixture f;
  // The sign-in class depends on the provider in use as well as on the wording of the error.
  f.panel.services.provider_family = settings::ActiveProvider::Copilot;
  f.start_run();
  // A bare 401 does not say whose sign-in failed, so the message is shown without an offer to sign
  // in again.
  f.send(ev::Error{"HTTP 401 Unauthorized"});
  f.apply();
  EXPECT_EQ(f.t().back().role, EntryRole::Error);
  EXPECT_FALSE(f.t().back().auth_recovery);
  EXPECT_FALSE(f.panel.visible().run.running);
  EXPECT_EQ(f.panel.visible().report.last_error, "HTTP 401 Unauthorized");
  // The run has already ended, but the error still gets its own entry; naming the GitHub token is
  // what makes it a Copilot sign-in matter.
  f.send(ev::Error{"HTTP 401 Unauthorized (GitHub token)"});
  f.apply();
  EXPECT_EQ(f.t().back().auth_recovery, sessions::ProviderKind::Copilot);
  f.records();
  // A run that ends with an error writes no telemetry line, even though it had an agent.
  EXPECT_TRUE(sessions::load_run_telemetry(f.dir.path()).empty());
}

// The codec's marks: the first output of a run, whatever kind it is, raises
// the first-output mark once; a run's end raises the end mark once, unless
// the run goes on elsewhere (handed off, parked on a background job).
TEST(RunCueMarks, TheFirstOutputOfARunRaisesItsMarkOnce) {
  // Each kind of output takes a turn as the first one, since a run may begin with a tool call or a
  // thought as well as with text.
  const std::vector<agent::AgentEvent> firsts = {ev::ToolStart{"call_1", "Read", "notes.txt"}, ev::Text{"Hi"},
                                                 ev::Reasoning{"thinking"}};
  for (const agent::AgentEvent& first : firsts) {
    DrainFixture f;
    f.start_run();
    f.send(ev::RunStart{});
    // The start of a run and its usage are not output, so neither may raise the mark.
    f.send(ev::Usage{});
    f.apply();
    EXPECT_FALSE(f.panel.services.reply_chime_pending);
    f.send(first);
    f.apply();
    // The index in the message tells which kind of event failed.
    EXPECT_TRUE(f.panel.services.reply_chime_pending) << first.index();
    f.panel.services.reply_chime_pending = false;  // the window played it
    // All three kinds follow, none of which may raise the mark a second time within the run.
    f.send(ev::Text{"later"});
    f.send(ev::ToolStart{"call_2", "Grep", "x"});
    f.send(ev::Reasoning{"more"});
    f.apply();
    EXPECT_FALSE(f.panel.services.reply_chime_pending) << first.index();
    // The next run has its own first output.
    f.send(ev::End{"EndTurn"});
    f.apply();
    // Clears the time of the first output, which makes the next text a first output once more.
    f.start_run();
    f.send(ev::Text{"again"});
    f.apply();
    EXPECT_TRUE(f.panel.services.reply_chime_pending) << first.index();
  }
}

TEST(RunCueMarks, ARunsEndRaisesItsMarkUnlessTheRunGoesOnElsewhere) {
  struct Case {
    std::vector<agent::AgentEvent> events;
    bool mark;
  };
  // An error ends a run just as an End does, and being cancelled or stopped at the turn limit
  // counts too; only the two reasons that carry the run on elsewhere stay silent.
  const std::vector<Case> cases = {
      {{ev::End{"EndTurn"}}, true},
      {{ev::End{"cancelled"}}, true},
      {{ev::End{"max-turns-reached"}}, true},
      {{ev::Error{"HTTP 500"}}, true},
      {{ev::End{"parked-on-bg"}}, false},
      {{ev::End{"handed-off"}}, false},
  };
  for (const Case& c : cases) {
    DrainFixture f;
    f.start_run();
    for (const agent::AgentEvent& e : c.events) f.send(e);
    f.apply();
    EXPECT_EQ(f.panel.services.run_end_chime_pending, c.mark) << c.events[0].index();
  }
}

TEST(RunCueMarks, AnErrorAndTheEndAfterItAreOneRunEnd) {
  DrainFixture f;
  f.start_run();
  // The error already ends the run, so the End behind it finds no run in progress and must not
  // sound a second time.
  f.send(ev::Error{"HTTP 500"});
  f.apply();
  EXPECT_TRUE(f.panel.services.run_end_chime_pending);
  f.panel.services.run_end_chime_pending = false;  // the window played it
  f.send(ev::End{"error"});
  f.apply();
  EXPECT_FALSE(f.panel.services.run_end_chime_pending);
  // A second End of a finished run is no run end either.
  f.send(ev::End{"EndTurn"});
  f.apply();
  EXPECT_FALSE(f.panel.services.run_end_chime_pending);
}

TEST(RunCueMarks, ABackgroundChatsRunRaisesTheMarksToo) {
  DrainFixture f;
  f.panel.shown().channels.push_back(f.panel.new_chat());
  // Taken after the push, because adding another channel could move this one and leave the
  // reference dangling.
  ChatChannel& other = f.panel.shown().channels[0];
  // Set by hand, since start_run() works on the visible chat.
  other.run.running = true;
  f.send(other, ev::Text{"from the background"});
  f.send(other, ev::End{"EndTurn"});
  f.panel.drain_events(f.ctx, f.dir.path());
  // The marks are kept on the services shared by the chats and not on the channel, so a chat in
  // the background can raise them.
  EXPECT_TRUE(f.panel.services.reply_chime_pending);
  EXPECT_TRUE(f.panel.services.run_end_chime_pending);
}

TEST(RunEnd, TheChatThatHandedTheWorkOverHoldsWhileItRunsAndStopsWhenItEndsOrFails) {
  // The issuer is a chat of a project in the background; the work runs in
  // the shown chat, carrying the issuer's origin. A second issuer's work
  // still waits in a queue.
  const std::string issuer_key = "ses-1-issuer";
  const std::string waiting_key = "ses-1-waiting";
  enum class Outcome { Started, Ended, Failed };
  for (const Outcome outcome : {Outcome::Started, Outcome::Ended, Outcome::Failed}) {
    // A fresh panel for each outcome, so that a hold released in one round cannot affect the next.
    DrainFixture f;
    ProjectSession parked;
    parked.folder = f.dir.path() / "issuer";
    parked.visible = f.panel.new_chat();
    parked.visible.session_key = issuer_key;
    parked.visible.project_folder = parked.folder;
    parked.visible.prompts.holding = true;
    parked.channels.push_back(f.panel.new_chat());
    parked.channels[0].session_key = waiting_key;
    parked.channels[0].prompts.holding = true;
    // The session is moved into the panel; from here on it has to be reached through
    // parked_sessions().
    f.panel.sessions.push_back(std::move(parked));
    f.panel.shown().channels.push_back(f.panel.new_chat());
    OperatorQueueEntry queued;
    queued.prompt = "not started yet";
    // The second issuer's work is only queued, in a background chat of the shown project. That
    // alone must keep its hold.
    queued.cross_project_origin = CrossProjectOrigin{f.dir.path() / "issuer", waiting_key, f.dir.path()};
    f.panel.shown().channels[0].prompts.operator_queue.push_back(queued);
    f.start_run();
    // Ties the run in the shown chat to the first issuer by folder and session key.
    f.panel.visible().run.cross_project_origin = CrossProjectOrigin{f.dir.path() / "issuer", issuer_key, f.dir.path()};
    switch (outcome) {
      case Outcome::Started:
        // The release looks for work still open under each origin. Here the run is in progress, so
        // the issuer stays on hold.
        release_hand_off_holds(f.panel.open_sessions());
        EXPECT_TRUE(f.panel.visible().run.cross_project_origin);  // its end still reports back
        break;
      case Outcome::Ended:
        f.send(ev::End{"EndTurn"});
        f.apply();
        break;
      case Outcome::Failed:
        f.send(ev::Error{"boom"});
        f.apply();
        break;
    }
    // Its hold lasts while the run goes on; the run's end delivers the outcome.
    EXPECT_EQ(parked_sessions(f.panel.open_sessions())[0]->visible.prompts.holding, outcome == Outcome::Started) << static_cast<int>(outcome);
    // The outcome reaches the issuer as a kickoff, for a failure as much as for a normal end, and
    // not while the work is still running.
    EXPECT_EQ(parked_sessions(f.panel.open_sessions())[0]->visible.prompts.pending_kickoff.has_value(), outcome != Outcome::Started)
        << static_cast<int>(outcome);
    // One issuer's result must not free another: the prompt of the second is still waiting in
    // every outcome.
    EXPECT_TRUE(parked_sessions(f.panel.open_sessions())[0]->channels[0].prompts.holding) << static_cast<int>(outcome);
  }
}

TEST(RunEnd, AHoldLastsWhileTheHandedOverWorkWaitsAndEndsWhenItIsGone) {
  DrainFixture f;
  const std::string key = f.panel.visible().session_key;
  // Points back to the visible chat itself, which is therefore the issuer in this test.
  const CrossProjectOrigin origin{f.dir.path(), key, f.dir.path() / "target"};
  f.panel.visible().prompts.holding = true;
  f.panel.shown().channels.push_back(f.panel.new_chat());
  ChatChannel& target = f.panel.shown().channels[0];
  // An action not carried out yet, then a queued prompt, then a chat that
  // took it and waits for a dispatch confirmation: each keeps the hold.
  f.panel.visible().pending_app_actions.push_back(
      PendingAppAction{agent::app_action::OpenProject{"target", std::string("go"), std::nullopt, false}, origin});
  release_hand_off_holds(f.panel.open_sessions());
  EXPECT_TRUE(f.panel.visible().prompts.holding);
  // The work moves on to its next stage with no release in between; a release at this point would
  // find nothing open and end the hold too early.
  f.panel.visible().pending_app_actions.clear();
  OperatorQueueEntry queued;
  queued.prompt = "go";
  queued.cross_project_origin = origin;
  target.prompts.operator_queue.push_back(queued);
  release_hand_off_holds(f.panel.open_sessions());
  EXPECT_TRUE(f.panel.visible().prompts.holding);
  target.prompts.operator_queue.clear();
  target.run.cross_project_origin = origin;
  // The run has not started, but with the confirmation pending the work can still begin, so the
  // origin on the chat keeps the hold.
  target.pending_dispatch_confirmation = PendingDispatchConfirmation{};
  release_hand_off_holds(f.panel.open_sessions());
  EXPECT_TRUE(f.panel.visible().prompts.holding);
  // Dropped before it started (the chat that took it was reset or closed).
  target.run.cross_project_origin.reset();
  release_hand_off_holds(f.panel.open_sessions());
  // No action, queued prompt or chat refers to the issuer any more. Without this release it would
  // wait for an outcome that can no longer come.
  EXPECT_FALSE(f.panel.visible().prompts.holding);
}

TEST(EventDrain, BackgroundAndParkedChatsCountUnreadAndKeepTheirPlaces) {
  DrainFixture f;
  // A known id on the visible chat, so the check after the drain can show that it is still the
  // same chat in the same place.
  f.panel.visible().channel_id = 1;
  f.panel.shown().channels.push_back(f.panel.new_chat());
  ChatChannel& background = f.panel.shown().channels.back();
  ProjectSession parked;
  parked.folder = f.dir.path() / "parked";
  parked.visible = f.panel.new_chat();
  parked.channels.push_back(f.panel.new_chat());
  f.panel.sessions.push_back(std::move(parked));
  for (int i = 0; i < 5; ++i) f.send(background, ev::Notice{"bg " + std::to_string(i)});
  // Covers both places in a parked project, its visible chat here and a background channel in the
  // next line.
  f.send(parked_sessions(f.panel.open_sessions())[0]->visible, ev::Notice{"parked"});
  f.send(parked_sessions(f.panel.open_sessions())[0]->channels[0], ev::Text{"parked bg"});
  f.panel.drain_events(f.ctx, f.dir.path());
  EXPECT_EQ(f.panel.visible().channel_id, 1u);
  EXPECT_EQ(f.panel.visible().unread, 0u);
  EXPECT_TRUE(f.panel.visible().transcript.entries.empty());
  // Five notices make five entries and five unread; the shown chat above stays at none.
  EXPECT_EQ(f.panel.shown().channels[0].unread, 5u);
  EXPECT_EQ(f.panel.shown().channels[0].transcript.entries.size(), 5u);
  EXPECT_EQ(parked_sessions(f.panel.open_sessions())[0]->visible.unread, 1u);
  EXPECT_EQ(parked_sessions(f.panel.open_sessions())[0]->visible.transcript.entries.back().text, "parked");
  EXPECT_EQ(parked_sessions(f.panel.open_sessions())[0]->channels[0].transcript.entries.back().text, "parked bg");
}

TEST(EventDrain, ABackgroundRunEndsInItsOwnChatWhileTheShownOneRuns) {
  DrainFixture f;
  f.start_run();
  f.panel.visible().channel_id = 1;
  ChatChannel bg = f.panel.new_chat();
  bg.run.running = true;
  bg.project_folder = f.dir.path();
  bg.report.run_model_label = "Grok · grok-4";
  f.panel.shown().channels.push_back(std::move(bg));
  f.send(f.panel.shown().channels[0], ev::Text{"background reply"});
  // The stop reason is 10 KiB long. The footer must clip it, here to fewer than 400 bytes in all,
  // and not repeat it whole.
  f.send(f.panel.shown().channels[0], ev::End{std::string(10 * 1024, 'r')});
  // Sent while the other run ends in the same drain, to show that neither the text nor the end
  // lands in the wrong chat.
  f.send(ev::Text{"shown reply"});
  f.panel.drain_events(f.ctx, f.dir.path());
  EXPECT_EQ(f.panel.visible().channel_id, 1u);
  EXPECT_TRUE(f.panel.visible().run.running);
  EXPECT_EQ(f.panel.visible().transcript.entries.back().text, "shown reply");
  const ChatChannel& done = f.panel.shown().channels[0];
  EXPECT_FALSE(done.run.running);
  ASSERT_EQ(done.transcript.entries.back().role, EntryRole::Summary);
  EXPECT_TRUE(done.transcript.entries.back().text.starts_with("stopped (r")) << done.transcript.entries.back().text.substr(0, 40);
  EXPECT_LT(done.transcript.entries.back().text.size(), 400u);
  // The reply and the summary each count once.
  EXPECT_EQ(done.unread, 2u);
}

TEST(EventDrain, AnIdleFrameChangesNothing) {
  DrainFixture f;
  f.panel.shown().channels.push_back(f.panel.new_chat());
  // The first drain asks for the project's drafts, whose read wakes the
  // window when it answers; an idle frame is one after that answer.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    // Drains again and again until the drafts are ready, so their late answer cannot fall into the
    // frame being tested.
    f.panel.drain_events(f.ctx, f.dir.path());
    return f.panel.shown().drafts_store.ready();
  }));
  (void)f.ctx.take_repaint_deadline();
  // Cleared so that a set flag afterwards can only come from the idle drain.
  f.panel.visible().record.save_requested = false;
  f.panel.drain_events(f.ctx, f.dir.path());
  EXPECT_FALSE(f.ctx.repaint_requested());
  EXPECT_TRUE(f.panel.visible().transcript.entries.empty());
  EXPECT_FALSE(f.panel.visible().record.save_requested);
}

TEST(EventDrain, JobResults) {
  // Set up before the fixture, because the drain saves model lists and the chosen model in the
  // user's config folder; here they land in a temporary one.
  app::testing::ScopedTempHome home("drain-home");
  DrainFixture f;
  f.panel.model_lists.sign_in_in_progress = true;
  f.panel.model_lists.sign_in_provider = 0;
  ASSERT_TRUE(f.panel.services.jobs.sign_in->send({true, "ada"}));
  // Both answers wait in the queue for one drain. They are taken in order, so the later failure is
  // what the status shows.
  ASSERT_TRUE(f.panel.services.jobs.sign_in->send({false, "denied"}));
  settings::CopilotModel a;
  a.id = "a";
  settings::CopilotModel b;
  b.id = "b";
  f.panel.services.copilot_models = {a};
  f.panel.services.copilot_model = "a";
  // An empty list with no error: the status says so, but the models already known are kept.
  ASSERT_TRUE(f.panel.services.jobs.copilot_models->send({{}, std::nullopt}));
  f.panel.file_list.file_index_folder = f.dir.path();
  // An index of a folder the panel no longer shows is dropped; only the one for the current folder
  // is taken.
  ASSERT_TRUE(f.panel.services.jobs.file_index->send({f.dir.path() / "old", {"x"}}));
  ASSERT_TRUE(f.panel.services.jobs.file_index->send({f.dir.path(), {"a.cpp"}}));
  // The last flag decides the follow-up: false leaves a message only, while true, further down,
  // also queues a kickoff for the failed ship.
  ASSERT_TRUE(f.panel.services.jobs.campaign_ship->send({false, "conflict", "h", "c1", "Camp", false}));
  f.panel.drain_events(f.ctx, f.dir.path());
  EXPECT_EQ(f.panel.model_lists.sign_in_status, "Sign-in failed: denied");
  EXPECT_FALSE(f.panel.model_lists.sign_in_in_progress);
  EXPECT_EQ(f.panel.model_lists.sign_in_provider, 255);
  EXPECT_EQ(f.panel.model_lists.copilot_status, "No Copilot models returned");
  EXPECT_EQ(f.panel.services.copilot_models.size(), 1u);
  EXPECT_EQ(f.panel.file_list.file_index, std::vector<std::string>{"a.cpp"});
  EXPECT_EQ(f.panel.visible().transcript.entries.back().text, "Could not ship campaign \"Camp\" (c1): conflict");
  EXPECT_FALSE(f.panel.visible().prompts.pending_kickoff);
  EXPECT_TRUE(f.ctx.repaint_requested());

  // Neither models nor an error: the offline list stays in use, and the list still counts as
  // loaded.
  ASSERT_TRUE(f.panel.services.jobs.xai_models->send({std::nullopt, std::nullopt}));
  ASSERT_TRUE(f.panel.services.jobs.draft_pull_request->send({true, "https://example.test/pr/4", "h", "Camp", "feat/x"}));
  f.panel.drain_events(f.ctx, f.dir.path());
  EXPECT_EQ(f.panel.model_lists.model_status, "No models returned \u2014 using offline list");
  EXPECT_TRUE(f.panel.model_lists.xai_models_loaded);
  EXPECT_EQ(f.panel.visible().transcript.entries.back().text,
            "Draft PR opened for campaign \"Camp\" from `feat/x`: https://example.test/pr/4");
  ASSERT_TRUE(f.panel.services.jobs.xai_models->send({std::vector<std::string>{"grok-4", "grok-code"}, std::nullopt}));
  f.panel.drain_events(f.ctx, f.dir.path());
  EXPECT_EQ(f.panel.model_lists.model_status, "2 models from account");
  const auto models = fs::read_file(home.config() / "grok-models.json");
  ASSERT_TRUE(models);
  // Compared byte for byte: two spaces of indent and no line break at the end.
  EXPECT_EQ(*models, "[\n  \"grok-4\",\n  \"grok-code\"\n]");

  // The chosen model "a" is missing from the new list, so the choice moves to "b" and is saved as
  // well.
  ASSERT_TRUE(f.panel.services.jobs.copilot_models->send({{b}, std::nullopt}));
  ASSERT_TRUE(f.panel.services.jobs.campaign_ship->send({false, "conflict", "h", "c1", "Camp", true}));
  f.panel.drain_events(f.ctx, f.dir.path());
  EXPECT_EQ(f.panel.services.copilot_model, "b");
  EXPECT_EQ(f.panel.model_lists.copilot_status, "1 Copilot models available");
  ASSERT_TRUE(f.panel.visible().prompts.pending_kickoff);
  EXPECT_EQ(f.panel.visible().prompts.pending_kickoff->display, "Ship failed \u2014 campaign `c1`");
  const auto saved = fs::read_file(home.config() / "copilot-model.txt");
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->find('b'), std::string::npos);
}

}  // namespace
}  // namespace vessarin::agent_panel
