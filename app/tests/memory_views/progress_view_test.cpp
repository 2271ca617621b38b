// The progress view drawn in a headless frame before any workspace is open.
#include <gtest/gtest.h>

#include <imgui.h>

#include "memory_views/activity_state.hpp"
#include "memory_views/memory_draw.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::memory_views {
namespace {

using app::testing::HeadlessUi;

TEST(ProgressView, WithoutAWorkspaceItAsksForOne) {
  HeadlessUi ui(800, 600, app::testing::vessarin_fonts());
  MemoryViewServices services;
  services.post = [](std::function<void()> job) { job(); };
  ProgressState progress(services);
  ui.frame([&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 500));
    ImGui::Begin("progress-probe", nullptr, ImGuiWindowFlags_NoDecoration);
    (void)draw_progress_view(ctx, progress);
    ImGui::End();
  });
  EXPECT_TRUE(app::testing::has_text(ui.texts(), "Open a workspace to track your progress.")) << ui.texts().size();
  EXPECT_FALSE(app::testing::has_text(ui.texts(), "Counting"));
}

}  // namespace
}  // namespace vessarin::memory_views
