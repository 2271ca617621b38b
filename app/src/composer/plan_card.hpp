// The plan-ready card above the composer box: after a Plan-mode run has
// ended with its plan, "Approve & implement" lets the agent carry the plan
// out (the operator's mode leaves Plan for Accept edits, and the go-ahead
// prompt is queued as the chat's kickoff), "Dismiss" hides the offer. The
// card shows only while the chat is idle, so a click can never land on a
// chat that has started running.
#pragma once

#include <string_view>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

struct ChatChannel;

inline constexpr std::string_view kApprovePlanLabel = "Approve & implement";
inline constexpr std::string_view kApprovePlanPrompt =
    "The plan looks good \u2014 proceed and implement it now. Make the changes, then verify.";

// Whether the card shows for the chat: a plan is ready and no run is in progress.
bool plan_card_shown(const ChatChannel& chat);
// The room the card takes in the composer region (0 when not shown).
float plan_card_height(const ChatChannel& chat);

enum class PlanAction { None, Approve, Dismiss };
// "Plan ready" in the accent colour, then the weak "— review it above, then:".
void draw_plan_review_row(const ui::Context& ctx, ui::Color32 accent);
// The two buttons; which one was clicked.
PlanAction draw_plan_actions_row();

// Approve: the mode becomes Accept edits (saved as a mode picked in the run
// settings is), the kickoff is the go-ahead prompt (replacing any earlier
// kickoff) and the offer is gone. Dismiss only takes the offer away.
void approve_plan(PanelServices& panel, ChatChannel& chat);
void dismiss_plan(ChatChannel& chat);

// The card of the visible chat, when shown, followed by 6 points of space.
void draw_plan_card(PanelServices& panel, ChatChannel& chat, ui::Context& ctx, ui::Color32 accent);

}  // namespace vessarin::agent_panel
