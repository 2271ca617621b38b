// What the composer's tools ask of the panel that holds the chats: its
// services and every open project's chats, the command list the window
// carries out, the tools' state between frames, the composer's prompt field
// (its focus and a text put in from outside), the shown project's file list
// for @mentions, the window's source-control snapshot for the Git strip, a
// fresh chat for /clear, the phone's waiting prompts, a chat's run folder
// and the run start.
// The agent panel implements it (agent_panel/hosts/panel_composer_tools_host.hpp),
// so the tools never take the panel itself.
//
// What this part of the window holds (app/ARCHITECTURE.md points here): the
// slash commands' parser and catalogue (`slash_commands.hpp`), what they do
// (`slash_runner.hpp`: /clear, /compact with its job and drain, /tidy,
// /run-campaign, /dispatch, /cancel, and the phone's slash prompts) and
// their popup (`slash_popup.hpp`); the @-mention picker (`mention_picker.hpp`);
// the Git changes strip (`git_strip.hpp`, over the window's `GitStatusView`);
// the CI watch strip (`ci_watch_strip.hpp`); the dispatch-override card
// (`dispatch_card.hpp`); and what they keep between frames
// (`composer_tools_state.hpp`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "chat_parts/run_services.hpp"
#include "ui/context.hpp"

namespace vessarin::app {
class CommandList;
}

namespace vessarin::agent_panel {

class GitStatusView;
struct ComposerToolsState;

// The shown project's file list as the mention picker ranks it.
struct MentionFiles {
  const std::vector<std::string>& paths;
  // Moves with every change of `paths`.
  std::uint64_t revision = 0;
  bool loading = false;
};

class ComposerToolsHost {
 public:
  virtual ~ComposerToolsHost() = default;

  virtual PanelServices& services() = 0;
  virtual PanelSessions open_sessions() = 0;
  // The list the Git strip pushes what its clicks ask of the window on.
  virtual app::CommandList& commands() = 0;
  virtual ComposerToolsState& tools_state() = 0;

  // The prompt field had the keyboard focus in the last frame.
  virtual bool composer_focused() = 0;
  // A tool put a new text in the composer: the field shows it even while
  // it is being edited; it may ask for the focus and the caret at the end.
  virtual void composer_text_replaced() = 0;
  virtual void focus_composer() = 0;
  virtual void composer_caret_to_end() = 0;

  virtual MentionFiles mention_files() = 0;
  // Where the Git strip reads the shown project's snapshot; none: the strip
  // is not drawn.
  virtual GitStatusView* git_status_view() = 0;

  // /clear: the visible chat's season folded and a fresh rail started.
  virtual void start_fresh_chat() = 0;
  // The phone's first waiting prompt's text (none: none waits), and taking
  // it off the queue.
  virtual const std::string* next_phone_prompt() = 0;
  virtual void drop_phone_prompt() = 0;
  // The folder `chat`'s runs work in (none: no project).
  virtual std::optional<std::filesystem::path> run_folder(const ChatChannel& chat) = 0;
  // Starts a run on `chat` through the panel's run start.
  virtual void start_run(ChatChannel& chat, const ui::Context& ctx, RunStartArgs args) = 0;

  ProjectSession& shown() { return open_sessions().shown(); }
  ChatChannel& visible() { return shown().visible; }
};

}  // namespace vessarin::agent_panel
