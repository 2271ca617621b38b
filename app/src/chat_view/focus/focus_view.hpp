// The Focus view: the compact reading of a conversation. The operator's
// prompts in framed boxes, and on the rail between them the replies (typed
// out while fresh), the notices that count, finished delegations and one
// collapsible group per run of tool calls; a live tail at the end while the
// agent works or a background task runs. Rows are rebuilt only when the
// entries change; rows out of view keep their measured height undrawn.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// The Focus view (`app/src/chat_view/focus/`): `focus_view.hpp` (`draw_focus_view` with `FocusViewInputs`; for a
// chat of the panel `draw_chat_focus_view`, inputs from `chat_focus_inputs` over `ChatViewHost`, an opened image to
// the panel's `image_preview`; the prompts' frames and the rows on the rail, `focus_node_color`, `focus_tail_text`; rows out of
// view keep their measured height undrawn), `focus_group.hpp` (`draw_focus_group` with the growth bump,
// `draw_focus_actions` with `focus_action_header` and the shell, diff and result-card bodies,
// `draw_file_change_header`) and `focus_bodies.hpp` (`draw_focus_delegate_body`, which writes
// `ConversationSlots::consult_toggle`, and `draw_focus_notice_body`). Its state is `ConversationView::focus`
// (`FocusViewState`: the rows' cache with its generation, open groups and actions, group bumps, row heights); it is
// shown while `AgentPanel::focus_view` is set (and Recap is not). Its pure parts without UI types are
// `view_model/focus_rows.hpp` (app) (`focus_note_passes`, `build_focus_rows`, `summarize_focus_actions`,
// `focus_rail_ends`, `refresh_focus_rows` over the entries that can still change, `note_group_total` and
// `group_bump_look`, `focus_diff_lines`, `focus_delegate_initial`). The conversation pane's Focus branch shows it;
// until then it is reached through the probe scene `focus_view` (`app/probe/focus_view_scenes.cpp`).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chat_parts/chat_images.hpp"
#include "chat_parts/conversation_slots.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "chat_view/chat_view_host.hpp"
#include "chat_view/transcript/row_slots.hpp"
#include "chat_view/transcript/timeline_rows.hpp"
#include "mission_views/campaigns/campaign_card.hpp"
#include "sessions/transcript.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/visuals.hpp"
#include "view_model/focus_rows.hpp"


namespace vessarin::agent_panel::focus {

struct FocusViewInputs {
  std::span<const sessions::TranscriptEntry> entries;
  bool busy = false;
  // "Background task · {}" while the chat's background job runs.
  std::optional<std::string> background_task;
  bool reduced_effects = false;
  std::optional<std::size_t> streaming_entry;  // the run's streaming entry
  transcript::MarkdownContext markdown;
  ChatImageTextures* images = nullptr;  // decodes entry images; null: none shown
  std::span<const agent::roster::Agent> roster;
  const transcript::AgentStatsMap* stats = nullptr;
  const transcript::PortraitMap* portraits = nullptr;
  // What the campaign cards among the notices read, as the Timeline's do.
  std::span<const std::string> pending_campaigns;
  std::optional<std::string> current_campaign;
  std::span<const std::string> live_campaigns;
  campaigns::CampaignCardSettings campaign_settings;
};

struct FocusViewResponse {
  std::optional<ImageAttachment> image_preview;  // an image the operator asked to see larger
  bool rows_rebuilt = false;
  // Each row's rectangle as drawn (a prompt: its frame), by row; empty for
  // rows out of view.
  std::vector<ui::Rect> row_rects;
};

// The rail node's default colour: the panel fill toward bright green by 0.58.
ui::Color32 focus_default_node_color(const ui::Visuals& v);
// The node colour of row k (prompts have none).
ui::Color32 focus_node_color(std::span<const sessions::TranscriptEntry> entries,
                             const vessarin::view_model::FocusRow& row, bool busy, bool has_tail, bool ends_at_node,
                             const ui::Visuals& v);
// The tail text: while busy the live status line, else (or when it gives
// none) the background-task line.
std::optional<std::string> focus_tail_text(std::span<const sessions::TranscriptEntry> entries, bool busy,
                                           const std::optional<std::string>& background_task);

FocusViewResponse draw_focus_view(ui::Context& ctx, const FocusViewInputs& in,
                                  vessarin::view_model::FocusViewState& state, ConversationSlots& slots);

// The inputs of a chat of the panel: its transcript, run, background-task
// line and streaming entry; the panel's markdown cache, chat images, roster,
// stats and avatars.
FocusViewInputs chat_focus_inputs(ChatViewHost& host, const ChatChannel& chat, bool reduced_effects);
// The Focus view of `chat` with its state kept on the chat; an image the
// operator opens becomes the panel's image preview.
FocusViewResponse draw_chat_focus_view(ui::Context& ctx, ChatViewHost& host, ChatChannel& chat, bool reduced_effects,
                                       ConversationSlots& slots);

}  // namespace vessarin::agent_panel::focus
