/*
 * Shows the offer to carry out a finished plan and applies the answer within the same call.
 * plan_card_shown decides both the reserved height and the drawing, so the two agree as long as
 * the chat does not change in between. The button row just reports a PlanAction, and
 * draw_plan_card changes the panel or the chat once the frame is drawn. Either answer clears
 * plan_ready, which takes the card away from the next call on.
 */
#include "composer/plan_card.hpp"

#include <imgui.h>

#include <string>

#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"

namespace vessarin::agent_panel {

namespace {

constexpr float kPlanMarginX = 10;
constexpr float kPlanMarginY = 6;
constexpr float kPlanGapAfter = 6;

}  // namespace

bool plan_card_shown(const ChatChannel& chat) { return chat.report.plan_ready && !chat.run.running; }

float plan_card_height(const ChatChannel& chat) {
  if (!plan_card_shown(chat)) return 0;
  // Mirrors draw_plan_card: two margins, the text line, the button row and the gap. A row added
  // there has to be added here too.
  return 2 * kPlanMarginY + ImGui::GetTextLineHeightWithSpacing() + ImGui::GetFrameHeightWithSpacing() +
         kPlanGapAfter;
}

void draw_plan_review_row(const ui::Context& ctx, ui::Color32 accent) {
  ImGui::PushStyleColor(ImGuiCol_Text, accent.to_float());
  ImGui::TextUnformatted("Plan ready");
  ImGui::PopStyleColor();
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().to_float());
  ImGui::TextUnformatted("\u2014 review it above, then:");
  ImGui::PopStyleColor();
}

PlanAction draw_plan_actions_row() {
  PlanAction action = PlanAction::None;
  if (ImGui::Button(std::string(kApprovePlanLabel).c_str())) action = PlanAction::Approve;
  if (ImGui::IsItemHovered()) ui::tooltip("Switch to Auto and have the agent carry out the plan it just proposed.");
  ImGui::SameLine();
  if (ImGui::Button("Dismiss")) action = PlanAction::Dismiss;
  return action;
}

void approve_plan(PanelServices& panel, ChatChannel& chat) {
  // The panel's mode is written back to the settings after the pass and
  // saved when it changed, as a mode picked in the run-settings popup is.
  panel.agent_mode = settings::PermissionMode::AcceptEdits;
  chat.prompts.pending_kickoff = PendingKickoff{std::string(kApprovePlanLabel), std::string(kApprovePlanPrompt)};
  chat.report.plan_ready = false;
}

void dismiss_plan(ChatChannel& chat) { chat.report.plan_ready = false; }

void draw_plan_card(PanelServices& panel, ChatChannel& chat, ui::Context& ctx, ui::Color32 accent) {
  if (!plan_card_shown(chat)) return;
  PlanAction action = PlanAction::None;
  ui::Frame frame;
  frame.margins(ui::Margin::symmetric(kPlanMarginX, kPlanMarginY))
      .filled(ui::scale_color(ctx.visuals().faint_bg, 0.55f))
      .rounded(8)
      .fixed_width(std::max(ImGui::GetContentRegionAvail().x, 1.0f));
  frame.show([&] {
    draw_plan_review_row(ctx, accent);
    action = draw_plan_actions_row();
  });
  // ImGui already puts ItemSpacing.y between items, so the dummy supplies just the rest of the
  // gap: with a spacing of 4 it is 2 high.
  ImGui::Dummy(ImVec2(0, kPlanGapAfter - ImGui::GetStyle().ItemSpacing.y));
  if (action == PlanAction::Approve) approve_plan(panel, chat);
  if (action == PlanAction::Dismiss) dismiss_plan(chat);
}

}  // namespace vessarin::agent_panel
