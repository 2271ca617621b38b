// Missions in the chat over real quest files: the tracking of a run's
// Mission and Todos events, the debrief a closing mission leaves on the
// run's progression record (over real memory files), the mission card's
// view and what it draws of it, its opening and folding on headless frames
// with the UI clock moved by hand, the removal
// of a verification gate (checked with jq, with the brain lock held by
// another process, and with the focus mission deleted), resuming a
// mission, and the resume card's choice of mission.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "agent/roster/roster.hpp"
#include "agent_panel/agent_panel.hpp"
#include "agent_panel/runs/apply_events.hpp"
#include "agent_panel/hosts/panel_mission_views_host.hpp"
#include "brain/base/layout.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/missions/quest_board.hpp"
#include "brain/rpg/quest_store.hpp"
#include "chat_parts/run_services.hpp"
#include "chat_text/text_helpers.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "mission_views/mission_card_host.hpp"
#include "mission_views/mission_resume.hpp"
#include "mission_views/mission_tracking.hpp"
#include "support/foreign_lock.hpp"
#include "support/headless_ui.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {
namespace mission_chat_test {

namespace rpg = brain::rpg;
namespace ev = agent::ev;
namespace camp = brain::campaign;

// Reads the file in binary and whole, so that two reads can be compared byte for byte: the removal
// tests take one before and one after to show that nothing was written. A file that can't be
// opened reads as an empty string, not as an error.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// jq's compact answer to `filter` over the quest file.
std::string jq(const std::filesystem::path& file, const std::string& filter) {
  // Filter and path each stand between single quotes for the shell, so a filter may hold double
  // quotes but no single quote. With stderr joined to stdout, jq's own error text ends up in the
  // answer and shows in the failed comparison.
  const std::string cmd = "jq -c '" + filter + "' '" + file.string() + "' 2>&1";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The fixture ties a panel on a headless UI to real quest files in one temporary project folder.
// The helpers write and read those files through `store`, and the code under test reaches the same
// store through the mission engine, so a test can compare what the chat shows with what is on
// disk.
class MissionChatTest : public ::testing::Test {
 protected:
  // The project folder goes on both the shown project and the chat. The session key is the one
  // that claim_of("ses-me") writes, which is how a test makes a mission this chat's own.
  void SetUp() override {
    auto svc = std::make_shared<PanelRunServices>();
    svc->missions = missions;
    svc->clock = &clock;
    panel.services.run_services = svc;
    panel.shown().folder = root;
    chat().project_folder = root;
    chat().session_key = "ses-me";
  }
  // Asks the panel at each call instead of keeping a reference, so the helpers go on with the chat
  // that is visible now, also after reset_session.
  ChatChannel& chat() { return panel.visible(); }

  // A quest with no claim, plan, next action or events; each test adds just what it is about.
  // Without a name, "m2" becomes "Mission m2". The creation time is early, so that a test can make
  // another mission the later one by overriding it.
  rpg::Quest quest(std::string id, std::string name = {}) {
    rpg::Quest q;
    q.id = std::move(id);
    q.name = name.empty() ? "Mission " + q.id : std::move(name);
    q.created_at = "2026-01-01T00:00:00.000Z";
    return q;
  }
  // The last time is 3,600,000 ms, one hour, ahead of the fixture's clock. The claiming time is a
  // fixed text instead, which a caller can choose to put claims in order.
  rpg::MissionClaim claim_of(std::string session, std::string claimed_at = "2026-01-02T00:00:00.000Z") {
    const std::int64_t now = clock.now_ms();
    return rpg::MissionClaim{std::move(session), "", "Someone", std::move(claimed_at), timefmt::rfc3339_ms(now + 3'600'000)};
  }
  // Hands the store the full list, not an addition to it, so each call has to name every quest the
  // file should hold. A fatal assertion here ends only this helper; the test is marked failed but
  // runs on.
  void save(const std::vector<rpg::Quest>& quests) {
    rpg::QuestStoreFile file;
    file.quests = quests;
    ASSERT_TRUE(store->save(root, file));
  }
  std::vector<rpg::Quest> stored() { return store->load(root).quests; }
  // The pointer leads into `all`, so the caller has to keep that vector alive: a temporary from
  // stored() would leave it dangling. Ids are compared whole, and an id not found gives null.
  const rpg::Quest* stored_one(const std::vector<rpg::Quest>& all, std::string_view id) {
    for (const rpg::Quest& q : all) {
      if (q.id == id) return &q;
    }
    return nullptr;
  }
  std::filesystem::path quest_file() { return rpg::quest_file_path(root); }
  void save_campaign(std::string id, bool auto_run, camp::CampaignState state) {
    camp::Campaign c;
    c.id = std::move(id);
    c.title = "Campaign";
    c.status = state;
    c.auto_run = auto_run;
    c.created_at = "2026-01-01T00:00:00.000Z";
    ASSERT_TRUE(camp::save_campaigns(root, {c}, clock, NoticeSink([](const std::string&) {})));
  }
  // An event, then frames until what it reads of the files answered.
  void mission_event(std::string id, std::string title, std::string status) {
    // The call only starts the reading of the files. What comes from them, such as the number of
    // command steps, is in place once a frame has drained the answer and the pending flag is down,
    // so a check made before that would see the old values.
    track_mission_event(panel.services, chat(), id, title, status, root);
    ASSERT_TRUE(frames_until([&] { return !chat().mission_lookup.pending; }));
  }
  void todos_event(std::vector<agent::TodoEntry> todos) {
    track_todos_event(panel.services, chat(), std::move(todos), root);
    ASSERT_TRUE(frames_until([&] { return !chat().mission_lookup.pending; }));
  }
  // Frames that take the chat's events as the panel's drain does (a
  // lookup's answer first), until `done` holds.
  template <class F>
  bool event_frames_until(F&& done) {
    // Each try draws a full frame and tests the condition after it, so `done` sees the state
    // between two frames and not halfway through one. Events still held when the lookup's answer
    // is drained can be applied in that same frame.
    return vessarin::testing::wait_until([&] {
      ui_.frame([&](ui::Context& ctx) {
        (void)drain_mission_lookups(panel.services, panel.open_sessions());
        apply_events(panel.services, chat(), ctx, root, true);
      });
      return done();
    });
  }
  // Lessons with these texts, each recalled 3 times and credited twice, in
  // the project's memory file; their ids in order.
  std::vector<std::string> save_memories(const std::vector<std::string>& texts) {
    std::vector<memory::MemoryRecord> records;
    std::vector<std::string> ids;
    for (const std::string& text : texts) {
      memory::MemoryRecord r = memory::new_memory_record(memory::MemoryKind::Lesson, text, {}, clock);
      r.recall_count = 3;
      r.outcome_count = 2;
      // The id is copied out before the next step moves the record away.
      ids.push_back(r.id);
      records.push_back(std::move(r));
    }
    // The memory file is written under the brain's write lock, which is held until the function
    // returns. Without the lock nothing is saved; the ids still come back, but the test is already
    // marked failed.
    auto lock = brain::BrainWriteLock::acquire(root, clock);
    EXPECT_TRUE(lock);
    if (!lock) return ids;
    EXPECT_TRUE(memory::save_memory_store(root, records, clock));
    return ids;
  }
  // Rewrites the memory file without the one record and leaves the quests alone, so a mission that
  // linked it keeps a link to nothing. False means that the load, the lock or the save failed; an
  // id that matches no record still gives true.
  bool delete_memory(const std::string& id) {
    auto records = memory::load_memory_store(root);
    if (!records) return false;
    std::erase_if(*records, [&](const memory::MemoryRecord& r) { return r.id == id; });
    auto lock = brain::BrainWriteLock::acquire(root, clock);
    return lock && static_cast<bool>(memory::save_memory_store(root, *records, clock));
  }
  // The text of the last transcript entry, whatever its role. An empty transcript gives an empty
  // string, so callers may compare without checking first.
  std::string last_note() {
    return chat().transcript.entries.empty() ? std::string() : chat().transcript.entries.back().text;
  }
  // Frames, each taking what the panel's jobs answered, until `done` holds:
  // a removal or a resume answers at a later frame than the one it was
  // asked in.
  template <class F>
  bool frames_until(F&& done) {
    // Takes the answers of removals, resumes and lookups but applies no chat events. A test that
    // sends through chat().events needs event_frames_until, or its events stay in the channel. At
    // least one frame is drawn before the condition is tested.
    return vessarin::testing::wait_until([&] {
      ui_.frame([&](ui::Context&) {
        (void)drain_gate_removals(panel.services, panel.open_sessions());
        (void)drain_mission_resumes(views);
        (void)drain_mission_lookups(panel.services, panel.open_sessions());
      });
      return done();
    });
  }
  // A job holding the project's brain lane until `go` is set (at the
  // latest when the hold goes).
  struct LaneHold {
    // The signals are shared with the job, which holds its own copies: it may still be inside its
    // wait when the hold has been destroyed.
    std::shared_ptr<vessarin::testing::Signal> started = std::make_shared<vessarin::testing::Signal>();
    std::shared_ptr<vessarin::testing::Signal> go = std::make_shared<vessarin::testing::Signal>();
    // Posting does not mean running yet. A test waits for `started` before it asks for a removal
    // or resume, so that the request is sure to queue behind this job.
    LaneHold(DispatchGitLanes& lanes, const std::filesystem::path& folder) {
      lanes.post(folder, [started = started, go = go] {
        started->set();
        (void)go->wait();
      });
    }
    // A copy's destructor would set the shared `go` and free the lane while the first hold is
    // still meant to keep it.
    LaneHold(const LaneHold&) = delete;
    LaneHold& operator=(const LaneHold&) = delete;
    // Frees the lane also when a failed assertion leaves the test early. The hold is a local of
    // the test, so this happens before the fixture's panel is torn down.
    ~LaneHold() { go->set(); }
  };
  // Waits for the flag, not for a notice, because a removal may end without one, as it does when
  // the gate is no longer in the plan.
  bool removal_answered() {
    return frames_until([&] { return !chat().mission_card.gate_removal_pending; });
  }
  // When the resume was refused at once, as in a busy chat, the flag was not raised and this is
  // true after one frame.
  bool resume_answered() {
    return frames_until([&] { return !chat().mission_card.resume_pending; });
  }
  // The resume card's offer at `now` once the pool answered it, asked and
  // taken in frames.
  std::optional<MissionResumeOffer> answered_offer(const std::optional<std::filesystem::path>& workspace, double now) {
    std::optional<MissionResumeOffer> offer;
    // The number of asks so far. The loop ends only on a later ask that has been answered, so an
    // older answer still in the state is not taken for the new one. `now` stays fixed over the
    // frames, so it has to lie far enough past the last ask for a new one to be made: 2.5 after
    // 1.0 does, 1.5 would not.
    const std::uint64_t asks = chat().mission_card.resume.ask_no;
    (void)frames_until([&] {
      offer = resume_offer_of(views, workspace, now);
      return chat().mission_card.resume.ask_no > asks && !chat().mission_card.resume.asking;
    });
    return offer;
  }

  // The order of these members matters, since each is built from earlier ones: the root from the
  // directory, the store from the clock, the engine from the store, the panel from the UI's
  // context and the views from the panel. They are destroyed in reverse, so none outlives what it
  // refers to.
  testing::TempDir dir{"mission-chat"};
  std::filesystem::path root = dir.path();
  vessarin::testing::SteppedClock clock{1};
  std::shared_ptr<rpg::QuestStore> store =
      std::make_shared<rpg::QuestStore>(rpg::real_quest_files(clock), clock, NoticeSink([](const std::string&) {}));
  // Works on the same store object as the helpers, so what save() writes is what the engine finds.
  std::shared_ptr<brain::missions::MissionEngine> missions = std::make_shared<brain::missions::MissionEngine>(
      brain::missions::MissionEngineServices{store, {}, nullptr, nullptr});
  app::testing::HeadlessUi ui_{480, 640, app::testing::vessarin_fonts()};
  AgentPanel panel = AgentPanel::create(ui_.ctx());
  PanelMissionViewsHost views{panel};
};

// ---- tracking --------------------------------------------------------------

TEST_F(MissionChatTest, MissionEventsKeepOneRecordPerMissionAndCountItsCommandSteps) {
  rpg::Quest a = quest("m1", "Parser");
  // Two of the four steps count. The kind is compared without regard to case, so "COMMAND" is a
  // command step; the one with a blank value and the manual one are left out.
  a.verification_plan = {{"command", "make test"}, {"COMMAND", "ctest"}, {"command", "  "}, {"manual", "look"}};
  save({a, quest("m2")});
  mission_event("m1", "Parser", "In progress");
  ASSERT_TRUE(chat().mission_focus);
  EXPECT_EQ(chat().mission_focus->verify_count, 2u);
  EXPECT_TRUE(chat().prompts.fresh_context_pending);
  todos_event({{"read", "done"}, {"write", "pending"}});
  EXPECT_TRUE(chat().mission_card.visible);
  // Cleared by hand, so that the next event would be seen to raise it again if it took the same
  // mission for a new one.
  chat().prompts.fresh_context_pending = false;

  // The same mission again: title and status change, the todos stay, the
  // context is kept.
  mission_event("m1", "Parser v2", "Review");
  EXPECT_EQ(chat().mission_focus->title, "Parser v2");
  EXPECT_EQ(chat().mission_focus->status, "Review");
  EXPECT_EQ(chat().mission_focus->todos.size(), 2u);
  EXPECT_FALSE(chat().prompts.fresh_context_pending);
  EXPECT_TRUE(chat().mission_card.visible);

  // Another mission: a new record, no todos, the card withdrawn.
  mission_event("m2", "Mission m2", "In progress");
  EXPECT_EQ(chat().mission_focus->mission_id, "m2");
  EXPECT_TRUE(chat().mission_focus->todos.empty());
  // m2 has no plan, so a 2 here would be the count left over from m1.
  EXPECT_EQ(chat().mission_focus->verify_count, 0u);
  EXPECT_FALSE(chat().mission_card.visible);
  EXPECT_TRUE(chat().prompts.fresh_context_pending);
}

TEST_F(MissionChatTest, TodosEventsTable) {
  rpg::Quest claimed = quest("m1", "Claimed one");
  claimed.claim = claim_of("ses-me");
  claimed.verification_plan = {{"command", "make"}};
  // `claim` decides whether the stored m1 is claimed by this chat's session. The last three
  // members are what the event should leave behind: a focus mission or none, the length of its
  // list, and whether the card shows.
  struct Row {
    const char* name;
    bool claim;
    std::vector<agent::TodoEntry> todos;
    bool focus_after;
    std::size_t todos_kept;
    bool visible_after;
  };
  const std::vector<Row> rows{
      {"no mission, no claim", false, {{"a", "pending"}}, false, 0, true},
      {"no mission, no claim, empty list", false, {}, false, 0, false},
      {"a claimed mission", true, {{"a", "pending"}, {"b", "done"}}, true, 2, true},
      {"a claimed mission, empty list", true, {}, true, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Focus and card start empty in each row. A focus left from the row before would take the list
    // without any claim being looked for, and a card once visible stays visible.
    chat().mission_focus.reset();
    chat().mission_card = MissionCardState{};
    save({r.claim ? claimed : quest("m1")});
    todos_event(r.todos);
    EXPECT_EQ(chat().mission_focus.has_value(), r.focus_after);
    if (chat().mission_focus) {
      EXPECT_EQ(chat().mission_focus->todos.size(), r.todos_kept);
      // The focus was made from the claim here, not from a mission event, so its status has to
      // come from the quest's board column and its count from the stored plan, which has the one
      // command "make".
      EXPECT_EQ(chat().mission_focus->status, mission_column_label(claimed.board_column(clock)));
      EXPECT_EQ(chat().mission_focus->verify_count, 1u);
    }
    EXPECT_EQ(chat().mission_card.visible, r.visible_after);
  }
  // An empty list leaves a shown card shown.
  chat().mission_card.visible = true;
  todos_event({});
  EXPECT_TRUE(chat().mission_card.visible);
}

TEST_F(MissionChatTest, DoneMissionsOfAutoRunCampaignsMarkTheCampaignReady) {
  // The mark needs four things together: the status Done, a campaign on auto-run, a campaign still
  // running, and another mission of it left to do. The first row has them all, and each later row
  // takes one away.
  struct Row {
    const char* name;
    bool auto_run;
    camp::CampaignState state;
    bool other_done;
    const char* status;
    bool ready;
  };
  const std::vector<Row> rows{
      {"auto-run with work left", true, camp::CampaignState::Running, false, "Done", true},
      {"aborted never marks", true, camp::CampaignState::Running, false, "Aborted", false},
      {"not auto-run", false, camp::CampaignState::Running, false, "Done", false},
      {"nothing left to do", true, camp::CampaignState::Running, true, "Done", false},
      {"finished campaign", true, camp::CampaignState::Done, false, "Done", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    chat().mission_focus.reset();
    chat().campaign_ready.reset();
    save_campaign("qst_c1", r.auto_run, r.state);
    rpg::Quest one = quest("m1");
    one.campaign_id = "qst_c1";
    // m1 is stored as completed in every row, so whether work is left in the campaign depends on
    // m2 alone.
    one.status = rpg::QuestStatus::Completed;
    one.column = rpg::BoardColumn::Done;
    rpg::Quest two = quest("m2");
    two.campaign_id = "qst_c1";
    if (r.other_done) {
      two.status = rpg::QuestStatus::Completed;
      two.column = rpg::BoardColumn::Done;
    }
    save({one, two});
    mission_event("m1", "Mission m1", r.status);
    EXPECT_EQ(chat().campaign_ready.has_value(), r.ready);
    EXPECT_TRUE(chat().prompts.fresh_context_pending);
  }
  // A second Done of the same campaign leaves the mark as it is.
  chat().campaign_ready = "qst_c1";
  // The campaign is set running again, and the last row left m2 open, so this event meets all the
  // conditions and would be able to set the mark anew.
  save_campaign("qst_c1", true, camp::CampaignState::Running);
  mission_event("m1", "Mission m1", "Done");
  EXPECT_EQ(chat().campaign_ready, "qst_c1");
}

TEST_F(MissionChatTest, ClosingAMissionDebriefsItsLinkedMemoriesInLinkOrder) {
  const std::vector<std::string> ids = save_memories({"First lesson text.", "Second fact text."});
  rpg::Quest q = quest("m1", "Parser");
  // Links in reverse order, with one to a memory that no longer exists.
  q.linked_memories = {ids[1], "mem_gone", ids[0]};
  save({q});
  chat().report.pending_progression = ev::Progression{};
  mission_event("m1", "Parser", "Done");
  ASSERT_TRUE(chat().report.pending_debrief);
  const MissionDebrief& d = *chat().report.pending_debrief;
  EXPECT_EQ(d.mission_id, "m1");
  // Three links give two items. The missing memory is skipped, yet the others keep their places in
  // the link list, so the positions are 0 and 2 and not 0 and 1.
  ASSERT_EQ(d.items.size(), 2u);
  EXPECT_EQ(d.items[0].link_position, 0u);
  EXPECT_EQ(d.items[0].id, ids[1]);
  EXPECT_EQ(d.items[0].title, "Second fact text.");
  EXPECT_EQ(d.items[1].link_position, 2u);
  EXPECT_EQ(d.items[1].id, ids[0]);
  EXPECT_EQ(d.items[1].kind, "lesson");
  EXPECT_EQ(d.items[1].recall_count, 3u);
  EXPECT_EQ(chat().report.pending_progression->mission, "Parser");

  // Without a pending progression card the debrief is dropped.
  chat().mission_focus.reset();
  chat().report = RunReport{};
  mission_event("m1", "Parser", "Done");
  EXPECT_FALSE(chat().report.pending_debrief);
}

TEST_F(MissionChatTest, TheRunEndCreditsTheClosedMissionsMemoriesOnItsProgressionRecord) {
  const std::vector<std::string> ids = save_memories({"First lesson text.", "Second fact text.", "Third one."});
  rpg::Quest q = quest("qst_parser", "Parser");
  // Link order, not file order; the third memory is deleted before the
  // mission closes.
  q.linked_memories = {ids[1], ids[2], ids[0]};
  save({q});
  ASSERT_TRUE(delete_memory(ids[2]));
  chat().run.running = true;
  chat().report.pending_progression = ev::Progression{};
  chat().report.pending_progression->agent = "Scout";
  // The run's end comes right behind the mission's close: it waits for the
  // debrief the close reads on the pool.
  ASSERT_TRUE(chat().events->send(agent::AgentEvent{ev::Mission{"qst_parser", "Parser", "Done"}}));
  ASSERT_TRUE(chat().events->send(agent::AgentEvent{ev::End{"EndTurn"}}));
  // The run's end takes the pending progression into the transcript, so its absence shows that
  // both events have been handled, the debrief's reading included.
  ASSERT_TRUE(event_frames_until([&] { return !chat().report.pending_progression; }));
  EXPECT_FALSE(chat().report.pending_progression);
  EXPECT_FALSE(chat().report.pending_debrief) << "taken with the card";
  ASSERT_FALSE(chat().transcript.entries.empty());
  const sessions::TranscriptEntry& summary = chat().transcript.entries.back();
  ASSERT_EQ(summary.role, sessions::EntryRole::Summary);
  ASSERT_TRUE(summary.notice && summary.notice->progression);
  ASSERT_TRUE(summary.notice->progression->mission);
  const chat_text::MissionXp& mission = *summary.notice->progression->mission;
  EXPECT_EQ(mission.id, "qst_parser");
  EXPECT_EQ(mission.title, "Parser");
  EXPECT_TRUE(mission.skills.empty()) << "no chat fills the skill list";
  ASSERT_EQ(mission.credited.size(), 2u);
  struct Want {
    std::string id;
    std::string label;
    std::string title;
    std::uint32_t recalls;
    std::uint32_t outcomes;
  };
  // The expected order is that of the links with the deleted one left out: ids[1], then ids[0].
  // The order in the memory file would be the reverse, so a list built by walking that file fails
  // here.
  const std::vector<Want> want{{ids[1], "lesson", "Second fact text.", 3, 2}, {ids[0], "lesson", "First lesson text.", 3, 2}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    const chat_text::CreditedMemory& c = mission.credited[i];
    EXPECT_EQ(c.id, want[i].id);
    EXPECT_EQ(c.label, want[i].label);
    EXPECT_EQ(c.title, want[i].title);
    EXPECT_EQ(c.recalls, want[i].recalls);
    EXPECT_EQ(c.outcomes, want[i].outcomes);
    // The strength is a computed score, so only its range is checked: above 0 and at most 1.
    EXPECT_GT(c.strength, 0.0f);
    EXPECT_LE(c.strength, 1.0f);
  }
}

TEST_F(MissionChatTest, TenThousandLinkedMemoriesAndAStrengthThatIsNotANumber) {
  std::vector<std::string> texts;
  for (int i = 0; i < 10000; ++i) texts.push_back("Memory number " + std::to_string(i) + ".");
  const std::vector<std::string> ids = save_memories(texts);
  rpg::Quest q = quest("m1", "Parser");
  // The links run backwards through the file. With 10,000 of them no memory has the same place in
  // both orders, so the first credited one must be the last one saved.
  q.linked_memories.assign(ids.rbegin(), ids.rend());
  save({q});
  chat().run.running = true;
  chat().report.pending_progression = ev::Progression{};
  mission_event("m1", "Parser", "Done");
  ASSERT_TRUE(chat().report.pending_debrief);
  ASSERT_EQ(chat().report.pending_debrief->items.size(), 10000u);
  EXPECT_EQ(chat().report.pending_debrief->items.front().id, ids.back());
  // A score gone wrong reads as no strength.
  chat().report.pending_debrief->items[1].strength = std::numeric_limits<float>::quiet_NaN();
  (void)apply_event(panel.services, chat(), ui_.ctx(), root, ev::End{"EndTurn"});
  const sessions::TranscriptEntry& summary = chat().transcript.entries.back();
  ASSERT_TRUE(summary.notice && summary.notice->progression && summary.notice->progression->mission);
  const std::vector<chat_text::CreditedMemory>& credited = summary.notice->progression->mission->credited;
  ASSERT_EQ(credited.size(), 10000u);
  EXPECT_EQ(credited.front().id, ids.back());
  EXPECT_EQ(credited.back().id, ids.front());
  // Not-a-number compares false with any bound, so limiting the value to a range by comparisons
  // alone could let it through to the record. It has to come out as exactly 0.
  EXPECT_EQ(credited[1].strength, 0.0f);
}

TEST_F(MissionChatTest, ARunningChatTakesTheMissionsAssignedAgent) {
  agent::roster::Agent scout;
  scout.id = "scout-1";
  scout.display_name = "Scout";
  std::filesystem::create_directories(brain::brain_dir(root));
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the event makes the panel read it.
  std::ofstream(brain::brain_dir(root) / "agents.json") << agent::roster::agents_file_text({scout});
  rpg::Quest q = quest("m1");
  q.assigned_agent = "scout-1";
  save({q});
  mission_event("m1", "Mission m1", "In progress");
  EXPECT_FALSE(chat().agent) << "an idle chat keeps its agent";
  chat().run.running = true;
  // The very same event as before. Only the running flag differs, so the flag is what decides
  // whether the assigned agent is taken.
  mission_event("m1", "Mission m1", "In progress");
  ASSERT_TRUE(chat().agent);
  EXPECT_EQ(chat().agent->id, "scout-1");
  chat().run.running = false;
}

TEST_F(MissionChatTest, ACampaignWorkerChatKeepsTheMissionTheConductorGaveIt) {
  save({quest("qst_m0"), quest("qst_run")});
  chat().isolated = true;
  chat().mission_focus = MissionFocus{"qst_m0", "Mission qst_m0", "In progress", {}, 0};
  // The focus is held only while its mission is in this set. Then a report on another mission
  // changes nothing, whereas one on the focus mission itself still updates its status.
  panel.services.conductor.missions_in_flight.insert("qst_m0");
  mission_event("qst_run", "Mission qst_run", "In progress");
  EXPECT_EQ(chat().mission_focus->mission_id, "qst_m0");
  mission_event("qst_m0", "Mission qst_m0", "Review");
  EXPECT_EQ(chat().mission_focus->status, "Review");
  // Out of flight, a report on another mission moves the focus as usual.
  panel.services.conductor.missions_in_flight.clear();
  mission_event("qst_run", "Mission qst_run", "In progress");
  EXPECT_EQ(chat().mission_focus->mission_id, "qst_run");
}

TEST_F(MissionChatTest, ApplierRoutesMissionAndTodosEvents) {
  rpg::Quest q = quest("m1", "Parser");
  q.claim = claim_of("ses-me");
  save({q});
  (void)apply_event(panel.services, chat(), ui_.ctx(), root, ev::Mission{"m1", "Parser", "In progress"});
  (void)apply_event(panel.services, chat(), ui_.ctx(), root, ev::Todos{{{"a", "pending"}}});
  ASSERT_TRUE(chat().mission_focus);
  // Both events were applied without a frame between them. The first sets the focus record before
  // it returns, so the second already has a mission to put its list on.
  EXPECT_EQ(chat().mission_focus->todos.size(), 1u);
  EXPECT_TRUE(chat().mission_card.visible);
}

// The lookup runs on a pool whose one worker is held: frames go on, the
// chat's later events wait behind it, and its answer comes before them.
TEST_F(MissionChatTest, AMissionsLookupHoldsTheChatsLaterEventsWhileFramesGoOn) {
  rpg::Quest q = quest("m1", "Parser");
  q.verification_plan = {{"command", "make test"}};
  save({q});
  // One worker is enough to make the order certain: whatever is posted while it is held runs after
  // the holding job.
  BlockingPool pool(1);
  auto go = std::make_shared<vessarin::testing::Signal>();
  auto started = std::make_shared<vessarin::testing::Signal>();
  pool.post([go, started] {
    started->set();
    (void)go->wait();
  });
  // The pool is handed to the panel only once its worker is known to be busy; a lookup posted
  // earlier could run first and be answered during the frames below.
  ASSERT_TRUE(started->wait());
  panel.services.run_services->start.pool = &pool;
  ASSERT_TRUE(chat().events->send(agent::AgentEvent{ev::Mission{"m1", "Parser", "In progress"}}));
  ASSERT_TRUE(chat().events->send(agent::AgentEvent{ev::Todos{{{"write the lexer", "pending"}}}}));
  // These frames come before `go` is set. A frame that waited for the pool would not get past the
  // held worker, so passing through all five shows that the lookup blocks nothing.
  for (int i = 0; i < 5; ++i) {
    ui_.frame([&](ui::Context& ctx) {
      (void)drain_mission_lookups(panel.services, panel.open_sessions());
      apply_events(panel.services, chat(), ctx, root, true);
    });
  }
  ASSERT_TRUE(chat().mission_focus);
  EXPECT_EQ(chat().mission_focus->title, "Parser") << "the record changes in its frame";
  EXPECT_TRUE(chat().mission_lookup.pending);
  EXPECT_EQ(chat().mission_focus->verify_count, 0u) << "the count is the lookup's";
  EXPECT_TRUE(chat().mission_focus->todos.empty()) << "the todo list waits behind the lookup";
  go->set();
  ASSERT_TRUE(event_frames_until([&] { return chat().mission_focus && !chat().mission_focus->todos.empty(); }));
  EXPECT_EQ(chat().mission_focus->verify_count, 1u);
  EXPECT_FALSE(chat().mission_lookup.pending);
  // The pool is a local of this test and the panel is not, so the panel must let go of it before
  // it is destroyed.
  panel.services.run_services->start.pool = nullptr;
}

// The run end's record of the focus mission (its command steps, title and
// evidence) is read on the pool: the End waits for it with the events
// behind it, the frames going on, and the summary carries what it read.
TEST_F(MissionChatTest, ARunEndReadsItsMissionOnThePoolWhileFramesGoOn) {
  rpg::Quest q = quest("m1", "Parser");
  q.verification_plan = {{"command", "make test"}, {"command", "make lint"}, {"manual", "look"}};
  save({q});
  brain::missions::QuestBoard board(store);
  panel.services.run_services->start.board = &board;
  chat().worktree_folder = root;
  // Done before the held pool is put in place; with it, this event's own lookup would wait behind
  // the worker and the helper would not see it answered.
  mission_event("m1", "Parser", "In progress");
  BlockingPool pool(1);
  auto go = std::make_shared<vessarin::testing::Signal>();
  auto started = std::make_shared<vessarin::testing::Signal>();
  pool.post([go, started] {
    started->set();
    (void)go->wait();
  });
  ASSERT_TRUE(started->wait());
  panel.services.run_services->start.pool = &pool;
  chat().run.running = true;
  ASSERT_TRUE(chat().events->send(agent::AgentEvent{ev::End{"EndTurn"}}));
  ASSERT_TRUE(chat().events->send(agent::AgentEvent{ev::Text{"after the end"}}));
  for (int i = 0; i < 5; ++i) {
    ui_.frame([&](ui::Context& ctx) {
      (void)drain_mission_lookups(panel.services, panel.open_sessions());
      apply_events(panel.services, chat(), ctx, root, true);
    });
  }
  EXPECT_TRUE(chat().mission_lookup.pending);
  EXPECT_TRUE(chat().run.running) << "the End waits for its mission";
  // The End was already taken from the channel when it turned out to need a read, so it is held as
  // the first of the two, with the text behind it.
  ASSERT_EQ(chat().mission_lookup.held_events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ev::End>(chat().mission_lookup.held_events[0])) << "the End keeps its place";
  go->set();
  // Both conditions are needed: the run being over shows that the End was applied, and the empty
  // queue that the text held behind it was too.
  ASSERT_TRUE(event_frames_until([&] { return !chat().run.running && chat().mission_lookup.held_events.empty(); }));
  const sessions::TranscriptEntry* summary = nullptr;
  // The text event comes after the summary in the transcript, so the summary is searched for by
  // its role and not taken from the end.
  for (const sessions::TranscriptEntry& e : chat().transcript.entries) {
    if (e.role == sessions::EntryRole::Summary) summary = &e;
  }
  ASSERT_TRUE(summary && summary->run_record);
  EXPECT_EQ(summary->run_record->verify.mission_id, "m1");
  EXPECT_EQ(summary->run_record->verify.mission_title, "Parser");
  EXPECT_EQ(summary->run_record->verify.command_count, 2u);
  EXPECT_FALSE(chat().report.run_end_verify) << "taken by the run end";
  EXPECT_EQ(chat().transcript.entries.back().text, "after the end") << "the later event follows the summary";
  panel.services.run_services->start.pool = nullptr;
  panel.services.run_services->start.board = nullptr;
}

// A lookup answered after its chat was replaced by another is dropped.
TEST_F(MissionChatTest, ALookupAnsweredAfterItsChatClosedIsDropped) {
  save({quest("m1", "Parser")});
  track_mission_event(panel.services, chat(), "m1", "Parser", "In progress", root);
  ASSERT_TRUE(chat().mission_lookup.pending);
  // Changing the channel id stands in for replacing the chat: the answer carries the old id and
  // finds no open session with it.
  chat().channel_id += 100;  // the chat that asked is gone
  // Waits for the answer to arrive without drawing frames, since frames_until would drain it
  // before the checks could.
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return panel.services.jobs.mission_lookup->size() > 0; }));
  EXPECT_TRUE(drain_mission_lookups(panel.services, panel.open_sessions()));
  EXPECT_TRUE(chat().mission_lookup.pending) << "another chat's answer is not this one's";
  EXPECT_EQ(panel.services.jobs.mission_lookup->size(), 0u);
}

// ---- the card's data ---------------------------------------------------------

TEST_F(MissionChatTest, CardDataTable) {
  rpg::Quest own = quest("m1", "Parser");
  own.claim = claim_of("ses-me");
  own.todos = {{"stored todo", rpg::TodoStatus::Done}};
  own.verification_plan = {{"command", " make test "}, {"Command", "ctest"}};
  // Only the event that has evidence becomes an outcome, with its text trimmed and the blank
  // detail dropped: " log.txt " gives "log.txt" and "  " nothing. Both events bear the same time,
  // so the summary is taken from the later one in the list.
  own.event_log = {{"2026-01-03T00:00:00.000Z", "completed", " shipped ", {" log.txt ", "  "}},
                   {"2026-01-03T00:00:00.000Z", "note", "no evidence", {}}};
  rpg::Quest bare = quest("m2");
  bare.claim = claim_of("ses-me");
  rpg::Quest theirs = quest("m3");
  theirs.claim = claim_of("ses-other");
  theirs.todos = {{"x", rpg::TodoStatus::Pending}};
  save({own, bare, theirs});
  struct Row {
    const char* name;
    const char* id;
    const char* status;
    std::uint32_t verify_count;
    bool card;
  };
  const std::vector<Row> rows{
      {"no todos anywhere", "m2", "In progress", 0, false},
      {"another chat's claim", "m3", "In progress", 0, false},
      {"own claim, stored todos", "m1", "In progress", 2, true},
      {"DONE in capitals", "m1", "DONE", 2, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    chat().mission_focus = MissionFocus{r.id, "T", r.status, {}, r.verify_count};
    chat().mission_card = MissionCardState{};
    // A new card state also drops the list cached for the row before; the rows all ask at the same
    // time, 10.0, so a cache left standing would still count as recent.
    chat().mission_card.visible = true;
    const std::optional<MissionCardView> view = prepare_mission_card(panel.services, chat(), root, 10.0);
    EXPECT_EQ(view.has_value(), r.card);
    if (!view) continue;
    EXPECT_EQ(view->mission_id, r.id);
    EXPECT_EQ(view->todos, (std::vector<rpg::TodoItem>{{"stored todo", rpg::TodoStatus::Done}}));
    EXPECT_EQ(view->todos_done, 1u);
    // Both steps are gates although their kinds differ in case, and the blanks around "make test"
    // are gone.
    EXPECT_EQ(view->gates, (std::vector<std::string>{"make test", "ctest"}));
    const bool done = std::string(r.status) == "DONE";
    ASSERT_EQ(view->completion.has_value(), done);
    if (done) {
      ASSERT_EQ(view->completion->outcomes.size(), 1u);
      EXPECT_EQ(view->completion->outcomes[0].text, "shipped");
      EXPECT_EQ(view->completion->outcomes[0].details, std::vector<std::string>{"log.txt"});
      EXPECT_EQ(view->completion->summary, "no evidence") << "the newest event's summary";
    }
  }
}

TEST_F(MissionChatTest, StoredTodosAreReadAtMostEveryThreeQuarterSeconds) {
  rpg::Quest q = quest("m1");
  q.todos = {{"one", rpg::TodoStatus::Pending}};
  save({q});
  chat().mission_focus = MissionFocus{"m1", "T", "In progress", {}, 0};
  // This read at 1.0 fills the cache. At 1.5 only 0.5 s have passed and the one-item list is kept;
  // at 1.75 exactly 0.75 s have passed, which is already enough to read again. These times have
  // exact binary values, so the limit is met without rounding.
  EXPECT_EQ(mission_card_todos(panel.services, chat(), root, 1.0).size(), 1u);
  q.todos.push_back({"two", rpg::TodoStatus::Pending});
  save({q});
  EXPECT_EQ(mission_card_todos(panel.services, chat(), root, 1.5).size(), 1u) << "the cached list";
  EXPECT_EQ(mission_card_todos(panel.services, chat(), root, 1.75).size(), 2u) << "read again";
  // The record's own todos win.
  chat().mission_focus->todos = {{"own", "pending"}, {"own2", "done"}, {"own3", "done"}};
  // Only 0.05 s after the last read, and yet three items: the record's own list is used without
  // regard to the cache's age.
  EXPECT_EQ(mission_card_todos(panel.services, chat(), root, 1.8).size(), 3u);
}

// ---- opening and folding on frames --------------------------------------------

TEST_F(MissionChatTest, ATodoTurningDoneOpensAFoldedCardAndFoldsItAgainLater) {
  rpg::Quest q = quest("m1", "Parser");
  q.claim = claim_of("ses-me");
  save({q});
  chat().mission_focus = MissionFocus{"m1", "Parser", "In progress", {{"alpha", "pending"}, {"beta", "pending"}}, 0};
  chat().mission_card.visible = true;
  // Every frame puts the window in the same place at the same size, so the words that click_word
  // aims at don't move between frames.
  const auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(480, 640));
    ImGui::Begin("panel");
    (void)draw_mission_card(views, ctx, root, 460);
    ImGui::End();
  };
  auto shows = [&](std::string_view text) { return app::testing::has_text(ui_.texts(), text); };
  // The open card names its current step in its body ("Now  {}"); folded,
  // the header carries the step in place of the title.
  ui_.frame(draw);
  EXPECT_TRUE(shows("MISSION"));
  EXPECT_TRUE(shows("Now  alpha")) << "a new card opens";
  EXPECT_TRUE(mission_card_expanded(ui_.ctx(), "m1"));
  ui_.advance(4.1);
  ui_.frame(draw);
  EXPECT_FALSE(shows("Now  alpha")) << "and folds 4 s later";
  EXPECT_FALSE(shows("Parser")) << "the folded header shows the step";
  EXPECT_FALSE(mission_card_expanded(ui_.ctx(), "m1"));

