// The plan dialog's host, after the panel's frame: while the visible chat's
// dialog is open it draws the "Plan Mode" window and applies its requests
// in order (row removal with the remaining dependencies renumbered,
// re-draft, draft: the drafting run as the chat's pending kickoff,
// approve: the campaign validated, created and started, cancel). Without
// a project the dialog closes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mission_views/campaigns/plan_dialog.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "mission_views/mission_views_host.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel::campaigns {

inline constexpr std::string_view kPlanTitleMissing = "Give the campaign a title before running it.";
inline constexpr std::string_view kPlanNotDrafted =
    "The agent finished without drafting a plan. Try rephrasing your intention or making it more concrete.";

// The drafting run's prompt and its display label ("Plan: " and the goal,
// trimmed, shortened in the middle to 60 characters).
std::string plan_draft_prompt(std::string_view goal);
std::string plan_draft_label(std::string_view goal);

// Row `index` removed; in every remaining row a dependency on it is dropped
// and one above it is lowered by 1. An index out of range changes nothing.
void plan_remove_row(CampaignPlanDialog& dialog, std::size_t index);

// "Plan approved — campaign "{}" created with {} mission(s) and is now
// running autonomously. Watch it advance on the board."
std::string plan_approved_notice(std::string_view title, std::size_t missions);

// Opening the dialog (the composer's "Plan a campaign..."): shown in the
// stage it was left in, the error cleared.
void open_plan_dialog(CampaignPlanDialog& dialog);

// Applies the frame's requests to the visible chat of `project`.
void apply_plan_requests(PanelServices& svc, ProjectSession& project, const std::optional<std::filesystem::path>& workspace,
                         const PlanDialogRequests& requests);

// What the host keeps between frames: the verify hint's example command of
// the project it was made for.
struct PlanHostCache {
  std::optional<std::filesystem::path> workspace;
  std::string verify_example;
};

void plan_dialog_host(MissionViewsHost& panel, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace);

}  // namespace vessarin::agent_panel::campaigns
