// The memory views in a whole window, headless: a memory link and a side-bar
// click open the detail window, "Show in graph" switches the views, the
// remember form stores a record, the profile menu's asks open the activity
// dashboard a frame later and the progress view at once.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>

#include "main/app.hpp"
#include "memory/ops.hpp"
#include "memory_views/memory_draw.hpp"
#include "memory_views/memory_feature.hpp"
#include "sessions/run_telemetry.hpp"
#include "support/headless_ui.hpp"
#include "support/project_window.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "ui/frame_report.hpp"

namespace vessarin::app {
namespace {

using testing::has_text;
using testing::HeadlessUi;
using testing::ScopedTempHome;

class MemoryViewsFrame : public testing::ProjectWindow {
 protected:
  // The centre of the first drawn run holding `needle` in the last frame.
  std::optional<ImVec2> text_at(std::string_view needle) {
    for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts, false)) {
      if (t.text.find(needle) != std::string::npos) {
        return ImVec2((t.rect.x0 + t.rect.x1) * 0.5f, (t.rect.y0 + t.rect.y1) * 0.5f);
      }
    }
    return std::nullopt;
  }
  std::string remember(memory::MemoryKind kind, const std::string& text) {
    auto stored = memory::remember_memory(proj_, kind, text, {"seed"});
    EXPECT_TRUE(stored.ok());
    return stored.ok() ? stored->id : std::string();
  }
  memory_views::MemoryViews& views() { return app_->feature<memory_views::MemoryViewsFeature>().views(); }
  memory_views::MemoryTab& tab() { return views().tab; }
  void settle() {
    for (int i = 0; i < 3; ++i) frame();
  }

};

TEST_F(MemoryViewsFrame, AMemoryLinkOpensTheDetailWindowAndShowInGraphSwitchesViews) {
  const std::string id = remember(memory::MemoryKind::Fact, "The build uses Ninja.");
  app_->commands().push(cmd::ShowMemory{id});
  ASSERT_TRUE(frames_until_text("Memory / FACT"));
  // The window measures its body on its first frame and shows it on the next.
  ASSERT_TRUE(frames_until_text("Show in graph"));
  EXPECT_TRUE(has_text(ui_->texts(), "The build uses Ninja."));
  const std::optional<ImVec2> button = text_at("Show in graph");
  ASSERT_TRUE(button);
  ui_->click(button->x, button->y, draw());
  EXPECT_FALSE(tab().detail_id);
  EXPECT_EQ(tab().graph_focus_request, id);
  EXPECT_TRUE(tab().graph_open_request);
  EXPECT_EQ(app_->shell().sidebar_view, SidebarView::Memory);
  EXPECT_EQ(app_->shell().centre_view, CentreView::MemoryCentre);
  frame();
  EXPECT_FALSE(has_text(ui_->texts(), "Memory / FACT"));
  // The centre shows the record it was asked to centre on.
  EXPECT_EQ(tab().selected_id, id);
  EXPECT_TRUE(has_text(ui_->texts(), "The build uses Ninja."));
}

TEST_F(MemoryViewsFrame, AMegabyteMemoryScrollsInsideAWindowOfAtMost640Points) {
  std::string text;
  while (text.size() < 1024 * 1024) text += "Line of a very long memory about the build. ";
  const std::string id = remember(memory::MemoryKind::Event, text);
  tab().request_detail(id);
  ASSERT_TRUE(frames_until_text("Show in graph"));
  settle();
  const ImGuiWindow* window = ImGui::FindWindowByName("Memory / EVENT##memory_detail_modal");
  ASSERT_NE(window, nullptr);
  EXPECT_LE(window->Size.y, 640.0f);
  EXPECT_GE(window->Size.x, 360.0f);
  bool scrolls = false;
  for (const ImGuiWindow* child : window->DC.ChildWindows) scrolls = scrolls || child->ScrollMax.y > 0;
  EXPECT_TRUE(scrolls);
}

TEST_F(MemoryViewsFrame, TwoDetailRequestsInOneFrameShowTheLast) {
  const std::string first = remember(memory::MemoryKind::Lesson, "Run the linter first.");
  const std::string last = remember(memory::MemoryKind::Warning, "Never push to main.");
  tab().request_detail(first);
  app_->commands().push(cmd::ShowMemory{last});
  ASSERT_TRUE(frames_until_text("Memory / WARNING"));
  EXPECT_FALSE(has_text(ui_->texts(), "Memory / LESSON"));
}

