// The campaign planning dialog ("Plan Mode"): the operator describes what
// should be built, an agent run drafts a campaign of missions, the draft
// shows as editable rows (name, description, verification gate, the
// missions it comes after), and the operator edits, re-drafts or approves
// it. The dialog draws the chat's `CampaignPlanDialog` and edits its texts
// in place; every other change is a request it raises for the frame, which
// the plan dialog host applies after drawing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat_parts/campaign_plan.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel::campaigns {

struct PlanDialogRequests {
  bool draft_requested = false;
  bool cancel_requested = false;
  bool approve_requested = false;
  bool redraft_requested = false;
  std::optional<std::size_t> remove_row;
  bool operator==(const PlanDialogRequests&) const = default;
};

inline constexpr float kPlanDialogWidth = 580;

// The dependencies as "#{}" with each index plus 1, sorted as texts ("#10"
// before "#2") and joined by ", "; empty for none.
std::string plan_dependency_text(const std::vector<std::size_t>& depends_on);
// "Draft plan": a goal that is not blank, not busy.
bool plan_draft_enabled(const CampaignPlanDialog& dialog, bool busy);
// "Approve & Run": not busy, not already approving, a title, at least one
// row, every row named.
bool plan_approve_enabled(const CampaignPlanDialog& dialog, bool busy);
// "{} mission(s) — edit names, descriptions and verify gates; dependencies shown by #."
std::string plan_mission_count_label(std::size_t rows);

// The dialog's content at the cursor (the heading, the intro, the error
// line and the stage's content) for a window `width` points wide.
// `verify_example` is the project's test command the verify hint names.
PlanDialogRequests draw_campaign_plan_dialog(ui::Context& ctx, CampaignPlanDialog& dialog, bool busy,
                                             std::string_view verify_example);

// The "Plan Mode" window while `dialog.open`: 580 points wide, its close
// button raising `cancel_requested`.
PlanDialogRequests draw_campaign_plan_window(ui::Context& ctx, CampaignPlanDialog& dialog, bool busy,
                                             std::string_view verify_example);

}  // namespace vessarin::agent_panel::campaigns
