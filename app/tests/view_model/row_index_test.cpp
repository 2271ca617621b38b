/*
 * Checks how a flat list of transcript entries becomes display rows and a recap of prompts. Small
 * helpers judge single entries, and span functions join neighbouring tool entries of one class.
 * build_display_rows produces rows that refer to entries by index, and build_recap pairs prompts
 * with replies. Both keep their output in a state object and return whether it was rebuilt, so
 * several tests call them repeatedly on one object.
 */
#include "view_model/row_index.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessarin::view_model {
namespace {

using sessions::EntryRole;

// Leaves the tool record unset, so entry(EntryRole::Tool) by itself makes the tool entry without a
// record that later tests need.
TranscriptEntry entry(EntryRole role, std::string text = {}) {
  TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  return e;
}

TranscriptEntry tool(std::string label) {
  TranscriptEntry e = entry(EntryRole::Tool);
  sessions::TranscriptTool t;
  // The name must be cut out before label is moved into the summary. Without a space, find returns
  // npos and the whole label becomes the name, as with Bash.
  t.name = label.substr(0, label.find(' '));
  t.summary = std::move(label);
  e.tool = t;
  return e;
}

TranscriptEntry user(std::string text) { return entry(EntryRole::User, std::move(text)); }
TranscriptEntry reply(std::string text) { return entry(EntryRole::Assistant, std::move(text)); }
TranscriptEntry note(std::string text) { return entry(EntryRole::Note, std::move(text)); }

TEST(EntryHelpers, SummaryCollapsesAndCuts) {
  EXPECT_EQ(entry_summary(user("  a \n\t b  "), 112), "a b");
  EXPECT_EQ(entry_summary(user("abcde"), 5), "abcde");
  // The ellipsis counts towards the limit: 4 leaves room for three letters and the mark, while 5
  // fits abcde whole.
  EXPECT_EQ(entry_summary(user("abcde"), 4), "abc\u2026");
  TranscriptEntry with_image = user("   ");
  with_image.images.push_back({"data:image/png;base64,AA==", "image 1"});
  EXPECT_EQ(entry_summary(with_image, 112), "Attached material");
  TranscriptEntry with_doc = user("");
  with_doc.documents.emplace_back();
  EXPECT_EQ(entry_summary(with_doc, 112), "Attached material");
  EXPECT_EQ(entry_summary(user(" "), 112), "");
}

TEST(EntryHelpers, ActivityClasses) {
  struct Case {
    const char* label;
    ActivityClass want;
  };
  // A Bash label is judged by its command. Leading assignments with upper-case names are skipped,
  // and one stage of a pipe that is empty or does more than read makes the whole RunCommands.
  // Arguments can decide too: git status explores but git push does not, and sed changes class
  // with -i. MultiEdit is Other despite containing Edit.
  const Case cases[] = {
      {"Read src/a.rs", ActivityClass::Explore},
      {"WorkspaceSymbols Foo", ActivityClass::Explore},
      {"Edit a.rs", ActivityClass::ModifyFiles},
      {"Write b.rs", ActivityClass::ModifyFiles},
      {"MultiEdit a.rs", ActivityClass::Other},
      {"Bash FOO=1 git status", ActivityClass::Explore},
      {"Bash git push", ActivityClass::RunCommands},
      {"Bash sed -i s/a/b/ f", ActivityClass::RunCommands},
      {"Bash sed s/a/b/ f", ActivityClass::Explore},
      {"Bash cat a | grep b", ActivityClass::Explore},
      {"Bash cat a | rm b", ActivityClass::RunCommands},
      {"Bash", ActivityClass::RunCommands},
      {"Bash ls |", ActivityClass::RunCommands},
      {"Bash ls || ls", ActivityClass::RunCommands},
      {"Bash foo=1 ls", ActivityClass::RunCommands},
      {"Bash _X=1 ls -la", ActivityClass::Explore},
      {"Bash A=1", ActivityClass::RunCommands},
      {"Bash git", ActivityClass::RunCommands},
      {"Bash git rev-parse HEAD", ActivityClass::Explore},
      {"Bash rm -rf build", ActivityClass::RunCommands},
      {"MemoryRecall x", ActivityClass::ConsultMemory},
      {"VessarinPrepare task", ActivityClass::ConsultMemory},
      {"MemoryRemember y", ActivityClass::RecordMemory},
      {"WikiAppendLog", ActivityClass::RecordMemory},
      {"Delegate scout: look", ActivityClass::Delegate},
      {"", ActivityClass::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(activity_class(c.label), c.want) << c.label;
}

TEST(EntryHelpers, Spans) {
  const std::vector<TranscriptEntry> three{tool("Grep a"), tool("Grep b"), tool("Grep c")};
  // The result is one past the last entry of the span. Starting mid-span gives the same end, and a
  // start at or beyond the list's end gives its size, 3.
  EXPECT_EQ(activity_span_end(three, 0), 3u);
  EXPECT_EQ(activity_span_end(three, 1), 3u);
  EXPECT_EQ(activity_span_end(three, 3), 3u);
  EXPECT_EQ(activity_span_end(three, 9), 3u);
  const std::vector<TranscriptEntry> split{tool("Grep a"), tool("Edit b"), tool("Grep c")};
  EXPECT_EQ(activity_span_end(split, 0), 1u);
  EXPECT_EQ(activity_span_end(split, 1), 2u);
  EXPECT_EQ(count_visible_spans(split), 3u);
  // A tool entry without its record ends a span and is one of its own.
  std::vector<TranscriptEntry> bare{tool("Read a"), entry(EntryRole::Tool), tool("Read b")};
  EXPECT_EQ(activity_span_end(bare, 0), 1u);
  EXPECT_EQ(activity_span_end(bare, 1), 2u);
  // Runs of commands never group.
  const std::vector<TranscriptEntry> commands{tool("Bash make"), tool("Bash make")};
  EXPECT_EQ(activity_span_end(commands, 0), 1u);
}

TEST(EntryHelpers, HookNoticesAndVisibility) {
  EXPECT_TRUE(is_empty_hook_notice(note("  No RunFinished hooks configured.  ")));
  EXPECT_TRUE(is_empty_hook_notice(note("No SessionStart hooks configured.")));
  // Only certain event names count, the sentence must be the whole text apart from outer blanks,
  // and the role must be Note.
  EXPECT_FALSE(is_empty_hook_notice(note("No Stop hooks configured.")));
  EXPECT_FALSE(is_empty_hook_notice(note("No RunFinished hooks configured. Really.")));
  EXPECT_FALSE(is_empty_hook_notice(entry(EntryRole::Summary, "No RunFinished hooks configured.")));
  EXPECT_FALSE(entry_visible(note("No UserPromptSubmitted hooks configured.")));
  EXPECT_FALSE(entry_visible(reply(" \n ")));
  EXPECT_TRUE(entry_visible(reply("ok")));
  EXPECT_TRUE(entry_visible(user("")));
}

TEST(EntryHelpers, FingerprintSeesEveryField) {
  std::vector<TranscriptEntry> a{user("hello"), reply("world")};
  const std::uint64_t base = transcript_fingerprint(a);
  EXPECT_EQ(transcript_fingerprint(a), base);
  auto changed = a;
  changed[1].text = "worle";  // same length
  EXPECT_NE(transcript_fingerprint(changed), base);
  changed = a;
  changed[0].role = EntryRole::Note;
  EXPECT_NE(transcript_fingerprint(changed), base);
  changed = a;
  changed[0].images.push_back({});
  EXPECT_NE(transcript_fingerprint(changed), base);
  changed = a;
  changed[0].documents.emplace_back();
  EXPECT_NE(transcript_fingerprint(changed), base);
  // Text moved across the boundary of two entries is a change too.
  const std::vector<TranscriptEntry> b{user("hellow"), reply("orld")};
  // Both lists join to helloworld, so the fingerprint must also depend on where each text ends.
  EXPECT_NE(transcript_fingerprint(b), base);
  EXPECT_NE(transcript_fingerprint({}), base);
}

std::vector<TranscriptEntry> visible_items(std::size_t n) {
  std::vector<TranscriptEntry> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(i % 2 == 0 ? user("prompt " + std::to_string(i)) : reply("r"));
  return v;
}

// With 76 visible rows all are shown; one more cuts the list to the last 60, hiding 77 - 60 = 17
// at once.
TEST(RowIndex, SeventySixShowAllSeventySevenShowSixty) {
  RowIndex idx;
  const auto v76 = visible_items(76);
  EXPECT_TRUE(build_display_rows(idx, v76));
  EXPECT_EQ(idx.rows.size(), 76u);
  EXPECT_EQ(idx.hidden_before, 0u);

  RowIndex idx2;
  auto v77 = visible_items(77);
  // Invisible entries never count: a blank reply and an empty-hook notice.
  v77.insert(v77.begin() + 3, reply("  "));
  v77.insert(v77.begin() + 5, note("No RunFinished hooks configured."));
  build_display_rows(idx2, v77);
  EXPECT_EQ(idx2.visible_count, 77u);
  EXPECT_EQ(idx2.hidden_before, 17u);
  EXPECT_EQ(idx2.rows.size(), 60u);
  // Rows hold positions in the full list, invisible entries included: 77 + 2 entries make the last
  // index 78, not 76.
  EXPECT_EQ(idx2.rows.back().first, v77.size() - 1);

  idx2.show_all = true;
  // Changing show_all alone must force a rebuild, though the entries are the same.
  EXPECT_TRUE(build_display_rows(idx2, v77));
  EXPECT_EQ(idx2.rows.size(), 77u);
  EXPECT_EQ(idx2.hidden_before, 0u);
}

TEST(RowIndex, KindsAndGroups) {
  std::vector<TranscriptEntry> v{
      user("Before we wrap up, summarise"),
      user("look around"),
      tool("Grep a"),
      tool("Grep b"),
      tool("Read c"),
      tool("Edit c"),
      tool("Grep d"),
      entry(EntryRole::Tool),  // no record
      entry(EntryRole::Reasoning, "hm"),
      reply(""),
      reply("done"),
      note("No RunFinished hooks configured."),
      note("Tests passed"),
      entry(EntryRole::Summary, "compacted"),
      entry(EntryRole::Error, "boom"),
      tool("Bash ls"),
  };
  RowIndex idx;
  build_display_rows(idx, v);
  // Each row runs from its first entry up to, but not including, its end. Entries 2 to 4 share a
  // class and form a group; the edit at 5 ends it, so the lone Grep at 6 is a plain Tool row.
  // Entries 0, 7, 9 and 11 get no row: a wrap-up prompt, a tool without a record, a blank reply
  // and an empty-hook notice.
  const std::vector<TranscriptRow> want{
      {RowKind::Prompt, 1, 2},    {RowKind::ToolGroup, 2, 5}, {RowKind::Tool, 5, 6},   {RowKind::Tool, 6, 7},
      {RowKind::Thinking, 8, 9},  {RowKind::Reply, 10, 11},   {RowKind::Notice, 12, 13},
      {RowKind::Notice, 13, 14},  {RowKind::Error, 14, 15},   {RowKind::Tool, 15, 16},
  };
  EXPECT_EQ(idx.rows, want);
}

TEST(RowIndex, RebuildsOnlyOnChange) {
  std::vector<TranscriptEntry> v{user("a"), reply("b")};
  RowIndex idx;
  EXPECT_TRUE(build_display_rows(idx, v));
  const auto gen = idx.rows_generation;
  EXPECT_FALSE(build_display_rows(idx, v));
  EXPECT_EQ(idx.rows_generation, gen);
  v.back().text += " more";  // streaming text keeps kind and length
  EXPECT_FALSE(build_display_rows(idx, v));
  v.push_back(tool("Grep x"));
  EXPECT_TRUE(build_display_rows(idx, v));
  EXPECT_EQ(idx.rows_generation, gen + 1);
  RowIndex empty;
  // A first build reports a change even for an empty transcript, so an index never built differs
  // from one built empty.
  EXPECT_TRUE(build_display_rows(empty, {}));
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_FALSE(build_display_rows(empty, {}));
}

TEST(Recap, PromptsLatestFirstWithReplies) {
  std::vector<TranscriptEntry> earlier{user("first ask"), reply("  "), reply("first answer"), reply("second")};
  TranscriptEntry attach = user("");
  attach.images.push_back({});
  // A recap row counts the non-blank replies up to the next user entry and quotes the first. The
  // prompts at 0, 3 and 5 get no row, yet the blank one at 3 still ends the attachment prompt at
  // 2, so orphan is not credited to it.
  std::vector<TranscriptEntry> live{
      user("Before we wrap up, tidy"), reply("closing reply"),
      attach,
      user("   "), reply("orphan"),
      user("You are running the mission x"),
      user("last ask"), tool("Grep a"), reply("answer to last"),
  };
  RecapState recap;
  recap.recap_selection = 7;
  EXPECT_TRUE(build_recap(recap, live, earlier));
  ASSERT_EQ(recap.items.size(), 3u);
  EXPECT_EQ(recap.items[0], (RecapRow{TranscriptPart::Live, 6, "last ask", "answer to last", 1, false}));
  EXPECT_EQ(recap.items[1], (RecapRow{TranscriptPart::Live, 2, "Attached material", "", 0, false}));
  EXPECT_EQ(recap.items[2], (RecapRow{TranscriptPart::Earlier, 0, "first ask", "first answer", 2, true}));
  EXPECT_FALSE(recap.recap_selection.has_value());
  const auto gen = recap.recap_generation;
  EXPECT_FALSE(build_recap(recap, live, earlier));
  live[8].text = "answer to last!";
  // Unlike display rows, the recap holds reply text itself, so new wording in a reply must rebuild
  // it.
  EXPECT_TRUE(build_recap(recap, live, earlier));
  EXPECT_EQ(recap.recap_generation, gen + 1);

  RecapState none;
  build_recap(none, {}, {});
  EXPECT_TRUE(none.items.empty());
}

TEST(Jumps, PromptTargets) {
  std::vector<TranscriptEntry> v = visible_items(100);
  EXPECT_FALSE(prompt_jump_target(v, 1).has_value());    // a reply
  EXPECT_FALSE(prompt_jump_target(v, 100).has_value());  // past the end
  // The flag is true when the prompt lies outside the rows shown by default. With 100 rows the
  // first 40 are hidden, so index 40 is the first one shown and 38 needs the full list.
  EXPECT_EQ(prompt_jump_target(v, 98), (JumpTarget{98, false}));
  EXPECT_EQ(prompt_jump_target(v, 40), (JumpTarget{40, false}));  // the 41st of 100: among the last 60
  EXPECT_EQ(prompt_jump_target(v, 38), (JumpTarget{38, true}));
  std::vector<TranscriptEntry> grouped{user("a"), tool("Grep x"), tool("Grep y")};
  EXPECT_FALSE(prompt_jump_target(grouped, 2).has_value());
}

}  // namespace
}  // namespace vessarin::view_model
