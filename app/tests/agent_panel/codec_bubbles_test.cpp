// The codec's bubbles: the operator's prompt list (automatic prompts left
// out), the prompt bubble's titles and stepping, the "Earlier" previews, the
// sub-agent tiles from a chat's Delegate calls, the shared placement, and the
// bubbles in headless frames of the panel's pass (opening from the codec,
// navigating, revealing, closing by Escape and outside presses, the ask
// bubble on the agent's portrait, tiles leaving after their linger).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/agent_panel_pass.hpp"
#include "agent_panel/runs/apply_events.hpp"
#include "agent_panel/parts/ask_bubble.hpp"
#include "codec_bubbles/bubble_lists.hpp"
#include "codec_bubbles/bubbles.hpp"
#include "agent_panel/runs/codec_step.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "codec/panel_side.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel::codec_bubbles {
namespace {

using app::testing::HeadlessUi;
using sessions::EntryRole;
using sessions::TranscriptEntry;
using view_model::TranscriptPart;

TranscriptEntry cb_entry(EntryRole role, std::string text) {
  TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  return e;
}

// `started` is in seconds on the steady clock, counted from its epoch, so a test can compare it
// directly with the run's start time.
TranscriptEntry cb_delegate(std::string summary, double started, sessions::ToolStatus status) {
  TranscriptEntry e = cb_entry(EntryRole::Tool, {});
  sessions::TranscriptTool tool;
  // Built before `summary` is moved from below; after the move its text could no longer be relied
  // on.
  tool.id = "call_" + summary;
  tool.name = "Delegate";
  tool.summary = std::move(summary);
  tool.status = status;
  tool.started = std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(started)));
  e.tool = std::move(tool);
  return e;
}

// An agent without a colour gets the grey accent that the tile test expects for Agent1.
agent::roster::Agent cb_agent(std::string id, std::string name, std::string color = "") {
  agent::roster::Agent a;
  a.id = std::move(id);
  a.display_name = std::move(name);
  a.color = std::move(color);
  return a;
}

// A prompt of blanks alone is dropped, but one without text that carries an image is kept. The
// numbers in a PromptRef are positions in the transcript vector, not among the prompts: the live
// entries 1 (blank) and 2 (a note) are skipped, which leaves 4, 3 and 0.
TEST(CodecBubbleLists, PromptListKeepsTheOperatorsOwnPromptsNewestFirst) {
  std::vector<TranscriptEntry> earlier{cb_entry(EntryRole::User, "first"), cb_entry(EntryRole::Assistant, "ok")};
  std::vector<TranscriptEntry> live{cb_entry(EntryRole::User, "second"), cb_entry(EntryRole::User, "   "),
                                    cb_entry(EntryRole::Note, "note"), cb_entry(EntryRole::User, "third")};
  TranscriptEntry image_only = cb_entry(EntryRole::User, "");
  image_only.images.push_back({"data:image/png;base64,AA==", "a.png"});
  live.push_back(image_only);
  const std::vector<PromptRef> list = prompt_list(live, earlier);
  const std::vector<PromptRef> want{{TranscriptPart::Live, 4}, {TranscriptPart::Live, 3}, {TranscriptPart::Live, 0},
                                    {TranscriptPart::Earlier, 0}};
  EXPECT_EQ(list, want);
  EXPECT_EQ(prompt_entry(list[3], live, earlier)->text, "first");
  // A reference past the end gives null rather than an access out of range, so callers can hold
  // one while the transcript changes.
  EXPECT_EQ(prompt_entry({TranscriptPart::Earlier, 9}, live, earlier), nullptr);
}

// Leading blanks do not hide an automatic prompt, and a wrap-up prompt is still recognised when
// its wording differs after the opening words.
TEST(CodecBubbleLists, OnlyAutomaticPromptsGiveAnEmptyList) {
  // The prompts the program writes itself (its wrap-up and mission prompts)
  // are not the operator's.
  std::vector<TranscriptEntry> live{cb_entry(EntryRole::User, "Before we wrap up, save what you learned."),
                                    cb_entry(EntryRole::User, "  You are running the mission \"Ship it\".")};
  std::vector<TranscriptEntry> earlier{cb_entry(EntryRole::User, "Before we wrap up, once more.")};
  EXPECT_TRUE(prompt_list(live, earlier).empty());
}

