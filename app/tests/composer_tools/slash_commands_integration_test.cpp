// The slash commands carried out on a panel over real files: /cancel with a
// queued dispatch, the dispatch usage and card, /tidy's kickoff, the
// campaign lookup over a real campaigns file and quest file, /run-campaign
// without a campaign, and /compact: small chats, a shrink adopted with its
// archive, an unwritable history folder, a model's summary, a conversation
// that changed while the job ran and a second /compact meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent/context/compaction.hpp"
#include "agent/context/size_estimate.hpp"
#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/panel_composer_tools_host.hpp"
#include "mission_views/campaigns/campaign_launch.hpp"
#include "composer_tools/slash_commands.hpp"
#include "composer_tools/slash_runner.hpp"
#include "brain/base/maintenance_services.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "chat_parts/run_services.hpp"
#include "dispatch/dispatches.hpp"
#include "support/headless_ui.hpp"
#include "support/scoped_env.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace vessarin::agent_panel {
namespace slash_runner_test {

namespace rpg = brain::rpg;
namespace camp = brain::campaign;
using sessions::EntryRole;

// A maintenance model that answers every question with one summary and
// counts the questions.
class SummaryModel final : public brain::MaintenanceModel {
 public:
  // Reports a model as present, so a compaction that is given this object can take the summary
  // path instead of the plain shrink.
  bool configured() override { return true; }
  std::optional<std::string> ask(std::string_view, std::string_view) override {
    // The reply is the same whatever the question, so tests judge only the number of questions and
    // the prefix put in front of the summary. The counter is atomic because a compaction job may
    // ask from another thread than the one reading it.
    ++asked;
    return std::string("the operator asked for a parser; it was written and tested");
  }
  std::atomic<int> asked{0};
};

// The sleep-time consolidation, counting its passes and the context given.
class CountingSleep final : public brain::SleepTimeMemory {
 public:
  // Counts the call and returns no result, so nothing is consolidated on disk. The paths and the
  // transcript text are ignored; only the presence of a transcript is recorded.
  std::optional<std::vector<std::string>> consolidate_memories(const std::filesystem::path&,
                                                               std::optional<std::string> transcript) override {
    // Counted before the pass itself: a test that waits until passes reaches 1 can then read
    // with_context and be sure this call is already reflected in it. The other order would leave a
    // gap between the two.
    if (transcript) ++with_context;
    ++passes;
    return std::nullopt;
  }
  std::vector<std::string> extract_run_knowledge(const std::filesystem::path&, std::string) override { return {}; }
  std::atomic<int> passes{0};
  std::atomic<int> with_context{0};
};

// Every test gets its own folder, stores and panel. Member order matters: the store keeps to the
// clock, the engine to the store and the panel to the UI context, so each is declared after what
// it uses and destroyed before it.
class SlashRunnerTest : public ::testing::Test {
 protected:
  // Wires the members together after construction. The run services get a raw pointer to the
  // fixture's clock, so work started by a test has to end before the fixture goes. Both the shown
  // project and its visible chat are pointed at the temporary folder.
  void SetUp() override {
    svc->missions = missions;
    svc->clock = &clock;
    svc->maintenance = maintenance;
    panel.services.run_services = svc;
    panel.shown().folder = root;
    chat().project_folder = root;
    chat().session_key = "ses-me";
  }
  // Looks the visible chat up on each call instead of keeping a reference, so it stays right when
  // a test adds channels to the panel.
  ChatChannel& chat() { return panel.visible(); }
  // Answers to commands are appended to the transcript, so the last entry is the latest answer. An
  // empty transcript yields an empty string, which makes a comparison fail instead of reading past
  // the end.
  std::string last_text() { return chat().transcript.entries.empty() ? std::string() : chat().transcript.entries.back().text; }
  // Goes the way typed text goes: parse first, then carry out with the temporary folder as
  // workspace. A failed ASSERT leaves only this helper, not the calling test. Cases without a
  // workspace cannot use it and call run_slash_command directly.
  void run(const std::string& text) {
    const std::optional<SlashCommand> cmd = parse_slash_command(text);
    ASSERT_TRUE(cmd) << text;
    PanelComposerToolsHost host(panel);
    run_slash_command(host, *cmd, std::optional<std::filesystem::path>(root));
  }
  // Builds a mission tied to its campaign by id. It is Active unless told otherwise, which leaves
  // the campaign something to run; a campaign whose missions are all Completed is not offered.
  rpg::Quest quest(std::string id, std::string campaign, rpg::QuestStatus status = rpg::QuestStatus::Active) {
    rpg::Quest q;
    q.id = std::move(id);
    q.name = "Mission " + q.id;
    q.campaign_id = std::move(campaign);
    q.status = status;
    q.created_at = "2026-01-01T00:00:00.000Z";
    return q;
  }
  camp::Campaign campaign(std::string id, std::string title, camp::CampaignState state, std::string created) {
    camp::Campaign c;
    c.id = std::move(id);
    c.title = std::move(title);
    c.status = state;
    c.created_at = std::move(created);
    return c;
  }
  // Writes campaigns and missions to the two real files under root. The store is the one the
  // mission engine was built on, so the lookup reads what was saved here. A failed write ends this
  // helper, not the test.
  void save(const std::vector<camp::Campaign>& campaigns, const std::vector<rpg::Quest>& quests) {
    ASSERT_TRUE(camp::save_campaigns(root, campaigns, clock, NoticeSink([](const std::string&) {})));
    rpg::QuestStoreFile file;
    file.quests = quests;
    ASSERT_TRUE(store->save(root, file));
  }
  // A conversation of `n` messages: the system prompt, then user and
  // assistant turns of `chars` characters each.
  static agent::Conversation conversation(std::size_t n, std::size_t chars) {
    agent::Conversation c;
    c.push_back(agent::ChatMessage::system("system prompt"));
    // Starts at 1 because the system prompt already counts as message 0: conversation(10, 2000) is
    // the prompt and nine turns.
    for (std::size_t i = 1; i < n; ++i) {
      // The leading number keeps every message distinct. The fill letter alone would repeat after
      // 26 turns: messages 1 and 27 both use 'b'.
      const std::string text = std::to_string(i) + " " + std::string(chars, static_cast<char>('a' + i % 26));
      // Odd positions are the user's, so the turns alternate from message 1 on. With 30 messages
      // the last one, number 29, is a user turn.
      c.push_back(i % 2 ? agent::ChatMessage::user(text) : agent::ChatMessage::assistant(text));
    }
    return c;
  }
  // Drains on every poll, because a finished job is taken into its chat by drain_compactions and
  // not by the job alone. Until the first drain a test can still change the chat under the running
  // job. With no compaction in flight it returns at the first look.
  void wait_for_compaction() {
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      (void)drain_compactions(panel.services, panel.open_sessions());
      return !chat().transcript.compaction_in_flight;
    }));
  }
  // Only names the folder; it creates nothing, so a test can use its absence as proof that no
  // archive was written.
  std::filesystem::path history() const { return agent::context::compaction_history_dir(root); }

  // Declared first and so destroyed last: the folder outlives the stores and the panel that work
  // in it.
  testing::TempDir dir{"slash-runner"};
  std::filesystem::path root = dir.path();
  vessarin::testing::SteppedClock clock{1};
  std::shared_ptr<rpg::QuestStore> store =
      std::make_shared<rpg::QuestStore>(rpg::real_quest_files(clock), clock, NoticeSink([](const std::string&) {}));
  std::shared_ptr<brain::missions::MissionEngine> missions = std::make_shared<brain::missions::MissionEngine>(
      brain::missions::MissionEngineServices{store, {}, nullptr, nullptr});
  // Shared with the run services in SetUp, so a model or a sleep_time set later in a test still
  // reaches the compaction. Left as it is, a compaction has no SummaryModel to ask.
  std::shared_ptr<brain::MaintenanceServices> maintenance = std::make_shared<brain::MaintenanceServices>();
  std::shared_ptr<PanelRunServices> svc = std::make_shared<PanelRunServices>();
  app::testing::HeadlessUi ui_{480, 640, app::testing::vessarin_fonts()};
  AgentPanel panel = AgentPanel::create(ui_.ctx());
};

