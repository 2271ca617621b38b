// The chat display popup's choices and the Recap view, as tables of clicks
// and texts, and in headless frames.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/parts/view_options.hpp"
#include "chat_view/recap/recap_view.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::agent_panel {
namespace {

using app::testing::HeadlessUi;

using app::testing::has_text;

// Recap is a passing view: it neither touches the persisted choice nor asks for a save. Focus and
// Timeline set both, even when the choice was already in force.
TEST(ViewOptions, TheSwitch) {
  using V = TranscriptView;
  struct State {
    V view;
    // `persisted` is true for Focus and false for Timeline. A second Recap click goes back to
    // whichever it names: from Timeline with false, Recap shows the recap and Recap again restores
    // Timeline, still unmarked.
    bool persisted, changed;
    bool operator==(const State&) const = default;
  };
  struct Case {
    std::string name;
    State before;
    std::vector<V> clicks;
    State after;
  } cases[] = {
      {"focus leaves the recap", {V::Recap, false, false}, {V::Focus}, {V::Focus, true, true}},
      {"recap twice returns, never marks", {V::Focus, true, false}, {V::Recap, V::Recap}, {V::Focus, true, false}},
      {"recap toggles alone", {V::Timeline, false, false}, {V::Recap}, {V::Recap, false, false}},
      {"recap returns to the timeline", {V::Timeline, false, false}, {V::Recap, V::Recap}, {V::Timeline, false, false}},
      {"timeline again still marks", {V::Timeline, false, false}, {V::Timeline}, {V::Timeline, false, true}},
      {"timeline from the recap over focus", {V::Recap, true, false}, {V::Timeline}, {V::Timeline, false, true}},
  };
  for (const Case& c : cases) {
    State f = c.before;
    for (V click : c.clicks) click_view_mode(click, f.view, f.persisted, f.changed);
    EXPECT_EQ(f, c.after) << c.name;
  }
}

TEST(ViewOptions, FontAndSize) {
  settings::ChatFont font = settings::ChatFont::Sans;
  bool changed = false;
  // Picking the font already in use still sets `changed`, just as clicking Timeline again does in
  // the switch above.
  click_font_choice(settings::ChatFont::Sans, font, changed);
  EXPECT_EQ(font, settings::ChatFont::Sans);
  EXPECT_TRUE(changed);
  click_font_choice(settings::ChatFont::Monospace, font, changed);
  EXPECT_EQ(font, settings::ChatFont::Monospace);

  // Values that are not finite fall back to 12, while finite ones are clamped to 10 to 18:
  // infinity gives 12, not 18. Sizes inside the range pass unrounded, as 13.5 shows.
  struct Case {
    float in, out;
  } cases[] = {{std::numeric_limits<float>::quiet_NaN(), 12},
               {std::numeric_limits<float>::infinity(), 12},
               {25, 18},
               {4, 10},
               {13.5f, 13.5f}};
  for (const Case& c : cases) EXPECT_EQ(sane_text_size(c.in), c.out) << c.in;
}

TEST(ViewOptions, SettingsGoBothWays) {
  AgentPanel panel = AgentPanel::create(ui::Context{});
  settings::Settings s;
  s.chat_focus_mode = true;
  s.chat_font = settings::ChatFont::Monospace;
  s.chat_font_size = 16;
  load_view_choices(panel.services.settings_mirror, s);
  EXPECT_TRUE(panel.services.settings_mirror.chat_focus_mode);
  EXPECT_EQ(panel.services.settings_mirror.chat_font, settings::ChatFont::Monospace);
  EXPECT_EQ(panel.services.settings_mirror.chat_font_size, 16);
  // The shown view follows the operator: loading the settings leaves it.
  panel.transcript_view = TranscriptView::Timeline;
  load_view_choices(panel.services.settings_mirror, s);
  EXPECT_EQ(panel.transcript_view, TranscriptView::Timeline);

  panel.services.settings_mirror.chat_focus_mode = false;
  // The NaN goes into the mirror, and the settings still hold 16 from above. Reading 12 afterwards
  // proves that storing cleans the value, rather than copying it or leaving the old one in place.
  panel.services.settings_mirror.chat_font_size = std::numeric_limits<float>::quiet_NaN();
  store_view_choices(panel.services.settings_mirror, s);
  EXPECT_FALSE(s.chat_focus_mode);
  EXPECT_EQ(s.chat_font_size, 12);
}

TEST(ViewOptions, PopupDrawsItsSections) {
  HeadlessUi ui(800, 600, app::testing::vessarin_fonts());
  AgentPanel panel = AgentPanel::create(ui.ctx());
  auto draw = [&](ui::Context& ctx) {
    ImGui::Begin("popup");
    draw_view_options_popup(ctx, panel.services, panel.transcript_view, *panel.commands);
    ImGui::End();
  };
  // The window has no size set, so ImGui fits it to its contents after seeing them once. The texts
  // are taken from the second frame.
  ui.frame(draw);
  ui.frame(draw);
  const std::vector<std::string> texts = ui.texts();
  for (const char* want : {"View", "Focus", "Timeline", "Recap", "Typography",
                           "How the log reads. Code spans stay monospace.", "Size", "12.0 pt", "Font", "Sans",
                           "Monospace"}) {
    EXPECT_TRUE(has_text(texts, want)) << want;
  }
  EXPECT_TRUE(panel.commands->empty());  // drawing alone asks for no save
}

view_model::RecapRow recap_row(std::string summary, std::string reply, std::uint32_t replies, bool folded = false) {
  view_model::RecapRow r;
  r.summary = std::move(summary);
  r.reply = std::move(reply);
  r.reply_count = replies;
  r.folded = folded;
  return r;
}

// The count includes the reply that is shown, so three replies give "+2 updates" and a single one
// adds no suffix. With no reply at all, a waiting text takes its place.
TEST(RecapView, ResponseLines) {
  EXPECT_EQ(recap_response_line(recap_row("p", "first", 3)), "first (+2 updates)");
  EXPECT_EQ(recap_response_line(recap_row("p", "first", 1)), "first");
  EXPECT_EQ(recap_response_line(recap_row("p", "", 0)), "Awaiting a human-facing response");

  // The rows come from the panel's recap list: an image-only prompt.
  sessions::TranscriptEntry prompt;
  prompt.role = sessions::EntryRole::User;
  // The prompt has an image but no text, so the summary cannot come from its words and falls back
  // to "Attached material".
  prompt.images.push_back({"data:image/png;base64,AA==", "image 1"});
  std::vector<sessions::TranscriptEntry> live{prompt};
  view_model::RecapState state;
  view_model::build_recap(state, live, {});
  ASSERT_EQ(state.items.size(), 1u);
  EXPECT_EQ(state.items[0].summary, "Attached material");
  EXPECT_EQ(recap_response_line(state.items[0]), "Awaiting a human-facing response");
}

TEST(RecapView, VisibleRange) {
  struct Case {
    float top, bottom;
    std::size_t count, first, last;
  } cases[] = {{0, 400, 1000, 0, 6}, {930, 1330, 1000, 9, 16}, {0, 400, 3, 0, 3}, {0, 400, 0, 0, 0},
               {1e9f, 1e9f + 400, 1000, 1000, 1000}};
  for (const Case& c : cases) {
    // Rows are 94 high and `last` is one past the end, with one spare row. For 930 to 1330, 930 /
    // 94 is 9.9, so row 9 is first; 1330 / 94 is 14.1, rounded up to 15, plus the spare makes 16.
    // Both ends are capped at the count, so a scroll far past the end gives an empty range.
    const RecapRange r = recap_visible_range(c.top, c.bottom, 94, c.count);
    EXPECT_EQ(r.first, c.first) << c.top;
    EXPECT_EQ(r.last, c.last) << c.top;
  }
}

TEST(RecapView, ThousandRowsLayOutOnlyTheVisibleOnesAndClicksPick) {
  HeadlessUi ui(800, 600, app::testing::vessarin_fonts());
  std::vector<view_model::RecapRow> rows;
  for (int i = 0; i < 1000; ++i) rows.push_back(recap_row("prompt " + std::to_string(i), "", 0, i % 2 == 1));
  RecapViewInputs in{rows, std::nullopt};
  ConversationSlots slots;
  // Overwritten by each frame. It tells the test which rows were laid out and where the selected
  // row's button was drawn.
  RecapRange drawn;
  auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::Begin("recap", nullptr, ImGuiWindowFlags_NoDecoration);
    drawn = draw_recap_view(ctx, in, slots);
    ImGui::End();
  };
  ui.frame(draw);
  EXPECT_EQ(drawn.first, 0u);
  EXPECT_GT(drawn.last, 3u);
  EXPECT_LT(drawn.last, 10u);
  EXPECT_FALSE(drawn.open_button);
  const std::vector<std::string> texts = ui.texts();
  EXPECT_TRUE(has_text(texts, "CONVERSATION RECAP"));
  EXPECT_TRUE(has_text(texts, "1000 prompts"));
  EXPECT_TRUE(has_text(texts, "FOLDED"));
  // Fewer than ten rows are laid out, so row 20 must leave no text; finding it would mean that
  // rows outside the view are still drawn.
  EXPECT_FALSE(has_text(texts, "prompt 20"));

