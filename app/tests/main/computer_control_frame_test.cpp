// The frame's computer-control pass in headless frames, with no host for OS
// windows, with one that cannot make them and with one that can: without
// windows of its own the overlay and the cursor badge are floating windows
// of the main window, the badge 36 x 36 beside the pointer, kept inside the
// window, in front yet letting every click through and never taking the
// focus; with a host the badge is its click-through OS window and nothing of
// it is drawn inside.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/panel_control_overlay_host.hpp"
#include "control_overlay/control_overlay.hpp"
#include "control_overlay/overlay_model.hpp"
#include "desktop/control_session.hpp"
#include "main/frame_parts.hpp"
#include "main/shell/shell_state.hpp"
#include "support/drawn_glyphs.hpp"
#include "support/headless_ui.hpp"
#include "ui/icons.hpp"
#include "ui/secondary_window.hpp"

namespace vessarin::app {
namespace {

using testing::has_text;
using testing::HeadlessUi;
using testing::vessarin_fonts;

constexpr const char* kBadgeWindow = "Vessarin cursor badge###vessarin_computer_control_cursor";
constexpr const char* kHudWindow = "Vessarin is controlling###vessarin_computer_control_hud";

// A host for OS windows that makes the overlay's and the badge's or refuses
// them (recording what it was asked to show, drawing nothing into the main
// window).
class FakeWindows : public ui::SecondaryWindows {
 public:
  FakeWindows(bool overlay, bool badge) : overlay_(overlay), badge_(badge) {}
  bool show(const ui::SecondaryWindowSpec& spec, const std::function<void()>&) override {
    shown.push_back(spec);
    if (on_show) on_show(spec.id);
    return spec.id == agent_panel::kBadgeId ? badge_ : overlay_;
  }
  void move_to(const std::string& id, ui::ScreenXY at) override { moved.emplace_back(id, at); }
  void resize(const std::string&, float, float, float, float) override {}
  bool take_close_request(const std::string&) override { return false; }
  void begin_move(const std::string&) override {}
  std::optional<ui::Rect> screen_rect(const std::string&) const override { return std::nullopt; }
  std::optional<ui::Rect> main_monitor() const override { return std::nullopt; }
  ui::ScreenXY pointer() const override { return {500, 400}; }

  std::vector<ui::SecondaryWindowSpec> shown;
  std::vector<std::pair<std::string, ui::ScreenXY>> moved;
  std::function<void(const std::string&)> on_show;

 private:
  bool overlay_, badge_;
};

std::pair<float, float> xy(ImVec2 v) { return {v.x, v.y}; }

// A window under the badge's place: a button filling it and a text field.
struct Underneath {
  int presses = 0;
  int corner_presses = 0;
  bool field_active = false;
  ImVec2 field_at;
  std::string field;
};

class ComputerControlFrame : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ui_.emplace(800, 600, vessarin_fonts());
    panel_.emplace(agent_panel::AgentPanel::create(ui_->ctx()));
    control_.note_action("screenshot");
    // 0: no host; 1: one that makes no window; 2: one that makes both;
    // 3: one that makes the overlay's only.
    if (GetParam() > 0) host_.emplace(GetParam() >= 2, GetParam() == 2);
    ui_->ctx().set_secondary_windows(host_ ? &*host_ : nullptr);
  }
  void TearDown() override { ui_->ctx().set_secondary_windows(nullptr); }