// One dispatch and two cancels: the first takes the request out of the queue and its card out of
// the transcript, the second finds nothing and says so.
TEST_F(SlashRunnerTest, CancelTwiceWithOneQueuedDispatch) {
  run("/dispatch Engineer: add a toggle");
  ASSERT_EQ(panel.services.dispatches.dispatch_requests.size(), 1U);
  // A copy, not a reference: /cancel empties this vector, and the number is still needed to look
  // for the card afterwards.
  const DispatchRequest req = panel.services.dispatches.dispatch_requests.front();
  EXPECT_EQ(req.specialist, "Engineer");
  EXPECT_EQ(req.task, "add a toggle");
  ASSERT_FALSE(chat().transcript.entries.empty());
  EXPECT_EQ(chat().transcript.entries.back().dispatch_no, req.dispatch_no);
  run("/cancel");
  EXPECT_TRUE(panel.services.dispatches.dispatch_requests.empty());
  EXPECT_EQ(last_text(), "Cancelled the last queued dispatch.");
  EXPECT_EQ(chat().transcript.entries.back().role, EntryRole::Note);
  // The confirmation is now the last entry, so looking at the back would not show whether the card
  // went. The whole transcript is searched for its number.
  for (const auto& e : chat().transcript.entries) EXPECT_NE(e.dispatch_no, req.dispatch_no) << "the card stayed";
  run("/cancel");
  EXPECT_EQ(last_text(), "Nothing queued to cancel (a dispatch already running keeps going).");
}

