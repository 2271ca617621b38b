// The agent panel's part of the window's agent side, around the panel's own
// pass: the model id the next run uses, the two attachment preview windows
// and the profile button with its Grok sign-in dot and menu.
#pragma once

#include <optional>
#include <string_view>

#include "agent_panel/agent_panel.hpp"
#include "credentials/grok_session_record.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/texture.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {

// Sets `model_override`: the chosen account route's model when one is
// chosen, else the Codex or Copilot model of those provider families, else
// `grok_model` (the settings' agent model).
void refresh_model_id(AgentPanel& panel, std::string_view grok_model);

// The agent mode and model setting the pass may have changed (the composer's
// run-settings popup) go back into the settings; the window's final
// settings check saves them when they differ from the frame's start.
void store_run_choices(const AgentPanel& panel, settings::Settings& settings);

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
void show_attachment_previews(ui::Context& ctx, AgentPanel& panel);

// Draws the profile button at the bottom right of `area` (the agent side's
// region) with its sign-in dot; its menu's "Account Manager" entry pushes
// cmd::OpenAccountManager. Returns the button's rectangle (its
// bottom-right corner is the anchor of the shell's popups).
ui::Rect draw_profile_button(ui::Context& ctx, AgentPanel& panel, const ui::Rect& area, SignInDot dot,
                             const std::optional<ui::TextureHandle>& avatar);

}  // namespace vessarin::agent_panel