// Index 0 is the newest prompt, and the title counts from one: index 3 of 5 reads "4 of 5". A
// single prompt has no second line.
TEST(CodecBubbleLists, TitlesForOneTwoAndFivePrompts) {
  struct Case {
    std::size_t count, index;
    PromptTitles want;
  };
  const std::vector<Case> cases{
      {1, 0, {"Your prompts", std::nullopt}},
      {2, 0, {"Your prompts", "2 in this chat \u00B7 latest"}},
      {5, 0, {"Your prompts", "5 in this chat \u00B7 latest"}},
      {5, 3, {"Earlier \u00B7 4 of 5", "5 in this chat"}},
      {2, 1, {"Earlier \u00B7 2 of 2", "2 in this chat"}},
  };
  for (const Case& c : cases) EXPECT_EQ(prompt_bubble_titles(c.count, c.index), c.want) << c.count << "/" << c.index;
}

// A positive step goes towards older prompts. The huge step checks that adding it to the index
// cannot overflow before the clamp, and a count of zero gives index 0 instead of the last index of
// an empty list.
TEST(CodecBubbleLists, StepsClampAtBothEnds) {
  EXPECT_EQ(step_prompt_index(0, -1, 5), 0u);
  EXPECT_EQ(step_prompt_index(4, 1, 5), 4u);
  EXPECT_EQ(step_prompt_index(1, 2, 5), 3u);
  EXPECT_EQ(step_prompt_index(2, -9, 5), 0u);
  EXPECT_EQ(step_prompt_index(0, 1LL << 62, 5), 4u);
  EXPECT_EQ(step_prompt_index(3, 1, 0), 0u);
}

// The limit is 72 characters including the dots: 72 fit unchanged, while 73 are cut to 69 plus
// three dots. Runs of blanks, tabs and line breaks shrink to one space. Only a prompt without text
// falls back to counting its attachments, and with none of those the preview is empty.
TEST(CodecBubbleLists, RowPreviews) {
  const std::string s72(72, 'a');
  const std::string s73(73, 'b');
  EXPECT_EQ(history_row_preview(s72, 0, 0), s72);
  EXPECT_EQ(history_row_preview(s73, 0, 0), std::string(69, 'b') + "...");
  EXPECT_EQ(history_row_preview("  fix \n\t the   tests ", 0, 0), "fix the tests");
  EXPECT_EQ(history_row_preview("", 2, 1), "2 images \u00B7 1 doc");
  EXPECT_EQ(history_row_preview(" ", 1, 3), "1 image \u00B7 3 docs");
  EXPECT_EQ(history_row_preview("", 0, 0), "");
  // A 1 MB prompt: only its head is looked at.
  EXPECT_EQ(history_row_preview(std::string(1 << 20, 'x'), 0, 0), std::string(69, 'x') + "...");
  // Characters, not bytes.
  std::string umlauts;
  // Each of these letters takes two bytes in UTF-8, so the text is 144 bytes long; a limit in
  // bytes would cut it.
  for (int i = 0; i < 72; ++i) umlauts += "\u00E4";
  EXPECT_EQ(history_row_preview(umlauts, 0, 0), umlauts);
}

// The detail is what follows the agent's name and colon, with or without the arrow prefix. When
// nothing follows, the name itself stands in, so a call with any summary text still shows
// something; only an empty summary gives no value.
TEST(CodecBubbleLists, DelegateDetail) {
  EXPECT_EQ(delegate_detail("Delegate \u2192 Scout: map the tests"), "map the tests");
  EXPECT_EQ(delegate_detail("Scout: map the tests"), "map the tests");
  EXPECT_EQ(delegate_detail("Delegate \u2192 Scout"), "Scout");
  EXPECT_EQ(delegate_detail("Delegate \u2192 Scout:   "), "Scout:");
  EXPECT_EQ(delegate_detail(""), std::nullopt);
}