TEST_F(MemoryViewsFrame, TheSideBarListsTheMemoriesAndAClickOpensOne) {
  remember(memory::MemoryKind::Lesson, "Keep commits small.");
  remember(memory::MemoryKind::Handoff, "Half-way through the parser.");
  app_->commands().push(cmd::ShowSideBarView{SidebarView::Memory});
  ASSERT_TRUE(frames_until_text("Half-way through the parser."));
  EXPECT_TRUE(has_text(ui_->texts(), "Keep commits small."));
  EXPECT_EQ(app_->shell().centre_view, CentreView::MemoryCentre);
  const std::optional<ImVec2> row = text_at("Keep commits small.");
  ASSERT_TRUE(row);
  ui_->click(row->x, row->y, draw());
  ASSERT_TRUE(frames_until_text("Memory / LESSON"));
}

TEST_F(MemoryViewsFrame, RememberStoresARecordAndRefusesBlankText) {
  app_->commands().push(cmd::ShowSideBarView{SidebarView::Memory});
  ASSERT_TRUE(frames_until_text("Remember\u2026"));
  std::optional<ImVec2> open = text_at("Remember\u2026");
  ASSERT_TRUE(open);
  ui_->click(open->x, open->y, draw());
  ASSERT_TRUE(frames_until_text("What should be remembered?"));
  // Spaces only: the form says so and stores nothing.
  // A fitted modal is centred on its size of the frame before: it settles
  // once its content was measured.
  settle();
  std::optional<ImVec2> field = text_at("What should be remembered?");
  ASSERT_TRUE(field);
  ui_->click(field->x, field->y, draw());
  ui_->text("   ");
  ASSERT_TRUE(frames_until_text("Save"));
  EXPECT_EQ(tab().form.text, "   ");
  std::optional<ImVec2> save = text_at("Save");
  ASSERT_TRUE(save);
  ui_->click(save->x, save->y, draw());
  ASSERT_TRUE(frames_until_text("Memory text must not be empty."));
  // Back into the field, the text typed beside the spaces (stored trimmed).
  ui_->click(field->x, field->y, draw());
  ui_->text("Deploys go out on Tuesdays.");
  frame();
  EXPECT_NE(tab().form.text.find("Deploys go out on Tuesdays."), std::string::npos);
  ASSERT_TRUE(frames_until_text("Save"));
  settle();
  save = text_at("Save");
  ASSERT_TRUE(save);
  ui_->click(save->x, save->y, draw());
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return !tab().remember_memory_open;
  }));
  auto stored = memory::load_memory_store(proj_);
  ASSERT_TRUE(stored.ok());
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0].text, "Deploys go out on Tuesdays.");
  EXPECT_EQ((*stored)[0].kind, memory::MemoryKind::Fact);
  // The list reads the store again and shows it.
  ASSERT_TRUE(frames_until_text("Deploys go out on Tuesdays."));
}

TEST_F(MemoryViewsFrame, ActivityOpensAFrameLaterAndShowsTheRunsProgressOpensAtOnce) {
  for (int i = 0; i < 3; ++i) {
    sessions::RunTelemetry run;
    run.model = "grok-code";
    run.tool_calls = 4;
    run.duration_ms = 61000;
    ASSERT_TRUE(sessions::append_run_telemetry(proj_, run));
  }
  // Carried out at the frame's first drain point: open, and drawn from the
  // frame after (its first frame measures it).
  app_->commands().push(cmd::OpenActivityDashboard{});
  frame();
  EXPECT_TRUE(views().dashboard.is_open);
  EXPECT_FALSE(has_text(ui_->texts(), "How hard you have been shipping"));
  ASSERT_TRUE(frames_until_text("How hard you have been shipping"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    const auto* data = views().dashboard.data(proj_);
    return data != nullptr && data->runs == 3;
  }));
  frame();
  const std::vector<std::string> texts = ui_->texts();
  EXPECT_TRUE(has_text(texts, "Tool moves"));
  EXPECT_TRUE(has_text(texts, "Day streak"));
  EXPECT_TRUE(has_text(texts, "grok-code"));
  // Escape closes it.
  ui_->key(ui::Key::Escape);
  frame();
  frame();
  EXPECT_FALSE(views().dashboard.is_open);

  // Open in the same frame.
  app_->commands().push(cmd::OpenProgressView{});
  frame();
  EXPECT_TRUE(views().progress.is_open);
  ASSERT_TRUE(frames_until_text("What you've built"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return views().progress.stats.has_value();
  }));
  frame();
  EXPECT_TRUE(has_text(ui_->texts(), "Achievements"));
  EXPECT_EQ(views().progress.stats->achievements.size(), 10u);
}

}  // namespace
}  // namespace vessarin::app
