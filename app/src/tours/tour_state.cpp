/*
 * Starts, steps and ends a tour by changing one plain state object, and turns an agent's request
 * into steps. A guide carries its own steps, while a catalogue tour is looked up again by its id
 * at each query, so the step index has a meaning only together with that source. Starting, or
 * moving to a next step, queues the panel that step wants; finishing or exiting a running tour
 * leaves a record of the end and clears the rest. The caller takes both from the state afterwards.
 */
#include "tours/tour_state.hpp"

#include <algorithm>
#include <utility>

#include "chat_text/text_helpers.hpp"
#include "util/text.hpp"
#include "util/text_case.hpp"

namespace vessarin::app::tours {

namespace {

// A guide runs under an id too, so its own steps must be tried before the catalogue. For a guide
// the pointer looks into the state itself and becomes invalid when a tour starts or ends.
const std::vector<TourStep>* steps_of(const TourState& s) {
  if (s.custom_steps) return &*s.custom_steps;
  if (!s.active_id) return nullptr;
  const TourDef* tour = find_tour(*s.active_id);
  return tour != nullptr ? &tour->steps : nullptr;
}

// Leaves last_ended alone: advance() and exit() fill it just before calling this, and it must
// outlive the tour.
void clear_running(TourState& s) {
  s.active_id.reset();
  s.step_index = 0;
  s.anchors.clear();
  s.pending_panels.clear();
  s.custom_steps.reset();
  s.title.clear();
}

}  // namespace

void TourState::register_anchor(TourAnchor anchor, const ui::Rect& rect) {
  // Written as negated comparisons so that a NaN size is refused as well.
  if (!active() || !(rect.width() > 0) || !(rect.height() > 0)) return;
  anchors[anchor] = rect;
}

const TourStep* TourState::current_step() const {
  const std::vector<TourStep>* steps = steps_of(*this);
  if (steps == nullptr || step_index >= steps->size()) return nullptr;
  return &(*steps)[step_index];
}

std::optional<TourAnchor> TourState::current_anchor() const {
  const TourStep* step = current_step();
  return step != nullptr ? step->anchor : std::nullopt;
}

TourAdvance TourState::current_advance() const {
  const TourStep* step = current_step();
  return step != nullptr ? step->advance : TourAdvance::Next;
}

std::size_t TourState::step_count() const {
  const std::vector<TourStep>* steps = steps_of(*this);
  return steps != nullptr ? steps->size() : 0;
}

void TourState::queue_step_panel() {
  // Emptied first, so a step without a panel also drops what an earlier step left queued.
  pending_panels.clear();
  const TourStep* step = current_step();
  if (step != nullptr && step->open_panel) pending_panels.push_back(*step->open_panel);
}

void TourState::advance() {
  if (custom_steps) {
    // With 3 steps, index 1 moves to 2; at index 2 the test 3 < 3 fails and the guide ends as
    // completed.
    if (step_index + 1 < custom_steps->size()) {
      ++step_index;
      queue_step_panel();
      return;
    }
    last_ended = TourEnded{active_id.value_or(std::string(kGuideTourId)), true, false};
    clear_running(*this);
    return;
  }
  if (!active_id) return;
  const TourDef* tour = find_tour(*active_id);
  if (tour == nullptr) return;
  if (step_index + 1 < tour->steps.size()) {
    ++step_index;
    queue_step_panel();
    return;
  }
  // The title is the catalogue's; it goes with the tour.
  last_ended = TourEnded{*active_id, true, true};
  clear_running(*this);
}

void TourState::exit() {
  if (active_id) {
    last_ended = TourEnded{*active_id, false, !custom_steps && find_tour(*active_id) != nullptr};
  }
  clear_running(*this);
}

std::optional<ui::Rect> TourState::find_anchor(TourAnchor anchor) const {
  const auto it = anchors.find(anchor);
  if (it == anchors.end()) return std::nullopt;
  return it->second;
}

bool TourState::start_catalogue(std::string_view id) {
  // The lookup and the empty check come before the first change, so a refusal leaves a running
  // tour as it was.
  const TourDef* tour = find_tour(id);
  if (tour == nullptr || tour->steps.empty()) return false;
  // Left in place, the steps of a guide would win over the catalogue's in steps_of().
  custom_steps.reset();
  title = std::string(tour->title);
  active_id = std::string(tour->id);
  step_index = 0;
  anchors.clear();
  last_ended.reset();
  queue_step_panel();
  return true;
}

bool TourState::start_guide(std::string guide_title, std::vector<TourStep> steps) {
  if (steps.empty()) return false;
  custom_steps = std::move(steps);
  title = std::move(guide_title);
  active_id = std::string(kGuideTourId);
  step_index = 0;
  anchors.clear();
  last_ended.reset();
  // Comes last, because it reads the steps and the index set above.
  queue_step_panel();
  return true;
}

std::optional<TourAnchor> coach_target_from_key(std::string_view key) {
  // "Tour_Target_Chat_Input" becomes "tour-target-chat-input", then "chat-input", which gives
  // AgentComposer. The prefix is compared after the other two changes, so its case and underscores
  // do not matter.
  std::string k = text::to_lower_ascii(key);
  std::replace(k.begin(), k.end(), '_', '-');
  constexpr std::string_view kPrefix = "tour-target-";
  if (k.starts_with(kPrefix)) k.erase(0, kPrefix.size());
  struct Name {
    std::string_view key;
    TourAnchor anchor;
  };
  using A = TourAnchor;
  static constexpr Name kNames[] = {
      {"profile", A::ProfileButton},
      {"avatar", A::ProfileButton},
      {"profile-button", A::ProfileButton},
      {"account-manager-row", A::ProfileAccountManager},
      {"profile-account-manager", A::ProfileAccountManager},
      {"account-manager", A::AccountManagerModal},
      {"account-manager-modal", A::AccountManagerModal},
      {"settings", A::SettingsButton},
      {"settings-gear", A::SettingsButton},
      {"settings-button", A::SettingsButton},
      {"files", A::SidebarFiles},
      {"sidebar-files", A::SidebarFiles},
      {"memory", A::SidebarMemory},
      {"sidebar-memory", A::SidebarMemory},
      {"board", A::SidebarMissions},
      {"missions", A::SidebarMissions},
      {"sidebar-missions", A::SidebarMissions},
      {"scm", A::SidebarSourceControl},
      {"source-control", A::SidebarSourceControl},
      {"sidebar-source-control", A::SidebarSourceControl},
      {"composer", A::AgentComposer},
      {"chat-input", A::AgentComposer},
      {"agent-composer", A::AgentComposer},
      {"chat", A::AgentPanel},
      {"agent", A::AgentPanel},
      {"agent-panel", A::AgentPanel},
      {"tours", A::LearningCenter},
      {"learning", A::LearningCenter},
      {"learning-center", A::LearningCenter},
  };
  for (const Name& n : kNames) {
    if (n.key == k) return n.anchor;
  }
  return std::nullopt;
}

int guide_advance_from_word(std::string_view word) {
  const std::string w = text::to_lower_ascii(word);
  if (w == "click" || w == "target" || w == "target-click") return 0;
  if (w == "either" || w == "target-or-next") return 2;
  // An unknown or empty word falls back to Next.
  return 1;
}

TourAdvance advance_mode(int code) {
  switch (code) {
    case 0:
      return TourAdvance::Target;
    case 2:
      return TourAdvance::Either;
    default:
      return TourAdvance::Next;
  }
}

std::vector<TourStep> guide_steps(const std::vector<GuideStepRequest>& requests) {
  std::vector<TourStep> steps;
  steps.reserve(requests.size());
  for (const GuideStepRequest& r : requests) {
    TourStep s;
    s.title = chat_text::replace_unsupported_glyphs(r.title);
    s.body = chat_text::replace_unsupported_glyphs(r.body);
    // An unknown target leaves the step without an anchor; the step itself is kept.
    if (r.target) s.anchor = coach_target_from_key(*r.target);
    s.advance = advance_mode(guide_advance_from_word(r.advance.value_or("next")));
    // The name is stored trimmed: " files " becomes "files".
    if (r.open_panel && !text::is_blank(*r.open_panel)) s.open_panel = std::string(text::trim(*r.open_panel));
    steps.push_back(std::move(s));
  }
  return steps;
}

std::string guide_title(std::string_view title) {
  std::string filtered = chat_text::replace_unsupported_glyphs(title);
  // Tested after the filter, so a title that the filter leaves with nothing but blanks gets the
  // default name too.
  if (text::is_blank(filtered)) return "Guide";
  return filtered;
}

}  // namespace vessarin::app::tours