  // A todo turns done: the folded card opens, then folds by itself.
  chat().mission_focus->todos[0].status = "done";
  ui_.frame(draw);
  EXPECT_TRUE(shows("Now  beta"));
  EXPECT_TRUE(shows("1/2"));
  ui_.advance(4.1);
  ui_.frame(draw);
  EXPECT_FALSE(shows("Now  beta"));

  // Another change, then the operator folds and reopens the card by its
  // header before the fold is due: it stays as the operator left it.
  chat().mission_focus->todos[1].status = "in-progress";
  ui_.frame(draw);
  ASSERT_TRUE(shows("Now  beta"));
  ASSERT_TRUE(ui_.click_word("MISSION", draw));
  ui_.frame(draw);
  EXPECT_FALSE(shows("Now  beta")) << "folded by the operator";
  // Zero means that no fold is due. The header's toggle sets it, so that the timer can't undo what
  // the operator chose.
  EXPECT_EQ(chat().mission_card.fold_at, 0) << "the automatic fold is cancelled";
  ASSERT_TRUE(ui_.click_word("MISSION", draw));
  // Five seconds are longer than the 4 s of the automatic fold, so a fold that was still planned
  // would take effect in the next frame.
  ui_.advance(5);
  ui_.frame(draw);
  EXPECT_TRUE(shows("Now  beta")) << "reopened by the operator and kept open";
}