TEST(CodecBubbleLists, TilesOnePerAgentOldestFirstAtMostEight) {
  std::vector<agent::roster::Agent> roster;
  for (int i = 0; i < 9; ++i) roster.push_back(cb_agent("a" + std::to_string(i), "Agent" + std::to_string(i)));
  roster[0].color = "#ff8000";
  std::vector<TranscriptEntry> live{
      cb_delegate("Delegate \u2192 Agent0: before the run", 5, sessions::ToolStatus::Done),
      cb_delegate("Delegate \u2192 Agent0: map the tests", 10, sessions::ToolStatus::Running),
      cb_delegate("Delegate \u2192 Agent0: again", 11, sessions::ToolStatus::Done),
      cb_delegate("Delegate \u2192 Agent0: and again", 12, sessions::ToolStatus::Failed),
  };
  // The run starts at 10. The call at 5 belongs to an earlier run and is left out, while the one
  // at exactly 10 counts.
  DelegateInputs in{live, roster, 10, true, {}};
  std::vector<codec::DelegateTile> tiles = delegate_tiles(in);
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(tiles[0].name, "Agent0");
  EXPECT_EQ(tiles[0].detail, "map the tests");
  // Three calls of one agent share a tile, and a running call outweighs the finished and failed
  // ones that came after it.
  EXPECT_EQ(tiles[0].state, codec::DelegateState::Working);
  EXPECT_EQ(tiles[0].accent, ui::Color32::rgb(255, 128, 0));
  for (int i = 1; i < 9; ++i) {
    live.push_back(cb_delegate("Delegate \u2192 Agent" + std::to_string(i) + ": job", 20 + i, sessions::ToolStatus::Done));
  }
  // The loop has grown `live`, which can move its entries, so the inputs must be given the vector
  // again before the next call.
  in.live = live;
  tiles = delegate_tiles(in);
  // Nine agents now have calls in this run. The oldest eight keep their tiles, and Agent8, the
  // last to start, gets none.
  ASSERT_EQ(tiles.size(), kMaxDelegateTiles);
  EXPECT_EQ(tiles[1].name, "Agent1");
  EXPECT_EQ(tiles[1].accent, ui::Color32::rgb(160, 160, 160));
  EXPECT_EQ(tiles[7].name, "Agent7");
  // Without an active run there are no tiles, even though the calls are still in the transcript.
  in.active = false;
  EXPECT_TRUE(delegate_tiles(in).empty());
}

// A call that names no agent and one that names an agent outside the roster give no tile. The
// third call has no detail text, yet its 500-character name is matched whole and not shortened.
TEST(CodecBubbleLists, OddDelegateCalls) {
  const std::string long_name(500, 'n');
  std::vector<agent::roster::Agent> roster{cb_agent("a1", long_name)};
  std::vector<TranscriptEntry> live{cb_delegate("Delegate", 1, sessions::ToolStatus::Running),
                                    cb_delegate("Delegate \u2192 Nobody: x", 1, sessions::ToolStatus::Running),
                                    cb_delegate("Delegate \u2192 " + long_name, 1, sessions::ToolStatus::Running)};
  const std::vector<codec::DelegateTile> tiles = delegate_tiles({live, roster, 0, true, {}});
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(tiles[0].name, long_name);
  const std::vector<DelegateRow> rows = delegate_rows(tiles);
  EXPECT_EQ(delegate_bubble_title(rows), "WORKING \u00B7 live");
  codec::DelegateTile done = tiles[0];
  done.state = codec::DelegateState::Done;
  // A row always has a detail: without one of its own it shows the fixed fallback text, even when
  // the call is done.
  done.detail.reset();
  const std::vector<codec::DelegateTile> finished{done};
  const std::vector<DelegateRow> rows_done = delegate_rows(finished);
  EXPECT_EQ(rows_done[0].detail, kWorkingDetail);
  // The title says WORKING when a row still works; with every row done it changes to CONSULTING.
  EXPECT_EQ(delegate_bubble_title(rows_done), "CONSULTING \u00B7 live");
}