  // A click on the second row selects it; its button then jumps.
  ui.click(300, 150, draw);
  ASSERT_TRUE(slots.recap_pick);
  EXPECT_EQ(*slots.recap_pick, std::make_pair(RecapAction::Select, std::size_t{1}));
  // The view does not select anything itself: it reports the pick in the slot, and the caller
  // feeds it back as `selected`. Only then does the row get its button.
  in.selected = 1;
  // Cleared so that the next check sees the Jump and not the Select left by the first click.
  slots = {};
  // The button's rect is known once the row has been drawn as selected, so a frame is needed
  // before the click can aim at its centre.
  ui.frame(draw);
  ASSERT_TRUE(drawn.open_button);
  const ui::Rect b = *drawn.open_button;
  ui.click((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2, draw);
  ASSERT_TRUE(slots.recap_pick);
  EXPECT_EQ(*slots.recap_pick, std::make_pair(RecapAction::Jump, std::size_t{1}));
}

TEST(RecapView, EmptyAndHeader) {
  HeadlessUi ui(800, 600, app::testing::vessarin_fonts());
  ConversationSlots slots;
  auto draw = [&](ui::Context& ctx) {
    ImGui::Begin("recap");
    draw_recap_view(ctx, RecapViewInputs{}, slots);
    // The header takes its count as an argument, apart from the empty view above it. The wording
    // keeps the plural even for one, hence "1 prompts".
    draw_recap_header(ctx, 1);
    ImGui::End();
  };
  ui.frame(draw);
  ui.frame(draw);
  const std::vector<std::string> texts = ui.texts();
  EXPECT_TRUE(has_text(texts, "No conversation recap yet"));
  EXPECT_TRUE(has_text(texts, "1 prompts"));
  EXPECT_FALSE(slots.recap_pick);
}

}  // namespace
}  // namespace vessarin::agent_panel
