// The Focus view in headless frames: a group header opens its group and the
// state outlives later frames and growth; an action opens its card; a
// delegate avatar writes the consult request once; the action lines, the
// edit body's cap, node colours, the tail and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/panel_chat_view_host.hpp"
#include "chat_text/job_notes.hpp"
#include "chat_text/live_status.hpp"
#include "chat_view/focus/focus_bodies.hpp"
#include "chat_view/focus/focus_group.hpp"
#include "chat_view/focus/focus_view.hpp"
#include "chat_view/transcript/reveal.hpp"
#include "chat_view/transcript/timeline_rail.hpp"
#include "markdown/render_cache.hpp"
#include "support/headless_ui.hpp"
#include "theme/theme_visuals.hpp"

namespace vessarin::agent_panel::focus {
namespace focus_view_test {

using sessions::EntryRole;
using sessions::ToolStatus;
using sessions::TranscriptEntry;

// Only the role and text are set, so a Tool entry made here has no tool record. Some tests rely on
// that as malformed input; use fv_tool for a proper tool call.
TranscriptEntry fv_entry(EntryRole role, std::string text = {}) {
  TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  return e;
}

// The id comes last and defaults to empty. Tests that open an action must pass one, because
// open_actions is keyed by this id, while open_groups is keyed by an entry index.
TranscriptEntry fv_tool(std::string name, std::string summary, std::string result, ToolStatus status = ToolStatus::Done,
                        std::string id = {}) {
  TranscriptEntry e = fv_entry(EntryRole::Tool);
  sessions::TranscriptTool t;
  t.name = std::move(name);
  t.summary = std::move(summary);
  t.result = std::move(result);
  t.status = status;
  t.id = std::move(id);
  t.elapsed_ms = 10;
  e.tool = std::move(t);
  return e;
}

// Owns everything a frame reads or writes, so it has to outlive the frames drawn from it: the view
// gets pointers to the cache, stats and portraits. The view state carries over from frame to
// frame, which is what lets tests check that an open group or action survives.
struct Scene {
  std::vector<TranscriptEntry> entries;
  view_model::FocusViewState state;
  ConversationSlots slots;
  markdown::MarkdownRenderCache cache;
  std::vector<agent::roster::Agent> roster;
  transcript::AgentStatsMap stats;
  transcript::PortraitMap portraits;
  bool busy = false;
  bool reduced = true;
  std::optional<std::string> background;
  std::optional<std::size_t> fresh;
  FocusViewResponse last;
  // Counts frames that left a consult request in the slots, not clicks, so a request repeated on a
  // later frame would show up as 2.
  int consult_writes = 0;

