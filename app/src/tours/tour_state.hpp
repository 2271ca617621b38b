// The running tour: which tour (a catalogue entry, or a guide's own steps
// under "agent-guide"), its step, where the anchored controls were drawn this
// frame, the panel the step opens and how the last tour ended. Plain data and
// rules, tested without a window; the overlay and the feature act on it.
//
// Kept true: the anchors are empty and the step is 0 whenever no tour runs;
// the pending panels hold at most the current step's panel.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tours/tour_catalogue.hpp"
#include "ui/context.hpp"

namespace vessarin::app::tours {

inline constexpr std::string_view kGuideTourId = "agent-guide";

struct TourEnded {
  std::string id;
  bool completed = false;
  bool from_catalogue = false;
  bool operator==(const TourEnded&) const = default;
};

struct TourState {
  std::optional<std::string> active_id;
  std::string title;
  std::optional<std::vector<TourStep>> custom_steps;
  std::size_t step_index = 0;
  std::map<TourAnchor, ui::Rect> anchors;
  std::vector<std::string> pending_panels;
  std::optional<TourEnded> last_ended;

  bool active() const { return active_id.has_value(); }
  // Kept only while a tour runs and the rectangle has an area.
  void register_anchor(TourAnchor anchor, const ui::Rect& rect);
  const TourStep* current_step() const;
  std::optional<TourAnchor> current_anchor() const;
  TourAdvance current_advance() const;
  // The number of the active tour's steps (custom or catalogue).
  std::size_t step_count() const;
  void queue_step_panel();
  void advance();
  void exit();
  std::optional<ui::Rect> find_anchor(TourAnchor anchor) const;
  // A catalogue tour with steps replaces whatever runs; false (nothing
  // changes) for an unknown id or a tour without steps.
  bool start_catalogue(std::string_view id);
  // A guide of its own steps under "agent-guide"; false (nothing changes)
  // when it has no steps.
  bool start_guide(std::string guide_title, std::vector<TourStep> steps);
};

// An agent's coach-mark target key to an anchor: lower-cased, "_" read as
// "-", a leading "tour-target-" dropped, then the known names; else none.
std::optional<TourAnchor> coach_target_from_key(std::string_view key);
// An agent's advance word: 0 a target click, 1 Next, 2 either.
int guide_advance_from_word(std::string_view word);
TourAdvance advance_mode(int code);

// What an agent's guide or coach mark asks for, as sent.
struct GuideStepRequest {
  std::string title;
  std::string body;
  std::optional<std::string> target;
  std::optional<std::string> advance;
  std::optional<std::string> open_panel;
};
// The guide's steps: targets and advance words read, empty panels dropped,
// titles and bodies stripped of glyphs the fonts cannot draw (and of bidi
// controls).
std::vector<TourStep> guide_steps(const std::vector<GuideStepRequest>& requests);
// The guide's title: filtered, or "Guide" when blank.
std::string guide_title(std::string_view title);

}  // namespace vessarin::app::tours
