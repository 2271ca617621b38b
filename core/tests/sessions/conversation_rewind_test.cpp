/*
 * Checks how a chat is rewound to an earlier user prompt. A conversation lives in two lists, the
 * transcript entries that are shown and the message history, and a turn ties a position in the
 * first to a length of the second. The tests follow a rewind through its steps: shorten prompts to
 * previews, list the turns to choose from, cut both lists, and word the note that records it.
 * Small builders supply entries and numbered messages.
 */
#include <gtest/gtest.h>

#include "sessions/conversation_rewind.hpp"

namespace vessarin::sessions {
namespace {

TranscriptEntry turn_entry(EntryRole role, std::string text, std::optional<std::uint64_t> cp = std::nullopt,
                      std::optional<std::uint64_t> hist = std::nullopt) {
  TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  e.checkpoint_watermark = cp;
  e.history_watermark = hist;
  return e;
}

// Message i has the text "m" plus i, so the last message after a cut shows that the front of the
// list was kept.
agent::Conversation numbered_history(std::size_t n) {
  agent::Conversation out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(agent::ChatMessage::user("m" + std::to_string(i)));
  return out;
}

// Runs of whitespace collapse to one space and the ends are trimmed. The limit of 60 counts
// characters, not bytes: 59 x and two é are 61 characters, so one é is kept whole before the dots.
TEST(ConversationRewind, Previews) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"", "(empty prompt)"},
      {" \n\t ", "(empty prompt)"},
      {"  fix\n\n the   bug ", "fix the bug"},
      {std::string(60, 'x'), std::string(60, 'x')},
      {std::string(61, 'x'), std::string(60, 'x') + "..."},
      {std::string(59, 'x') + "\u00e9\u00e9", std::string(59, 'x') + "\u00e9..."},
  };
  for (const Case& c : cases) EXPECT_EQ(rewind_preview(c.text), c.want) << c.text;
}

TEST(ConversationRewind, TurnsAreTheNewestTenUserEntries) {
  std::vector<TranscriptEntry> entries;
  for (int i = 0; i < 14; ++i) {
    // Prompt i lands at index 2i, since an answer follows each prompt; its history watermark is 2i
    // as well.
    entries.push_back(turn_entry(EntryRole::User, "prompt " + std::to_string(i), i, i * 2));
    entries.push_back(turn_entry(EntryRole::Assistant, "answer"));
  }
  entries[0].checkpoint_watermark.reset();
  const std::vector<RewindTurn> turns = rewind_turns(entries);
  ASSERT_EQ(turns.size(), 10u);
  EXPECT_EQ(turns.front(), (RewindTurn{26, "prompt 13", 13, 26}));
  // Turns run newest first, so the tenth is prompt 4, at index 8.
  EXPECT_EQ(turns.back().entry_index, 8u);
  EXPECT_TRUE(turns.back().rewindable());

  const std::vector<RewindTurn> all = rewind_turns(entries, 20);
  ASSERT_EQ(all.size(), 14u);
  EXPECT_EQ(all.back().entry_index, 0u);
  // Prompt 0 lost its checkpoint watermark above; it is still listed but cannot be rewound to.
  EXPECT_FALSE(all.back().rewindable());
  EXPECT_TRUE(rewind_turns({turn_entry(EntryRole::Note, "n")}).empty());
}

TEST(ConversationRewind, CutsOnlyWhatIsLonger) {
  struct Case {
    std::size_t entries, history, at;
    std::uint64_t watermark;
    std::size_t want_entries, want_history;
  } cases[] = {
      {6, 10, 2, 4, 2, 4},
      {6, 3, 2, 4, 2, 3},     // a history shorter than the watermark stays
      {6, 10, 9, 20, 6, 10},  // watermarks past both lists
      {6, 10, 0, 0, 0, 0},
  };
  // Each list is cut to the smaller of its size and its own bound, and never grows.
  for (const Case& c : cases) {
    std::vector<TranscriptEntry> entries(c.entries, turn_entry(EntryRole::Assistant, "a"));
    agent::Conversation h = numbered_history(c.history);
    cut_conversation(entries, h, c.at, c.watermark);
    EXPECT_EQ(entries.size(), c.want_entries);
    ASSERT_EQ(h.size(), c.want_history);
    // Calling back() on an empty list is undefined, and the last case empties the history. With 4
    // messages left the last one is "m3".
    if (!h.empty()) {
      EXPECT_EQ(*h.back().plain_text(), "m" + std::to_string(c.want_history - 1));
    }
  }
}

TEST(ConversationRewind, NoteText) {
  // The file rewind's outcome goes in as given, with no full stop added after "#4".
  EXPECT_EQ(conversation_rewind_note("fix the bug", "File rewind failed: no checkpoints after #4"),
            "Conversation rewound to before: \"fix the bug\". File rewind failed: no checkpoints after #4 Removed that "
            "user turn and later chat turns.");
  const TranscriptEntry note = rewind_note_entry("x");
  EXPECT_EQ(note.role, EntryRole::Note);
  EXPECT_EQ(note.text, "x");
}

}  // namespace
}  // namespace vessarin::sessions