  void draw(ui::Context& ctx) {
    // The window is pinned to the origin at a fixed size, so a row rect taken from one frame can
    // serve as the click position in the next.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    FocusViewInputs in;
    in.entries = entries;
    in.busy = busy;
    in.background_task = background;
    in.reduced_effects = reduced;
    in.streaming_entry = fresh;
    in.markdown.cache = &cache;
    in.roster = roster;
    in.stats = &stats;
    in.portraits = &portraits;
    // Fresh slots for each frame keep a request from an earlier frame from being counted again
    // below.
    slots = ConversationSlots{};
    last = draw_focus_view(ctx, in, state, slots);
    if (slots.consult_toggle) ++consult_writes;
    ImGui::End();
  }
};

using app::testing::has_text;

// Prompt at entry 0, Read at 1, Grep at 2, reply at 3. The two tool calls fold into one group,
// giving three rows, and the group's key in open_groups is 1, the index of its first entry.
std::vector<TranscriptEntry> turn_with_reads() {
  return {fv_entry(EntryRole::User, "look around"),
          fv_tool("Read", "Read src/lib.rs (lines 1-40)", "fn main() {}\nMARKER_LINE", ToolStatus::Done, "call_1"),
          fv_tool("Grep", "Grep foo", "src/a.rs:1:foo", ToolStatus::Done, "call_2"),
          fv_entry(EntryRole::Assistant, "All read.")};
}

TEST(FocusViewFrames, GroupHeaderOpensAndStaysOpen) {
  app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
  Scene s;
  s.entries = turn_with_reads();
  auto draw = [&](ui::Context& ctx) { s.draw(ctx); };
  h.frame(draw);
  ASSERT_EQ(s.state.rows.rows.size(), 3u);
  ASSERT_EQ(s.state.rows.rows[1].kind, view_model::FocusRowKind::Group);
  EXPECT_TRUE(has_text(h.texts(), "Read files"));
  EXPECT_TRUE(has_text(h.texts(), "2 actions"));
  EXPECT_FALSE(has_text(h.texts(), "lib.rs"));
  // A copy, because each draw replaces s.last. It still fits for the closing click at the end:
  // only the prompt row lies above the group, and that row does not change.
  const ui::Rect head = s.last.row_rects[1];
  h.click(head.x0 + 60, head.y0 + 8, draw);
  EXPECT_TRUE(s.state.open_groups.contains(1));
  // Further frames without input show that the open state is kept rather than being true only on
  // the frame of the click.
  for (int i = 0; i < 3; ++i) h.frame(draw);
  EXPECT_TRUE(s.state.open_groups.contains(1));
  EXPECT_TRUE(has_text(h.texts(), "lib.rs"));
  // An entry appended to the open group's run keeps it open.
  s.entries.insert(s.entries.begin() + 3, fv_tool("Bash", "Bash make", "$ make\nok", ToolStatus::Done, "call_3"));
  // The new call lands at entry 3, between Grep and the reply, so the run now covers entries 1 to
  // 3. Its first entry is still 1, so the open key still matches, and the growth from 2 to 3
  // actions gives the "+1" badge.
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(s.state.open_groups.contains(1));
  EXPECT_TRUE(has_text(h.texts(), "3 actions"));
  EXPECT_TRUE(has_text(h.texts(), "+1"));  // the badge stays with reduced effects
  // A second click closes it.
  h.click(head.x0 + 60, head.y0 + 8, draw);
  EXPECT_FALSE(s.state.open_groups.contains(1));
}

TEST(FocusViewFrames, ActionClickOpensItsCard) {
  app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
  Scene s;
  s.entries = turn_with_reads();
  // Opening the group through the state leaves the action line as the only thing this test has to
  // click.
  s.state.open_groups.insert(1);
  auto draw = [&](ui::Context& ctx) { s.draw(ctx); };
  h.frame(draw);
  h.frame(draw);
  // An open group lists its actions but not their output; the result text appears only once the
  // action itself is open.
  EXPECT_FALSE(has_text(h.texts(), "MARKER_LINE"));
  const ui::Rect group = s.last.row_rects[1];
  // The first action line sits under the header, inside the inset panel.
  bool opened = false;
  // The exact height of the line depends on the layout, so the sweep tries offsets 30, 33 and so
  // on up to 69 below the group's top. It stops at the first hit, so that no later click can reach
  // the action just opened.
  for (float y = group.y0 + 30; y < group.y0 + 70 && !opened; y += 3) {
    h.click(group.x0 + 80, y, draw);
    opened = s.state.open_actions.contains("call_1");
  }
  ASSERT_TRUE(opened);
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(has_text(h.texts(), "MARKER_LINE"));
}

TEST(FocusViewFrames, DelegateClickWritesConsultOnce) {
  app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
  Scene s;
  s.entries = {fv_entry(EntryRole::User, "ask scout"),
               fv_tool("Delegate", "Delegate \u2192 Scout: map the repo", "  ", ToolStatus::Done, "d1")};
  auto draw = [&](ui::Context& ctx) { s.draw(ctx); };
  h.frame(draw);
  EXPECT_TRUE(has_text(h.texts(), "Scout finished a report"));
  const ui::Rect row = s.last.row_rects[1];
  // Row 1 is the delegate. The x offset first skips the timeline rail's lead, then goes 10 further
  // in to land on the avatar.
  h.click(row.x0 + transcript::kRailLead + 10, row.y0 + 10, draw);
  EXPECT_EQ(s.consult_writes, 1);
  // A frame without a click must leave the slots empty, which keeps the count at 1.
  h.frame(draw);
  EXPECT_EQ(s.consult_writes, 1);
  // A blank result opens the summary as the report.
  const ConsultReport r = delegate_report_of(*s.entries[1].tool);
  // The agent's name is the part of the summary between the arrow and the colon. The result is two
  // spaces, so the whole summary, prefix included, becomes the report text.
  EXPECT_EQ(r, (ConsultReport{"Scout", "Delegate \u2192 Scout: map the repo"}));
  // A summary without an arrow names no agent, so the name falls back to "Specialist"; the result
  // is not blank and is used as the report.
  EXPECT_EQ(delegate_report_of(*fv_tool("Delegate", "Delegate", "found it").tool), (ConsultReport{"Specialist", "found it"}));
}

TEST(FocusViewFrames, NothingChangedNoRebuild) {
  app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
  Scene s;
  s.entries = turn_with_reads();
  auto draw = [&](ui::Context& ctx) { s.draw(ctx); };
  h.frame(draw);
  EXPECT_TRUE(s.last.rows_rebuilt);
  h.frame(draw);
  EXPECT_FALSE(s.last.rows_rebuilt);
  // The generation goes up with a rebuild, so 1 after two frames confirms that the second frame
  // reused the rows of the first.
  EXPECT_EQ(s.state.rows.generation, 1u);
  // A streaming entry past the list and a tool entry without its record.
  s.entries.push_back(fv_entry(EntryRole::Tool, "lost record"));
  s.busy = true;
  h.frame(draw);
  EXPECT_TRUE(s.last.rows_rebuilt);
}

// The wanted values are kind, verb, target, added lines, removed lines and a flag that is false
// for an empty result and for an expanded edit. An empty summary falls back to "command" for Bash
// and "file" for Write, and Grep counts as a read.
TEST(FocusActionHeader, Table) {
  struct Case {
    TranscriptEntry entry;
    bool expanded;
    FocusActionHeader want;
  };
  using K = chat_text::ToolActionKind;
  // Two plus lines and one minus line give the counts 2 and 1; the first line has neither sign and
  // is not counted. The same diff with expanded set gives the target "file" and zero counts.
  std::string diff = "Edited src/a.rs\n+ one\n+ two\n- three";
  const Case cases[] = {
      {fv_tool("Read", "Read src/lib.rs (lines 1-40)", "x"), false, {K::Read, "Read", "lib.rs", 0, 0, true}},
      {fv_tool("Grep", "Grep foo", "x"), false, {K::Read, "Read", "foo", 0, 0, true}},
      {fv_tool("Bash", "$ make test", ""), false, {K::Run, "Ran", "make test", 0, 0, false}},
      {fv_tool("Bash", "", ""), false, {K::Run, "Ran", "command", 0, 0, false}},
      {fv_tool("Edit", "Edit src/a.rs (1 edit)", diff), false, {K::Edit, "Edited", "a.rs", 2, 1, true}},
      {fv_tool("Edit", "Edit src/a.rs (1 edit)", diff), true, {K::Edit, "Edited", "file", 0, 0, false}},
      {fv_tool("Write", "", "x"), false, {K::Edit, "Edited", "file", 0, 0, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(focus_action_header(*c.entry.tool, c.expanded), c.want) << c.entry.tool->summary;
  // A tool outside the read, run and edit kinds has no verb; its target starts with the finished
  // status label instead. The label is taken from chat_text, so a change of wording there does not
  // break this check.
  const FocusActionHeader other = focus_action_header(*fv_tool("WebFetch", "WebFetch https://a.example", "x").tool, false);
  EXPECT_EQ(other.kind, K::Other);
  EXPECT_TRUE(other.verb.empty());
  EXPECT_TRUE(other.target.starts_with(chat_text::finished_status_label("WebFetch") + " \u00B7 ")) << other.target;
  // The first word of the summary wins over the tool's own name, with leading spaces skipped. Only
  // an empty summary falls back to the name.
  EXPECT_EQ(focus_card_tool_name(*fv_tool("Read", "  Grep foo", "").tool), "Grep");
  EXPECT_EQ(focus_card_tool_name(*fv_tool("Read", "", "").tool), "Read");
}

TEST(FocusViewFrames, ActionLinesAndEditBody) {
  app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
  Scene s;
  std::string diff = "Edited src/big.rs\n";
  for (int i = 0; i < 250; ++i) diff += "+ line " + std::to_string(i) + "\n";
  s.entries = {fv_entry(EntryRole::User, "go"),
               fv_tool("Bash", "$ make test", "", ToolStatus::Done, "b1"),
               fv_tool("Edit", "Edit src/big.rs (1 edit)", diff, ToolStatus::Done, "e1")};
  s.state.open_groups.insert(1);
  s.state.open_actions.insert("e1");
  s.state.open_actions.insert("b1");  // a blank result has no body to open
  auto draw = [&](ui::Context& ctx) { s.draw(ctx); };
  for (int i = 0; i < 3; ++i) h.frame(draw);
  std::vector<std::string> texts = h.texts();
  EXPECT_TRUE(has_text(texts, "make test"));
  // The title puts the edit before the command, although the Bash entry comes first in the list.
  EXPECT_TRUE(has_text(texts, "Edited a file, ran commands"));
  EXPECT_TRUE(has_text(texts, "big.rs"));
  EXPECT_TRUE(has_text(texts, "+250"));
  EXPECT_FALSE(has_text(texts, "Shell"));
  // The edit's body alone (the group's panel scrolls past 240 points).
  const std::vector<std::size_t> items = {2};
  // This uses the same view state as the frames above, so "e1" is still open and its body is drawn
  // at once.
  auto list = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_focus_actions(ctx, s.entries, items, transcript::MarkdownContext{&s.cache}, s.state, s.slots);
    ImGui::End();
  };
  for (int i = 0; i < 3; ++i) h.frame(list);
  texts = h.texts();
  EXPECT_TRUE(has_text(texts, "+50 more lines"));
  EXPECT_TRUE(has_text(texts, "line 0"));
  EXPECT_FALSE(has_text(texts, "line 240"));
}

TEST(FocusNodeColor, ByRow) {
  const ui::Visuals v = ui::Visuals::dark_defaults();
  // The usual node colour is mixed from the panel fill, 58 percent of the way to green, so it
  // follows the theme.
  const ui::Color32 normal = theme::lerp_color(v.panel_fill, ui::Color32::rgb(57, 217, 138), 0.58f);
  EXPECT_EQ(focus_default_node_color(v), normal);
  const std::vector<TranscriptEntry> entries = {
      fv_entry(EntryRole::Note, "[background job 3 finished, exit 2, after 1.5s] $ make test"),
      fv_entry(EntryRole::Note, "[background job 4 finished, exit 0, after 1.5s] $ make"),
      fv_entry(EntryRole::Error, "boom"),
      fv_tool("Delegate", "Delegate \u2192 Scout: x", "r", ToolStatus::Failed),
      fv_entry(EntryRole::Assistant, "hi")};
  // Guards the first case below: if the note no longer parsed as a background job, a wrong colour
  // there would point at the wrong code.
  ASSERT_EQ(chat_text::parse_background_job_notes(entries[0].text).size(), 1u);
  struct Case {
    view_model::FocusRow row;
    bool busy, tail, ends;
    ui::Color32 want;
  };
  const ui::Color32 red = ui::Color32::rgb(208, 87, 87);
  view_model::FocusRow failed_group{view_model::FocusRowKind::Group, 0, {"An action needs attention", 0, 1, 1, true}};
  // The number in each row is its index in entries. Exit 2 is red while exit 0 stays normal, so
  // the colour follows the exit code and not the note's role. The four Reply cases vary the flags:
  // amber needs busy and ends set with no tail, and changing any one of these gives the normal
  // colour.
  const Case cases[] = {
      {{view_model::FocusRowKind::Notice, 0, {}}, false, false, false, red},
      {{view_model::FocusRowKind::Notice, 1, {}}, false, false, false, normal},
      {{view_model::FocusRowKind::Notice, 2, {}}, false, false, false, red},
      {{view_model::FocusRowKind::Delegate, 3, {}}, false, false, false, red},
      {{view_model::FocusRowKind::Reply, 4, {}}, true, false, true, ui::Color32::rgb(216, 162, 0)},
      {{view_model::FocusRowKind::Reply, 4, {}}, true, true, true, normal},
      {{view_model::FocusRowKind::Reply, 4, {}}, true, false, false, normal},
      {{view_model::FocusRowKind::Reply, 4, {}}, false, false, true, normal},
      {failed_group, false, false, false, red},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(focus_node_color(entries, c.row, c.busy, c.tail, c.ends, v), c.want) << static_cast<int>(c.row.kind);
  }
}

// With no run and no background task there is no tail. While idle, the background text is passed
// through unchanged.
TEST(FocusTail, LiveLineThenBackgroundTask) {
  std::vector<TranscriptEntry> entries = {fv_entry(EntryRole::User, "go")};
  EXPECT_EQ(focus_tail_text(entries, false, std::nullopt), std::nullopt);
  EXPECT_EQ(focus_tail_text(entries, false, std::string("Background task \u00B7 make")), "Background task \u00B7 make");
  // A busy run with only a prompt still yields a live line; only its presence is checked, so its
  // wording may change.
  EXPECT_TRUE(focus_tail_text(entries, true, std::nullopt).has_value());
  // The outcome is the part of the summary before the first separator dot, so the file count and
  // the duration are dropped. A blank summary counts as "completed".
  EXPECT_EQ(focus_summary_outcome("Finished \u00B7 3 files \u00B7 2m"), "Finished");
  EXPECT_EQ(focus_summary_outcome("  "), "completed");
}

TEST(FocusViewFrames, BadInputSurvives) {
  app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
  Scene s;
  TranscriptEntry image_only = fv_entry(EntryRole::User);
  image_only.images.push_back({"data:image/png;base64,AAAA", "image 1"});
  s.entries = {image_only, fv_entry(EntryRole::Note, "   \n "), fv_entry(EntryRole::Tool, "no record"),
               fv_entry(EntryRole::Summary, ""), fv_entry(EntryRole::Note, "Vessarin restarted \u2014 same conversation.")};
  for (int i = 0; i < 500; ++i) s.entries.push_back(fv_tool("Read", "Read f" + std::to_string(i) + ".rs", "x"));
  // Five odd entries take indices 0 to 4, so the run of 500 reads starts at 5 and that is its key.
  // None of the reads has an id, so they all share the empty one.
  s.state.open_groups.insert(5);
  s.busy = true;
  // With reduced effects off, the animated drawing also has to cope with these entries.
  s.reduced = false;
  auto draw = [&](ui::Context& ctx) { s.draw(ctx); };
  for (int i = 0; i < 3; ++i) h.frame(draw);
  EXPECT_TRUE(has_text(h.texts(), "500 actions"));
  EXPECT_TRUE(has_text(h.texts(), "Prompt finished"));  // an empty summary is a clean finish
  EXPECT_TRUE(has_text(h.texts(), "Vessarin restarted"));
  // The list shrinks from 505 entries to none while the view state still comes from the long list,
  // so no old index may be used to read entries.
  s.entries.clear();
  h.frame(draw);
  EXPECT_TRUE(s.state.rows.rows.empty());
}

TEST(FileChangeHeader, OpenButtonOnlyWithAPath) {
  app::testing::HeadlessUi h(600, 200, app::testing::vessarin_fonts());
  std::optional<std::string> open_path = std::string("src/a.rs");
  std::optional<std::string> request;
  std::size_t added = 0, removed = 0;
  auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 200));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    // All arguments are captured by reference, so the changes made further down take effect on the
    // next frame without a new lambda.
    draw_file_change_header(ctx, "a.rs", added, removed, open_path, request);
    ImGui::End();
  };
  h.frame(draw);
  EXPECT_TRUE(has_text(h.texts(), "a.rs"));
  // A count of zero is left out altogether rather than drawn as "+0" or "-0".
  EXPECT_FALSE(has_text(h.texts(), "+0"));
  EXPECT_FALSE(has_text(h.texts(), "-0"));
  // The button sits at the row's right end.
  for (float y = 4; y < 34 && !request; y += 3) h.click(600 - 8 - 11, y, draw);
  EXPECT_EQ(request, "src/a.rs");
  // Without a path there is no button: the same clicks ask for nothing.
  request.reset();
  open_path.reset();
  added = 3;
  removed = 1;
  // The x position is 581, the same as before. This sweep has no early stop, so all ten heights
  // from 4 to 31 are clicked.
  for (float y = 4; y < 34; y += 3) h.click(600 - 8 - 11, y, draw);
  EXPECT_FALSE(request);
  EXPECT_TRUE(has_text(h.texts(), "+3"));
  EXPECT_TRUE(has_text(h.texts(), "-1"));
}

TEST(FocusViewFrames, AFreshAnswerKeepsItsRevealWhenARowAppearsBeforeIt) {
  app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
  Scene s;
  // Reduced effects must be off here, or there may be no reveal whose start could be compared.
  s.reduced = false;
  s.busy = true;
  s.entries = {fv_entry(EntryRole::User, "go"), fv_tool("Bash", "$ make", "", ToolStatus::Running, "b1"),
               fv_entry(EntryRole::Assistant, std::string(200, 'a'))};
  // This is an entry index. The answer is entry 2 throughout, while its row moves from 1 to 2 once
  // the group appears.
  s.fresh = 2;
  auto draw = [&](ui::Context& ctx) { s.draw(ctx); };
  // Finds the stored reveal by entry index 2, in both the scope and the key, and gives nullopt if
  // there is none. A state keyed by row would be lost when the group pushes the answer down, and
  // the typing would start again.
  auto reveal_start = [&](ui::Context& ctx) -> std::optional<double> {
    const ui::IdScope scope(ui::pair_id("focus_row", 2));
    const auto* st = ctx.memory().get<transcript::RevealState>(ui::with_word(ImGui::GetID("focus_finding_fx"), "2"));
    return st ? std::optional<double>(st->start) : std::nullopt;
  };
  h.frame(draw);
  std::optional<double> first;
  h.frame([&](ui::Context& ctx) {
    s.draw(ctx);
    first = reveal_start(ctx);
  });
  // Without this guard, a lookup that failed both times would compare two empty values as equal
  // and the test would pass for nothing.
  ASSERT_TRUE(first);
  // The Bash call is still running and has no row yet, so there are just the prompt and the
  // answer.
  ASSERT_EQ(s.state.rows.rows.size(), 2u);
  s.entries[1].tool->status = ToolStatus::Done;  // a group row now comes before the answer
  std::optional<double> later;
  h.frame([&](ui::Context& ctx) {
    s.draw(ctx);
    later = reveal_start(ctx);
  });
  EXPECT_EQ(s.state.rows.rows.size(), 3u);
  // An equal start time means the answer goes on typing from where it was.
  EXPECT_EQ(later, first);
}

TEST(FocusViewFrames, AChatOfThePanel) {
  app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
  AgentPanel panel = AgentPanel::create(h.ctx());
  ChatChannel& chat = panel.visible();
  chat.transcript.entries = turn_with_reads();
  chat.run.running = true;
  chat.view.conversation.background_task = "Background task \u00B7 make watch";
  PanelChatViewHost host(panel);
  // The inputs are built from the chat's own data: entries from its transcript, busy from its run
  // flag. The markdown cache is the panel's, compared by address to show that it is not a copy.
  const FocusViewInputs in = chat_focus_inputs(host, chat, true);
  EXPECT_EQ(in.entries.size(), 4u);
  EXPECT_TRUE(in.busy);
  EXPECT_EQ(in.markdown.cache, &panel.markdown_cache);
  ConversationSlots slots;
  h.frame([&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_chat_focus_view(ctx, host, chat, true, slots);
    ImGui::End();
  });
  // The rows are kept in the chat's own conversation state, and one drawn frame builds them
  // exactly once.
  EXPECT_EQ(chat.view.conversation.focus.rows.rows.size(), 3u);
  EXPECT_EQ(chat.view.conversation.focus.rows.generation, 1u);
  // The run's last entry is a reply, so the live line gives nothing and the tail is the background task.
  EXPECT_TRUE(has_text(h.texts(), "make watch"));
}

TEST(FocusViewFrames, ABlankResultHasNoCaretAndDoesNotOpen) {
  app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
  Scene s;
  s.entries = {fv_entry(EntryRole::User, "go"), fv_tool("Bash", "$ make test", " \n ", ToolStatus::Done, "b1")};
  s.state.open_groups.insert(1);
  auto draw = [&](ui::Context& ctx) { s.draw(ctx); };
  h.frame(draw);
  h.frame(draw);
  // Counts occurrences of the glyph rather than strings, so two carets inside one text are counted
  // as two.
  auto carets = [&] {
    int n = 0;
    for (const std::string& t : h.texts()) {
      for (std::size_t at = t.find("\uE13A"); at != std::string::npos; at = t.find("\uE13A", at + 1)) ++n;
    }
    return n;
  };
  EXPECT_EQ(carets(), 0);  // the open group shows the open caret; the action none
  EXPECT_TRUE(has_text(h.texts(), "make test"));
  const ui::Rect group = s.last.row_rects[1];
  // The same band of heights that opens an action in ActionClickOpensItsCard, but without
  // stopping, so the action line is certain to be clicked if the layout matches.
  for (float y = group.y0 + 30; y < group.y0 + 70; y += 3) h.click(group.x0 + 80, y, draw);
  EXPECT_TRUE(s.state.open_actions.empty());
  // With output the line has its caret.
  s.entries[1].tool->result = "$ make test\nok";
  // The result was changed in place, with the same entry count and id, and the caret still has to
  // appear.
  h.frame(draw);
  h.frame(draw);
  EXPECT_EQ(carets(), 1);
}

}  // namespace focus_view_test
}  // namespace vessarin::agent_panel::focus
