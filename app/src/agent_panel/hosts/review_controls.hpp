// The review queue over the panel: the chats as the queue reads them, the
// list built each frame (its file part on the blocking pool), the jump a
// clicked row asks for, the command center's figures, and the title bar's
// Review and Agent Command Center chips with their two windows.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "review_queue/review_items.hpp"
#include "review_queue/review_window.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

class AgentPanel;
struct AutomationRunState;
struct PanelServices;
struct ProjectSession;

// What the review queue reads and moves of the panel: its services, the
// shown project, the queue's own state, the focus a jump sets and the
// automations' approval.
struct ReviewParts {
  PanelServices& services;
  ProjectSession& shown;
  review_queue::ReviewPanelState& review;
  std::optional<review_queue::PanelFocus>& focus;
  AutomationRunState& automations;
};

// The shown project's chats: its shown chat first (focused), then the others.
std::vector<review_queue::ChannelSummary> channel_summaries(const ProjectSession& shown);

// The whole sorted list for `workspace` at `now` (the UI clock, seconds):
// takes the file part's answers and starts its next job when it is due.
std::vector<review_queue::ReviewItem> build_review_queue(ReviewParts parts,
                                                         const std::optional<std::filesystem::path>& workspace,
                                                         double now);

// Brings the first other chat whose dispatch id is `handle` to the front;
// false (nothing changed) when there is none.
bool focus_dispatch_channel(ProjectSession& project, std::string_view handle);

// Carries out a click on a row; true when the target was there (the window
// closes), false when it was gone (the file part is dropped and the notice set).
bool apply_review_jump(ReviewParts parts, const review_queue::ReviewTarget& target);

// The admission figures the command center chip and window show.
review_queue::CommandFigures command_figures(const PanelServices& services, const ProjectSession& shown);

// The chips right to left, ending left of `right` on the row at `row_y`,
// with their windows while open; the Command Center chip only where it
// ends right of `left_limit` (the review window's header reaches it
// always). Returns the left edge of the drawn chips.
float draw_title_bar_review_controls(ui::Context& ctx, AgentPanel& panel,
                                     const std::optional<std::filesystem::path>& workspace, float right, float row_y,
                                     float left_limit = 0);

}  // namespace vessarin::agent_panel