// The newer of two dispatches has its card in a chat that is not the visible one. /cancel typed in
// the visible chat must pick that dispatch and still remove its card there, leaving the older
// request queued.
TEST_F(SlashRunnerTest, CancelTakesTheNewestAndFindsItsCardInABackgroundChat) {
  run("/dispatch first task");
  ChatChannel other = panel.new_chat();
  other.project_folder = root;
  // Opened while the chat is still a local object, so the card is already in its transcript when
  // the chat is moved into the panel. After the move `other` must not be used again.
  const std::uint64_t second = open_dispatch(panel.services, other, root, "", "second task", "second task");
  panel.shown().channels.push_back(std::move(other));
  run("/cancel");
  ASSERT_EQ(panel.services.dispatches.dispatch_requests.size(), 1U);
  EXPECT_EQ(panel.services.dispatches.dispatch_requests.front().task, "first task");
  for (const auto& e : panel.shown().channels.front().transcript.entries) EXPECT_NE(e.dispatch_no, second);
  EXPECT_FALSE(remove_dispatch_card(panel.open_sessions(), 999999));
}

// A dispatch without a task prints the usage and queues nothing. A name with a colon but nothing
// behind it is not such a case: the whole text becomes the task.
TEST_F(SlashRunnerTest, DispatchUsageAndTheCardTitleOfALongTask) {
  for (const char* text : {"/dispatch", "/dispatch   ", "/dispatch Engineer:"}) {
    const std::size_t before = panel.services.dispatches.dispatch_requests.size();
    run(text);
    // The view is needed for the comparison: `text` is a const char*, and == on two of those would
    // compare addresses, not characters.
    if (std::string_view(text) == "/dispatch Engineer:") {
      // "Engineer:" is the task.
      ASSERT_EQ(panel.services.dispatches.dispatch_requests.size(), before + 1);
      EXPECT_EQ(panel.services.dispatches.dispatch_requests.back().task, "Engineer:");
      continue;
    }
    EXPECT_EQ(panel.services.dispatches.dispatch_requests.size(), before);
    EXPECT_EQ(last_text(), "Usage: /dispatch [specialist:] <task>  \u2014 e.g. /dispatch Engineer: add a dark-mode toggle to "
                           "the header");
    EXPECT_EQ(chat().transcript.entries.back().role, EntryRole::Assistant);
  }
  // 102,400 characters: the card title is cut to the first 60, while the queued request keeps them
  // all.
  const std::string task(100 * 1024, 'q');
  run("/dispatch " + task);
  // Both optionals are asserted before the title is read, since reading through an empty one would
  // be undefined.
  ASSERT_TRUE(chat().transcript.entries.back().notice);
  ASSERT_TRUE(chat().transcript.entries.back().notice->dispatch);
  EXPECT_EQ(chat().transcript.entries.back().notice->dispatch->title, std::string(60, 'q'));
  EXPECT_EQ(panel.services.dispatches.dispatch_requests.back().task.size(), task.size());
  // Without a workspace nothing is queued.
  const std::size_t queued = panel.services.dispatches.dispatch_requests.size();
  PanelComposerToolsHost host(panel);
  // The command is built by hand because run() always supplies a workspace. Here a task is
  // present, so only the missing workspace can stop it.
  run_slash_command(host, SlashDispatch{"", "x"}, std::nullopt);
  EXPECT_EQ(panel.services.dispatches.dispatch_requests.size(), queued);
  EXPECT_EQ(last_text(), "No workspace open.");
}

