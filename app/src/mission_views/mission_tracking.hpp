// The chat's view of the mission its run works on, kept from the run's
// Mission and Todos events: the focus record (title, status, checklist,
// verification count), whether the mission card is offered, the roster
// agent the mission names, the debrief a closed mission leaves for the
// progression card, and the automatically run campaign a finished mission
// leaves with work still to do (`campaign_ready`). Missing quests, missions,
// campaigns or agents leave the chat as it was; without a project folder
// every step that reads the project's files is skipped. What the files add
// is read on the blocking pool, never in the frame.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/events.hpp"
#include "brain/rpg/quest_records.hpp"
#include "chat_parts/chat_channel.hpp"
#include "chat_parts/panel_services.hpp"

namespace vessarin::brain::missions {
class MissionEngine;
}

namespace vessarin::agent_panel {
struct PanelSessions;

// The board columns' labels in column order.
inline constexpr std::array<std::string_view, 7> kMissionColumnLabels{"Hailing", "Assigned", "In progress", "Review",
                                                                    "Done",    "Blocked",  "Aborted"};
std::string_view mission_column_label(brain::rpg::BoardColumn column);

// "Done" and "Aborted" (exactly).
bool is_closed_mission_status(std::string_view status);

// The panel's mission engine; null in a window without a mission board.
brain::missions::MissionEngine* panel_missions(const PanelServices& panel);

// A campaign still worth running: planning, running or paused, with a
// mission not done.
bool campaign_is_runnable(brain::missions::MissionEngine& missions, const std::filesystem::path& workspace,
                          std::string_view campaign_id);

// The event's record changes at once; what the project's files add (the
// command-step count, the debrief, the claimed mission of a todo list, the
// agent a running chat without one takes, the ready campaign) is read by a
// pool job that `drain_mission_lookups` applies, the chat's later events
// waiting for it (`ChatChannel::mission_lookup`).
void track_mission_event(PanelServices& panel, ChatChannel& chat, const std::string& id, const std::string& title,
                         const std::string& status, const std::optional<std::filesystem::path>& project_folder);
void track_todos_event(PanelServices& panel, ChatChannel& chat, std::vector<agent::TodoEntry> todos,
                       const std::optional<std::filesystem::path>& project_folder);
// Applies the lookups' answers to the chats that asked; an answer whose
// chat closed, or that a later lookup of the chat replaced, is dropped.
// True when one came.
bool drain_mission_lookups(PanelServices& panel, PanelSessions chats);

// A run end with a focus mission reads the mission for its summary's run
// record first: true when the lookup was asked (the End waits for it, held
// like the events after it); false when the run end reads nothing or the
// answer is in (`RunReport::run_end_verify`).
bool ask_run_end_mission(PanelServices& panel, ChatChannel& chat, std::string_view stop_reason);

// The debrief of a closed mission: its texts and the memories it links that
// still exist, in link order. None when the mission is not found.
std::optional<MissionDebrief> build_mission_debrief(brain::missions::MissionEngine& missions,
                                                    const std::filesystem::path& workspace,
                                                    std::string_view mission_id);

}  // namespace vessarin::agent_panel