TEST_F(MissionChatTest, TheCardShowsTheHostsDataTable) {
  rpg::Quest q = quest("m1", "Parser");
  q.claim = claim_of("ses-me");
  q.verification_plan = {{"command", "make test"}};
  // The done card adds up the awards, 30 + 12 = 42 XP, and counts level-ups by their flag, which
  // only the first one has.
  q.xp_awards = {{"parsing", 30, true, 1, 2, 0.5f}, {"testing", 12, false, 3, 3, 0.2f}};
  q.linked_memories = {"mem_a", "mem_b"};
  q.recalled_memories = {"mem_a", "mem_b", "mem_c"};
  q.completed_at = "2026-01-04T09:30:12.000Z";
  q.event_log = {{"2026-01-03T00:00:00.000Z", "verified", "tests green", {"ctest: 40 passed"}},
                 {"2026-01-04T00:00:00.000Z", "completed", "parser shipped", {"merged"}}};
  save({q});
  struct Row {
    const char* name;
    const char* status;
    // The focus record's count and not the length of the stored plan: with 0 the card shows no
    // gate, although the quest file has "make test" in every row.
    std::uint32_t verify_count;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  };
  const std::vector<Row> rows{
      {"working, gates counted", "In progress", 1, {"MISSION", "Now  write the lexer", "1 gate", "$ make test"}, {"DONE"}},
      {"working, no gates", "In progress", 0, {"Now  write the lexer"}, {"1 gate", "$ make test"}},
      {"done",
       "done",
       0,
       {"DONE", "+42 XP", "1 level up", "recalled 3 - linked 2", "parser shipped", "2026-01-04 09:30"},
       {"Now  ", "tests green"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    chat().mission_focus = MissionFocus{"m1", "Parser", r.status, {{"write the lexer", "in-progress"}}, r.verify_count};
    chat().mission_card = MissionCardState{};
    chat().mission_card.visible = true;
    // Whether a card is open is kept in the UI by mission id and not in the card state just reset,
    // so it is set for each row.
    set_mission_card_expanded(ui_.ctx(), "m1", true);
    // The header's wrapping rows place their items from the frame before.
    for (int i = 0; i < 2; ++i) {
      ui_.frame([&](ui::Context& ctx) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(480, 640));
        ImGui::Begin("panel");
        (void)draw_mission_card(views, ctx, root, 460);
        ImGui::End();
      });
    }
    for (const std::string& t : r.shown) EXPECT_TRUE(app::testing::has_text(ui_.texts(), t)) << t;
    for (const std::string& t : r.hidden) EXPECT_FALSE(app::testing::has_text(ui_.texts(), t)) << t;
  }
}