// The same command takes two ways. In an idle chat the prompt becomes the pending kickoff; while a
// run is going it joins the operator queue and leaves the kickoff empty.
TEST_F(SlashRunnerTest, TidyBecomesThePendingKickoffOrQueuesBehindARun) {
  // 161 is the first count whose prompt mentions the watermark. The prompt must say exactly 161,
  // so the command may not add an entry of its own before it counts.
  for (int i = 0; i < 161; ++i) chat().transcript.entries.push_back(new_transcript_entry(EntryRole::User, "x"));
  run("/tidy");
  ASSERT_TRUE(chat().prompts.pending_kickoff);
  EXPECT_EQ(chat().prompts.pending_kickoff->display, "Tidy this project's chat");
  EXPECT_NE(chat().prompts.pending_kickoff->prompt.find("(161 live turns, already past the auto-fold watermark)"),
            std::string::npos);
  // Cleared so that the later check on pending_kickoff speaks about the second /tidy and not about
  // what the first one left behind.
  chat().prompts.pending_kickoff.reset();
  chat().run.running = true;
  run("/tidy");
  EXPECT_FALSE(chat().prompts.pending_kickoff);
  ASSERT_EQ(chat().prompts.operator_queue.size(), 1U);
  EXPECT_EQ(chat().prompts.operator_queue.front().display, "Tidy this project's chat");
  chat().run.running = false;
}

// A campaign is runnable when it is planning, running or paused and still has an unfinished
// mission. An argument naming such a campaign picks it; an empty or unfit argument falls back to
// the newest runnable one.
TEST_F(SlashRunnerTest, RunnableCampaignsOverRealFiles) {
  // The dates set a trap for a lookup that picks before it filters. qst_closed is the newest of
  // all but Done, and qst_done is newer than qst_old but has only a completed mission. That leaves
  // qst_old and qst_new, of which qst_new is newer.
  save({campaign("qst_old", "Old", camp::CampaignState::Paused, "2026-01-01T00:00:00.000Z"),
        campaign("qst_done", "Finished", camp::CampaignState::Running, "2026-01-02T00:00:00.000Z"),
        campaign("qst_new", "Newest", camp::CampaignState::Planning, "2026-01-03T00:00:00.000Z"),
        campaign("qst_closed", "Closed", camp::CampaignState::Done, "2026-01-04T00:00:00.000Z")},
       {quest("m1", "qst_old"), quest("m2", "qst_done", rpg::QuestStatus::Completed), quest("m3", "qst_new"),
        quest("m4", "qst_closed")});
  auto* m = missions.get();
  const struct {
    const char* argument;
    std::optional<RunnableCampaign> want;
  } cases[] = {
      {"", RunnableCampaign{"qst_new", "Newest"}},
      {"  qst_old ", RunnableCampaign{"qst_old", "Old"}},
      {"qst_unknown", RunnableCampaign{"qst_new", "Newest"}},
      {"qst_done", RunnableCampaign{"qst_new", "Newest"}},    // every mission done
      {"qst_closed", RunnableCampaign{"qst_new", "Newest"}},  // not planning, running or paused
  };
  for (const auto& c : cases) EXPECT_EQ(find_runnable_campaign(m, root, c.argument), c.want) << c.argument;
  EXPECT_EQ(newest_runnable_campaign(m, root), (RunnableCampaign{"qst_new", "Newest"}));
  // No engine, or a folder without campaign files, gives an empty answer rather than an error.
  EXPECT_FALSE(find_runnable_campaign(nullptr, root, ""));
  EXPECT_FALSE(find_runnable_campaign(m, root / "nowhere", ""));
}

