// Season folding's pure parts: previews, the plan a fold takes from a chat,
// the summary, the note and the archive of folded entries.
#include "agent_panel/runs/season_fold.hpp"

#include <gtest/gtest.h>

#include "agent_panel/agent_panel.hpp"

namespace vessarin::agent_panel {
namespace {

using sessions::EntryRole;
using sessions::TranscriptEntry;

// Builds chats in memory and compares what the fold's planning, preview, note and archive
// functions return with exact texts and counts. plan_fold() reads a chat without changing it and
// yields the folded entries, their saved form, the summary, the log key and the folder. The note
// is worded from a FoldResult, which the tests fill by hand, so no job, file or drain is involved.
TranscriptEntry fold_entry(EntryRole role, std::string text) {
  TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  return e;
}

// Puts the prompts first and fills up with replies to the total: chat_of(12, 10) has 10 prompts
// and 2 replies. More prompts than entries would give a chat longer than asked.
ChatChannel chat_of(std::size_t entries, std::size_t prompts = 0) {
  ChatChannel chat;
  for (std::size_t i = 0; i < prompts; ++i) chat.transcript.entries.push_back(fold_entry(EntryRole::User, "prompt " + std::to_string(i + 1)));
  while (chat.transcript.entries.size() < entries) chat.transcript.entries.push_back(fold_entry(EntryRole::Assistant, "reply"));
  return chat;
}

TEST(SeasonFold, PromptPreviewsAreOneShortLine) {
  // Sixty characters is the longest preview that stays uncut. The last case shows that characters
  // count, not bytes: 59 letters and two accented ones make 61, so the cut falls after the first
  // accented letter and never inside its two bytes.
  const std::string sixty(60, 'a');
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"  fix   the\nbuild ", "fix the build"},
      {sixty, sixty},
      {sixty + "b", sixty + "..."},
      {"", "(empty prompt)"},
      {" \n\t ", "(empty prompt)"},
      {std::string(59, 'a') + "\u00e9\u00e9", std::string(59, 'a') + "\u00e9..."},
  };
  for (const auto& c : cases) EXPECT_EQ(prompt_preview(c.in), c.out) << c.in;
}

TEST(SeasonFold, APlanFoldsAllButTheNewestAndLeavesTheChatAlone) {
  // With as many entries as are to be kept there is nothing to fold, and the plan is empty.
  EXPECT_FALSE(plan_fold(chat_of(80), 80));
  ChatChannel chat = chat_of(161);
  std::optional<FoldPlan> plan = plan_fold(chat, kFoldKeepEntries);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->folded.size(), 81u);
  EXPECT_EQ(plan->saved.size(), 81u);
  EXPECT_EQ(chat.transcript.entries.size(), 161u);
  // The chat has neither a project folder nor an override, so the plan names no folder.
  EXPECT_FALSE(plan->folder);
  EXPECT_FALSE(plan_fold(ChatChannel{}, 0));
}

TEST(SeasonFold, TheSummaryCountsTheSeasonAndListsEightPrompts) {
  ChatChannel none = chat_of(3);
  none.transcript.entries.push_back(fold_entry(EntryRole::Tool, std::string(10u << 20, 'x')));
  // A blank prompt counts as a turn but not as a prompt: 3 replies, 1 tool entry and this one make
  // 5 turns and 0 prompts, and the note has no opening words to quote.
  none.transcript.entries.push_back(fold_entry(EntryRole::User, "   "));
  const FoldPlan quiet = *plan_fold(none, 0);
  EXPECT_EQ(quiet.summary, "Episode: chat season \u2014 5 turn(s), 0 prompt(s), 3 replies, 1 tool calls.");
  EXPECT_FALSE(quiet.started_with);

  // Ten prompts against a list of eight: the rest is given as a number, 10 - 8 = 2.
  const FoldPlan busy = *plan_fold(chat_of(12, 10), 0);
  EXPECT_EQ(busy.summary,
            "Episode: chat season \u2014 12 turn(s), 10 prompt(s), 2 replies, 0 tool calls.\n"
            "Operator prompts this season:\n1. prompt 1\n2. prompt 2\n3. prompt 3\n4. prompt 4\n5. prompt 5\n"
            "6. prompt 6\n7. prompt 7\n8. prompt 8\n\u2026and 2 more.");
  EXPECT_EQ(busy.started_with, "prompt 1");
}

TEST(SeasonFold, TheLogGoesUnderTheSessionIdElseTheChatKey) {
  ChatChannel chat = chat_of(2);
  chat.session_key = "ses-1-1";
  EXPECT_EQ(plan_fold(chat, 0)->log_key, "ses-1-1");
  // An empty session id counts as none, so the chat key is still used.
  chat.record.session_id = "";
  EXPECT_EQ(plan_fold(chat, 0)->log_key, "ses-1-1");
  chat.record.session_id = "0123abcd-0000-4000-8000-000000000001";
  chat.project_folder = "/p";
  EXPECT_EQ(plan_fold(chat, 0)->log_key, *chat.record.session_id);
  EXPECT_EQ(plan_fold(chat, 0)->folder, std::filesystem::path("/p"));
  // The run folder override wins over the project folder set above.
  chat.record.run_folder_override = "/q";
  EXPECT_EQ(plan_fold(chat, 0)->folder, std::filesystem::path("/q"));
}

TEST(SeasonFold, TheNoteSaysWhatTheFoldKept) {
  FoldResult r;
  r.folded = 81;
  EXPECT_EQ(fold_note_text(r),
            "Folded 81 older turns into Memory \u2014 same chat, lighter rail. Raw words stay recoverable.");
  // The season and the opening prompt are sentences of their own, added only when the result has
  // them.
  r.season = "mem-1";
  r.started_with = "fix the build";
  EXPECT_EQ(fold_note_text(r),
            "Folded 81 older turns into Memory \u2014 same chat, lighter rail. Raw words stay recoverable. Season: "
            "mem-1. Started with \"fix the build\".");
  r.season.reset();
  // An error replaces the promise that the words are recoverable; the two never stand together.
  r.log_error = "disk full";
  EXPECT_EQ(fold_note_text(r),
            "Folded 81 older turns into Memory \u2014 same chat, lighter rail. Raw words could not be saved: disk "
            "full. Started with \"fix the build\".");
}

TEST(SeasonFold, TheArchiveKeepsTheNewest640) {
  ChatChannel chat;
  std::vector<TranscriptEntry> entries;
  for (int i = 0; i < 700; ++i) entries.push_back(fold_entry(EntryRole::User, std::to_string(i)));
  keep_folded_turns(chat, entries);
  ASSERT_EQ(chat.transcript.folded_turns.size(), kFoldedTurnsCap);
  // 700 entries less the cap of 640 drop the oldest 60, so the archive begins at "60" and stays
  // oldest first.
  EXPECT_EQ(chat.transcript.folded_turns.front().text, "60");
  EXPECT_EQ(chat.transcript.folded_turns.back().text, "699");
}

}  // namespace
}  // namespace vessarin::agent_panel
