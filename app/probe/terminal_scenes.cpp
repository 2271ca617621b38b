// "terminal": the terminal surface over a real shell in the fixture's
// workspace ("workspace", the current folder without one; "font_size"), the
// console shown on its Terminal tab so the first frame starts the shell. Each
// frame the panel is drained and the surface drawn over the whole body; a
// "screen" line reports the visible rows whenever they change, and a "grid"
// line the rows and columns whenever they change, and a "layout" line once:
// where the surface begins and its cell size.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scene.hpp"
#include "terminal/panel.hpp"
#include "terminal_panel/surface.hpp"

namespace vessarin::probe {

namespace {

class TerminalScene : public Scene {
 public:
  explicit TerminalScene(const SceneArgs& args) {
    terminal::TerminalPanelOptions options;
    ui::Context ctx = args.ctx;
    options.waker = [ctx](std::chrono::milliseconds delay) {
      if (delay.count() <= 0) ctx.request_repaint("terminal");
      else ctx.request_repaint_after(delay, "terminal");
    };
    options.default_shell_setting = args.fixture.value("shell", std::string("bash"));
    options.notices = NoticeSink([](const std::string&) {});
    panel_ = std::make_unique<terminal::TerminalPanel>(std::move(options));
    panel_->font_size = args.fixture.value("font_size", 13.0f);
    panel_->console.open = true;
    panel_->console.tab = terminal::ConsoleTab::Terminal;
    panel_->console.terminal_focus = true;
    workspace_ = std::filesystem::path(args.fixture.value("workspace", std::filesystem::current_path().string()));
  }

  void frame(ui::Context& ctx, Output& out) override {
    panel_->drain(workspace_);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    if (!layout_sent_) {
      const app::terminal_panel::CellMetrics m = app::terminal_panel::font_cell_metrics(panel_->font_size);
      out.line({{"type", "layout"}, {"x", origin.x}, {"y", origin.y}, {"cell_width", m.cell_width},
                {"line_height", m.line_height}});
      layout_sent_ = true;
    }
    app::terminal_panel::draw_terminal_canvas(ctx, *panel_, workspace_, false);
    terminal::TerminalSession* s = panel_->active();
    if (s == nullptr || !s->live) return;
    const terminal::TerminalEmulator& emu = *s->live->emulator;
    if (emu.rows() != rows_ || emu.cols() != cols_) {
      rows_ = emu.rows();
      cols_ = emu.cols();
      out.line({{"type", "grid"}, {"rows", rows_}, {"cols", cols_}});
    }
    std::vector<std::string> lines = emu.visible_lines();
    if (lines != last_) {
      last_ = lines;
      out.line({{"type", "screen"}, {"lines", lines}});
    }
  }

 private:
  std::unique_ptr<terminal::TerminalPanel> panel_;
  std::optional<std::filesystem::path> workspace_;
  std::vector<std::string> last_;
  int rows_ = 0;
  bool layout_sent_ = false;
  int cols_ = 0;
};

}  // namespace

void add_terminal_scenes(SceneRegistry& registry) {
  registry.add("terminal", [](const SceneArgs& a) { return std::make_unique<TerminalScene>(a); });
}

}  // namespace vessarin::probe
