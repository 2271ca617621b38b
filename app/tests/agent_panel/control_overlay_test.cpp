/*
 * Checks the small overlay shown while an agent controls the computer, first as plain functions
 * and then as drawn frames. The label, action line, size, position and pulse tests call pure
 * helpers with tables of inputs and expected values. The steer test follows typed text into a
 * chat's steering inbox and its transcript. The last two tests draw the overlay through draw_hud,
 * which wraps a panel and a control session in a host and returns the texts of the frame. The
 * caller owns the expanded flag, so it carries over between draws.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/panel_control_overlay_host.hpp"
#include "control_overlay/control_overlay.hpp"
#include "control_overlay/overlay_model.hpp"
#include "chat_parts/run_services.hpp"
#include "desktop/control_session.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::agent_panel {
namespace {

using app::testing::has_text;
using app::testing::HeadlessUi;
using app::testing::vessarin_fonts;
using sessions::EntryRole;
using sessions::TranscriptEntry;
using widgets::DesktopAction;
using widgets::DesktopActor;

TranscriptEntry entry(EntryRole role, std::string text) { return new_transcript_entry(role, std::move(text)); }

// The entry's own text stays empty and the label sits in the tool's summary, so an action line
// showing the label must have read the summary.
TranscriptEntry tool_entry(std::string label) {
  TranscriptEntry e = entry(EntryRole::Tool, "");
  e.tool = sessions::TranscriptTool{};
  e.tool->name = "ComputerControl";
  e.tool->summary = std::move(label);
  return e;
}

// A title of blanks counts as no title, and release() drops the title that was set just before it.
TEST(ControlOverlay, TargetLabelIsTheWindowTitleOrDesktop) {
  desktop::ControlSession control;
  EXPECT_EQ(overlay_target_label(control), "desktop");
  control.set_target_title("Calculator");
  EXPECT_EQ(overlay_target_label(control), "Calculator");
  control.set_target_title("   ");
  EXPECT_EQ(overlay_target_label(control), "desktop");
  control.set_target_title("Calculator");
  control.release();
  EXPECT_EQ(overlay_target_label(control), "desktop");
}

TEST(ControlOverlay, NameLabel) {
  struct Row {
    std::optional<std::string> name;
    std::string label;
  };
  // A missing name, an empty one and a lone dash fall back to "Agent" in mixed case, while real
  // names are upper-cased. 500 letters shrink to the first 5, an ellipsis and the last 8, 14
  // characters in all.
  const Row rows[] = {
      {std::nullopt, "Agent"},
      {"", "Agent"},
      {"\u2014", "Agent"},
      {"scout", "SCOUT"},
      {std::string(500, 'a'), std::string(5, 'A') + "\u2026" + std::string(8, 'A')},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(overlay_name_label(r.name), r.label) << r.name.value_or("(none)");
  }
}

TEST(ControlOverlay, ActionLines) {
  const std::string long_line(300, 'x');
  struct Row {
    std::string what;
    std::vector<TranscriptEntry> entries;
    std::vector<DesktopAction> lines;
  };
  std::vector<Row> rows;
  // The cut counts the dots: 137 letters plus three dots make 140 characters.
  rows.push_back({"a long single line", {entry(EntryRole::User, long_line)},
                  {{std::string(137, 'x') + "...", DesktopActor::Operator}}});
  // Reasoning and summaries must be skipped before the last five are taken. Taking the last five
  // of these six entries first would lose the tool call.
  rows.push_back({"one tool call among five skipped kinds",
                  {tool_entry("screenshot"), entry(EntryRole::Reasoning, "a"), entry(EntryRole::Summary, "b"),
                   entry(EntryRole::Reasoning, "c"), entry(EntryRole::Summary, "d"), entry(EntryRole::Reasoning, "e")},
                  {{"screenshot", DesktopActor::System}}});
  // Seven entries go in and five lines come out. The "Before we wrap up" prompt gives no line, and
  // "first prompt" falls off as the sixth from the end. A prompt that starts with blank lines
  // shows its first line with text.
  rows.push_back({"kinds, first lines, the last five oldest first",
                  {entry(EntryRole::User, "first prompt"), entry(EntryRole::User, "\n  \nopen the calculator\nthen add"),
                   entry(EntryRole::User, "Before we wrap up, note what you did"), entry(EntryRole::Assistant, "On it."),
                   tool_entry("left_click 10,20"), entry(EntryRole::Note, "Steered: faster"),
                   entry(EntryRole::Error, "boom")},
                  {{"open the calculator", DesktopActor::Operator},
                   {"On it.", DesktopActor::Agent},
                   {"left_click 10,20", DesktopActor::System},
                   {"Steered: faster", DesktopActor::Other},
                   {"boom", DesktopActor::Other}}});
  rows.push_back({"none", {}, {}});
  for (const Row& r : rows) EXPECT_EQ(overlay_action_lines(r.entries), r.lines) << r.what;
}

TEST(ControlOverlay, SizesAndPlacement) {
  EXPECT_EQ(overlay_size(false), (OverlaySize{292, 40, 220, 36}));
  EXPECT_EQ(overlay_size(true), (OverlaySize{300, 216, 260, 160}));
  struct Row {
    std::optional<ui::Rect> monitor;
    bool expanded;
    ui::ScreenXY at;
  };
  // Rects are left, top, right, bottom, and the window keeps 16 from the right and 64 from the
  // bottom: 1920 - 292 - 16 = 1612 and 1080 - 40 - 64 = 976. No monitor gives the same result as
  // 1920 by 1080.
  const Row rows[] = {
      {std::nullopt, false, {1612, 976}},
      {ui::Rect{0, 0, 1920, 1080}, false, {1612, 976}},
      {ui::Rect{0, 0, 1920, 1080}, true, {1604, 800}},
      {ui::Rect{1920, 0, 3200, 1024}, false, {1920 + 972, 920}},
      // A monitor smaller than the window: 16 from its left and top.
      {ui::Rect{0, 0, 200, 60}, false, {16, 16}},
      {ui::Rect{100, 50, 300, 110}, true, {116, 66}},
  };
  for (const Row& r : rows) EXPECT_EQ(overlay_position(r.monitor, overlay_size(r.expanded)), r.at);
  // Growing keeps the right and bottom edges where they were: 1904 - 300 = 1604 and 1016 - 216 =
  // 800.
  EXPECT_EQ(keep_bottom_right(ui::Rect{1612, 976, 1904, 1016}, overlay_size(true)), (ui::ScreenXY{1604, 800}));
}

TEST(ControlOverlay, PulseIsFixedWithReducedEffects) {
  for (double t : {0.0, 0.7, 3.1, 1000.25}) EXPECT_FLOAT_EQ(overlay_pulse(true, t), 0.4f) << t;
  // The pulse starts at its middle, 0.26, and reaches its top of 0.40 about 0.71 seconds later.
  EXPECT_FLOAT_EQ(overlay_pulse(false, 0.0), 0.12f + 0.28f * 0.5f);
  EXPECT_NEAR(overlay_pulse(false, 3.14159265 / 4.4), 0.40f, 1e-5);
}

TEST(ControlOverlay, SteerBoxSendsOnlyTextWhileRunning) {
  struct Row {
    std::string typed;
    bool running;
    bool sent;
  };
  // Text counts as sent only if something is left after trimming and the run is going. The field
  // is emptied in all four cases, so text typed while idle is dropped.
  const Row rows[] = {{"   ", true, false}, {"go left", false, false}, {"  go left ", true, true}, {"", true, false}};
  for (const Row& r : rows) {
    ChatChannel chat;
    chat.run.running = r.running;
    std::string field = r.typed;
    EXPECT_EQ(submit_overlay_steer(chat, field), r.sent) << r.typed;
    EXPECT_TRUE(field.empty()) << r.typed;
    const std::vector<std::string> inbox = chat.steering->take_all();
    if (r.sent) {
      EXPECT_EQ(inbox, std::vector<std::string>{"go left"});
      // Stops the test here, since back() on an empty list is undefined.
      ASSERT_FALSE(chat.transcript.entries.empty());
      EXPECT_EQ(chat.transcript.entries.back().text, "Steered: go left");
    } else {
      EXPECT_TRUE(inbox.empty()) << r.typed;
      EXPECT_TRUE(chat.transcript.entries.empty()) << r.typed;
    }
  }
}

// The overlay content drawn in a floating window of `width` points.
std::vector<std::string> draw_hud(HeadlessUi& ui, AgentPanel& panel, desktop::ControlSession& control, float width,
                                  bool& expanded, HudHeader* header = nullptr) {
  std::string steer;
  for (int i = 0; i < 2; ++i) {
    ui.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(10, 10));
      ImGui::SetNextWindowSize(ImVec2(width, expanded ? 216.0f : 40.0f));
      // ImGui reads the window padding in Begin, so it is pushed before and popped straight after,
      // which leaves the overlay's contents with the normal style.
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::Begin("hud", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::PopStyleVar();
      PanelControlOverlayHost host(panel);
      HudFrame frame{host, control, expanded, steer, true, std::nullopt, nullptr, false};
      const HudHeader h = draw_computer_control_hud(ctx, frame);
      // Both frames write the header, so the caller sees the values of the second.
      if (header) *header = h;
      ImGui::End();
    });
  }
  return ui.texts();
}

TEST(ControlOverlay, ANarrowOverlayDropsTheNameLabelAndKeepsControlling) {
  HeadlessUi ui(800, 600, vessarin_fonts());
  AgentPanel panel = AgentPanel::create(ui.ctx());
  desktop::ControlSession control;
  bool expanded = false;
  HudHeader header;
  // 292 and 220 are the first and third numbers of the collapsed overlay_size, so both ends of
  // that range are drawn.
  std::vector<std::string> texts = draw_hud(ui, panel, control, 292, expanded, &header);
  EXPECT_TRUE(has_text(texts, "Controlling"));
  EXPECT_TRUE(header.name_label_drawn);
  EXPECT_EQ(header.label, "Agent  desktop");
  EXPECT_TRUE(has_text(texts, "Agent  desktop"));
  texts = draw_hud(ui, panel, control, 220, expanded, &header);
  EXPECT_TRUE(has_text(texts, "Controlling"));
  EXPECT_FALSE(header.name_label_drawn);
  EXPECT_FALSE(has_text(texts, "Agent"));
}

TEST(ControlOverlay, ExpandedShowsTheFeedAndTheSteerBox) {
  HeadlessUi ui(800, 600, vessarin_fonts());
  AgentPanel panel = AgentPanel::create(ui.ctx());
  desktop::ControlSession control;
  bool expanded = true;
  std::vector<std::string> texts = draw_hud(ui, panel, control, 300, expanded);
  EXPECT_TRUE(has_text(texts, "Waiting for the first desktop action"));
  EXPECT_TRUE(has_text(texts, "Steer..."));
  // One tool entry is enough to replace the waiting line with a feed row, where "OS" marks the
  // System actor.
  panel.visible().transcript.entries.push_back(tool_entry("screenshot"));
  texts = draw_hud(ui, panel, control, 300, expanded);
  EXPECT_TRUE(has_text(texts, "OS"));
  EXPECT_TRUE(has_text(texts, "screenshot"));
  EXPECT_FALSE(has_text(texts, "Waiting for the first desktop action"));
}

}  // namespace
}  // namespace vessarin::agent_panel
