// The memory views as a window feature: the Memory side-bar view and its
// centre, the memory detail window, the remember form, the activity
// dashboard and the progress view, with the commands that open them, their
// jobs' answers taken in the logic pass and the brain map's retained state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "memory_views/activity_state.hpp"
#include "window_api/feature.hpp"

namespace vessarin::engine {
class Engine;
}

namespace vessarin::memory_views {

// The views' services over the engine: its memory store, recall roster and
// brain activity feed, notices on `notices`, a frame on each answer.
MemoryViewServices engine_memory_view_services(engine::Engine& engine, const ui::Context& ctx, NoticeSink notices);

class MemoryViewsFeature final : public app::Feature {
 public:
  MemoryViewsFeature(MemoryViewServices services, app::CommandList& commands, const app::WindowFacts& window);
  std::string_view name() const override { return "memory views"; }
  void install(app::FeatureSetup& setup) override;
  void logic(ui::Context& ctx) override;
  void release_gpu() override;

  MemoryViews& views() { return *views_; }

 private:
  void refresh_team_row();

  std::unique_ptr<MemoryViews> views_;
  MemoryViewsRetainedState retained_{views_};
  app::CommandList& commands_;
  const app::WindowFacts& window_;
  // When the team row last counted: the side bar's frame, project and load.
  int team_drawn_frame_ = -10;
  std::optional<stdfs::path> team_workspace_;
  std::uint64_t team_loads_ = 0;
};

}  // namespace vessarin::memory_views