TEST_F(MissionChatTest, AwardsSummingPastTheThirtyTwoBitRangeSaturate) {
  rpg::Quest q = quest("m1", "Parser");
  // The sum is 8,000,000,000, past the 32-bit limit of 4,294,967,295. Wrapped round it would show
  // as 3,705,032,704 XP, a believable but wrong number; the card has to stop at the limit.
  q.xp_awards = {{"a", 4'000'000'000u, true, 1, 2, 0}, {"b", 4'000'000'000u, true, 1, 2, 0}};
  const MissionCompletion c = mission_completion_of(q);
  ASSERT_EQ(c.xp_awards.size(), 2u);
  q.claim = claim_of("ses-me");
  save({q});
  chat().mission_focus = MissionFocus{"m1", "Parser", "Done", {{"x", "done"}}, 0};
  chat().mission_card.visible = true;
  set_mission_card_expanded(ui_.ctx(), "m1", true);
  ui_.frame([&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(480, 640));
    ImGui::Begin("panel");
    (void)draw_mission_card(views, ctx, root, 460);
    ImGui::End();
  });
  EXPECT_TRUE(app::testing::has_text(ui_.texts(), "+4294967295 XP"));
  EXPECT_TRUE(app::testing::has_text(ui_.texts(), "2 level ups"));
}