// The two refusals differ: with a workspace but no campaign the chat gets an answer, without a
// workspace the command adds no entry at all.
TEST_F(SlashRunnerTest, RunCampaignWithoutACampaignSaysSoAndWithoutAWorkspaceDoesNothing) {
  run("/run-campaign qst_x");
  EXPECT_EQ(last_text(), "No runnable campaign found. Plan one with CampaignPlan first.");
  EXPECT_EQ(chat().transcript.entries.back().role, EntryRole::Assistant);
  const std::size_t n = chat().transcript.entries.size();
  PanelComposerToolsHost host(panel);
  run_slash_command(host, SlashRunCampaign{""}, std::nullopt);
  EXPECT_EQ(chat().transcript.entries.size(), n);
}

// The argument matches no id, so the fallback to the newest runnable campaign is what starts. The
// active mission m3 is what makes that campaign runnable.
TEST_F(SlashRunnerTest, RunCampaignStartsTheFoundCampaign) {
  save({campaign("qst_new", "Newest", camp::CampaignState::Planning, "2026-01-03T00:00:00.000Z")}, {quest("m3", "qst_new")});
  run("/run-campaign nothing-like-it");
  // Searched for rather than read from the back, since the launch may append further entries. It
  // is checked before any draining, so the command itself must have written it.
  bool user_entry = false;
  for (const auto& e : chat().transcript.entries) user_entry |= e.role == EntryRole::User && e.text == "Run campaign: Newest";
  EXPECT_TRUE(user_entry);
  // Either the conductor took it, or the launcher says why not, once the
  // launch's job (on the project's brain lane) answered.
  bool armed = false;
  // Either outcome ends the wait. Which one comes depends on whether the conductor can take the
  // campaign in this headless setup, and the test does not fix that.
  bool deferred = false;
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    (void)campaigns::drain_campaign_launches(panel.services, panel.open_sessions());
    armed = panel.services.conductor.conductor_campaign == std::optional<std::string>("qst_new");
    for (const std::string& d : panel.services.deferred_notices) deferred |= d.starts_with("campaign start deferred: ");
    return armed || deferred;
  }));
}

// Ten messages are exactly the two kept at the front plus the eight kept at the end. The job still
// runs and answers, but the conversation stays equal to its copy and no history folder appears.
TEST_F(SlashRunnerTest, CompactUnderElevenMessagesWritesNoArchive) {
  chat().transcript.api_messages = conversation(10, 2000);
  const agent::Conversation before = chat().transcript.api_messages;
  run("/compact");
  wait_for_compaction();
  EXPECT_FALSE(std::filesystem::exists(history()));
  // Only the first two and the last eight are kept whole; ten messages have no middle.
  EXPECT_EQ(last_text(), "Nothing to compact yet \u2014 the conversation is still small.");
  EXPECT_EQ(chat().transcript.api_messages, before);
  // Saving is requested although nothing was compacted: the transcript has gained the answer.
  EXPECT_TRUE(chat().record.save_requested);
}

// Of 30 messages, two at the front and eight at the end are kept, so 20 can shrink. Only the
// model's conversation gets smaller; the visible transcript keeps its entry and gains the note.
TEST_F(SlashRunnerTest, CompactShrinksTheMiddleArchivesItAndKeepsTheTranscript) {
  chat().transcript.api_messages = conversation(30, 3000);
  chat().transcript.entries.push_back(new_transcript_entry(EntryRole::User, "hello"));
  // Taken before the command, because the conversation is replaced when the job is adopted. The 29
  // turns alone hold about 87,000 characters, near 21,800 tokens at four characters each. The note
  // is compared word for word below, so both figures need the same estimate and division.
  const std::uint64_t before_tokens = agent::context::estimate_message_chars(chat().transcript.api_messages) / 4;
  run("/compact");
  wait_for_compaction();
  ASSERT_TRUE(std::filesystem::exists(history()));
  EXPECT_FALSE(std::filesystem::is_empty(history()));
  const agent::Conversation& after = chat().transcript.api_messages;
  const std::uint64_t after_tokens = agent::context::estimate_message_chars(after) / 4;
  // Fatal on purpose: if nothing had shrunk, compaction_note_text would give the "Nothing to
  // compact" sentence and the comparison after it would say little.
  ASSERT_LT(after_tokens, before_tokens);
  EXPECT_EQ(last_text(), compaction_note_text(before_tokens, after_tokens));
  EXPECT_NE(last_text().find("freed ~"), std::string::npos);
  // The note points at the archive.
  bool note = false;
  for (const auto& m : after) {
    // plain_text returns a pointer that can be null, so it is tested before the search.
    const std::string* t = m.plain_text();
    note |= t && t->find(".vessarin/cache/compaction-history/") != std::string::npos;
  }
  EXPECT_TRUE(note);
  // Two entries: the "hello" put in before the command and the compaction note after it.
  EXPECT_EQ(chat().transcript.entries.size(), 2U);
  EXPECT_EQ(chat().transcript.entries.front().text, "hello");
}