  // One frame as the window draws it: the overlay first, then the rest.
  void frame(bool run_active = true) {
    ui_->frame([&](ui::Context& ctx) {
      agent_panel::PanelControlOverlayHost overlay(*panel_);
      draw_computer_control_overlay(ctx, shell_, control_, run_active, overlay, true, std::nullopt);
      ImGui::SetNextWindowPos(ImVec2(200, 150));
      ImGui::SetNextWindowSize(ImVec2(400, 300));
      ImGui::Begin("underneath", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      if (ImGui::Button("press me", ImVec2(380, 200))) ++under_.presses;
      ImGui::InputText("##field", &field_buf_[0], field_buf_.size());
      under_.field_active = ImGui::IsItemActive();
      under_.field_at = ImGui::GetItemRectMin();
      ImGui::End();
      // A button in the window's lower right corner, where the badge is
      // kept inside the window and so comes under the pointer.
      ImGui::SetNextWindowPos(ImVec2(700, 520));
      ImGui::SetNextWindowSize(ImVec2(100, 80));
      ImGui::Begin("corner", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      if (ImGui::Button("corner", ImVec2(90, 70))) ++under_.corner_presses;
      ImGui::End();
    });
  }
  bool in_window() const { return GetParam() != 2; }
  bool hud_in_window() const { return GetParam() < 2; }
  ImGuiWindow* badge() const {
    ImGuiWindow* w = ImGui::FindWindowByName(kBadgeWindow);
    return w && w->Active ? w : nullptr;
  }
  ImGuiWindow* hud() const {
    ImGuiWindow* w = ImGui::FindWindowByName(kHudWindow);
    return w && w->Active ? w : nullptr;
  }
  int host_badges() const {
    int n = 0;
    if (host_) {
      for (const auto& s : host_->shown) n += s.id == agent_panel::kBadgeId ? 1 : 0;
    }
    return n;
  }

  std::optional<HeadlessUi> ui_;
  std::optional<agent_panel::AgentPanel> panel_;
  desktop::ControlSession control_;
  ShellState shell_;
  std::optional<FakeWindows> host_;
  Underneath under_;
  std::string field_buf_ = std::string(64, '\0');
};

std::string host_name(const ::testing::TestParamInfo<int>& info) {
  const char* names[] = {"NoHost", "RefusingHost", "AcceptingHost", "HostWithoutBadge"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Hosts, ComputerControlFrame, ::testing::Values(0, 1, 2, 3), host_name);

TEST_P(ComputerControlFrame, TheBadgeFollowsThePointerAndLetsClicksThrough) {
  ui_->move(300, 200);
  frame();
  frame();
  if (!in_window()) {
    EXPECT_EQ(badge(), nullptr) << "a badge inside the window beside its own OS window";
    EXPECT_EQ(hud(), nullptr);
    ASSERT_GE(host_badges(), 1);
    bool click_through = false;
    for (const auto& s : host_->shown) {
      if (s.id == agent_panel::kBadgeId) click_through = s.click_through && s.width == 36 && s.height == 36;
    }
    EXPECT_TRUE(click_through);
    ASSERT_FALSE(host_->moved.empty());
    EXPECT_EQ(host_->moved.back(), std::make_pair(std::string(agent_panel::kBadgeId), ui::ScreenXY{518, 418}));
    return;
  }
  if (hud_in_window()) {
    ASSERT_NE(hud(), nullptr) << "no overlay inside the window";
    EXPECT_TRUE(has_text(ui_->texts(), "Controlling"));
  } else {
    EXPECT_EQ(hud(), nullptr);
  }
  ImGuiWindow* b = badge();
  ASSERT_NE(b, nullptr) << "no badge inside the window";
  EXPECT_EQ(xy(b->Pos), xy(ImVec2(318, 218)));
  EXPECT_EQ(xy(b->Size), xy(ImVec2(36, 36)));
  EXPECT_EQ(xy(b->ContentSize), xy(ImVec2(36, 36)));
  const std::optional<ImVec2> robot = testing::glyph_centre(ui::code_point(ui::Icon::Robot));
  ASSERT_TRUE(robot) << "no robot glyph";
  EXPECT_NEAR(robot->x, 336, 1.5);
  EXPECT_NEAR(robot->y, 236, 1.5);
  // In front of the window drawn after it.
  ImGuiContext& g = *ImGui::GetCurrentContext();
  EXPECT_GT(g.Windows.index_from_ptr(g.Windows.find(b)),
            g.Windows.index_from_ptr(g.Windows.find(ImGui::FindWindowByName("underneath"))));
  // Its own window was asked for each frame where the overlay got one.
  EXPECT_EQ(host_badges(), hud_in_window() ? 0 : 2);

  // A click where it was presses the button there.
  ui_->move(336, 236);
  frame();
  ui_->press();
  frame();
  ui_->release();
  frame();
  EXPECT_EQ(under_.presses, 1);
  ASSERT_NE(badge(), nullptr);
  EXPECT_EQ(xy(b->Pos), xy(ImVec2(354, 254)));
  // By the corner the badge is kept inside the window, under the pointer: a
  // click at its centre still presses the button under it.
  ui_->move(782, 582);
  frame();
  frame();
  ASSERT_NE(badge(), nullptr);
  EXPECT_EQ(xy(b->Pos), xy(ImVec2(764, 564)));
  ui_->press();
  frame();
  ui_->release();
  frame();
  EXPECT_EQ(under_.corner_presses, 1) << "the badge took the click";
  EXPECT_GT(g.Windows.index_from_ptr(g.Windows.find(b)),
            g.Windows.index_from_ptr(g.Windows.find(ImGui::FindWindowByName("corner"))))
      << "the badge is not in front";

  // A focused field keeps the focus while the badge moves over it.
  const ImVec2 field = under_.field_at;
  ui_->move(field.x + 20, field.y + 6);
  frame();
  ui_->press();
  frame();
  ui_->release();
  frame();
  ASSERT_TRUE(under_.field_active) << "the field could not be focused";
  for (float dx : {-16.0f, -8.0f, 10.0f}) {
    ui_->move(field.x + dx, field.y - 10);
    frame();
    EXPECT_TRUE(under_.field_active) << dx;
    EXPECT_EQ(ImGui::GetCurrentContext()->NavWindow, ImGui::FindWindowByName("underneath")) << dx;
    ASSERT_NE(badge(), nullptr);
    EXPECT_EQ(xy(badge()->Pos), xy(ImVec2(field.x + dx + 18, field.y + 8)));
  }
}

TEST_P(ComputerControlFrame, TheBadgeStaysInsideTheWindowAndWhereItWasWhileThePointerIsOutside) {
  struct Row {
    ImVec2 pointer;
    ImVec2 badge;
  };
  const Row rows[] = {
      {{790, 590}, {764, 564}},  // by the far corner: kept inside
      {{100, 590}, {118, 564}},
      {{-FLT_MAX, -FLT_MAX}, {118, 564}},  // the pointer left the window
      {{900, 100}, {118, 564}},            // outside, yet known
      {{0, 0}, {18, 18}},
  };
  for (const Row& r : rows) {
    ui_->move(r.pointer.x, r.pointer.y);
    frame();
    if (!in_window()) {
      EXPECT_EQ(badge(), nullptr) << r.pointer.x;
      continue;
    }
    ASSERT_NE(badge(), nullptr) << r.pointer.x;
    EXPECT_EQ(xy(badge()->Pos), xy(r.badge)) << r.pointer.x << "," << r.pointer.y;
  }
}

TEST_P(ComputerControlFrame, AWindowSmallerThanTheBadgeAndItsOffsetKeepsItAtTheTopLeft) {
  ImGui::GetIO().DisplaySize = ImVec2(50, 40);
  ui_->move(20, 10);
  frame();
  if (!in_window()) {
    EXPECT_EQ(badge(), nullptr);
    return;
  }
  ASSERT_NE(badge(), nullptr);
  EXPECT_EQ(xy(badge()->Pos), xy(ImVec2(14, 4)));
  EXPECT_EQ(xy(badge()->Size), xy(ImVec2(36, 36)));
  ImGui::GetIO().DisplaySize = ImVec2(30, 30);
  frame();
  ASSERT_NE(badge(), nullptr);
  EXPECT_EQ(xy(badge()->Pos), xy(ImVec2(0, 0)));
}

TEST_P(ComputerControlFrame, NoBadgeOnceControlEnds) {
  ui_->move(300, 200);
  frame();
  ASSERT_TRUE(in_window() ? badge() != nullptr : host_badges() == 1);
  // The run ended: the frame ends control and draws neither.
  const int before = host_badges();
  frame(false);
  EXPECT_FALSE(control_.active());
  EXPECT_EQ(badge(), nullptr);
  EXPECT_EQ(hud(), nullptr);
  EXPECT_EQ(host_badges(), before);
  EXPECT_FALSE(has_text(ui_->texts(), "Controlling"));
  // A new activation starts from the pointer again, not the last place.
  control_.note_action("screenshot");
  ui_->move(-FLT_MAX, -FLT_MAX);
  frame();
  if (in_window()) {
    EXPECT_EQ(badge(), nullptr);
  }
}

TEST_P(ComputerControlFrame, AStopInTheOverlayLeavesNoBadgeThatFrame) {
  panel_->services.release_desktop_control = [&] { control_.release(); };
  ui_->move(300, 200);
  frame();
  frame();
  const int before = host_badges();
  if (!hud_in_window()) {
    // The overlay's content, drawn by the host, stops the agent.
    host_->on_show = [&](const std::string& id) {
      if (id == agent_panel::kOverlayId) control_.release();
    };
    frame();
    EXPECT_EQ(host_badges(), before) << "a badge after the overlay ended control";
    EXPECT_EQ(badge(), nullptr);
    return;
  }
  const std::optional<ImVec2> stop = testing::glyph_centre(ui::code_point(ui::Icon::Stop));
  ASSERT_TRUE(stop) << "no Stop in the overlay";
  ui_->move(stop->x, stop->y);
  frame();
  ASSERT_NE(badge(), nullptr);
  ui_->press();
  frame();
  ui_->release();
  frame();
  // The click's frame released control after the overlay: no badge in it.
  EXPECT_FALSE(control_.active());
  EXPECT_EQ(badge(), nullptr);
  EXPECT_EQ(host_badges(), 0);
}

}  // namespace
}  // namespace vessarin::app
