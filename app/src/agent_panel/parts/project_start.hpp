// The project start offer: a pulsing card above the composer while the open
// project's brain has not been started, offering "Start this project" for a
// folder that still looks new and "Initialize this project" for an existing
// code base. Its button (and the palette's "Initialize Project", which shows
// the Memory view and then pushes cmd::StartProjectRun) has the panel call
// `AgentPanel::start_project`: the card is gone at once and never comes back
// for that project; a pool job tests whether the folder looks new and
// writes the brain's "initialized.json", and the drain hands the chat the
// kickoff that answer picks as its pending kickoff (it starts by itself
// once admitted).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <vector>

#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

struct ChatChannel;
struct PanelProjects;
struct PanelServices;
struct ProjectSession;

// The texts of one variant of the offer.
struct ProjectStartTexts {
  std::string_view title;
  std::string_view subtitle;
  std::string_view action;
  std::string_view tooltip;
  std::string_view run_label;
};
const ProjectStartTexts& project_start_texts(bool new_folder);

// The strengths the card's frame is drawn with: the stroke's and the fill's.
struct StartPulse {
  float stroke = 0.45f;
  float fill = 0.14f;
  bool animating = false;  // the caller asks for a frame after 0.25 s
};
// Breathing while the chat is idle, the caller leaves it on and effects are
// not reduced; else the resting strengths.
StartPulse start_project_pulse(bool idle, bool pulse_off, bool reduced_effects, double t);

// Whether the card shows for `workspace`: once the marker's read for it
// answered that its brain was not started (roots compared by components).
bool project_start_card_shown(PanelProjects& projects, const std::optional<std::filesystem::path>& workspace);
// The room the card takes in the composer region (0 while it is not shown,
// and until the folder test's first answer for `workspace` has come).
float project_start_card_room(PanelProjects& projects, const std::optional<std::filesystem::path>& workspace,
                              double now);

// The card's content row: the glyph, the title, the subtitle and the
// right-aligned button (disabled while `running`); true on a click.
bool draw_project_start_card(ui::Context& ctx, ui::Color32 accent, const ProjectStartTexts& texts, bool running,
                             float pulse);

// Hands each chat of `sessions` whose project start answered its kickoff;
// true when an answer was taken.
bool drain_project_starts(PanelServices& services, std::vector<ProjectSession>& sessions);

// The whole card for the visible chat `chat`: whether it drew, and whether
// its button was clicked (the caller then starts the project).
struct ProjectStartCard {
  bool drawn = false;
  bool clicked = false;
};
ProjectStartCard draw_project_start(PanelProjects& projects, const ChatChannel& chat, bool reduced_effects,
                                    ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                                    ui::Color32 accent, bool pulse_off, float width);

}  // namespace vessarin::agent_panel