// Failing to archive must not stop the compaction. The conversation still shrinks, and its note
// must not name an archive that was never written.
TEST_F(SlashRunnerTest, AnUnwritableHistoryFolderStillCompacts) {
  // A file where the cache folder would be: no folder can be made there.
  std::filesystem::create_directories(root / ".vessarin");
  std::ofstream(root / ".vessarin" / "cache") << "not a folder";
  chat().transcript.api_messages = conversation(30, 3000);
  run("/compact");
  wait_for_compaction();
  EXPECT_NE(last_text().find("freed ~"), std::string::npos) << last_text();
  bool note = false;
  for (const auto& m : chat().transcript.api_messages) {
    const std::string* t = m.plain_text();
    // Looks at the compaction note alone, found by its prefix. `note` records that one was met;
    // without it the check inside would pass silently on a conversation with no note.
    if (t && t->starts_with(agent::context::kCompactionNotePrefix)) {
      note = true;
      EXPECT_EQ(t->find("compaction-history"), std::string::npos);
    }
  }
  EXPECT_TRUE(note);
}

// With a model present the 20 middle messages cost a single question, and the answer comes back as
// a message that opens with the summary prefix.
TEST_F(SlashRunnerTest, TheMaintenanceModelSummarisesTheMiddle) {
  auto model = std::make_shared<SummaryModel>();
  maintenance->model = model;
  chat().transcript.api_messages = conversation(30, 3000);
  run("/compact");
  wait_for_compaction();
  EXPECT_EQ(model->asked.load(), 1);
  bool summary = false;
  for (const auto& m : chat().transcript.api_messages) {
    const std::string* t = m.plain_text();
    summary |= t && t->starts_with(agent::context::kSummaryPrefix);
  }
  EXPECT_TRUE(summary);
  EXPECT_NE(last_text().find("freed ~"), std::string::npos);
}

// Three compactions in a row: one that frees with the switch at "0", one that frees with the
// switch lifted, and one that frees nothing. Only the second may start a consolidation, so the
// count ends at 1.
TEST_F(SlashRunnerTest, AFreeingCompactionStartsTheConsolidationUnderItsSwitch) {
  auto model = std::make_shared<SummaryModel>();
  auto sleep = std::make_shared<CountingSleep>();
  maintenance->model = model;
  maintenance->sleep_time = sleep;
  {
    // Holds only inside these braces. The wait for the compaction must stay inside too, or the job
    // could be adopted with the switch already back on.
    const vessarin::testing::ScopedEnv off("VESSARIN_SLEEP_MEMORY", "0");
    chat().transcript.api_messages = conversation(30, 3000);
    run("/compact");
    wait_for_compaction();
    EXPECT_NE(last_text().find("freed ~"), std::string::npos);
  }
  const vessarin::testing::ScopedEnv on("VESSARIN_SLEEP_MEMORY", std::nullopt);
  // Filled again because the first compaction has already shrunk the conversation; running on the
  // remainder might free nothing.
  chat().transcript.api_messages = conversation(30, 3000);
  run("/compact");
  wait_for_compaction();
  // The consolidation may still be under way when the compaction's flag falls, so its counter is
  // waited for separately.
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return sleep->passes.load() >= 1; }));
  EXPECT_EQ(sleep->passes.load(), 1) << "the switched-off compaction consolidated";
  EXPECT_EQ(sleep->with_context.load(), 0);
  // Nothing freed: no pass.
  chat().transcript.api_messages = conversation(5, 10);
  run("/compact");
  wait_for_compaction();
  EXPECT_EQ(last_text(), "Nothing to compact yet \u2014 the conversation is still small.");
  EXPECT_EQ(sleep->passes.load(), 1);
}

