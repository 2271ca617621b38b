// The rewind dialog in headless frames, and its requests applied to a chat
// whose files were edited by the real file tools in a throw-away workspace.
#include <gtest/gtest.h>
#include <imgui.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "agent/model/run_context.hpp"
#include "agent_panel/agent_panel.hpp"
#include "rewind/rewind_dialog.hpp"
#include "files/file_tools.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace vessarin::agent_panel::rewind {
namespace {

using app::testing::HeadlessUi;
using vessarin::testing::read_text;
using vessarin::testing::TempDir;

// The match is on substrings, so a wanted text may sit inside a longer label. For the same reason
// a text checked as absent must not occur even as part of another string.
bool rewind_has_text(const std::vector<std::string>& texts, const std::string& want) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(want) != std::string::npos; });
}

// Both watermarks default to none, which makes an entry that cannot serve as a point to rewind to;
// only user turns built with both carry a place in the checkpoints and in the message history.
sessions::TranscriptEntry rewind_entry(sessions::EntryRole role, std::string text,
                                       std::optional<std::uint64_t> cp = std::nullopt,
                                       std::optional<std::uint64_t> hist = std::nullopt) {
  sessions::TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  e.checkpoint_watermark = cp;
  e.history_watermark = hist;
  return e;
}

// A turn holds its entry index, prompt, checkpoint watermark and history watermark. One missing
// watermark is enough to disable the button: the old turn still has its history watermark, 4, but
// no checkpoint watermark.
TEST(RewindDialog, TurnsWithoutWatermarksAreDisabledWithTheirHoverText) {
  HeadlessUi ui(900, 700, app::testing::vessarin_fonts());
  RewindSlots slots;
  const sessions::RewindTurn old_turn{0, "first prompt", std::nullopt, 4};
  const sessions::RewindTurn new_turn{5, "later prompt", 2, 4};
  ui::Rect old_button, new_button;
  // The lambda writes each button's rectangle back on every draw. One frame must therefore run
  // before a click, or the click coordinates would come from rectangles that were never filled.
  auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("turns", nullptr, ImGuiWindowFlags_NoDecoration);
    old_button = draw_rewind_here(ctx, old_turn, slots);
    new_button = draw_rewind_here(ctx, new_turn, slots);
    ImGui::End();
  };
  ui.frame(draw);
  // The label counts from one while the turn stores a zero-based entry index: 0 is shown as #1,
  // and 5 as #6.
  EXPECT_TRUE(rewind_has_text(ui.texts(), "#1  first prompt"));
  EXPECT_TRUE(rewind_has_text(ui.texts(), "#6  later prompt"));

  ui.click((old_button.x0 + old_button.x1) / 2, (old_button.y0 + old_button.y1) / 2, draw);
  // The click left the pointer on the disabled button, and this further frame gives the hover text
  // a chance to be drawn before the texts are read.
  ui.frame(draw);
  EXPECT_TRUE(rewind_has_text(ui.texts(), "This turn predates conversation rewind watermarks."));
  EXPECT_FALSE(slots.conversation);

  // The slot was still empty after the first click, so whatever it holds now can only come from
  // this one.
  ui.click((new_button.x0 + new_button.x1) / 2, (new_button.y0 + new_button.y1) / 2, draw);
  ASSERT_TRUE(slots.conversation);
  EXPECT_EQ(*slots.conversation, new_turn);
}

