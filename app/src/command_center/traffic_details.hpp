// The Command Center's traffic details: why work is or is not starting. The
// slot meters and counters of the frame's traffic, a card per chat of the
// shown project (its state and checkout), the operator queue, the merge-back
// queue and, for the campaign being conducted, the admission state of every
// mission that could start next; the settings that shape it; the deferral
// notes with their "Clear notes" button (the one thing here that changes
// state). Everything else only reads.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "agent/run_start/run_admission.hpp"
#include "brain/missions/campaign_scheduling.hpp"
#include "brain/rpg/quest_records.hpp"
#include "chat_parts/chat_channel.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel::command_center {

// The colour of an admission state: ready green, waiting on a dependency
// lavender, blocked red, the others amber.
ui::Color32 admission_color(const brain::missions::AdmissionState& state);

// The worker state chip of a chat: "running" (amber) while a run is under
// way, else "idle" (green) without an ask, else "waiting on ask" (lavender).
struct WorkerState {
  std::string_view label;
  ui::Color32 color;
};
WorkerState worker_state(const ChatChannel& chat);

// The candidates classified against the conductor's merge queue, missions in
// flight and retries, under `limit` (no block reasons here).
std::vector<brain::missions::AdmissionEntry> traffic_admissions(const ConductorState& conductor,
                                                                const std::vector<brain::rpg::Quest>& candidates,
                                                                std::size_t limit);

struct TrafficInputs {
  const ProjectSession& project;
  const agent::run_start::TrafficSnapshot& snapshot;
  const std::optional<std::filesystem::path>& workspace;
  // The campaign being conducted and its missions that could start next
  // (read off the frame; none until the first read came back).
  const std::optional<std::string>& campaign;
  const std::vector<brain::rpg::Quest>* candidates = nullptr;
  ui::Color32 amber;
};
// What the section drew, for its callers' checks.
struct TrafficDrawn {
  std::size_t worker_cards = 0;
  std::size_t admission_cards = 0;
  bool notes_shown = false;
  bool notes_cleared = false;
};
TrafficDrawn draw_traffic_details(ui::Context& ctx, PanelServices& services, const TrafficInputs& in);

}  // namespace vessarin::agent_panel::command_center