TEST(CodecBubblePlacement, WidthsAndTheGrowthFromTheAnchor) {
  struct Case {
    float w, prompt, delegate, ask;
  };
  // The middle row follows the panel: 400 less 8 points on each side is 384. At 200 the minimum
  // widths apply and exceed the panel; at 800 each kind reaches its own maximum.
  for (const Case& c : std::vector<Case>{{200, 264, 244, 264}, {400, 384, 384, 384}, {800, 520, 420, 480}}) {
    EXPECT_FLOAT_EQ(bubble_final_width(BubbleKind::Prompt, c.w), c.prompt) << c.w;
    EXPECT_FLOAT_EQ(bubble_final_width(BubbleKind::Delegate, c.w), c.delegate) << c.w;
    EXPECT_FLOAT_EQ(bubble_final_width(BubbleKind::Ask, c.w), c.ask) << c.w;
  }
  const ui::Rect panel{0, 0, 600, 600};
  const ui::Rect anchor{20, 10, 100, 90};
  // Fully open: 8 points left of the anchor, 14 below it.
  const BubblePlacement open = place_bubble(BubbleKind::Prompt, bubble_shape(1, true, false), panel, anchor);
  // 20 - 8 = 12 across, and 90 + 14 = 104 down.
  EXPECT_FLOAT_EQ(open.left, 12);
  EXPECT_FLOAT_EQ(open.top, 104);
  EXPECT_FLOAT_EQ(open.width, 520);
  // Just opening (s = 0): the narrow bubble centred on the anchor's centre,
  // 8 points higher.
  const BubbleShape start = bubble_shape(0, true, false);
  EXPECT_FLOAT_EQ(start.s, 0);
  const BubblePlacement small = place_bubble(BubbleKind::Prompt, start, panel, anchor);
  EXPECT_FLOAT_EQ(small.width, 520 * 0.28f);
  // The width is 145.6, so the left edge is 60 - 72.8 = -12.8. The 8-point margin is not enforced
  // at this stage; the bubble grows out of the anchor first.
  EXPECT_FLOAT_EQ(small.left, 60 - small.width / 2);
  EXPECT_FLOAT_EQ(small.top, 96);
  // A bubble on a 400-point panel is kept 8 points inside its right edge.
  EXPECT_FLOAT_EQ(place_bubble(BubbleKind::Prompt, bubble_shape(1, true, false), ui::Rect{0, 0, 400, 600}, anchor).left,
                  8);
  // The delegate and ask bubbles end 8 points right of the anchor; without
  // one they hang from a square 16 points inside the panel's right edge.
  const BubblePlacement ask = place_bubble(BubbleKind::Ask, bubble_shape(1, true, false), panel, std::nullopt);
  EXPECT_FLOAT_EQ(ask.anchor.x1, 584);
  // The right edge is the fallback anchor's 584 plus 8, which is also exactly the panel's 8-point
  // margin.
  EXPECT_FLOAT_EQ(ask.left + ask.width, 592);
  // A panel 200 points wide still keeps the bubble 8 points in on the left.
  const BubblePlacement narrow =
      place_bubble(BubbleKind::Delegate, bubble_shape(1, true, false), ui::Rect{0, 0, 200, 400}, anchor);
  // The minimum width of 244 cannot fit in 200 points. The left margin wins and the bubble runs
  // over on the right.
  EXPECT_FLOAT_EQ(narrow.left, 8);
}

// The arguments are the progress from 0 to 1, whether the bubble is opening, and whether effects
// are suppressed. Opening eases out: halfway through, s is already 1 - 0.5 cubed = 0.875. With
// effects suppressed s is 1 from the start, so the bubble does not grow.
TEST(CodecBubblePlacement, ShapesOpeningClosingSuppressed) {
  const BubbleShape closing = bubble_shape(0.1f, false, false);
  EXPECT_FLOAT_EQ(closing.s, 0.18f);
  EXPECT_FLOAT_EQ(closing.a, 0.1f);
  EXPECT_FLOAT_EQ(closing.d, -6);
  const BubbleShape fx_off = bubble_shape(0.5f, true, true);
  EXPECT_FLOAT_EQ(fx_off.s, 1);
  EXPECT_FLOAT_EQ(fx_off.d, 4);
  EXPECT_FLOAT_EQ(fx_off.settle, 0.5f);
  const BubbleShape half = bubble_shape(0.5f, true, false);
  EXPECT_FLOAT_EQ(half.s, 0.875f);
  EXPECT_FLOAT_EQ(half.a, 0.8f);
}

// ---- headless frames of the panel's pass ----

