// A window App over a temporary home and project for the tests of the
// extensions feature inside the window: frames of the logic pass and the
// command drain on a headless context, and what the host shows (the agent
// panel's status line, the cache's entries).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "extension_dockable/extensions_feature.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "support/temp_home.hpp"
#include "agent_panel/agent_panel.hpp"

namespace vessarin::app::testing {

struct ExtensionHostApp {
  ScopedTempHome home{"ext-host-app"};
  vessarin::testing::TempDir project{"ext-host-project"};
  ui::Context ctx;
  std::unique_ptr<App> app;
  double t = 0;

  // `before` writes into the project before the App starts (its scan then
  // finds the extensions).
  explicit ExtensionHostApp(const std::function<void(const stdfs::path& project)>& before = {}) {
    if (before) before(project.path());
    LaunchArgs launch;
    launch.args = {project.path().string()};
    app = App::create(ctx, launch);
  }
  // The feature's step, then what it pushed (a terminal command, a panel)
  // carried out as the frame's drain does.
  void frame() {
    t += 0.05;
    ctx.begin_frame(t, std::nullopt);
    app->logic(ctx);
    app->run_commands();
  }
  extension_dockable::ExtensionsFeature& extensions() { return app->feature<extension_dockable::ExtensionsFeature>(); }
  // Logic passes until `holds` (the workers reply on the blocking pool).
  bool frames_until(const std::function<bool()>& holds) {
    return vessarin::testing::wait_until([&] {
      frame();
      return holds();
    });
  }
  std::string status() const {
    const auto& line = app->agent_side().panel().notice();
    return line ? *line : std::string("<none>");
  }
  const extension_dockable::ViewDataEntry* entry(const std::string& ext, const std::string& view,
                                                 const std::string& key) const {
    const auto& cache = app->feature<extension_dockable::ExtensionsFeature>().extension_host().cache();
    auto it = cache.find(extension_dockable::ViewDataKey{ext, view, key});
    return it == cache.end() ? nullptr : &it->second;
  }
};

// A project extension "proj" with one view "v" holding `records`.
inline void write_project_extension(const stdfs::path& project, const std::string& records,
                                    const std::optional<std::string>& fixture = std::nullopt) {
  const stdfs::path dir = project / ".vessarin" / "extensions" / "proj";
  vessarin::testing::write_text(dir / "extension.json",
                                R"({"id":"proj","name":"Proj","views":[{"id":"v","title":"V",)" + records + "}]}");
  if (fixture) vessarin::testing::write_text(dir / "fixture.json", *fixture);
}

}  // namespace vessarin::app::testing