// A result is adopted only if the chat is still as the job found it. Otherwise the newer
// conversation stays, the result is dropped and the chat says so. While one job is in flight a
// second /compact is refused.
TEST_F(SlashRunnerTest, AChangedConversationIsNotOverwrittenAndASecondCompactWaits) {
  chat().transcript.api_messages = conversation(30, 3000);
  run("/compact");
  // The flag must be up as soon as the command returns, before any drain; the refusal of the
  // second /compact rests on it.
  ASSERT_TRUE(chat().transcript.compaction_in_flight);
  run("/compact");
  EXPECT_EQ(last_text(), "Compaction already in progress.");
  // A turn lands while the job works.
  chat().transcript.api_messages.push_back(agent::ChatMessage::user("one more"));
  // Copied with the new turn included, so the later comparison shows that this turn survived and
  // that nothing else was altered.
  const agent::Conversation changed = chat().transcript.api_messages;
  wait_for_compaction();
  EXPECT_EQ(last_text(), "Compaction skipped \u2014 the conversation changed while it ran.");
  EXPECT_EQ(chat().transcript.api_messages, changed);
  // A run in progress counts as a change too.
  run("/compact");
  // Set after the command, so the job starts in an idle chat. The messages are untouched this
  // time; the running flag alone must cause the skip.
  chat().run.running = true;
  wait_for_compaction();
  EXPECT_EQ(last_text(), "Compaction skipped \u2014 the conversation changed while it ran.");
  chat().run.running = false;
}

// Commands are taken from the front of the phone queue only. The first call runs the dispatch and
// stops at "hello there", so the /cancel behind it cannot overtake an ordinary prompt.
TEST_F(SlashRunnerTest, PhonePromptsThatAreCommandsRunInTheirTurn) {
  panel.phone.prompts.push_back(PhonePrompt{"/dispatch Engineer: from the phone", {}});
  panel.phone.prompts.push_back(PhonePrompt{"hello there", {}});
  panel.phone.prompts.push_back(PhonePrompt{"/cancel", {}});
  PanelComposerToolsHost host(panel);
  EXPECT_TRUE(run_phone_slash_commands(host, root));
  ASSERT_EQ(panel.services.dispatches.dispatch_requests.size(), 1U);
  EXPECT_EQ(panel.services.dispatches.dispatch_requests.front().task, "from the phone");
  // The prompt in front of the second command keeps its place, and the command its turn.
  ASSERT_EQ(panel.phone.prompts.size(), 2U);
  EXPECT_EQ(panel.phone.prompts.front().text, "hello there");
  // False, since the front is plain text: nothing ran and nothing was taken from the queue.
  EXPECT_FALSE(run_phone_slash_commands(host, root));
  panel.phone.prompts.pop_front();
  // With /cancel now in front, only the running chat holds it back. Once the flag is down the same
  // call runs it, which empties both the phone queue and the dispatch queue.
  chat().run.running = true;
  EXPECT_FALSE(run_phone_slash_commands(host, root));
  chat().run.running = false;
  EXPECT_TRUE(run_phone_slash_commands(host, root));
  EXPECT_TRUE(panel.services.dispatches.dispatch_requests.empty());
  EXPECT_TRUE(panel.phone.prompts.empty());
}

// Clearing removes the old entries from the rail but stays in the same session: the id set
// beforehand must still be there after the fold.
TEST_F(SlashRunnerTest, ClearFoldsTheChatAndKeepsItsSession) {
  chat().record.session_id = "sess-1";
  chat().transcript.entries.push_back(new_transcript_entry(EntryRole::User, "old words"));
  run("/clear");
  // The fold's writes finish before the fixture's clock goes.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    // The fold ends through the panel's events, so they have to be drained on every poll; merely
    // waiting for the flag could time out.
    panel.drain_events(ui_.ctx(), root);
    return !chat().transcript.fold_in_flight;
  }));
  EXPECT_EQ(chat().record.session_id, std::optional<std::string>("sess-1"));
  for (const auto& e : chat().transcript.entries) EXPECT_NE(e.text, "old words");
}

}  // namespace slash_runner_test
}  // namespace vessarin::agent_panel
