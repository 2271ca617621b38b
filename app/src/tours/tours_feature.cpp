/*
 * Connects the tour state to the window: commands start or dismiss a tour, the window's parts
 * report control rectangles through an adapter, and each drawn frame lets the overlay move the
 * tour on. What the state queues is then turned into commands, first the panel to show, then the
 * settings with a finished tour added. The state is shared with the adapter, while the handlers
 * and the spotlight step hold a plain pointer to the feature, which must therefore outlive them.
 */
#include "tours/tours_feature.hpp"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "settings/settings.hpp"
#include "tours/tour_overlay.hpp"

namespace vessarin::app::tours {

namespace {

// The map the window's parts report into, over the feature's state.
class StateAnchors final : public TourAnchors {
 public:
  explicit StateAnchors(std::shared_ptr<TourState> state) : state_(std::move(state)) {}
  bool active() override { return state_->active(); }
  void clear() override { state_->anchors.clear(); }
  void add(std::string_view anchor, const ui::Rect& rect) override {
    if (const std::optional<TourAnchor> a = tour_anchor_from_key(anchor)) state_->register_anchor(*a, rect);
  }
  std::optional<std::string> current() override {
    const std::optional<TourAnchor> a = state_->current_anchor();
    if (!a) return std::nullopt;
    return std::string(tour_anchor_key(*a));
  }
  // Closing the control the step points at moves a Target or Either step on; a step of mode Next
  // stays, and so does the tour when another control is closed.
  void closed(std::string_view anchor) override {
    const std::optional<TourAnchor> a = state_->current_anchor();
    if (a && tour_anchor_key(*a) == anchor && state_->current_advance() != TourAdvance::Next) state_->advance();
  }

 private:
  std::shared_ptr<TourState> state_;
};

ui::Rect viewport() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Position plus size gives the far corner: a work area at (0, 20) of 800 by 600 gives {0, 20,
  // 800, 620}.
  return ui::Rect{vp->WorkPos.x, vp->WorkPos.y, vp->WorkPos.x + vp->WorkSize.x, vp->WorkPos.y + vp->WorkSize.y};
}

}  // namespace

ToursFeature::ToursFeature(ui::Context ctx, CommandList& commands, const settings::Settings& settings)
    : ctx_(std::move(ctx)), commands_(commands), settings_(settings) {}

void ToursFeature::install(FeatureSetup& setup) {
  setup.places.set_tour_anchors(std::make_shared<StateAnchors>(state_));
  setup.places.add_spotlight(FrameStepEntry{"tour-spotlight", [this](ui::Context& ctx) { draw(ctx); }});
  setup.handlers.on<cmd::StartTour>([this](const cmd::StartTour& c) { start_catalogue_tour(c.id); });
  setup.handlers.on<cmd::StartGuide>([this](const cmd::StartGuide& c) { start_guide(c); });
  setup.handlers.on<cmd::DismissGuide>([this](const cmd::DismissGuide&) {
    if (state_->active()) state_->exit();
    ctx_.request_repaint("guide dismissed");
  });
}

void ToursFeature::start_catalogue_tour(std::string_view id) {
  if (!state_->start_catalogue(id)) return;
  // Called before the panel is pushed, so commands the hook adds to the same list come ahead of
  // the first step's ShowPanel.
  if (catalogue_started_) catalogue_started_();
  apply_pending_panel_opens();
  ctx_.request_repaint("tour started");
}

void ToursFeature::start_guide(const cmd::StartGuide& guide) {
  std::vector<GuideStepRequest> requests;
  requests.reserve(guide.steps.size());
  for (const cmd::GuideStepText& s : guide.steps) {
    requests.push_back({s.title, s.body, s.target, s.advance, s.open_panel});
  }
  if (!state_->start_guide(guide_title(guide.title), guide_steps(requests))) return;
  apply_pending_panel_opens();
  ctx_.request_repaint("guide started");
}

void ToursFeature::apply_pending_panel_opens() {
  // The exchange empties the list, so a panel is asked for once per step and not again by each
  // frame's draw.
  for (std::string& panel : std::exchange(state_->pending_panels, {})) commands_.push(cmd::ShowPanel{std::move(panel)});
}

void ToursFeature::draw(ui::Context& ctx) {
  const TourOverlayResult overlay = draw_tour_overlay(ctx, *state_, viewport());
  apply_pending_panel_opens();
  if (std::optional<TourEnded> ended = std::exchange(state_->last_ended, std::nullopt)) {
    settings::ToursSettings tours = settings_;
    std::vector<std::string>& done = tours.completed_tour_ids;
    // Skips dismissed tours, guides and repeats: with "a" already in the list, finishing "a" again
    // pushes no command.
    if (ended->completed && ended->from_catalogue && std::find(done.begin(), done.end(), ended->id) == done.end()) {
      done.push_back(ended->id);
      commands_.push(cmd::SetSettings<settings::ToursSettings>{std::move(tours)});
    }
    ctx.request_repaint("tour ended");
  } else if (overlay.changed) {
    ctx.request_repaint("tour step");
  }
}

}  // namespace vessarin::app::tours
