// The Focus view's rows: the note filter rule by rule, group titles, ranges
// without actions, rail ends with and without a tail, the rows' cache, the
// group bump at fixed clock times and the diff lines of an edit's body.
#include "chat_text/notice_records.hpp"
#include "view_model/focus_rows.hpp"
#include "view_model/row_index.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace vessarin::view_model {
namespace focus_rows_test {

using sessions::EntryRole;
using sessions::ToolStatus;
using sessions::TranscriptEntry;

// Leaves the tool record unset even for the Tool role, which is how a test below gets a tool entry
// that lost its record.
TranscriptEntry fe(EntryRole role, std::string text = {}) {
  TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  return e;
}

TranscriptEntry ft(std::string name, ToolStatus status = ToolStatus::Done, std::string summary = {},
                     std::string result = "ok") {
  TranscriptEntry e = fe(EntryRole::Tool);
  sessions::TranscriptTool t;
  t.name = std::move(name);
  t.summary = summary.empty() ? t.name + " x" : std::move(summary);
  t.result = std::move(result);
  t.status = status;
  e.tool = std::move(t);
  return e;
}

TEST(FocusNoteFilter, EachRule) {
  struct Case {
    std::string text;
    bool images;
    bool passes;
  };
  // A hook note is hidden when it begins with "Ran" and names a closing hook. "Ran make" lacks the
  // name and "The RunFinished hook ran" lacks the beginning, so both pass.
  const Case cases[] = {
      {"", false, false},
      {" \n\t ", false, false},
      {"  ", true, true},  // a note of images alone
      {"Mission card is stale", false, false},  // 21 bytes
      {"Mission card is stal", false, true},
      {"\u25CE recalled", false, false},  // 12 bytes exactly
      {"\u25CE recalled 3 memories", false, false},
      {"\u25CE recall", false, true},
      {"\u2211 42 tokens", false, false},
      {"\u2211", false, false},
      {"\u25EB context", false, false},  // 11 bytes
      {"\u25EB contex", false, true},
      {"Run finished \u00B7 EndTurn", false, false},
      {"finished EndTurn", false, true},
      {"\u2192 Assigned to", false, false},  // 15 bytes
      {"\u2192 Assigned to Scout", false, false},
      {"\u2192 Assigned t", false, true},
      {"Ran the PreMissionComplete hook: ok", false, false},
      {"Ran RunFinished hook", false, false},
      {"Ran make", false, true},
      {"The RunFinished hook ran", false, true},
      {"[background job 1 finished, exit 0, after 1s] $ make", false, true},
      {"Vessarin restarted", false, true},
  };
  for (const Case& c : cases) EXPECT_EQ(focus_note_passes(c.text, c.images), c.passes) << c.text;
}

// The text "hook report" matches no text rule, so the record alone decides. A note is hidden only
// when the hook is a closing one, its detail starts with "Ran" after leading spaces, and the flag
// is true; each passing case breaks one of these.
TEST(FocusNoteFilter, ClosingHookRecord) {
  struct Case {
    FocusNoteHook hook;
    bool passes;
  };
  const Case cases[] = {
      {{"RunFinished", "  Ran lint", true}, false},
      {{"PreMissionComplete", "Ran tests", true}, false},
      {{"RunFinished", "Ran lint", false}, true},      // it failed: worth a row
      {{"SessionStart", "Ran setup", true}, true},      // not a closing hook
      {{"RunFinished", "Blocked by policy", true}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(focus_note_passes("hook report", false, &c.hook), c.passes) << c.hook.detail;
}

// A live hook note carries its record: a closing hook that only ran makes no
// row, a failed one does.
TEST(FocusNoteFilter, TheRowsReadAHookNotesRecord) {
  // Builds the note as a transcript entry, so the test covers the path from the entry's notice
  // records to the filter, not just the filter's own arguments.
  auto hook_note = [](chat_text::HookOutcome outcome) {
    TranscriptEntry e;
    e.role = EntryRole::Note;
    e.text = "hook report";
    auto records = std::make_shared<chat_text::NoticeRecords>();
    records->hook = chat_text::HookRecord{"RunFinished", "Ran lint", outcome};
    e.notice = std::move(records);
    return e;
  };
  EXPECT_TRUE(build_focus_rows(std::vector<TranscriptEntry>{hook_note(chat_text::HookOutcome::Ran)}).empty());
  EXPECT_EQ(build_focus_rows(std::vector<TranscriptEntry>{hook_note(chat_text::HookOutcome::Failed)}).size(), 1u);
}

std::string title_of(const std::vector<TranscriptEntry>& entries) {
  std::vector<FocusRow> rows;
  summarize_focus_actions(entries, 0, entries.size(), rows);
  return rows.empty() ? "<none>" : rows[0].group.title;
}

// The kinds are named in a fixed order, edits, then commands, then reads, whatever the order of
// the calls. One failed call replaces the whole title.
TEST(FocusGroupTitle, Table) {
  struct Case {
    std::vector<TranscriptEntry> entries;
    std::string title;
  };
  // Only edits show a number; commands and reads just turn plural. Edit and Write together give
  // "Edited 2 files", while Glob and Read give "read files". Verify counts as a command.
  const Case cases[] = {
      {{ft("Read"), ft("Grep")}, "Read files"},
      {{ft("Read")}, "Read a file"},
      {{ft("Edit"), ft("Bash"), ft("Read")}, "Edited a file, ran commands, read a file"},
      {{ft("Edit"), ft("Write"), ft("Glob"), ft("Read")}, "Edited 2 files, read files"},
      {{ft("Bash")}, "Ran a command"},
      {{ft("Bash"), ft("Verify"), ft("Read")}, "Ran commands, read a file"},
      {{ft("Bash"), ft("Edit", ToolStatus::Failed)}, "An action needs attention"},
      {{ft("WebFetch"), ft("MemoryList")}, "Worked on the task"},
      {{ft("MemoryList")}, "Reviewed project context"},
      // Running calls, LoadTools and delegations are not actions.
      {{ft("Read", ToolStatus::Running)}, "<none>"},
      {{ft("LoadTools")}, "<none>"},
      {{ft("LoadTools"), ft("Delegate"), fe(EntryRole::Assistant, "x")}, "<none>"},
      {{ft("LoadTools"), ft("Bash")}, "Ran a command"},
  };
  for (const Case& c : cases) EXPECT_EQ(title_of(c.entries), c.title);
  std::vector<FocusRow> rows;
  const std::vector<TranscriptEntry> mixed = {ft("Read"), ft("Bash", ToolStatus::Failed), ft("Read")};
  summarize_focus_actions(mixed, 0, 3, rows);
  ASSERT_EQ(rows.size(), 1u);
  // The group holds title, start, end, count and the attention flag. The failed call still counts
  // as an action, so the count is 3.
  EXPECT_EQ(rows[0].group, (FocusGroup{"An action needs attention", 0, 3, 3, true}));
}

// Walks one chat through all the row kinds. Entries that make no row, such as reasoning, blank
// replies and hidden notes, do not split a group; a row of another kind does.
TEST(FocusRows, BuildsPromptsRepliesNoticesDelegatesAndGroups) {
  // Has the User role but gets no row: this opening marks a message the user did not type, and the
  // leading spaces do not hide it.
  TranscriptEntry injected = fe(EntryRole::User, "  Before we wrap up, check");
  // The text is blank, so the note earns its row by the image alone.
  TranscriptEntry image_note = fe(EntryRole::Note, " ");
  image_note.images.push_back({"data:image/png;base64,AA==", "image 1"});
  const std::vector<TranscriptEntry> entries = {
      fe(EntryRole::User, "fix it"),                       // 0 prompt
      fe(EntryRole::Reasoning, "hmm"),                     // 1
      ft("Read"),                                           // 2
      ft("Edit"),                                           // 3
      fe(EntryRole::Assistant, "  "),                      // 4
      fe(EntryRole::Note, "No RunFinished hooks configured."),  // 5 hidden
      ft("Delegate", ToolStatus::Done, "Delegate \u2192 Scout: look"),  // 6 delegate
      ft("Delegate", ToolStatus::Running, "Delegate \u2192 Scout: more"),  // 7 no row
      fe(EntryRole::Note, "\u25CE recalled 2"),             // 8 filtered
      image_note,                                             // 9 notice
      fe(EntryRole::Assistant, "done"),                    // 10 reply
      ft("Bash", ToolStatus::Running),                      // 11 no action
      fe(EntryRole::Summary, "completed \u00B7 2m"),        // 12 notice
      injected,                                               // 13
      fe(EntryRole::Error, ""),                            // 14 errors always
      ft("Bash"),                                           // 15
  };
  const std::vector<FocusRow> rows = build_focus_rows(entries);
  std::vector<std::pair<FocusRowKind, std::size_t>> got;
  for (const FocusRow& r : rows) got.emplace_back(r.kind, r.entry);
  const std::vector<std::pair<FocusRowKind, std::size_t>> want = {
      {FocusRowKind::Prompt, 0}, {FocusRowKind::Group, 1},  {FocusRowKind::Delegate, 6},
      {FocusRowKind::Notice, 9}, {FocusRowKind::Reply, 10}, {FocusRowKind::Notice, 12},
      {FocusRowKind::Notice, 14}, {FocusRowKind::Group, 15},
  };
  EXPECT_EQ(got, want);
  // The group starts at entry 1, right after the prompt, not at its first action, entry 2. It ends
  // before the delegate at 6, and of those five entries only the Read and the Edit are counted.
  EXPECT_EQ(rows[1].group, (FocusGroup{"Edited a file, read a file", 1, 6, 2, false}));
  EXPECT_EQ(rows[7].group.end, 16u);
  // Chats of images only, and notes of white space only.
  TranscriptEntry image_prompt = fe(EntryRole::User);
  // The prompt's text is empty too. Two such prompts in a row must stay two rows.
  image_prompt.images.push_back({"data:image/png;base64,AA==", "image 1"});
  EXPECT_EQ(build_focus_rows(std::vector<TranscriptEntry>{image_prompt, image_prompt}).size(), 2u);
  EXPECT_TRUE(build_focus_rows(std::vector<TranscriptEntry>{fe(EntryRole::Note, " \t")}).empty());
  // A tool entry that lost its record is no action.
  EXPECT_TRUE(build_focus_rows(std::vector<TranscriptEntry>{fe(EntryRole::Tool, "x")}).empty());
}

// The calls alternate between two kinds, which must neither split the group nor cap its count.
TEST(FocusRows, FiveHundredActionsMakeOneGroup) {
  std::vector<TranscriptEntry> entries = {fe(EntryRole::User, "go")};
  for (int i = 0; i < 500; ++i) entries.push_back(ft(i % 2 ? "Read" : "Bash"));
  const std::vector<FocusRow> rows = build_focus_rows(entries);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].group.count, 500u);
  EXPECT_EQ(rows[1].group.title, "Ran commands, read files");
}

// The first flag says that the rail starts at this row, the second that it ends there. Tail tells
// whether something is drawn below the last row, and it can only change the result for the last
// turn.
TEST(FocusRailEnds, WithAndWithoutTail) {
  // Entry and group are left empty, so the results rest on the kinds and their order alone.
  auto row = [](FocusRowKind k) { return FocusRow{k, 0, {}}; };
  const std::vector<FocusRow> rows = {row(FocusRowKind::Prompt), row(FocusRowKind::Group), row(FocusRowKind::Reply),
                                      row(FocusRowKind::Prompt), row(FocusRowKind::Group), row(FocusRowKind::Reply)};
  struct Case {
    std::size_t k;
    bool tail;
    FocusRailEnds want;
  };
  const Case cases[] = {
      {0, false, {true, false}}, {1, false, {false, false}}, {2, false, {false, true}},
      {2, true, {false, true}},  // a prompt follows: the tail belongs to a later turn
      {4, false, {false, false}}, {5, false, {false, true}},
      {5, true, {false, false}},  // the last turn's rail runs into the tail
  };
  for (const Case& c : cases) EXPECT_EQ(focus_rail_ends(rows, c.k, c.tail), c.want) << c.k << " " << c.tail;
  // A lone row is both start and end of its turn, though no prompt opens it; a tail takes the end
  // away.
  const std::vector<FocusRow> one = {row(FocusRowKind::Reply)};
  EXPECT_EQ(focus_rail_ends(one, 0, false), (FocusRailEnds{true, true}));
  EXPECT_EQ(focus_rail_ends(one, 0, true), (FocusRailEnds{true, false}));
}

// A refresh returns true when it rebuilt the rows, and the generation counts the rebuilds. The
// four true results on the first cache make the final 4.
TEST(FocusRowsCache, RebuildsOnlyOnChange) {
  std::vector<TranscriptEntry> entries = {fe(EntryRole::User, "go"), ft("Bash", ToolStatus::Running)};
  FocusRowsCache cache;
  EXPECT_TRUE(refresh_focus_rows(cache, entries));
  EXPECT_FALSE(refresh_focus_rows(cache, entries));
  EXPECT_EQ(cache.generation, 1u);
  EXPECT_EQ(cache.rows.size(), 1u);
  // The number of entries stays the same, so the cache has to notice the status. The running call
  // had no row; finished, it makes a group, and the rows go from 1 to 2.
  entries[1].tool->status = ToolStatus::Done;  // the call finished
  EXPECT_TRUE(refresh_focus_rows(cache, entries));
  EXPECT_EQ(cache.rows.size(), 2u);
  // The blank reply gives no row yet, but the refresh still reports a change: it answers for the
  // entries, not for the visible result.
  entries.push_back(fe(EntryRole::Assistant, ""));
  EXPECT_TRUE(refresh_focus_rows(cache, entries));
  entries.back().text = "streamed";  // the streaming entry grew
  EXPECT_TRUE(refresh_focus_rows(cache, entries));
  EXPECT_EQ(cache.rows.back().kind, FocusRowKind::Reply);
  EXPECT_EQ(cache.generation, 4u);
  // A call far from the end that still runs stays watched.
  std::vector<TranscriptEntry> long_chat = {fe(EntryRole::User, "go"), ft("Delegate", ToolStatus::Running)};
  for (int i = 0; i < 200; ++i) long_chat.push_back(fe(EntryRole::Note, "Vessarin restarted"));
  FocusRowsCache far;
  refresh_focus_rows(far, long_chat);
  // The watched part normally covers only the last kFocusWatchedTail entries. The running delegate
  // at entry 1 pulls its start back to 1, otherwise its finish, 200 entries from the end, would go
  // unseen.
  EXPECT_EQ(far.watch_from, 1u);
  long_chat[1].tool->status = ToolStatus::Done;
  EXPECT_TRUE(refresh_focus_rows(far, long_chat));
  EXPECT_EQ(far.rows[1].kind, FocusRowKind::Delegate);
  // With nothing running, the start returns to the plain tail of the 202 entries.
  EXPECT_EQ(far.watch_from, 202u - kFocusWatchedTail);
  EXPECT_FALSE(refresh_focus_rows(far, long_chat));
}

// The bump lasts 0.62 seconds from the time of growth. The shown number rolls from the old total
// to the new one on the curve 1 - (1 - t)^3, and the badge shows the growth until the end.
TEST(GroupBump, ThreeToFiveAtFixedTimes) {
  GroupBump b;
  note_group_total(b, 3, 10.0);
  EXPECT_FALSE(b.bump_time);  // first sight does not bump
  note_group_total(b, 5, 10.0);
  EXPECT_EQ(b.delta, 2u);
  struct Case {
    double at;
    std::uint32_t badge, shown;
  };
  // At 38 % the curve gives 1 - 0.62^3 = 0.762, and 0.762 of 2 is 1.52, which rounds to 2: the
  // roll already shows 5 while the badge stays.
  const Case cases[] = {
      {10.0, 2, 3},
      {10.0 + 0.62 * 0.1, 2, 4},  // 1 - 0.9^3 = 0.271 of 2 rounds to 1
      {10.0 + 0.62 * 0.38, 2, 5},  // the roll reaches 1.5 of 2 just past 37 %
      {10.0 + 0.62 * 0.9, 2, 5},
      {10.0 + 0.62, 0, 5},
  };
  for (const Case& c : cases) {
    const BumpLook look = group_bump_look(b, 5, c.at, false);
    EXPECT_EQ(look.badge, c.badge) << c.at;
    EXPECT_EQ(look.shown, c.shown) << c.at;
  }
  EXPECT_TRUE(group_bump_look(b, 5, 10.1, false).animating);
  EXPECT_FALSE(group_bump_look(b, 5, 10.7, false).animating);
  // The pulse peaks at 35 % of the bump.
  EXPECT_NEAR(group_bump_look(b, 5, 10.0 + 0.62 * 0.35, false).pulse, 1.0f, 1e-4);
  // A second growth restarts the bump with the total minus the last total.
  note_group_total(b, 6, 10.2);
  // The growth is 6 - 5 = 1, although the first bump was still running at 10.2, and the roll
  // starts again from 5.
  EXPECT_EQ(b.delta, 1u);
  EXPECT_EQ(*b.bump_time, 10.2);
  EXPECT_EQ(group_bump_look(b, 6, 10.2, false).shown, 5u);
  // A total that shrinks or stays does not bump.
  note_group_total(b, 6, 11.0);
  note_group_total(b, 4, 11.5);
  EXPECT_EQ(*b.bump_time, 10.2);
}

// With reduced effects the look does not depend on the clock: at 99.0, long after the bump, the
// badge is still there, the total is final and there is no pulse.
TEST(GroupBump, ReducedEffectsAndOddClocks) {
  GroupBump b;
  note_group_total(b, 3, 1.0);
  note_group_total(b, 5, 1.0);
  const BumpLook still = group_bump_look(b, 5, 99.0, true);
  EXPECT_EQ(still.badge, 2u);  // stays until a later growth
  EXPECT_EQ(still.shown, 5u);
  EXPECT_EQ(still.pulse, 0.0f);
  EXPECT_FALSE(still.animating);
  // Comparisons with NaN are false, so a bad clock could leave a bump that never ends; it has to
  // settle on the final total instead.
  const BumpLook nan = group_bump_look(b, 5, std::numeric_limits<double>::quiet_NaN(), false);
  EXPECT_FALSE(nan.animating);
  EXPECT_EQ(nan.shown, 5u);
  // A group that has never grown shows its total as it is, with no badge.
  EXPECT_EQ(group_bump_look(GroupBump{}, 0, 1.0, false).shown, 0u);
  EXPECT_EQ(group_bump_look(GroupBump{}, 4, 1.0, false).badge, 0u);
}

// The items are the indices of the actions in the range: the running Edit, LoadTools and the reply
// are skipped, which leaves 0, 1, 2 and 6.
TEST(FocusGroupItems, GlyphAndItems) {
  const std::vector<TranscriptEntry> entries = {ft("Bash"), ft("Read"), ft("Read"), ft("Edit", ToolStatus::Running),
                                                ft("LoadTools"), fe(EntryRole::Assistant, "x"), ft("Edit")};
  EXPECT_EQ(focus_group_items(entries, 0, 7), (std::vector<std::size_t>{0, 1, 2, 6}));
  const std::vector<std::size_t> all = focus_group_items(entries, 0, 7);
  // The codes are those of tool_action_glyph, checked below. Edit beats run, run beats read, and a
  // group without items gets the code for Other.
  EXPECT_EQ(focus_group_glyph(entries, all), 1);  // any edit wins
  const std::vector<std::size_t> run_read = {0, 1};
  EXPECT_EQ(focus_group_glyph(entries, run_read), 2);
  const std::vector<std::size_t> reads = {1, 2};
  EXPECT_EQ(focus_group_glyph(entries, reads), 4);
  EXPECT_EQ(focus_group_glyph(entries, {}), 3);
  EXPECT_EQ(tool_action_glyph(chat_text::ToolActionKind::Edit), 1);
  EXPECT_EQ(tool_action_glyph(chat_text::ToolActionKind::Run), 2);
  EXPECT_EQ(tool_action_glyph(chat_text::ToolActionKind::Other), 3);
  EXPECT_EQ(tool_action_glyph(chat_text::ToolActionKind::Read), 4);
  // The end, 99, lies past the seven entries and is cut to them; from 5 on only the Edit at 6 is
  // an action.
  EXPECT_TRUE(focus_group_items(entries, 5, 99).size() == 1);
}

// The heading line is dropped before the cap is applied: 250 diff lines remain, 200 are kept and
// 50 are reported as hidden.
TEST(FocusDiffLines, FirstLineAndCap) {
  std::string result = "Edited src/a.rs\n";
  for (int i = 0; i < 250; ++i) result += (i % 2 ? "+ added\n" : "- removed\n");
  // The lines are string views into the result text, so it has to outlive them.
  const FocusDiffLines d = focus_diff_lines(result);
  EXPECT_EQ(d.lines.size(), 200u);
  EXPECT_EQ(d.hidden, 50u);
  EXPECT_EQ(d.lines.front(), "- removed");
  // A first line that is already part of the diff, here the hunk header, is kept. An empty first
  // line is dropped, as the last check shows.
  const FocusDiffLines kept = focus_diff_lines("@@ -1 +1 @@\n-a\n+b");
  EXPECT_EQ(kept.lines, (std::vector<std::string_view>{"@@ -1 +1 @@", "-a", "+b"}));
  EXPECT_TRUE(focus_diff_lines("").lines.empty());
  EXPECT_EQ(focus_diff_lines("\n+x").lines, (std::vector<std::string_view>{"+x"}));
}

// Leading spaces are skipped and the first character, not the first byte, is upper-cased, so sharp
// s grows to "SS". An empty name falls back to "S" and a byte that is not valid UTF-8 gives "?".
TEST(FocusDelegateInitial, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"scout", "S"}, {"  Ada", "A"}, {"", "S"}, {"\u00E9mile", "\u00C9"}, {"\u00DFtrom", "SS"},
      {"\u0434\u0438\u043C\u0430", "\u0414"}, {"7up", "7"}, {"\xFF", "?"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(focus_delegate_initial(name), want) << name;
}

// A card rides on an empty summary entry; a reopened chat has lost the card
// (cards are not saved), and that bare entry makes no row in either view:
// it is no second run outcome. A real outcome, or the card itself, does.
TEST(FocusRows, ABareSummaryEntryMakesNoRowInEitherView) {
  TranscriptEntry bare = fe(EntryRole::Summary, "  ");
  bare.card_entry = true;
  TranscriptEntry outcome = fe(EntryRole::Summary, "completed \u00b7 1.2s");
  TranscriptEntry card = fe(EntryRole::Summary, "");
  auto records = std::make_shared<chat_text::NoticeRecords>();
  records->dispatch = chat_text::DispatchCard{};
  card.notice = std::move(records);
  EXPECT_TRUE(is_bare_summary(bare));
  EXPECT_FALSE(is_bare_summary(fe(EntryRole::Summary, "")));  // an empty summary is a clean finish
  // Set so that the card differs from the bare entry by its dispatch record, not by the flag. The
  // empty summary checked just above has no flag and is not bare either.
  card.card_entry = true;
  EXPECT_FALSE(is_bare_summary(outcome));
  EXPECT_FALSE(is_bare_summary(card));
  EXPECT_FALSE(is_bare_summary(fe(EntryRole::Note, "")));
  EXPECT_FALSE(entry_visible(bare));
  // The two chats differ only in the middle entry: the bare one leaves the prompt and the outcome,
  // 2 rows, and the card adds a third. Both views must agree on the number.
  for (const auto& [entries, rows] : std::vector<std::pair<std::vector<TranscriptEntry>, std::size_t>>{
           {{fe(EntryRole::User, "go"), bare, outcome}, 2}, {{fe(EntryRole::User, "go"), card, outcome}, 3}}) {
    EXPECT_EQ(build_focus_rows(entries).size(), rows);
    RowIndex idx;
    build_display_rows(idx, entries);
    EXPECT_EQ(idx.rows.size(), rows);
  }
}

}  // namespace focus_rows_test
}  // namespace vessarin::view_model