// ---- gate removal --------------------------------------------------------------

TEST_F(MissionChatTest, RemovingAGateRewritesOnlyThatMission) {
  rpg::Quest a = quest("m1", "Parser");
  // Removing "make test" takes the first and the third step: the kind is compared without regard
  // to case and the value without its outer blanks. The manual step stays although its text is the
  // same, and so does "lint". The count therefore goes from 3 to 1.
  a.verification_plan = {{"command", "make test"}, {"manual", "make test"}, {"COMMAND", " make test "}, {"command", "lint"}};
  rpg::Quest b = quest("m10", "Other");
  b.verification_plan = {{"command", "make test"}};
  save({a, b});
  chat().mission_focus = MissionFocus{"m1", "Parser", "In progress", {}, 3};
  // The other mission has the same gate and an id that begins with the focus mission's, so a
  // removal that matched by gate alone, or by the start of the id, would change this text.
  const std::string other_before = jq(quest_file(), ".quests[] | select(.id == \"m10\")");
  MissionCardRequests out;
  out.remove_gate = "  make test";
  apply_mission_card_requests(panel.services, chat(), *panel.commands, root, out);
  ASSERT_TRUE(removal_answered());
  EXPECT_EQ(last_note(), "Removed verification gate: $ make test");
  EXPECT_EQ(chat().mission_focus->verify_count, 1u);
  EXPECT_EQ(jq(quest_file(), ".quests[] | select(.id == \"m1\") | [.verificationPlan[] | .kind + \":\" + .value]"),
            "[\"manual:make test\",\"command:lint\"]");
  EXPECT_EQ(jq(quest_file(), ".quests[] | select(.id == \"m10\")"), other_before);

  // A gate no longer there: nothing written, nothing said.
  const std::string bytes = read_file(quest_file());
  // The number of entries is compared because the earlier notice is still the last one:
  // last_note() would read the same if a second had been added.
  const std::size_t notes = chat().transcript.entries.size();
  remove_mission_gate(panel.services, chat(), root, "make test");
  ASSERT_TRUE(removal_answered());
  EXPECT_EQ(chat().transcript.entries.size(), notes);
  EXPECT_EQ(read_file(quest_file()), bytes);
}