struct BubbleFixture {
  // Declared first because the panel is created from its context. The services keep pointers to
  // `settings` and `clock`, which stand before the panel so that they are destroyed after it.
  HeadlessUi h{500, 700, app::testing::vessarin_fonts()};
  settings::Settings settings;
  ManualClock clock;
  AgentPanel panel = AgentPanel::create(h.ctx());
  testing::TempDir dir{"codec-bubbles"};
  AgentPanel::PassInputs in;

  BubbleFixture() {
    auto svc = std::make_shared<PanelRunServices>();
    svc->settings = &settings;
    svc->clock = &clock;
    svc->intake_budget = std::chrono::hours(1);
    panel.services.run_services = svc;
    clock.advance_ms(100'000);
    in.workspace = dir.path();
  }
  // The host window starts at the origin, fills the 500 x 700 display and has no padding, so
  // positions reported by the panel are also pointer positions.
  void pass(ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 700));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("agent_host", nullptr, ImGuiWindowFlags_NoDecoration);
    // Popped right after Begin, which has already taken the padding for this window; left in
    // place, it would also apply to the windows the panel opens.
    ImGui::PopStyleVar();
    (void)panel.ui(ctx, in);
    ImGui::End();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) h.frame([&](ui::Context& ctx) { pass(ctx); });
  }
  void click(float x, float y) {
    h.click(x, y, [&](ui::Context& ctx) { pass(ctx); });
  }
  codec::CodecPanelSide& side() { return *panel.codec_side; }
  // Each prompt is followed by an answer, so prompts sit at even entries. With three of them,
  // prompt index 0 is entry 4 and prompt index 2 is entry 0.
  void add_prompts(int n) {
    for (int i = 0; i < n; ++i) {
      panel.visible().transcript.entries.push_back(cb_entry(EntryRole::User, "prompt number " + std::to_string(i + 1)));
      panel.visible().transcript.entries.push_back(cb_entry(EntryRole::Assistant, "done"));
    }
  }
};

// ImGui keeps a window's record after the window is no longer submitted, so being found is not
// enough; `Active` tells whether it is still being drawn.
ImGuiWindow* cb_window(const char* name) {
  ImGuiWindow* w = ImGui::FindWindowByName(name);
  return w && w->Active ? w : nullptr;
}

// The place of the item `label` of `window` (under the ID path `scope`),
// found by moving the pointer down column `x` until the toolkit hovers it.
std::optional<ImVec2> cb_hover_find(BubbleFixture& f, ImGuiWindow* window, const char* scope, const char* label,
                                    float x) {
  // Repeats how ImGui builds an ID: the window's ID seeds the hash of the scope, which seeds the
  // hash of the label. Both strings must match those in the panel exactly, or the search finds
  // nothing.
  const ImGuiID want = ImHashStr(label, 0, ImHashStr(scope, 0, window->ID));
  for (float y = window->Pos.y; y < window->Pos.y + window->Size.y; y += 4) {
    f.h.move(x, y);
    // Hovering is worked out while a frame is built, so the move takes effect only after a pass.
    f.frames(1);
    if (GImGui->HoveredId == want) return ImVec2(x, y);
  }
  return std::nullopt;
}

// Searches by prefix because ImGui names a child window after its parent and itself and then adds
// its ID in hex, which a test cannot spell out.
ImGuiWindow* cb_child(const char* prefix) {
  for (ImGuiWindow* w : GImGui->Windows) {
    if (w->Active && std::string_view(w->Name).starts_with(prefix)) return w;
  }
  return nullptr;
}

