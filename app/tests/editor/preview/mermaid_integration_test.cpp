// The preview's diagrams with the real helper under Node: a flowchart's
// picture against rsvg-convert's, the default renderer end to end in the
// preview, and a machine without node.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "diagram/mermaid_render.hpp"
#include "editor/preview/markdown_preview.hpp"
#include "editor/preview/mermaid.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "ui/image.hpp"
#include "util/fnv.hpp"

namespace vessarin::editor {
namespace {

using app::testing::HeadlessUi;
using app::testing::vessarin_fonts;

// Ends in a line feed because a diagram block's text keeps one after its last line; the preview's
// cache is searched further down by the hash of exactly this text.
constexpr const char* kFlowchart = "graph TD\n  A[Write the plan] --> B{Reviewed?}\n  B -->|yes| C[Ship it]\n  B -->|no| A\n";

// Both pictures come from the same SVG, so only the rasterising is compared, not the diagram's
// layout. Needs Node with the helper's modules, and `rsvg-convert` on the search path.
TEST(MermaidRaster, AFlowchartMatchesRsvgConvertAtZoomTwo) {
  diagram::NodeMermaidRenderer renderer;
  const auto svg = renderer.mermaid_to_svg(kFlowchart, {});
  ASSERT_TRUE(svg.ok()) << svg.error().message;
  const auto ours = diagram::rasterise_svg(*svg);
  ASSERT_TRUE(ours.ok()) << ours.error().message;
  vessarin::testing::TempDir dir;
  vessarin::testing::write_text(dir.path() / "flow.svg", *svg);
  platform::ProcessSpec spec;
  // The zoom of 2 and the white background have to agree with what `rasterise_svg` makes;
  // otherwise the sizes or the see-through pixels would differ.
  spec.argv = {"rsvg-convert", "-z", "2", "-b", "white", "-o", (dir.path() / "flow.png").string(),
               (dir.path() / "flow.svg").string()};
  spec.timeout = std::chrono::seconds(30);
  const auto run = platform::run_process(spec);
  // The error text exists only if the process could be run, and the error message only if it could
  // not, hence the choice between them.
  ASSERT_TRUE(run.ok() && run->success()) << (run.ok() ? run->stderr_text : run.error().message);
  const std::string png = vessarin::testing::read_text(dir.path() / "flow.png");
  const auto theirs = ui::decode_image(
      std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
  ASSERT_TRUE(theirs);
  // Sizes may differ by the last pixel's rounding; the shared cut-out must agree.
  ASSERT_LE(std::abs(theirs->width - static_cast<int>(ours->width)), 1);
  ASSERT_LE(std::abs(theirs->height - static_cast<int>(ours->height)), 1);
  const int w = std::min(theirs->width, static_cast<int>(ours->width));
  const int h = std::min(theirs->height, static_cast<int>(ours->height));
  std::size_t differing = 0, dark = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The row offset uses the picture's own width, not `w`: when the other picture is a pixel
      // narrower, stepping by `w` would shift each row a little further.
      const std::uint8_t* a = &ours->pixels[(static_cast<std::size_t>(y) * ours->width + x) * 4];
      const std::uint8_t* b = theirs->at(x, y);
      // A pixel is judged by its worst channel. Reds of 10 and 12 with the rest equal give 2 and
      // still count as the same; a difference of 3 counts as differing.
      int most = 0;
      for (int c = 0; c < 4; ++c) most = std::max(most, std::abs(int{a[c]} - int{b[c]}));
      if (most > 2) ++differing;
      // Two blank pictures would agree perfectly, so dark pixels are counted to prove that
      // something was drawn.
      if (a[0] < 100 && a[1] < 100 && a[2] < 100) ++dark;
    }
  }
  EXPECT_EQ(differing, 0u) << "of " << w * h << " pixels";
  EXPECT_GT(dark, 100u) << "labels and edges leave dark pixels";
}

// Sets no renderer, so the preview uses its default one unless a test puts another into the state
// before the first `draw`.
struct Rig {
  HeadlessUi ui{700, 600, vessarin_fonts()};
  MarkdownPreviewState state;
  void draw(const std::string& text) {
    ui.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(700, 600));
      ImGui::Begin("mermaid_real", nullptr, ImGuiWindowFlags_NoDecoration);
      show_markdown_preview(ctx, state, "/w/flow.md", 1, text, 0, 600);
      ImGui::End();
    });
  }
  // An empty cache is not settled, since no frame has asked for a diagram yet. A failed diagram
  // counts as settled, so callers must check the outcome themselves.
  bool settled() const {
    for (const auto& [hash, entry] : state.mermaid.textures) {
      if (std::holds_alternative<MermaidPending>(entry.state)) return false;
    }
    return !state.mermaid.textures.empty();
  }
};

TEST(MermaidRaster, ThePreviewRendersWithTheHelperBesideTheProgram) {
  Rig rig;
  const std::string text = std::string("# Flow\n\n```mermaid\n") + kFlowchart + "```\n";
  // Each poll has to draw a frame, because drawing is what asks for the diagram and lets its entry
  // leave the pending state.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    rig.draw(text);
    return rig.settled();
  }));
  // The key is the hash of the text between the fences, without the fence lines; `at` throws if
  // the preview cut the block differently.
  const auto& entry = rig.state.mermaid.textures.at(fnv1a64(kFlowchart));
  ASSERT_TRUE(std::holds_alternative<MermaidReady>(entry.state));
  EXPECT_GT(std::get<MermaidReady>(entry.state).pixel_width, 100u);
}

TEST(MermaidRaster, WithoutNodeEveryDiagramFailsAndOneLineSaysWhy) {
  Rig rig;
  // The modules are the usual ones and only the path of node is wrong, so the failure comes from
  // starting it. Must be set before the first frame.
  rig.state.mermaid.renderer =
      std::make_shared<diagram::NodeMermaidRenderer>(diagram::default_mermaid_modules(), "/nonexistent/bin/node");
  const std::string text = "```mermaid\ngraph TD\n A-->B\n```\n\n```mermaid\ngraph TD\n C-->D\n```\n\n"
                           "```mermaid\nsequenceDiagram\n A->>B: hi\n```\n";
  ::testing::internal::CaptureStderr();
  // Kept in a variable and asserted only after the capture has ended, since a failing ASSERT
  // returns at once and would leave stderr captured.
  const bool done = vessarin::testing::wait_until([&] {
    rig.draw(text);
    return rig.settled();
  });
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(done);
  EXPECT_EQ(rig.state.mermaid.textures.size(), 3u);
  for (const auto& [hash, entry] : rig.state.mermaid.textures) {
    EXPECT_TRUE(std::holds_alternative<MermaidFailed>(entry.state));
  }
  // Three sources fail, yet the reason may be printed only once; the lines are counted by their
  // "[editor]" mark.
  std::size_t lines = 0;
  for (std::size_t at = said.find("[editor]"); at != std::string::npos; at = said.find("[editor]", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << said;
  EXPECT_NE(said.find("node"), std::string::npos) << said;
  // One more frame, so that the texts looked at belong to diagrams already known to have failed.
  rig.draw(text);
  EXPECT_TRUE(app::testing::has_text(rig.ui.texts(), "preview unavailable for this diagram"));
}

}  // namespace
}  // namespace vessarin::editor