TEST_F(MissionChatTest, AGateRemovalThatCannotGoAheadSaysSoAndLeavesTheFileAlone) {
  rpg::Quest other = quest("m10", "Other");
  other.verification_plan = {{"command", "make test"}};
  save({other});
  // The focus mission was deleted; another mission's id extends its id.
  chat().mission_focus = MissionFocus{"m1", "Parser", "In progress", {}, 1};
  const std::string bytes = read_file(quest_file());
  remove_mission_gate(panel.services, chat(), root, "make test");
  ASSERT_TRUE(removal_answered());
  EXPECT_EQ(last_note(), "Couldn't remove gate: Mission not found.");
  EXPECT_EQ(read_file(quest_file()), bytes);

  rpg::Quest focus = quest("m1", "Parser");
  focus.verification_plan = {{"command", "make test"}};
  save({focus, other});
  const std::string before = read_file(quest_file());
  {
    // A lock never freed: the lock's limit text is the notice.
    vessarin::testing::LockHolder holder(root);
    // The removal is asked for only when the other process has the lock; asked earlier, it could
    // get the lock first and succeed.
    ASSERT_TRUE(holder.ready());
    remove_mission_gate(panel.services, chat(), root, "make test");
    ASSERT_TRUE(removal_answered());
  }
  EXPECT_EQ(last_note(), std::string("Couldn't remove gate: ") + brain::kWriteLockTimeout);
  EXPECT_EQ(read_file(quest_file()), before);
}

TEST_F(MissionChatTest, AGateRemovalAnswersAtALaterFrameWithItsButtonsDisabledMeanwhile) {
  rpg::Quest a = quest("m1", "Parser");
  a.claim = claim_of("ses-me");
  a.verification_plan = {{"command", "make test"}};
  save({a});
  chat().mission_focus = MissionFocus{"m1", "Parser", "In progress", {{"write the lexer", "in-progress"}}, 1};
  chat().mission_card.visible = true;
  set_mission_card_expanded(ui_.ctx(), "m1", true);
  const std::string before = read_file(quest_file());
  // Another brain write of the project runs first: the removal waits
  // behind it on the project's lane.
  const LaneHold hold(*panel.services.jobs.brain_lanes, root);
  // From here on the lane is taken, so the removal can't have been carried out during the frames
  // below, however slow they are.
  ASSERT_TRUE(hold.started->wait());
  ui_.frame([&](ui::Context&) {
    MissionCardRequests out;
    out.remove_gate = "make test";
    apply_mission_card_requests(panel.services, chat(), *panel.commands, root, out);
  });
  for (int i = 0; i < 3; ++i) {
    ui_.frame([&](ui::Context& ctx) {
      (void)drain_gate_removals(panel.services, panel.open_sessions());
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(480, 640));
      ImGui::Begin("panel");
      (void)draw_mission_card(views, ctx, root, 460);
      ImGui::End();
    });
  }
  EXPECT_TRUE(chat().mission_card.gate_removal_pending);
  EXPECT_EQ(read_file(quest_file()), before);
  EXPECT_NE(last_note(), "Removed verification gate: $ make test");
  // A second click meanwhile asks nothing more.
  remove_mission_gate(panel.services, chat(), root, "make test");
  hold.go->set();
  ASSERT_TRUE(frames_until([&] { return last_note() == "Removed verification gate: $ make test"; }));
  EXPECT_FALSE(chat().mission_card.gate_removal_pending);
  EXPECT_EQ(chat().mission_focus->verify_count, 0u);
  EXPECT_TRUE(stored()[0].verification_plan.empty());
  const std::size_t notes = chat().transcript.entries.size();
  // With the lane idle no further answer is on its way. The drain after this would bring in a
  // second one if the repeated click had queued it.
  ASSERT_TRUE(frames_until([&] { return !panel.services.jobs.brain_lanes->busy(root); }));
  ui_.frame([&](ui::Context&) { (void)drain_gate_removals(panel.services, panel.open_sessions()); });
  EXPECT_EQ(chat().transcript.entries.size(), notes) << "one removal, one notice";
}

TEST_F(MissionChatTest, AGateRemovalWaitsForTheBrainLockWhileFramesGoOn) {
  // The lock's wait is timed by a real clock here.
  SystemClock real;
  // A second store and engine on the real clock, over the same folder. The fixture's own store
  // still writes the starting file, and the removal goes through this engine.
  auto real_store =
      std::make_shared<rpg::QuestStore>(rpg::real_quest_files(real), real, NoticeSink([](const std::string&) {}));
  panel.services.run_services->missions = std::make_shared<brain::missions::MissionEngine>(
      brain::missions::MissionEngineServices{real_store, {}, nullptr, nullptr});
  rpg::Quest a = quest("m1", "Parser");
  a.verification_plan = {{"command", "make test"}};
  save({a});
  chat().mission_focus = MissionFocus{"m1", "Parser", "In progress", {}, 1};
  const std::string before = read_file(quest_file());
  vessarin::testing::LockHolder holder(root);
  ASSERT_TRUE(holder.ready());
  ui_.frame([&](ui::Context&) { remove_mission_gate(panel.services, chat(), root, "make test"); });
  // Few frames, because the wait for the lock has a limit: the lock has to be released before
  // that, or the answer would be the timeout notice and not the removal.
  for (int i = 0; i < 2; ++i) {
    ui_.frame([&](ui::Context&) { (void)drain_gate_removals(panel.services, panel.open_sessions()); });
  }
  EXPECT_TRUE(chat().mission_card.gate_removal_pending);
  EXPECT_EQ(read_file(quest_file()), before);
  holder.release();
  ASSERT_TRUE(frames_until([&] { return !chat().mission_card.gate_removal_pending; }));
  EXPECT_EQ(last_note(), "Removed verification gate: $ make test");
  EXPECT_TRUE(real_store->load(root).quests[0].verification_plan.empty());
}

TEST_F(MissionChatTest, AResumeAnsweredAfterItsChatWasResetIsDropped) {
  rpg::Quest q = quest("m1", "Parser");
  q.next_action = "write the parser";
  save({q});
  chat().transcript.entries = {sessions::TranscriptEntry{}};
  const LaneHold hold(*panel.services.jobs.brain_lanes, root);
  ASSERT_TRUE(hold.started->wait());
  ui_.frame([&](ui::Context&) { resume_mission(views, root, "m1"); });
  EXPECT_TRUE(chat().mission_card.resume_pending);
  // A second ask meanwhile is refused.
  resume_mission(views, root, "m1");
  panel.reset_session(false);
  // A marker entry in the new chat. A resume that is carried out empties the transcript, so the
  // entry still being there shows that the late answer was not applied.
  chat().transcript.entries = {sessions::TranscriptEntry{}};
  hold.go->set();
  // Waits for the job to finish and not for a change in the chat, since the expected result is
  // that nothing changes.
  ASSERT_TRUE(frames_until([&] { return !panel.services.jobs.brain_lanes->busy(root); }));
  ui_.frame([&](ui::Context&) { (void)drain_mission_resumes(views); });
  EXPECT_FALSE(chat().prompts.pending_kickoff);
  EXPECT_EQ(chat().transcript.entries.size(), 1u) << "the chat is left as it is";
}