// While a run goes on, the dialog still lists its turns and checkpoints and adds the notice that
// conversation rewind is disabled. With nothing to list, both empty-list messages appear instead.
TEST(RewindDialog, ContentsWhileRunningAndEmpty) {
  HeadlessUi ui(900, 900, app::testing::vessarin_fonts());
  RewindSlots slots;
  std::vector<files::CheckpointEntry> checkpoints(3);
  // Checkpoints are filled oldest first, with seq starting at 1: i = 2 gives seq 3, src/f3.cpp and
  // second 02. The loop index is pasted in as a single digit, so the timestamps stay well formed
  // only below ten entries.
  for (std::uint64_t i = 0; i < 3; ++i) {
    checkpoints[i].seq = i + 1;
    checkpoints[i].path = "src/f" + std::to_string(i + 1) + ".cpp";
    checkpoints[i].at = "2026-01-01T00:00:0" + std::to_string(i) + "+00:00";
  }
  struct Case {
    bool running;
    std::vector<sessions::RewindTurn> turns;
    std::vector<files::CheckpointEntry> checkpoints;
    std::vector<std::string> present, absent;
  } cases[] = {
      {true,
       {{2, "fix it", 1, 2}},
       checkpoints,
       {"Rewind - conversation and files", "Conversation rewind is disabled while this session is running.", "#3  fix it",
        "#3 src/f3.cpp", "#1 src/f1.cpp", "Close"},
       {"No checkpoints in this session yet.", "No user turns in this session yet."}},
      {false,
       {},
       {},
       {"No user turns in this session yet.", "No checkpoints in this session yet."},
       {"Conversation rewind is disabled while this session is running."}},
  };
  for (const Case& c : cases) {
    auto draw = [&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::Begin("dialog", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
      draw_rewind_dialog(ctx, c.running, c.turns, c.checkpoints, slots);
      ImGui::End();
    };
    // An auto-resizing ImGui window takes its size from the content of an earlier frame, so the
    // texts are read only after a second one.
    ui.frame(draw);
    ui.frame(draw);
    const std::vector<std::string> texts = ui.texts();
    for (const std::string& want : c.present) EXPECT_TRUE(rewind_has_text(texts, want)) << want;
    for (const std::string& gone : c.absent) EXPECT_FALSE(rewind_has_text(texts, gone)) << gone;
  }
}

// The tools and the chat must agree on the session: tools run under ctx.session_id, while
// apply_rewind_requests is handed just the chat and the workspace. SetUp therefore copies the
// chat's key into the context, and a test that changes one must change both.
class RewindApply : public ::testing::Test {
 protected:
  // Declared first and so destroyed last: the folder outlives the panel and the run context that
  // refer to it.
  TempDir ws{"vessarin-ws"};
  AgentPanel panel = AgentPanel::create(ui::Context{});
  agent::RunContext ctx;

  void SetUp() override {
    panel.visible().session_key = "ses-7-1";
    ctx.workspace_root = ws.path();
    ctx.project_root = ws.path();
    ctx.session_id = panel.visible().session_key;
  }
  void run_tool(const Json& args, bool edit) {
    auto r = edit ? files::edit_tool(args, ctx) : files::write_tool(args, ctx);
    // ASSERT returns from this helper only. A failed tool call marks the test as failed and prints
    // the tool's text, but the test body carries on.
    ASSERT_TRUE(r.ok) << r.text;
  }
  // A user turn as the panel records it when the prompt is sent.
  void send(const std::string& prompt) {
    // Both watermarks are taken before the prompt joins the history, so cutting back to them
    // removes the prompt too. For the second turn of a chat with one answered turn the history
    // watermark is 2, not 3.
    panel.visible().transcript.entries.push_back(rewind_entry(sessions::EntryRole::User, prompt,
                                                    files::latest_checkpoint_seq(ws.path(), ctx.session_id),
                                                    panel.visible().transcript.api_messages.size()));
    panel.visible().transcript.api_messages.push_back(agent::ChatMessage::user(prompt));
  }
  // Frames until the dialog took its index read.
  template <typename Draw>
  bool answered(HeadlessUi& ui, Draw& draw) {
    // Each poll has to draw a frame, because the pool's answer is taken over inside one; waiting
    // without frames would never end the loading. The pointer is tested first, since no dialog
    // exists before the host's first frame.
    return vessarin::testing::wait_until([&] {
      ui.frame(draw);
      return panel.windows.rewind_dialog && !panel.windows.rewind_dialog->loading();
    });
  }
  // An answer goes into both the transcript and the message history, so that each completed turn
  // adds two messages and the history watermarks of later turns come out right.
  void answer(const std::string& text) {
    panel.visible().transcript.entries.push_back(rewind_entry(sessions::EntryRole::Assistant, text));
    panel.visible().transcript.api_messages.push_back(agent::ChatMessage::assistant(text));
  }
};

// Writing a new file leaves no checkpoint; each edit saves the text it replaces. So the second
// prompt is sent at checkpoint 0 and history size 2, and its edits then save "one" as #1 and "two"
// as #2.
TEST_F(RewindApply, ConversationRewindCutsChatHistoryAndFilesWithTheNote) {
  send("make a");
  run_tool(Json{{"file_path", "a.txt"}, {"content", "one\n"}}, false);
  answer("made a");
  send("edit a twice");
  run_tool(Json{{"file_path", "a.txt"}, {"old_string", "one"}, {"new_string", "two"}}, true);
  run_tool(Json{{"file_path", "a.txt"}, {"old_string", "two"}, {"new_string", "three"}}, true);
  answer("edited");

  const std::vector<sessions::RewindTurn> turns = sessions::rewind_turns(panel.visible().transcript.entries);
  ASSERT_EQ(turns.size(), 2u);
  panel.windows.rewind_dialog_open = true;
  RewindSlots slots;
  // Turns are listed newest first, so index 0 is "edit a twice" and not "make a".
  slots.conversation = turns[0];
  apply_rewind_requests(panel.visible(), panel.windows.rewind_dialog_open, ws.path(), slots);

  // Of the two checkpoints after #0 the earliest one wins, which undoes both edits at once and
  // counts as one file.
  EXPECT_EQ(read_text(ws / "a.txt"), "one\n");
  // The first prompt and its answer remain, and the note is appended after the cut; had it been
  // added before, it would have been cut away as well.
  ASSERT_EQ(panel.visible().transcript.entries.size(), 3u);
  EXPECT_EQ(panel.visible().transcript.entries.back().role, sessions::EntryRole::Note);
  EXPECT_EQ(panel.visible().transcript.entries.back().text,
            "Conversation rewound to before: \"edit a twice\". Rewound 1 file to conversation checkpoint #0. Removed "
            "that user turn and later chat turns.");
  EXPECT_EQ(panel.visible().transcript.api_messages.size(), 2u);
  EXPECT_TRUE(panel.visible().record.save_requested);
  // A conversation rewind closes the dialog, unlike the requests that touch only files.
  EXPECT_FALSE(panel.windows.rewind_dialog_open);

  // Now nothing lies after the first turn's watermark: the file half fails,
  // the cut still happens.
  panel.visible().transcript.entries.push_back(rewind_entry(sessions::EntryRole::User, "again", 99, 1));
  slots.conversation = sessions::rewind_turns(panel.visible().transcript.entries)[0];
  apply_rewind_requests(panel.visible(), panel.windows.rewind_dialog_open, ws.path(), slots);
  EXPECT_EQ(panel.visible().transcript.entries.back().text,
            "Conversation rewound to before: \"again\". File rewind failed: no checkpoints after #99 Removed that user "
            "turn and later chat turns.");
  // The history is cut to the turn's own watermark of 1, from the two messages left by the first
  // rewind, even though no file was restored.
  EXPECT_EQ(panel.visible().transcript.api_messages.size(), 1u);
}

// The two edits save v1 as #1 and v2 as #2. Restoring or rewinding also checkpoints the text it
// replaces, so neither request loses the current content.
TEST_F(RewindApply, FileRequestsLeaveTheDialogOpenInOrder) {
  run_tool(Json{{"file_path", "a.txt"}, {"content", "v1"}}, false);
  run_tool(Json{{"file_path", "a.txt"}, {"old_string", "v1"}, {"new_string", "v2"}}, true);
  run_tool(Json{{"file_path", "a.txt"}, {"old_string", "v2"}, {"new_string", "v3"}}, true);
  panel.windows.rewind_dialog_open = true;
  RewindSlots slots;
  slots.restore = 2;       // a.txt = v2, v3 kept as #3
  slots.rewind_files = 1;  // then back to v1, v2 kept as #4
  apply_rewind_requests(panel.visible(), panel.windows.rewind_dialog_open, ws.path(), slots);
  // This text proves the order: the restore ran first and the file rewind second. The other way
  // round the file would end as v2.
  EXPECT_EQ(read_text(ws / "a.txt"), "v1");
  // The tools were run directly and left no chat entries, so these two notes are the whole
  // transcript.
  ASSERT_EQ(panel.visible().transcript.entries.size(), 2u);
  EXPECT_EQ(panel.visible().transcript.entries[0].text, "Restored a.txt from checkpoint #2.");
  EXPECT_EQ(panel.visible().transcript.entries[1].text, "Rewound 1 file to before checkpoint #1.");
  EXPECT_TRUE(panel.windows.rewind_dialog_open);

  slots.close = true;
  apply_rewind_requests(panel.visible(), panel.windows.rewind_dialog_open, ws.path(), slots);
  EXPECT_FALSE(panel.windows.rewind_dialog_open);
}

TEST_F(RewindApply, TheOpenDialogReadsTheIndexAgainOnlyWhenItsChatChanged) {
  HeadlessUi ui(800, 600, app::testing::vessarin_fonts());
  run_tool(Json{{"file_path", "a.txt"}, {"content", "v1"}}, false);
  run_tool(Json{{"file_path", "a.txt"}, {"old_string", "v1"}, {"new_string", "v2"}}, true);
  panel.windows.rewind_dialog_open = true;
  auto draw = [&](ui::Context& c) { rewind_dialog_host(panel.visible(), panel.windows.rewind_dialog_open, panel.windows.rewind_dialog, c, ws.path()); };
  // The index is read on the pool: the list shows "Loading…" until a
  // later frame takes the answer.
  ui.frame(draw);
  // The first frame only creates the dialog and starts the read. Loading ends when a later frame
  // collects the answer, so the flag is still set here however fast the pool is.
  ASSERT_TRUE(panel.windows.rewind_dialog);
  EXPECT_TRUE(panel.windows.rewind_dialog->loading());
  ui.frame(draw);
  EXPECT_TRUE(rewind_has_text(ui.texts(), "Loading\u2026"));
  ASSERT_TRUE(answered(ui, draw));
  // The wait stops at the frame that took the answer; one more is drawn so that the texts come
  // from a frame with the list in place.
  ui.frame(draw);
  EXPECT_FALSE(rewind_has_text(ui.texts(), "Loading\u2026"));
  const std::size_t read_at_open = panel.windows.rewind_dialog->checkpoints.size();
  ASSERT_GT(read_at_open, 0u);
  EXPECT_TRUE(rewind_has_text(ui.texts(), checkpoint_label(panel.windows.rewind_dialog->checkpoints.back())));
  // A checkpoint written behind the dialog's back is not read on the next frame...
  run_tool(Json{{"file_path", "a.txt"}, {"old_string", "v2"}, {"new_string", "v3"}}, true);
  // The edit changed the index on disk but not the transcript, and the transcript is what the open
  // dialog watches.
  ui.frame(draw);
  EXPECT_FALSE(panel.windows.rewind_dialog->loading());
  EXPECT_EQ(panel.windows.rewind_dialog->checkpoints.size(), read_at_open);
  // ...but once the chat's transcript grew, it is.
  send("next");
  // This frame notices the added user entry and starts the second read, which the wait below then
  // sees through.
  ui.frame(draw);
  ASSERT_TRUE(answered(ui, draw));
  EXPECT_EQ(panel.windows.rewind_dialog->checkpoints.size(), read_at_open + 1);
  EXPECT_EQ(panel.windows.rewind_dialog->turns.size(), 1u);
  // A closed dialog keeps nothing.
  panel.windows.rewind_dialog_open = false;
  ui.frame(draw);
  EXPECT_FALSE(panel.windows.rewind_dialog);
}

// A Restore clicked in the dialog writes the file on the pool: the click's
// frame changes nothing, the buttons wait, and a later frame notes the
// result in the chat and reads the list again.
TEST_F(RewindApply, ARestoreClickedInTheDialogIsWrittenOnThePoolAndNotedAtALaterFrame) {
  HeadlessUi ui(900, 900, app::testing::vessarin_fonts());
  run_tool(Json{{"file_path", "a.txt"}, {"content", "v1"}}, false);
  run_tool(Json{{"file_path", "a.txt"}, {"old_string", "v1"}, {"new_string", "v2"}}, true);
  run_tool(Json{{"file_path", "a.txt"}, {"old_string", "v2"}, {"new_string", "v3"}}, true);
  panel.windows.rewind_dialog_open = true;
  auto draw = [&](ui::Context& c) { rewind_dialog_host(panel.visible(), panel.windows.rewind_dialog_open, panel.windows.rewind_dialog, c, ws.path()); };
  ASSERT_TRUE(answered(ui, draw));
  ui.frame(draw);
  // Two edits give at least two rows. The size is kept as a baseline, so the last check does not
  // depend on the exact number.
  const std::size_t listed = panel.windows.rewind_dialog->checkpoints.size();
  ASSERT_GE(listed, 2u);
  // The vector runs oldest first while the rows are drawn newest first, so the front element
  // belongs to the last Restore button.
  const std::uint64_t oldest = panel.windows.rewind_dialog->checkpoints.front().seq;
  // The last row is the oldest checkpoint, the text before the second edit's.
  ASSERT_TRUE(ui.click_word("Restore", draw, true)) << ::testing::PrintToString(ui.texts());
  ASSERT_TRUE(panel.windows.rewind_dialog);
  EXPECT_TRUE(panel.windows.rewind_dialog->applying);
  EXPECT_TRUE(panel.visible().transcript.entries.empty());
  const std::string note = "Restored a.txt from checkpoint #" + std::to_string(oldest) + ".";
  // The finished write is noted from within a frame, so the loop must keep drawing until the entry
  // appears.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    ui.frame(draw);
    return !panel.visible().transcript.entries.empty();
  }));
  ASSERT_EQ(panel.visible().transcript.entries.size(), 1u);
  EXPECT_EQ(panel.visible().transcript.entries[0].text, note);
  // Restoring #1 goes straight from v3 to v1, without passing through the v2 held by #2.
  EXPECT_EQ(read_text(ws / "a.txt"), "v1");
  EXPECT_TRUE(panel.windows.rewind_dialog_open);
  // The restore checkpointed what it replaced: the list, read again, has it.
  ASSERT_TRUE(answered(ui, draw));
  // The replaced v3 became a checkpoint of its own, so a list of two grows to three.
  EXPECT_EQ(panel.windows.rewind_dialog->checkpoints.size(), listed + 1);
}

// With no workspace there is nothing to rewind, so the host takes back the open request instead of
// leaving the flag set with no window to show.
TEST_F(RewindApply, WithoutAWorkspaceTheFlagClears) {
  HeadlessUi ui(800, 600, app::testing::vessarin_fonts());
  panel.windows.rewind_dialog_open = true;
  ui.frame([&](ui::Context& c) { rewind_dialog_host(panel.visible(), panel.windows.rewind_dialog_open, panel.windows.rewind_dialog, c, std::nullopt); });
  EXPECT_FALSE(panel.windows.rewind_dialog_open);

  // With one, the dialog shows in its own window.
  panel.windows.rewind_dialog_open = true;
  auto draw = [&](ui::Context& c) { rewind_dialog_host(panel.visible(), panel.windows.rewind_dialog_open, panel.windows.rewind_dialog, c, ws.path()); };
  // The first frame sets up the dialog and its window; the texts are read after the second.
  ui.frame(draw);
  ui.frame(draw);
  EXPECT_TRUE(rewind_has_text(ui.texts(), "Rewind - conversation and files"));
  EXPECT_TRUE(panel.windows.rewind_dialog_open);
}

}  // namespace
}  // namespace vessarin::agent_panel::rewind
