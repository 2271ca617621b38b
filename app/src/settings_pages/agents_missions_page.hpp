// The Agents & Missions page: how runs go on with their missions, whether
// campaigns wait for the operator, what Send does while an agent is busy,
// who picks the agent for a new chat, the brain's and the build cache's
// upkeep, parallel missions in worktrees and automatic answers to the
// agent's questions. Every row stores its key and hands its section back in
// the frame the operator changes it; nothing is batched.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "settings/settings.hpp"
#include "settings_pages/page_frame.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::app::settings_pages {

struct AgentsMissionsParts {
  // What the rows show; the page edits copies of its two sections (missions,
  // agents).
  const settings::Settings* settings = nullptr;
  // Takes a section the page changed.
  SectionSink store;
  // How many isolated missions may run at once on this machine (read every
  // frame, never stored).
  std::uint64_t concurrency_ceiling = 1;
  // Where the drag values were drawn: "mission concurrency", "ask timeout".
  ControlRects* controls = nullptr;
};

inline constexpr std::uint32_t kAskTimeoutOn = 120;
inline constexpr std::uint32_t kAskTimeoutMin = 10;
inline constexpr std::uint32_t kAskTimeoutMax = 3600;
inline constexpr ui::Color32 kIsolationNoteAmber = ui::Color32::rgb(255, 180, 84);

// The value the concurrency row shows: the stored one (0 read as 1), at most
// the ceiling.
std::uint64_t shown_mission_concurrency(std::uint64_t stored, std::uint64_t ceiling);

void draw_agents_missions_page(ui::Context& ctx, const AgentsMissionsParts& parts);

}  // namespace vessarin::app::settings_pages
