// A language server's workspace edit over twenty open tabs of 1 MB each:
// the plan is made and checked on the pool over rope snapshots and the tabs
// change in a later frame. Counted from the frame that hands the edit over
// until its tabs have changed, plus a few frames after.
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "editor/editor.hpp"
#include "frame_stall/frame_stall.hpp"
#include "lsp/file_uri.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"

namespace {

namespace stdfs = std::filesystem;
using vessarin::app::App;

constexpr int kTabs = 20;

void BM_FrameStallWorkspaceEditOverTwentyOpenMegabyteTabs(benchmark::State& state) {
  const auto home = frame_stall::bench_home("vessarin-frame-stall-editor-workspace-edit");
  std::vector<stdfs::path> files;
  std::string text;
  while (text.size() < 1'000'000) text += "int value_" + std::to_string(text.size()) + " = 1;\n";
  for (int i = 0; i < kTabs; ++i) {
    files.push_back(home / "proj" / ("f" + std::to_string(i) + ".c"));
    std::ofstream(files.back(), std::ios::binary) << text;
  }
  frame_stall::FrameTimes times;
  for (auto _ : state) {
    std::optional<int> handed;
    std::optional<int> landed;
    int opened = 0;
    frame_stall::FrameLoop loop;
    loop.project = home / "proj";
    loop.max_frames = 3000;
    loop.setup = [&](App& app) { app.projects().open_in_editor(files[0]); };
    loop.before_frame = [&](App& app, int frame) {
      auto& editor = app.projects().active_project().editor;
      if (!editor) return;
      if (opened < kTabs) {
        editor->open_file(files[static_cast<std::size_t>(opened)]);
        editor->tabs()[editor->active()].preview = false;
        ++opened;
        return;
      }
      if (!handed) {
        nlohmann::json changes = nlohmann::json::object();
        for (const stdfs::path& f : files) {
          changes[vessarin::lsp::file_uri_from_path(f)] = nlohmann::json::array(
              {{{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 3}}}}},
                {"newText", "long"}}});
        }
        editor->apply_workspace_edit(nlohmann::json{{"changes", changes}});
        handed = frame;
        return;
      }
      // The window's Apply, without the click.
      if (editor->pending_workspace_edit) {
        vessarin::lsp::WorkspaceEditPlan plan = std::move(*editor->pending_workspace_edit);
        editor->pending_workspace_edit.reset();
        (void)editor->apply_edit_plan(std::move(plan));
      } else if (!landed && !editor->workspace_edit_busy()) {
        landed = frame;
      }
    };
    loop.done = [&](App&, int frame) { return landed && frame >= *landed + 30; };
    times = frame_stall::run_frames(loop);
    if (handed && static_cast<std::size_t>(*handed) < times.cpu_ms.size()) {
      const auto skip = static_cast<std::ptrdiff_t>(*handed);
      times.cpu_ms.erase(times.cpu_ms.begin(), times.cpu_ms.begin() + skip);
      times.wall_ms.erase(times.wall_ms.begin(), times.wall_ms.begin() + skip);
    }
  }
  frame_stall::report(state, times);
}
BENCHMARK(BM_FrameStallWorkspaceEditOverTwentyOpenMegabyteTabs)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
