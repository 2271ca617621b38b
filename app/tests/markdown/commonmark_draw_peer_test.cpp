// Every example of the CommonMark specification drawn by show_markdown in a
// headless frame at a narrow and a wide width: no crash and no toolkit
// assertion. The toolkit's asserts are compiled out of this build, so the
// stacks they check at the end of a frame are compared here instead.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "markdown/render_cache.hpp"
#include "markdown/show_markdown.hpp"
#include "support/commonmark_spec.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::markdown {
namespace {

using app::testing::HeadlessUi;
using app::testing::vessarin_fonts;

TEST(CommonMarkDraw, EveryExampleDrawsAtTwoWidths) {
  std::string error;
  const auto examples = vessarin::testing::load_commonmark_examples(error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(examples.size(), 652u);
  HeadlessUi ui(900, 700, vessarin_fonts());
  MarkdownRenderCache cache{[](std::string_view) {}};
  std::size_t drawn = 0;
  for (const float width : {120.0f, 860.0f}) {
    for (const auto& ex : examples) {
      ui.frame([&](ui::Context& ctx) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, 700));
        ImGui::Begin("spec", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGuiContext& g = *ImGui::GetCurrentContext();
        const ImGuiWindow* window = ImGui::GetCurrentWindow();
        const int ids = window->IDStack.Size, widths = window->DC.ItemWidthStack.Size;
        const int windows = g.CurrentWindowStack.Size, fonts = g.FontStack.Size;
        const int colors = g.ColorStack.Size, vars = g.StyleVarStack.Size, groups = g.GroupStack.Size;
        show_markdown(ctx, cache, ex.markdown, ui::pair_id("example", static_cast<std::uint64_t>(ex.number)), nullptr);
        EXPECT_EQ(ImGui::GetCurrentWindow(), window) << ex.number;
        EXPECT_EQ(window->IDStack.Size, ids) << ex.number;
        EXPECT_EQ(window->DC.ItemWidthStack.Size, widths) << ex.number;
        EXPECT_EQ(g.CurrentWindowStack.Size, windows) << ex.number;
        EXPECT_EQ(g.FontStack.Size, fonts) << ex.number;
        EXPECT_EQ(g.ColorStack.Size, colors) << ex.number;
        EXPECT_EQ(g.StyleVarStack.Size, vars) << ex.number;
        EXPECT_EQ(g.GroupStack.Size, groups) << ex.number;
        ImGui::End();
      });
      ++drawn;
    }
  }
  EXPECT_EQ(drawn, 2 * examples.size());
}

}  // namespace
}  // namespace vessarin::markdown
