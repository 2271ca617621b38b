// An editor over a temporary project folder for the editor's window tests:
// the real disk step on a blocking pool of its own, a system opener that
// records what it was handed, and headless frames that draw the editor in a
// full-window body.
#pragma once

#include <imgui.h>

#include <cmath>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editor/editor.hpp"
#include "editor/view/editor_view.hpp"
#include "settings/settings.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "ui/fonts.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace vessarin::editor::testing {

namespace stdfs = std::filesystem;

// The system around the rig's editor: what it was handed to open is recorded
// and answered with the test's answer; links open nothing; no logo.
class RecordingSystemSide final : public EditorSystemSide {
 public:
  std::optional<std::string> open_with_system(const stdfs::path& path) override {
    opened.push_back(path);
    return answer;
  }
  void open_link(std::string_view) override {}
  std::span<const std::uint8_t> watermark_png() override { return {}; }

  std::vector<stdfs::path> opened;
  std::optional<std::string> answer;
};

class EditorRig {
 public:
  // `background_open_bytes`: from which size a file opens on the pool.
  explicit EditorRig(float width = 1000, float height = 700,
                     std::uint64_t background_open_bytes = kBackgroundOpenBytes)
      : ui_(width, height, app::testing::vessarin_fonts()) {
    stdfs::create_directories(root() / ".vessarin");
    EditorServices services;
    services.clock = &clock_;
    services.pool = &pool_;
    services.wake = [this] { ++wakes_; };
    services.background_open_bytes = background_open_bytes;
    services.system = system_;
    editor_ = std::make_unique<Editor>(root(), std::move(services));
  }

  stdfs::path root() const { return dir_.path(); }
  Editor& editor() { return *editor_; }
  settings::EditorSettings& settings() { return settings_; }
  app::testing::HeadlessUi& ui() { return ui_; }
  // The editor's clock, stepped by the tests.
  ManualClock& clock() { return clock_; }
  // The editor's pool (two threads).
  BlockingPool& pool() { return pool_; }
  // How often a pool job of the editor has had results ready (its wake).
  int wakes() const { return wakes_.load(); }
  const std::vector<stdfs::path>& opened() const { return system_->opened; }
  void set_opener_answer(std::optional<std::string> answer) { system_->answer = std::move(answer); }

  // A file under the project folder.
  stdfs::path file(const std::string& name, std::string_view text = "hello\n") {
    const stdfs::path p = root() / name;
    stdfs::create_directories(p.parent_path());
    vessarin::testing::write_text(p, text);
    return p;
  }
  // Opens `name` (written first) and keeps it, so later opens add tabs.
  void open_kept(const std::string& name, std::string_view text = "hello\n") {
    open_file(file(name, text));
    editor().tabs()[editor().active()].preview = false;
  }
  // Opens as the window does, then draws frames until the pool has read the
  // file and the reveal the open asked for is done.
  void open_file(const stdfs::path& path, std::optional<std::uint32_t> line = std::nullopt,
                 std::optional<std::string> text = std::nullopt) {
    editor().open_file(path, line, std::move(text));
    settle_loads();
  }
  // Frames until no tab is loading.
  bool settle_loads() {
    return vessarin::testing::wait_until([&] {
      if (!editor().loads_pending()) return true;
      frame();
      return !editor().loads_pending();
    });
  }
  // Frames until every save has answered.
  bool settle_saves() {
    return vessarin::testing::wait_until([&] {
      if (!editor().saves_pending()) return true;
      frame();
      return !editor().saves_pending();
    });
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const OpenTab& t : editor_->tabs()) out.push_back(t.file.path.filename().string());
    return out;
  }

  // One frame with the editor filling the window.
  void frame(const std::function<void()>& before = {}) {
    ui_.frame([&](ui::Context& ctx) {
      if (before) before();
      const ImGuiViewport* vp = ImGui::GetMainViewport();
      ImGui::SetNextWindowPos(vp->Pos);
      ImGui::SetNextWindowSize(vp->Size);
      ImGui::Begin("editor_host", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
      editor_->ui(ctx, settings_);
      ImGui::End();
    });
  }
  // A full click at (x, y): move, press, release, a frame each.
  void click(float x, float y, int button = 0) {
    ui_.move(x, y);
    frame();
    ui_.press(button);
    frame();
    ui_.release(button);
    frame();
  }
  void click(const ui::Rect& r) { click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2); }
  // The centre of the tab at `index` as the last frame drew it.
  std::pair<float, float> tab_centre(std::size_t index) const {
    for (const TabRect& r : editor_->layout().tabs) {
      if (r.index == index) return {(r.rect.x0 + r.rect.x1) / 2, (r.rect.y0 + r.rect.y1) / 2};
    }
    return {-1, -1};
  }
  // A point on the tab's label (its left part, away from the buttons).
  std::pair<float, float> tab_label_point(std::size_t index) const {
    for (const TabRect& r : editor_->layout().tabs) {
      if (r.index == index) return {r.rect.x0 + 22, (r.rect.y0 + r.rect.y1) / 2};
    }
    return {-1, -1};
  }

 private:
  vessarin::testing::TempDir dir_{"editor-rig"};
  ManualClock clock_;
  BlockingPool pool_{2};
  app::testing::HeadlessUi ui_;
  settings::EditorSettings settings_;
  std::shared_ptr<RecordingSystemSide> system_ = std::make_shared<RecordingSystemSide>();
  std::atomic<int> wakes_{0};
  std::unique_ptr<Editor> editor_;  // last: its jobs end before the pool goes
};

// One file open in the editor, drawn for a few frames, and its text view.
struct ViewTabRig {
  EditorRig rig;
  explicit ViewTabRig(std::string_view text, const std::string& name = "a.txt") {
    rig.open_kept(name, text);
    for (int i = 0; i < 3; ++i) rig.frame();
  }
  OpenTab& tab() { return rig.editor().tabs()[rig.editor().active()]; }
  EditorView& view() { return tab().view; }
  ViewSelections& sel() { return tab().file.selections; }
  static float line_height() { return std::round(ui::monospace_font(EditorView::kFontSize)->FontSize); }
};

}  // namespace vessarin::editor::testing
