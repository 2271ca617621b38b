// Season folding against real files: the evicted log, the memory store, the
// fold job on the blocking pool and the drain that applies its report.
#include "agent_panel/runs/season_fold.hpp"

#include <gtest/gtest.h>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/parts/channel_tabs.hpp"
#include "agent_panel/runs/run_end.hpp"
#include "memory/ops.hpp"
#include "sessions/session_store.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/season_chats.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/json.hpp"

namespace vessarin::agent_panel {
namespace {

namespace stdfs = std::filesystem;
using sessions::EntryRole;
using sessions::TranscriptEntry;

// Runs season folds end to end in a temp folder. A test fills the visible chat and starts a fold
// through the automatic check, a fresh chat, the end of a run or the opening of a saved session.
// It then drains reports with settle(), which watches the in-flight flag of the visible chat, and
// compares the chat, the evicted log and the stored episode. Tests that reset or close the chat
// midway call the drain themselves and wait until it returns true.
constexpr const char* kSessionId = "0123abcd-0000-4000-8000-0000000000aa";

// The temp folder is declared first and so destroyed last: the panel and the context go before the
// folder they worked in.
class SeasonFolds : public ::testing::Test {
 protected:
  vessarin::testing::TempDir dir{"vessarin-season-fold"};
  ui::Context ctx;
  AgentPanel panel = AgentPanel::create(ctx);
  const stdfs::path& ws() const { return dir.path(); }

  // Turns the panel's visible chat into a long one and returns a reference to it, not a copy. The
  // folder override points the fold at the temp folder, and the session id names the log that
  // evicted_lines() reads. Texts count from "turn 0"; even numbers are prompts and odd ones
  // replies.
  ChatChannel& long_chat(std::size_t entries) {
    ChatChannel& chat = panel.visible();
    chat.record.run_folder_override = ws();
    chat.record.session_id = kSessionId;
    app::testing::add_alternating_turns(chat, entries, "turn");
    return chat;
  }
  // Drains until the chat's fold has reported.
  void settle() {
    // A timeout here fails the test but leaves only this helper, so the caller's remaining checks
    // still run.
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      (void)drain_season_folds(panel.services, panel.open_sessions());
      return !panel.visible().transcript.fold_in_flight;
    }));
  }
  std::vector<Json> evicted_lines() { return app::testing::evicted_log_lines(ws(), kSessionId); }
  std::vector<memory::MemoryRecord> episodes() { return app::testing::event_memories(ws()); }
};

// The upper edge of what stays: 160 entries start no job, so the flag can be read at once without
// settle(). One entry more folds, as the next test shows.
TEST_F(SeasonFolds, AChatOf160StaysAsItIs) {
  long_chat(160);
  panel.auto_fold_transcript();
  EXPECT_FALSE(panel.visible().transcript.fold_in_flight);
  EXPECT_EQ(panel.visible().transcript.entries.size(), 160u);
}

TEST_F(SeasonFolds, A161EntryChatFoldsIntoTheLogAndAnEpisodeMemory) {
  ChatChannel& chat = long_chat(161);
  // The expected log lines are taken before the fold, since these entries leave the chat once it
  // lands. 81 is 161 less the 80 that stay.
  const Json saved = sessions::transcript_to_json(std::vector<TranscriptEntry>(chat.transcript.entries.begin(), chat.transcript.entries.begin() + 81));
  panel.auto_fold_transcript();
  EXPECT_TRUE(chat.transcript.fold_in_flight);
  EXPECT_EQ(chat.transcript.entries.size(), 161u);  // nothing moves before the job reports
  settle();
  // The 80 newest entries plus the note in front make 81, so the first kept entry sits at index 1
  // and is number 81.
  ASSERT_EQ(chat.transcript.entries.size(), 81u);
  EXPECT_EQ(chat.transcript.entries.front().role, EntryRole::Note);
  EXPECT_EQ(chat.transcript.entries[1].text, "turn 81");
  EXPECT_EQ(chat.transcript.folded_turns.size(), 81u);
  EXPECT_TRUE(chat.record.save_requested);

  const std::vector<Json> lines = evicted_lines();
  ASSERT_EQ(lines.size(), 81u);
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], saved[i]) << i;

  const std::vector<memory::MemoryRecord> mem = episodes();
  ASSERT_EQ(mem.size(), 1u);
  EXPECT_EQ(mem[0].tags, (std::vector<std::string>{"episode", "season", "chat"}));
  // Entries 0 to 80 were folded: 41 even numbers are prompts and 40 odd ones replies.
  EXPECT_TRUE(mem[0].text.starts_with("Episode: chat season \u2014 81 turn(s), 41 prompt(s), 40 replies, 0 tool calls."));
  EXPECT_EQ(chat.transcript.entries.front().text,
            "Folded 81 older turns into Memory \u2014 same chat, lighter rail. Raw words stay recoverable. Season: " +
                mem[0].id + ". Started with \"turn 0\".");
}

