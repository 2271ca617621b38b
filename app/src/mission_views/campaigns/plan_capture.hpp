// What a chat takes from its run's campaign tools: the plan a CampaignDraft
// call drafted (read into the chat's plan dialog while the chat awaits it),
// the campaign a CampaignPlan call created (read from the tool's
// confirmation), and at the run's end the settlement of that campaign (no
// missions, its report, shipping or review, else its card) and the word
// that no plan came.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat_parts/campaign_plan.hpp"
#include "chat_parts/chat_channel.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "util/result.hpp"

namespace vessarin::agent_panel::campaigns {

inline constexpr std::string_view kPlanUnreadablePrefix = "Couldn't read the drafted plan: ";

// A drafted plan as the tool wrote it (its missions' routes and rationale
// are read but not kept).
struct DraftedPlan {
  std::string goal;
  std::vector<PlanMissionRow> missions;
  std::vector<std::string> notes;
};

// The object form {goal, missions, notes} or the array form [goal,
// missions, notes]; a mission as an object or the array of its values.
// Errors: the strict reader's ("duplicate field `{}`", "missing field
// `{}`", types, trailing text). A dependency is an index in range (a
// number, or a decimal text) or the name of an earlier mission; any other
// is dropped.
Result<DraftedPlan> read_drafted_plan(std::string_view result);

// `Campaign "{title}" ... (id {id}) ... created with {n} ...`: id, title and
// a count above 0; none for another wording.
std::optional<CreatedCampaign> read_created_campaign(std::string_view result);

// A finished tool call of the chat's run: a successful CampaignDraft while
// the chat's plan is being drafted fills the plan dialog (or sets its
// error and goes back to Describe); a successful CampaignPlan records the
// created campaign. Other calls change nothing. True when something changed.
bool capture_plan_tool_result(ChatChannel& chat, std::string_view tool_name, std::string_view result, bool ok);

// At run end: a plan still being drafted goes back to Describe with the
// "finished without drafting" error.
void finish_plan_on_run_end(ChatChannel& chat);

// At run end: the created campaign taken and settled in `folder` (none: no
// project, the card is posted as it is). The quest count, the campaign's
// state and its ready-for-review mark wait on the brain, so they run on the
// project's brain lane and `drain_created_campaigns` posts the note, the
// card or the ship request in the chat later.
void settle_created_campaign(PanelServices& svc, ChatChannel& chat, const std::optional<std::filesystem::path>& folder);
// Takes the settlements; one whose chat or project closed is dropped.
bool drain_created_campaigns(PanelServices& svc, PanelSessions chats);

}  // namespace vessarin::agent_panel::campaigns
