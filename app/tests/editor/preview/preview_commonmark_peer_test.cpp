// Every example of the CommonMark specification (the npm package) through
// the preview's path: cut into blocks, each block drawn in headless frames
// at the top of the preview, no crash and no toolkit stack left unbalanced,
// and every non-blank line of every example reaching a block.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "editor/preview/markdown_preview.hpp"
#include "support/commonmark_spec.hpp"
#include "support/headless_ui.hpp"
#include "util/text.hpp"

namespace vessarin::editor {
namespace {

using app::testing::HeadlessUi;
using app::testing::vessarin_fonts;

TEST(PreviewCommonMark, EveryExampleIsSplitAndDrawn) {
  std::string error;
  const auto examples = vessarin::testing::load_commonmark_examples(error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_GT(examples.size(), 600u);
  HeadlessUi ui(700, 600, vessarin_fonts());
  MarkdownPreviewState state;
  std::size_t drawn = 0;
  for (const auto& ex : examples) {
    const std::vector<PreviewBlock> parts = split_preview_parts(ex.markdown);
    std::string joined;
    for (const PreviewBlock& p : parts) joined += p.text;
    std::size_t start = 0;
    while (start < ex.markdown.size()) {
      std::size_t end = ex.markdown.find('\n', start);
      if (end == std::string::npos) end = ex.markdown.size();
      std::string_view line = std::string_view(ex.markdown).substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!text::is_blank(line)) {
        EXPECT_NE(joined.find(line), std::string::npos) << ex.number << ": " << line;
      }
      start = end + 1;
    }
    const stdfs::path path = "/spec/example-" + std::to_string(ex.number) + ".md";
    ui.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(700, 600));
      ImGui::Begin("preview_spec", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGuiContext& g = *ImGui::GetCurrentContext();
      const ImGuiWindow* window = ImGui::GetCurrentWindow();
      const int ids = window->IDStack.Size, vars = g.StyleVarStack.Size, groups = g.GroupStack.Size;
      show_markdown_preview(ctx, state, path, 1, ex.markdown, 0, 600);
      EXPECT_EQ(ImGui::GetCurrentWindow(), window) << ex.number;
      EXPECT_EQ(window->IDStack.Size, ids) << ex.number;
      EXPECT_EQ(g.StyleVarStack.Size, vars) << ex.number;
      EXPECT_EQ(g.GroupStack.Size, groups) << ex.number;
      ImGui::End();
    });
    ++drawn;
    EXPECT_EQ(state.parts_cache.at(path).parts.size(), parts.size()) << ex.number;
  }
  EXPECT_EQ(drawn, examples.size());
}

}  // namespace
}  // namespace vessarin::editor
