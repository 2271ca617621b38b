// "markdown": the transcript's markdown renderer at a width. The fixture
// gives "width" (points, default 700), "theme" ("dark" or "light"), "reply"
// (a markdown text; default a reply with a heading, a list, file and memory
// chips, a fenced block and a five-column table) and "sections" (default
// true): beside the reply, small sections each drawn alone at a known place
// ("chip": a file chip first on its line, "code": a fenced block, "https"
// and "file": an ordinary link first on its line), so tests can click them.
// Lines: "section" (name, rect), "table" (layout chosen for each table of
// the reply, in order) on the first frame; "pending" whenever a click left
// a file or memory request.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "main/shell/shell_state.hpp"
#include "system_open/system_open.hpp"
#include "markdown/render_cache.hpp"
#include "markdown/show_markdown.hpp"
#include "scene.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "view_model/markdown_rewrite.hpp"

namespace vessarin::probe {

namespace {

const char* kDefaultReply =
    "## Build fixed\n"
    "\n"
    "The linker error came from a missing library. Changes:\n"
    "\n"
    "- Added the target to `core/CMakeLists.txt`\n"
    "- See memory `mem_4f2a9c1e7b3d` for the earlier attempt\n"
    "- Run the *unit* tests again, with **two** jobs\n"
    "\n"
    "```bash\n"
    "VESSARIN_JOBS=2 scripts/build --target core_markdown_tests\n"
    "ctest -R Markdown\n"
    "```\n"
    "\n"
    "| Area | Files | Tests | Owner | State |\n"
    "|------|-------|-------|-------|-------|\n"
    "| markdown | 6 | 24 | **lead** | passing |\n"
    "| transcript | 12 | 80 | panel | `flaky` |\n"
    "| tool cards | 9 | 41 | [docs](https://example.com/cards) | passing |\n"
    "\n"
    "More in the [guide](https://example.com/guide).\n";

const char* table_layout_name(view_model::TableLayout layout) {
  switch (layout) {
    case view_model::TableLayout::Grid: return "grid";
    case view_model::TableLayout::Scrolling: return "scrolled";
    case view_model::TableLayout::Stacked: return "stacked";
  }
  return "grid";
}

nlohmann::json rect_json(ImVec2 a, ImVec2 b) { return {a.x, a.y, b.x, b.y}; }

class MarkdownScene : public Scene {
 public:
  explicit MarkdownScene(const SceneArgs& args)
      : visuals_(args.fixture.value("theme", std::string("dark")) == "light" ? ui::Visuals::light_defaults()
                                                                             : ui::Visuals::dark_defaults()),
        width_(args.fixture.value("width", 700.0f)),
        reply_(args.fixture.value("reply", std::string(kDefaultReply))),
        sections_(args.fixture.value("sections", true)) {}

  ui::Rgba clear_color() const override {
    return {visuals_.panel_fill.r / 255.0f, visuals_.panel_fill.g / 255.0f, visuals_.panel_fill.b / 255.0f, 1};
  }

  void frame(ui::Context& ctx, Output& out) override {
    if (first_) ctx.set_visuals(visuals_);
    if (sections_) {
      section(ctx, out, "chip", "`src/main.rs` opens in the editor");
      section(ctx, out, "https", "[open the guide](https://example.com/guide?a=1&b=2)");
      section(ctx, out, "file", "[passwd](file:///etc/passwd)");
      section(ctx, out, "code", "```\nfirst line\nsecond line\n\n```\n");
    }
    ImGui::BeginChild("reply_region", ImVec2(width_, 0), false);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    markdown::show_markdown(ctx, cache_, reply_, ui::text_id("probe_reply"), nullptr);
    if (first_) {
      out.line({{"type", "section"}, {"name", "reply"}, {"rect", rect_json(top, ImGui::GetCursorScreenPos())}});
      const float avail = width_ - ImGui::GetStyle().WindowPadding.x * 2 - 16;
      for (const auto& block : view_model::split_blocks(view_model::rewrite_markdown(reply_, nullptr).text)) {
        if (const auto* t = std::get_if<view_model::TableBlock>(&block)) {
          const float w = view_model::table_width(view_model::table_column_widths(t->header, t->rows));
          out.line({{"type", "table"},
                    {"columns", t->header.size()},
                    {"layout", table_layout_name(view_model::choose_table_layout(t->header.size(), w, avail))}});
        }
      }
    }
    ImGui::EndChild();
    const markdown::PendingLinkValues pending = markdown::take_pending_link_values(ctx);
    if (pending.file) out.line({{"type", "pending"}, {"kind", "file"}, {"value", *pending.file}});
    if (pending.memory) out.line({{"type", "pending"}, {"kind", "memory"}, {"value", *pending.memory}});
    first_ = false;
  }

 private:
  void section(ui::Context& ctx, Output& out, const char* name, const std::string& text) {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    {
      ui::RightEdgeScope edge(top.x + kSectionWidth);
      markdown::show_markdown(ctx, cache_, text, ui::text_id(name), nullptr);
    }
    const float bottom = ImGui::GetCursorScreenPos().y;
    if (first_) {
      out.line({{"type", "section"}, {"name", name}, {"rect", rect_json(top, ImVec2(top.x + kSectionWidth, bottom))}});
    }
  }

  static constexpr float kSectionWidth = 360;
  ui::Visuals visuals_;
  float width_;
  std::string reply_;
  bool sections_;
  bool first_ = true;
  // Links open as in the window, through its system opener.
  markdown::MarkdownRenderCache cache_{app::SystemOpener()};
};

}  // namespace

void add_markdown_scenes(SceneRegistry& registry) {
  registry.add("markdown", [](const SceneArgs& args) { return std::make_unique<MarkdownScene>(args); });
}

}  // namespace vessarin::probe
