/*
 * Draws the plan dialog anew each frame from the chat's CampaignPlanDialog and reports what the
 * user pressed. Text fields write straight into the dialog state, while buttons only set flags in
 * a PlanDialogRequests that goes back to the caller, so nothing here changes the stage or removes
 * a row. The stage picks one of three bodies, and plan_draft_enabled and plan_approve_enabled
 * decide when a draft or an approval may be requested. The window form wraps the same drawing and
 * adds a close button.
 */
#include "mission_views/campaigns/plan_dialog.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "chat_text/text_helpers.hpp"
#include "ui/icons.hpp"
#include "ui/modal_chrome.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::agent_panel::campaigns {

namespace {

constexpr ui::Color32 kPlanErrorRed = ui::Color32::rgb(255, 107, 107);

bool pd_blank(std::string_view s) { return text::trim(s).empty(); }

// ImGui has already moved the cursor down by ItemSpacing.y after the last item, so that is taken
// back first. With a spacing of 4, a gap of 8 moves 4 further down and a gap of 2 moves 2 up.
void pd_gap(float gap) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + gap); }

void pd_text(std::string_view s, ui::Color32 colour, float size = 13, widgets::TextFit fit = widgets::TextFit::Wrap) {
  widgets::card_label(chat_text::replace_unsupported_glyphs(s), {size, ui::FontFamily::proportional(), colour, fit});
}

bool pd_button(const char* label, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(label);
  ImGui::EndDisabled();
  return clicked && enabled;
}

// A spinner: an arc turning with the frame clock.
void pd_spinner(ui::Context& ctx, ui::Color32 colour) {
  const float r = 6;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 c(at.x + r + 1, at.y + ImGui::GetTextLineHeight() / 2);
  // 6 radians a second is about one turn a second, and the 4.2 radian arc leaves roughly a third
  // of the circle open, which makes the turning visible.
  const float start = static_cast<float>(ctx.time()) * 6.0f;
  ImGui::GetWindowDrawList()->PathArcTo(c, r, start, start + 4.2f, 16);
  ImGui::GetWindowDrawList()->PathStroke(colour.packed(), 0, 2);
  // Shapes on the draw list take no room in the layout, so the dummy reserves it for the SameLine
  // that follows in pd_drafting.
  ImGui::Dummy(ImVec2(2 * r + 2, ImGui::GetTextLineHeight()));
  // Asks for about 30 frames a second; without it the arc could stand still until something else
  // causes a repaint.
  ctx.request_repaint_after(std::chrono::milliseconds(33), "plan spinner");
}

void pd_describe(ui::Context& ctx, CampaignPlanDialog& d, bool busy, PlanDialogRequests& out) {
  const ui::Visuals& v = ctx.visuals();
  pd_text("What do you want to build?", v.text_color());
  ImGui::InputTextMultiline("##plan_goal", &d.goal, ImVec2(-1, ImGui::GetTextLineHeight() * 3 + 8));
  // The multiline input is given no hint of its own, so one is painted over it. Both item queries
  // refer to the last item, so no widget may come between.
  if (d.goal.empty() && !ImGui::IsItemActive()) {
    const ImVec2 min = ImGui::GetItemRectMin();
    ImGui::GetWindowDrawList()->AddText(
        ImVec2(min.x + ImGui::GetStyle().FramePadding.x, min.y + ImGui::GetStyle().FramePadding.y),
        v.weak_text_color().packed(),
        "e.g. Add a dark-mode toggle to Settings, persisted and applied across the whole app");
  }
  pd_gap(8);
  if (pd_button("Draft plan", plan_draft_enabled(d, busy))) out.draft_requested = true;
  ImGui::SameLine();
  if (ImGui::Button("Cancel##plan_describe")) out.cancel_requested = true;
  if (busy) {
    ImGui::SameLine();
    pd_text("(agent is busy \u2014 wait for the current run)", v.weak_text_color(), 12, widgets::TextFit::Extend);
  }
}