TEST_F(MissionChatTest, AGateRemovalAnsweredAfterItsProjectClosedIsDropped) {
  rpg::Quest a = quest("m1", "Parser");
  a.verification_plan = {{"command", "make test"}};
  save({a});
  chat().mission_focus = MissionFocus{"m1", "Parser", "In progress", {}, 1};
  const LaneHold hold(*panel.services.jobs.brain_lanes, root);
  ASSERT_TRUE(hold.started->wait());
  remove_mission_gate(panel.services, chat(), root, "make test");
  // Counted after the request and before the answer, so that a notice from the late answer would
  // show as one more entry.
  const std::size_t notes = chat().transcript.entries.size();
  // The panel no longer has the project open.
  panel.shown().folder = root / "elsewhere";
  hold.go->set();
  ASSERT_TRUE(frames_until([&] { return !panel.services.jobs.brain_lanes->busy(root); }));
  ui_.frame([&](ui::Context&) { (void)drain_gate_removals(panel.services, panel.open_sessions()); });
  EXPECT_EQ(chat().transcript.entries.size(), notes);
  EXPECT_EQ(chat().mission_focus->verify_count, 1u);
}

TEST_F(MissionChatTest, ShowOnBoardAsksTheBoardForTheMission) {
  chat().mission_focus = MissionFocus{"m1", "Parser", "In progress", {}, 0};
  // Any value but zero will do: it stands for a fold that is due, which the toggled request has to
  // cancel.
  chat().mission_card.fold_at = 9;
  MissionCardRequests out;
  out.toggled = true;
  out.show_on_board = true;
  apply_mission_card_requests(panel.services, chat(), *panel.commands, root, out);
  EXPECT_EQ(chat().mission_card.fold_at, 0);
  const std::vector<app::AppCommand> pushed = panel.commands->take_all();
  // Exactly one command: the toggle is settled within the card and sends nothing to the program.
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(std::get<app::cmd::ShowBoardItem>(pushed[0]), (app::cmd::ShowBoardItem{false, "m1"}));
}

// ---- resuming ------------------------------------------------------------------

TEST_F(MissionChatTest, ResumeMissionTable) {
  const std::string sixty(60, 'x');
  struct Row {
    const char* name;
    const char* id;
    bool busy;
    std::optional<std::string> next_action;
    std::string title;
    bool kickoff;
    std::string prompt_start;
  };
  // The id "m" is the beginning of the stored "m1", so a lookup has to compare ids whole. A next
  // action of blanks counts as none, and one with blanks around it goes into the prompt trimmed.
  const std::vector<Row> rows{
      {"busy", "m1", true, "write the parser", "Parser", false, ""},
      {"unknown id", "m", false, "write the parser", "Parser", false, ""},
      {"next action", "m1", false, "  write the parser  ", "Parser",  true,
       "Resume the mission \"Parser\". Pick up from the recorded next action: write the parser. Keep"},
      {"blank next action", "m1", false, "   ", "Parser", true, "Resume the mission \"Parser\" and carry it to completion"},
      {"long title", "m1", false, std::nullopt, sixty, true, "Resume the mission \"" + sixty + "\" and carry"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    chat().prompts.pending_kickoff.reset();
    chat().run.running = r.busy;
    chat().transcript.entries = {sessions::TranscriptEntry{}};
    rpg::Quest q = quest("m1", r.title);
    q.next_action = r.next_action;
    save({q});
    resume_mission(views, root, r.id);
    // The flag is lowered right after the ask, so the busy row can pass only if the chat's state
    // is judged when the resume is asked for and not when the answer arrives.
    chat().run.running = false;
    ASSERT_TRUE(resume_answered());
    ASSERT_EQ(chat().prompts.pending_kickoff.has_value(), r.kickoff);
    const std::vector<rpg::Quest> now_stored = stored();
    const rpg::Quest* after = stored_one(now_stored, "m1");
    ASSERT_NE(after, nullptr);
    if (!r.kickoff) {
      EXPECT_FALSE(after->claim) << "no claim";
      EXPECT_EQ(chat().transcript.entries.size(), 1u) << "the chat is left alone";
      continue;
    }
    EXPECT_TRUE(chat().transcript.entries.empty()) << "the chat starts afresh";
    // Searching backwards from position 0 can only match at the start, so this tests that the
    // prompt begins with the given text without fixing the rest of it.
    EXPECT_EQ(chat().prompts.pending_kickoff->prompt.rfind(r.prompt_start, 0), 0u) << chat().prompts.pending_kickoff->prompt;
    ASSERT_TRUE(after->claim);
    EXPECT_EQ(after->claim->session_id, "ses-me");
    const std::string& label = chat().prompts.pending_kickoff->display;
    EXPECT_EQ(label, resume_mission_label(r.title));
    if (r.title == sixty) {
      // The title's 60 characters are cut to 40: the first 15, the ellipsis as one, and the last
      // 24. The prefix "Resume: " is not part of that count.
      EXPECT_EQ(label, "Resume: " + std::string(15, 'x') + "\u2026" + std::string(24, 'x'));
    }
  }
}

TEST_F(MissionChatTest, TheResumeCardOffersTheLatestUnfinishedMission) {
  rpg::Quest older_claim = quest("claimed", "Claimed by another");
  older_claim.claim = claim_of("ses-other", "2026-02-01T00:00:00.000Z");
  older_claim.next_action = "go on";
  rpg::Quest later = quest("later", "Created later");
  later.created_at = "2026-03-01T00:00:00.000Z";
  later.event_log = {{"2026-03-01T00:00:00.000Z", "checkpoint", "half way", {}}};
  rpg::Quest silent = quest("silent", "Nothing recorded");
  silent.created_at = "2027-01-01T00:00:00.000Z";
  rpg::Quest campaign = quest("camp", "Campaign work");
  campaign.created_at = "2027-01-01T00:00:00.000Z";
  campaign.campaign_id = "qst_c1";
  campaign.next_action = "x";
  rpg::Quest own = quest("own", "My own claim");
  own.claim = claim_of("ses-me", "2027-06-01T00:00:00.000Z");
  own.next_action = "x";
  rpg::Quest done = quest("done", "Done");
  done.created_at = "2027-01-01T00:00:00.000Z";
  done.status = rpg::QuestStatus::Completed;
  done.column = rpg::BoardColumn::Done;
  done.next_action = "x";
  const std::vector<rpg::Quest> all{older_claim, later, silent, campaign, own, done};
  // Two missions can be offered: "claimed", held by another session since February 2026, and
  // "later", created in March 2026, whose logged event serves in place of a next action. The later
  // one wins. The others have newer dates, so each would win if its reason for being left out were
  // not applied.
  std::optional<MissionResumeOffer> offer = pick_resume_offer(all, "ses-me", clock);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->mission_id, "later");
  // Each of the four is ruled out for its own reason: nothing recorded to go on from, part of a
  // campaign, already held by this session, or completed.
  EXPECT_FALSE(pick_resume_offer({silent, campaign, own, done}, "ses-me", clock));

  save(all);
  EXPECT_FALSE(resume_offer_of(views, root, 1.0)) << "the offer is the pool's answer";
  EXPECT_EQ(answered_offer(root, 1.0), offer);
  EXPECT_EQ(resume_offer_of(views, root, 1.5), offer) << "kept within the second, nothing asked";
  EXPECT_FALSE(chat().mission_card.resume.asking);
  // The file changes: the next ask after the second reads it again.
  rpg::Quest newest = quest("newest", "Newest");
  newest.created_at = "2027-12-01T00:00:00.000Z";
  newest.next_action = "x";
  std::vector<rpg::Quest> more = all;
  more.push_back(newest);
  save(more);
  EXPECT_EQ(resume_offer_of(views, root, 1.9), offer) << "the last answer holds until the next";
  EXPECT_EQ(answered_offer(root, 2.5), (MissionResumeOffer{"newest", "Newest"}));
  chat().transcript.entries.push_back(sessions::TranscriptEntry{});
  EXPECT_FALSE(resume_offer_of(views, root, 3.0)) << "a chat with one entry offers nothing";
  // Without a workspace there is no quest file to ask about, so there is no offer either.
  EXPECT_FALSE(resume_offer_of(views, std::nullopt, 3.0));
}

