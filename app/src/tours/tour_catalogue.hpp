// The guided tours' data: a step's shape, the controls a step can spotlight
// (one enumeration with the agents' coach-mark targets, in the same order)
// and the built-in tours, compiled in as constant tables. New tours are new
// rows here; the engine, the overlay and the palette read them in order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::app::tours {

enum class TourAnchor : std::uint8_t {
  ProfileButton,
  ProfileAccountManager,
  AccountManagerModal,
  SettingsButton,
  SidebarFiles,
  SidebarMemory,
  SidebarMissions,
  SidebarSourceControl,
  AgentComposer,
  AgentPanel,
  LearningCenter,
};
inline constexpr std::size_t kTourAnchorCount = 11;

// The anchor's key ("profile-button" ...), the name the window's parts
// register their rectangles under.
std::string_view tour_anchor_key(TourAnchor anchor);
// The anchor with exactly that key, or none.
std::optional<TourAnchor> tour_anchor_from_key(std::string_view key);

// How the operator moves on: only with Next, only by clicking the
// highlighted control, or either.
enum class TourAdvance : std::uint8_t { Next, Target, Either };

struct TourStep {
  std::string key;  // catalogue steps only
  std::string title;
  std::string body;
  std::optional<std::string> open_panel;
  TourAdvance advance = TourAdvance::Next;
  std::optional<TourAnchor> anchor;
  bool operator==(const TourStep&) const = default;
};

struct TourDef {
  std::string_view id;
  std::string_view title;
  std::string_view description;
  std::string_view category;
  std::string_view duration;
  std::vector<TourStep> steps;
};

// Every built-in tour, in catalogue order.
std::span<const TourDef> tour_catalogue();
// The entry whose id is exactly `id`, or null.
const TourDef* find_tour(std::string_view id);
// Whether the entry matches the operator's search text (lower-cased here):
// empty matches all; else a lower-cased title, description or category
// containing it, or the id containing it.
bool tour_matches_query(const TourDef& tour, std::string_view query);

}  // namespace vessarin::app::tours