// This stage is left by Cancel or from outside, when capture_plan_tool_result or
// finish_plan_on_run_end moves it on.
void pd_drafting(ui::Context& ctx, CampaignPlanDialog& d, PlanDialogRequests& out) {
  const ui::Visuals& v = ctx.visuals();
  pd_spinner(ctx, v.text_color());
  ImGui::SameLine();
  pd_text("Drafting your campaign plan\u2026", v.text_color(), 13, widgets::TextFit::Extend);
  pd_gap(6);
  pd_text(text::trim(d.goal), v.weak_text_color());
  pd_gap(8);
  if (ImGui::Button("Cancel##plan_drafting")) out.cancel_requested = true;
}

void pd_row(ui::Context& ctx, PlanMissionRow& row, std::size_t index, std::string_view verify_example,
            PlanDialogRequests& out) {
  const ui::Visuals& v = ctx.visuals();
  // Rows reuse the same widget labels, so the index keeps their ids apart.
  ImGui::PushID(static_cast<int>(index));
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The frame's height is known only after the fields are laid out, so they go to channel 1 and
  // the background later to channel 0, which the merge puts underneath.
  draw->ChannelsSplit(2);
  draw->ChannelsSetCurrent(1);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 60.0f);
  ImGui::SetCursorScreenPos(ImVec2(top.x + 6, top.y + 6));
  ImGui::BeginGroup();
  ImGui::PushItemWidth(width - 12);
  const std::string number = "#" + std::to_string(index + 1);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(number.c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  ImGui::InputTextWithHint("##name", "mission name", &row.name);
  if (!row.depends_on.empty()) {
    ImGui::SameLine();
    const std::string after = "after " + plan_dependency_text(row.depends_on);
    ImGui::TextColored(v.weak_text_color().to_float(), "%s", after.c_str());
  }
  ImGui::SameLine();
  // Only noted, so the list does not change while it is being drawn. The other rows' depends_on
  // are positions in this list, which an erase shifts.
  if (ImGui::SmallButton("Remove")) out.remove_row = index;
  widgets::hover_tooltip(ctx, "plan_row_remove", "Drop this mission from the plan");
  ImGui::SetNextItemWidth(width - 12);
  ImGui::InputTextWithHint("##description", "one-line description", &row.description);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(v.weak_text_color().to_float(), "verify");
  ImGui::SameLine();
  const std::string hint = "executable gate, e.g. " + std::string(verify_example);
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 6, 40.0f));
  ImGui::InputTextWithHint("##verify", hint.c_str(), &row.verify);
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  // Right after EndGroup the last item is the whole group, so its lower edge plus the inset of 6
  // gives the frame's bottom.
  const ImVec2 bottom(top.x + width, ImGui::GetItemRectMax().y + 6);
  draw->ChannelsSetCurrent(0);
  draw->AddRectFilled(top, bottom, ImGui::GetColorU32(ImGuiCol_FrameBg, 0.5f), 5);
  draw->AddRect(top, bottom, ImGui::GetColorU32(ImGuiCol_Border), 5);
  draw->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(top.x, bottom.y));
  ImGui::Dummy(ImVec2(width, 0));
  pd_gap(4);
  ImGui::PopID();
}

void pd_review(ui::Context& ctx, CampaignPlanDialog& d, bool busy, std::string_view verify_example,
               PlanDialogRequests& out) {
  const ui::Visuals& v = ctx.visuals();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Campaign title:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(380);
  ImGui::InputText("##plan_title", &d.title);
  pd_gap(4);
  pd_text(plan_mission_count_label(d.rows.size()), v.weak_text_color(), 12);
  pd_gap(4);
  // The rows' own height up to 340 points, then a scroll area.
  const float estimate = static_cast<float>(d.rows.size()) * (3 * ImGui::GetFrameHeightWithSpacing() + 16);
  // At an estimate of 85 a row, three rows give 255 and five give 425, cut to 340. The lower limit
  // is 1 because ImGui reads a height of 0 as all the space left.
  ImGui::BeginChild("plan_rows", ImVec2(0, std::clamp(estimate, 1.0f, 340.0f)), false);
  // Only rows in view are built. The clipper measures one row and assumes that height for the
  // rest, which holds because pd_row lays out three lines for each mission.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(d.rows.size()));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      pd_row(ctx, d.rows[static_cast<std::size_t>(i)], static_cast<std::size_t>(i), verify_example, out);
    }
  }
  ImGui::EndChild();
  if (!d.notes.empty()) {
    pd_gap(4);
    pd_text("Planner notes:", v.weak_text_color(), 12);
    for (const std::string& note : d.notes) pd_text("- " + note, v.weak_text_color(), 12);
  }
  pd_gap(8);
  const std::string approve = ui::icon_label(ui::Icon::Play, "Approve & Run");
  if (pd_button(approve.c_str(), plan_approve_enabled(d, busy))) out.approve_requested = true;
  ImGui::SameLine();
  if (pd_button("Re-draft", !busy)) out.redraft_requested = true;
  ImGui::SameLine();
  if (ImGui::Button("Cancel##plan_review")) out.cancel_requested = true;
}

}  // namespace

