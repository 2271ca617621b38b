// The Learning dock: the home of the guided tours on the agent seam (its "L"
// tab) or floating (its "LRN" button), a searchable list of the built-in
// tours grouped by category, each with its duration, description, step
// count and a button that starts it, replays it once finished, or says it
// runs. Its feature registers the dock, the palette's "Learning: Open
// Center" and the `learning-center` tour anchor (the tab, else the button).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dockable_overlay/seam_dockable.hpp"
#include "tours/tour_catalogue.hpp"
#include "window_api/feature.hpp"

namespace vessarin::settings {
struct Settings;
}  // namespace vessarin::settings

namespace vessarin::app::tours {
class ToursFeature;
}

namespace vessarin::app::learning_dock {

dockable_overlay::SeamDockableLook learning_dock_look();

// The list's rows: each matching tour, with the category heading shown
// before it when it starts a new category.
struct LearningRow {
  const tours::TourDef* tour = nullptr;
  std::optional<std::string> heading;  // upper-cased
};
std::vector<LearningRow> learning_rows(std::string_view query);

// What the panel's body shows and answers.
struct LearningBody {
  std::string query;
  std::optional<std::string> pending_tour;  // "Start tour" / "Replay" clicked
};
void draw_learning_body(ui::Context& ctx, LearningBody& body, float width,
                        std::span<const std::string> completed_ids, const std::optional<std::string>& running_id);

class LearningDockFeature final : public Feature {
 public:
  LearningDockFeature(ui::Context ctx, CommandList& commands, const settings::Settings& settings,
                      DockableState& state, tours::ToursFeature& tours);
  std::string_view name() const override { return "learning dock"; }
  void install(FeatureSetup& setup) override;
  LearningBody& body() { return body_; }

 private:
  void draw(ui::Context& ctx, DockableState& state, const DockFrame& frame, DockPhase phase);

  ui::Context ctx_;
  CommandList& commands_;
  const settings::Settings& settings_;
  DockableState& state_;
  tours::ToursFeature& tours_;
  Registry* registry_ = nullptr;
  dockable_overlay::SeamDockableLook look_ = learning_dock_look();
  LearningBody body_;
};

}  // namespace vessarin::app::learning_dock
