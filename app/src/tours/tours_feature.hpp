// The guided tours as a window feature: it keeps the tour state, registers
// the anchor map the window's parts report into, carries out the tour
// commands (a catalogue tour, an agent's guide or coach mark, a dismissal)
// and draws the spotlight last in the UI pass. After the spotlight it opens
// the panel the current step asks for and records a finished catalogue tour
// in `completed_tour_ids` (once).
// The running tour's plain state is `tour_state.hpp`.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "tours/tour_state.hpp"
#include "window_api/feature.hpp"

namespace vessarin::settings {
struct Settings;
}  // namespace vessarin::settings

namespace vessarin::app::tours {

class ToursFeature final : public Feature {
 public:
  // `settings` is the window's value, read for the tours already finished;
  // a newly finished one is stored through a SetSettings command.
  ToursFeature(ui::Context ctx, CommandList& commands, const settings::Settings& settings);
  std::string_view name() const override { return "tours"; }
  void install(FeatureSetup& setup) override;

  TourState& state() { return *state_; }
  const TourState& state() const { return *state_; }
  // Starts the catalogue tour `id` and opens its first step's panel now; an
  // unknown id or a tour without steps does nothing.
  void start_catalogue_tour(std::string_view id);
  void start_guide(const cmd::StartGuide& guide);
  // Told whenever a catalogue tour starts (the Learning dock closes its panel).
  void on_catalogue_start(std::function<void()> hook) { catalogue_started_ = std::move(hook); }
  // The spotlight, then the step's panel and the ended tour's record.
  void draw(ui::Context& ctx);

 private:
  void apply_pending_panel_opens();

  ui::Context ctx_;
  CommandList& commands_;
  const settings::Settings& settings_;
  std::shared_ptr<TourState> state_ = std::make_shared<TourState>();
  std::function<void()> catalogue_started_;
};

}  // namespace vessarin::app::tours