// An offer asked for one session and answered after the chat moved to
// another is dropped: the new session's own answer is the one shown (here
// the mission the first session holds is the second's to resume).
TEST_F(MissionChatTest, AResumeOfferAnsweredForAnEarlierSessionIsDropped) {
  rpg::Quest own = quest("own", "Held by me");
  // The claim makes the two sessions' answers differ: the mission is no offer for "ses-me", which
  // holds it, but it is one for "ses-other".
  own.claim = claim_of("ses-me", "2027-06-01T00:00:00.000Z");
  own.next_action = "go on";
  save({own});
  BlockingPool pool(1);
  auto go = std::make_shared<vessarin::testing::Signal>();
  auto started = std::make_shared<vessarin::testing::Signal>();
  pool.post([go, started] {
    started->set();
    (void)go->wait();
  });
  ASSERT_TRUE(started->wait());
  panel.services.run_services->start.pool = &pool;
  ui_.frame([&](ui::Context&) { EXPECT_FALSE(resume_offer_of(views, root, 1.0)); });
  ASSERT_TRUE(chat().mission_card.resume.asking);
  // The session changes while the first ask still waits behind the held worker, so its answer is
  // sure to arrive too late.
  chat().session_key = "ses-other";
  ui_.frame([&](ui::Context&) { EXPECT_FALSE(resume_offer_of(views, root, 1.0)); });
  go->set();
  // If the first session's answer were taken, the result would be no offer at all, so getting the
  // mission shows that the second session's answer was used.
  EXPECT_EQ(answered_offer(root, 1.0), (MissionResumeOffer{"own", "Held by me"}));
  panel.services.run_services->start.pool = nullptr;
}

TEST_F(MissionChatTest, TheResumeRowShortensTheTitleAndResumesOnClick) {
  const std::string title = "Write the incremental parser for configs";  // 40 characters
  ASSERT_EQ(title.size(), 40u);
  rpg::Quest q = quest("m1", title);
  q.next_action = "finish the lexer";
  save({q});
  // Computed by the same function and limit as the row is expected to use, so the test keeps its
  // meaning if the limit changes, as long as 40 characters remain too long for it.
  const std::string shown = chat_text::ellipsize_middle(title, kResumeRowTitleChars);
  // As the pass does: the room first (which takes the pool's answer), then
  // the card.
  auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(480, 640));
    ImGui::Begin("composer");
    (void)resume_card_room(views, root, ctx.time());
    (void)draw_resume_card(views, ctx, root, ui::Color32::rgb(90, 160, 255), 460);
    ImGui::End();
  };
  // The offer is the pool's answer: frames until it is drawn.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    ui_.frame(draw);
    return app::testing::has_text(ui_.texts(), shown);
  }));
  EXPECT_FALSE(app::testing::has_text(ui_.texts(), title));
  // The first word of the shortened title is long enough to be found and gives the point to hover
  // over; the full title is then expected in the tooltip, not in the row.
  const std::vector<ImVec2> word = ui_.word_centres(shown.substr(0, shown.find(' ')));
  ASSERT_FALSE(word.empty());
  ui_.move(word[0].x, word[0].y);
  ui_.frame(draw);
  ui_.frame(draw);
  EXPECT_TRUE(app::testing::has_text(ui_.texts(), title)) << "the tooltip holds the full title";
  const std::vector<ImVec2> resume = ui_.word_centres("Resume");
  ASSERT_FALSE(resume.empty());
  ui_.click(resume[0].x, resume[0].y, draw);
  // The claim is the pool's: the kickoff comes with its answer, the card's
  // Resume waiting meanwhile.
  EXPECT_TRUE(chat().mission_card.resume_pending);
  ASSERT_TRUE(resume_answered());
  ASSERT_TRUE(chat().prompts.pending_kickoff);
  EXPECT_NE(chat().prompts.pending_kickoff->prompt.find("finish the lexer"), std::string::npos);
  ASSERT_TRUE(stored()[0].claim);
  EXPECT_EQ(stored()[0].claim->session_id, "ses-me");
}


// An offer answered after the frame laid out the composer's room (the pool
// done between the room and the card) is drawn from the next frame on, in
// the room made for it: never for one frame over the composer, where a
// click aimed at it lands on the next frame's layout.
TEST_F(MissionChatTest, TheResumeCardIsDrawnOnlyInAFrameThatMadeRoomForIt) {
  rpg::Quest q = quest("m1", "Config parser");
  q.next_action = "finish the lexer";
  save({q});
  BlockingPool pool(1);
  panel.services.run_services->start.pool = &pool;
  // Starts at a value that no layout gives, so the 0 checked after the first frame has to come
  // from the call.
  float room = -1;
  bool drawn = false;
  ui_.frame([&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(480, 640));
    ImGui::Begin("composer");
    // Asks for the offer and, with no answer yet, gives no room. This result settles the frame:
    // the answer that arrives below, before the card is drawn, must not bring the card in.
    room = resume_card_room(views, root, ctx.time());
    // The ask is answered before the card is drawn: the one worker has run
    // it once a job posted after it ran.
    auto after = std::make_shared<vessarin::testing::Signal>();
    pool.post([after] { after->set(); });
    EXPECT_TRUE(after->wait());
    (void)draw_resume_card(views, ctx, root, ui::Color32::rgb(90, 160, 255), 460);
    ImGui::End();
  });
  EXPECT_EQ(room, 0.0f);
  EXPECT_FALSE(app::testing::has_text(ui_.texts(), "Config parser")) << "drawn in a frame without its room";
  ui_.frame([&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(480, 640));
    ImGui::Begin("composer");
    room = resume_card_room(views, root, ctx.time());
    drawn = draw_resume_card(views, ctx, root, ui::Color32::rgb(90, 160, 255), 460);
    ImGui::End();
  });
  EXPECT_GT(room, 0.0f);
  // The result does not tell whether the card was drawn: it is false here, with no click made,
  // while the title is on the screen.
  EXPECT_FALSE(drawn);
  EXPECT_TRUE(app::testing::has_text(ui_.texts(), "Config parser"));
  panel.services.run_services->start.pool = nullptr;
}

// ---- bad input -------------------------------------------------------------------

TEST_F(MissionChatTest, TenThousandMissionsAndATenKilobyteTodo) {
  std::vector<rpg::Quest> all;
  for (int i = 0; i < 10000; ++i) {
    rpg::Quest q = quest("qst_" + std::to_string(i));
    // Pads the milliseconds to three digits, so 7 becomes "007" and the text stays a valid time
    // whose order as text is its order in time.
    q.created_at = "2026-01-01T00:00:00." + std::string(3 - std::to_string(i % 1000).size(), '0') +
                   std::to_string(i % 1000) + "Z";
    // Only the even missions have something to resume from, so half of the file has to be passed
    // over in the choice.
    if (i % 2 == 0) q.next_action = "step " + std::to_string(i);
    all.push_back(std::move(q));
  }
  all[4321].created_at = "2026-05-01T00:00:00.000Z";
  all[4321].verification_plan = {{"command", "make test"}};
  all[4321].claim = claim_of("ses-me", "2026-01-01T00:00:00.000Z");
  all[4323].created_at = "2026-06-01T00:00:00.000Z";  // no next action, no events: never offered
  save(all);
  std::optional<MissionResumeOffer> offer = answered_offer(root, 1.0);
  ASSERT_TRUE(offer);
  // The latest time among the missions with a next action ends in .998, since .999 falls on odd
  // numbers, which have none. Ten missions share it, from qst_998 to qst_9998, and the first in
  // the file is chosen.
  EXPECT_EQ(offer->mission_id, "qst_998") << "the session's own claim is not offered";

  // A 10 KB todo: kept whole, fingerprinted, drawn.
  mission_event("qst_4321", "Mission qst_4321", "In progress");
  const std::string big(10 * 1024, 'y');
  todos_event({{big, "pending"}, {"small", "done"}});
  ASSERT_EQ(chat().mission_focus->todos.size(), 2u);
  EXPECT_EQ(chat().mission_focus->todos[0].text.size(), big.size());
  EXPECT_NE(mission_card_fingerprint("In progress", {{big, rpg::TodoStatus::Pending}, {"small", rpg::TodoStatus::Done}}),
            mission_card_fingerprint("In progress", {{std::string(10 * 1024 - 1, 'y'), rpg::TodoStatus::Pending},
                                                     {"small", rpg::TodoStatus::Done}}));
  float height = 0;
  ui_.frame([&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(480, 640));
    ImGui::Begin("panel");
    height = draw_mission_card(views, ctx, root, 460);
    ImGui::End();
  });
  EXPECT_GT(height, 0);
  const std::optional<MissionCardView> view = prepare_mission_card(panel.services, chat(), root, ui_.time());
  ASSERT_TRUE(view);
  EXPECT_EQ(view->gates, std::vector<std::string>{"make test"});

  // The gate goes from that one mission; the other 9,999 are as they were.
  const std::string others_before = jq(quest_file(), "[.quests[] | select(.id != \"qst_4321\")] | length");
  remove_mission_gate(panel.services, chat(), root, "make test");
  ASSERT_TRUE(removal_answered());
  EXPECT_EQ(last_note(), "Removed verification gate: $ make test");
  EXPECT_EQ(others_before, "9999");
  const std::vector<rpg::Quest> after = stored();
  ASSERT_EQ(after.size(), all.size());
  // Compares by index with the list that was saved, so this checks the order of the missions as
  // well as every field of the untouched ones.
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i].id == "qst_4321") {
      EXPECT_TRUE(after[i].verification_plan.empty());
    } else {
      EXPECT_EQ(after[i], all[i]) << after[i].id;
    }
  }
}

}  // namespace mission_chat_test
}  // namespace vessarin::agent_panel
