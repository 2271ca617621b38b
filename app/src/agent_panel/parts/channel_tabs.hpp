// The chats of the shown project as the rail lists them: one tab per chat
// (label, initials, avatar, status colour, unread count), sorted lead first
// and then by creation; what the rail's clicks do (new chat, switch, close)
// and the modal that confirms closing a chat that still works. The lead chat
// is never closed, from any path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/texture.hpp"

namespace vessarin::agent_panel {

class ChatIds;
struct ChatChannel;
struct RosterCache;

// Status colours shared by the chips, rows and tabs.
inline constexpr ui::Color32 kStatusRed = ui::Color32::rgb(255, 107, 107);
inline constexpr ui::Color32 kStatusCyan = ui::Color32::rgb(90, 209, 230);
inline constexpr ui::Color32 kStatusAmber = ui::Color32::rgb(255, 180, 84);
inline constexpr ui::Color32 kStatusGreen = ui::Color32::rgb(57, 217, 138);
inline constexpr ui::Color32 kStatusViolet = ui::Color32::rgb(157, 140, 255);

struct ChannelTab {
  std::optional<std::size_t> index;  // into `channels`; none for the shown chat
  std::optional<ui::TextureHandle> avatar;
  std::string label;
  std::string initials;
  std::uint64_t sort_key = 0;
  ui::Color32 status_color;
  std::uint32_t unread = 0;
  bool is_foreground = false;
  bool is_lead = false;
};

// The mission title when it is not blank, else the agent's name, else
// "New chat".
std::string channel_label(const ChatChannel& chat);
// "··" without an agent; else the first letters of the name's first two
// words upper-cased, or of its one word; "A" for a name without words.
std::string channel_initials(const ChatChannel& chat);
// Red after a failed run, cyan while a question waits, amber while running,
// else green.
ui::Color32 channel_status_color(const ChatChannel& chat);
std::vector<ChannelTab> build_channel_tabs(const ProjectSession& project, const RosterCache& roster);

// Sets each chat's lead flag: the smallest channel id of the project.
void mark_lead_chat(ProjectSession& project);

// What the rail's clicks and the close confirmation read and change: the
// shown project's chats, the close waiting for the operator's confirmation
// (the chat's index in `shown.channels`, none for the shown chat), the
// services (a closed shown chat lets go of the desktop) and where fresh chats
// come from. The panel makes it (`AgentPanel::chat_tab_parts`).
struct ChatTabParts {
  PanelServices& services;
  ProjectSession& shown;
  std::optional<std::optional<std::size_t>>& pending_close;
  ChatIds& ids;
};

// What the rail's clicks asked for this frame.
struct RailOutcomes {
  bool new_chat = false;
  std::optional<std::optional<std::size_t>> close_request;
  std::optional<std::size_t> switch_request;
};

// Applies the first outcome that is set: a new chat becomes the shown one;
// a close of an idle chat closes it, of a working one waits for the
// confirmation; a switch brings that chat forward.
void apply_rail_outcomes(ChatTabParts parts, const RailOutcomes& outcomes);
// Exchanges the shown chat with the background chat at `index`; an index
// past the list does nothing.
void switch_to_channel(ProjectSession& project, std::size_t index);
// Closes a chat (none: the shown one) unless it is the lead chat: its run is
// stopped; a shown chat is replaced by the first background chat or a fresh one.
void close_channel(ChatTabParts parts, std::optional<std::size_t> target);

// The answer of the close confirmation in one frame.
enum class CloseAnswer : std::uint8_t { None, KeepOpen, Close };
// The confirmation's message with the chat's label.
std::string close_confirm_message(const std::string& label);
// Where the modal's buttons were drawn this frame (empty when not shown).
struct CloseConfirmFrame {
  bool shown = false;
  ui::Rect keep_open;
  ui::Rect close_chat;
};
// Draws the modal while a close waits and applies its answer.
CloseConfirmFrame draw_close_confirmation(ui::Context& ctx, ChatTabParts parts);
// Applies one frame's answer (and a dismissal of the modal) to the pending close.
void apply_close_answer(ChatTabParts parts, CloseAnswer answer, bool dismissed);

}  // namespace vessarin::agent_panel