TEST_F(SeasonFolds, WithoutAKeyTheMemoryIsStoredButNoLog) {
  ChatChannel& chat = long_chat(161);
  // Both names a log could go under are taken away, the session id and the chat's own key. The
  // fold still goes through, and the missing sessions folder proves that no log was tried under
  // some other name.
  chat.record.session_id.reset();
  chat.session_key.clear();
  panel.auto_fold_transcript();
  settle();
  EXPECT_EQ(chat.transcript.entries.size(), 81u);
  EXPECT_FALSE(stdfs::exists(sessions::sessions_dir(ws())));
  EXPECT_EQ(episodes().size(), 1u);
}

TEST_F(SeasonFolds, AnUnwritableLogKeepsAnAutomaticFoldsEntriesAndTheNextRunEndTriesAgain) {
  // A plain file where the sessions folder belongs makes the log write fail.
  vessarin::testing::write_text(sessions::sessions_dir(ws()), "not a folder");
  ChatChannel& chat = long_chat(161);
  panel.auto_fold_transcript();
  settle();
  // An automatic fold gives up its entries only once they are logged. With the log failing, the
  // chat stays whole and no episode is stored for it.
  EXPECT_EQ(chat.transcript.entries.size(), 161u);
  EXPECT_EQ(chat.transcript.entries.front().text, "turn 0");
  EXPECT_TRUE(episodes().empty());

  stdfs::remove(sessions::sessions_dir(ws()));
  end_run(panel.services, chat, ctx, ws(), "completed");  // the summary makes 162
  settle();
  EXPECT_EQ(chat.transcript.entries.size(), 81u);
  // 162 entries less the 80 kept give 82 lines; the failed first try left none behind.
  EXPECT_EQ(evicted_lines().size(), 82u);
}

TEST_F(SeasonFolds, AFreshChatFoldsEverythingAndKeepsTheSession) {
  ChatChannel& chat = long_chat(5);
  chat.transcript.api_messages.push_back(agent::ChatMessage::user("hi"));
  panel.start_fresh_chat();
  // A fresh chat empties at once, before the job has reported; the note arrives with the report
  // and is then the only entry.
  EXPECT_TRUE(chat.transcript.entries.empty());
  EXPECT_TRUE(chat.transcript.api_messages.empty());
  EXPECT_EQ(chat.record.session_id, kSessionId);
  EXPECT_TRUE(chat.record.save_requested);
  settle();
  ASSERT_EQ(chat.transcript.entries.size(), 1u);
  EXPECT_TRUE(chat.transcript.entries[0].text.starts_with("Folded 5 older turns into Memory"));
  EXPECT_NE(chat.transcript.entries[0].text.find(" Season: "), std::string::npos);
  EXPECT_EQ(evicted_lines().size(), 5u);
}

TEST_F(SeasonFolds, AFreshChatWhoseLogFailsSaysSoAndWithoutABrainHasNoSeason) {
  vessarin::testing::write_text(sessions::sessions_dir(ws()), "not a folder");
  // The brain folder is blocked the same way, so neither the log nor the episode can be written.
  // Since the chat was emptied already, the fold cannot be called off as an automatic one is, and
  // the note has to report the lost words.
  vessarin::testing::write_text(ws() / ".vessarin" / "brain", "not a folder");
  long_chat(3);
  panel.start_fresh_chat();
  settle();
  ASSERT_EQ(panel.visible().transcript.entries.size(), 1u);
  const std::string note = panel.visible().transcript.entries[0].text;
  EXPECT_NE(note.find(" Raw words could not be saved: "), std::string::npos) << note;
  EXPECT_EQ(note.find("Raw words stay recoverable"), std::string::npos) << note;
  EXPECT_EQ(note.find(" Season: "), std::string::npos) << note;
}

TEST_F(SeasonFolds, AFreshChatOfNothingOnlyResets) {
  panel.visible().record.session_id = kSessionId;
  panel.start_fresh_chat();
  // With no entries there is nothing to plan, so no job starts and no note will come.
  EXPECT_FALSE(panel.visible().transcript.fold_in_flight);
  EXPECT_TRUE(panel.visible().transcript.entries.empty());
  EXPECT_EQ(panel.visible().record.session_id, kSessionId);
}

