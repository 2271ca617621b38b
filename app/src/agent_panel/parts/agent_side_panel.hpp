// The agent panel's part of the window's agent side, around the panel's own
// pass: the model id the next run uses, the two attachment preview windows
// and the profile button with its Grok sign-in dot and menu.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// The window's agent side: `AgentSide::frame` (`app/src/main/agent_side/agent_side.cpp`), called by the frame in the
// `agent_panel` region while the panel is shown: the panel's settings mirror (`AgentPanel::settings_mirror`) and
// project lists (`project_list`, `known_projects` from `cached_listing`), the named places of the phone, memory
// maintenance and build-cache results, then `agent_panel::refresh_model_id` (`model_override`, which
// `current_model_id` prefers), the pass, the preview windows (`show_attachment_previews`: `image_preview`,
// `document_preview`) and the profile button with its Grok sign-in dot (`draw_profile_button`; the dot reads the
// `GrokSessions` cache, the stored record at most every 2 s while the cache is empty), all in
// `app/src/agent_panel/parts/agent_side_panel.hpp`. After the pass `AgentSide::apply_panel_requests`
// (`app/src/main/agent_side/agent_side_requests.cpp`) carries out every chat's `pending_app_actions` with
// `AgentSide::apply_app_control`, the rewind dialog, then the commands the panel pushed on `AgentPanel::commands` (the
// App's list: settings saves, a project, a file to open, a conversation item to reveal, the account manager);
// `AgentSide::apply_app_control` does (`open_panel_by_name`, `SetSetting`, `OpenProject`: open or find the project,
// restore the shown target's last session first (`restore_last_session`), queue the prompt in its chat,
// `AgentSide::report_start_failure` notes "could not start: …" in the issuing chat). The rules stand alone in
// `app/src/main/agent_side/app_control_rules.hpp` (`parse_permission_mode`, `setting_word_on`, `apply_setting_request`,
// `panel_effect`, the request/action conversions). Requests the engine's app-control tools post on the channel are
// applied the same way by the logic pass (`AgentSide::handle_app_request`); a quit for restart closes the window.
#pragma once

#include <optional>
#include <string_view>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "credentials/grok_session_record.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/texture.hpp"
#include "util/time.hpp"

namespace vessarin::app {
class CommandList;
}

namespace vessarin::agent_panel {
struct ImageAttachment;

class AgentPanel;

// Sets `model_override`: the chosen account route's model when one is
// chosen, else the Codex or Copilot model of those provider families, else
// `grok_model` (the settings' agent model).
void refresh_model_id(PanelServices& panel, std::string_view grok_model);

// The agent mode and model setting the pass may have changed (the composer's
// run-settings popup) go back into the settings; the window's final
// settings check saves them when they differ from the frame's start.
void store_run_choices(const PanelServices& panel, settings::AgentSettings& settings);

// The profile button's dot: green with a stored Grok session whose token
// has not expired, amber when it has, grey without one.
enum class SignInDot : std::uint8_t { Grey, Green, Amber };
SignInDot grok_sign_in_dot(const std::optional<credentials::GrokSession>& session, const Clock& clock);
ui::Color32 sign_in_dot_color(SignInDot dot);

// The preview windows' ids and their size.
inline constexpr std::string_view kImagePreviewId = "agent_image_preview";
inline constexpr std::string_view kDocumentPreviewId = "agent_document_preview";
inline constexpr float kPreviewWidth = 720;
inline constexpr float kPreviewHeight = 520;

// An image's scale inside the preview: the smallest of the two fits and 1,
// never below 0.1.
float preview_image_scale(float avail_w, float avail_h, float image_w, float image_h);

// Shows the image preview, then the document preview, each while its field
// holds something; closing a window empties its field.
void show_attachment_previews(ui::Context& ctx, std::optional<ImageAttachment>& image_preview, std::optional<std::pair<std::string, std::string>>& document_preview);

// Draws the profile button at the bottom right of `area` (the agent side's
// region) with its sign-in dot; its menu's "Account Manager" entry pushes
// cmd::OpenAccountManager, "Activity" and "Progress & achievements" push
// cmd::OpenActivityDashboard and cmd::OpenProgressView. Returns the button's
// rectangle (its bottom-right corner is the anchor of the shell's popups).
ui::Rect draw_profile_button(ui::Context& ctx, app::CommandList& commands, const ui::Rect& area, SignInDot dot,
                             const std::optional<ui::TextureHandle>& avatar);
// The same button at the cursor of the current window (the activity bar's
// foot column), kProfileButtonSide points square. While its menu is open,
// `menu_entry` (when given) takes the "Account Manager" entry's rectangle.
inline constexpr float kProfileButtonSide = 24;
ui::Rect draw_profile_button_here(ui::Context& ctx, app::CommandList& commands, SignInDot dot,
                                  const std::optional<ui::TextureHandle>& avatar,
                                  std::optional<ui::Rect>* menu_entry = nullptr);

}  // namespace vessarin::agent_panel