// Positions count from 0 but are shown from 1, like the numbers in pd_row: {2, 0} gives "#1, #3".
std::string plan_dependency_text(const std::vector<std::size_t>& depends_on) {
  std::vector<std::string> parts;
  parts.reserve(depends_on.size());
  for (const std::size_t i : depends_on) parts.push_back("#" + std::to_string(i + 1));
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

bool plan_draft_enabled(const CampaignPlanDialog& dialog, bool busy) { return !busy && !pd_blank(dialog.goal); }

bool plan_approve_enabled(const CampaignPlanDialog& dialog, bool busy) {
  // The empty list is refused here since none_of is true for it. Descriptions and verify gates may
  // stay blank.
  if (busy || dialog.approving || pd_blank(dialog.title) || dialog.rows.empty()) return false;
  return std::none_of(dialog.rows.begin(), dialog.rows.end(), [](const PlanMissionRow& r) { return pd_blank(r.name); });
}

std::string plan_mission_count_label(std::size_t rows) {
  return std::to_string(rows) +
         " mission(s) \u2014 edit names, descriptions and verify gates; dependencies shown by #.";
}

PlanDialogRequests draw_campaign_plan_dialog(ui::Context& ctx, CampaignPlanDialog& dialog, bool busy,
                                             std::string_view verify_example) {
  const ui::Visuals& v = ctx.visuals();
  PlanDialogRequests out;
  ImGui::PushID("campaign_plan_dialog");
  pd_text(ui::icon_label(ui::Icon::Compass, "Plan Mode"), widgets::strong_text_color(v), 16,
          widgets::TextFit::Extend);
  pd_text("Describe what you want built. The agent drafts a campaign of missions; review it, then Approve & Run to "
          "swarm it to completion.",
          v.weak_text_color(), 12);
  pd_gap(8);
  if (dialog.error) {
    pd_text(*dialog.error, kPlanErrorRed, 12);
    pd_gap(6);
  }
  switch (dialog.stage) {
    case PlanStage::Describe: pd_describe(ctx, dialog, busy, out); break;
    case PlanStage::Drafting: pd_drafting(ctx, dialog, out); break;
    case PlanStage::Review: pd_review(ctx, dialog, busy, verify_example, out); break;
  }
  ImGui::PopID();
  return out;
}

PlanDialogRequests draw_campaign_plan_window(ui::Context& ctx, CampaignPlanDialog& dialog, bool busy,
                                             std::string_view verify_example) {
  PlanDialogRequests out;
  if (!dialog.open) return out;
  // A local flag takes the window's close, so dialog.open stays as it is and the close reaches the
  // caller as a cancel.
  bool open = true;
  ui::FloatingWindowOptions options;
  options.default_width = kPlanDialogWidth;
  options.min_width = kPlanDialogWidth;
  options.max_width = kPlanDialogWidth;
  (void)ui::floating_window(ctx, "campaign_plan", "Plan Mode", open, options,
                            [&] { out = draw_campaign_plan_dialog(ctx, dialog, busy, verify_example); });
  // The strip's close button is the dialog's Cancel.
  if (!open) out.cancel_requested = true;
  return out;
}

}  // namespace vessarin::agent_panel::campaigns
