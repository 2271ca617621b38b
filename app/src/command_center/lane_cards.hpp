// The lane cards of the Agent Command Center: one card per chat of the shown
// project and per campaign mission in flight, waiting for merge-back or in
// review, each placed in one of four lanes (who needs the operator, who
// works, what is ready for review, who idles). The card is derived fresh
// every frame from the chat or the mission; the drawing is the full card and
// the compact traffic card of the title bar's Command Center chip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/roster/roster.hpp"
#include "brain/rpg/quest_records.hpp"
#include "chat_parts/chat_channel.hpp"
#include "chat_parts/model_label.hpp"
#include "chat_parts/project_session.hpp"
#include "chat_view/agent_stats.hpp"
#include "sessions/transcript.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/texture.hpp"

namespace vessarin::agent_panel::command_center {

// The shown project's agents' figures and avatar textures, by agent id (the
// panel's roster cache keeps them).
using AgentStatsById = std::map<std::string, AgentStats, std::less<>>;
using AgentAvatarsById = std::map<std::string, ui::Texture, std::less<>>;

enum class Lane : std::uint8_t { NeedsInput, Working, ReadyForReview, Idle };
inline constexpr Lane kLanes[] = {Lane::NeedsInput, Lane::Working, Lane::ReadyForReview, Lane::Idle};
// "NEEDS INPUT", "WORKING", "READY FOR REVIEW", "IDLE".
std::string_view lane_heading(Lane lane);
// Amber, green, cyan, grey.
ui::Color32 lane_color(Lane lane);

// What a click on a card does: nothing (the focused chat), bring the
// project's other chat at `index` forward, or show a mission on the board.
struct FocusWorker {
  std::size_t index = 0;
  bool operator==(const FocusWorker&) const = default;
};
struct ShowMission {
  std::string id;
  bool operator==(const ShowMission&) const = default;
};
using CardAction = std::variant<std::monostate, FocusWorker, ShowMission>;

struct LaneCard {
  std::string title;
  std::string subtitle;  // at most 96 characters
  std::string status;
  std::optional<std::string> agent_id;
  std::optional<std::string> elapsed;
  std::optional<std::string> model;
  CardAction action;
  std::optional<std::uint32_t> level;
  Lane lane = Lane::Idle;
  // The mission the card stands for (a campaign mission's card, or the
  // chat's claimed mission): the panel's focus scrolls to it.
  std::optional<std::string> mission_id;
  bool operator==(const LaneCard&) const = default;
};

inline constexpr std::size_t kSubtitleChars = 96;
inline constexpr std::size_t kCardModelChars = 18;

// Whether the last finished run (the entries from the last summary back to
// the turn's prompt) changed a file through an Edit, Write or MultiEdit call.
// No summary, or a summary that is the first entry: no.
bool last_run_changed_files(std::span<const sessions::TranscriptEntry> entries);

// The chat's lane: an ask first, then a run, then files changed by the last
// run or a claimed mission in "review" (any ASCII case), else idle.
Lane channel_lane(const ChatChannel& chat);

// The running time since `started` (toolkit seconds) at `now`, saturating;
// none when `started` is not above 0.
std::optional<std::string> elapsed_since(double started, double now);

// The card of `chat` ("Focused session" with no action for the shown chat,
// "Fleet session {}" with FocusWorker for the others).
LaneCard build_channel_card(const AgentStatsById& roster, std::string_view label, const ChatChannel& chat,
                            CardAction action, double now);

// The card of a campaign mission, in `lane` with `status`: who works on it
// (the chat that claimed it, else the roster's assigned agent, else
// "Campaign worker"), its next action or name, the chat's run time and
// model (else the mission's route), and the board as its action.
LaneCard campaign_mission_card(const ProjectSession& project, std::span<const agent::roster::Agent> roster,
                               const AgentStatsById& stats, const brain::rpg::Quest& mission, Lane lane,
                               std::string status, double now);

// The first character of each of the first two words, upper-cased; "A"
// when the title has no word.
std::string avatar_initials(std::string_view title);

// A full card at the cursor, the content the full available width; true
// when it was clicked (a hovered card shows the pointing hand and a
// highlight overlay).
bool draw_lane_card(ui::Context& ctx, const AgentAvatarsById& portraits, const LaneCard& card, ui::Color32 lane_colour,
                    std::string_view id);

// The compact card of the title bar's Command Center chip: icon, text and,
// with asks, an "{} ask" chip in `second`; true when clicked.
bool draw_compact_traffic_card(ui::Context& ctx, std::string_view id, std::string_view text, ui::Color32 accent,
                               std::uint64_t count, ui::Color32 second, std::string_view hover);

}  // namespace vessarin::agent_panel::command_center
