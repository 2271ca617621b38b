// The first-run welcome: a modal that walks a new operator through what the
// agent needs (Git, a model, a project folder) and how much it may do on its
// own (one of three presets over the settings pair `command_approval` /
// `edit_review`), ending with "Start working". The dialog only draws: what
// the operator clicked comes back as a `WelcomeChoice` the window carries out.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// Shown while `WelcomeFeature::onboarding_needed` (welcome_dialog/welcome_feature.hpp), registered as the dialog
// "welcome"; no close button, and neither Escape nor the backdrop closes it. The Git block shows while the engine's
// detection says no Git (`detect_git` and every "Check again" on the blocking pool, `welcome_jobs.hpp`, which also
// writes the quest log's "onboarding-complete" entry); `ModelCheck` asks whether a model is connected at most once a
// second (`model_check.hpp`, also the welcome screen's model card). "Start working" saves `onboarding_done`.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "settings/settings.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"

namespace vessarin::app::welcome_dialog {

// The dialog's id among the window's registered dialogs.
inline constexpr std::string_view kWelcomeDialog = "welcome";
// The body's width in points.
inline constexpr float kWelcomeWidth = 470;
// Where "Get Git" sends the operator.
inline constexpr std::string_view kGitDownloadUrl = "https://git-scm.com/download/linux";
inline constexpr std::string_view kGitInstallHint =
    "Install Git with your package manager (for example `sudo apt install git`), then restart Vessarin so it picks "
    "up the new PATH.";

enum class AutonomyPreset { Cautious, Balanced, Autonomous };

struct PresetRow {
  AutonomyPreset preset;
  std::string_view name;
  bool command_approval;
  bool edit_review;
  std::string_view description;
};

// The presets in display order.
const std::array<PresetRow, 3>& autonomy_presets();
// The preset whose pair is (`command_approval`, `edit_review`); none for
// (false, true), which no preset gives.
std::optional<AutonomyPreset> preset_for(bool command_approval, bool edit_review);
// The name shown for a preset: "Balanced · recommended" for the middle one.
std::string preset_label(const PresetRow& row);
// A preset chosen this frame: the settings pair set to its pair, then `save`
// called once. Nothing chosen: nothing changes and nothing is saved.
void apply_preset_choice(settings::SafetySettings& settings, std::optional<AutonomyPreset> chosen,
                         const std::function<void()>& save);

struct WelcomeView {
  // The Git check's answer: absent until the first detection has answered
  // (the block stays hidden meanwhile); then the version text, or none.
  std::optional<std::optional<std::string>> git;
  bool model_connected = false;
  bool workspace_open = false;
  bool command_approval = true;
  bool edit_review = false;
};

// What the operator clicked this frame, and where the buttons were drawn.
struct WelcomeChoice {
  bool get_git = false;
  bool check_again = false;
  bool manage_model = false;
  bool open_folder = false;
  std::optional<AutonomyPreset> preset;
  bool start_working = false;

  bool shown = false;
  ui::Rect dialog;
  std::optional<ui::Rect> get_git_button, check_again_button;
  ui::Rect model_button, folder_button, start_button;
  std::array<ui::Rect, 3> preset_rows{};
};

// The dialog in the frame's modal (no close button; Escape and the backdrop
// do not close it). Asks for a repaint in a second while no model is
// connected, so a model connected elsewhere is noticed.
WelcomeChoice draw_welcome(ui::Context& ctx, const WelcomeView& view);

}  // namespace vessarin::app::welcome_dialog
