// What the composer asks of the panel that holds the chats: its services,
// the shown project and the command list, the composer's focus and the
// model lists the run-settings chip shows, the run start, the panel's
// windows the composer opens, and the composer's completions, strips and
// dispatch card, which the panel still draws. The agent panel implements it
// (agent_panel/hosts/panel_composer_host.hpp), so the composer never takes the
// panel itself.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "chat_parts/chat_images.hpp"
#include "chat_parts/operator_prompt.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "chat_parts/run_services.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::app {
class CommandList;
}

namespace vessarin::agent_panel {

struct ComposerFocus;
struct ModelListState;
struct ModelPickerView;
class MissionViewsHost;

class ComposerHost {
 public:
  virtual ~ComposerHost() = default;

  virtual PanelServices& services() = 0;
  virtual ProjectSession& shown() = 0;
  // The list the composer pushes what it asks of the window on.
  virtual app::CommandList& commands() = 0;
  // What the composer keeps between its frames.
  virtual ComposerFocus& focus() = 0;
  // The model lists and the picker's view the run-settings popup draws.
  virtual ModelListState& model_lists() = 0;
  virtual ModelPickerView& picker() = 0;
  // How the panel opens a link outside the window (empty: it cannot).
  virtual const std::function<void(std::string_view)>& link_opener() = 0;
  // The mission views' host, for the offer to resume a mission.
  virtual MissionViewsHost& mission_views() = 0;

  // The run start: an operator prompt routed and started on `chat`, and a
  // run started as it is.
  virtual void send_prompt(ChatChannel& chat, const std::filesystem::path& folder, const ui::Context& ctx,
                           OperatorPrompt prompt, const std::string& model_id, settings::PermissionMode mode) = 0;
  virtual void start_run(ChatChannel& chat, const ui::Context& ctx, RunStartArgs args) = 0;

  // The panel's windows the composer opens, and the chat display popup.
  virtual void open_queue_window() = 0;
  virtual void open_rewind_dialog() = 0;
  virtual void show_image(ImageAttachment image) = 0;
  virtual void draw_view_options(ui::Context& ctx) = 0;

  // The composer's tools: the held dispatch's card, the CI watch strip, the
  // Git changes strip, the mention and command completions, and the slash
  // commands. The room each takes in the region, as the last frame drew it.
  virtual float dispatch_card_height(float width) = 0;
  virtual float ci_watch_strip_room() = 0;
  virtual float git_strip_room() = 0;
  virtual void draw_dispatch_card(ui::Context& ctx, const std::filesystem::path& workspace, bool& started) = 0;
  virtual void draw_ci_watch_strip(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace) = 0;
  virtual void draw_git_strip(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace, float width,
                              ui::Color32 accent) = 0;
  virtual void mention_completion_step(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                                       ImVec2 box_top) = 0;
  virtual void slash_completion_step(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                                     ImVec2 box_top) = 0;
  // When the visible chat's composer text is a slash command: the text is
  // emptied (the field told so) and the command carried out; true then.
  virtual bool run_slash_command(const std::optional<std::filesystem::path>& workspace) = 0;

  ChatChannel& visible() { return shown().visible; }
};

}  // namespace vessarin::agent_panel
