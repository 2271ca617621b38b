// What the chat's views ask of the panel that holds the chats: its services
// and every open project's chats, the command list the window carries out,
// the panel's markdown cache and the shown project's file names, its
// roster figures, the live campaigns and the campaign cards' facts, the
// "Prompt queue" window's state, the window's file chooser, and the picture
// an operator opens larger. The agent panel implements it
// (agent_panel/hosts/panel_chat_view_host.hpp), so the transcript, Focus, Recap
// and the queue window never take the panel itself.
//
// What this part of the window holds (app/ARCHITECTURE.md points here): the transcript (`transcript/`: the
// Timeline pane `timeline_pane.hpp` the conversation host draws, its rail and rows `timeline_rail.hpp`,
// `timeline_rows.hpp`, `message_row.hpp`, `thinking_row.hpp`, `run_outcome_row.hpp`, `live_line.hpp`, the notices
// `notice_rows.hpp`, `notice_cards.hpp`, `in_mind.hpp`, attachments `attachment_strips.hpp`, the slots
// `row_slots.hpp` and the reveal `reveal.hpp`); the campaign card among the notices (`campaigns/campaign_card.hpp`);
// the Focus view (`focus/focus_view.hpp`, `focus_group.hpp`, `focus_bodies.hpp`); the Recap view
// (`recap/recap_view.hpp`); the "Prompt queue" window (`queue_window/queue_window.hpp`), its actions and the
// drafts (`queue_actions.hpp`), the composer's queue strip (`queue_strip.hpp`) and the steer of the front prompt
// (`queue_steer.hpp`); the composer's pieces these take: pictures and documents attached (`composer/attachments.hpp`),
// the add menu's file dialogs (`composer/composer_files.hpp`) and @mentions (`composer/prompt_mentions.hpp`); and
// the empty state and cut line (`view_text.hpp`), the chrome-effects switch (`chrome_fx.hpp`) and an agent's
// figures (`agent_stats.hpp`).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "chat_parts/chat_images.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "chat_view/agent_stats.hpp"
#include "ui/texture.hpp"
#include "view_model/markdown_rewrite.hpp"

namespace vessarin::app {
class CommandList;
class PickerGate;
}  // namespace vessarin::app
namespace vessarin::widgets {
class FileChooser;
}
namespace vessarin::markdown {
class MarkdownRenderCache;
}

namespace vessarin::agent_panel {

struct QueueWindowState;
namespace campaigns {
struct CampaignCardCache;
}

class ChatViewHost {
 public:
  virtual ~ChatViewHost() = default;

  virtual PanelServices& services() = 0;
  virtual PanelSessions open_sessions() = 0;
  // The list the views push what they ask of the window on.
  virtual app::CommandList& commands() = 0;

  // The render cache every markdown text of the panel goes through, and the
  // shown project's unique file names with their generation (none yet:
  // bare names stay text).
  virtual markdown::MarkdownRenderCache& markdown_cache() = 0;
  virtual const view_model::PathIndex* file_names() = 0;
  virtual std::uint64_t file_names_generation() = 0;
  // The shown project's agents' figures and avatar textures, by agent id.
  virtual const std::map<std::string, AgentStats, std::less<>>& agent_stats() = 0;
  virtual const std::map<std::string, ui::Texture, std::less<>>& agent_avatars() = 0;
  // This frame's live campaigns (sorted), and what the campaign cards keep
  // between frames (the finish labels, the ids being shipped).
  virtual std::span<const std::string> live_campaigns() = 0;
  virtual const campaigns::CampaignCardCache& campaign_cards() = 0;
  // A picture the operator clicked: the panel shows it larger.
  virtual void show_image(ImageAttachment image) = 0;

  // The "Prompt queue" window's state between frames, whether it is open,
  // and its close.
  virtual QueueWindowState& queue_window() = 0;
  virtual bool queue_window_open() = 0;
  virtual void close_queue_window() = 0;
  // The window's one file dialog at a time, and the chooser dialogs ask
  // (none: the system's).
  virtual std::shared_ptr<app::PickerGate> pickers() = 0;
  virtual std::shared_ptr<widgets::FileChooser> file_chooser() = 0;

  ProjectSession& shown() { return open_sessions().shown(); }
  ChatChannel& visible() { return shown().visible; }
};

}  // namespace vessarin::agent_panel
