// The Agent Command Center: the live overview of the shown project's chats
// and of the campaign being conducted. Its content is the summary chips, the
// lane cards (lane_cards.hpp) grouped by lane, the collapsible traffic
// details (traffic_details.hpp) and the latest run errors. A click on a
// chat's card brings that chat forward; a click on a mission's card shows
// it on the mission board and closes the window. The campaign's missions are
// read off the frame on the blocking pool (one job at a time, at most every
// 0.75 s while the window is open); the window draws the last answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "agent/run_start/run_admission.hpp"
#include "command_center/command_center_host.hpp"
#include "command_center/lane_cards.hpp"
#include "brain/rpg/quest_records.hpp"
#include "chat_parts/panel_services.hpp"
#include "review_queue/review_items.hpp"
#include "ui/context.hpp"
#include "util/channel.hpp"

namespace vessarin::agent_panel::command_center {

// A mission of the project with the board column it is in.
struct MissionRow {
  brain::rpg::Quest mission;
  brain::rpg::BoardColumn column = brain::rpg::BoardColumn::Hailing;
};

// The missions the window reads for the campaign being conducted: all of
// the project's missions (with their columns) and the campaign's missions
// that could start next.
struct CampaignMissions {
  std::filesystem::path workspace;
  std::string campaign_id;
  std::vector<MissionRow> missions;
  std::vector<brain::rpg::Quest> candidates;
};

inline constexpr double kMissionsMaxAge = 0.75;

// The Command Center's state on the panel: the last missions read, the job
// reading them, and the panel focus the window scrolled to last.
struct CommandCenterState {
  struct Answer {
    std::uint64_t generation = 0;
    CampaignMissions missions;
  };
  std::optional<CampaignMissions> missions;
  std::optional<double> read_at;
  bool job_running = false;
  std::uint64_t generation = 0;
  ChannelPtr<Answer> answers = make_channel<Answer>();
  std::optional<review_queue::PanelFocus> scrolled_focus;
};

// "Hailing", "Assigned", "In progress", "Review", "Done", "Blocked", "Aborted".
std::string_view column_label(brain::rpg::BoardColumn column);

// What the lanes are built from, for one frame.
struct LaneInputs {
  const ProjectSession& project;
  std::span<const agent::roster::Agent> roster;
  const AgentStatsById& stats;
  const ConductorState& conductor;
  // The campaign being conducted and the project's missions (none: only the
  // chats' cards).
  const std::optional<std::string>& campaign;
  const std::vector<MissionRow>* missions = nullptr;
  double now = 0;
};
// The shown chat's card, one per other chat in list order, then one per
// mission of the campaign that is in flight, waiting for merge-back or in
// review, in mission order.
std::vector<LaneCard> build_lane_cards(const LaneInputs& in);

// The "{} need you" chip: none without review items; amber when one is an
// ask, a dispatch ask or a stuck campaign, else cyan.
std::optional<std::pair<std::string, ui::Color32>> need_you_chip(const std::vector<review_queue::ReviewItem>& items);

// The scroll area's height: the window's height less 122, at least 240.
float lanes_area_height(float available);

// What a click on `action` does to the panel: nothing for the shown chat's
// card; a chat still in the list comes forward (the window stays open); a
// mission is shown on the board and the window closes. True when something
// changed.
bool apply_card_action(CommandCenterHost& host, const CardAction& action, bool& open);

// The frame's missions: takes the job's answers and starts the next read
// when due (a campaign is being conducted and a workspace is open).
void refresh_campaign_missions(CommandCenterHost& host, const std::optional<std::filesystem::path>& workspace, double now);

// What a frame of the window drew, for its callers' checks.
struct CommandCenterDrawn {
  std::vector<LaneCard> cards;
  bool traffic_open = false;
  std::size_t error_lines = 0;
  std::optional<std::pair<std::string, ui::Color32>> need_you;
};

// The window's content: title bar (its close clears `open`; a drag is
// written to `drag`), summary chips, the text, and the scroll area with the
// lanes, the traffic details and the run errors. `items`: the review queue.
CommandCenterDrawn draw_command_center(ui::Context& ctx, CommandCenterHost& host,
                                       const std::optional<std::filesystem::path>& workspace, bool& open,
                                       std::pair<float, float>& drag, float available_height,
                                       const std::vector<review_queue::ReviewItem>& items);

}  // namespace vessarin::agent_panel::command_center