TEST(CodecBubblesPass, PromptButtonOpensTheBubbleAndItNavigates) {
  BubbleFixture f;
  f.add_prompts(3);
  f.frames(2);
  ASSERT_TRUE(f.side().layout.prompt_button.has_value());
  const ui::Rect b = *f.side().layout.prompt_button;
  f.click((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
  EXPECT_TRUE(f.side().prompt_bubble_open);
  // Gives the opening animation time to finish, so that the final position is measured.
  f.frames(30);
  ImGuiWindow* bubble = cb_window("last_prompt_bubble_overlay");
  ASSERT_NE(bubble, nullptr);
  // Fully open: 8 points left of the operator's portrait, 14 below it.
  const ui::Rect anchor = *f.side().operator_anchor;
  EXPECT_NEAR(bubble->Pos.x, std::max(8.0f, anchor.x0 - 8), 1.0f);
  EXPECT_NEAR(bubble->Pos.y, anchor.y1 + 14, 1.0f);
  // "Older prompt" twice ends on the oldest; a third press changes nothing.
  for (int i = 0; i < 3; ++i) {
    ImGuiWindow* nav = cb_child("last_prompt_bubble_overlay/nav_");
    ASSERT_NE(nav, nullptr);
    // The press lands 56 + 8 + 14 = 78 points into the row, past two 28-point widths and the gaps,
    // in the middle of the third. The index goes 1, 2 and then stays at 2.
    f.click(nav->Pos.x + 28 * 2 + 8 + 14, nav->Pos.y + 13);
  }
  EXPECT_EQ(f.side().prompt_index, 2u);
  EXPECT_TRUE(f.side().prompt_bubble_open);
  // Clicking the button again closes it through the button.
  f.click((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
  // The button lies outside the bubble, so the same press could count as an outside press too.
  // Were both to act, the button would open again what the outside press had just closed.
  EXPECT_FALSE(f.side().prompt_bubble_open);
  // The flag drops at once, but the window is drawn until its closing animation ends.
  f.frames(30);
  EXPECT_EQ(cb_window("last_prompt_bubble_overlay"), nullptr);
}

TEST(CodecBubblesPass, NoOperatorPromptNoButtonNoBubble) {
  BubbleFixture f;
  f.panel.visible().transcript.entries.push_back(cb_entry(EntryRole::Assistant, "hello"));
  f.frames(2);
  EXPECT_FALSE(f.side().layout.prompt_button.has_value());
  // Set by hand, as there is no button to press. The pass must clear the flag itself when the chat
  // has no prompt to show.
  f.side().prompt_bubble_open = true;
  f.frames(5);
  EXPECT_FALSE(f.side().prompt_bubble_open);
  EXPECT_EQ(cb_window("last_prompt_bubble_overlay"), nullptr);
}

TEST(CodecBubblesPass, EscapeClosesWhileOpeningAndOutsidePressesOnlyWhenOpen) {
  BubbleFixture f;
  f.add_prompts(2);
  f.frames(2);
  f.side().prompt_bubble_open = true;
  f.frames(2);  // still opening
  f.h.key(ui::Key::Escape);
  f.frames(1);
  EXPECT_FALSE(f.side().prompt_bubble_open);
  // Lets the closing run out, so the next opening starts from the beginning and is still early
  // after two frames.
  f.frames(30);
  // Early in the opening a press outside does not close it.
  f.side().prompt_bubble_open = true;
  f.frames(2);
  // A point near the bottom right corner of the display, away from the bubble. The same press is
  // repeated below, so only the progress of the opening differs.
  f.click(490, 690);
  EXPECT_TRUE(f.side().prompt_bubble_open);
  f.frames(30);
  f.click(490, 690);
  EXPECT_FALSE(f.side().prompt_bubble_open);
}

TEST(CodecBubblesPass, ShowInChatLogRevealsThePromptAndCloses) {
  BubbleFixture f;
  f.add_prompts(3);
  f.frames(2);
  f.side().prompt_bubble_open = true;
  f.side().prompt_index = 2;  // the oldest, entry 0
  f.frames(30);
  ImGuiWindow* bubble = cb_window("last_prompt_bubble_overlay");
  ASSERT_NE(bubble, nullptr);
  // The icon character is part of the label and so of the hashed ID; without it the search would
  // not match.
  const std::string label = "\uE06E Show in chat log";
  const auto at = cb_hover_find(f, bubble, "history_item_region", label.c_str(), bubble->Pos.x + 10 + 9 + 12);
  ASSERT_TRUE(at.has_value());
  f.click(at->x, at->y);
  EXPECT_FALSE(f.side().prompt_bubble_open);
  // The highlight is an entry of the transcript, not a prompt index: prompt 2 of the list is entry
  // 0.
  EXPECT_EQ(f.panel.visible().view.conversation.highlight_entry, 0u);
}

TEST(CodecBubblesPass, AskBubbleHangsFromTheAgentsPortrait) {
  BubbleFixture f;
  f.panel.visible().run.pending_question = make_pending_question("q", "Which one?", {"a", "b"}, false, std::nullopt);
  f.frames(40);
  ASSERT_TRUE(f.side().agent_anchor.has_value());
  ASSERT_NE(cb_window("ask_user_bubble_overlay"), nullptr);
  const std::optional<ui::Rect> frame = last_bubble_frame(f.h.ctx(), "ask_user_bubble_overlay");
  ASSERT_TRUE(frame.has_value());
  const ui::Rect anchor = *f.side().agent_anchor;
  // Not the fallback square's: the portrait's bottom, and its right edge
  // + 8 unless the panel's margin holds the bubble in.
  EXPECT_NE(anchor.y1, 96.0f);
  // Only the bottom edge is compared exactly. Across, the panel's margin may move the bubble left,
  // so its right edge is only held between the portrait's left side and 8 points past its right
  // side.
  EXPECT_FLOAT_EQ(frame->y0, anchor.y1 + 14);
  EXPECT_LE(frame->x1, anchor.x1 + 8);
  EXPECT_GT(frame->x1, anchor.x0);
}

TEST(CodecBubblesPass, TilesAndTheDelegateBubbleLeaveThreeSecondsAfterTheLastDelegate) {
  BubbleFixture f;
  f.panel.services.roster = {cb_agent("s1", "Scout"), cb_agent("b1", "Builder")};
  f.panel.services.roster_workspace = f.dir.path();  // the roster as loaded for the project
  ChatChannel& chat = f.panel.visible();
  const double t0 = panel_clock_s(f.panel.services);
  // The calls below start at this same moment, which still counts as part of the run.
  chat.report.run_started_at = t0;
  // A Delegate call of the run finished a moment ago; two more work.
  chat.view.lights.delegate_pulse_until = t0 + 3;
  chat.transcript.entries.push_back(cb_delegate("Delegate \u2192 Scout: map the tests", t0, sessions::ToolStatus::Running));
  chat.transcript.entries.push_back(cb_delegate("Delegate \u2192 Builder: fix it", t0, sessions::ToolStatus::Running));
  f.frames(2);
  ASSERT_EQ(f.side().delegates.size(), 2u);
  ASSERT_TRUE(f.side().layout.delegate_area.has_value());
  f.side().delegate_bubble_open = true;
  f.frames(30);
  EXPECT_NE(cb_window("delegate_work_bubble_overlay"), nullptr);
  // The run ends; the last Delegate finished now.
  for (TranscriptEntry& e : chat.transcript.entries) e.tool->status = sessions::ToolStatus::Done;
  // No events pass through in this test, so the time until which the tiles linger is set by hand,
  // three seconds from the current clock.
  chat.view.lights.delegate_pulse_until = panel_clock_s(f.panel.services) + 3;
  // 2.9 of the 3 seconds have passed, so both tiles remain although no call is running.
  f.clock.advance_ms(2900);
  f.frames(1);
  EXPECT_EQ(f.side().delegates.size(), 2u);
  // Now 3.1 seconds have passed. The tiles go, and the open bubble closes with them, since it has
  // nothing left to list.
  f.clock.advance_ms(200);
  f.frames(1);
  EXPECT_TRUE(f.side().delegates.empty());
  EXPECT_FALSE(f.side().delegate_bubble_open);
}

// The megabyte prompt is the newest, so it is the one the bubble opens on, and the bubble must
// still fit the 700-point display.
TEST(CodecBubblesPass, TenThousandPromptsAndAHugeOne) {
  BubbleFixture f;
  f.add_prompts(10'000);
  f.panel.visible().transcript.entries.push_back(cb_entry(EntryRole::User, std::string(1 << 20, 'z')));
  f.frames(2);
  f.side().prompt_bubble_open = true;
  f.frames(20);
  ImGuiWindow* bubble = cb_window("last_prompt_bubble_overlay");
  ASSERT_NE(bubble, nullptr);
  EXPECT_LE(bubble->Size.y, 700.0f);
  // There are 10,001 prompts, so this is the second oldest, "prompt number 2". The index is within
  // the list and must survive the passes unchanged.
  f.side().prompt_index = 9'999;
  f.frames(2);
  EXPECT_EQ(f.side().prompt_index, 9'999u);
}

}  // namespace
}  // namespace vessarin::agent_panel::codec_bubbles
