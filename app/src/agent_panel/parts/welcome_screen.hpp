// The welcome screen shown while no project is open: the logo and greeting,
// the project card (open a folder, clone), the "Connect a model" card while
// no model can be used, and the first six recent projects with a context
// menu to remove one. The screen keeps no state: what the operator picks is
// pushed as a command the window carries out after drawing it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "agent/run_start/model_offer.hpp"
#include "ui/context.hpp"
#include "ui/texture.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::agent_panel {

namespace stdfs = std::filesystem;

inline constexpr std::size_t kWelcomeRecentRows = 6;
inline constexpr float kWelcomeColumnWidth = 560;

struct WelcomeInputs {
  std::optional<ui::TextureHandle> logo;
  // A model can be used (a signed-in provider or a usable account): no model card.
  bool model_usable = false;
  // The clone dialog is part of the build: its button is offered.
  bool clone_offered = false;
  std::span<const stdfs::path> recents;
};

// Whether a model can be used, as the welcome screen decides: a signed-in
// provider (a subscription needs no stored account) counts first; only
// without one is `accounts_usable` asked whether a stored account is usable.
bool welcome_model_usable(const agent::run_start::SignInStatus& signed_in,
                          const std::function<bool()>& accounts_usable);

// A recent project's label: its last component, or the whole path when it
// has none (a root).
std::string recent_project_name(const stdfs::path& path);

// Pushes cmd::PickWorkspace, cmd::OpenDialog (clone), cmd::OpenAccountManager,
// cmd::OpenWorkspace or cmd::RemoveRecentProject for what the operator picked.
void draw_welcome_screen(ui::Context& ctx, const WelcomeInputs& inputs, app::CommandList& commands);
// The context menu of one recent-project row (inside an open popup).
void draw_recent_project_menu(std::optional<stdfs::path>& remove_request, const stdfs::path& entry);

}  // namespace vessarin::agent_panel