TEST_F(SeasonFolds, AChatResetWhileItsFoldRunsDropsTheResult) {
  ChatChannel& chat = long_chat(161);
  // Read before the reset, so the last checks can show that the reset moved the epoch on.
  const std::uint64_t epoch = chat.record.save_epoch;
  panel.auto_fold_transcript();
  panel.reset_session(true);
  // The job's writes go on after the reset: the log folder and the episode still appear, and just
  // the change to the chat is dropped.
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return stdfs::exists(sessions::sessions_dir(ws())); }));
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return !episodes().empty(); }));
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return drain_season_folds(panel.services, panel.open_sessions()); }));
  EXPECT_NE(chat.record.save_epoch, epoch);
  EXPECT_TRUE(chat.transcript.entries.empty());
  EXPECT_TRUE(chat.transcript.folded_turns.empty());
}

TEST_F(SeasonFolds, AChatClosedWhileItsFoldRunsDropsTheResult) {
  // A second chat is opened first, so that closing the long one leaves another chat visible in
  // which a misdirected note would show up.
  apply_rail_outcomes(panel.chat_tab_parts(), RailOutcomes{.new_chat = true});
  ChatChannel& chat = long_chat(161);
  // The id is copied because the reference to the chat must not be used after close_channel().
  const std::uint64_t closed = chat.channel_id;
  panel.auto_fold_transcript();
  ASSERT_TRUE(panel.visible().transcript.fold_in_flight);
  close_channel(panel.chat_tab_parts(), std::nullopt);
  ASSERT_NE(panel.visible().channel_id, closed);
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return drain_season_folds(panel.services, panel.open_sessions()); }));
  // The report found no chat to land in: no other chat took its note.
  for_each_chat(panel, [&](ChatChannel& c) {
    EXPECT_NE(c.channel_id, closed);
    EXPECT_TRUE(c.transcript.entries.empty()) << c.channel_id;
    EXPECT_TRUE(c.transcript.folded_turns.empty()) << c.channel_id;
  });
  EXPECT_EQ(evicted_lines().size(), 81u);  // the words were kept all the same
}

TEST_F(SeasonFolds, TenMegabytesOfToolOutputAreLoggedWholeAndTheSummaryStaysShort) {
  ChatChannel& chat = long_chat(161);
  // Entry 1 was a reply; as a tool entry it moves the expected counts from 40 replies and 0 tool
  // calls to 39 and 1.
  chat.transcript.entries[1].role = EntryRole::Tool;
  chat.transcript.entries[1].text = std::string(10u << 20, 'x');
  const Json saved = sessions::transcript_to_json(std::vector<TranscriptEntry>(chat.transcript.entries.begin(), chat.transcript.entries.begin() + 2));
  panel.auto_fold_transcript();
  settle();
  EXPECT_EQ(chat.transcript.entries.size(), 81u);
  const std::vector<Json> lines = evicted_lines();
  ASSERT_EQ(lines.size(), 81u);
  EXPECT_EQ(lines[1], saved[1]);
  EXPECT_GE(json::dump_compact(lines[1]).size(), 10u << 20);
  const std::vector<memory::MemoryRecord> mem = episodes();
  ASSERT_EQ(mem.size(), 1u);
  EXPECT_TRUE(mem[0].text.starts_with("Episode: chat season \u2014 81 turn(s), 41 prompt(s), 39 replies, 1 tool calls."))
      << mem[0].text.substr(0, 200);
  // The episode and the note stay within a fixed size although one folded entry holds 10 MiB, so
  // tool output is counted there and not quoted.
  EXPECT_LT(mem[0].text.size(), 1000u);
  EXPECT_LT(chat.transcript.entries.front().text.size(), 400u);
}

TEST_F(SeasonFolds, AReopenedLongSessionShowsTheNoteAndTheNewest80) {
  app::testing::write_session_of_prompts(ws(), kSessionId, 200, "t");
  ASSERT_TRUE(panel.open_saved_session(ctx, ws(), kSessionId));
  // No fold is asked for here: opening the session starts it. Of t0 to t199 the first 120 are
  // folded, which leaves t120 right after the note.
  settle();
  ASSERT_EQ(panel.visible().transcript.entries.size(), 81u);
  EXPECT_EQ(panel.visible().transcript.entries.front().role, EntryRole::Note);
  EXPECT_EQ(panel.visible().transcript.entries[1].text, "t120");
  EXPECT_EQ(evicted_lines().size(), 120u);
}

}  // namespace
}  // namespace vessarin::agent_panel
